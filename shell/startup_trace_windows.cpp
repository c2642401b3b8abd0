/*
 * Times the start-up steps from a counter read in the constructor and appends them to the file
 * named by an environment variable. The log exists only when that file could be opened, and
 * without it the other methods do nothing. Steps pass to the log, which uses clock_ and file_ by
 * reference, so end() drops the log before it closes the file.
 */
#include "shell/startup_trace_windows.h"

#include "shell/platform.h"

namespace vell {
namespace {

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
  // File times count 100-nanosecond units, so dividing by 10 gives microseconds: a creation
  // 250,000 units before the entry is logged as -25,000.
  log.processCreated((fileTimeUnits(created) - fileTimeUnits(entryWallClock)) / 10);
}

}  // namespace

void ProcessStartupTrace::CounterClock::start() {
  QueryPerformanceFrequency(&frequency_);
  QueryPerformanceCounter(&entry_);
}

std::int64_t ProcessStartupTrace::CounterClock::microsecondsSinceEntry() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  // Multiplying first keeps the part below one second: at 10,000,000 ticks a second, 15,000 ticks
  // give 1,500, where dividing first would give 0. start() must have run, or the divisor is zero.
  return (now.QuadPart - entry_.QuadPart) * 1'000'000 / frequency_.QuadPart;
}

bool ProcessStartupTrace::TraceFile::open(const wchar_t* path) {
  // Append access alone makes each write go to the end of the file, OPEN_ALWAYS keeps existing
  // lines, and the share flags let another process hold the file open too.
  file_ = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file_ != INVALID_HANDLE_VALUE;
}

void ProcessStartupTrace::TraceFile::close() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}

void ProcessStartupTrace::TraceFile::writeLine(std::string_view line) {
  DWORD written = 0;
  if (file_ != INVALID_HANDLE_VALUE) WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

ProcessStartupTrace::ProcessStartupTrace() {
  // The counter is read before anything else, so the work below counts as elapsed time. The wall
  // clock follows at once to keep the two zero points close.
  clock_.start();
  FILETIME entryWallClock;
  GetSystemTimePreciseAsFileTime(&entryWallClock);
  wchar_t path[kWideUnits];
  const DWORD length = GetEnvironmentVariableW(L"VELL_STARTUP_TRACE", path, kWideUnits);
  // 0 means unset or empty. A length of at least the buffer size means that the path did not fit.
  if (length == 0 || length >= kWideUnits || !file_.open(path)) return;
  log_.emplace(clock_, file_);
  traceProcessCreation(*log_, entryWallClock);
}

ProcessStartupTrace::~ProcessStartupTrace() { end(); }

void ProcessStartupTrace::stepEnded(StartupStep step) {
  if (log_) log_->stepEnded(step);
}

void ProcessStartupTrace::stepSkipped(StartupStep step) {
  if (log_) log_->stepSkipped(step);
}

void ProcessStartupTrace::endStartupSteps() {
  // The range stops at FirstEngineView, so a first chrome frame can still be logged later.
  if (log_) log_->skipUnwritten(StartupStep::ProcessCreated, StartupStep::FirstEngineView);
}

void ProcessStartupTrace::end() {
  // Makes a second call harmless, such as the destructor's after an explicit end().
  if (!log_) return;
  log_->skipUnwritten(StartupStep::ProcessCreated, StartupStep::FirstChromeFrame);
  log_.reset();
  file_.close();
}

}  // namespace vell
