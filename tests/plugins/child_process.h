// A plug-in program started by a test on three pipes, as the browser starts
// it: the test writes its input, reads its output and standard error, and
// waits for its exit code. Natively on POSIX pipes, under Wine with the
// Windows process and pipe calls.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vell::testing {

class ChildProcess {
 public:
  enum class ReadOutcome { Line, EndOfOutput, TimedOut };

  virtual ~ChildProcess() = default;

  // Starts the program at `path` (UTF-8) without arguments; null on failure,
  // with the reason in `error`.
  static std::unique_ptr<ChildProcess> start(const std::string& path, std::string& error);

  // Writes bytes to the program's input; false when the pipe is gone.
  virtual bool writeInput(std::string_view bytes) = 0;
  virtual void closeInput() = 0;
  // The next line of the program's output without its line feed.
  virtual ReadOutcome readOutputLine(std::string& line, int timeoutMs) = 0;
  // Everything the program writes to its output until it closes it.
  virtual bool readRemainingOutput(std::string& bytes, int timeoutMs) = 0;
  virtual bool readAllErrors(std::string& bytes, int timeoutMs) = 0;
  // The exit code, or -1 when the program did not end in time (it is then ended).
  virtual int waitForExit(int timeoutMs) = 0;
};

}  // namespace vell::testing
