// A small scriptable console program for the plug-in process and run tests
// under Wine. It is started without a command line, as the browser starts
// plug-ins, so it takes its instructions from the environment:
//   VELL_CHILD_SCRIPT  a script file, one instruction a line
//   VELL_CHILD_LOG     a file that records what the program read, and notes
//
// Instructions (texts take the escapes \n \r \t \0 \\ and \xHH):
//   read              reads one line of input into the log (or "<eof>")
//   readall           reads lines into the log until the input ends
//   line TEXT         writes TEXT and a line feed to the output
//   raw TEXT          writes TEXT as it is
//   repeat N C        writes the character C N times
//   stderr N          writes N bytes to standard error
//   sleep MS          waits
//   closeout          closes the output
//   exit CODE         ends with the exit code
//   logpid            notes "pid N" in the log
//   spawn SCRIPT      starts this program again with SCRIPT as its script,
//                     inheriting nothing, and notes "grandchild N" in the log
//   cwd               writes the current folder as a line
//   env NAME          writes the variable's value as a line
// The end of the script ends the program with exit code 0.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

HANDLE input = nullptr;
HANDLE output = nullptr;
std::wstring logPath;

std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    switch (next) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '0': out += '\0'; break;
      case 'x':
        out += static_cast<char>(std::strtoul(text.substr(i + 1, 2).c_str(), nullptr, 16));
        i += 2;
        break;
      default: out += next; break;
    }
  }
  return out;
}

void note(const std::string& text) {
  if (logPath.empty()) return;
  HANDLE file = CreateFileW(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string line = text + "\n";
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

void writeAll(HANDLE handle, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr)) return;
    done += written;
  }
}

// Input read ahead of a line end.
std::string pendingInput;

// One line of input without its line feed; false at the end of the input.
bool readLine(std::string& line) {
  for (;;) {
    const std::size_t end = pendingInput.find('\n');
    if (end != std::string::npos) {
      line = pendingInput.substr(0, end);
      pendingInput.erase(0, end + 1);
      return true;
    }
    char chunk[4096];
    DWORD got = 0;
    if (!ReadFile(input, chunk, sizeof chunk, &got, nullptr) || got == 0) return false;
    pendingInput.append(chunk, got);
  }
}

std::wstring widen(const std::string& text) {
  wchar_t buffer[4096];
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, buffer, 4096);
  return length > 0 ? std::wstring(buffer) : std::wstring();
}

std::string narrow(const wchar_t* text) {
  char buffer[8192];
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr);
  return length > 0 ? std::string(buffer) : std::string();
}

void spawn(const std::string& script) {
  wchar_t self[4096];
  GetModuleFileNameW(nullptr, self, 4096);
  SetEnvironmentVariableW(L"VELL_CHILD_SCRIPT", widen(script).c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;  // no standard handles at all
  PROCESS_INFORMATION started{};
  if (CreateProcessW(self, nullptr, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                     &started)) {
    note("grandchild " + std::to_string(started.dwProcessId));
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
  } else {
    note("spawn failed " + std::to_string(GetLastError()));
  }
}

int run(const std::string& script) {
  std::size_t start = 0;
  while (start < script.size()) {
    std::size_t end = script.find('\n', start);
    if (end == std::string::npos) end = script.size();
    std::string instruction = script.substr(start, end - start);
    start = end + 1;
    if (!instruction.empty() && instruction.back() == '\r') instruction.pop_back();
    const std::size_t space = instruction.find(' ');
    const std::string word = instruction.substr(0, space);
    const std::string argument = space == std::string::npos ? "" : instruction.substr(space + 1);
    std::string line;
    if (word == "read") {
      note(readLine(line) ? line : "<eof>");
    } else if (word == "readall") {
      while (readLine(line)) note(line);
      note("<eof>");
    } else if (word == "line") {
      writeAll(output, unescape(argument) + "\n");
    } else if (word == "raw") {
      writeAll(output, unescape(argument));
    } else if (word == "repeat") {
      const std::size_t space2 = argument.find(' ');
      writeAll(output, std::string(std::strtoul(argument.c_str(), nullptr, 10), argument.at(space2 + 1)));
    } else if (word == "stderr") {
      writeAll(GetStdHandle(STD_ERROR_HANDLE), std::string(std::strtoul(argument.c_str(), nullptr, 10), 'e'));
    } else if (word == "sleep") {
      Sleep(std::strtoul(argument.c_str(), nullptr, 10));
    } else if (word == "closeout") {
      CloseHandle(output);
      output = nullptr;
    } else if (word == "exit") {
      return std::atoi(argument.c_str());
    } else if (word == "logpid") {
      note("pid " + std::to_string(GetCurrentProcessId()));
    } else if (word == "spawn") {
      spawn(argument);
    } else if (word == "cwd") {
      wchar_t folder[4096];
      GetCurrentDirectoryW(4096, folder);
      writeAll(output, narrow(folder) + "\n");
    } else if (word == "env") {
      wchar_t value[4096] = L"";
      GetEnvironmentVariableW(widen(argument).c_str(), value, 4096);
      writeAll(output, narrow(value) + "\n");
    }
  }
  return 0;
}

std::string readScript() {
  wchar_t path[4096];
  if (GetEnvironmentVariableW(L"VELL_CHILD_SCRIPT", path, 4096) == 0) return "";
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  std::string text;
  char chunk[65536];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
  CloseHandle(file);
  return text;
}

}  // namespace

int main() {
  input = GetStdHandle(STD_INPUT_HANDLE);
  output = GetStdHandle(STD_OUTPUT_HANDLE);
  wchar_t path[4096];
  if (GetEnvironmentVariableW(L"VELL_CHILD_LOG", path, 4096) > 0) logPath = path;
  return run(readScript());
}
