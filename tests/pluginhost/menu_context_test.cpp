// The page's link menu and the site menu: capture, re-check at the choice,
// and the run that starts with the link; the palette's rows and labels.
#include "pluginhost/menu_context.h"
#include "pluginhost/menu_pins.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/pluginhost/host_fakes.h"
#include "tests/pluginhost/runs_fakes.h"

namespace vell {
namespace {

using test::PluginSetup;

constexpr PermissionMask kPlacing = permissionBit(Permission::UiCommands);

// Sets up two plug-ins that the tests address by position. Slot 0 is acme.tools with bookmark,
// open, plain, drop and site as commands 0 to 4; slot 1 is vell.devtools with inspect and
// highlight. Changing the order of the slots or commands changes the meaning of the indexes in the
// tests.
class MenuContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.host.services.core = &core;
    h.host.services.shell = &shell;
    PluginSetup tools;
    tools.id = "acme.tools";
    tools.commands = {"bookmark", "open", "plain", "drop", "site"};
    tools.granted = kPlacing | permissionBit(Permission::BookmarksManage);
    // The slot has to be added before its commands are adjusted, since command() indexes straight
    // into the table.
    test::addSlot(table(), tools);
    command(0, 0).hasLinkMenu = 1;
    command(0, 0).linkMenu = LinkMenuAction::Bookmark;
    command(0, 1).hasLinkMenu = 1;
    // This plug-in is not granted tabs.manage, so open is a link command that must stay out of the
    // menu; the tests use it as the refused counterpart of bookmark.
    command(0, 1).linkMenu = LinkMenuAction::Open;
    command(0, 3).tabDrop = 1;
    command(0, 4).siteMenu = 1;
    PluginSetup inspector;
    inspector.id = "vell.devtools";
    inspector.commands = {"inspect", "highlight"};
    inspector.fromProgramFolder = true;
    inspector.granted = permissionBit(Permission::PageInspect);
    test::addSlot(table(), inspector);
    setEntry(command(1, 0), ContextEntryKind::InspectElement, "检查元素");
    setEntry(command(1, 1), ContextEntryKind::HighlightLink, "高亮链接");
  }
  PluginTable& table() { return h.host.table; }
  PluginCommand& command(std::size_t s, std::size_t c) { return table().slots[s].commands[c]; }
  static void setEntry(PluginCommand& command, ContextEntryKind kind, const char* text) {
    command.hasContextEntry = 1;
    command.contextEntryKind = kind;
    copyBoundedText(command.contextEntryText, text);
  }
  // string::copy writes no terminator; the zeroed struct supplies it for the short texts used
  // here. The tab and navigation fields stay 0 until the capture fills them in.
  LinkMenuContext link(const std::string& address, const std::string& label) {
    LinkMenuContext context{};
    address.copy(context.address, sizeof context.address);
    label.copy(context.label, sizeof context.label - 1);
    return context;
  }
  PluginRun* runOf(std::size_t s) { return table().slots[s].currentRun; }

  test::RunsHarness h;
  test::FakeCore core;
  test::FakeShell shell;
};

// Follows one choice from capture to run. Capturing stamps the context with the tab and its
// navigation counter; choosing the command starts a run that carries the link, the action and the
// tab, so the run does not depend on what the page shows later.
TEST_F(MenuContextTest, ALinkChoiceStartsTheRunWithItsOwnPayload) {
  LinkMenuContext context = link("https://link.test/a", "Link");
  ASSERT_TRUE(captureLinkMenuContext(h.host, context, core.tabId));
  EXPECT_EQ(context.tabId, core.tabId);
  EXPECT_EQ(context.navigationCounter, core.navigationCounter);

  EXPECT_EQ(contextCommandKind(table(), 0, 0), 3u);
  EXPECT_EQ(contextCommandKind(table(), 0, 1), 0u) << "open needs tabs.manage";
  // The kind of this command is 0, so it would not be offered; the run function checks again for
  // itself and starts nothing even when asked directly.
  runContextMenuCommand(h.host, h.runs, context, 0, 1);
  EXPECT_EQ(runOf(0), nullptr);

  runContextMenuCommand(h.host, h.runs, context, 0, 0);
  ASSERT_NE(runOf(0), nullptr);
  const LinkMenuPayload* payload = runOf(0)->payload;
  ASSERT_NE(payload, nullptr);
  EXPECT_STREQ(payload->link.address, "https://link.test/a");
  EXPECT_STREQ(payload->link.label, "Link");
  EXPECT_EQ(payload->action, LinkMenuAction::Bookmark);
  // The payload arrives unspent, before the run has made use of it.
  EXPECT_EQ(payload->used, 0u);
  EXPECT_EQ(runOf(0)->commandTabId, core.tabId);
}

// Three separate reasons to refuse one captured choice: the page navigated, no thread could be
// started, and the permission was taken away while the menu was open. Each cause is undone before
// the next is set, so every refusal has a single explanation.
TEST_F(MenuContextTest, AChoiceAfterThePageChangedStartsNothing) {
  LinkMenuContext context = link("https://link.test/a", "Link");
  ASSERT_TRUE(captureLinkMenuContext(h.host, context, core.tabId));
  // The tab is still the same one; the changed counter alone makes the captured link stale.
  ++core.navigationCounter;
  runContextMenuCommand(h.host, h.runs, context, 0, 0);
  EXPECT_EQ(runOf(0), nullptr);
  --core.navigationCounter;
  h.threads.refuse = true;
  runContextMenuCommand(h.host, h.runs, context, 0, 0);  // the refused start frees the payload (ASan)
  EXPECT_EQ(runOf(0), nullptr);
  h.threads.refuse = false;
  // Clears this one bit and leaves ui.commands granted, so the refusal comes from the right the
  // bookmark action itself needs.
  table().slots[0].grantedMask &= ~permissionBit(Permission::BookmarksManage);
  runContextMenuCommand(h.host, h.runs, context, 0, 0);
  EXPECT_EQ(runOf(0), nullptr) << "a bookmark command without bookmarks.manage";
}

