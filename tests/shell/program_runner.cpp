/*
 * Runs the browser as a child process with a changed environment, watches it through its process
 * handle and finds its windows among the desktop's top-level windows by process id.
 * ProgramRun::start has to succeed before the other members are used, since they read the id and
 * handles it fills in. The waits poll against a GetTickCount64 deadline and report a timeout as
 * null or false, so a stuck program fails a test instead of hanging it.
 */
#include "program_runner.h"

#include <algorithm>
#include <cwctype>

#include "shell/activation_rules.h"
#include "shell_test_support.h"

namespace vell::testing {
namespace {

// An empty argument becomes a pair of quotes, so that it still counts as an argument; a"b becomes
// "a\"b".
std::wstring quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring result = L"\"";
  for (wchar_t c : argument) {
    if (c == L'"') result += L'\\';
    result += c;
  }
  return result + L"\"";
}

std::wstring upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// The current environment with the changes applied, as a CreateProcess block.
std::vector<wchar_t> environmentBlock(const EnvironmentChanges& changes) {
  // Windows ignores case in variable names, so the upper-case key lets a change to PATH replace an
  // inherited Path. The map also yields the sorted order that CreateProcess expects of a block.
  std::map<std::wstring, std::pair<std::wstring, std::wstring>> variables;  // upper-case name → (name, value)
  wchar_t* strings = GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
    std::wstring text(entry);
    // Windows keeps entries such as =C:=C:\dir, whose name itself begins with an equals sign.
    // Searching from index 1 splits that one into =C: and C:\dir instead of an empty name.
    std::size_t equals = text.find(L'=', 1);
    if (equals == std::wstring::npos) continue;
    std::wstring name = text.substr(0, equals);
    variables[upper(name)] = {name, text.substr(equals + 1)};
  }
  FreeEnvironmentStringsW(strings);
  for (const auto& [name, value] : changes) {
    // An empty string stays in the block as NAME= and is not the same as nullopt, which drops the
    // variable.
    if (value) variables[upper(name)] = {name, *value}; else variables.erase(upper(name));
  }
  std::vector<wchar_t> block;
  for (const auto& [key, entry] : variables) {
    std::wstring line = entry.first + L"=" + entry.second;
    block.insert(block.end(), line.begin(), line.end());
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

struct WindowSearch {
  DWORD pid;
  const wchar_t* className;
  bool visibleOnly;
  HWND found;
};

// Returning TRUE goes on to the next window and FALSE ends the enumeration, so the first match is
// kept. A null class name matches windows of any class.
BOOL CALLBACK matchWindow(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<WindowSearch*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->pid) return TRUE;
  if (search->visibleOnly && !IsWindowVisible(window)) return TRUE;
  if (search->className != nullptr && classNameOf(window) != search->className) return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

std::wstring builtProgramPath() {
  // Wine shows the Unix root as drive Z:, so /out/a.exe becomes Z:\out\a.exe.
  std::wstring path = L"Z:" + widen(VELL_PROGRAM_PATH);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

ProgramRun::~ProgramRun() {
  if (!started_) return;
  if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_.hProcess, 99);
    // TerminateProcess only requests the end; the wait lets the process go before its handles are
    // closed.
    WaitForSingleObject(process_.hProcess, 10000);
  }
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
}

bool ProgramRun::start(const std::vector<std::wstring>& arguments, const EnvironmentChanges& changes,
                       const std::wstring& program) {
  std::wstring commandLine = quoted(program);
  for (const std::wstring& argument : arguments) commandLine += L" " + quoted(argument);
  std::vector<wchar_t> environment = environmentBlock(changes);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  // CreateProcessW may write into the command line, hence the mutable buffer. Without the Unicode
  // flag the block would be read as ANSI text.
  started_ = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                            environment.data(), nullptr, &startup, &process_) != FALSE;
  return started_;
}

HWND ProgramRun::waitForWindow(const wchar_t* className, DWORD limitMs) {
  ULONGLONG deadline = GetTickCount64() + limitMs;
  do {
    HWND window = findWindowOfProcess(pid(), className, true);
    if (window != nullptr) return window;
    // This wait is also the pause between polls. It ends at once when the process exits, and one
    // last look is then taken.
    if (WaitForSingleObject(process_.hProcess, 50) == WAIT_OBJECT_0) return findWindowOfProcess(pid(), className, true);
  } while (GetTickCount64() < deadline);
  return nullptr;
}

bool ProgramRun::waitForExit(DWORD& code, DWORD limitMs, bool* sawVisibleWindow) {
  ULONGLONG deadline = GetTickCount64() + limitMs;
  if (sawVisibleWindow != nullptr) *sawVisibleWindow = false;
  for (;;) {
    if (sawVisibleWindow != nullptr && findWindowOfProcess(pid(), nullptr, true) != nullptr) *sawVisibleWindow = true;
    if (WaitForSingleObject(process_.hProcess, 20) == WAIT_OBJECT_0) break;
    if (GetTickCount64() >= deadline) return false;
  }
  return GetExitCodeProcess(process_.hProcess, &code) != FALSE;
}

bool ProgramRun::close(DWORD& code) {
  // The search includes hidden windows. WM_CLOSE is posted, so the call does not block on the
  // program's handling of it.
  HWND main = findWindowOfProcess(pid(), L"VellBrowserWindow");
  if (main == nullptr || !PostMessageW(main, WM_CLOSE, 0, 0)) return false;
  return waitForExit(code);
}

HWND findWindowOfProcess(DWORD pid, const wchar_t* className, bool visibleOnly) {
  WindowSearch search = {pid, className, visibleOnly, nullptr};
  EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring windowText(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return text;
}

std::wstring classNameOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

std::wstring activationNameOf(const std::wstring& profileFolder) {
  wchar_t full[2048];
  DWORD length = GetFullPathNameW(profileFolder.c_str(), 2048, full, nullptr);
  // Lower-casing the full path gives one name to every spelling of a folder that differs only in
  // case or in being relative.
  CharLowerBuffW(full, length);
  char16_t name[kActivationNameUnits + 1];
  formatActivationName(activationHash(std::u16string_view(reinterpret_cast<const char16_t*>(full), length)), name);
  return std::wstring(reinterpret_cast<const wchar_t*>(name));
}

bool waitForText(const std::wstring& file, const std::string& text, DWORD limitMs) {
  ULONGLONG deadline = GetTickCount64() + limitMs;
  do {
    std::string content;
    if (readFile(file, content) && content.find(text) != std::string::npos) return true;
    Sleep(50);
  } while (GetTickCount64() < deadline);
  return false;
}

}  // namespace vell::testing
