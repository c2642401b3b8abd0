// Lines on a plug-in program's pipes, with a deadline: the reader that turns
// the bytes of the program's output into lines, and the writer that puts a
// line into its input without ever waiting past the deadline. Both work on
// small interfaces to the pipe, so that the same code runs over Windows
// handles and over a fake in the native tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pluginhost/channel_platform.h"

namespace vell {

// Bytes taken from the pipe at a time.
inline constexpr std::size_t kPipeReadChunk = 4096;
// Waits between looks at an empty pipe, and after a failed look.
inline constexpr std::uint32_t kEmptyPipeWaitMs = 12;
inline constexpr std::uint32_t kFailedPeekWaitMs = 10;

// The program's output pipe and the program itself, as the reader sees them.
class PipeSource {
 public:
  // Bytes that can be read without waiting; false when the pipe cannot be
  // inspected (its writer has gone, or an error).
  virtual bool peek(std::uint32_t& available) = 0;
  // Reads up to `count` bytes that peek reported; 0 on failure.
  virtual std::size_t read(char* buffer, std::size_t count) = 0;
  // Waits at most `ms` for the program to end; true when it has ended.
  virtual bool waitForExit(std::uint32_t ms) = 0;
  virtual std::uint64_t tickMs() = 0;

 protected:
  ~PipeSource() = default;
};

// The reader's state: the deadline and the bytes read ahead of a line end.
struct PipeLineReader {
  std::uint64_t deadline = 0;
  std::uint64_t readCursor = 0;
  std::uint64_t readLength = 0;
  char readBuffer[kPipeReadChunk];
};

// Reads one line into `buffer`: its length, or kReadFailed (a failed or
// empty read, a NUL byte, a line longer than kMaxProcessLineBytes or than
// the buffer holds with its terminator, a pipe that cannot be inspected
// while the program runs), kReadStopped (the deadline passed, or
// `keepGoing` said stop) or kReadPipeClosed (the pipe is empty and the
// program has ended). The line feed and one carriage return before it are
// dropped; bytes after the line feed stay for the next call.
std::int32_t readPipeLine(PipeSource& source, PipeLineReader& reader, char* buffer, std::size_t capacity,
                          KeepGoing keepGoing, const void* argument);

// The program's input pipe as the writer sees it.
class PipeSink {
 public:
  // Writes what the pipe takes now, without waiting; false when the pipe is
  // broken or the write failed.
  virtual bool writeAvailable(const char* bytes, std::size_t count, std::size_t& written) = 0;
  // A short pause while the pipe is full.
  virtual void waitForRoom() = 0;
  virtual std::uint64_t tickMs() = 0;

 protected:
  ~PipeSink() = default;
};

// Writes the whole line (1 to kMaxProcessLineBytes bytes) before `deadline`;
// false for an empty or longer line, after the deadline, or when the pipe
// fails. Never waits past the deadline.
bool writePipeLine(PipeSink& sink, std::string_view line, std::uint64_t deadline);

}  // namespace vell
