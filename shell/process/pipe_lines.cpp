/*
 * Moves lines through pipes by polling, so that a silent or full pipe cannot hold the caller
 * indefinitely. The reader takes bytes singly from its buffer and refills it in chunks when it
 * runs out; the writer offers what remains until all is taken. Use the same reader for successive
 * lines, because it holds bytes already read from the pipe. An unfinished line is not put back
 * after a failure or stop.
 */
#include "shell/process/pipe_lines.h"

namespace vell {
namespace {

// The longest line before its line feed, a carriage return included.
constexpr std::uint64_t kMaxLineBytes = kMaxProcessLineBytes;

enum class Fill { Filled, Stopped, Failed, Closed };

bool deadlinePassed(PipeSource& source, const PipeLineReader& reader) { return source.tickMs() >= reader.deadline; }

Fill readChunk(PipeSource& source, PipeLineReader& reader, std::uint32_t available) {
  const std::size_t wanted = available < kPipeReadChunk ? available : kPipeReadChunk;
  const std::size_t got = source.read(reader.readBuffer, wanted);
  // A zero count reported as filled would make the caller take a byte that was never read.
  if (got == 0 || got > wanted) return Fill::Failed;
  reader.readCursor = 0;
  reader.readLength = got;
  return Fill::Filled;
}

// Waits until the pipe holds bytes and reads them into the reader's buffer.
Fill fillReader(PipeSource& source, PipeLineReader& reader, KeepGoing keepGoing, const void* argument) {
  for (;;) {
    // This is asked before each look at the pipe, but not while buffered bytes remain.
    if (keepGoing != nullptr && !keepGoing(argument)) return Fill::Stopped;
    std::uint32_t available = 0;
    if (!source.peek(available)) {
      // If the program ends within the short wait, the failed look counts as a normal close,
      // otherwise as an error.
      return source.waitForExit(kFailedPeekWaitMs) ? Fill::Closed : Fill::Failed;
    }
    if (available > 0) return readChunk(source, reader, available);
    // The wait doubles as the pause between looks.
    if (source.waitForExit(kEmptyPipeWaitMs)) {
      // The program has ended: what it wrote last may still be in the pipe.
      if (!source.peek(available) || available == 0) return Fill::Closed;
      return readChunk(source, reader, available);
    }
    if (deadlinePassed(source, reader)) return Fill::Stopped;
  }
}

std::int32_t failureOf(Fill fill) {
  switch (fill) {
    case Fill::Stopped: return kReadStopped;
    case Fill::Closed: return kReadPipeClosed;
    case Fill::Failed:
    case Fill::Filled: break;
  }
  return kReadFailed;
}

}  // namespace

std::int32_t readPipeLine(PipeSource& source, PipeLineReader& reader, char* buffer, std::size_t capacity,
                          KeepGoing keepGoing, const void* argument) {
  if (deadlinePassed(source, reader)) return kReadStopped;
  if (capacity == 0) return kReadFailed;
  std::uint64_t length = 0;
  for (;;) {
    if (reader.readCursor >= reader.readLength) {
      const Fill fill = fillReader(source, reader, keepGoing, argument);
      if (fill != Fill::Filled) return failureOf(fill);
    }
    const char byte = reader.readBuffer[reader.readCursor++];
    if (byte == '\0') return kReadFailed;
    if (byte == '\n') {
      // "ok\r\n" returns length 2.
      if (length > 0 && buffer[length - 1] == '\r') --length;
      buffer[length] = '\0';
      return static_cast<std::int32_t>(length);
    }
    // The 2 covers this byte and the terminator: a capacity of 4 takes three bytes and refuses the
    // fourth, even if that is a carriage return.
    if (length >= kMaxLineBytes || length + 2 > capacity) return kReadFailed;
    buffer[length++] = byte;
    if (deadlinePassed(source, reader)) return kReadStopped;
  }
}

// No line feed is added, so the caller includes it. False can follow a partial write.
bool writePipeLine(PipeSink& sink, std::string_view line, std::uint64_t deadline) {
  if (line.empty() || line.size() > kMaxProcessLineBytes) return false;
  for (;;) {
    if (sink.tickMs() >= deadline) return false;
    std::size_t written = 0;
    if (!sink.writeAvailable(line.data(), line.size(), written) || written > line.size()) return false;
    line.remove_prefix(written);
    if (line.empty()) return true;
    // It pauses only when nothing was taken; after a partial write the rest is offered at once.
    if (written == 0) sink.waitForRoom();
  }
}

}  // namespace vell
