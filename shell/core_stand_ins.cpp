// Stand-ins for the browser core's entry points until the core is built.
// Each appends what it receives as one tab-separated line to the file named
// by the test-only environment variable VELL_TEST_CORE_LOG (nothing when it
// is not set), so that tests of the shell can see what reached the core.
// VELL_TEST_CORE_START=fail makes the start-up fail.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "common/text.h"
#include "shell/core_calls.h"
#include "shell/platform.h"

namespace vell {
namespace {

using LogLine = FixedText<16383>;

void appendWide(LogLine& line, const wchar_t* text) {
  char utf8[4 * kWideUnits];
  if (text != nullptr && wideToUtf8(text, utf8, sizeof utf8)) line.append(utf8);
}

// Several processes may write at once (a second start beside the running
// one), so the file is shared for writing and each line is one append.
void writeLogLine(LogLine& line) {
  wchar_t path[kWideUnits];
  DWORD length = GetEnvironmentVariableW(L"VELL_TEST_CORE_LOG", path, kWideUnits);
  if (length == 0 || length >= kWideUnits) return;
  if (!line.append("\n")) return;
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line.c_str(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

bool startUpShouldFail() {
  wchar_t value[16];
  DWORD length = GetEnvironmentVariableW(L"VELL_TEST_CORE_START", value, 16);
  return length > 0 && length < 16 && std::wcscmp(value, L"fail") == 0;
}

}  // namespace

bool startBrowserCore(int argc, wchar_t** argv) {
  LogLine line;
  line.assign("startBrowserCore");
  for (int i = 0; i < argc; ++i) {
    line.append("\t");
    appendWide(line, argv[i]);
  }
  writeLogLine(line);
  return !startUpShouldFail();
}

void runBrowserCommand(BrowserCommand command, std::uint64_t argument, const char* text) {
  char numbers[48];
  std::snprintf(numbers, sizeof numbers, "\t%u\t%llu\t", static_cast<unsigned>(command),
                static_cast<unsigned long long>(argument));
  LogLine line;
  line.assign("runBrowserCommand");
  line.append(numbers);
  if (text != nullptr) line.append(text);
  writeLogLine(line);
}

bool openHandedOverUrl(const char* text) {
  LogLine line;
  line.assign("openHandedOverUrl\t");
  if (text != nullptr) line.append(text);
  writeLogLine(line);
  return true;
}

// The least of the address test: an http or https address in valid UTF-8.
bool normalizeStartupUrl(char* text) {
  LogLine line;
  line.assign("normalizeStartupUrl\t");
  if (text != nullptr) line.append(text);
  writeLogLine(line);
  if (text == nullptr) return false;
  std::string_view address(text);
  return isValidUtf8(address) &&
         (asciiStartsWithIgnoreCase(address, "http://") || asciiStartsWithIgnoreCase(address, "https://"));
}

}  // namespace vell
