// Clocks, process information, memory samples and the private-window restart.
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cwchar>

#include "shell/platform.h"
#include "shell/platform_rules.h"
#include "shell/shell_state.h"

namespace vell {
namespace {

// Process entries beyond this number are dropped, which bounds the two stack arrays in
// walkProcessTree. The ordered list is one longer, since this process is added as the root.
constexpr std::size_t kMaxSnapshotProcesses = 4095;

// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
std::uint64_t filetimeValue(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Private committed bytes of a process. Wine reports PrivateUsage as 0; on
// Windows PagefileUsage is the same figure, so it stands in when 0.
bool readPrivateBytes(std::uint32_t pid, std::uint64_t& bytes) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return false;
  PROCESS_MEMORY_COUNTERS_EX counters = {};
  counters.cb = sizeof counters;
  BOOL read = GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
  CloseHandle(process);
  if (!read) return false;
  bytes = counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
  return true;
}

}  // namespace

std::uint64_t tickMs() { return GetTickCount64(); }

std::uint64_t unixTimeMs() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return unixMsFromFiletime(filetimeValue(now));
}

std::uint64_t monotonicMicros() {
  LARGE_INTEGER counter;
  LARGE_INTEGER frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  return microsFromCounter(static_cast<std::uint64_t>(counter.QuadPart), static_cast<std::uint64_t>(frequency.QuadPart));
}

std::uint32_t currentProcessId() { return GetCurrentProcessId(); }

// Returns the creation time as a raw FILETIME value, not Unix milliseconds, or 0 when the process
// cannot be opened or has ended.
std::uint64_t processStartTime(std::uint32_t pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return 0;
  std::uint64_t created = 0;
  FILETIME creation, exit, kernel, user;
  // The zero-length wait times out only while the process runs. The check is needed because an
  // ended process can still be opened, and still reports its times, while someone holds a handle
  // to it.
  if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT && GetProcessTimes(process, &creation, &exit, &kernel, &user)) {
    created = filetimeValue(creation);
  }
  CloseHandle(process);
  return created;
}

// The caller owns the handle and gives it back through closeProcessHandle. It carries the right to
// wait and no other; null means the open failed.
HANDLE openProcessForWait(std::uint32_t pid) { return OpenProcess(SYNCHRONIZE, FALSE, pid); }

// A null handle or a failed wait also gives false, so false alone does not prove that the process
// is running.
bool hasProcessExited(HANDLE process) { return process != nullptr && WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

void closeProcessHandle(HANDLE process) {
  if (process != nullptr) CloseHandle(process);
}

bool isLowMemory() {
  HANDLE notification = shellState().lowMemoryNotification;
  if (notification == nullptr) return false;
  BOOL low = FALSE;
  return QueryMemoryResourceNotification(notification, &low) && low;
}

// Takes one snapshot, orders it from this process downwards, then measures each listed process. If
// the snapshot fails there are no links, and only this process is sampled.
std::size_t walkProcessTree(ProcessMemorySample* samples, std::size_t capacity) {
  if (samples == nullptr || capacity == 0) return 0;
  const std::uint32_t self = GetCurrentProcessId();
  ProcessLink links[kMaxSnapshotProcesses];
  std::size_t linkCount = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot != INVALID_HANDLE_VALUE) {
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
      // orderProcessTree adds the root itself. Were its entry kept, a descendant that had reused
      // its parent's pid would lead the walk round in a circle.
      if (entry.th32ProcessID == self || linkCount == kMaxSnapshotProcesses) continue;
      links[linkCount++] = {entry.th32ProcessID, entry.th32ParentProcessID};
    }
    CloseHandle(snapshot);
  }
  std::uint32_t order[kMaxSnapshotProcesses + 1];
  std::size_t listed = orderProcessTree(self, links, linkCount, order, kMaxSnapshotProcesses + 1);
  std::size_t count = 0;
  for (std::size_t i = 0; i < listed && count < capacity; ++i) {
    std::uint64_t bytes = 0;
    // A process that has gone or cannot be opened takes no sample slot, but its children are still
    // measured because the order is already fixed.
    if (!readPrivateBytes(order[i], bytes)) continue;
    samples[count++] = {order[i], 0, bytes};
  }
  return count;
}

bool restartAsPrivateWindow() {
  wchar_t program[kWideUnits];
  DWORD length = GetModuleFileNameW(nullptr, program, kWideUnits);
  // A truncated path is reported as the full buffer size, so that length counts as failure too.
  if (length == 0 || length >= kWideUnits) return false;
  wchar_t commandLine[2100];
  // The quotes keep a path with spaces as one argument. They and the switch take 12 units, which
  // leaves at most 2,087 for the path.
  int written = _snwprintf(commandLine, 2100, L"\"%ls\" --private", program);
  if (written < 1 || written > 2099) return false;
  commandLine[written] = L'\0';
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) return false;
  // Closing these handles does not end the new process.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace vell
