// Helpers of the stand-in engine tests under Wine: the engine loaded by name
// like the browser loads it, per-test folders and environment, a message
// pump, the engine's JSON log and the control port.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "engineapi/engine_entry_points.h"

namespace vell::standin::test {

// Every WebKit2.dll entry point, resolved by name (null when missing).
struct Engine {
  HMODULE library = nullptr;
#define VELL_ENGINE_SLOT(name, returnType, parameters) name##Fn name = nullptr;
  VELL_WEBKIT_FUNCTIONS(VELL_ENGINE_SLOT)
#undef VELL_ENGINE_SLOT
};

// The packaged engine folder (out/engine) and the variant folders.
std::wstring packagedEngineFolder();
std::wstring variantEngineFolder(const wchar_t* variant);

// Fresh file names for this test in the temporary folder (all beginning with
// `prefix`), with the engine's log and control port set in the environment
// (VELL_STANDIN_LOG, VELL_STANDIN_CONTROL_PORT=0).
struct TestFiles {
  std::wstring prefix;
  std::wstring logPath;
};
TestFiles prepareTestFiles();
// Deletes every file and folder (with its contents) that begins with the prefix.
void removeTestFiles(const TestFiles& files);

// Loads WebKit2.dll from `folder` and resolves every name. False when the
// library does not load.
bool loadEngine(const std::wstring& folder, Engine& engine);

// Runs the thread's messages until `done` or the timeout; true when done.
bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 20000);
void pumpFor(DWORD milliseconds);

// The engine log's lines, parsed as far as the tests need them.
struct LogLine {
  std::string json;
  std::string kind;
  std::string name;
  std::string process;
  unsigned long long page = 0;
  // A text or number member as text ("" when absent).
  std::string member(const std::string& key) const;
};
std::vector<LogLine> readLog(const std::wstring& logPath);
// The first line of that kind and name, or nullptr.
const LogLine* findLine(const std::vector<LogLine>& lines, const std::string& kind, const std::string& name);

// The fixture server's port and its request log (one JSON line per request).
unsigned fixturePort();
std::string fixtureUrl(const std::string& path);
struct FixtureRequest {
  std::string path;
  std::string host;
  std::string userAgent;
};
std::vector<FixtureRequest> fixtureRequests();

// A connection to the engine's control port. Waiting for a reply pumps the
// thread's messages, since commands run on the browser thread.
class ControlClient {
 public:
  explicit ControlClient(const std::wstring& logPath);
  ~ControlClient();
  bool connected() const { return socket_ != ~static_cast<uintptr_t>(0); }
  // The JSON reply line ("" when the connection failed).
  std::string command(const std::string& line, DWORD timeoutMs = 20000);

 private:
  uintptr_t socket_ = ~static_cast<uintptr_t>(0);
  std::string buffered_;
};

// A member of a JSON text, as text ("" when absent): strings unescaped,
// numbers and booleans as written. `path` is a dot-separated member path.
std::string jsonMember(const std::string& json, const std::string& path);

// Engine strings and addresses as UTF-8 (released after reading).
std::string takeString(const Engine& engine, WKStringRef string);
std::string takeUrl(const Engine& engine, WKURLRef url);

// A hidden top-level window to host views.
HWND createHostWindow();

std::wstring widen(const std::string& text);

}  // namespace vell::standin::test
