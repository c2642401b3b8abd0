// The Lua script editor end to end under Wine: the browser program with the
// stand-in engine, the fixture server and a profile holding one enabled
// userscript for the fixture's pages and the manager's "refreshOnSave". The
// manager's command runs from the command palette; a Win32 driver edits the
// script in the editor window and saves it, and the matching page reloads.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/arena.h"
#include "common/crypto.h"
#include "profile/userscripts/userscript_file.h"
#include "end_to_end_support.h"
#include "program_runner.h"
#include "shell/palette.h"
#include "shell_test_support.h"
#include "tests/standin/engine_harness.h"

namespace vell {
namespace {

using testing::EnvironmentChanges;
using testing::ProgramRun;
using testing::TemporaryFolder;
using testing::waitFor;
using testing::chord;
using testing::fixtureRequestsOf;

constexpr int kScriptList = 101;
constexpr int kOpenButton = 102;
constexpr int kSourceEdit = 104;
constexpr int kSaveButton = 105;
constexpr int kStatusLine = 109;

std::wstring textOf(HWND window) {
  std::wstring text(40000, L'\0');
  DWORD_PTR length = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 5000,
                      &length);
  text.resize(length);
  return text;
}

void click(HWND window, int id) {
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}

// The visible top-level window of that class, whichever process shows it
// (the plug-in program is the browser's child; its id is not known here).
HWND visibleWindowOfClass(const wchar_t* className) {
  struct Search {
    const wchar_t* className;
    HWND found;
  } search{className, nullptr};
  EnumWindows([](HWND window, LPARAM context) -> BOOL {
    auto* search = reinterpret_cast<Search*>(context);
    if (IsWindowVisible(window) && testing::classNameOf(window) == search->className) {
      search->found = window;
      return FALSE;
    }
    return TRUE;
  }, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The classes of the process's visible top-level windows.
std::vector<std::wstring> visibleClassesOf(DWORD pid) {
  struct Search {
    DWORD pid;
    std::vector<std::wstring> classes;
  } search{pid, {}};
  EnumWindows([](HWND window, LPARAM context) -> BOOL {
    auto* search = reinterpret_cast<Search*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->pid && IsWindowVisible(window)) search->classes.push_back(testing::classNameOf(window));
    return TRUE;
  }, reinterpret_cast<LPARAM>(&search));
  return search.classes;
}

std::string utf8Of(const std::wstring& text) { return testing::narrow(text); }

// The window as it is on the screen, as a 24-bit BMP file in the build tree.
void writeScreenshot(HWND window, const std::string& name) {
  RECT frame;
  GetWindowRect(window, &frame);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
  SelectObject(memory, old);
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  const DWORD rowBytes = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
  std::string pixels(rowBytes * static_cast<DWORD>(height), '\0');
  GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
            DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  BITMAPFILEHEADER header{};
  header.bfType = 0x4D42;
  header.bfOffBits = sizeof header + sizeof info;
  header.bfSize = header.bfOffBits + static_cast<DWORD>(pixels.size());
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
  bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
  bytes += pixels;
  const std::wstring folder = testing::widen(VELL_SCREENSHOT_DIR);
  CreateDirectoryW(folder.c_str(), nullptr);
  EXPECT_TRUE(testing::writeFile(folder + L"\\" + testing::widen(name) + L".bmp", bytes));
}

// The sources of `lua-userscripts.json`, in file order, read by the
// product's own strict reader.
std::vector<std::string> savedSources(const std::wstring& path) {
  std::string text;
  std::vector<std::string> sources;
  if (!testing::readFile(path, text)) return sources;
  Arena arena(4u << 20);
  const auto read = readUserScriptFile(text, arena, [&](const UserScriptFileEntry& entry) {
    sources.emplace_back(entry.source);
    return true;
  });
  if (!read.ok()) sources.assign(1, "unreadable");
  return sources;
}

class LuaManagerEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = standin::test::prepareTestFiles();
    ASSERT_TRUE(CreateDirectoryW(profile().c_str(), nullptr));
  }
  void TearDown() override {
    if (!HasFailure()) standin::test::removeTestFiles(files_);
  }

  std::wstring profile() const { return folder_.join(L"profile"); }
  std::wstring scriptsFile() const { return profile() + L"\\lua-userscripts.json"; }
  EnvironmentChanges environment() const {
    return {{L"VELL_BROWSER_PROFILE_DIR", profile()}, {L"VELL_TEST_CORE_LOG", folder_.join(L"core.log")}};
  }

  // One enabled script for the fixture's pages, and the manager's setting
  // to reload the matching page on save.
  void writeProfile(const std::string& source) {
    std::string escaped;
    for (char c : source) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    ASSERT_TRUE(testing::writeFile(scriptsFile(), R"([{"source":")" + escaped + R"(","enabled":true}])"));
    const auto digest = sha256("vell.lua-manager");
    ASSERT_TRUE(digest.ok());
    char hex[65];
    hexLower(*digest, hex);
    const std::wstring settings = profile() + L"\\extension-" + testing::widen(hex) + L".json";
    ASSERT_TRUE(testing::writeFile(settings, R"({"refreshOnSave":true})"));
  }

