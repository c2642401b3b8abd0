// The command palette and the tab search under Wine, over a recorded core:
// rows read back from the list box, keys as the message loop hands them on,
// browser commands read from the shell's trace.
#include "shell/palette.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_driver.h"
#include "shell/shell_state.h"
#include "shell_test_support.h"
#include "test_wiring.h"

namespace vell {
namespace {

// Drives the real palette windows from a fake core and checks what the user would see and what
// gets run. PaletteTest registers the window class, points the wiring at FakePaletteCore and
// closes any open palette after each test. A test opens a palette, sets the edit text, reads the
// list box back and hands key messages straight to the key handler. Chosen command entries land in
// ranEntries, while browser commands go to a log file that commands() reads.
struct FakeTab {
  std::string title;
  std::string url;
  std::uint64_t id;
};

class FakePaletteCore final : public PaletteCore {
 public:
  std::vector<std::string> entries = {"新建标签页", "聚焦地址栏", "内存诊断", "管理插件", "版本与更新", "插件市场"};
  std::vector<FakeTab> tabs = {{"新标签页", "", 1}};
  std::vector<std::uint64_t> ranEntries;

  std::uint64_t tabCount() override { return tabs.size(); }
  std::string_view tabTitle(std::uint64_t index) override { return tabs.at(index).title; }
  std::string_view tabUrl(std::uint64_t index) override { return tabs.at(index).url; }
  std::uint64_t tabId(std::uint64_t index) override { return tabs.at(index).id; }
  std::uint64_t commandEntryCount() override { return entries.size(); }
  std::string_view commandEntryLabel(std::uint64_t row) override { return entries.at(row); }
  std::uint64_t tabIndexOfId(std::uint64_t tabId) override {
    for (std::size_t i = 0; i < tabs.size(); ++i) {
      if (tabs[i].id == tabId) return i;
    }
    // An id that matches no tab yields 128, which is past the end of the one- and two-tab lists
    // used here.
    return 128;
  }
  std::uint64_t activeTabIndex() override { return 0; }
  void runCommandEntry(std::uint64_t row) override { ranEntries.push_back(row); }
};

class PaletteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shellState().palette = &kLightPalette;
    // The log path has to be set before a test runs a command, and TearDown removes it so that
    // later tests do not write to this folder.
    SetEnvironmentVariableW(L"VELL_TEST_CORE_LOG", log_.c_str());
    wiring_.palette = &core_;
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = paletteWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = L"VellPalette";
    // When a second test runs in the same process the name is already taken and this call fails;
    // the first registration stays in force, so the result is not checked.
    RegisterClassExW(&windowClass);
    SetForegroundWindow(host_.window());
    // Lets the activation messages for the host window be handled before a test opens a palette,
    // since a palette closes when another window is activated.
    testing::pumpMessages(30);
  }
  void TearDown() override {
    // Closing happens here, while core_ and wiring_ still exist: fixture members are destroyed
    // only after TearDown.
    closePalette();
    SetEnvironmentVariableW(L"VELL_TEST_CORE_LOG", nullptr);
  }

  HWND window(const wchar_t* title) { return testing::findOwnWindow(L"VellPalette", title); }
  static std::vector<std::wstring> rows(HWND palette) {
    HWND list = GetDlgItem(palette, kPaletteListId);
    std::vector<std::wstring> texts;
    // A missing list box gives 0 and a list box error gives -1; either way the loop does not run
    // and the result is empty.
    const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      // LB_GETTEXT takes no buffer size, so the array must be longer than the longest row.
      wchar_t text[4096] = {};
      SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
      texts.emplace_back(text);
    }
    return texts;
  }
  // The tests read the rows right after this call without pumping messages, so the palette has to
  // refilter before SetWindowTextW returns.
  static void type(HWND palette, const wchar_t* text) { SetWindowTextW(GetDlgItem(palette, kPaletteEditId), text); }
  // Builds the key message by hand, aimed at the edit control, and asks the two functions in turn.
  // The handler is consulted only if the window counts as a palette target. False means that the
  // key was not consumed.
  static bool key(HWND palette, WPARAM virtualKey) {
    MSG message = {GetDlgItem(palette, kPaletteEditId), WM_KEYDOWN, virtualKey, 1, 0, {}};
    return isPaletteKeyTarget(message.hwnd) && handlePaletteKey(message);
  }
  // The log grows over the whole test, so callers search it for a line instead of comparing all of
  // it.
  std::string commands() const {
    std::string text;
    testing::readFile(log_, text);
    return text;
  }

  testing::HostMainWindow host_;
  testing::TemporaryFolder folder_;
  // This initializer uses folder_, so folder_ must stay declared above it.
  std::wstring log_ = folder_.join(L"core.log");
  FakePaletteCore core_;
  testing::TestWiring wiring_;
};

