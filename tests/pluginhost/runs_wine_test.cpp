// Plug-in runs end to end under Wine: real plug-in processes started by the
// worker threads, the channel on their pipes, the plug-in API dispatcher
// behind the mailbox, and the tick driven by the test. The plug-ins are the
// scripted child program (its log holds the browser's lines byte for byte)
// and the example plug-in from the output folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pluginapi/dispatcher.h"
#include "pluginhost/runs.h"
#include "shell/process/worker_threads.h"
#include "tests/pluginapi/fake_services.h"
#include "tests/pluginhost/runs_fakes.h"
#include "tests/shell/process/child_script.h"

namespace vell::test {
namespace {

// Runs real child processes through PluginRuns and compares both ends: the lines the child
// received and what the shell showed. A test writes a ChildScript, starts a run and then loops in
// tickUntilFinished, which answers the plug-in's requests on the test's thread while a worker
// thread talks to the process. Requests cross between the two through the run's exchange, so
// without that loop they stay unanswered. The codes here are the values a run's resultCode ends
// with.
constexpr int kDone = 0, kFailed = 1, kTimedOut = 2, kExited = 3;

// The child reads the initialize line, answers it under its id h:1 and reads the next line, which
// is the command or the event. Logs therefore begin with two browser lines.
const std::string kHandshake = "read\nline {\"jsonrpc\":\"2.0\",\"id\":\"h:1\",\"result\":null}\nread\n";
// Compared byte for byte, so the order of the members counts too. The window 305441741 is
// 0x1234abcd in decimal.
const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":"h:1","method":"plugin.initialize","params":{"apiVersion":2,"pluginId":"acme.hello",)"
    R"("permissions":["tabs.read"],"browserWindow":305441741,"darkMode":false,"requestLimit":24}})";
const std::string kCommandsRun = R"({"jsonrpc":"2.0","id":"h:2","method":"commands.run","params":{"id":"greet"}})";
const std::string kHostInfoReply =
    R"({"jsonrpc":"2.0","id":"p:1","result":{"apiVersion":2,"browserVersion":"0.1.0-preview.103",)"
    R"("luaVersion":"5.4.4"}})";

std::string line(const std::string& text) { return "line " + text + "\n"; }
std::string reply(const std::string& message, bool toast) {
  return line(commandReply(message, toast));
}

class WineRuns : public ::testing::Test {
 protected:
  // On the heap so that the destructor can release it without freeing it, should a thread still be
  // using a slot.
  std::unique_ptr<PluginHost> hostOwned = std::make_unique<PluginHost>();
  PluginHost& host = *hostOwned;
  RecordingRunShell shell;
  RecordingRunCore core;
  vell::testing::FakeServices api;
  ScriptedDispatcher dispatcher;
  // Declared after the host, shell and core it refers to, so it is built after them and destroyed
  // before them.
  PluginRuns runs{host, RunServices{&pluginWorkerThreads(), &shell, &core, &systemClock()}};
  CommandTabContext activeTab = tabContext(7, 3, "Example", "https://example.test/");
  // None of the four result codes, so it shows that no result has been read yet.
  int lastResult = -1;

  WineRuns() {
    // Sends the request through the real dispatcher with fake services behind it. A reply that
    // isn't ok is passed on as no text at all.
    dispatcher.answer = [this](std::string_view request, const PluginRequestContext& context) {
      const RpcReply reply = dispatchPluginRequest(api.services, request, context);
      return reply.ok() ? std::optional<std::string>(reply.text()) : std::nullopt;
    };
  }

  // Run threads outlive nothing they use: cancel what still runs and let
  // the tick finish it; should a thread hang, the table is left behind.
  ~WineRuns() override {
    // All runs are cancelled before any is waited for, so they can wind down side by side instead
    // of one after the other.
    for (std::size_t s = 0; s < host.table.count; ++s) {
      if (host.table.slots[s].currentRun != nullptr) advancePluginGeneration(host.table.slots[s]);
    }
    for (std::size_t s = 0; s < host.table.count; ++s) {
      if (!tickUntilFinished(s, 5000)) {
        ADD_FAILURE() << "a run did not end";
        (void)hostOwned.release();
        return;
      }
    }
  }

