/*
 * Lets a test drive the engine from its own thread. prepareTestFiles puts the log path and the
 * control port setting into the environment, loadEngine fills the function table, and
 * ControlClient then finds the real port in the log and exchanges one line per command. Waiting
 * goes through pumpUntil, which keeps dispatching the thread's messages, because the engine's work
 * may depend on them. The log and the fixture server's request log are read anew on each call and
 * picked apart with jsonMember.
 */
#include "tests/standin/engine_harness.h"

#include <winsock2.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/json.h"

namespace vell::standin::test {

std::wstring widen(const std::string& text) {
  // MultiByteToWideChar fails on a length of 0, so an empty text is answered here. The first call
  // below measures and the second converts; as the length is given, no NUL is counted.
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::wstring packagedEngineFolder() { return std::wstring(VELL_TEST_OUT_DIR_W) + L"\\engine"; }

std::wstring variantEngineFolder(const wchar_t* variant) {
  return std::wstring(VELL_TEST_VARIANTS_DIR_W) + L"\\" + variant + L"\\engine";
}

TestFiles prepareTestFiles() {
  static std::atomic<int> counter{0};
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  TestFiles files;
  // The process id and tick count separate runs, and the counter separates two calls within the
  // same tick. The temporary path already ends with a backslash.
  files.prefix = std::wstring(temp) + L"vell-standin-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter.fetch_add(1));
  files.logPath = files.prefix + L".jsonl";
  // The environment belongs to the whole process, so a later call replaces the log path of an
  // earlier one.
  SetEnvironmentVariableW(L"VELL_STANDIN_LOG", files.logPath.c_str());
  SetEnvironmentVariableW(L"VELL_STANDIN_CONTROL_PORT", L"0");
  return files;
}

namespace {

// A folder with everything in it; the shell's operation takes a list that
// ends with two NULs.
void removeFolderTree(const std::wstring& folder) {
  std::wstring list = folder;
  // This adds the first NUL and c_str() supplies the second.
  list.push_back(L'\0');
  SHFILEOPSTRUCTW operation{};
  operation.wFunc = FO_DELETE;
  operation.pFrom = list.c_str();
  operation.fFlags = FOF_NO_UI;
  SHFileOperationW(&operation);
}

}  // namespace

void removeTestFiles(const TestFiles& files) {
  // The search returns bare names, so the folder with its backslash is cut from the prefix:
  // "C:\T\vell-1" gives "C:\T\".
  const std::wstring folder = files.prefix.substr(0, files.prefix.find_last_of(L'\\') + 1);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((files.prefix + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring path = folder + found.cFileName;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      removeFolderTree(path);
    } else {
      DeleteFileW(path.c_str());
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

bool loadEngine(const std::wstring& folder, Engine& engine) {
  // As the browser loads it: dependencies from the engine folder and the
  // system folder only.
  const std::wstring path = folder + L"\\WebKit2.dll";
  // LOAD_LIBRARY_SEARCH_USER_DIRS covers folders added this way, so the engine folder has to be
  // added before the load. AddDllDirectory needs an absolute path.
  AddDllDirectory(folder.c_str());
  engine.library = LoadLibraryExW(path.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                                      LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (engine.library == nullptr) return false;
#define VELL_ENGINE_RESOLVE(name, returnType, parameters) \
  engine.name = reinterpret_cast<name##Fn>(reinterpret_cast<void*>(GetProcAddress(engine.library, #name)));
  // The table's list of names is expanded once more, with one lookup per name. A name that isn't
  // exported leaves a null slot and does not make the load fail.
  VELL_WEBKIT_FUNCTIONS(VELL_ENGINE_RESOLVE)
#undef VELL_ENGINE_RESOLVE
  return true;
}

bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    MSG message;
    // The queue is emptied before the condition is asked, so even a timeout of 0 handles waiting
    // messages and checks once.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    // The wait ends at a new message or after at most 20 ms, since a grown log file or arrived
    // socket data posts no message. Near the deadline the wait is shorter: with 7 ms left it is 7.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 20)),
                              QS_ALLINPUT);
  }
}

void pumpFor(DWORD milliseconds) {
  // The condition never holds, so the pump runs for the full time.
  pumpUntil([] { return false; }, milliseconds);
}

namespace {

std::string readWholeFile(const std::wstring& path) {
  // The sharing flags allow reading while another handle still writes to the file. A file that
  // can't be opened reads as empty, so callers can poll for one that doesn't exist yet.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string content;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) content.append(buffer, read);
  CloseHandle(file);
  return content;
}

std::vector<std::string> lines(const std::string& content) {
  std::vector<std::string> result;
  std::istringstream stream(content);
  std::string line;
  while (std::getline(stream, line)) {
    if (!line.empty()) result.push_back(line);
  }
  return result;
}

std::string environment(const char* name) {
  char value[4096];
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof(value));
  // When the buffer is too small the call returns the needed size, NUL included, so a value of
  // 4096 or more characters is treated like an unset one.
  return length > 0 && length < sizeof(value) ? std::string(value, length) : std::string();
}

}  // namespace

std::string jsonMember(const std::string& json, const std::string& path) {
  Arena arena;
  auto parsed = json::parse(json, arena);
  if (!parsed) return {};
  const json::Value* value = *parsed;
  std::size_t start = 0;
  // For "a.b" the first round looks up "a" and moves start to 2, the second looks up "b" and ends.
  // A step into something that isn't an object gives "", just like a missing member or a text that
  // doesn't parse.
  while (value != nullptr && start <= path.size()) {
    std::size_t dot = path.find('.', start);
    if (dot == std::string::npos) dot = path.size();
    const std::string key = path.substr(start, dot - start);
    if (!value->isObject()) return {};
    value = value->find(key);
    start = dot + 1;
    if (dot == path.size()) break;
  }
  if (value == nullptr) return {};
  if (value->isString()) return std::string(value->string());
  if (value->isNumber()) return std::string(value->numberText());
  if (value->isBool()) return value->boolean() ? "true" : "false";
  if (value->isNull()) return "null";
  // Objects and arrays have no text form here; the fixed word keeps them apart from an absent
  // member.
  return "(composite)";
}

std::string LogLine::member(const std::string& key) const { return jsonMember(json, key); }

std::vector<LogLine> readLog(const std::wstring& logPath) {
  std::vector<LogLine> result;
  for (const std::string& text : lines(readWholeFile(logPath))) {
    LogLine line;
    line.json = text;
    line.kind = jsonMember(text, "kind");
    line.name = jsonMember(text, "name");
    line.process = jsonMember(text, "process");
    const std::string page = jsonMember(text, "page");
    // std::stoull throws on an empty text, so a line without a page gets 0.
    line.page = page.empty() ? 0 : std::stoull(page);
    result.push_back(std::move(line));
  }
  return result;
}

// The result points into the caller's vector and is valid as long as that vector lives unchanged.
const LogLine* findLine(const std::vector<LogLine>& lines, const std::string& kind, const std::string& name) {
  for (const LogLine& line : lines) {
    if (line.kind == kind && line.name == name) return &line;
  }
  return nullptr;
}

unsigned fixturePort() {
  const std::string port = environment("VELL_FIXTURE_PORT");
  // An unset port reads as 0, and fixtureUrl then builds an address with port 0.
  return port.empty() ? 0 : static_cast<unsigned>(std::stoul(port));
}

std::string fixtureUrl(const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(fixturePort()) + path;
}

std::vector<FixtureRequest> fixtureRequests() {
  std::vector<FixtureRequest> result;
  for (const std::string& text : lines(readWholeFile(widen(environment("VELL_FIXTURE_REQUEST_LOG"))))) {
    result.push_back({jsonMember(text, "path"), jsonMember(text, "host"), jsonMember(text, "userAgent")});
  }
  return result;
}

ControlClient::ControlClient(const std::wstring& logPath) {
  std::string port;
  // The port is not known beforehand: the log is read again until its controlListening event names
  // one, for up to 10 seconds. On failure the constructor just returns, and connected() stays
  // false.
  pumpUntil([&] {
    const auto log = readLog(logPath);
    const LogLine* line = findLine(log, "event", "controlListening");
    if (line != nullptr) port = line->member("port");
    return !port.empty();
  }, 10000);
  if (port.empty()) return;
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET connection = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(std::stoul(port)));
  if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    closesocket(connection);
    return;
  }
  // Switched after connecting, so connect() itself still waits for its result, while later reads
  // return at once and leave time for the pump.
  u_long nonBlocking = 1;
  ioctlsocket(connection, FIONBIO, &nonBlocking);
  socket_ = connection;
}

