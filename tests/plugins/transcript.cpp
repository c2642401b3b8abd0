/*
 * Turns transcript text into cases of ordered steps and plays one case against a freshly started
 * child process. The parser keeps at most one case open: "case" opens it, the directives after it
 * fill it and "exit" closes it, while an error reported through `failAt` discards the whole list.
 * The runner writes and reads in step order and stops at the first difference. It then closes the
 * input and checks the leftover output, standard error and the exit code, in that order.
 */
#include "tests/plugins/transcript.h"

#include <optional>

#include "tests/plugins/child_process.h"

namespace vell::testing {
namespace {

// The id "h:1" must match the one in `kHandshakeReply`, and `commandLine` uses "h:2" for the
// request that follows. The reply is compared byte for byte, so the order of its members counts
// too.
constexpr std::string_view kHandshakeLine =
    R"({"jsonrpc":"2.0","id":"h:1","method":"plugin.initialize","params":{"apiVersion":2,"pluginId":"vell.test","permissions":["tabs.read"],"browserWindow":65552,"darkMode":false,"requestLimit":24}})";
constexpr std::string_view kHandshakeReply = R"({"jsonrpc":"2.0","id":"h:1","result":null})";

// Generous: a cold Wine start under a parallel test run can take seconds.
constexpr int kLineTimeoutMs = 30000;

// `run closeBelow` gives the params {"id":"closeBelow"}. The id goes in without JSON escaping, so
// one with a quote or a backslash needs the form that starts with a brace.
std::string commandLine(std::string_view argument) {
  std::string params;
  if (!argument.empty() && argument.front() == '{') {
    params = std::string(argument);
  } else {
    params = R"({"id":")" + std::string(argument) + R"("})";
  }
  return R"({"jsonrpc":"2.0","id":"h:2","method":"commands.run","params":)" + params + "}\n";
}

// Blanks are skipped wherever they stand, even between the two digits of a byte. "7B 0a" gives the
// bytes 123 and 10; an odd number of digits or a foreign character gives no value, and empty text
// gives an empty string.
std::optional<std::string> decodeHex(std::string_view hex) {
  std::string bytes;
  // The first digit of an unfinished byte, or -1 between bytes.
  int high = -1;
  for (char c : hex) {
    if (c == ' ') continue;
    int nibble = -1;
    if (c >= '0' && c <= '9') nibble = c - '0';
    if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
    if (nibble < 0) return std::nullopt;
    if (high < 0) {
      high = nibble;
    } else {
      bytes += static_cast<char>(high * 16 + nibble);
      high = -1;
    }
  }
  if (high >= 0) return std::nullopt;
  return bytes;
}

// Splits "word rest" at the first blank.
std::pair<std::string_view, std::string_view> splitDirective(std::string_view line) {
  // Only the first blank separates, so further blanks belong to the text: "<  x" expects a line
  // that starts with a blank. A lone "<" expects an empty line. Both views point into the caller's
  // text.
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return {line, {}};
  return {line.substr(0, blank), line.substr(blank + 1)};
}

// Standard error ends with one line end (CR LF from a text-mode stream on Windows).
std::string withoutLineEnd(std::string text) {
  // The line feed has to go first, because it hides the carriage return before it. A second line
  // end stays in the text and shows up as a difference.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

}  // namespace

std::vector<TranscriptCase> parseTranscript(std::string_view text, std::string& error) {
  std::vector<TranscriptCase> cases;
  // Points into `cases`. It stays valid because the vector grows only while no case is open.
  TranscriptCase* open = nullptr;
  int lineNumber = 0;
  const auto failAt = [&](std::string_view why) {
    error = "line " + std::to_string(lineNumber) + ": " + std::string(why);
    cases.clear();
    return cases;
  };
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Without a line feed `end` is npos and the view takes all that is left, so a last line
    // without a line end is parsed too.
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++lineNumber;
    // Lets a transcript with CR LF line ends mean the same as one with LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const auto [word, rest] = splitDirective(line);
    if (word == "case") {
      if (open != nullptr) return failAt("the previous case has no exit");
      cases.push_back(TranscriptCase{std::string(rest), lineNumber, {}, {}, 0});
      open = &cases.back();
      continue;
    }
    if (open == nullptr) return failAt("a directive outside a case");
    using Kind = TranscriptStep::Kind;
    if (word == "handshake" && rest.empty()) {
      open->steps.push_back({Kind::Write, std::string(kHandshakeLine) + "\n", lineNumber});
      open->steps.push_back({Kind::Expect, std::string(kHandshakeReply), lineNumber});
    } else if (word == "run" && !rest.empty()) {
      open->steps.push_back({Kind::Write, commandLine(rest), lineNumber});
    } else if (word == ">") {
      open->steps.push_back({Kind::Write, std::string(rest) + "\n", lineNumber});
    } else if (word == ">>") {
      // No line feed is added here, so a case can send part of a line or bytes that are not text.
      const auto bytes = decodeHex(rest);
      if (!bytes) return failAt("bad hex bytes");
      open->steps.push_back({Kind::Write, *bytes, lineNumber});
    } else if (word == "<") {
      open->steps.push_back({Kind::Expect, std::string(rest), lineNumber});
    } else if (word == "close" && rest.empty()) {
      open->steps.push_back({Kind::CloseInput, {}, lineNumber});
    } else if (word == "error" && !rest.empty()) {
      // Kept on the case and not as a step: it is checked after the steps have run, wherever the
      // directive stands.
      open->expectedError = "error: " + std::string(rest);
    } else if (word == "exit" && !rest.empty()) {
      open->expectedExit = std::stoi(std::string(rest));
      // Until the next "case" any further directive is now an error.
      open = nullptr;
    } else {
      return failAt("unknown directive");
    }
  }
  if (open != nullptr) return failAt("the last case has no exit");
  if (cases.empty()) error = "no cases";
  return cases;
}

std::vector<std::string> runTranscriptCase(const std::string& programPath, const TranscriptCase& transcriptCase) {
  std::vector<std::string> differences;
  std::string startError;
  auto child = ChildProcess::start(programPath, startError);
  // A failed start is returned as a difference, so the caller reports it like any other.
  if (!child) return {"could not start " + programPath + ": " + startError};

  for (const TranscriptStep& step : transcriptCase.steps) {
    const std::string where = "line " + std::to_string(step.sourceLine) + ": ";
    switch (step.kind) {
      case TranscriptStep::Kind::Write:
        // A program that already ended cannot take the line; what it wrote tells why.
        child->writeInput(step.bytes);
        break;
      case TranscriptStep::Kind::CloseInput: child->closeInput(); break;
      case TranscriptStep::Kind::Expect: {
        std::string line;
        switch (child->readOutputLine(line, kLineTimeoutMs)) {
          case ChildProcess::ReadOutcome::Line:
            if (line != step.bytes) differences.push_back(where + "expected " + step.bytes + "\n  got " + line);
            break;
          case ChildProcess::ReadOutcome::EndOfOutput:
            differences.push_back(where + "expected " + step.bytes + "\n  the program closed its output");
            break;
          case ChildProcess::ReadOutcome::TimedOut:
            differences.push_back(where + "expected " + step.bytes + "\n  the program wrote no line in time");
            break;
        }
        break;
      }
    }
    // Later steps build on this one and could each wait for the full time-out. The checks below
    // still run, since standard error and the exit code often explain the difference.
    if (!differences.empty()) break;
  }

  // Must come before the reads below: a program that still waits for input would keep its output
  // open until the time-out.
  child->closeInput();
  std::string rest;
  if (!child->readRemainingOutput(rest, kLineTimeoutMs)) {
    differences.push_back("the program did not close its output");
  } else if (!rest.empty()) {
    differences.push_back("unexpected output: " + rest);
  }
  std::string errors;
  if (!child->readAllErrors(errors, kLineTimeoutMs)) {
    differences.push_back("the program did not close its standard error");
  } else if (withoutLineEnd(errors) != transcriptCase.expectedError ||
             (!transcriptCase.expectedError.empty() && errors.back() != '\n')) {
    differences.push_back("standard error: expected \"" + transcriptCase.expectedError + "\", got \"" + errors + "\"");
  }
  const int exitCode = child->waitForExit(kLineTimeoutMs);
  if (exitCode != transcriptCase.expectedExit) {
    differences.push_back("exit code: expected " + std::to_string(transcriptCase.expectedExit) + ", got " +
                          std::to_string(exitCode));
  }
  return differences;
}

}  // namespace vell::testing
