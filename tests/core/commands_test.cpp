// The command executor, shut-down and handed-over addresses over the core's fakes.
#include <gtest/gtest.h>

#include <string>

#include "core/command_entries.h"
#include "core/commands.h"
#include "core/handed_over.h"
#include "core/update_requests.h"
#include "tests/core/process_fakes.h"

namespace vell {
namespace {

using test::ProcessTest;

// The tests send numbered commands or call an entry point directly, then check return values, the
// tab table or what the fakes recorded.
class CommandsTest : public ProcessTest {
 protected:
  // The loop starts at 1 because start() already brings the first tab: openTabs(3) loads /1 and /2
  // and ends with three tabs.
  void openTabs(int count) {
    ASSERT_TRUE(start());
    for (int i = 1; i < count; ++i) openLoadedTab("http://127.0.0.1:8/" + std::to_string(i), "T");
  }
};

TEST_F(CommandsTest, NextAndPreviousTabWrapAround) {
  openTabs(3);
  command(3, 0);
  EXPECT_EQ(core->tabs.activeIndex, 0u);
  // With three tabs, stepping back from index 0 lands on 2, and stepping forward from 2 lands on 0
  // again.
  command(14);
  EXPECT_EQ(core->tabs.activeIndex, 2u);
  command(13);
  EXPECT_EQ(core->tabs.activeIndex, 0u);
}

TEST_F(CommandsTest, UnknownIdsStaleGenerationsAndBadIndexesDoNothing) {
  openTabs(3);
  command(22, 999);
  command(30, 5);
  command(2, 3);
  command(0);
  command(31);
  EXPECT_EQ(core->tabs.count, 3u);
  // The same command with a live tab id does remove a tab, so it was the id 999 that made the
  // first call do nothing.
  command(22, tab(1).tabId);
  EXPECT_EQ(core->tabs.count, 2u);
}

TEST_F(CommandsTest, NavigationWithoutAnAddressShowsTheAddressDialog) {
  openTabs(1);
  command(7, 0, "intranet:80");
  EXPECT_EQ(window.dialogs, std::vector<std::string>{"Address|Enter a valid HTTP or HTTPS address."});
  // A rejected address must not reach the engine. The empty list also shows that opening the first
  // tab makes no loadUrl call.
  EXPECT_TRUE(engine.loads.empty());
  command(7, 0, "127.0.0.1:8/page/initial");
  EXPECT_EQ(engine.loads, std::vector<std::string>{"http://127.0.0.1:8/page/initial"});
}

TEST_F(CommandsTest, BackForwardReloadGoToTheActiveView) {
  openTabs(2);
  command(4);
  command(5);
  command(6);
  // The fake engine writes the view's tab id behind each call's name, so the expected list proves
  // which of the two tabs was addressed.
  const std::string active = std::to_string(activeSlot().tabId);
  EXPECT_EQ(engine.calls, (std::vector<std::string>{"back " + active, "forward " + active, "reload " + active}));
}

TEST_F(CommandsTest, FailureExitWritesPinnedTabsButNoSession) {
  addPlugin("vell.session", {Permission::TabsSessionManage});
  openTabs(2);
  core->tabs.pinnedSavePending = 1;
  command(12, 1);
  EXPECT_TRUE(files.exists("/profile/pinned-tabs.json"));
  // The session plug-in is present, yet value 1 leaves the session unwritten; the next test sends
  // value 0 and gets the file.
  EXPECT_FALSE(files.exists("/profile/last-session.json"));
  EXPECT_TRUE(core->tabs.shuttingDown);
  EXPECT_EQ(engine.shutdowns, 1);
  EXPECT_EQ(engine.liveViews(), 0u);
  // The core is already shutting down, so a second exit command must not shut the engine down
  // again.
  command(12, 0);
  EXPECT_EQ(engine.shutdowns, 1);
}

TEST_F(CommandsTest, ShutDownWritesTheSessionOnce) {
  addPlugin("vell.session", {Permission::TabsSessionManage});
  openTabs(1);
  openLoadedTab("http://127.0.0.1:8/page/initial", "Vell fixture initial");
  command(12, 0);
  ASSERT_TRUE(files.exists("/profile/last-session.json"));
  // Two tabs are open but only the loaded one is written: the tab from start() is left out, and
  // "selected" is an index into the written list.
  EXPECT_EQ(files.contents("/profile/last-session.json"),
            R"({"version":1,"tabs":[{"url":"http://127.0.0.1:8/page/initial","title":"Vell fixture initial","group":0}],)"
            R"("selected":0,"groups":[]})");
}

TEST_F(CommandsTest, UpdateCommandInADevelopmentBuild) {
  openTabs(1);
  command(18);
  EXPECT_EQ(window.dialogs, std::vector<std::string>{"版本与更新|此开发构建无需联网更新。请使用正式发布的便携版或安装版。"});
}

TEST_F(CommandsTest, UpdateCommandWhileNoCheckCanStart) {
  addProgramFile("release-mode", "installer");
  openTabs(1);
  command(18);
  EXPECT_EQ(updates.starts, 1);
  EXPECT_EQ(core->process.update.state, kUpdateUnavailable);
  EXPECT_EQ(window.dialogs.back(), "版本与更新|正在检查更新。发现新版本后将在后台下载并校验。");
  // The failure is not told at once: the first dialog still speaks of a running check, and only
  // this command brings the second dialog and clears userRequested.
  command(8);
  EXPECT_EQ(window.dialogs.back(), "版本与更新|无法连接 Vell 发布中心，请稍后重试。");
  EXPECT_EQ(core->process.update.userRequested, 0);
}

TEST_F(CommandsTest, MemoryDiagnosticsWithoutTheTaskManager) {
  openTabs(1);
  command(10);
  EXPECT_EQ(window.toasts, std::vector<std::string>{"内存诊断|请在「管理插件」中启用浏览器任务管理器。"});
}

// The appearance button: the appearance plug-in's focus command while it may
// change the window; without it only a way out of focus mode, in the same theme.
TEST_F(CommandsTest, AppearanceRunsThePluginOrLeavesFocusModeInTheSameTheme) {
  struct Case {
    const char* name;
    int plugin;  // 0 none, 1 enabled with window.appearance, 2 disabled
    bool focusMode;
    bool dark;
    std::size_t runs;
    std::vector<std::string> themeChanges;
  };
  const Case cases[] = {
      {"usable plug-in", 1, true, true, 1, {}},
      {"no plug-in, dark focus mode", 0, true, true, 0, {"dark"}},
      {"disabled plug-in, light focus mode", 2, true, false, 0, {"light"}},
      {"no plug-in, not in focus mode", 0, false, true, 0, {}},
  };
  openTabs(1);
  for (const Case& c : cases) {
    // Emptying the table makes addPlugin reuse slot 0 in each case. It does not wipe the slot, so
    // the disabled case must clear the enabled flag and the granted mask itself.
    host->table.count = 0;
    if (c.plugin != 0) {
      PluginSlot& slot = host->table.slots[addPlugin("vell.appearance", {Permission::WindowAppearance})];
      copyBoundedText(slot.commands[0].id, "focus");
      slot.commandCount = 1;
      if (c.plugin == 2) {
        slot.enabled = 0;
        slot.grantedMask = 0;
      }
    }
    window.focusMode = c.focusMode;
    window.darkTheme = c.dark;
    window.themeChanges.clear();
    runs.userCommands.clear();
    command(16);
    EXPECT_EQ(runs.userCommands.size(), c.runs) << c.name;
    EXPECT_EQ(window.themeChanges, c.themeChanges) << c.name;
    EXPECT_EQ(window.darkTheme, c.dark) << c.name;
    // The fake only records a plug-in run, so focus mode survives where the plug-in ran (true and
    // 1 run) and ends where the core left it by itself (true and 0 runs).
    EXPECT_EQ(window.focusMode, c.focusMode && c.runs == 1) << c.name;
  }
}

TEST_F(CommandsTest, PaletteRowsRunTheirCommands) {
  openTabs(1);
  runCommandEntry(*core, 0, 0);
  EXPECT_EQ(core->tabs.count, 2u);
  // Read after the new tab is open, so that focus calls made while opening it do not count.
  int focused = window.addressFocused;
  runCommandEntry(*core, 1, 0);
  EXPECT_EQ(window.addressFocused, focused + 1);
  runCommandEntry(*core, 99, 0);
  EXPECT_EQ(core->tabs.count, 2u);
}

TEST_F(CommandsTest, HandedOverAddressReusesTheBlankTabThenOpensANewOne) {
  openTabs(1);
  EXPECT_FALSE(openHandedOverUrl(*core, "ftp://127.0.0.1/x"));
  EXPECT_FALSE(openHandedOverUrl(*core, "127.0.0.1:8/x"));
  EXPECT_TRUE(openHandedOverUrl(*core, "HTTP://127.0.0.1:8/page/initial"));
  EXPECT_EQ(core->tabs.count, 1u);
  // The commit makes the reused tab hold a page. The same address handed over again then opens a
  // second tab instead of going back to the first.
  commitAndFinish(0, "http://127.0.0.1:8/page/initial", "Initial");
  EXPECT_TRUE(openHandedOverUrl(*core, "http://127.0.0.1:8/page/initial"));
  EXPECT_EQ(core->tabs.count, 2u);
  EXPECT_EQ(core->tabs.activeIndex, 1u);
}

TEST_F(CommandsTest, HandedOverAddressIsRefusedInAPrivateWindow) {
  window.privateWindow = true;
  openTabs(1);
  EXPECT_FALSE(openHandedOverUrl(*core, "http://127.0.0.1:8/x"));
}

TEST_F(CommandsTest, StartupAddressTest) {
  char out[4096];
  EXPECT_TRUE(normalizeStartupUrl("HTTPS://example.test/a", out));
  // An address without a scheme is refused here, whereas the navigation command above puts http in
  // front of one.
  EXPECT_FALSE(normalizeStartupUrl("example.test/a", out));
  EXPECT_FALSE(normalizeStartupUrl("file:///c:/x", out));
  EXPECT_FALSE(normalizeStartupUrl("http://exa\xff", out));
  EXPECT_FALSE(normalizeStartupUrl(nullptr, out));
}

}  // namespace
}  // namespace vell
