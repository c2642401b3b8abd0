#include "shell/startup_trace_windows.h"

#include <windows.h>

#include <cstdint>
#include <optional>

#include "shell/platform.h"

namespace vell {
namespace {

class CounterClock final : public StartupClock {
 public:
  void start() {
    QueryPerformanceFrequency(&frequency_);
    QueryPerformanceCounter(&entry_);
  }
  std::int64_t microsecondsSinceEntry() override {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (now.QuadPart - entry_.QuadPart) * 1'000'000 / frequency_.QuadPart;
  }

 private:
  LARGE_INTEGER frequency_ = {};
  LARGE_INTEGER entry_ = {};
};

// Each line is one append: lines of two processes never mix within a line.
class TraceFile final : public StartupTraceOutput {
 public:
  bool open(const wchar_t* path) {
    file_ = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file_ != INVALID_HANDLE_VALUE;
  }
  void close() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }
  void writeLine(std::string_view line) override {
    DWORD written = 0;
    if (file_ != INVALID_HANDLE_VALUE) WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

struct TraceState {
  CounterClock clock;
  TraceFile file;
  std::optional<StartupTraceLog> log;
  NoStartupTrace none;
};

TraceState& traceState() {
  static TraceState state;
  return state;
}

std::int64_t fileTimeUnits(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

// The process's creation against the wall clock read at entry, in the
// entry clock's microseconds (negative: before the entry).
void traceProcessCreation(StartupTraceLog& log, const FILETIME& entryWallClock) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
    log.stepSkipped(StartupStep::ProcessCreated);
    return;
  }
  log.processCreated((fileTimeUnits(created) - fileTimeUnits(entryWallClock)) / 10);
}

}  // namespace

void beginStartupTrace() {
  TraceState& state = traceState();
  state.clock.start();
  FILETIME entryWallClock;
  GetSystemTimePreciseAsFileTime(&entryWallClock);
  wchar_t path[kWideUnits];
  const DWORD length = GetEnvironmentVariableW(L"VELL_STARTUP_TRACE", path, kWideUnits);
  if (length == 0 || length >= kWideUnits || !state.file.open(path)) return;
  state.log.emplace(state.clock, state.file);
  traceProcessCreation(*state.log, entryWallClock);
}

StartupTrace& startupTrace() {
  TraceState& state = traceState();
  if (state.log) return *state.log;
  return state.none;
}

void endStartupSteps() {
  TraceState& state = traceState();
  if (state.log) state.log->skipUnwritten(StartupStep::ProcessCreated, StartupStep::FirstEngineView);
}

void endStartupTrace() {
  TraceState& state = traceState();
  if (!state.log) return;
  state.log->skipUnwritten(StartupStep::ProcessCreated, StartupStep::FirstChromeFrame);
  state.log.reset();
  state.file.close();
}

}  // namespace vell