  // Whatever path the setup had is replaced by the scripted child. A test that needs another
  // program has to call addSlot itself.
  std::size_t plugin(PluginSetup setup = {}) {
    setup.path = scriptedChildPath();
    return addSlot(host.table, setup);
  }

  // Ticks every 20 ms until the slot's run has been finished by a tick;
  // `lastResult` is the result it ended with. A run's thread can end it at
  // any moment, so the tick ends a run only once its result has been read.
  bool tickUntilFinished(std::size_t slot, int limitMs = 20000) {
    const ULONGLONG giveUp = GetTickCount64() + static_cast<ULONGLONG>(limitMs);
    for (;;) {
      const PluginRun* run = host.table.slots[slot].currentRun;
      if (run == nullptr) return true;
      // The acquire load pairs with the thread's store of done, so the result code read next is
      // the final one.
      if (run->done.load(std::memory_order_acquire) == 1) {
        lastResult = run->resultCode.load();
        dispatcher.pump(runs, activeTab);
      } else {
        // Answers requests without finishing the run. If the thread ends it right after the check
        // above, the result is still there to be read on the next turn.
        dispatcher.serve(runs);
      }
      if (host.table.slots[slot].currentRun == nullptr) return true;
      if (GetTickCount64() > giveUp) return false;
      Sleep(20);
    }
  }

