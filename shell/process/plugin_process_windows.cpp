/*
 * Launches a plug-in program and exchanges lines with it under one shared deadline. A launch
 * checks the path, then builds pipes, handle list and job in turn, and lets the program run once
 * it sits in the job; a failure on the way is unwound through closePluginProcess. To read or
 * write, the record passes itself to the line functions, which call back into its pipe methods.
 * Closing frees the record, so it must be the last call.
 */
#include <windows.h>

#include <new>

#include "common/utf.h"
#include "shell/process/pipe_lines.h"
#include "shell/process/plugin_process.h"

namespace vell {

// Fields in the order the native shell keeps them; the record is also the
// channel's process, so that the run thread reaches it through the
// platform-neutral interface.
struct PluginProcess final : ChannelProcess, PipeSource, PipeSink {
  HANDLE process = nullptr;
  HANDLE job = nullptr;
  HANDLE stdinWrite = nullptr;
  HANDLE stdoutRead = nullptr;
  // Also holds the deadline, in system ticks, which writeProcessLine reads too, so one
  // setProcessDeadline call limits both directions.
  PipeLineReader reader{};

  // ChannelProcess
  std::uint64_t setDeadline(std::uint32_t ms) override { return setProcessDeadline(this, ms); }
  bool writeLine(std::string_view line) override { return writeProcessLine(this, line); }
  std::int32_t readLine(char* buffer, std::size_t capacity, KeepGoing keepGoing, const void* argument) override {
    return readProcessLine(this, buffer, capacity, keepGoing, argument);
  }
  // Deletes this very object, so neither the record nor a ChannelProcess reference to it may be
  // used after the call.
  bool close() override { return closePluginProcess(this); }

  // PipeSource
  bool peek(std::uint32_t& available) override {
    DWORD bytes = 0;
    // Counts the waiting bytes without taking them. The output pipe stays in blocking mode, so a
    // ReadFile on an empty pipe would wait. On failure `available` is left unchanged.
    if (!PeekNamedPipe(stdoutRead, nullptr, 0, nullptr, &bytes, nullptr)) return false;
    available = bytes;
    return true;
  }
  std::size_t read(char* buffer, std::size_t count) override {
    DWORD got = 0;
    if (!ReadFile(stdoutRead, buffer, static_cast<DWORD>(count), &got, nullptr)) return 0;
    return got;
  }
  bool waitForExit(std::uint32_t ms) override { return WaitForSingleObject(process, ms) == WAIT_OBJECT_0; }

  // PipeSink: the input pipe is in non-blocking mode, so a write takes what
  // fits and returns at once.
  bool writeAvailable(const char* bytes, std::size_t count, std::size_t& written) override {
    DWORD done = 0;
    // A full pipe still counts as success, with for example 0 of 200 bytes taken, so the rest has
    // to be offered again; false means that the write itself failed.
    if (!WriteFile(stdinWrite, bytes, static_cast<DWORD>(count), &done, nullptr)) return false;
    written = done;
    return true;
  }
  void waitForRoom() override { Sleep(kFullPipePauseMs); }

  std::uint64_t tickMs() override { return GetTickCount64(); }

