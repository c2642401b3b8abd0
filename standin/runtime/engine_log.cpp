/*
 * Builds log lines as JSON objects, appends them to a file named by an environment variable, and
 * passes each to an optional sink. A LogEntry gathers fields through chained calls, and nothing is
 * written until emit(). One mutex guards the sequence number, the library name and the file, so
 * lines land in the file in sequence order; the role and the sink are atomics, readable without
 * it. engineFault logs through the same path and then ends the process.
 */
#include "standin/runtime/engine_log.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "common/defect.h"
#include "standin/model/json_build.h"
#include "standin/model/text_codec.h"

namespace vell::standin {
namespace {

std::atomic<int> gRole{static_cast<int>(ProcessRole::Browser)};
std::atomic<LogSink> gSink{nullptr};
std::mutex gWriteMutex;  // keeps this library's lines whole and in order
// Counts the lines of this library in this process only; in a shared file, pid and library tell
// apart lines with equal numbers.
std::uint64_t gSequence = 0;
HANDLE gFile = INVALID_HANDLE_VALUE;
bool gFileOpened = false;
std::string gLibrary = "WebKit2";
// Taken when this library's globals are initialized; the "ms" of a line counts from here.
const ULONGLONG gStartTick = GetTickCount64();

// Opened on first use; FILE_APPEND_DATA makes every write an append, so the
// browser and content processes can share one file.
HANDLE logFile() {
  // Callers must hold gWriteMutex. The flag is set before the attempt, so a missing variable or a
  // failed open is not tried again and the process goes on without a file.
  if (!gFileOpened) {
    gFileOpened = true;
    wchar_t path[2048];
    const DWORD length = GetEnvironmentVariableW(L"VELL_STANDIN_LOG", path, 2048);
    // For a value that does not fit, the call returns the size it needs, not the length copied;
    // the upper bound rejects that case.
    if (length > 0 && length < 2048) {
      gFile = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
  }
  return gFile;
}

}  // namespace

void setProcessRole(ProcessRole role) { gRole.store(static_cast<int>(role), std::memory_order_release); }
ProcessRole processRole() { return static_cast<ProcessRole>(gRole.load(std::memory_order_acquire)); }
void setLogSink(LogSink sink) { gSink.store(sink, std::memory_order_release); }
void setLogLibrary(std::string_view library) {
  std::lock_guard lock(gWriteMutex);
  gLibrary = std::string(library);
}

LogEntry::LogEntry(std::string_view kind, std::string_view name) : kind_(kind), name_(name) {}

// The members every line has; a field must not repeat one (a strict reader
// refuses a line with a repeated member).
void LogEntry::checkKey(std::string_view key) {
  static constexpr std::string_view kReserved[] = {"seq", "pid", "process", "library", "ms", "kind", "name", "page"};
  // "page" is refused even for an entry that has no page. Only these fixed names are compared, so
  // keeping an entry's own keys distinct is up to the caller.
  for (std::string_view reserved : kReserved) check(key != reserved, "a log field repeats a member every line has");
}

LogEntry& LogEntry::page(std::uint64_t pageId) {
  page_ = pageId;
  return *this;
}

LogEntry& LogEntry::text(std::string_view key, std::string_view value) {
  checkKey(key);
  Field field{std::string(key), Type::Text, {}};
  if (value.size() > kMaxLoggedText) {
    // The cut counts bytes and may split a character; wellFormedUtf8 turns the broken end into
    // U+FFFD.
    field.text = wellFormedUtf8(value.substr(0, kMaxLoggedText));
    fields_.push_back(std::move(field));
    // Adds a second field so that readers can tell a shortened text: a long "body" is followed by
    // "bodyCut": true.
    return flag(std::string(key) + "Cut", true);
  }
  field.text = wellFormedUtf8(value);
  fields_.push_back(std::move(field));
  return *this;
}

LogEntry& LogEntry::number(std::string_view key, std::int64_t value) {
  checkKey(key);
  Field field{std::string(key), Type::Signed, {}};
  field.signedValue = value;
  fields_.push_back(std::move(field));
  return *this;
}

LogEntry& LogEntry::unsignedNumber(std::string_view key, std::uint64_t value) {
  checkKey(key);
  Field field{std::string(key), Type::Unsigned, {}};
  field.unsignedValue = value;
  fields_.push_back(std::move(field));
  return *this;
}

LogEntry& LogEntry::flag(std::string_view key, bool value) {
  checkKey(key);
  Field field{std::string(key), Type::Bool, {}};
  field.flag = value;
  fields_.push_back(std::move(field));
  return *this;
}

LogEntry& LogEntry::null(std::string_view key) {
  checkKey(key);
  fields_.push_back(Field{std::string(key), Type::Null, {}});
  return *this;
}

std::uint64_t LogEntry::emit() {
  LoggedLine line;
  {
    std::lock_guard lock(gWriteMutex);
    // Taken outside the writing function, which buildJson may run several times, so one line uses
    // up one number.
    line.sequence = ++gSequence;
    line.kind = kind_;
    line.name = name_;
    line.page = page_;
    const char* role = processRole() == ProcessRole::Browser ? "browser" : "content";
    line.json = buildJson([&](json::Writer& writer) {
      writer.beginObject();
      writer.key("seq");
      writer.unsignedInteger(line.sequence);
      writer.key("pid");
      writer.unsignedInteger(GetCurrentProcessId());
      writer.key("process");
      writer.string(role);
      writer.key("library");
      writer.string(gLibrary);
      writer.key("ms");  // since this library's first line, for reading the timing of a run
      writer.unsignedInteger(GetTickCount64() - gStartTick);
      writer.key("kind");
      writer.string(wellFormedUtf8(kind_));
      writer.key("name");
      writer.string(wellFormedUtf8(name_));
      // Page 0 means that no page was set, and the member is left out.
      if (page_ != 0) {
        writer.key("page");
        writer.unsignedInteger(page_);
      }
      for (const Field& field : fields_) {
        // The key goes out as it was given, unlike text values, which text() has already made
        // well-formed; a key must be well-formed UTF-8 itself.
        writer.key(field.key);
        switch (field.type) {
          case Type::Text: writer.string(field.text); break;
          case Type::Signed: writer.integer(field.signedValue); break;
          case Type::Unsigned: writer.unsignedInteger(field.unsignedValue); break;
          case Type::Bool: writer.boolean(field.flag); break;
          case Type::Null: writer.null(); break;
        }
      }
      writer.endObject();
    });
    const HANDLE file = logFile();
    if (file != INVALID_HANDLE_VALUE && !line.json.empty()) {
      // The newline joins the text first so that a line is one append, and another process's line
      // cannot land between the two.
      const std::string withNewline = line.json + "\n";
      DWORD written = 0;
      WriteFile(file, withNewline.data(), static_cast<DWORD>(withNewline.size()), &written, nullptr);
    }
  }
  // Called after the lock is released, so a sink may log without a deadlock. Lines from different
  // threads can therefore reach it out of sequence order. It gets the line even when there is no
  // file.
  if (LogSink sink = gSink.load(std::memory_order_acquire)) sink(line);
  return line.sequence;
}

void engineFault(std::string_view name, std::string_view message) {
  LogEntry("fault", name).text("message", message).emit();
  // A string_view need not end in a NUL, so the lengths are passed as precisions.
  std::fprintf(stderr, "stand-in engine: %.*s: %.*s (the real engine would crash here)\n",
               static_cast<int>(name.size()), name.data(), static_cast<int>(message.size()), message.data());
  // TerminateProcess runs no exit handlers, so the log line and this message have to be out before
  // it.
  std::fflush(stderr);
  constexpr UINT kAccessViolation = 0xC0000005;
  TerminateProcess(GetCurrentProcess(), kAccessViolation);
  // Keeps the function from ever returning to a caller that has faulted.
  for (;;) Sleep(INFINITE);
}

}  // namespace vell::standin
