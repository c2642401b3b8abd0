/*
 * Starts a content process for a page and carries JSON messages between it and the browser thread.
 * launch makes two named pipes, starts the process suspended, puts it in the job and starts two
 * detached threads that share ownership of the host. readLoop posts each frame it reads to the
 * browser thread; writeLoop sends what send has queued, in order. mutex_ guards queue_, stopping_
 * and exitReported_. Once reading ends, reportExit stops the writer and posts the exit after the
 * last message.
 */
#include "standin/webkit/web_process_host.h"

#include <atomic>
#include <thread>

#include "standin/runtime/engine_log.h"
#include "standin/runtime/ipc_frame.h"
#include "standin/webkit/dispatcher.h"
#include "standin/webkit/page.h"

namespace vell::standin {
namespace {

constexpr DWORD kConnectTimeoutMs = 30000;
constexpr DWORD kPipeBuffer = 1u << 20;

// One job for all content processes: closing it (when the browser process
// ends) ends them too.
HANDLE contentJob() {
  static HANDLE job = [] {
    HANDLE created = CreateJobObjectW(nullptr, nullptr);
    if (created != nullptr) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    }
    return created;
  }();
  return job;
}

std::wstring pipeName(std::uint64_t pageId, std::uint64_t generation, const wchar_t* direction) {
  static std::atomic<std::uint64_t> counter{0};
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return L"\\\\.\\pipe\\vell-standin-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(pageId) +
         L"-" + std::to_wstring(generation) + L"-" + std::to_wstring(counter.fetch_add(1)) + L"-" +
         std::to_wstring(now.QuadPart) + L"-" + direction;
}

HANDLE createPipe(const std::wstring& name, DWORD direction) {
  // One instance only, and creation fails if the name exists already. Overlapped mode lets connect
  // wait on the process as well as the pipe.
  return CreateNamedPipeW(name.c_str(), direction | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
                          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kPipeBuffer,
                          kPipeBuffer, 0, nullptr);
}

}  // namespace

std::wstring engineFolder() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&engineFolder), &module)) {
    return {};
  }
  wchar_t path[4096];
  const DWORD length = GetModuleFileNameW(module, path, 4096);
  // A cut path returns the buffer size, so 4096 counts as failure.
  if (length == 0 || length >= 4096) return {};
  std::wstring folder(path, length);
  const std::size_t slash = folder.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash);
}

std::shared_ptr<WebProcessHost> WebProcessHost::launch(std::uint64_t pageId, std::uint64_t generation,
                                                       std::string& error) {
  // An early return below destroys the host, and with it whichever pipes were made.
  std::shared_ptr<WebProcessHost> host(new WebProcessHost(pageId, generation));
  const std::wstring toChildName = pipeName(pageId, generation, L"in");
  const std::wstring fromChildName = pipeName(pageId, generation, L"out");
  host->toChild_ = createPipe(toChildName, PIPE_ACCESS_OUTBOUND);
  host->fromChild_ = createPipe(fromChildName, PIPE_ACCESS_INBOUND);
  if (host->toChild_ == INVALID_HANDLE_VALUE || host->fromChild_ == INVALID_HANDLE_VALUE) {
    error = "could not create the content process pipes";
    return nullptr;
  }
  const std::wstring program = engineFolder() + L"\\WebKitWebProcess.exe";
  std::wstring commandLine = L"\"" + program + L"\" --page " + std::to_wstring(pageId) + L" --inbound " +
                             toChildName + L" --outbound " + fromChildName;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  // Suspended, so that the process joins the job before it runs any code. No handles are
  // inherited: the child opens the pipes by name.
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                      nullptr, &startup, &info)) {
    error = "could not start WebKitWebProcess.exe (Windows error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  if (HANDLE job = contentJob(); job == nullptr || !AssignProcessToJobObject(job, info.hProcess)) {
    LogEntry("event", "contentProcessNotInJob").page(pageId).unsignedNumber("error", GetLastError()).emit();
  }
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  // Set before the threads start, since connect and reportExit wait on process_.
  host->process_ = info.hProcess;
  host->processId_ = info.dwProcessId;
  // Each thread's copy of host keeps the handles open until its loop ends.
  std::thread([host] { host->readLoop(); }).detach();
  std::thread([host] { host->writeLoop(); }).detach();
  return host;
}

WebProcessHost::~WebProcessHost() {
  if (toChild_ != INVALID_HANDLE_VALUE) CloseHandle(toChild_);
  if (fromChild_ != INVALID_HANDLE_VALUE) CloseHandle(fromChild_);
  if (process_ != nullptr) CloseHandle(process_);
}

bool WebProcessHost::connect(HANDLE pipe) {
  OVERLAPPED operation{};
  operation.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool connected = false;
  if (ConnectNamedPipe(pipe, &operation)) {
    connected = true;
  } else if (GetLastError() == ERROR_PIPE_CONNECTED) {
    connected = true;
  } else if (GetLastError() == ERROR_IO_PENDING) {
    // The process handle ends the wait early if the child dies before it connects; only the event
    // at index 0 counts as connected.
    HANDLE waits[2] = {operation.hEvent, process_};
    if (WaitForMultipleObjects(2, waits, FALSE, kConnectTimeoutMs) == WAIT_OBJECT_0) {
      DWORD ignored = 0;
      connected = GetOverlappedResult(pipe, &operation, &ignored, FALSE) != FALSE;
    } else {
      CancelIo(pipe);
      DWORD ignored = 0;
      // Waits for the cancelled request to finish, because Windows may write to operation, a
      // local, until then.
      GetOverlappedResult(pipe, &operation, &ignored, TRUE);
    }
  }
  CloseHandle(operation.hEvent);
  return connected;
}

void WebProcessHost::readLoop() {
  if (connect(fromChild_)) {
    std::string json;
    while (readFrame(fromChild_, json, true)) {
      // Captures a copy of json, since readFrame fills the same string again.
      postTask([pageId = pageId_, generation = generation_, json] { onWebProcessMessage(pageId, generation, json); });
    }
  }
  reportExit();
}

void WebProcessHost::writeLoop() {
  if (!connect(toChild_)) return;
  for (;;) {
    std::string json;
    {
      std::unique_lock lock(mutex_);
      queueChanged_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // Stopping wins over a filled queue, so messages still waiting are dropped.
      if (stopping_) return;
      json = std::move(queue_.front());
      queue_.pop_front();
    }
    // Written outside the lock, so send does not wait for a slow pipe.
    if (!writeFrame(toChild_, json, true)) return;
  }
}

void WebProcessHost::reportExit() {
  // The pipe breaks as the process ends; wait briefly for its exit status.
  WaitForSingleObject(process_, 10000);
  // If the process still runs after the 10 seconds, STILL_ACTIVE is what gets reported.
  DWORD exitCode = STILL_ACTIVE;
  GetExitCodeProcess(process_, &exitCode);
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (exitReported_) return;
    exitReported_ = true;
  }
  queueChanged_.notify_all();
  postTask([pageId = pageId_, generation = generation_, exitCode] { onWebProcessExit(pageId, generation, exitCode); });
}

void WebProcessHost::send(std::string json) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(json));
  }
  queueChanged_.notify_all();
}

void WebProcessHost::terminate(UINT exitCode) {
  // Does not touch stopping_: the broken pipe ends readLoop, which reports this exit like any
  // other.
  TerminateProcess(process_, exitCode);
}

}  // namespace vell::standin
