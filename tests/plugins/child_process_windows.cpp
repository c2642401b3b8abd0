/*
 * Runs a program through CreateProcessW with its standard handles on anonymous pipes, and reads
 * what it writes by polling. The launch converts the path, creates the pipes, starts the program
 * and keeps the test's ends together with the process handle. Both reading ends buffer bytes until
 * a line or the whole rest is asked for. The process handle stays open after the wait, so the
 * destructor can tell whether the program still has to be terminated.
 */
#include <windows.h>

#include "common/utf.h"
#include "tests/plugins/child_process.h"

namespace vell::testing {
namespace {

// One pipe end that the test reads, with what was read ahead of a line end.
struct ReadEnd {
  HANDLE handle = nullptr;
  std::string pending;
  bool ended = false;

  // Reads what the pipe holds into `pending`; false on timeout. Polling keeps
  // the read bounded by the deadline without a thread of its own.
  bool fill(ULONGLONG deadline) {
    for (;;) {
      DWORD available = 0;
      if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) {
        ended = true;  // the writer closed its end
        return true;
      }
      if (available > 0) {
        char chunk[4096];
        DWORD got = 0;
        // Asks for no more than the pipe holds, so ReadFile does not block past the deadline. With
        // 10,000 bytes waiting, this call takes 4096 and later calls take the rest.
        const DWORD want = available < sizeof chunk ? available : static_cast<DWORD>(sizeof chunk);
        if (!ReadFile(handle, chunk, want, &got, nullptr) || got == 0) {
          ended = true;
          return true;
        }
        pending.append(chunk, got);
        return true;
      }
      // Checked only after the look into the pipe, so a timeout of 0 still collects bytes that are
      // already there.
      if (GetTickCount64() >= deadline) return false;
      Sleep(1);
    }
  }

  bool readAll(std::string& bytes, int timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    while (!ended) {
      if (!fill(deadline)) return false;
    }
    bytes += pending;
    pending.clear();
    return true;
  }
};

// Clears the handle as it closes it, so closeInput and the destructor can both run without closing
// it twice.
void closeHandle(HANDLE& handle) {
  if (handle != nullptr) CloseHandle(handle);
  handle = nullptr;
}

class WindowsChild final : public ChildProcess {
 public:
  ~WindowsChild() override {
    if (process_ != nullptr && WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) {
      TerminateProcess(process_, 255);
      // TerminateProcess returns before the process is gone; the wait, at most five seconds, lets
      // it finish ending.
      WaitForSingleObject(process_, 5000);
    }
    closeHandle(process_);
    closeHandle(input_);
    closeHandle(output_.handle);
    closeHandle(errors_.handle);
  }

  static std::unique_ptr<ChildProcess> launch(const std::string& path, std::string& error) {
    std::string windowsPath = path;
    for (char& c : windowsPath) {
      if (c == '/') c = '\\';
    }
    WidePathBuffer widePath;
    if (!widePath.assign(windowsPath)) {
      error = "path does not convert";
      return nullptr;
    }
    auto child = std::unique_ptr<WindowsChild>(new WindowsChild());
    // Makes both ends of each pipe inheritable. The flag is taken off the test's ends below, since
    // a program that inherited the write end of its own input would never see that input end.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE childInput = nullptr, childOutput = nullptr, childErrors = nullptr;
    if (!CreatePipe(&childInput, &child->input_, &inherit, 1 << 16) ||
        !CreatePipe(&child->output_.handle, &childOutput, &inherit, 1 << 16) ||
        !CreatePipe(&child->errors_.handle, &childErrors, &inherit, 1 << 16)) {
      error = "CreatePipe failed: " + std::to_string(GetLastError());
      closeHandle(childInput);
      closeHandle(childOutput);
      closeHandle(childErrors);
      return nullptr;
    }
    // Only the child's ends are inherited.
    SetHandleInformation(child->input_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(child->output_.handle, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(child->errors_.handle, HANDLE_FLAG_INHERIT, 0);

    // The quotes keep a path with spaces together as the program's first argument.
    std::wstring commandLine = L"\"";
    commandLine.append(reinterpret_cast<const wchar_t*>(widePath.units), widePath.length);
    commandLine += L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = childErrors;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into its command line, so it gets the string's own mutable buffer.
    const BOOL started = CreateProcessW(reinterpret_cast<const wchar_t*>(widePath.units), commandLine.data(), nullptr,
                                        nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    // Taken before the handles are closed, because those calls may replace the last error.
    const DWORD startError = GetLastError();
    // The program has its own copies by now. If the test kept these, the pipes would not report
    // their end when the program exits.
    closeHandle(childInput);
    closeHandle(childOutput);
    closeHandle(childErrors);
    if (!started) {
      error = "CreateProcessW failed: " + std::to_string(startError);
      return nullptr;
    }
    CloseHandle(process.hThread);
    child->process_ = process.hProcess;
    return child;
  }

  bool writeInput(std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD written = 0;
      if (input_ == nullptr || !WriteFile(input_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
          written == 0) {
        return false;
      }
      bytes.remove_prefix(written);
    }
    return true;
  }

  void closeInput() override { closeHandle(input_); }

  ReadOutcome readOutputLine(std::string& line, int timeoutMs) override {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    for (;;) {
      const std::size_t end = output_.pending.find('\n');
      if (end != std::string::npos) {
        line = output_.pending.substr(0, end);
        output_.pending.erase(0, end + 1);
        return ReadOutcome::Line;
      }
      // Text after the last line feed is not returned as a line; it stays in `pending` for
      // readRemainingOutput.
      if (output_.ended) return ReadOutcome::EndOfOutput;
      if (!output_.fill(deadline)) return ReadOutcome::TimedOut;
    }
  }

  bool readRemainingOutput(std::string& bytes, int timeoutMs) override { return output_.readAll(bytes, timeoutMs); }
  bool readAllErrors(std::string& bytes, int timeoutMs) override { return errors_.readAll(bytes, timeoutMs); }

  int waitForExit(int timeoutMs) override {
    // On a timeout the program keeps running until the destructor ends it.
    if (WaitForSingleObject(process_, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    if (!GetExitCodeProcess(process_, &code)) return -1;
    // Codes above 0x7FFFFFFF turn negative: an access violation, 0xC0000005, arrives as
    // -1073741819.
    return static_cast<int>(code);
  }

 private:
  WindowsChild() = default;
  HANDLE process_ = nullptr;
  HANDLE input_ = nullptr;
  ReadEnd output_;
  ReadEnd errors_;
};

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const std::string& path, std::string& error) {
  return WindowsChild::launch(path, error);
}

}  // namespace vell::testing