  // Starts a run of the slot's first command and ticks until it is finished.
  int run(std::size_t slot, RunKind kind = RunKind::Command) {
    // Reset so that an earlier result can't pass for this one. If the start is refused on a free
    // slot, the wait returns at once and the caller gets -1.
    lastResult = -1;
    EXPECT_TRUE(runs.startPluginRun(slot, 0, kind, activeTab));
    EXPECT_TRUE(tickUntilFinished(slot));
    return lastResult;
  }
};

TEST_F(WineRuns, ACommandRunsThroughHandshakeRequestAndResult) {
  // The \"read\" after the request takes the reply to it, which puts that reply into the log as
  // its third line.
  ChildScript script(kHandshake + line(requestLine(1, "tabs.getActive")) + "read\n" + reply("Hi", true));
  const std::size_t slot = plugin();
  EXPECT_EQ(run(slot), kDone);
  // The tab with id 7 is called \"t-7\" towards the plug-in.
  EXPECT_EQ(script.log(), (std::vector<std::string>{
                              kInitialize, kCommandsRun,
                              R"({"jsonrpc":"2.0","id":"p:1","result":{"id":"t-7","title":"Example",)"
                              R"("url":"https://example.test/"}})"}));
  EXPECT_EQ(shell.shown, std::vector<std::string>{"toast Hello|Hi"});
}

TEST_F(WineRuns, RequestsBeyondTheLimitOrOutOfOrderEndTheRun) {
  std::string requests = kHandshake;
  // Ids run from p:1 to p:24, exactly the requestLimit announced in the initialize line. Each
  // reply is read before the next request goes out.
  for (std::uint32_t n = 1; n <= 24; ++n) requests += line(requestLine(n)) + "read\n";
  ChildScript limit(requests + line(requestLine(25)) + "read\n");
  const std::size_t slot = plugin();
  EXPECT_EQ(run(slot), kFailed);
  const std::vector<std::string> log = limit.log();
  // Two handshake lines, 24 replies and the end of the pipe. The 25th request gets no reply, and
  // the dispatcher never sees it.
  ASSERT_EQ(log.size(), 2u + 24u + 1u);
  EXPECT_EQ(log[2], kHostInfoReply);
  EXPECT_EQ(log.back(), "<eof>");
  EXPECT_EQ(dispatcher.seen.size(), 24u);
  EXPECT_EQ(shell.shown.back(), "dialog Hello|Could not start the plugin or read its response.");

  // Id 3 follows id 1. The gap ends the run although the limit is far away, leaving two handshake
  // lines, one reply and the end of the pipe in the log.
  ChildScript skipped(kHandshake + line(requestLine(1)) + "read\n" + line(requestLine(3)) + "read\n");
  EXPECT_EQ(run(slot), kFailed);
  EXPECT_EQ(skipped.log().size(), 4u);
}

TEST_F(WineRuns, TheResultMessageHasAtMost511BytesAndNoOtherMembers) {
  const std::size_t slot = plugin();
  const std::string m511(511, 'm');
  {
    ChildScript script(kHandshake + reply(m511, true));
    EXPECT_EQ(run(slot), kDone);
    EXPECT_EQ(shell.shown.back(), "toast Hello|" + m511);
  }
  {
    // One byte more, 512 in all, fails the whole run; the message isn't cut to fit.
    ChildScript script(kHandshake + reply(m511 + "m", true));
    EXPECT_EQ(run(slot), kFailed);
  }
  {
    ChildScript script(kHandshake + line(R"({"jsonrpc":"2.0","id":"h:2","result":{"message":"x","extra":1}})"));
    EXPECT_EQ(run(slot), kFailed);
  }
}

TEST_F(WineRuns, APluginWithoutHandshakeTimesOut) {
  ChildScript script("sleep 10000\n");
  const std::size_t slot = plugin();
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(run(slot), kTimedOut);
  // Only the lower bound is checked: the run must be given at least two seconds, while the child
  // would sleep for ten.
  EXPECT_GE(GetTickCount64() - start, 2000u);
  EXPECT_EQ(shell.shown, std::vector<std::string>{"dialog Hello|The plugin timed out."});
}

TEST_F(WineRuns, EventRunsHaveTwoSecondsAndTheirExitCodeCounts) {
  const std::size_t slot = plugin();
  {
    ChildScript overrun(kHandshake + "sleep 10000\n");
    EXPECT_EQ(run(slot, RunKind::TabsChanged), kTimedOut);
  }
  {
    // An event has no id, so the child sends no result for it. It makes one request and leaves
    // normally, and that is enough for success.
    ChildScript clean(kHandshake + line(requestLine(1)) + "read\n");
    EXPECT_EQ(run(slot, RunKind::TabsChanged), kDone);
    EXPECT_EQ(clean.log().at(1), R"({"jsonrpc":"2.0","method":"tabs.changed","params":{"tabId":"t-7"}})");
  }
  {
    ChildScript failing(kHandshake + "exit 1\n");
    EXPECT_EQ(run(slot, RunKind::TabsChanged), kExited);
  }
  // Neither the timeout nor the bad exit of an event run brings up a dialog, as the user didn't
  // ask for the run.
  EXPECT_TRUE(shell.shown.empty());
}

TEST_F(WineRuns, ACommandThatExitsWithCode1OrLingersEndsUnexpectedly) {
  const std::size_t slot = plugin();
  {
    // The result was valid and sent in time, yet exit code 1 outweighs it and the message \"bye\"
    // is never shown.
    ChildScript failing(kHandshake + reply("bye", true) + "exit 1\n");
    EXPECT_EQ(run(slot), kExited);
  }
  // The process id is logged before anything else, so the test can get hold of the process while
  // it is alive.
  ChildScript lingering("logpid\n" + kHandshake + reply("bye", true) + "sleep 30000\n");
  EXPECT_TRUE(runs.startPluginRun(slot, 0, RunKind::Command, activeTab));
  const std::string pid = lingering.waitForNote("pid ", 5000);
  // An open handle keeps referring to this process after it ends, whereas its id alone could be
  // given to another.
  HANDLE process = pid.empty() ? nullptr : OpenProcess(SYNCHRONIZE, FALSE, std::stoul(pid));
  ASSERT_NE(process, nullptr);
  EXPECT_TRUE(tickUntilFinished(slot));
  EXPECT_EQ(lastResult, kExited);
  // The child wanted to sleep for 30 seconds, so its end within 5 means that it was terminated.
  EXPECT_EQ(WaitForSingleObject(process, 5000), WAIT_OBJECT_0);
  CloseHandle(process);
  EXPECT_EQ(shell.shown, (std::vector<std::string>{"dialog Hello|The plugin exited unexpectedly.",
                                                   "dialog Hello|The plugin exited unexpectedly."}));
}

TEST_F(WineRuns, DisablingThePluginWhileARequestWaitsEndsTheRun) {
  ChildScript script(kHandshake + line(requestLine(1)) + "read\n");
  const std::size_t slot = plugin();
  ASSERT_TRUE(runs.startPluginRun(slot, 0, RunKind::Command, activeTab));
  // Nothing ticks before tickUntilFinished below, so the run is neither finished nor its request
  // answered, and this pointer stays valid.
  const PluginRun* waiting = host.table.slots[slot].currentRun;
  const ULONGLONG giveUp = GetTickCount64() + 5000;
  while (waiting->exchange->state.load(std::memory_order_acquire) != 1 && GetTickCount64() < giveUp) Sleep(1);
  // State 1 means that a request is waiting in the exchange; a new run has 0 there.
  ASSERT_EQ(waiting->exchange->state.load(), 1);
  advancePluginGeneration(host.table.slots[slot]);  // what disabling does
  const ULONGLONG cancelled = GetTickCount64();
  while (waiting->done.load(std::memory_order_acquire) == 0 && GetTickCount64() < cancelled + 2000) Sleep(1);
  // No tick has happened since the generation moved, so the run's thread must have noticed the
  // change by itself while waiting.
  EXPECT_EQ(waiting->done.load(), 1);
  EXPECT_TRUE(tickUntilFinished(slot));
  // A cancelled run has no code of its own and is reported as timed out.
  EXPECT_EQ(lastResult, kTimedOut);
  EXPECT_TRUE(dispatcher.seen.empty());
  EXPECT_EQ(script.log(), (std::vector<std::string>{kInitialize, kCommandsRun, "<eof>"}));
  EXPECT_EQ(shell.shown, std::vector<std::string>{"dialog Hello|The plugin timed out."});
}

TEST_F(WineRuns, TheOneShotFormAnswersTheActiveTabOnlyWithTabsRead) {
  PluginSetup legacy;
  legacy.id = "oldtool";
  legacy.name = "Old";
  legacy.currentForm = false;
  const std::size_t granted = plugin(legacy);
  legacy.id = "oldtool.denied";
  // Leaves out tabs.read, the one difference that matters between the two slots.
  legacy.granted = permissionBit(Permission::UiCommands);
  const std::size_t denied = plugin(legacy);
  // In this form the browser's command has the number 1 as its id. The plug-in's own request uses
  // 2, and its final result goes back under 1.
  const std::string script = "read\nline {\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tabs.getActive\"}\nread\n"
                             "line {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":\"Old says hi\"}\n";
  {
    ChildScript withTab(script);
    EXPECT_EQ(run(granted), kDone);
    EXPECT_EQ(withTab.log(),
              (std::vector<std::string>{
                  R"({"jsonrpc":"2.0","id":1,"method":"plugin.command","params":{"version":1,"tab":null}})",
                  R"({"jsonrpc":"2.0","id":2,"result":{"id":7,"title":"Example","url":"https://example.test/"}})"}));
  }
  {
    ChildScript withoutTab(script);
    EXPECT_EQ(run(denied), kDone);
    EXPECT_EQ(withoutTab.log().at(1),
              R"({"jsonrpc":"2.0","id":2,"error":{"code":-32001,"message":"tabs.read denied"}})");
  }
  EXPECT_EQ(shell.shown, (std::vector<std::string>{"dialog Old|Old says hi", "dialog Old|Old says hi"}));
}

TEST_F(WineRuns, APluginThatStopsReadingTimesOutAndItsSlotIsFreeAgain) {
  const std::size_t slot = plugin();
  {
    ChildScript stuck("logpid\nread\nline {\"jsonrpc\":\"2.0\",\"id\":\"h:1\",\"result\":null}\nsleep 30000\n");
    EXPECT_EQ(run(slot, RunKind::TestTimeout), kTimedOut);
    // By now the process may be gone entirely. OpenProcess then returns null and there is nothing
    // left to wait for.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, std::stoul(stuck.waitForNote("pid ", 100)));
    if (process != nullptr) {
      EXPECT_EQ(WaitForSingleObject(process, 5000), WAIT_OBJECT_0);
      CloseHandle(process);
    }
  }
  EXPECT_EQ(host.table.slots[slot].currentRun, nullptr);
  // A complete second run on the same slot shows that nothing of the stuck one is left in its way.
  ChildScript next(kHandshake + reply("again", true));
  EXPECT_EQ(run(slot), kDone);
}

TEST_F(WineRuns, WritesThatWouldPassTheRunsBudgetEndIt) {
  // Each answer comes to 30040 bytes. One fits into what a run may write, but a second would bring
  // the total to 60080 and ends the run instead.
  const std::string padding(30000, 'x');
  dispatcher.answer = [&](std::string_view, const PluginRequestContext&) {
    return std::optional<std::string>(R"({"jsonrpc":"2.0","id":"p:1","result":")" + padding + "\"}");
  };
  ChildScript script(kHandshake + line(requestLine(1)) + "read\n" + line(requestLine(2)) + "read\n" +
                     reply("", false));
  const std::size_t slot = plugin();
  EXPECT_EQ(run(slot), kFailed);
  const std::vector<std::string> log = script.log();
  ASSERT_EQ(log.size(), 4u);
  // The 40 bytes are the JSON around the padding: 38 before it and 2 after.
  EXPECT_EQ(log[2].size(), padding.size() + 40);
  EXPECT_EQ(log[3], "<eof>");
}

TEST_F(WineRuns, WhatAPluginStartedIsGoneAfterItsRun) {
  // Only needed to write the sleeper's script file. The child of this run follows `parent`.
  ChildScript script("");
  const std::string sleeper = script.extraScript("sleeper.txt", "sleep 30000\n");
  ChildScript parent("spawn " + sleeper + "\n" + kHandshake + reply("started", false));
  const std::size_t slot = plugin();
  ASSERT_TRUE(runs.startPluginRun(slot, 0, RunKind::Command, activeTab));
  const std::string pid = parent.waitForNote("grandchild ", 5000);
  // Opened while the run is still going, so the wait below is sure to concern the process the
  // plug-in started.
  HANDLE grandchild = pid.empty() ? nullptr : OpenProcess(SYNCHRONIZE, FALSE, std::stoul(pid));
  ASSERT_NE(grandchild, nullptr);
  EXPECT_TRUE(tickUntilFinished(slot));
  EXPECT_EQ(lastResult, kDone);
  // The plug-in itself ended well, and still its child, with up to 30 seconds of sleep ahead, must
  // be gone within 5.
  EXPECT_EQ(WaitForSingleObject(grandchild, 5000), WAIT_OBJECT_0);
  CloseHandle(grandchild);
}

TEST_F(WineRuns, TheExamplePluginFromTheOutputFolderShowsTheTabTitle) {
  PluginSetup example;
  example.id = "vell.example";
  example.name = "示例插件";
  example.path = windowsPath(VELL_EXAMPLE_PLUGIN);
  example.commands = {"run"};
  example.fromProgramFolder = true;
  // Added directly, because plugin() would replace the example's path with the scripted child.
  const std::size_t slot = addSlot(host.table, example);
  host.table.slots[slot].subscribesTabsChanged = 1;
  EXPECT_EQ(run(slot), kDone);
  EXPECT_EQ(shell.shown, std::vector<std::string>{"toast 示例插件|Example"});
  EXPECT_EQ(run(slot, RunKind::TabsChanged), kDone);
}

}  // namespace
}  // namespace vell::test
