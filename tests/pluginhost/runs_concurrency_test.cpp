// Many runs at once on real threads, the tick on this thread: every request
// crosses the mailbox, every result reaches the tick, cancelled runs end,
// and each slot runs again after its run was freed. Under the native-tsan
// preset these tests check the hand-over for data races.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pluginhost/runs.h"
#include "tests/pluginhost/runs_fakes.h"

namespace vell::test {
namespace {

constexpr std::size_t kPlugins = 40;
constexpr std::uint32_t kRequests = 12;
constexpr int kRunsPerPlugin = 3;

struct ConcurrentRuns {
  std::unique_ptr<PluginHost> hostOwned = std::make_unique<PluginHost>();
  PluginHost& host = *hostOwned;
  SharedClock clock;
  RecordingRunShell shell;
  RecordingRunCore core;
  ScriptedDispatcher dispatcher;
  ScriptedPlatform platform{clock, true};
  RealThreads threads{platform};
  PluginRuns runs{host, RunServices{&threads, &shell, &core, &clock}};
  CommandTabContext activeTab = tabContext(7, 3, "Example", "https://example.test/");

  // Members go in reverse order, so runs would be destroyed before threads had joined its own.
  // Joining here keeps everything a run thread uses alive until it returns, also when a failed
  // ASSERT leaves the test early.
  ~ConcurrentRuns() { threads.joinAll(); }

  // Ticks until no slot has a run, starting `restart` for a free slot first.
  template <typename Restart>
  bool tickUntilIdle(Restart restart) {
    // Real time, because the shared clock stands still here: the platform's real-time waits sleep
    // and do not move it. No deadline passes, so runs end by script, limit or generation.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      bool busy = false;
      for (std::size_t s = 0; s < host.table.count; ++s) {
        // A slot freed by the last pump is offered its next run before busy is worked out, so true
        // means that no slot took another.
        if (host.table.slots[s].currentRun == nullptr) restart(s);
        busy = busy || host.table.slots[s].currentRun != nullptr;
      }
      if (!busy) return true;
      dispatcher.pump(runs, activeTab);
      if (std::chrono::steady_clock::now() > giveUp) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
};

std::vector<PluginStep> busyPlugin(std::size_t index) {
  std::vector<PluginStep> steps = {{}, {{std::string(kHandshakeReply)}}};
  for (std::uint32_t n = 1; n <= kRequests; ++n) steps.push_back({{requestLine(n)}});
  steps.push_back({{commandReply("done " + std::to_string(index), true)}, true});
  return steps;
}

TEST(ConcurrentRuns, ManyRunsHandTheirRequestsOverAndEnd) {
  ConcurrentRuns c;
  for (std::size_t i = 0; i < kPlugins; ++i) {
    PluginSetup setup;
    setup.id = "p" + std::to_string(i);
    setup.name = "P" + std::to_string(i);
    setup.path = "C:\\p\\" + setup.id + ".exe";
    c.platform.script(setup.path, busyPlugin(i));
    addSlot(c.host.table, setup);
  }
  std::vector<int> runsStarted(kPlugins, 0);
  ASSERT_TRUE(c.tickUntilIdle([&](std::size_t slot) {
    if (runsStarted[slot] == kRunsPerPlugin) return;
    // A failed ASSERT leaves only this lambda, not the test. The slot then stays empty, and the
    // totals below come out short.
    ASSERT_TRUE(c.runs.startPluginRun(slot, 0, RunKind::Command, c.activeTab));
    ++runsStarted[slot];
  }));
  // The join puts the run threads' last writes to their processes before the reads below.
  c.threads.joinAll();

  EXPECT_EQ(c.dispatcher.seen.size(), kPlugins * kRequests * kRunsPerPlugin);
  ASSERT_EQ(c.shell.shown.size(), kPlugins * kRunsPerPlugin);
  std::vector<int> toasts(kPlugins, 0);
  for (std::size_t i = 0; i < kPlugins; ++i) {
    const std::string expected = "toast P" + std::to_string(i) + "|done " + std::to_string(i);
    // The whole text is compared, so "P1" does not also count the toasts of "P10".
    for (const std::string& shown : c.shell.shown) toasts[i] += shown == expected ? 1 : 0;
    EXPECT_EQ(toasts[i], kRunsPerPlugin) << i;
  }
  for (std::size_t p = 0; p < c.platform.launched(); ++p) {
    ScriptedProcess& process = c.platform.process(p);
    EXPECT_TRUE(process.closed);
    ASSERT_EQ(process.received.size(), 2u + kRequests);
    EXPECT_EQ(process.received.back(), R"({"jsonrpc":"2.0","id":"p:12","result":true})");
  }
}

TEST(ConcurrentRuns, CancelledRunsEndWhileOthersGoOn) {
  ConcurrentRuns c;
  // Each plug-in asks without end; half of them are cancelled after their
  // second request, the others reach the limit of 24.
  for (std::size_t i = 0; i < kPlugins; ++i) {
    PluginSetup setup;
    setup.id = "c" + std::to_string(i);
    setup.name = "C" + std::to_string(i);
    setup.path = "C:\\c\\" + setup.id + ".exe";
    std::vector<PluginStep> steps = {{}, {{std::string(kHandshakeReply)}}};
    for (std::uint32_t n = 1; n <= 30; ++n) steps.push_back({{requestLine(n)}});
    c.platform.script(setup.path, steps);
    const std::size_t slot = addSlot(c.host.table, setup);
    ASSERT_TRUE(c.runs.startPluginRun(slot, 0, RunKind::Command, c.activeTab));
  }
  std::vector<int> served(kPlugins, 0);
  c.dispatcher.answer = [&](std::string_view request, const PluginRequestContext& context) {
    const std::size_t index = std::stoul(std::string(context.pluginId.substr(1)));
    // The id "c17" gives index 17, which is also the slot, as slots were added in order. Moving
    // the generation on cancels the run while its second request is being served; that request
    // still gets its reply.
    if (++served[index] == 2 && index % 2 == 0) advancePluginGeneration(c.host.table.slots[index]);
    return std::optional<std::string>(echoResult(request));
  };
  ASSERT_TRUE(c.tickUntilIdle([](std::size_t) {}));
  c.threads.joinAll();

  ASSERT_EQ(c.shell.shown.size(), kPlugins);
  for (std::size_t i = 0; i < kPlugins; ++i) {
    const std::string name = "dialog C" + std::to_string(i) + "|";
    // A cancelled run ends as timed out although no time passed, while going over the request
    // limit ends a run as failed.
    const std::string expected = name + (i % 2 == 0 ? "The plugin timed out."
                                                    : "Could not start the plugin or read its response.");
    bool found = false;
    for (const std::string& shown : c.shell.shown) found = found || shown == expected;
    EXPECT_TRUE(found) << expected;
    if (i % 2 == 1) {
      EXPECT_EQ(served[i], 24);
    } else {
      EXPECT_LE(served[i], 2);
    }
  }
}

}  // namespace
}  // namespace vell::test
