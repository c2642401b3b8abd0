/*
 * Stands in for all that surrounds a plug-in run, from the program at the far end of the pipe to
 * the tick that answers it. A line written to a scripted process runs its next step, whose output
 * later reads take. A request goes from the mailbox through the dispatcher and back as an answer.
 * Waiting either moves the shared clock or sleeps, which decides whether deadlines can pass. The
 * harness puts this on one thread: a pause in a run's body ticks the pump, so the body is answered
 * from inside its own wait.
 */
#include "tests/pluginhost/runs_fakes.h"

#include <chrono>
#include <cstring>

#include "common/json.h"
#include "pluginhost/plugin_table.h"

namespace vell::test {

void RecordingRunShell::showInfoDialog(std::string_view title, std::string_view text) {
  shown.push_back("dialog " + std::string(title) + "|" + std::string(text));
}

void RecordingRunShell::showToast(std::string_view title, std::string_view text) {
  shown.push_back("toast " + std::string(title) + "|" + std::string(text));
}

// With no hook set the answer is false, meaning that the drop started no run.
bool RecordingRunCore::runTabDropCommand(const TabMove& move) {
  tabDrops.push_back(move);
  return onTabDrop ? onTabDrop(move) : false;
}

void RecordingRunCore::takeSelfTestRunResult(std::size_t slot, RunResult result, std::string_view message) {
  selfTestResults.push_back(std::to_string(slot) + " " + std::to_string(static_cast<int>(result)) + " " +
                            std::string(message));
}

// Only a string id is echoed: "p:1" comes back quoted, while a request that does not parse, is no
// object or has another kind of id gets null.
std::string echoResult(std::string_view request) {
  Arena arena;
  const auto parsed = json::parse(request, arena);
  std::string id = "null";
  if (parsed.ok() && (*parsed)->isObject()) {
    const json::Value* value = (*parsed)->find("id");
    if (value != nullptr && value->isString()) id = "\"" + std::string(value->string()) + "\"";
  }
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":true})";
}

// Liveness is read before the hooks run, since they may end it. The tab is copied because the
// context holds only a pointer; the entry's other pointers are good only while their run lives.
std::optional<std::string> ScriptedDispatcher::dispatch(std::string_view request, const PluginRequestContext& context) {
  Seen entry{std::string(request), context, context.isLive != nullptr && context.isLive(context.liveContext), {}};
  if (context.commandTab != nullptr) entry.commandTab = *context.commandTab;
  seen.push_back(entry);
  if (whileDispatching) whileDispatching();
  return answer ? answer(request, context) : echoResult(request);
}

void ScriptedDispatcher::pump(PluginRuns& runs, const CommandTabContext& activeTab) {
  for (std::size_t slot = 0; slot < runs.pluginSlotCount(); ++slot) {
    serveSlot(runs, slot);
    runs.finishEndedRun(slot, activeTab);
  }
}

void ScriptedDispatcher::serve(PluginRuns& runs) {
  for (std::size_t slot = 0; slot < runs.pluginSlotCount(); ++slot) serveSlot(runs, slot);
}

// Takes at most one request. A missing reply is still passed on, so the mailbox gets answered, and
// the reply string must outlive the view made of it.
void ScriptedDispatcher::serveSlot(PluginRuns& runs, std::size_t slot) {
  if (const std::optional<ReadyRequest> request = runs.takeReadyRequest(slot)) {
    const std::optional<std::string> reply = dispatch(request->text(), request->context());
    runs.answerRequest(*request, reply ? std::optional<std::string_view>(*reply) : std::nullopt);
  }
}

bool RecordingThreads::startRunThread(PluginRun& run) {
  if (refuse) return false;
  started.push_back(&run);
  return true;
}

// The thread keeps a reference to the run, so the run must not be freed before its body is
// finished with it.
bool RealThreads::startRunThread(PluginRun& run) {
  std::lock_guard<std::mutex> lock(mutex_);
  threads_.emplace_back([this, &run] { pluginRunThreadEntry(run, platform_); });
  return true;
}

// The list is emptied under the lock and joined outside it, so starting a thread need not wait for
// the joins. A second call, as from the destructor, finds nothing to join.
void RealThreads::joinAll() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    threads.swap(threads_);
  }
  for (std::thread& thread : threads) thread.join();
}

