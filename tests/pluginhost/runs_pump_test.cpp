// The tick's pump: one mailbox request per plug-in per tick, the context the
// dispatcher gets, and the end of a run: what is shown, and the queued work
// that starts afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pluginhost/runs.h"
#include "tests/pluginhost/runs_fakes.h"

namespace vell::test {
namespace {

// The tests play the run thread themselves. The harness's thread starter only records a run, so
// the run stays in its slot, doing nothing, until end marks it done and a tick finishes it.
class RunPump : public ::testing::Test {
 protected:
  RunsHarness h;

  std::size_t started(PluginSetup setup, RunKind kind = RunKind::Command, RunOptions options = {}) {
    const std::size_t slot = addSlot(h.host.table, setup);
    // EXPECT, because ASSERT cannot be used in a function that returns a value. If the start
    // failed, the slot has no run and the helpers below must not be called for it.
    EXPECT_TRUE(h.runs.startPluginRun(slot, 0, kind, h.activeTab, options));
    return slot;
  }
  // The reference is good only until the tick that ends the run; after that the slot holds another
  // run or none.
  PluginRun& run(std::size_t slot) { return *h.slot(slot).currentRun; }
  void post(std::size_t slot, std::string_view request) { h.post(slot, request); }
  std::string answer(std::size_t slot) { return h.answer(slot); }
  void end(std::size_t slot, RunResult result, std::string_view message = "", bool toast = false) {
    h.end(slot, result, message, toast);
  }
};

TEST_F(RunPump, ServesOneRequestPerPluginPerTick) {
  PluginSetup a;
  PluginSetup b;
  b.id = "acme.other";
  const std::size_t first = started(a);
  const std::size_t second = started(b);
  post(first, requestLine(1));
  post(second, requestLine(1));
  h.tick();
  EXPECT_EQ(h.dispatcher.seen.size(), 2u);
  // State 3 marks an answered mailbox. Both slots were served in the same tick, so the limit of
  // one request counts per plug-in and not per tick.
  EXPECT_EQ(run(first).exchange->state.load(), 3);
  EXPECT_EQ(answer(first), R"({"jsonrpc":"2.0","id":"p:1","result":true})");

  // An answered request is not served again; the next one waits for its tick.
  h.tick();
  EXPECT_EQ(h.dispatcher.seen.size(), 2u);
  // Plays the run thread taking its answer: the mailbox must be back at 0 before the next request
  // is posted.
  run(first).exchange->state.store(0);
  post(first, requestLine(2));
  h.tick();
  EXPECT_EQ(h.dispatcher.seen.size(), 3u);
  EXPECT_EQ(h.dispatcher.seen.back().request, requestLine(2));
}

TEST_F(RunPump, TheDispatcherGetsTheRunsContext) {
  PluginSetup setup;
  setup.granted = permissionBit(Permission::TabsRead) | permissionBit(Permission::TabsManage);
  h.core.selection = 5;
  // The options are, in order, the link, the tab move, the group selection and the mute choice. A
  // mute choice of false is still a choice, so the context must say that there is one and that its
  // value is 0.
  const std::size_t slot = started(setup, RunKind::Command, {nullptr, {}, GroupSelection{2, 6}, false});
  post(slot, requestLine(1));
  h.tick();
  ASSERT_EQ(h.dispatcher.seen.size(), 1u);
  // This reference points into the list of seen requests, which may move when the next tick adds
  // to it, so it is used only before that tick.
  const ScriptedDispatcher::Seen& seen = h.dispatcher.seen[0];
  EXPECT_EQ(seen.context.grantedMask, setup.granted);
  EXPECT_EQ(seen.context.pluginId, "acme.hello");
  EXPECT_EQ(seen.context.commandTabId, 7u);
  EXPECT_EQ(seen.context.commandNavigation, 3u);
  EXPECT_EQ(seen.context.selectionValue, 5u);
  ASSERT_NE(seen.context.commandTab, nullptr);
  EXPECT_EQ(seen.commandTab.tabId, 7u);
  EXPECT_EQ(seen.context.linkPayload, nullptr);
  EXPECT_EQ(seen.context.tabMove, nullptr);
  EXPECT_EQ(seen.context.hasGroupSelection, 1);
  EXPECT_EQ(seen.context.groupAction, 2u);
  EXPECT_EQ(seen.context.groupId, 6u);
  EXPECT_EQ(seen.context.hasMuteSelection, 1);
  EXPECT_EQ(seen.context.muted, 0);
  EXPECT_EQ(seen.context.pageBridge, 0);
  EXPECT_EQ(seen.context.userInitiated, 1);
  // Posting set the request's deadline 2000 ms ahead and the clock has not moved, so the run still
  // counts as live.
  EXPECT_TRUE(seen.liveWhenServed);

  // A link and a tab move reach the dispatcher; the tab itself only with permission.
  PluginSetup link;
  link.id = "acme.link";
  // Without TabsRead the context has no command tab, yet the tab's id 7 is still given.
  link.granted = permissionBit(Permission::UiCommands);
  const std::size_t linkSlot = addSlot(h.host.table, link);
  h.slot(linkSlot).commands[0].linkMenu = LinkMenuAction::Copy;
  h.slot(linkSlot).commands[0].hasLinkMenu = 1;
  h.slot(linkSlot).commands[0].tabDrop = 1;
  LinkMenuPayload* payload = allocLinkMenuPayload();
  std::strcpy(payload->link.address, "https://link.test/");
  ASSERT_TRUE(h.runs.startPluginRun(linkSlot, 0, RunKind::Command, h.activeTab,
                                    {payload, TabMove{3, 4, 1, 0}, {}, {}}));
  post(linkSlot, requestLine(1));
  h.tick();
  const ScriptedDispatcher::Seen& linked = h.dispatcher.seen.back();
  // The same pointer must come out, not a copy, so that a mark made on the payload while serving a
  // request is still there for the run's later ones.
  ASSERT_EQ(linked.context.linkPayload, payload);
  EXPECT_STREQ(linked.context.linkPayload->link.address, "https://link.test/");
  ASSERT_NE(linked.context.tabMove, nullptr);
  EXPECT_EQ(linked.context.tabMove->targetTabId, 4u);
  // The request may mark the link used and the drop applied: both live in the run.
  EXPECT_EQ(linked.context.linkPayload->action, LinkMenuAction::Copy);
  ASSERT_NE(linked.context.tabMoveApplied, nullptr);
  EXPECT_EQ(*linked.context.tabMoveApplied, 0);
  EXPECT_EQ(linked.context.commandTab, nullptr);
  EXPECT_EQ(linked.context.commandTabId, 7u);
  EXPECT_EQ(linked.context.hasGroupSelection, 0);
}

TEST_F(RunPump, LivenessFollowsTheGenerationTheDeadlineAndTheDoneByte) {
  const std::size_t slot = started(PluginSetup{});
  PluginRun& r = run(slot);
  RunLiveness liveness{&r, &h.clock};
  EXPECT_FALSE(isRunLivenessLive(&liveness));  // no request deadline before the handshake
  // With the clock at 1000 the deadline is 1010. At 1000 the run is live; at 1010 it is not, so
  // the deadline itself is already too late.
  r.exchange->requestDeadline = h.clock.tickMs() + 10;
  EXPECT_TRUE(isRunLivenessLive(&liveness));
  h.clock.advance(10);
  EXPECT_FALSE(isRunLivenessLive(&liveness));
  r.exchange->requestDeadline = h.clock.tickMs() + 10;
  advancePluginGeneration(h.slot(slot));
  EXPECT_FALSE(isRunLivenessLive(&liveness));
  // Giving the run the slot's new generation makes it live again, which shows that the generation
  // alone had ended it. The done byte is then tested from a live state.
  r.generationAtStart = h.slot(slot).generation.load();
  EXPECT_TRUE(isRunLivenessLive(&liveness));
  r.done.store(1);
  EXPECT_FALSE(isRunLivenessLive(&liveness));
  // With no run at all the answer is false.
  EXPECT_FALSE(isRunRequestLive(nullptr, 0));
}

TEST_F(RunPump, AFailedDispatchLeavesAnEmptyAnswer) {
  const std::size_t slot = started(PluginSetup{});
  post(slot, requestLine(1));
  h.dispatcher.answer = [](std::string_view, const PluginRequestContext&) { return std::optional<std::string>(); };
  h.tick();
  // The mailbox still counts as answered, with length 0, so the run thread is not left waiting for
  // a reply that will not come.
  EXPECT_EQ(run(slot).exchange->state.load(), 3);
  EXPECT_EQ(run(slot).exchange->textLength, 0u);

  // So does a reply longer than the mailbox.
  run(slot).exchange->state.store(0);
  post(slot, requestLine(2));
  h.dispatcher.answer = [](std::string_view, const PluginRequestContext&) {
    // One byte over the capacity is the smallest reply that does not fit. It is dropped whole, not
    // cut to the part that would fit.
    return std::optional<std::string>(std::string(kExchangeTextCapacity + 1, 'x'));
  };
  h.tick();
  EXPECT_EQ(run(slot).exchange->textLength, 0u);
}

TEST_F(RunPump, TheEndOfACommandShowsOneMessage) {
  struct Case {
    const char* name;
    RunKind kind;
    bool currentForm;
    RunResult result;
    std::string message;
    bool toast;
    std::vector<std::string> shown;
  };
  // A failure shows a fixed text in a dialog, whatever message or toast flag the run left. A
  // finished command shows its own message, and an empty one shows nothing in the current form but
  // an empty dialog in the other form. Runs that are not commands show nothing, even when they
  // fail.
  const std::vector<Case> cases = {
      {"failed, its launch text not shown", RunKind::Command, true, RunResult::Failed,
       "Could not launch plugin (Windows error 2).", false,
       {"dialog Hello|Could not start the plugin or read its response."}},
      {"timed out", RunKind::Command, true, RunResult::TimedOut, "", true, {"dialog Hello|The plugin timed out."}},
      {"exited", RunKind::Command, true, RunResult::ExitedUnexpectedly, "x", true,
       {"dialog Hello|The plugin exited unexpectedly."}},
      {"toast", RunKind::Command, true, RunResult::Done, "Saved", true, {"toast Hello|Saved"}},
      {"message", RunKind::Command, true, RunResult::Done, "Saved", false, {"dialog Hello|Saved"}},
      {"empty, toast asked", RunKind::Command, true, RunResult::Done, "", true, {}},
      {"empty", RunKind::Command, true, RunResult::Done, "", false, {}},
      {"one-shot, empty", RunKind::Command, false, RunResult::Done, "", false, {"dialog Hello|"}},
      {"event", RunKind::TabsChanged, true, RunResult::TimedOut, "x", false, {}},
      {"self-test kind", RunKind::TestCrash, false, RunResult::ExitedUnexpectedly, "", false, {}},
  };
  std::size_t index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginSetup setup;
    // Each case gets a slot and id of its own but keeps the name "Hello", which is the title in
    // each expected text. Slots of earlier cases have no run left, so the tick ends only this one.
    setup.id = "p" + std::to_string(index++);
    setup.currentForm = c.currentForm;
    const std::size_t slot = started(setup, c.kind);
    end(slot, c.result, c.message, c.toast);
    h.shell.shown.clear();
    h.tick();
    EXPECT_EQ(h.shell.shown, c.shown);
    EXPECT_EQ(h.slot(slot).currentRun, nullptr);
  }
}

TEST_F(RunPump, PluginTextGoesToTheDialogsAsItIs) {
  PluginSetup setup;
  setup.name = "Evil\xE2\x80\xAE" "Name\t";
  const std::size_t toastSlot = started(setup);
  // The control characters and line breaks must arrive unchanged, in the title as in the message,
  // for both ways of showing a text.
  end(toastSlot, RunResult::Done, "one\ntwo\x1B\xE2\x81\xA6three", true);
  h.tick();
  PluginSetup dialog = setup;
  dialog.id = "acme.dialog";
  const std::size_t dialogSlot = started(dialog);
  end(dialogSlot, RunResult::Done, "one\r\ntwo\x7F\xE2\x80\xAAthree", false);
  h.tick();
  // The dialogs and toasts make the texts safe where they build them.
  EXPECT_EQ(h.shell.shown, (std::vector<std::string>{"toast Evil\xE2\x80\xAE" "Name\t|one\ntwo\x1B\xE2\x81\xA6three",
                                                     "dialog Evil\xE2\x80\xAE" "Name\t|one\r\ntwo\x7F\xE2\x80\xAAthree"}));
}

TEST_F(RunPump, WhileTheSelfTestRunsResultsGoToItAndNothingIsShown) {
  h.core.selfTest = true;
  PluginSetup setup;
  const std::size_t slot = started(setup, RunKind::TestTimeout);
  end(slot, RunResult::TimedOut, "slow");
  h.tick();
  PluginSetup command = setup;
  command.id = "acme.command";
  const std::size_t commandSlot = started(command);
  end(commandSlot, RunResult::Done, "ok", true);
  h.tick();
  EXPECT_TRUE(h.shell.shown.empty());
  // The entries read slot, result code, message: slot 0 timed out with code 2, and slot 1 finished
  // with code 0. The second is an ordinary command with a toast, so the self-test takes the
  // results of commands too.
  EXPECT_EQ(h.core.selfTestResults, (std::vector<std::string>{"0 2 slow", "1 0 ok"}));
}

TEST_F(RunPump, AfterARunItsTabMoveThenItsQueuedCommandThenItsEventStart) {
  PluginSetup setup;
  setup.id = "vell.devtools";
  setup.fromProgramFolder = true;
  setup.commands = {"inspect", "console"};
  const std::size_t slot = started(setup);
  // All three kinds of waiting work are set up before the first run ends, so the order in which
  // they start comes from the pump and not from the order of arrival.
  h.slot(slot).pendingTabMove = {TabMove{1, 2, 0, 1}, 1};
  // The slot already has a run, so this queues command 1, "console", and still returns true.
  ASSERT_TRUE(h.runs.startUserPluginCommand(slot, 1, h.activeTab));
  h.slot(slot).tabsChangedPending = 1;

  // The tab move's command starts a run: nothing else starts yet.
  h.core.onTabDrop = [&](const TabMove&) {
    return h.runs.startPluginRun(slot, 0, RunKind::Command, h.activeTab);
  };
  end(slot, RunResult::Done);
  h.tick();
  ASSERT_EQ(h.core.tabDrops.size(), 1u);
  EXPECT_EQ(h.core.tabDrops[0].targetTabId, 2u);
  EXPECT_EQ(h.slot(slot).pendingTabMove.present, 0);
  EXPECT_EQ(h.slot(slot).queuedCommand.queued, 1);
  ASSERT_NE(h.slot(slot).currentRun, nullptr);

  // Then the queued command, for the same tab at the same navigation.
  end(slot, RunResult::Done);
  h.tick();
  EXPECT_EQ(h.slot(slot).queuedCommand.queued, 0);
  ASSERT_NE(h.slot(slot).currentRun, nullptr);
  // The command ran for tab 7 at navigation 3, which is still the active tab's state, so it was
  // not dropped. The event flag stays set, as each ended run starts only one follow-up.
  EXPECT_STREQ(h.slot(slot).currentRun->commandId, "console");
  EXPECT_EQ(h.slot(slot).tabsChangedPending, 1);

  // Then the event.
  end(slot, RunResult::Done);
  h.tick();
  EXPECT_EQ(h.slot(slot).tabsChangedPending, 0);
  ASSERT_NE(h.slot(slot).currentRun, nullptr);
  EXPECT_EQ(h.slot(slot).currentRun->kind, RunKind::TabsChanged);
  EXPECT_EQ(h.slot(slot).currentRun->commandTabId, 7u);
}

TEST_F(RunPump, AQueuedCommandForATabThatMovedOnIsDropped) {
  PluginSetup setup;
  setup.id = "vell.devtools";
  setup.fromProgramFolder = true;
  const std::size_t slot = started(setup);
  // Queued while the tab is at navigation 3. The change to 4 below is enough to drop the command,
  // although the tab id stays 7.
  ASSERT_TRUE(h.runs.startUserPluginCommand(slot, 0, h.activeTab));
  h.slot(slot).tabsChangedPending = 1;
  h.activeTab.navigationCounter = 4;  // the tab navigated meanwhile
  end(slot, RunResult::Done);
  h.tick();
  EXPECT_EQ(h.slot(slot).queuedCommand.queued, 0);
  // In its place the pending event starts.
  ASSERT_NE(h.slot(slot).currentRun, nullptr);
  EXPECT_EQ(h.slot(slot).currentRun->kind, RunKind::TabsChanged);
  // Dropping the command is silent: no dialog tells the user.
  EXPECT_TRUE(h.shell.shown.empty());

  // A pending event whose start is refused is dropped.
  h.slot(slot).tabsChangedPending = 1;
  // The start now fails at the thread starter. Clearing the flag anyway keeps the event from being
  // tried again on later ticks, and the slot is left with no run.
  h.threads.refuse = true;
  end(slot, RunResult::Done);
  h.tick();
  EXPECT_EQ(h.slot(slot).tabsChangedPending, 0);
  EXPECT_EQ(h.slot(slot).currentRun, nullptr);
}

}  // namespace
}  // namespace vell::test
