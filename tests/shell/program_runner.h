// Starts the real VellBrowser.exe for end-to-end tests under Wine and finds
// its windows by its process id (tests run in parallel on one display).
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vell::testing {

// The program as built into the output folder.
std::wstring builtProgramPath();

// Environment changes for a start: a value, or nullopt to remove the variable.
using EnvironmentChanges = std::map<std::wstring, std::optional<std::wstring>>;

class ProgramRun {
 public:
  ProgramRun() = default;
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  bool start(const std::vector<std::wstring>& arguments, const EnvironmentChanges& changes,
             const std::wstring& program = builtProgramPath());
  DWORD pid() const { return process_.dwProcessId; }

  // The first visible top-level window of the process with that class (a
  // window is shown only once it is complete); polls up to the limit.
  HWND waitForWindow(const wchar_t* className, DWORD limitMs = 60000);
  // True when the process exits within the limit; its exit code in `code`.
  // `sawVisibleWindow` tells whether a visible top-level window of the process appeared meanwhile.
  bool waitForExit(DWORD& code, DWORD limitMs = 30000, bool* sawVisibleWindow = nullptr);
  // Asks the main window to close (as the user would) and waits for the exit.
  bool close(DWORD& code);

 private:
  PROCESS_INFORMATION process_ = {};
  bool started_ = false;
};

HWND findWindowOfProcess(DWORD pid, const wchar_t* className, bool visibleOnly = false);
std::wstring windowText(HWND window);
std::wstring classNameOf(HWND window);

// The activation name (and mutex name) of a profile folder, computed the way
// the program does.
std::wstring activationNameOf(const std::wstring& profileFolder);

// Waits until the file contains the text; bounded.
bool waitForText(const std::wstring& file, const std::string& text, DWORD limitMs = 30000);

}  // namespace vell::testing