ControlClient::~ControlClient() {
  if (connected()) closesocket(static_cast<SOCKET>(socket_));
}

std::string ControlClient::command(const std::string& line, DWORD timeoutMs) {
  if (!connected()) return {};
  const SOCKET connection = static_cast<SOCKET>(socket_);
  const std::string request = line + "\n";
  std::size_t sent = 0;
  // send may take only part of the request, so the rest is offered again. When the socket's buffer
  // is full, messages are pumped for 5 ms before the next try.
  while (sent < request.size()) {
    const int written = send(connection, request.data() + sent, static_cast<int>(request.size() - sent), 0);
    if (written > 0) {
      sent += static_cast<std::size_t>(written);
    } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
      pumpFor(5);
    } else {
      return {};
    }
  }
  std::string reply;
  pumpUntil([&] {
    char chunk[65536];
    for (;;) {
      const int received = recv(connection, chunk, sizeof(chunk), 0);
      // Nothing to read yet, a closed connection and an error all end the reading here; without a
      // whole line the wait goes on until the timeout and the reply stays empty.
      if (received <= 0) break;
      buffered_.append(chunk, static_cast<std::size_t>(received));
    }
    const std::size_t newline = buffered_.find('\n');
    if (newline == std::string::npos) return false;
    // Bytes after the line feed stay in buffered_ for the next call, and a line that arrives in
    // pieces is gathered there over several rounds.
    reply = buffered_.substr(0, newline);
    buffered_.erase(0, newline + 1);
    return true;
  }, timeoutMs);
  return reply;
}

// Takes over the caller's reference and releases it, so the string must not be used afterwards. A
// null one gives "(null)", which differs from an empty string.
std::string takeString(const Engine& engine, WKStringRef string) {
  if (string == nullptr) return "(null)";
  std::string text(engine.WKStringGetMaximumUTF8CStringSize(string), '\0');
  const size_t written = engine.WKStringGetUTF8CString(string, text.data(), text.size());
  // The written count includes the closing NUL, so 6 bytes for "hello" leave 5.
  text.resize(written > 0 ? written - 1 : 0);
  engine.WKRelease(string);
  return text;
}

std::string takeUrl(const Engine& engine, WKURLRef url) {
  if (url == nullptr) return "(null)";
  // The copied string is released by takeString, the address itself below.
  const std::string text = takeString(engine, engine.WKURLCopyString(url));
  engine.WKRelease(url);
  return text;
}

HWND createHostWindow() {
  // A class name can be registered once per process, so the static initialiser does it on the
  // first call and later calls just create windows.
  static const bool registered = [] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VellStandinTestHost";
    return RegisterClassW(&windowClass) != 0;
  }();
  (void)registered;
  return CreateWindowExW(0, L"VellStandinTestHost", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

}  // namespace vell::standin::test