  static constexpr DWORD kFullPipePauseMs = 2;
};

namespace {

constexpr std::uint32_t kInvalidParameter = ERROR_INVALID_PARAMETER;  // 87
constexpr std::uint32_t kLaunchDeadlineMs = 2000;
constexpr DWORD kCloseWaitMs = 75;

void closeHandle(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = nullptr;
}

// The program's own folder: the path up to its last backslash.
bool programFolder(const WideBuffer& path, wchar_t (&folder)[2048]) {
  // `end` stops just past the last backslash. For C:\Tools\run.exe it falls from 16 to 9, eight
  // units are copied and the terminator lands at index 8, in place of the backslash. A path with
  // no backslash, or with its only one at the start, is refused.
  std::size_t end = path.length;
  while (end > 0 && path.units[end - 1] != u'\\') --end;
  if (end <= 1) return false;
  for (std::size_t i = 0; i + 1 < end; ++i) folder[i] = static_cast<wchar_t>(path.units[i]);
  folder[end - 1] = L'\0';
  // A drive's root ("C:\") keeps its backslash.
  if (end == 3 && folder[1] == L':') {
    // Without it "C:" would name the drive's current folder, not its root.
    folder[2] = L'\\';
    folder[3] = L'\0';
  }
  return true;
}

bool usableProgram(const WideBuffer& path) {
  const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(path.units));
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// The handles of the child's side, released in the browser whatever happens.
struct ChildSide {
  HANDLE stdinRead = nullptr;
  HANDLE stdoutWrite = nullptr;
  HANDLE nullDevice = nullptr;
  LPPROC_THREAD_ATTRIBUTE_LIST attributes = nullptr;
  // The attribute list keeps a pointer to this array, not a copy, so the array has to live until
  // the list is deleted.
  HANDLE inherited[3] = {};