  // The command palette, filtered to the editor's command, then Enter.
  void runEditorCommand(ProgramRun& browser, HWND main) {
    HWND palette = nullptr;
    for (int attempt = 0; attempt < 5 && palette == nullptr; ++attempt) {
      SetForegroundWindow(main);
      chord(VK_CONTROL, 'K');
      waitFor([&] { return (palette = testing::findWindowOfProcess(browser.pid(), L"VellPalette", true)) != nullptr; },
              3000);
    }
    ASSERT_NE(palette, nullptr);
    HWND edit = GetDlgItem(palette, kPaletteEditId);
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Lua 脚本编辑器"));
    PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 1);
  }

  bool logged(const std::string& name) {
    for (const auto& line : standin::test::readLog(files_.logPath)) {
      if (line.name == name) return true;
    }
    return false;
  }

  TemporaryFolder folder_;
  standin::test::TestFiles files_;
};

TEST_F(LuaManagerEndToEnd, SavingTheScriptOfTheCurrentPageReloadsIt) {
  const std::string initial = standin::test::fixtureUrl("/page/initial");
  const std::string source = "-- ==VellUserScript==\n-- @name Fixture pages\n-- @api 1\n-- @match " +
                             standin::test::fixtureUrl("/page/*") + "\n-- ==/VellUserScript==\nlocal seen = 1\n";
  writeProfile(source);

  ProgramRun browser;
  ASSERT_TRUE(browser.start({}, environment()));
  HWND main = browser.waitForWindow(L"VellBrowserWindow");
  ASSERT_NE(main, nullptr);
  testing::typeAddress(GetDlgItem(main, 1001), testing::widen(initial));
  standin::test::ControlClient control(files_.logPath);
  ASSERT_TRUE(control.connected());
  ASSERT_TRUE(waitFor([&] {
    const std::string pages = control.command("pages");
    return fixtureRequestsOf("/page/initial") == 1 && pages.find("\"loading\":true") == std::string::npos &&
           pages.find("\"committedUrl\":\"" + initial + "\"") != std::string::npos;
  }));

  // The manager's command opens the editor; the script is opened in it.
  runEditorCommand(browser, main);
  HWND editor = nullptr;
  ASSERT_TRUE(waitFor([&] { return (editor = visibleWindowOfClass(L"VellLuaEditor")) != nullptr; }));
  DWORD managerPid = 0;
  GetWindowThreadProcessId(editor, &managerPid);
  const HANDLE manager = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, managerPid);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(textOf(editor), L"Lua 脚本编辑器");
  ASSERT_TRUE(waitFor([&] { return SendMessageW(GetDlgItem(editor, kScriptList), CB_GETCOUNT, 0, 0) == 1; }));
  SendMessageW(GetDlgItem(editor, kScriptList), CB_SETCURSEL, 0, 0);
  click(editor, kOpenButton);
  const HWND edit = GetDlgItem(editor, kSourceEdit);
  std::wstring shown = testing::widen(source);
  for (std::size_t at = 0; (at = shown.find(L'\n', at)) != std::wstring::npos; at += 2) shown.insert(at, 1, L'\r');
  ASSERT_TRUE(waitFor([&] { return textOf(edit) == shown; })) << utf8Of(textOf(edit));

  // A line appended at the end, then 保存.
  const int end = static_cast<int>(textOf(edit).size());
  SendMessageW(edit, EM_SETSEL, end, end);
  SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"seen = seen + 1\r\n"));
  const std::wstring edited = textOf(edit);
  ASSERT_EQ(edited, shown + L"seen = seen + 1\r\n");
  ASSERT_TRUE(IsWindowEnabled(GetDlgItem(editor, kSaveButton)));
  ASSERT_EQ(fixtureRequestsOf("/page/initial"), 1);
  ASSERT_FALSE(logged("WKPageReload"));
  click(editor, kSaveButton);

  // The matching page reloads, the status line says so, and the profile file
  // holds the editor's text byte for byte.
  EXPECT_TRUE(waitFor([&] { return fixtureRequestsOf("/page/initial") == 2; })) << fixtureRequestsOf("/page/initial");
  EXPECT_TRUE(logged("WKPageReload"));
  EXPECT_TRUE(waitFor([&] { return textOf(GetDlgItem(editor, kStatusLine)) == L"已保存，正在重载当前匹配页面。"; }))
      << utf8Of(textOf(GetDlgItem(editor, kStatusLine)));
  EXPECT_EQ(savedSources(scriptsFile()), std::vector<std::string>{utf8Of(edited)});
  SetWindowPos(editor, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  RedrawWindow(editor, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Sleep(300);
  writeScreenshot(editor, "lua-editor-saved-end-to-end");

  // Closing the editor ends the run: the program exits 0 and the browser
  // shows nothing for the command.
  PostMessageW(editor, WM_CLOSE, 0, 0);
  ASSERT_EQ(WaitForSingleObject(manager, 15000), WAIT_OBJECT_0);
  DWORD managerCode = 99;
  GetExitCodeProcess(manager, &managerCode);
  CloseHandle(manager);
  EXPECT_EQ(managerCode, 0u);
  Sleep(1500);
  EXPECT_EQ(visibleClassesOf(browser.pid()), std::vector<std::wstring>{L"VellBrowserWindow"});

  DWORD code = 99;
  ASSERT_TRUE(browser.close(code));
  EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace vell
