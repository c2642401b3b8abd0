// The Lua script manager's command, from the program's start to its editor
// window shown, against a whole run of the example plug-in's command in the
// same run. Both programs talk to a scripted browser end on pipes: the
// handshake, commands.run, and one answer per request.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench_table.h"

namespace {

constexpr int kRounds = 15;

// The folder name serves twice, as in VellExamplePlugin/VellExamplePlugin.exe under the output
// folder. Bytes are widened one by one, which is right for ASCII paths.
std::wstring programPath(const char* folder) {
  const std::string path = std::string(VELL_PLUGIN_OUT_DIR) + "/" + folder + "/" + folder + ".exe";
  return std::wstring(path.begin(), path.end());
}

// One program under test with the parent's ends of its two pipes. The order is start, handshake,
// any exchange of lines, then finish, which closes the handles; pending keeps bytes read past the
// last line returned.
struct Child {
  PROCESS_INFORMATION process{};
  HANDLE toChild = nullptr;
  HANDLE fromChild = nullptr;
  std::string pending;

  bool start(const std::wstring& program) {
    // TRUE makes both ends of each pipe inheritable, which the child needs for its own ends.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE childIn = nullptr;
    HANDLE childOut = nullptr;
    if (!CreatePipe(&childIn, &toChild, &inherit, 0) || !CreatePipe(&fromChild, &childOut, &inherit, 0)) return false;
    // The parent's ends must not be inherited: a child holding the write end of its own input
    // would see no end of input when the parent closes it.
    SetHandleInformation(toChild, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(fromChild, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // Quoted for paths with spaces, and kept in a string of its own because CreateProcessW may
    // write to the command line.
    std::wstring command = L"\"" + program + L"\"";
    const BOOL started =
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    // The parent drops the child's ends whether or not the start worked. If it kept childOut,
    // readLine would wait forever after the child's exit.
    CloseHandle(childIn);
    CloseHandle(childOut);
    return started != FALSE;
  }

  void write(const std::string& line) {
    // A newline ends each message, and readLine splits on the same character.
    const std::string bytes = line + "\n";
    DWORD written = 0;
    WriteFile(toChild, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }

  // The next line the program writes; empty when its output ends.
  std::string readLine() {
    for (;;) {
      // Looks at buffered bytes before reading more, since one read may bring several lines or
      // part of one. With "ab\ncd" pending it returns "ab" and keeps "cd".
      const std::size_t end = pending.find('\n');
      if (end != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        return line;
      }
      char buffer[4096];
      DWORD got = 0;
      // At the end of the output an unfinished line is dropped. A blank line gives an empty string
      // too, so the callers' loops stop at either.
      if (!ReadFile(fromChild, buffer, sizeof buffer, &got, nullptr) || got == 0) return {};
      pending.append(buffer, got);
    }
  }

  // Sends both requests at once without waiting for the first answer. The arguments go into the
  // JSON unescaped, so they must hold no quotes or backslashes.
  void handshake(const std::string& pluginId, const std::string& permission, const std::string& command) {
    write(R"({"jsonrpc":"2.0","id":"h:1","method":"plugin.initialize","params":{"apiVersion":2,"pluginId":")" +
          pluginId + R"(","permissions":[")" + permission +
          R"("],"browserWindow":0,"darkMode":false,"requestLimit":256}})");
    write(R"({"jsonrpc":"2.0","id":"h:2","method":"commands.run","params":{"id":")" + command + R"("}})");
  }