// The first row is the good one, with tab 7 active, and the others each spoil one condition. The
// last two concern the address: a data: link and a host with a space in it are refused even on a
// suitable page.
TEST_F(MenuContextTest, LinkMenusOpenOnlyOnTheActiveCommittedWebPage) {
  const struct {
    const char* address;
    std::uint64_t tab;
    bool committed;
    bool shuttingDown;
    bool captured;
  } cases[] = {
      {"https://link.test/", 7, true, false, true},
      {"https://link.test/", 8, true, false, false},   // not the active tab
      {"https://link.test/", 7, false, false, false},  // internal, uncommitted or no view
      {"https://link.test/", 7, true, true, false},
      {"data:text/html,x", 7, true, false, false},
      {"https://a b/", 7, true, false, false},
  };
  for (const auto& c : cases) {
    core.committedWebPage = c.committed;
    core.shuttingDown = c.shuttingDown;
    LinkMenuContext context = link(c.address, "x");
    EXPECT_EQ(captureLinkMenuContext(h.host, context, c.tab), c.captured) << c.address << " " << c.tab;
  }
}

// Both lookups return the plug-in's text for an item, or nothing. Inspecting works with
// page.inspect alone, while highlighting also needs tabs.manage. Another tab, an uncommitted page
// or a disabled plug-in takes the text away again.
TEST_F(MenuContextTest, EntriesRetitleTheEnginesOwnItems) {
  EXPECT_EQ(findInspectMenuCommand(h.host, 7), "检查元素");
  EXPECT_FALSE(findLinkMenuCommand(h.host, 7)) << "highlighting needs tabs.manage";
  table().slots[1].grantedMask |= permissionBit(Permission::TabsManage);
  EXPECT_EQ(findLinkMenuCommand(h.host, 7), "高亮链接");
  EXPECT_FALSE(findInspectMenuCommand(h.host, 8));
  core.committedWebPage = false;
  EXPECT_FALSE(findInspectMenuCommand(h.host, 7));
  core.committedWebPage = true;
  table().slots[1].enabled = 0;
  EXPECT_FALSE(findInspectMenuCommand(h.host, 7));
}

// The capture stores the site's origin and the two mute states, and the choice is checked against
// the navigation counter as for links. Command 2 lacks the siteMenu flag and is refused by index,
// even though the context is still good.
TEST_F(MenuContextTest, TheSiteMenuRunsItsCommandForTheSamePage) {
  core.siteMuted = true;
  SiteMenuContext context;
  ASSERT_TRUE(captureSiteMenuContext(h.host, context));
  EXPECT_STREQ(context.origin, "https://example.test");
  EXPECT_EQ(context.siteMuted, 1);
  EXPECT_EQ(context.tabMuted, 0);

  runSiteMenuCommand(h.host, h.runs, context, 0, 2);  // not a site-menu command
  EXPECT_EQ(runOf(0), nullptr);
  ++core.navigationCounter;
  runSiteMenuCommand(h.host, h.runs, context, 0, 4);
  EXPECT_EQ(runOf(0), nullptr);
  --core.navigationCounter;
  runSiteMenuCommand(h.host, h.runs, context, 0, 4);
  ASSERT_NE(runOf(0), nullptr);
  EXPECT_STREQ(runOf(0)->commandId, "site");

  // Without an origin there is no site to act on, so the capture fails although the page itself is
  // committed.
  core.origin.clear();
  EXPECT_FALSE(captureSiteMenuContext(h.host, context));
  core.origin = "https://example.test";
  core.committedWebPage = false;
  EXPECT_FALSE(captureSiteMenuContext(h.host, context));
}

TEST_F(MenuContextTest, PaletteRowsAreTheCoresThenEveryListedCommand) {
  // acme.tools lists plain and site; vell.devtools both of its commands.
  EXPECT_EQ(countMenuCommandEntries(h.host, false), 6u + 4u);
  // The flag shortens the core's part from 6 rows to 3 and leaves the plug-in rows alone, so the
  // same command moves from row 6 to row 3.
  EXPECT_EQ(countMenuCommandEntries(h.host, true), 3u + 4u);
  EXPECT_EQ(commandEntryLabel(h.host, 0, false), "B0");
  EXPECT_EQ(commandEntryLabel(h.host, 6, false), "plain");
  EXPECT_EQ(commandEntryLabel(h.host, 3, true), "plain");
  // After the core's rows 0 to 5 come plain 6, site 7, inspect 8 and highlight 9. Row 10 is past
  // the end and gives an empty label, not an error. bookmark, open and drop have no row, since
  // they need a link or a dragged tab.
  EXPECT_EQ(commandEntryLabel(h.host, 9, false), "highlight");
  EXPECT_EQ(commandEntryLabel(h.host, 10, false), "");
  table().slots[0].enabled = 0;
  EXPECT_EQ(countMenuCommandEntries(h.host, false), 6u + 2u);
  // Rows are counted afresh, so disabling the first plug-in moves inspect up to row 6. A row
  // number is therefore good only until the table changes.
  EXPECT_EQ(commandEntryLabel(h.host, 6, false), "inspect");
}

}  // namespace
}  // namespace vell