std::uint64_t ScriptedProcess::setDeadline(std::uint32_t ms) {
  deadlines.push_back(ms);
  deadline = clock_.tickMs() + ms;
  return deadline;
}

// One write must be one whole line with its line feed. The line is recorded first, so the count is
// already its number: the first line runs step 1. A refused line runs no step.
bool ScriptedProcess::writeLine(std::string_view line) {
  if (clock_.tickMs() >= deadline || !acceptsWrites || line.empty() || line.back() != '\n') return false;
  writtenBytes += line.size();
  line.remove_suffix(1);
  received.emplace_back(line);
  runStep(received.size());
  return true;
}

// The deadline comes first, so a line that waits at that moment is not read. Output comes before
// the closed pipe, so the last lines of a plug-in that closes are still delivered. A line of 5
// bytes needs a capacity of 6 for the terminator. Only an empty queue asks keepGoing and waits.
std::int32_t ScriptedProcess::readLine(char* buffer, std::size_t capacity, KeepGoing keepGoing,
                                       const void* argument) {
  for (;;) {
    if (clock_.tickMs() >= deadline) return kReadStopped;
    if (!output_.empty()) {
      const std::string line = output_.front();
      output_.pop_front();
      if (line.size() > kMaxProcessLineBytes || line.size() + 1 > capacity ||
          line.find('\0') != std::string::npos) {
        return kReadFailed;
      }
      std::memcpy(buffer, line.data(), line.size());
      buffer[line.size()] = '\0';
      return static_cast<std::int32_t>(line.size());
    }
    if (outputClosed_) return kReadPipeClosed;
    if (keepGoing != nullptr && !keepGoing(argument)) return kReadStopped;
    wait_(12);
  }
}

bool ScriptedProcess::close() {
  closed = true;
  return exitsCleanly;
}

// Past the last step the plug-in stays silent with its pipe open, so the reader waits until its
// deadline or until keepGoing says stop.
void ScriptedProcess::runStep(std::size_t index) {
  if (index >= steps_.size()) return;
  PluginStep& step = steps_[index];
  if (step.action) step.action();
  for (const std::string& line : step.lines) output_.push_back(line);
  if (step.closeOutput) outputClosed_ = true;
}

void ScriptedPlatform::script(const std::string& programPath, std::vector<PluginStep> steps) {
  std::lock_guard<std::mutex> lock(mutex_);
  scripts_.emplace_back(programPath, std::move(steps));
}

ScriptedProcess& ScriptedPlatform::process(std::size_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  return *processes_.at(index);
}

std::size_t ScriptedPlatform::launched() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return processes_.size();
}

// A launch error leaves no process behind, so launched() does not count it. The script is copied,
// so each launch of a path starts at step 0, and the first script registered for a path wins. An
// unknown path gives a silent process.
ChannelProcess* ScriptedPlatform::launch(const char* programPath, std::uint32_t& windowsError) {
  if (launchError != 0) {
    windowsError = launchError;
    return nullptr;
  }
  std::vector<PluginStep> steps;
  ScriptedProcess* process = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
      if (it->first == programPath) {
        steps = it->second;
        break;
      }
    }
    processes_.push_back(std::make_unique<ScriptedProcess>(
        clock_, [this](std::uint64_t ms) { wait(ms); }, std::move(steps)));
    process = processes_.back().get();
  }
  process->deadline = clock_.tickMs() + kHandshakeDeadlineMs;
  process->exitsCleanly = exitsCleanly;
  // Runs after the lock is released, so the action of step 0 may itself call the platform.
  process->runStep(0);
  windowsError = 0;
  return process;
}

void ScriptedPlatform::pausePoll() {
  if (onPause) onPause();
  wait(8);
}

// In real time the length asked for is ignored and the clock stays put; otherwise the clock jumps
// and nothing sleeps.
void ScriptedPlatform::wait(std::uint64_t ms) {
  if (realTime_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } else {
    clock_.advance(ms);
  }
}

