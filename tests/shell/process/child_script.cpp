/*
 * Puts a script into a temp folder and publishes its path, with that of a log file, through two
 * environment variables of the test process, so a process launched afterwards inherits both. The
 * variables belong to the whole process: the object constructed last decides what the next launch
 * sees, and destroying either of two objects clears them for both. The log is read again from disk
 * on each call, so a test can poll it while the child still writes.
 */
#include "tests/shell/process/child_script.h"

#include <windows.h>

#include <atomic>
#include <fstream>
#include <sstream>

namespace vell::test {
namespace {

std::atomic<int> scriptCounter{0};

std::wstring widen(const std::string& text) {
  wchar_t buffer[4096];
  // The length -1 converts the terminator too, so the buffer ends as a C string. Text that needs
  // more than 4096 units gives 0 and thus an empty string.
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, buffer, 4096);
  return length > 0 ? std::wstring(buffer) : std::wstring();
}

std::string narrow(const std::wstring& text) {
  char buffer[8192];
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, buffer, sizeof buffer, nullptr, nullptr);
  return length > 0 ? std::string(buffer) : std::string();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream file(widen(path).c_str(), std::ios::binary | std::ios::trunc);
  file << text;
}

}  // namespace

std::string windowsPath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string scriptedChildPath() { return windowsPath(VELL_SCRIPTED_CHILD); }

ChildScript::ChildScript(const std::string& script) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  folder_ = narrow(temp) + "vell-child-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(scriptCounter++);
  CreateDirectoryW(widen(folder_).c_str(), nullptr);
  const std::string scriptPath = folder_ + "\\script.txt";
  logPath_ = folder_ + "\\log.txt";
  writeFile(scriptPath, script);
  // A process id that comes round again can meet a folder left by an earlier run, whose log lines
  // would pass for this child's.
  DeleteFileW(widen(logPath_).c_str());
  SetEnvironmentVariableW(L"VELL_CHILD_SCRIPT", widen(scriptPath).c_str());
  SetEnvironmentVariableW(L"VELL_CHILD_LOG", widen(logPath_).c_str());
}

ChildScript::~ChildScript() {
  SetEnvironmentVariableW(L"VELL_CHILD_SCRIPT", nullptr);
  SetEnvironmentVariableW(L"VELL_CHILD_LOG", nullptr);
}

std::string ChildScript::extraScript(const std::string& name, const std::string& script) {
  const std::string path = folder_ + "\\" + name;
  writeFile(path, script);
  return path;
}

std::vector<std::string> ChildScript::log() const {
  std::ifstream file(widen(logPath_).c_str(), std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(file, line)) lines.push_back(line);
  return lines;
}

std::string ChildScript::waitForNote(const std::string& prefix, int ms) const {
  const ULONGLONG giveUp = GetTickCount64() + static_cast<ULONGLONG>(ms);
  for (;;) {
    for (const std::string& line : log()) {
      if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    }
    // Checked after a look at the log, so even `ms` 0 looks once.
    if (GetTickCount64() > giveUp) return "";
    Sleep(5);
  }
}

}  // namespace vell::test
