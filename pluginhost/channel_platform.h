// What a plug-in run's thread needs of the platform: launching the plug-in
// program on two pipes, writing and reading lines with a deadline, closing
// it, and the poll pause. The Windows build implements it over the native
// shell's plug-in processes (shell/process); native tests use a fake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vell {

// Bytes that the plug-in's input pipe holds. Whatever the browser writes to a
// plug-in in one run stays below it, so a write never waits for the plug-in.
inline constexpr std::size_t kPluginPipeBufferBytes = 65536;

// The longest line either side may write, before its line feed.
inline constexpr std::size_t kMaxProcessLineBytes = 32767;

// Results of a line read besides a length of 0 or more.
inline constexpr std::int32_t kReadFailed = -1;        // read failure, NUL byte, line too long
inline constexpr std::int32_t kReadStopped = -2;       // deadline passed or the caller asked to stop
inline constexpr std::int32_t kReadPipeClosed = -3;    // the pipe is closed and the process has gone

// Asked between looks at the pipe; false stops the read with kReadStopped.
using KeepGoing = bool (*)(const void* argument);

// One launched plug-in program, used by the one run thread that launched it.
class ChannelProcess {
 public:
  // Sets the deadline of later reads and writes to now + `ms`; returns it.
  virtual std::uint64_t setDeadline(std::uint32_t ms) = 0;
  // Writes `line` (1 to kMaxProcessLineBytes bytes, its line feed included)
  // to the program's input; false after the deadline, on a failed or short
  // write. Never waits past the deadline.
  virtual bool writeLine(std::string_view line) = 0;
  // Reads one line into `buffer` (NUL-terminated, without its line feed and
  // a carriage return before it) and returns its length, or kReadFailed,
  // kReadStopped or kReadPipeClosed. A line holds at most
  // kMaxProcessLineBytes bytes and must leave room for its terminator.
  virtual std::int32_t readLine(char* buffer, std::size_t capacity, KeepGoing keepGoing, const void* argument) = 0;
  // Closes both pipes, waits at most 75 ms for the program and ends it (and
  // every process it started) if it still runs; true when it had ended with
  // exit code 0 within the wait. The object is gone afterwards.
  virtual bool close() = 0;

 protected:
  ~ChannelProcess() = default;
};

class ChannelPlatform {
 public:
  virtual ~ChannelPlatform() = default;
  // Starts the program at `programPath` (UTF-8) with a read and write
  // deadline 2,000 ms ahead; none with the Windows error code on failure (a
  // process that was created is ended again).
  virtual ChannelProcess* launch(const char* programPath, std::uint32_t& windowsError) = 0;
  // The run thread's pause between two looks at its mailbox (8 ms).
  virtual void pausePoll() = 0;
  virtual std::uint64_t tickMs() = 0;
};

}  // namespace vell
