// Fakes for plug-in runs: the shell and core neighbours, a dispatcher, the
// thread starter, and a scripted plug-in process behind the channel's
// platform interface. In the single-thread tests the run thread's body is
// called by the test and its mailbox pauses drive the tick; the concurrency
// tests run the same bodies on real threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/plugin_run.h"
#include "pluginhost/channel.h"
#include "pluginhost/channel_platform.h"
#include "pluginhost/runs.h"
#include "tests/common/shell_answers_fake.h"

namespace vell::test {

// A clock that several threads may read while one moves it.
class SharedClock final : public Clock {
 public:
  std::uint64_t tickMs() const override { return now_.load(std::memory_order_acquire); }
  void advance(std::uint64_t ms) { now_.fetch_add(ms, std::memory_order_acq_rel); }

 private:
  std::atomic<std::uint64_t> now_{1000};
};

class RecordingRunShell final : public RunShell, public RecordingShellAnswers {
 public:
  std::uint64_t window = 0x1234abcd;
  bool dark = false;
  std::vector<std::string> shown;  // "dialog <title>|<text>" or "toast <title>|<text>"

  std::uint64_t browserWindow() override { return window; }
  bool isDarkTheme() override { return dark; }
  void showInfoDialog(std::string_view title, std::string_view text) override;
  void showToast(std::string_view title, std::string_view text) override;
};

class RecordingRunCore final : public RunCore {
 public:
  std::uint64_t selection = 0;
  bool selfTest = false;
  std::vector<std::string> selfTestResults;  // "<slot> <code> <message>"
  std::vector<TabMove> tabDrops;
  std::function<bool(const TabMove&)> onTabDrop;  // started a run?

  std::uint64_t selectionGeneration() override { return selection; }
  bool runTabDropCommand(const TabMove& move) override;
  bool isSelfTestRunning() override { return selfTest; }
  void takeSelfTestRunResult(std::size_t slot, RunResult result, std::string_view message) override;
};

// The browser core's tick as far as runs go, with a scripted plug-in API:
// records each request with the context it came with; answers through
// `answer`, by default a result that echoes the request's id.
class ScriptedDispatcher final {
 public:
  struct Seen {
    std::string request;
    PluginRequestContext context;
    bool liveWhenServed;
    CommandTabContext commandTab;  // copied when present
  };
  std::vector<Seen> seen;
  // The reply, or none for a dispatcher failure.
  std::function<std::optional<std::string>(std::string_view request, const PluginRequestContext&)> answer;
  std::function<void()> whileDispatching;

  // The reply to one request, or none for a dispatcher failure.
  std::optional<std::string> dispatch(std::string_view request, const PluginRequestContext& context);
  // The tick's pump as the browser core runs it (core/run_requests.h), with
  // this dispatcher in the plug-in API's place: each slot in index order,
  // its waiting request, then the end of its ended run.
  void pump(PluginRuns& runs, const CommandTabContext& activeTab);
  // Only the waiting requests, ending no run: for a test that reads a run's
  // result first and then lets the pump end it.
  void serve(PluginRuns& runs);

 private:
  void serveSlot(PluginRuns& runs, std::size_t slot);
};

// {"jsonrpc":"2.0","id":<the request's id>,"result":true}
std::string echoResult(std::string_view request);

// Records the runs it is asked to start; the test runs their bodies.
class RecordingThreads final : public RunThreadStarter {
 public:
  bool refuse = false;
  std::vector<PluginRun*> started;
  bool startRunThread(PluginRun& run) override;
};

// Runs each run's body on a real thread, joined by the test at its end.
class RealThreads final : public RunThreadStarter {
 public:
  explicit RealThreads(ChannelPlatform& platform) : platform_(platform) {}
  ~RealThreads() override { joinAll(); }
  bool startRunThread(PluginRun& run) override;
  void joinAll();

 private:
  ChannelPlatform& platform_;
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

// What a scripted plug-in does after reading its n-th line from the browser
// (step 0 happens at launch, before any line).
struct PluginStep {
  PluginStep() = default;
  PluginStep(std::vector<std::string> written, bool closes = false, std::function<void()> run = {})
      : lines(std::move(written)), closeOutput(closes), action(std::move(run)) {}

  std::vector<std::string> lines;  // written, each with a line feed added
  bool closeOutput = false;        // then ends: the browser's next read finds the pipe closed
  std::function<void()> action;    // run when the step happens
};

// One plug-in process as the run thread sees it.
class ScriptedProcess final : public ChannelProcess {
 public:
  ScriptedProcess(const Clock& clock, std::function<void(std::uint64_t)> wait, std::vector<PluginStep> steps)
      : clock_(clock), wait_(std::move(wait)), steps_(std::move(steps)) {}