TEST_F(PaletteTest, CommandPaletteListsEntriesTabsAndTheTypedText) {
  ASSERT_TRUE(showCommandPalette(wiring_, false));
  HWND palette = window(L"命令面板");
  ASSERT_NE(palette, nullptr);
  const RECT rect = testing::screenRectOf(palette);
  EXPECT_EQ(rect.left, 290);
  EXPECT_EQ(rect.top, 62);
  EXPECT_EQ(rect.right - rect.left, 540);
  EXPECT_EQ(rect.bottom - rect.top, 312);
  EXPECT_EQ(rows(palette), (std::vector<std::wstring>{L"新建标签页", L"聚焦地址栏", L"内存诊断", L"管理插件",
                                                      L"版本与更新", L"插件市场", L"新标签页"}));
  testing::pumpMessages(100);
  testing::writeScreenshot(palette, L"command-palette.bmp");
  // Ctrl+K again only focuses the open one.
  ASSERT_TRUE(showCommandPalette(wiring_, false));
  EXPECT_EQ(window(L"命令面板"), palette);

  type(palette, L"标签");
  EXPECT_EQ(rows(palette), (std::vector<std::wstring>{L"新建标签页", L"新标签页", L"打开或搜索输入内容"}));
  EXPECT_TRUE(key(palette, VK_UP));  // from the first row to the last
  EXPECT_TRUE(key(palette, VK_RETURN));
  EXPECT_EQ(window(L"命令面板"), nullptr);
  // The last row was the typed-text row, so the logged command carries the typed text 标签 and not
  // the row's label.
  EXPECT_NE(commands().find("runBrowserCommand\t7\t0\t标签\n"), std::string::npos) << commands();

  ASSERT_TRUE(showCommandPalette(wiring_, false));
  palette = window(L"命令面板");
  type(palette, L"a.b");
  EXPECT_EQ(rows(palette).front(), L"打开或搜索输入内容");
  type(palette, L"市场");
  EXPECT_EQ(rows(palette).front(), L"插件市场");
  EXPECT_TRUE(key(palette, VK_RETURN));
  // The match is the first row on screen but entry 5 in the core, so the index that gets run is
  // the entry's own and not its filtered position. A single element also shows that the earlier
  // Return on the typed-text row ran no entry.
  EXPECT_EQ(core_.ranEntries, std::vector<std::uint64_t>{5});

  ASSERT_TRUE(showCommandPalette(wiring_, false));
  palette = window(L"命令面板");
  EXPECT_TRUE(key(palette, VK_DOWN));
  EXPECT_TRUE(key(palette, VK_DOWN));
  // A letter is not consumed, which leaves it for the edit control to receive as typing.
  EXPECT_FALSE(key(palette, 'A'));
  EXPECT_TRUE(key(palette, VK_ESCAPE));
  EXPECT_EQ(window(L"命令面板"), nullptr);
}

TEST_F(PaletteTest, TabSearchMatchesAddressesAndClosesWhenAnotherWindowIsActivated) {
  // The tabs are replaced before a palette opens, so its rows are built from these two.
  core_.tabs = {{"Alpha", "https://a.test/one", 11}, {"Beta", "https://b.test/alpha", 12}};
  ASSERT_TRUE(showCommandPalette(wiring_, false));
  ASSERT_TRUE(showTabSearchPalette(wiring_));  // replaces the command palette
  EXPECT_EQ(window(L"命令面板"), nullptr);
  HWND search = window(L"搜索打开的标签");
  ASSERT_NE(search, nullptr);
  const RECT rect = testing::screenRectOf(search);
  EXPECT_EQ(rect.left, 544);
  EXPECT_EQ(rect.top, 48);
  EXPECT_EQ(rect.right - rect.left, 440);
  EXPECT_EQ(rect.bottom - rect.top, 376);
  type(search, L"alpha");
  EXPECT_EQ(rows(search), (std::vector<std::wstring>{L"Alpha", L"Beta"}));
  testing::pumpMessages(100);
  testing::writeScreenshot(search, L"tab-search.bmp");
  type(search, L"one");
  EXPECT_EQ(rows(search), std::vector<std::wstring>{L"Alpha"});
  type(search, L"zzz");
  EXPECT_EQ(rows(search), std::vector<std::wstring>{L"没有匹配的标签页"});
  EXPECT_TRUE(key(search, VK_RETURN));
  // Return on the placeholder row is consumed, but there is no tab to go to and the window stays
  // open.
  EXPECT_EQ(window(L"搜索打开的标签"), search);

  type(search, L"beta");
  EXPECT_TRUE(key(search, VK_RETURN));
  EXPECT_EQ(window(L"搜索打开的标签"), nullptr);
  // Only Beta matches. The row stands for id 12, and the 1 in the log is that tab's index, the
  // value tabIndexOfId gives for it.
  EXPECT_NE(commands().find("runBrowserCommand\t3\t1\t\n"), std::string::npos) << commands();

  ASSERT_TRUE(showTabSearchPalette(wiring_));
  search = window(L"搜索打开的标签");
  ASSERT_NE(search, nullptr);
  // Moves activation back to the host window; the messages must then be pumped before the palette
  // can be expected to be gone.
  SetActiveWindow(host_.window());
  SetForegroundWindow(host_.window());
  testing::pumpMessages(200);
  EXPECT_EQ(window(L"搜索打开的标签"), nullptr);
}

}  // namespace
}  // namespace vell
