// The chrome's menus as system menus under Wine: the main menu read back
// from inside its tracking loop (a thread timer), the others made from
// their contents and read through the menu functions.
#include "shell/chrome_menus_windows.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dialog_driver.h"
#include "shell/shell_state.h"
#include "shell_test_support.h"
#include "test_wiring.h"
#include "tests/shell/chrome/menu_test_support.h"

namespace vell {
namespace {

using FakeCommands = test::FakeMenuCommands;

// One row of a system menu: "id text", "-" for a separator, "id text (disabled)",
// a submenu as "> text" followed by its rows indented.
void readRows(HMENU menu, const std::wstring& indent, std::vector<std::wstring>& rows) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    // Text and info are set up anew for each item: the call overwrites cch with the length it
    // found, and a leftover text would show up on an item that has none.
    wchar_t text[512] = {};
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING | MIIM_STATE;
    info.dwTypeData = text;
    info.cch = 512;
    // TRUE looks the item up by position. Looking up by id would not do, as separators and
    // submenus need no id of their own.
    GetMenuItemInfoW(menu, i, TRUE, &info);
    // Tested first, so that a separator never prints an id or a text.
    if ((info.fType & MFT_SEPARATOR) != 0) {
      rows.push_back(indent + L"-");
    } else if (info.hSubMenu != nullptr) {
      rows.push_back(indent + L"> " + text);
      // The deeper indent is what tells a submenu's rows from the rows that follow it.
      readRows(info.hSubMenu, indent + L"  ", rows);
    } else {
      rows.push_back(indent + std::to_wstring(info.wID) + L" " + text +
                     ((info.fState & MFS_DISABLED) != 0 ? L" (disabled)" : L""));
    }
  }
}

// Builds a real system menu from the model and reads it back, so the rows show what Windows holds.
// A menu that could not be made gives no rows, and the comparison then fails.
std::vector<std::wstring> rowsOf(const MenuModel& model) {
  std::vector<std::wstring> rows;
  HMENU menu = createMenuOf(model.items);
  if (menu == nullptr) return rows;
  readRows(menu, L"", rows);
  // Destroys the submenus too, so the one call is enough.
  DestroyMenu(menu);
  return rows;
}

using Rows = std::vector<std::wstring>;

// Tests that build a menu from a model go through rowsOf; only the main menu is also opened for
// real, on the host window.
class ChromeMenuTest : public ::testing::Test {
 protected:
  // The shell state outlives a test, so a private window set by one would shorten the main menu of
  // the next.
  void TearDown() override { shellState().privateWindow = 0; }
  // The main menu as tracked at the top menu button; read, then ended.
  Rows trackedMainMenu() {
    // The timers must be set before showMainMenu, which does not return until the menu ends: the
    // first one fires inside the tracking loop and fills rows by reference while this call is
    // still waiting.
    Rows rows;
    testing::runFromTimer(300, [&rows] {
      // "#32768" is the system's window class for menus, and MN_GETHMENU asks such a window for
      // its menu handle. EndMenu ends the calling thread's menu, so this has to run on the thread
      // that tracks it.
      HWND popup = FindWindowW(L"#32768", nullptr);
      HMENU menu = popup != nullptr ? reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0)) : nullptr;
      if (menu != nullptr) readRows(menu, L"", rows);
      if (popup != nullptr && shellState().privateWindow == 0) testing::writeScreenshot(popup, L"main-menu.bmp");
      EndMenu();
    });
    testing::runFromTimer(3000, [] { EndMenu(); });  // bounded, should the first timer miss the menu
    showMainMenu(wiring_, host_.window(), RECT{945, 4, 977, 36}, false, true);
    return rows;
  }

  // Declared before the host, which takes its address: it is built first and destroyed last, so
  // the window never outlives its wiring.
  testing::TestWiring wiring_;
  testing::HostMainWindow host_{&wiring_};
};

// The private window loses rows 14 and 13 and the separator above them too, so no line is left
// hanging at the end.
TEST_F(ChromeMenuTest, MainMenuWithoutPluginsAndInAPrivateWindow) {
  EXPECT_EQ(trackedMainMenu(), (Rows{L"11 新建标签页\tCtrl+T", L"12 命令面板\tCtrl+K", L"-", L"14 管理插件",
                                     L"13 版本与更新"}));
  shellState().privateWindow = 1;
  EXPECT_EQ(trackedMainMenu(), (Rows{L"11 新建标签页\tCtrl+T", L"12 命令面板\tCtrl+K"}));
}

TEST_F(ChromeMenuTest, PluginCommandsTakeTheirPlacesWithSanitisedLabels) {
  // The keys are plug-in and command indices, and the ids fit 100 + 14 × plug-in + command: {2, 3}
  // gives 100 + 28 + 3 = 131. In "A&B\tC" the ampersand is doubled, or Windows would underline the
  // next letter, and the tab becomes a space, as a tab starts the shortcut column. The last number
  // sorts the command: 1 stays in the main menu, 5 goes to the submenu.
  FakeCommands source;
  source.plugins = 3;
  source.commands[{0, 0}] = {"Greet", "Alt+Shift+7", 1};
  source.commands[{0, 1}] = {"A&B\tC", "", 1};
  source.commands[{2, 3}] = {"Trace", "", 5};
  EXPECT_EQ(rowsOf(buildMainMenu(source, true)),
            (Rows{L"11 新建标签页\tCtrl+T", L"12 命令面板\tCtrl+K", L"-", L"100 Greet\tAlt+Shift+7", L"101 A&&B C",
                  L"-", L"> 开发与诊断", L"  131 Trace"}));
}

TEST_F(ChromeMenuTest, TabMenuFollowsFeatureBitsStatusAndRow) {
  // The full menu, from which the two variants below are copied with one fact changed each. The
  // last tab keeps row 26 but disabled, so the menu's shape holds; without feature bits only
  // closing the tab remains.
  TabMenuFacts first{false, 0x1E0, false, 2, false, 7};
  EXPECT_EQ(rowsOf(buildTabMenu(first)),
            (Rows{L"20 固定标签", L"21 静音此标签", L"23 复制标签", L"24 复制标签网址", L"27 新建标签组",
                  L"28 移入标签组…", L"-", L"22 关闭标签", L"25 关闭其他标签", L"26 关闭下方标签"}));
  TabMenuFacts last = first;
  last.lastTab = true;
  EXPECT_EQ(rowsOf(buildTabMenu(last)).back(), L"26 关闭下方标签 (disabled)");
  TabMenuFacts bare = first;
  bare.features = 0;
  EXPECT_EQ(rowsOf(buildTabMenu(bare)), Rows{L"22 关闭标签"});
}

TEST_F(ChromeMenuTest, SelectionMenuShowsGroupNamesWithTheirAmpersands) {
  const Rows rows = rowsOf(buildSelectionMenu(test::selectionWithAmpersandGroup()));
  // The submenu is searched for by its text, so rows added above it do not break the test.
  const auto submenu = std::find(rows.begin(), rows.end(), L"> 将所选标签移入标签组");
  ASSERT_NE(submenu, rows.end());
  // Guards the three rows read below: the title and its first three entries make four.
  ASSERT_GE(rows.end() - submenu, 4);
  EXPECT_EQ(submenu[1], L"  100 新建标签组");
  EXPECT_EQ(submenu[2], L"  -");
  EXPECT_EQ(submenu[3], L"  102 「R&&D」 · 3 个标签");
}

}  // namespace
}  // namespace vell