  std::vector<std::string> received;     // lines from the browser, without their line feed
  std::vector<std::uint32_t> deadlines;  // every setDeadline
  std::uint64_t deadline = 0;
  bool acceptsWrites = true;
  bool exitsCleanly = true;  // close's answer
  bool closed = false;
  std::size_t writtenBytes = 0;

  std::uint64_t setDeadline(std::uint32_t ms) override;
  bool writeLine(std::string_view line) override;
  std::int32_t readLine(char* buffer, std::size_t capacity, KeepGoing keepGoing, const void* argument) override;
  bool close() override;

  void runStep(std::size_t index);

 private:
  const Clock& clock_;
  std::function<void(std::uint64_t)> wait_;
  std::vector<PluginStep> steps_;
  std::deque<std::string> output_;
  bool outputClosed_ = false;
};

// Launches ScriptedProcesses from the script registered for the program path.
class ScriptedPlatform final : public ChannelPlatform {
 public:
  // Single-thread tests: `clock` is moved by every wait; `onPause` runs in
  // each mailbox pause (typically a tick of the pump).
  explicit ScriptedPlatform(SharedClock& clock, bool realTime = false) : clock_(clock), realTime_(realTime) {}

  std::function<void()> onPause;
  std::uint32_t launchError = 0;  // nonzero: every launch fails with it
  bool exitsCleanly = true;       // what the processes launched from now on report at close

  void script(const std::string& programPath, std::vector<PluginStep> steps);
  // The processes in launch order (kept after close for inspection).
  ScriptedProcess& process(std::size_t index = 0);
  std::size_t launched() const;

  ChannelProcess* launch(const char* programPath, std::uint32_t& windowsError) override;
  void pausePoll() override;
  std::uint64_t tickMs() override { return clock_.tickMs(); }

 private:
  void wait(std::uint64_t ms);

  SharedClock& clock_;
  bool realTime_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::vector<PluginStep>>> scripts_;
  std::vector<std::unique_ptr<ScriptedProcess>> processes_;
};

// The lines of a well-behaved plug-in.
inline constexpr std::string_view kHandshakeReply = R"({"jsonrpc":"2.0","id":"h:1","result":null})";
std::string requestLine(std::uint32_t number, std::string_view method = "host.getInfo");
std::string commandReply(std::string_view message, bool toast);

// A plug-in table slot for the tests.
struct PluginSetup {
  std::string id = "acme.hello";
  std::string name = "Hello";
  std::string path = "C:\\plugins\\hello\\Hello.exe";
  PermissionMask granted = permissionBit(Permission::TabsRead);
  bool currentForm = true;
  bool fromProgramFolder = false;
  std::vector<std::string> commands = {"greet"};
  bool interactive = false;  // for every command
};
std::size_t addSlot(PluginTable& table, const PluginSetup& setup);

CommandTabContext tabContext(std::uint64_t tabId, std::uint64_t navigation, std::string_view title,
                             std::string_view address);

// Plug-in runs wired to the fakes, on one thread: the test starts a run,
// then calls its body, whose mailbox pauses tick the pump.
struct RunsHarness {
  RunsHarness();
  ~RunsHarness();  // frees the runs that no tick finished
  RunsHarness(const RunsHarness&) = delete;

  std::unique_ptr<PluginHost> hostOwned = std::make_unique<PluginHost>();
  PluginHost& host = *hostOwned;
  SharedClock clock;
  RecordingRunShell shell;
  RecordingRunCore core;
  ScriptedDispatcher dispatcher;
  RecordingThreads threads;
  ScriptedPlatform platform{clock};
  PluginRuns runs{host, RunServices{&threads, &shell, &core, &clock}};
  CommandTabContext activeTab = tabContext(7, 3, "Example", "https://example.test/");

  void tick() { dispatcher.pump(runs, activeTab); }
  PluginSlot& slot(std::size_t index) { return host.table.slots[index]; }
  // Runs the body of the slot's current run here and returns the run,
  // which stays the slot's until the next tick.
  PluginRun& runBody(std::size_t slot);
  // Starts a command run of the slot, runs it and returns its result code.
  int runCommand(std::size_t slot, std::size_t command = 0, RunKind kind = RunKind::Command);

  // What the run thread does to hand a request over, read the answer and
  // end the run, for tests that play the run thread themselves.
  void post(std::size_t slot, std::string_view request);
  std::string answer(std::size_t slot);
  void end(std::size_t slot, RunResult result, std::string_view message = "", bool toast = false);
};

}  // namespace vell::test
