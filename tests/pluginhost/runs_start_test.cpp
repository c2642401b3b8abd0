// Starting plug-in runs: the checks, what a run is given, the user's
// starts with their refusal dialog and the queue of the developer tools,
// and the starts by plug-in and command id.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pluginhost/keyboard_dispatch.h"
#include "pluginhost/runs.h"
#include "tests/pluginhost/host_fakes.h"
#include "tests/pluginhost/runs_fakes.h"

namespace vell::test {
namespace {

// Checks which starts are let through and what a started run carries. A start that succeeds puts a
// PluginRun into the slot's currentRun and into the harness's list of started threads, where the
// tests inspect it. The fake threads only record the start, so a run stays current, and its slot
// busy, until endRun plays the thread's part and ticks. Tests that need a free slot again, or a
// queued command to begin, must go through that step.
class RunStart : public ::testing::Test {
 protected:
  RunsHarness h;

  std::size_t add(PluginSetup setup) { return addSlot(h.host.table, setup); }
  // Null while the slot has no run. A tick can finish the run and put another in its place, so
  // read it again after each tick instead of keeping the pointer.
  PluginRun* current(std::size_t slot) { return h.slot(slot).currentRun; }
  // Ends the slot's run as its thread would, and lets the tick finish it.
  void endRun(std::size_t slot, RunResult result = RunResult::Done) {
    // The result is stored before done, because done tells the reader that the result is final.
    current(slot)->resultCode.store(static_cast<std::uint8_t>(result));
    current(slot)->done.store(1);
    h.tick();
  }
};

TEST_F(RunStart, RefusesWithoutChangingAnything) {
  PluginSetup plain;
  const std::size_t slot = add(plain);
  PluginSetup link;
  link.id = "acme.link";
  link.commands = {"openLink"};
  const std::size_t linkSlot = add(link);
  // The link mark is set on the slot itself after adding it. It turns command 0 into one that
  // needs a link payload to start.
  h.slot(linkSlot).commands[0].linkMenu = LinkMenuAction::Open;
  h.slot(linkSlot).commands[0].hasLinkMenu = 1;
  PluginSetup drop;
  drop.id = "acme.drop";
  drop.commands = {"drop"};
  const std::size_t dropSlot = add(drop);
  h.slot(dropSlot).commands[0].tabDrop = 1;

  // One payload serves every start below. A refused start must leave it alone, since the same
  // pointer is passed again until a run finally takes it over.
  LinkMenuPayload* payload = allocLinkMenuPayload();
  struct Case {
    const char* name;
    std::size_t slot, command;
    RunOptions options;
  };
  // Options are positional: link payload, tab move, group selection, mute selection. Three
  // plug-ins were added, so the first case asks for slot 3 where the last one is 2. Payload and
  // move must match the command's marks in both directions, neither missing nor superfluous.
  const Case cases[] = {
      {"slot past the plug-ins", h.host.table.count, 0, {}},
      {"command past the commands", slot, 1, {}},
      {"link-menu command without its link", linkSlot, 0, {}},
      {"a link for a plain command", slot, 0, {payload, {}, {}, {}}},
      {"tab-drop command without the move", dropSlot, 0, {}},
      {"a move for a plain command", slot, 0, {nullptr, TabMove{1, 2, 1, 0}, {}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(h.runs.startPluginRun(c.slot, c.command, RunKind::Command, h.activeTab, c.options));
  }
  h.slot(slot).enabled = 0;
  EXPECT_FALSE(h.runs.startPluginRun(slot, 0, RunKind::Command, h.activeTab));
  h.slot(slot).enabled = 2;  // only 1 is enabled
  EXPECT_FALSE(h.runs.startPluginRun(slot, 0, RunKind::Command, h.activeTab));
  // Enabled again, so that the later starts of this slot can only be refused for being busy.
  h.slot(slot).enabled = 1;

  // The thread does not start: the slot stays free and the link stays the caller's.
  h.threads.refuse = true;
  // This call is valid in every other respect, as the same arguments succeed further down. The
  // refused thread is thus the only cause of the failure.
  EXPECT_FALSE(h.runs.startPluginRun(linkSlot, 0, RunKind::Command, h.activeTab, {payload, {}, {}, {}}));
  EXPECT_EQ(current(linkSlot), nullptr);
  h.threads.refuse = false;
  EXPECT_TRUE(h.threads.started.empty());
  for (std::size_t s = 0; s < h.host.table.count; ++s) EXPECT_EQ(current(s), nullptr);

  // A busy plug-in refuses a second run.
  ASSERT_TRUE(h.runs.startPluginRun(slot, 0, RunKind::Command, h.activeTab));
  // Another kind of run makes no difference: an event is refused just as a command would be.
  EXPECT_FALSE(h.runs.startPluginRun(slot, 0, RunKind::TabsChanged, h.activeTab));
  // The link passes to a run that starts.
  ASSERT_TRUE(h.runs.startPluginRun(linkSlot, 0, RunKind::Command, h.activeTab, {payload, {}, {}, {}}));
  // The same pointer, not a copy, is now held by the run.
  EXPECT_EQ(current(linkSlot)->payload, payload);
}

TEST_F(RunStart, ARunIsGivenItsPluginCommandTabAndOptions) {
  PluginSetup setup;
  // Both permissions are needed here: tabs.read lets the tab through and tabs.manage the
  // selection.
  setup.granted = permissionBit(Permission::TabsRead) | permissionBit(Permission::TabsManage);
  setup.commands = {"first", "second"};
  setup.interactive = true;
  const std::size_t slot = add(setup);
  // Moves the generation from 0 to 1, so that a run that merely kept a zero would fail the check
  // below.
  advancePluginGeneration(h.slot(slot));
  h.core.selection = 41;
  h.shell.dark = true;

  ASSERT_TRUE(h.runs.startPluginRun(slot, 1, RunKind::Command, h.activeTab,
                                    {nullptr, {}, GroupSelection{1, 3}, true}));
  const PluginRun& run = *current(slot);
  ASSERT_EQ(h.threads.started, std::vector<PluginRun*>{current(slot)});
  EXPECT_EQ(run.programPath, h.slot(slot).entryPath);
  EXPECT_STREQ(run.pluginId, "acme.hello");
  EXPECT_STREQ(run.commandId, "second");
  // The run points at the slot's live counter and also keeps the value it had at the start. A
  // difference between the two shows that the plug-in was disabled meanwhile, as disabling
  // advances the counter.
  EXPECT_EQ(run.slotGeneration, &h.slot(slot).generation);
  EXPECT_EQ(run.generationAtStart, 1u);
  EXPECT_EQ(run.grantedMask, setup.granted);
  EXPECT_EQ(run.kind, RunKind::Command);
  EXPECT_EQ(run.interactive, 1);
  EXPECT_EQ(run.selectionValue, 41u);
  EXPECT_EQ(run.browserWindow, 0x1234abcdu);
  EXPECT_EQ(run.darkMode, 1);
  EXPECT_EQ(run.tabContext.valid, 1);
  EXPECT_EQ(run.tabContext.tabId, 7u);
  EXPECT_STREQ(run.tabContext.address, "https://example.test/");
  EXPECT_EQ(run.commandTabId, 7u);
  EXPECT_EQ(run.commandTabNavigation, 3u);
  EXPECT_NE(run.exchange, nullptr);
  EXPECT_EQ(run.exchange->state.load(), 0);
  // Each optional choice arrives as a flag and a value. GroupSelection{1, 3} gives action 1 and
  // group 3, while the empty tab move leaves its flag at 0.
  EXPECT_EQ(run.hasGroupSelection, 1);
  EXPECT_EQ(run.groupSelection.action, 1u);
  EXPECT_EQ(run.groupSelection.groupId, 3u);
  EXPECT_EQ(run.hasMuteSelection, 1);
  EXPECT_EQ(run.muteSelection, 1);
  EXPECT_EQ(run.hasTabMove, 0);
  // A new run already holds 1, the code that runs_wine_test.cpp names kFailed, so it doesn't count
  // as done until its thread stores another result.
  EXPECT_EQ(run.resultCode.load(), 1);
  EXPECT_EQ(run.done.load(), 0);
  EXPECT_STREQ(run.message, "");
}

TEST_F(RunStart, TheTabAndTheSelectionReachOnlyPluginsThatMaySeeThem) {
  struct Case {
    const char* name;
    PermissionMask granted;
    RunKind kind;
    bool tabGiven;
    std::uint64_t selection;
  };
  // Each of the first four permissions is enough by itself to receive the tab, but none of them
  // brings the selection. tabs.manage is the reverse: no tab, and the selection 9 for a command
  // but 0 for an event.
  const Case cases[] = {
      {"tabs.read", permissionBit(Permission::TabsRead), RunKind::Command, true, 0},
      {"bookmarks.manage", permissionBit(Permission::BookmarksManage), RunKind::Command, true, 0},
      {"siteData.read", permissionBit(Permission::SiteDataRead), RunKind::Command, true, 0},
      {"page.source", permissionBit(Permission::PageSource), RunKind::Command, true, 0},
      {"tabs.manage only", permissionBit(Permission::TabsManage), RunKind::Command, false, 9},
      {"tabs.manage, an event", permissionBit(Permission::TabsManage), RunKind::TabsChanged, false, 0},
      {"nothing", 0, RunKind::Command, false, 0},
  };
  // Not zero, so a withheld selection, which reads 0, can be told from one that was passed on.
  h.core.selection = 9;
  std::size_t index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginSetup setup;
    setup.id = "p" + std::to_string(index++);
    setup.granted = c.granted;
    const std::size_t slot = add(setup);
    ASSERT_TRUE(h.runs.startPluginRun(slot, 0, c.kind, h.activeTab));
    const PluginRun& run = *current(slot);
    EXPECT_EQ(run.tabContext.valid, c.tabGiven ? 1 : 0);
    EXPECT_EQ(run.tabContext.tabId, c.tabGiven ? 7u : 0u);
    // The title is checked as well as the id, so that no text of a withheld tab slips into the
    // run.
    EXPECT_EQ(run.tabContext.title[0] != '\0', c.tabGiven);
    // The command's tab id travels even when the tab itself is withheld.
    EXPECT_EQ(run.commandTabId, 7u);
    EXPECT_EQ(run.selectionValue, c.selection);
  }
  // Without a tab the run carries tab id 0.
  PluginSetup noTab;
  noTab.id = "no.tab";
  const std::size_t slot = add(noTab);
  // A missing tab is no reason to refuse a plain command. The run starts and its tab context is
  // marked invalid.
  ASSERT_TRUE(h.runs.startPluginRun(slot, 0, RunKind::Command, CommandTabContext{}));
  EXPECT_EQ(current(slot)->commandTabId, 0u);
  EXPECT_EQ(current(slot)->tabContext.valid, 0);
}

TEST_F(RunStart, LegacyPluginsRunWithoutAMailbox) {
  PluginSetup setup;
  setup.currentForm = false;
  const std::size_t slot = add(setup);
  ASSERT_TRUE(h.runs.startPluginRun(slot, 0, RunKind::Command, h.activeTab));
  // Code that handles a run must allow for a null exchange, since the older form never gets one.
  EXPECT_EQ(current(slot)->exchange, nullptr);
}

TEST_F(RunStart, AUserCommandThatCannotStartSaysSo) {
  PluginSetup setup;
  const std::size_t slot = add(setup);
  ASSERT_TRUE(h.runs.startUserPluginCommand(slot, 0, h.activeTab));
  EXPECT_TRUE(h.shell.shown.empty());
  // The first run is still current because nothing has ticked, so this start meets a busy slot.
  // The next one names a slot far past the single plug-in.
  EXPECT_FALSE(h.runs.startUserPluginCommand(slot, 0, h.activeTab));
  EXPECT_FALSE(h.runs.startUserPluginCommand(63, 0, h.activeTab));
  // Both causes give the same text, so the user isn't told which one applied.
  const std::string refused = "dialog Plugin|This plugin is disabled, busy, or could not start.";
  EXPECT_EQ(h.shell.shown, (std::vector<std::string>{refused, refused}));
  // An ordinary plug-in's command is dropped when busy, not kept for later.
  EXPECT_EQ(h.slot(slot).queuedCommand.queued, 0);
}

TEST_F(RunStart, TheDeveloperToolsQueueTheirLastCommandWhileBusy) {
  PluginSetup devtools;
  devtools.id = "vell.devtools";
  devtools.fromProgramFolder = true;
  devtools.commands = {"inspect", "console", "network"};
  const std::size_t slot = add(devtools);
  ASSERT_TRUE(h.runs.startUserPluginCommand(slot, 0, h.activeTab));
  const CommandTabContext other = tabContext(8, 1, "Other", "https://other.test/");
  // True here means accepted, not started: the slot still has its first run. The next call
  // replaces this entry, as there is room for one command only.
  EXPECT_TRUE(h.runs.startUserPluginCommand(slot, 1, h.activeTab));
  EXPECT_TRUE(h.runs.startUserPluginCommand(slot, 2, other));
  EXPECT_TRUE(h.shell.shown.empty());
  const QueuedCommand& queued = h.slot(slot).queuedCommand;
  EXPECT_EQ(queued.queued, 1);
  // Index 2 is "network", the later request. \"console\" at index 1 was overwritten, and the tab
  // and its navigation count were replaced along with it.
  EXPECT_EQ(queued.command, 2u);
  EXPECT_EQ(queued.tabId, 8u);
  EXPECT_EQ(queued.navigationCounter, 1u);
  // Not for a command past the list, nor without a tab.
  EXPECT_FALSE(h.runs.startUserPluginCommand(slot, 3, h.activeTab));
  EXPECT_FALSE(h.runs.startUserPluginCommand(slot, 0, CommandTabContext{}));
  // A refused request leaves the waiting one as it was.
  EXPECT_EQ(h.slot(slot).queuedCommand.command, 2u);

  // The same id from the profile folder is no exception.
  PluginSetup impostor = devtools;
  impostor.fromProgramFolder = false;
  const std::size_t other_slot = add(impostor);
  ASSERT_TRUE(h.runs.startUserPluginCommand(other_slot, 0, h.activeTab));
  EXPECT_FALSE(h.runs.startUserPluginCommand(other_slot, 1, h.activeTab));
  EXPECT_EQ(h.slot(other_slot).queuedCommand.queued, 0);
}

TEST_F(RunStart, CommandsForATabGoToTheFirstEnabledProgramFolderPluginOfThatId) {
  PluginSetup profile;
  profile.id = "vell.tab-tools";
  profile.commands = {"mute", "groupCreate"};
  const std::size_t fromProfile = add(profile);
  PluginSetup disabled = profile;
  disabled.fromProgramFolder = true;
  const std::size_t off = add(disabled);
  h.slot(off).enabled = 0;
  // Copies the setup, not the slot. The zero in enabled was written to the slot alone, so the two
  // plug-ins added from this copy are enabled.
  PluginSetup shipped = disabled;
  const std::size_t first = add(shipped);
  const std::size_t second = add(shipped);

  CommandTabContext tab = tabContext(11, 2, "T", "https://t.test/");
  tab.valid = 0;  // set by the start
  // The slots are profile, disabled, first, second. The search passes over the first two and
  // starts the third, whose command is found by its id.
  ASSERT_TRUE(h.runs.runPluginCommandForTab("vell.tab-tools", "groupCreate", tab,
                                            {nullptr, {}, GroupSelection{0, 0}, {}}));
  EXPECT_EQ(current(fromProfile), nullptr);
  ASSERT_NE(current(first), nullptr);
  EXPECT_STREQ(current(first)->commandId, "groupCreate");
  EXPECT_EQ(current(first)->tabContext.valid, 1);
  EXPECT_EQ(current(first)->commandTabId, 11u);
  // A busy first plug-in refuses; a later slot with the same id is never tried.
  EXPECT_FALSE(h.runs.runPluginCommandForTab("vell.tab-tools", "mute", tab, {nullptr, {}, {}, true}));
  EXPECT_EQ(current(second), nullptr);
  EXPECT_FALSE(h.runs.runPluginCommandForTab("vell.tab-tools", "unknown", tab, {}));
  // One letter short of the real id: ids must match in full, not by prefix.
  EXPECT_FALSE(h.runs.runPluginCommandForTab("vell.tab-tool", "mute", tab, {}));
  endRun(first);
  // The same call was refused a moment ago, so being busy was all that stood in its way.
  EXPECT_TRUE(h.runs.runPluginCommandForTab("vell.tab-tools", "mute", tab, {nullptr, {}, {}, true}));
}

TEST_F(RunStart, KeyboardDispatchStartsAndQueuesRunsThroughTheHost) {
  PluginSetup setup;
  const std::size_t slot = add(setup);
  h.slot(slot).commands[0].customChord = {0, kChordCtrlShift, 'Y', 0, "Ctrl+Shift+Y", 0, 0};
  h.slot(slot).commands[0].hasCustomChord = 1;
  // Supplies the tab that the dispatcher asks the host's services for. The host keeps only a
  // pointer to this local object, so it has to outlive the dispatches below.
  struct ActiveTab final : CoreWithoutTabs {
    CommandTabContext tab;
    void buildActiveTabContext(CommandTabContext& out) const override { out = tab; }
  } core;
  core.tab = h.activeTab;
  h.host.services.core = &core;

  EXPECT_TRUE(dispatchCommandChord(h.host, kChordCtrlShift, 'Y', false));
  ASSERT_NE(current(slot), nullptr);
  EXPECT_EQ(current(slot)->kind, RunKind::Command);
  // While busy the chord queues the command, which starts after the run.
  EXPECT_TRUE(dispatchCommandChord(h.host, kChordCtrlShift, 'Y', false));
  EXPECT_EQ(h.slot(slot).queuedCommand.queued, 1);
  // The single tick in endRun does two things: it finishes the first run and then starts the
  // queued command. That is why a run is current again, two threads have been started and the
  // queue is empty.
  endRun(slot);
  ASSERT_NE(current(slot), nullptr);
  EXPECT_EQ(h.threads.started.size(), 2u);
  EXPECT_EQ(h.slot(slot).queuedCommand.queued, 0);
}

}  // namespace
}  // namespace vell::test