  // A write end of the output pipe left open in the browser would keep the reader from seeing the
  // pipe close when the program exits.
  ~ChildSide() {
    closeHandle(stdinRead);
    closeHandle(stdoutWrite);
    closeHandle(nullDevice);
    if (attributes != nullptr) {
      DeleteProcThreadAttributeList(attributes);
      HeapFree(GetProcessHeap(), 0, attributes);
    }
  }
};

bool createPipes(PluginProcess& record, ChildSide& child) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  constexpr DWORD kPipeBytes = static_cast<DWORD>(kPluginPipeBufferBytes);
  if (!CreatePipe(&child.stdinRead, &record.stdinWrite, &inheritable, kPipeBytes)) return false;
  if (!CreatePipe(&record.stdoutRead, &child.stdoutWrite, &inheritable, kPipeBytes)) return false;
  // CreatePipe made both ends inheritable. The browser's ends lose the flag, because a child with
  // a copy of the input's write end would keep that pipe open after the browser closes its own.
  if (!SetHandleInformation(record.stdinWrite, HANDLE_FLAG_INHERIT, 0)) return false;
  if (!SetHandleInformation(record.stdoutRead, HANDLE_FLAG_INHERIT, 0)) return false;
  // Writes never wait for a plug-in that stops reading: they take what fits
  // and the line writer retries until its deadline.
  DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
  if (!SetNamedPipeHandleState(record.stdinWrite, &mode, nullptr, nullptr)) return false;
  child.nullDevice = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return child.nullDevice != INVALID_HANDLE_VALUE;
}

// Exactly the child's three standard handles are inherited.
bool buildHandleList(ChildSide& child) {
  SIZE_T size = 0;
  // This first call is expected to fail: it only stores the size needed.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  child.attributes = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(HeapAlloc(GetProcessHeap(), 0, size));
  if (child.attributes == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  if (!InitializeProcThreadAttributeList(child.attributes, 1, 0, &size)) {
    // Freed and nulled here so that the destructor does not delete a list that was never set up.
    HeapFree(GetProcessHeap(), 0, child.attributes);
    child.attributes = nullptr;
    return false;
  }
  child.inherited[0] = child.stdinRead;
  child.inherited[1] = child.stdoutWrite;
  child.inherited[2] = child.nullDevice;
  return UpdateProcThreadAttribute(child.attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, child.inherited,
                                   sizeof child.inherited, nullptr, nullptr) != FALSE;
}

bool createKillOnCloseJob(PluginProcess& record) {
  record.job = CreateJobObjectW(nullptr, nullptr);
  if (record.job == nullptr) return false;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // The browser holds the handle to this unnamed job. Windows closes it even when the browser
  // crashes, which ends the processes in the job.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  return SetInformationJobObject(record.job, JobObjectExtendedLimitInformation, &limits, sizeof limits) != FALSE;
}

bool startSuspendedInJob(PluginProcess& record, ChildSide& child, const WideBuffer& path, const wchar_t* folder) {
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = child.stdinRead;
  startup.StartupInfo.hStdOutput = child.stdoutWrite;
  startup.StartupInfo.hStdError = child.nullDevice;
  startup.lpAttributeList = child.attributes;
  PROCESS_INFORMATION started{};
  // The program must not run before it is in the job, since a child it started earlier would stay
  // outside. Inheritance has to be TRUE for the handle list to work, and the extended flag makes
  // Windows read that list.
  if (!CreateProcessW(reinterpret_cast<const wchar_t*>(path.units), nullptr, nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr, folder,
                      &startup.StartupInfo, &started)) {
    return false;
  }
  record.process = started.hProcess;
  bool running = AssignProcessToJobObject(record.job, record.process) != FALSE &&
                 ResumeThread(started.hThread) != static_cast<DWORD>(-1);
  // Saved because closing the thread handle may overwrite the error that launchPluginProcess reads
  // next.
  const DWORD error = GetLastError();
  CloseHandle(started.hThread);
  SetLastError(error);
  return running;
}

}  // namespace

PluginProcess* launchPluginProcess(const char* programPath, std::uint32_t& windowsError) {
  windowsError = kInvalidParameter;
  WideBuffer path;
  wchar_t folder[2048];
  if (programPath == nullptr || !path.assign(programPath).ok() || !usableProgram(path) ||
      !programFolder(path, folder)) {
    return nullptr;
  }
  PluginProcess* record = new (std::nothrow) PluginProcess();
  if (record == nullptr) return nullptr;

  bool launched = false;
  {
    ChildSide child;
    launched = createPipes(*record, child) && buildHandleList(child) && createKillOnCloseJob(*record) &&
               startSuspendedInJob(*record, child, path, folder);
    // Read before `child` is destroyed, as the closing calls in its destructor can change the last
    // error.
    if (!launched) windowsError = GetLastError();
  }
  if (!launched) {
    // If joining the job failed, the program is still suspended outside it, and closing the job
    // would not end it.
    if (record->process != nullptr) TerminateProcess(record->process, 1);
    (void)closePluginProcess(record);
    return nullptr;
  }
  record->reader.deadline = GetTickCount64() + kLaunchDeadlineMs;
  windowsError = 0;
  return record;
}

std::uint64_t setProcessDeadline(PluginProcess* process, std::uint32_t ms) {
  // Replaces the old deadline and does not extend it: at tick 10,000 with `ms` 500 it becomes
  // 10,500, whatever was left before.
  process->reader.deadline = GetTickCount64() + ms;
  return process->reader.deadline;
}

bool writeProcessLine(PluginProcess* process, std::string_view text) {
  return writePipeLine(*process, text, process->reader.deadline);
}

std::int32_t readProcessLine(PluginProcess* process, char* buffer, std::size_t capacity, KeepGoing keepGoing,
                             const void* argument) {
  return readPipeLine(*process, process->reader, buffer, capacity, keepGoing, argument);
}

std::int32_t readProcessLineSimple(PluginProcess* process, char* buffer, std::size_t capacity) {
  return readProcessLine(process, buffer, capacity, nullptr, nullptr);
}

bool closePluginProcess(PluginProcess* process) {
  // Closing the input first gives the program an end of file, so that it can finish by itself
  // during the wait below.
  closeHandle(process->stdinWrite);
  closeHandle(process->stdoutRead);
  bool exitedCleanly = false;
  if (process->process != nullptr && WaitForSingleObject(process->process, kCloseWaitMs) == WAIT_OBJECT_0) {
    DWORD code = 1;
    exitedCleanly = GetExitCodeProcess(process->process, &code) && code == 0;
  }
  // Comes after the wait, because this close kills what is left in the job, including children of
  // a program that has itself ended with 0.
  closeHandle(process->job);
  closeHandle(process->process);
  delete process;
  return exitedCleanly;
}

ChannelProcess& channelOf(PluginProcess* process) { return *process; }

}  // namespace vell