  void finish() {
    // Closing the input first lets a program that reads until the end leave by itself; after ten
    // seconds it is killed.
    if (toChild != nullptr) CloseHandle(toChild);
    if (WaitForSingleObject(process.hProcess, 10000) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 9);
    if (fromChild != nullptr) CloseHandle(fromChild);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
};

// The id member of a request line ("p:…").
std::string requestId(const std::string& line) {
  const std::size_t at = line.find("\"id\":\"p:");
  if (at == std::string::npos) return {};
  // Skips the six characters before the value, so "id":"p:7" gives p:7. Answers to the handshake
  // carry h: ids, do not match and give an empty string.
  const std::size_t start = at + 6;
  return line.substr(start, line.find('"', start) - start);
}

struct Search {
  DWORD pid;
  HWND found;
};

// Looks for a visible window of the child's process with the editor's class. FALSE ends the
// enumeration at the first match, TRUE goes on.
BOOL CALLBACK findEditor(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  wchar_t name[32];
  if (pid == search->pid && IsWindowVisible(window) && GetClassNameW(window, name, 32) > 0 &&
      wcscmp(name, L"VellLuaEditor") == 0) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

double milliseconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Start to the editor window shown, the browser end answering on a thread:
// an empty script list and empty settings.
double editorStart() {
  Child child;
  const auto begin = std::chrono::steady_clock::now();
  if (!child.start(programPath("VellLuaManager"))) return -1;
  child.handshake("vell.lua-manager", "lua.scripts.manage", "edit");
  // Answers on a second thread, because this one is busy polling for the window. The thread ends
  // when the child's output closes.
  std::thread browser([&child] {
    for (std::string line = child.readLine(); !line.empty(); line = child.readLine()) {
      const std::string id = requestId(line);
      if (id.empty()) continue;
      // The script list is answered with an empty array, all other requests with an empty object.
      const bool list = line.find("\"method\":\"lua.scripts.list\"") != std::string::npos;
      child.write(R"({"jsonrpc":"2.0","id":")" + id + R"(","result":)" + (list ? "[]" : "{}") + "}");
    }
  });
  Search search{child.process.dwProcessId, nullptr};
  // Polls about every millisecond, so the figure can be late by roughly one pass, and gives up
  // after 30 seconds.
  while (search.found == nullptr && milliseconds(begin) < 30000) {
    EnumWindows(findEditor, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) Sleep(1);
  }
  // Taken before the close message, so the editor's shutdown is not counted.
  const double shown = milliseconds(begin);
  if (search.found != nullptr) PostMessageW(search.found, WM_CLOSE, 0, 0);
  // The process must be gone before the join, since the answering thread may be blocked reading
  // its output. The join in turn comes before finish, which closes the handles that thread uses.
  if (WaitForSingleObject(child.process.hProcess, 10000) == WAIT_TIMEOUT) TerminateProcess(child.process.hProcess, 9);
  browser.join();
  child.finish();
  return search.found != nullptr ? shown : -1;
}

// A whole run of the example plug-in's command: start to exit.
double exampleRun() {
  Child child;
  const auto begin = std::chrono::steady_clock::now();
  if (!child.start(programPath("VellExamplePlugin"))) return -1;
  child.handshake("vell.example", "tabs.read", "run");
  // One thread is enough here, as there is no window to watch. The loop answers until the program
  // closes its output, and the wait for its exit still counts towards the time.
  for (std::string line = child.readLine(); !line.empty(); line = child.readLine()) {
    const std::string id = requestId(line);
    if (!id.empty()) {
      child.write(R"({"jsonrpc":"2.0","id":")" + id + R"(","result":{"id":"1","title":"t","url":"http://a.test/"}})");
    }
  }
  WaitForSingleObject(child.process.hProcess, 10000);
  const double ran = milliseconds(begin);
  child.finish();
  return ran;
}

}  // namespace

int main() {
  std::vector<double> editor;
  std::vector<double> example;
  for (int round = 0; round < kRounds; ++round) {
    const double shown = editorStart();
    const double ran = exampleRun();
    // Both functions return -1 on failure; one failure ends the bench, so no such value enters a
    // median.
    if (shown < 0 || ran < 0) {
      std::fprintf(stderr, "lua_editor_start_bench: a program did not start or show its window\n");
      return 1;
    }
    editor.push_back(shown);
    example.push_back(ran);
  }
  vell::bench::printRow("lua manager command to editor shown", vell::bench::median(editor), "ms",
                        vell::bench::median(example));
  return 0;
}
