// The stand-in engine's log: every entry point call, every callback it makes
// and every event of note is one JSON line appended to the file named by
// VELL_STANDIN_LOG (nothing is written when it is unset). Lines carry the
// process id, the role of the process ("browser" or "content"), a per-library
// sequence number, a kind ("call", "callback", "event", "fault") and a name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vell::standin {

enum class ProcessRole { Browser, Content };
void setProcessRole(ProcessRole role);
ProcessRole processRole();

// One line, filled field by field and written by `emit`.
class LogEntry {
 public:
  LogEntry(std::string_view kind, std::string_view name);

  LogEntry& page(std::uint64_t pageId);  // also what the control port's waits match
  LogEntry& text(std::string_view key, std::string_view value);  // any bytes; made well-formed
  LogEntry& number(std::string_view key, std::int64_t value);
  LogEntry& unsignedNumber(std::string_view key, std::uint64_t value);
  LogEntry& flag(std::string_view key, bool value);
  LogEntry& null(std::string_view key);

  // Writes the line and hands it to the sink; returns its sequence number.
  std::uint64_t emit();

 private:
  static void checkKey(std::string_view key);
  enum class Type { Text, Signed, Unsigned, Bool, Null };
  struct Field {
    std::string key;
    Type type;
    std::string text;
    std::int64_t signedValue = 0;
    std::uint64_t unsignedValue = 0;
    bool flag = false;
  };
  std::string kind_;
  std::string name_;
  std::uint64_t page_ = 0;
  std::vector<Field> fields_;
};

// Receives every emitted line (the browser side keeps them for the control
// port's "wait" and "events").
struct LoggedLine {
  std::uint64_t sequence;
  std::string kind;
  std::string name;
  std::uint64_t page;
  std::string json;
};
using LogSink = void (*)(const LoggedLine& line);
void setLogSink(LogSink sink);

// Names this library in its lines ("WebKit2" or "JavaScriptCore").
void setLogLibrary(std::string_view library);

// What the real engine would do with a call that crashes it: the stand-in
// logs a "fault" line, says so on standard error and ends the process with
// an access-violation status, so that the test that made the call fails.
[[noreturn]] void engineFault(std::string_view name, std::string_view message);

// Texts longer than this are cut in log lines (with "<key>Cut": true).
inline constexpr std::size_t kMaxLoggedText = 64 * 1024;

}  // namespace vell::standin