std::string requestLine(std::uint32_t number, std::string_view method) {
  return R"({"jsonrpc":"2.0","id":"p:)" + std::to_string(number) + R"(","method":")" + std::string(method) +
         R"(","params":{}})";
}

// The message goes in without escaping, so it must already be valid inside a JSON string.
std::string commandReply(std::string_view message, bool toast) {
  return R"({"jsonrpc":"2.0","id":"h:2","result":{"message":")" + std::string(message) + R"(","toast":)" +
         (toast ? "true" : "false") + "}}";
}

std::size_t addSlot(PluginTable& table, const PluginSetup& setup) {
  const std::size_t index = table.count++;
  PluginSlot& slot = table.slots[index];
  copyBoundedText(slot.id, setup.id);
  copyBoundedText(slot.name, setup.name);
  copyBoundedText(slot.entryPath, setup.path);
  slot.grantedMask = setup.granted;
  slot.requestedMask = setup.granted;
  slot.defaultMask = setup.granted;
  slot.currentForm = setup.currentForm ? 1 : 0;
  slot.fromProgramFolder = setup.fromProgramFolder ? 1 : 0;
  slot.enabled = 1;
  slot.commandCount = setup.commands.size();
  for (std::size_t c = 0; c < setup.commands.size(); ++c) {
    copyBoundedText(slot.commands[c].id, setup.commands[c]);
    copyBoundedText(slot.commands[c].label, setup.commands[c]);
    slot.commands[c].interactive = setup.interactive ? 1 : 0;
  }
  return index;
}

// The struct starts zeroed and each copy stops one byte short, so a long title or address is cut
// but still terminated.
CommandTabContext tabContext(std::uint64_t tabId, std::uint64_t navigation, std::string_view title,
                             std::string_view address) {
  CommandTabContext tab{};
  tab.tabId = tabId;
  tab.navigationCounter = navigation;
  title.copy(tab.title, sizeof tab.title - 1);
  address.copy(tab.address, sizeof tab.address - 1);
  tab.ready = 1;
  tab.valid = 1;
  return tab;
}

RunsHarness::RunsHarness() {
  platform.onPause = [this] { tick(); };
  host.services.runs = &runs;
}

RunsHarness::~RunsHarness() {
  for (std::size_t s = 0; s < host.table.count; ++s) {
    freePluginRun(host.table.slots[s].currentRun);
    host.table.slots[s].currentRun = nullptr;
  }
}

PluginRun& RunsHarness::runBody(std::size_t index) {
  PluginRun* run = slot(index).currentRun;
  runPluginProcess(*run, platform);
  return *run;
}

// The state is stored last: it tells the tick that the deadline, text and length are complete. The
// text must fit the mailbox.
void RunsHarness::post(std::size_t index, std::string_view request) {
  RunExchangeBuffer& box = *slot(index).currentRun->exchange;
  box.requestDeadline = clock.tickMs() + 2000;
  std::memcpy(box.text, request.data(), request.size());
  box.textLength = request.size();
  box.state.store(static_cast<std::uint8_t>(ExchangeState::Ready));
}

std::string RunsHarness::answer(std::size_t index) {
  const RunExchangeBuffer& box = *slot(index).currentRun->exchange;
  return std::string(box.text, box.textLength);
}

// done is stored last, so a tick that sees it also finds the message, the toast flag and the
// result.
void RunsHarness::end(std::size_t index, RunResult result, std::string_view message, bool toast) {
  PluginRun& run = *slot(index).currentRun;
  message.copy(run.message, sizeof run.message - 1);
  run.toast = toast ? 1 : 0;
  run.resultCode.store(static_cast<std::uint8_t>(result));
  run.done.store(1);
}

// -1 means that the start was refused; it cannot be a result, since those are stored as unsigned
// bytes.
int RunsHarness::runCommand(std::size_t index, std::size_t command, RunKind kind) {
  if (!runs.startPluginRun(index, command, kind, activeTab)) return -1;
  return runBody(index).resultCode.load();
}

}  // namespace vell::test
