// Transcripts: what the browser writes to a plug-in program and what the
// program must write back, case by case. One format serves the native and
// the Windows build. A transcript file holds cases like this one:
//
//   case closeBelow counts the closed and the kept tabs
//   handshake
//   run closeBelow
//   < {"jsonrpc":"2.0","id":"p:1","method":"tabs.closeGroup","params":{"scope":"below"}}
//   > {"jsonrpc":"2.0","id":"p:1","result":{"closed":2,"kept":1}}
//   < {"jsonrpc":"2.0","id":"h:2","result":{"message":"...","toast":true}}
//   exit 0
//
// Directives, one a line (blank lines and lines starting with '#' are skipped):
//   case <name>      starts a case
//   handshake        the browser's "plugin.initialize" and the program's null reply
//   run <id>         the browser's "commands.run" {"id":<id>} (id "h:2")
//   run {<params>}   the same with these params, written as they are
//   > <text>         a line that the browser writes (a line feed is added)
//   >> <hex>         bytes that the browser writes, as they are
//   < <text>         the next line that the program must write, byte for byte
//   close            the browser closes the program's input
//   error <Name>     the program's standard error is the line "error: <Name>"
//   exit <code>      ends the case with the program's exit code
// After a case's last directive the browser closes the program's input; the
// program must then write nothing more.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vell::testing {

struct TranscriptStep {
  enum class Kind { Write, Expect, CloseInput };
  Kind kind;
  std::string bytes;  // Write: with the line feed; Expect: the line without it
  int sourceLine;
};

struct TranscriptCase {
  std::string name;
  int sourceLine = 0;
  std::vector<TranscriptStep> steps;
  std::string expectedError;  // empty: nothing on standard error
  int expectedExit = 0;
};

// The cases of a transcript, or an empty list with the reason in `error`.
std::vector<TranscriptCase> parseTranscript(std::string_view text, std::string& error);

// Runs the program at `programPath` through one case; the list of what went
// differently (empty when the case holds).
std::vector<std::string> runTranscriptCase(const std::string& programPath, const TranscriptCase& transcriptCase);

}  // namespace vell::testing
