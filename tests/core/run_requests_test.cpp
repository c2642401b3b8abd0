// The tick's plug-in step: the runs' requests answered by the plug-in API
// through their mailboxes, one per plug-in per tick; a reply the dispatcher
// cannot build; a cancelled run; and a tick from a modal dialog that the
// dispatcher opened.
#include "core/run_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/plugin_runs_for_core.h"
#include "tests/pluginapi/fake_services.h"
#include "tests/pluginhost/runs_fakes.h"

namespace vell::test {
namespace {

constexpr int kDone = 0, kTimedOut = 2;

const std::string kActiveTabReply =
    R"({"jsonrpc":"2.0","id":"p:1","result":{"id":"t-7","title":"Example","url":"https://example.test/"}})";

// Runs over the scripted fakes whose requests go to the plug-in API over its
// fakes; the run thread's mailbox pauses run the tick's step.
class RunRequests : public ::testing::Test {
 protected:
  RunsHarness h;
  vell::testing::FakeServices api;
  PluginRunsForCore runs{h.runs};
  std::uint8_t guard = 0;

  RunRequests() { h.platform.onPause = [this] { tick(); }; }

  void tick() { pumpPluginRuns(runs, api.services, guard, h.activeTab); }
  std::size_t started(PluginSetup setup) {
    const std::size_t slot = addSlot(h.host.table, setup);
    EXPECT_TRUE(h.runs.startPluginRun(slot, 0, RunKind::Command, h.activeTab));
    return slot;
  }
  // A plug-in that completes its handshake and then writes `afterCommand`.
  std::size_t scripted(std::vector<PluginStep> afterCommand) {
    PluginSetup setup;
    std::vector<PluginStep> steps = {{}, {{std::string(kHandshakeReply)}}};
    for (PluginStep& step : afterCommand) steps.push_back(std::move(step));
    h.platform.script(setup.path, std::move(steps));
    return addSlot(h.host.table, setup);
  }
  std::uint8_t mailboxState(std::size_t slot) { return h.slot(slot).currentRun->exchange->state.load(); }
};

TEST_F(RunRequests, ThePluginApiAnswersOneRequestPerPluginPerTick) {
  PluginSetup other;
  other.id = "acme.other";
  const std::size_t first = started(PluginSetup{});
  const std::size_t second = started(other);
  h.post(first, requestLine(1, "tabs.getActive"));
  h.post(second, requestLine(1, "tabs.getActive"));
  tick();
  EXPECT_EQ(mailboxState(first), 3);
  EXPECT_EQ(mailboxState(second), 3);
  EXPECT_EQ(h.answer(first), kActiveTabReply);
  EXPECT_EQ(h.answer(second), kActiveTabReply);

  // An answered request is not served again; the next one waits for its tick.
  h.slot(first).currentRun->exchange->textLength = 0;
  tick();
  EXPECT_EQ(h.answer(first), "");
  h.slot(first).currentRun->exchange->state.store(0);
  h.post(first, requestLine(2, "tabs.getActive"));
  tick();
  EXPECT_EQ(mailboxState(first), 3);
  EXPECT_EQ(h.answer(first), R"({"jsonrpc":"2.0","id":"p:2","result":{"id":"t-7","title":"Example",)"
                             R"("url":"https://example.test/"}})");
  EXPECT_EQ(guard, 0);
}

TEST_F(RunRequests, AReplyTheDispatcherCannotBuildIsAnEmptyAnswer) {
  // The error reply repeats the id, which makes it longer than any reply may be.
  const std::string request = R"({"jsonrpc":"2.0","id":")" + std::string(32700, 'a') + R"(","method":"x"})";
  ASSERT_LE(request.size(), kExchangeTextCapacity);
  const std::size_t slot = started(PluginSetup{});
  h.post(slot, request);
  tick();
  EXPECT_EQ(mailboxState(slot), 3);
  EXPECT_EQ(h.slot(slot).currentRun->exchange->textLength, 0u);
}

TEST_F(RunRequests, ThePluginApiAnswersThroughTheMailbox) {
  const std::size_t slot = scripted({{{requestLine(1, "tabs.getActive")}}, {{commandReply("ok", false)}, true}});
  ASSERT_TRUE(h.runs.startPluginRun(slot, 0, RunKind::Command, h.activeTab));
  EXPECT_EQ(h.runBody(slot).resultCode.load(), kDone);
  EXPECT_EQ(h.platform.process().received.at(2), kActiveTabReply);
  tick();
  EXPECT_EQ(h.shell.shown, std::vector<std::string>{"dialog Hello|ok"});
}

TEST_F(RunRequests, TheDispatcherAnswersCancelledWhenTheTickTakesACancelledRequestFirst) {
  const std::size_t slot = scripted({{{requestLine(1, "tabs.getActive")}}, {{requestLine(2)}}});
  h.platform.onPause = [&] {
    advancePluginGeneration(h.slot(slot));
    tick();
  };
  ASSERT_TRUE(h.runs.startPluginRun(slot, 0, RunKind::Command, h.activeTab));
  EXPECT_EQ(h.runBody(slot).resultCode.load(), kTimedOut);
  ASSERT_EQ(h.platform.process().received.size(), 3u);
  EXPECT_EQ(h.platform.process().received[2], vell::testing::errorReply("\"p:1\"", -32002, "CANCELLED"));
}

TEST_F(RunRequests, ATickInsideAModalDialogOfTheDispatcherDoesNothing) {
  PluginSetup other;
  other.id = "acme.other";
  const std::size_t first = started(PluginSetup{});
  const std::size_t second = started(other);
  // Opening the plug-in's page stands for a method that holds a modal dialog.
  h.post(first, requestLine(1, "ui.openPage"));
  h.post(second, requestLine(1, "ui.openPage"));
  h.end(second, RunResult::Done, "bye");
  int nested = 0;
  api.host.pageOpened = [&] {
    EXPECT_EQ(guard, 1);
    ++nested;
    tick();  // the dialog's message loop
  };
  tick();
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(guard, 0);
  EXPECT_EQ(h.answer(first), R"({"jsonrpc":"2.0","id":"p:1","result":true})");
  // The done run was finished by the outer tick only, and its request never served.
  EXPECT_EQ(api.host.openedPages, std::vector<std::string>{"acme.hello"});
  EXPECT_EQ(h.slot(second).currentRun, nullptr);
  EXPECT_EQ(h.shell.shown, std::vector<std::string>{"dialog Hello|bye"});
}

}  // namespace
}  // namespace vell::test
