// The plug-in runtime on in-memory streams: line framing, the handshake, the
// command, the request call with its budget, the command result and the
// error exit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/runtime/plugin_runtime.h"

namespace vell::plugin {
namespace {

// Checks the plug-in side of a line-based JSON-RPC exchange without a real process or pipe. A test
// queues the browser's lines in a MemoryInput, usually joins it with a MemoryOutput in a
// PluginChannel, calls one runtime function, and compares the outcome with "ok" or an error name
// and the written lines with exact text. Whatever a call will read has to be queued beforehand,
// because reading does not wait: a drained input reports its end. Read position, request count and
// captured lines carry over between calls on the same objects, so the table tests build new ones
// for each case.
class MemoryInput final : public ChannelInput {
 public:
  explicit MemoryInput(std::string bytes = {}) : bytes_(std::move(bytes)) {}
  int readByte() override {
    // End of input is -1, outside the range of byte values. More bytes appended later would be
    // readable again, since the position stays where it was.
    if (at_ == bytes_.size()) return -1;
    // Without the cast, a byte such as 0xFF could come out as -1 where char is signed and be taken
    // for the end of input. UTF-8 text has bytes above 0x7F too.
    return static_cast<unsigned char>(bytes_[at_++]);
  }
  void add(std::string_view bytes) { bytes_ += bytes; }
  // The line feed is added here, so callers pass the bare message. Text that must lack a line feed
  // goes in through the constructor instead.
  void addLine(std::string_view line) { (bytes_ += line) += '\n'; }
  // Lets a test prove where the reader stopped, not just which error it gave.
  std::size_t consumed() const { return at_; }

 private:
  std::string bytes_;
  // Index of the next unread byte, and so also the number of bytes read. It never passes
  // bytes_.size().
  std::size_t at_ = 0;
};

// Records each line as its own string, without a line feed, so tests can compare both the text and
// the number of writes.
class MemoryOutput final : public ChannelOutput {
 public:
  bool writeLine(std::string_view text) override {
    // Tested before the line is stored, so a failed write leaves no trace in lines.
    if (failing) return false;
    lines.emplace_back(text);
    return true;
  }
  std::vector<std::string> lines;
  // Can be switched in the middle of a test, to let one write fail and the next succeed on the
  // same channel.
  bool failing = false;
};

class MemoryErrors final : public ErrorOutput {
 public:
  void writeErrorLine(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

constexpr std::string_view kHandshake =
    R"({"jsonrpc":"2.0","id":"h:1","method":"plugin.initialize","params":{"apiVersion":2,"pluginId":"vell.test","permissions":[]}})";
// The id is the "h:1" of kHandshake and the default id of handshakeWith, so this one text fits
// both.
constexpr std::string_view kHandshakeReply = R"({"jsonrpc":"2.0","id":"h:1","result":null})";

// A message line of exactly `length` bytes: {"jsonrpc":"2.0","pad":"xxx..."}.
std::string envelopeOfLength(std::size_t length) {
  // The head has 24 bytes and the tail 2, so a length of 32766 gets 32740 fill bytes. The length
  // must be at least 26, or the unsigned subtraction below wraps round to a huge count.
  const std::string head = R"({"jsonrpc":"2.0","pad":")";
  const std::string tail = R"("})";
  return head + std::string(length - head.size() - tail.size(), 'x') + tail;
}

// Turning outcomes into text lets a table name the expected error, compares by content, and makes
// a failed check print readable names.
std::string errorOf(const Status& status) { return status ? "ok" : std::string(errorName(status.error())); }
// The same for calls that return a value. The value itself is dropped, so tests that need it keep
// the Result.
template <typename T>
std::string errorOf(const Result<T>& result) {
  return result ? "ok" : std::string(errorName(result.error()));
}

// ---------------------------------------------------------------------------
// Lines

TEST(ReadMessage, LineEdges) {
  struct Case {
    const char* name;
    std::string input;
    const char* outcome;
  };
  // The limit of 32,766 bytes leaves out the line feed. A carriage return does not end a line:
  // before the line feed it passes as white space, while a value following it is text after the
  // value. The NUL case gives its length, 17 bytes of JSON plus NUL and line feed, because a plain
  // C string would end at the NUL.
  const std::vector<Case> cases = {
      {"32,766 bytes before the line feed", envelopeOfLength(32766) + "\n", "ok"},
      {"32,767 bytes", envelopeOfLength(32767) + "\n", "FrameTooLarge"},
      {"CR LF", "{\"jsonrpc\":\"2.0\"}\r\n", "ok"},
      {"white space around the value", " \t{\"jsonrpc\":\"2.0\"} \r\n", "ok"},
      {"end of input before the line feed", "{\"jsonrpc\":\"2.0\"}", "EndOfStream"},
      {"no input at all", "", "EndOfStream"},
      {"a NUL byte", std::string("{\"jsonrpc\":\"2.0\"}\0\n", 19), "InvalidEnvelope"},
      {"an empty line", "\n", "UnexpectedEndOfInput"},
      {"malformed JSON", "{\"jsonrpc\" \"2.0\"}\n", "SyntaxError"},
      {"text after the value", "{\"jsonrpc\":\"2.0\"} {}\n", "SyntaxError"},
      {"a second value on the line", "{\"jsonrpc\":\"2.0\"}\r\r{}\n", "SyntaxError"},
      {"a duplicate member", "{\"jsonrpc\":\"2.0\",\"id\":1,\"id\":2}\n", "DuplicateField"},
      {"not an object", "[\"2.0\"]\n", "InvalidEnvelope"},
      {"no jsonrpc member", "{\"id\":\"h:1\"}\n", "InvalidEnvelope"},
      {"another jsonrpc version", "{\"jsonrpc\":\"1.0\"}\n", "InvalidEnvelope"},
      {"a numeric jsonrpc", "{\"jsonrpc\":2.0}\n", "InvalidEnvelope"},
      {"nested past the reader's depth", std::string(70, '[') + std::string(70, ']') + "\n", "NestingTooDeep"},
  };
  for (const Case& c : cases) {
    MemoryInput input(c.input);
    EXPECT_EQ(errorOf(readMessage(input)), c.outcome) << c.name;
  }
}

TEST(ReadMessage, StopsAtTheFirstByteTooManyAndAtANul) {
  MemoryInput overlong(envelopeOfLength(32767) + "more of the same line\n");
  EXPECT_EQ(errorOf(readMessage(overlong)), "FrameTooLarge");
  // The reader gives up on byte 32,767, the first that is neither within the limit nor a line
  // feed. The rest of the line stays unread, so the stream is no longer at the start of a message.
  EXPECT_EQ(overlong.consumed(), 32767u);

  // The length of 10 keeps the bytes behind the NUL. The NUL is the fourth byte, after the brace,
  // the quote and the letter, which gives the count of 4 below: the reader stops there and does
  // not go on to the line feed.
  MemoryInput nul(std::string("{\"a\0bcdef\n", 10));
  EXPECT_EQ(errorOf(readMessage(nul)), "InvalidEnvelope");
  EXPECT_EQ(nul.consumed(), 4u);
}

TEST(ReadMessage, ReadsLinesOneAfterAnother) {
  MemoryInput input("{\"jsonrpc\":\"2.0\",\"id\":\"a\"}\n{\"jsonrpc\":\"2.0\",\"id\":\"b\"}\n");
  auto first = readMessage(input);
  auto second = readMessage(input);
  // ASSERT leaves the test at once on failure. It is needed here because the next lines
  // dereference both results.
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->find("id")->string(), "a");
  EXPECT_EQ(second->find("id")->string(), "b");
  // Both lines were used up to their line feeds, so a third read finds the end of input, not an
  // empty line.
  EXPECT_EQ(errorOf(readMessage(input)), "EndOfStream");
}

TEST(WriteMessageLine, RefusesALineThatTheBrowserCouldNotRead) {
  MemoryOutput output;
  // Writing has the same bound as reading: 32,766 bytes without the line feed. The text need not
  // be JSON, as the length is what is tested here.
  EXPECT_EQ(errorOf(writeMessageLine(output, std::string(32766, 'x'))), "ok");
  EXPECT_EQ(errorOf(writeMessageLine(output, std::string(32767, 'x'))), "FrameTooLarge");
  // Just the first line arrived: the overlong one was refused before it reached the output, not
  // cut short.
  EXPECT_EQ(output.lines.size(), 1u);
  output.failing = true;
  EXPECT_EQ(errorOf(writeMessageLine(output, "{}")), "WriteFailed");
}

// ---------------------------------------------------------------------------
// Handshake

std::string handshakeWith(std::string_view params, std::string_view id = "\"h:1\"") {
  // Both parts are pasted in as raw JSON. A string id therefore has to bring its own quotes, and a
  // test can pass a number as id or an array as params.
  return std::string(R"({"jsonrpc":"2.0","id":)") + std::string(id) +
         R"(,"method":"plugin.initialize","params":)" + std::string(params) + "}";
}

TEST(AcceptHandshake, ChecksInOrderAndAnswersOnlyAValidOne) {
  struct Case {
    const char* name;
    std::string line;
    const char* outcome;
  };
  // Correct in each member, so that in the numeric id case the id alone can cause the refusal.
  const std::string valid = R"({"apiVersion":2,"pluginId":"a.b","permissions":[]})";
  // The order of checks shows in the mixed cases. Members are read in the order they are sent, so
  // a bad permission ahead of a bad version gives InvalidEnumTag. Missing members come next, and
  // the version is compared last: version 3 without permissions gives MissingField. The value
  // 4294967298 is 2^32 + 2, which would pass as version 2 if it were cut to 32 bits.
  const std::vector<Case> cases = {
      {"the browser's form",
       handshakeWith(R"({"apiVersion":"2","pluginId":"vell.tab-tools","permissions":["tabs.organize",15],"darkMode":false})"),
       "ok"},
      {"every optional member",
       handshakeWith(R"({"apiVersion":2,"pluginId":"a","permissions":["tabs.read",41],"browserWindow":18446744073709551615,"darkMode":true,"requestLimit":256})"),
       "ok"},
      {"version as 2.0", handshakeWith(R"({"apiVersion":2.0,"pluginId":"a","permissions":[]})"), "ok"},
      {"extra members are ignored", handshakeWith(R"({"apiVersion":2,"pluginId":"a","permissions":[],"x":{"y":[1]}})"),
       "ok"},
      {"index as a string of digits", handshakeWith(R"({"apiVersion":2,"pluginId":"a","permissions":["7"]})"), "ok"},
      {"numeric id", handshakeWith(valid, "1"), "InvalidHandshake"},
      {"no id", R"({"jsonrpc":"2.0","method":"plugin.initialize","params":{}})", "InvalidHandshake"},
      {"no params", R"({"jsonrpc":"2.0","id":"h:1","method":"plugin.initialize"})", "InvalidHandshake"},
      {"another method", R"({"jsonrpc":"2.0","id":"h:1","method":"commands.run","params":{}})", "InvalidHandshake"},
      {"numeric method", R"({"jsonrpc":"2.0","id":"h:1","method":5,"params":{}})", "InvalidHandshake"},
      {"params an array", handshakeWith("[]"), "UnexpectedToken"},
      {"params null", handshakeWith("null"), "UnexpectedToken"},
      {"missing permissions before a wrong version", handshakeWith(R"({"apiVersion":3,"pluginId":"a.b"})"),
       "MissingField"},
      {"missing version", handshakeWith(R"({"pluginId":"a","permissions":[]})"), "MissingField"},
      {"missing plug-in id", handshakeWith(R"({"apiVersion":2,"permissions":[]})"), "MissingField"},
      {"version 3", handshakeWith(R"({"apiVersion":3,"pluginId":"a","permissions":[]})"), "IncompatibleVersion"},
      {"version 1 as a string", handshakeWith(R"({"apiVersion":"1","pluginId":"a","permissions":[]})"),
       "IncompatibleVersion"},
      {"version with a fraction", handshakeWith(R"({"apiVersion":2.5,"pluginId":"a","permissions":[]})"),
       "InvalidNumber"},
      {"version a word", handshakeWith(R"({"apiVersion":"two","pluginId":"a","permissions":[]})"),
       "InvalidCharacter"},
      {"version past 32 bits", handshakeWith(R"({"apiVersion":4294967298,"pluginId":"a","permissions":[]})"),
       "Overflow"},
      {"negative version", handshakeWith(R"({"apiVersion":-2,"pluginId":"a","permissions":[]})"), "Overflow"},
      {"version a boolean", handshakeWith(R"({"apiVersion":true,"pluginId":"a","permissions":[]})"),
       "UnexpectedToken"},
      {"plug-in id a number", handshakeWith(R"({"apiVersion":2,"pluginId":7,"permissions":[]})"), "UnexpectedToken"},
      {"permissions an object", handshakeWith(R"({"apiVersion":2,"pluginId":"a","permissions":{}})"),
       "UnexpectedToken"},
      {"permission index 42", handshakeWith(R"({"apiVersion":2,"pluginId":"a","permissions":[42]})"),
       "InvalidEnumTag"},
      {"permission 3.0", handshakeWith(R"({"apiVersion":2,"pluginId":"a","permissions":[3.0]})"), "InvalidEnumTag"},
      {"permission -1", handshakeWith(R"({"apiVersion":2,"pluginId":"a","permissions":[-1]})"), "InvalidEnumTag"},
      {"unknown permission", handshakeWith(R"({"apiVersion":2,"pluginId":"a","permissions":["Tabs.read"]})"),
       "InvalidEnumTag"},
      {"permission a boolean", handshakeWith(R"({"apiVersion":2,"pluginId":"a","permissions":[true]})"),
       "UnexpectedToken"},
      {"dark mode a string", handshakeWith(R"({"apiVersion":2,"pluginId":"a","permissions":[],"darkMode":"no"})"),
       "UnexpectedToken"},
      {"request limit a word", handshakeWith(R"({"apiVersion":2,"pluginId":"a","permissions":[],"requestLimit":"x"})"),
       "InvalidCharacter"},
      {"window handle past 64 bits",
       handshakeWith(R"({"apiVersion":2,"pluginId":"a","permissions":[],"browserWindow":18446744073709551616})"),
       "Overflow"},
      {"the first failing member wins", handshakeWith(R"({"permissions":[42],"apiVersion":"x"})"), "InvalidEnumTag"},
  };
  for (const Case& c : cases) {
    MemoryInput input;
    input.addLine(c.line);
    MemoryOutput output;
    PluginChannel channel(input, output);
    const std::string outcome = errorOf(acceptHandshake(channel));
    // EXPECT lets the loop go on after a mismatch, and the case name tells which row failed.
    EXPECT_EQ(outcome, c.outcome) << c.name;
    if (outcome == "ok") {
      // The size is asserted first because the next line indexes the vector. A failure here ends
      // the whole test, not just this case.
      ASSERT_EQ(output.lines.size(), 1u) << c.name;
      EXPECT_EQ(output.lines[0], kHandshakeReply) << c.name;
    } else {
      // A refused handshake gets no reply at all, not even a JSON-RPC error.
      EXPECT_TRUE(output.lines.empty()) << c.name;
    }
  }
}

TEST(AcceptHandshake, KeepsTheOptionalMembersAndTheGrants) {
  MemoryInput input;
  input.addLine(handshakeWith(
      R"({"apiVersion":2,"pluginId":"a","permissions":["tabs.read","41",13],"requestLimit":"1000","browserWindow":65552,"darkMode":true})"));
  MemoryOutput output;
  PluginChannel channel(input, output);
  auto params = acceptHandshake(channel);
  ASSERT_TRUE(params);
  // The grants are one bit each, joined by OR, so their order in the message is lost and equality
  // also rules out extra bits.
  EXPECT_EQ(params->permissions, permissionBit(Permission::TabsRead) | permissionBit(Permission::NetworkCapture) |
                                     permissionBit(Permission::TabsOrganize));
  EXPECT_EQ(params->requestLimit, 1000u);
  EXPECT_EQ(params->browserWindow, 65552u);
  EXPECT_EQ(params->darkMode, true);
  // Only the Lua script manager takes the limit over: the channel keeps 24.
  EXPECT_EQ(channel.requestLimit, kDefaultRequestLimit);
}

TEST(AcceptHandshake, EchoesTheIdByteForByte) {
  MemoryInput input;
  input.addLine(handshakeWith(R"({"apiVersion":2,"pluginId":"a","permissions":[]})", R"("h:\u00e9\"\\")"));
  MemoryOutput output;
  PluginChannel channel(input, output);
  ASSERT_TRUE(acceptHandshake(channel));
  EXPECT_EQ(output.lines.at(0), "{\"jsonrpc\":\"2.0\",\"id\":\"h:\xc3\xa9\\\"\\\\\",\"result\":null}");
}

// ---------------------------------------------------------------------------
// Command

TEST(ReadCommand, AcceptsOnlyTheFormsAskedFor) {
  struct Case {
    const char* name;
    CommandForm form;
    const char* line;
    const char* outcome;  // "ok", "event" or an error name
  };
  // The form decides how much is checked. Command needs params to be an object with a string id,
  // CommandWithoutParams does not look at params but still needs a string request id, and
  // CommandOrTabsChanged also takes the event, whose id and params are ignored.
  const std::vector<Case> cases = {
      {"a command", CommandForm::Command,
       R"({"jsonrpc":"2.0","id":"h:2","method":"commands.run","params":{"id":"run","extra":1}})", "ok"},
      {"params without id", CommandForm::Command, R"({"jsonrpc":"2.0","id":"h:2","method":"commands.run","params":{}})",
       "InvalidCommand"},
      {"numeric command id", CommandForm::Command,
       R"({"jsonrpc":"2.0","id":"h:2","method":"commands.run","params":{"id":3}})", "InvalidCommand"},
      {"params an array", CommandForm::Command, R"({"jsonrpc":"2.0","id":"h:2","method":"commands.run","params":[]})",
       "InvalidCommand"},
      {"no params", CommandForm::Command, R"({"jsonrpc":"2.0","id":"h:2","method":"commands.run"})",
       "InvalidCommand"},
      {"numeric request id", CommandForm::Command,
       R"({"jsonrpc":"2.0","id":2,"method":"commands.run","params":{"id":"run"}})", "InvalidCommand"},
      {"no method", CommandForm::Command, R"({"jsonrpc":"2.0","id":"h:2","params":{"id":"run"}})", "InvalidCommand"},
      {"another method", CommandForm::Command,
       R"({"jsonrpc":"2.0","id":"h:2","method":"commands.list","params":{"id":"run"}})", "InvalidCommand"},
      {"the event where it is not accepted", CommandForm::Command,
       R"({"jsonrpc":"2.0","method":"tabs.changed","params":{"tabId":null}})", "InvalidCommand"},
      {"the event", CommandForm::CommandOrTabsChanged, R"({"jsonrpc":"2.0","method":"tabs.changed","params":7})",
       "event"},
      {"the event with an id", CommandForm::CommandOrTabsChanged,
       R"({"jsonrpc":"2.0","id":5,"method":"tabs.changed"})", "event"},
      {"a command without params", CommandForm::CommandWithoutParams,
       R"({"jsonrpc":"2.0","id":"h:2","method":"commands.run"})", "ok"},
      {"a command with odd params", CommandForm::CommandWithoutParams,
       R"({"jsonrpc":"2.0","id":"h:2","method":"commands.run","params":5})", "ok"},
      {"without params, a numeric id", CommandForm::CommandWithoutParams,
       R"({"jsonrpc":"2.0","id":2,"method":"commands.run"})", "InvalidCommand"},
  };
  for (const Case& c : cases) {
    MemoryInput input;
    input.addLine(c.line);
    MemoryOutput output;
    PluginChannel channel(input, output);
    // No handshake comes first here: readCommand just takes the next line of the channel, so its
    // checks can be tested alone.
    auto command = readCommand(channel, c.form);
    std::string outcome = errorOf(command);
    // The event is a success as far as the Result goes. A caller that accepts it must look at
    // tabsChanged before using the command.
    if (command && command->tabsChanged) outcome = "event";
    EXPECT_EQ(outcome, c.outcome) << c.name;
    // Reading a command never answers it, whether it is accepted or not. The reply is left to
    // sendCommandResult.
    EXPECT_TRUE(output.lines.empty()) << c.name;
  }
}

TEST(ReadCommand, GivesTheIdsAndTheParams) {
  MemoryInput input;
  input.addLine(R"({"jsonrpc":"2.0","id":"h:2","method":"commands.run","params":{"id":"mute","muteSelection":true}})");
  MemoryOutput output;
  PluginChannel channel(input, output);
  auto command = readCommand(channel);
  ASSERT_TRUE(command);
  EXPECT_EQ(command->requestId, "h:2");
  EXPECT_EQ(command->commandId, "mute");
  // The whole params object is handed on, so a command can read members besides id.
  EXPECT_TRUE(command->params->find("muteSelection")->boolean());
}

// ---------------------------------------------------------------------------
// Requests

std::string replyLine(std::uint32_t number, std::string_view body = R"("result":null)") {
  // The plug-in numbers its own requests "p:1", "p:2" and so on, unlike the "h:" ids of the
  // browser. The body is raw JSON members, so a test can send both result and error, or neither.
  return R"({"jsonrpc":"2.0","id":"p:)" + std::to_string(number) + "\"," + std::string(body) + "}";
}

TEST(CallBrowser, NumbersRequestsAndStopsAtTheBudget) {
  struct Case {
    std::uint32_t limit;
    std::uint32_t allowed;
  };
  // Each pair is the limit set and the calls that succeed. The budget is the smaller of the limit
  // and 256, so 1000 allows 256 calls, and 0 allows none.
  for (const Case c : {Case{24, 24}, Case{0, 0}, Case{1000, 256}, Case{256, 256}, Case{3, 3}}) {
    MemoryInput input;
    // One reply more than needed is queued. For a limit of 24 there are 25, so the refused call
    // cannot fail for want of input and RequestLimit must come from the budget.
    for (std::uint32_t i = 1; i <= c.allowed + 1; ++i) input.addLine(replyLine(i));
    MemoryOutput output;
    PluginChannel channel(input, output);
    channel.requestLimit = c.limit;
    for (std::uint32_t i = 1; i <= c.allowed; ++i) {
      ASSERT_TRUE(callBrowser(channel, RpcMethod::TabsGetActive)) << c.limit << " " << i;
    }
    EXPECT_EQ(errorOf(callBrowser(channel, RpcMethod::TabsGetActive)), "RequestLimit") << c.limit;
    EXPECT_EQ(output.lines.size(), c.allowed) << c.limit;
    // A call refused by the budget writes nothing and does not raise the count.
    EXPECT_EQ(channel.requestCount, c.allowed) << c.limit;
  }
}

TEST(CallBrowser, WritesTheRequestWithTheMethodNameAndParams) {
  MemoryInput input;
  input.addLine(replyLine(1));
  input.addLine(replyLine(2));
  MemoryOutput output;
  PluginChannel channel(input, output);
  // Without a writer callback the request still carries params, as an empty object.
  ASSERT_TRUE(callBrowser(channel, RpcMethod::TabsGetActive));
  // The callback must write one complete JSON value, since its output becomes the value of params.
  ASSERT_TRUE(callBrowser(channel, RpcMethod::TabsCloseGroup, [](json::Writer& writer) {
    writer.beginObject();
    writer.key("scope");
    writer.string("below");
    writer.endObject();
  }));
  EXPECT_EQ(output.lines.at(0), R"({"jsonrpc":"2.0","id":"p:1","method":"tabs.getActive","params":{}})");
  EXPECT_EQ(output.lines.at(1),
            R"({"jsonrpc":"2.0","id":"p:2","method":"tabs.closeGroup","params":{"scope":"below"}})");
}

TEST(CallBrowser, ChecksTheReply) {
  struct Case {
    const char* name;
    std::string reply;
    const char* outcome;
  };
  // A reply needs the id of the request just sent and exactly one of result and error. An error
  // reply counts as a successful call, so the caller has to look into the message to learn that
  // the browser refused.
  const std::vector<Case> cases = {
      {"a null result", replyLine(1), "ok"},
      {"an error", replyLine(1, R"("error":{"code":-32001,"message":"PERMISSION_DENIED"})"), "ok"},
      {"an error that is no object", replyLine(1, R"("error":null)"), "ok"},
      {"both result and error", replyLine(1, R"("result":1,"error":{})"), "InvalidResponse"},
      {"neither", replyLine(1, R"("other":1)"), "InvalidResponse"},
      {"the next id instead", replyLine(2), "InvalidResponse"},
      {"a numeric id", R"({"jsonrpc":"2.0","id":1,"result":null})", "InvalidResponse"},
      {"a notification", R"({"jsonrpc":"2.0","method":"tabs.changed","params":{"tabId":null}})", "InvalidResponse"},
      {"a request of the browser", R"({"jsonrpc":"2.0","id":"p:1","method":"x","params":{}})", "InvalidResponse"},
      {"a broken line", "{", "UnexpectedEndOfInput"},
      {"end of input", "", "EndOfStream"},
  };
  for (const Case& c : cases) {
    MemoryInput input;
    // Adding an empty reply would queue a lone line feed, which is an empty line and fails as
    // UnexpectedEndOfInput. Adding nothing gives the real end of input.
    if (!c.reply.empty()) input.addLine(c.reply);
    MemoryOutput output;
    PluginChannel channel(input, output);
    EXPECT_EQ(errorOf(callBrowser(channel, RpcMethod::TabsGetActive)), c.outcome) << c.name;
  }
}

TEST(CallBrowser, KeepsTheCountRaisedAfterAFailure) {
  MemoryInput input;
  // Answers the second request only. The first call fails while writing and must not read this
  // line, or the second would find no reply.
  input.addLine(replyLine(2));
  MemoryOutput output;
  output.failing = true;
  PluginChannel channel(input, output);
  EXPECT_EQ(errorOf(callBrowser(channel, RpcMethod::TabsGetActive)), "WriteFailed");
  output.failing = false;
  ASSERT_TRUE(callBrowser(channel, RpcMethod::TabsGetActive));
  // The failed write has used up number 1, so the first line that gets out is p:2. Numbers are not
  // given out twice, and a failed request still costs part of the budget.
  EXPECT_EQ(output.lines.at(0), R"({"jsonrpc":"2.0","id":"p:2","method":"tabs.getActive","params":{}})");
}

TEST(CallBrowser, RefusesARequestTooLongForALine) {
  MemoryInput input;
  MemoryOutput output;
  PluginChannel channel(input, output);
  // Longer than the 32,766 byte limit by itself, so the request is too long whatever surrounds it.
  const std::string padding(32800, 'x');
  EXPECT_EQ(errorOf(callBrowser(channel, RpcMethod::SettingsWrite,
                                [&](json::Writer& writer) {
                                  writer.beginObject();
                                  writer.key("pad");
                                  writer.string(padding);
                                  writer.endObject();
                                })),
            "FrameTooLarge");
  EXPECT_TRUE(output.lines.empty());
  // The number is taken before the length is known, so this request counts although nothing was
  // sent. A request over the budget, in contrast, is not counted.
  EXPECT_EQ(channel.requestCount, 1u);
}

// ---------------------------------------------------------------------------
// Command result

TEST(SendCommandResult, WritesToastOnlyWhenSet) {
  MemoryInput input;
  MemoryOutput output;
  PluginChannel channel(input, output);
  ASSERT_TRUE(sendCommandResult(channel, "h:2", CommandResult(std::nullopt, true)));
  ASSERT_TRUE(sendCommandResult(channel, "h:2", CommandResult("完成", false)));
  ASSERT_TRUE(sendCommandResult(channel, "h:2", CommandResult()));
  // The message member is written even when there is none, as null. The toast member appears only
  // when it is true, so false and unset look alike to the browser.
  EXPECT_EQ(output.lines.at(0), R"({"jsonrpc":"2.0","id":"h:2","result":{"message":null,"toast":true}})");
  EXPECT_EQ(output.lines.at(1), R"({"jsonrpc":"2.0","id":"h:2","result":{"message":"完成"}})");
  EXPECT_EQ(output.lines.at(2), R"({"jsonrpc":"2.0","id":"h:2","result":{"message":null}})");
}

TEST(CommandResult, CutsLongMessagesAtACharacterBoundary) {
  struct Case {
    std::string text;
    std::size_t kept;
  };
  const std::string han = "\xe6\xa0\x87";  // three bytes
  std::string hans;
  // Gives 200 characters in 600 bytes, well past the limit of 511 bytes.
  for (int i = 0; i < 200; ++i) hans += han;
  // At most 511 bytes are kept, and a character that does not fit whole is dropped. For hans, 511
  // bytes would end one byte into the 171st character, so the cut moves back to 170 * 3 = 510.
  const std::vector<Case> cases = {
      {std::string(511, 'a'), 511},
      {std::string(512, 'a'), 511},
      {hans, 510},                          // 170 whole characters
      {std::string(1, 'a') + hans, 511},    // 'a' and 170 characters
      {std::string(2, 'a') + hans, 509},    // the 171st character would end at byte 512
  };
  for (const Case& c : cases) {
    const CommandResult result(c.text, true);
    ASSERT_TRUE(result.message());
    // The result has to be a plain prefix of the input, with no mark added where it was cut.
    EXPECT_EQ(*result.message(), std::string_view(c.text).substr(0, c.kept));
    EXPECT_TRUE(isValidUtf8(*result.message()));
  }
}

// ---------------------------------------------------------------------------
// The process

TEST(RunPlugin, WritesTheErrorLineAndExitCode) {
  MemoryInput input;
  MemoryOutput output;
  MemoryErrors errors;
  // With no input the run fails before the handler can be called. The error becomes one line on
  // the error output and exit code 1.
  EXPECT_EQ(runPlugin(input, output, errors, [](PluginChannel& channel) { return serveCommand(channel, CommandForm::Command, [](PluginChannel&, const CommandRequest&) -> Result<CommandResult> { return CommandResult(); }); }), 1);
  EXPECT_EQ(errors.lines, std::vector<std::string>{"error: EndOfStream"});

  MemoryInput ok;
  ok.addLine(kHandshake);
  ok.addLine(R"({"jsonrpc":"2.0","id":"h:2","method":"commands.run","params":{"id":"x"}})");
  MemoryErrors none;
  // This run shares output with the failed run above. The exact comparison of both lines at the
  // end therefore also shows that the failed run wrote nothing there.
  EXPECT_EQ(runPlugin(ok, output, none, [](PluginChannel& channel) {
              return serveCommand(channel, CommandForm::Command,
                                  [](PluginChannel&, const CommandRequest& command) -> Result<CommandResult> {
                                    // Sends the command id back as the message, which shows that
                                    // the handler saw the parsed command and that its result
                                    // reached the output.
                                    return CommandResult(command.commandId, true);
                                  });
            }),
            0);
  EXPECT_TRUE(none.lines.empty());
  EXPECT_EQ(output.lines, (std::vector<std::string>{std::string(kHandshakeReply),
                                                    R"({"jsonrpc":"2.0","id":"h:2","result":{"message":"x","toast":true}})"}));
}

TEST(RunPlugin, TheEventEndsTheRunWithNothingWritten) {
  MemoryInput input;
  input.addLine(kHandshake);
  input.addLine(R"({"jsonrpc":"2.0","method":"tabs.changed","params":{"tabId":"t-3"}})");
  MemoryOutput output;
  MemoryErrors errors;
  // Set by the handler alone, so it shows whether the event was wrongly passed on as a command.
  bool handled = false;
  EXPECT_EQ(runPlugin(input, output, errors, [&](PluginChannel& channel) {
              return serveCommand(channel, CommandForm::CommandOrTabsChanged,
                                  [&](PluginChannel&, const CommandRequest&) -> Result<CommandResult> {
                                    handled = true;
                                    return CommandResult();
                                  });
            }),
            0);
  EXPECT_FALSE(handled);
  // Only the handshake was answered. The event is a notification, so no command result may follow
  // it, and the run still ends with 0.
  EXPECT_EQ(output.lines, std::vector<std::string>{std::string(kHandshakeReply)});
}

// A linear search by exact text. It tells which errors must keep their own name when written.
bool isPluginErrorName(std::string_view name) {
  for (std::string_view known : kPluginErrorNames) {
    if (known == name) return true;
  }
  return false;
}

TEST(PluginErrorName, NamesEveryErrorThatARunCanMeet) {
  // An error of this system whose name is in the list is written as it is.
#define VELL_EXPECT_OWN_NAME(name)                                                \
  if (isPluginErrorName(#name)) {                                                  \
    EXPECT_EQ(pluginErrorName(Error::name), #name);                                \
  }
  // Expands the check once for each error in the list, so a new error is covered without a change
  // here. Errors whose names are not in kPluginErrorNames are skipped, which is why two of them
  // are checked by hand below.
  VELL_ERROR_NAMES(VELL_EXPECT_OWN_NAME)
#undef VELL_EXPECT_OWN_NAME
  EXPECT_EQ(pluginErrorName(Error::NestingTooDeep), "SyntaxError");
  // An error outside the list is written under the listed name closest to what went wrong, so
  // TooLarge appears as FrameTooLarge.
  EXPECT_EQ(pluginErrorName(Error::TooLarge), "FrameTooLarge");
  // Pins the size of the list, so adding or removing a name fails here until the number is changed
  // as well.
  EXPECT_EQ(std::size(kPluginErrorNames), 24u);
}

TEST(ResultReaders, TellTheKindsApart) {
  struct Case {
    const char* reply;
    bool isTrue;
    std::optional<std::string_view> word;
    std::optional<std::int64_t> integer;
  };
  // Each reader accepts one kind and gives false or nullopt for the others, without converting:
  // "110" in quotes is a word, not an integer. An integer must be written without fraction or
  // exponent, so 110.0 and 1e2 do not count, and 99999999999999999999 does not fit 64 bits. An
  // error reply has no result, so all three readers find nothing.
  const std::vector<Case> cases = {
      {R"({"jsonrpc":"2.0","id":"p:1","result":true})", true, std::nullopt, std::nullopt},
      {R"({"jsonrpc":"2.0","id":"p:1","result":false})", false, std::nullopt, std::nullopt},
      {R"({"jsonrpc":"2.0","id":"p:1","result":"saved"})", false, "saved", std::nullopt},
      {R"({"jsonrpc":"2.0","id":"p:1","result":110})", false, std::nullopt, 110},
      {R"({"jsonrpc":"2.0","id":"p:1","result":-3})", false, std::nullopt, -3},
      {R"({"jsonrpc":"2.0","id":"p:1","result":110.0})", false, std::nullopt, std::nullopt},
      {R"({"jsonrpc":"2.0","id":"p:1","result":1e2})", false, std::nullopt, std::nullopt},
      {R"({"jsonrpc":"2.0","id":"p:1","result":"110"})", false, "110", std::nullopt},
      {R"({"jsonrpc":"2.0","id":"p:1","result":99999999999999999999})", false, std::nullopt, std::nullopt},
      {R"({"jsonrpc":"2.0","id":"p:1","error":{"code":-32001}})", false, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    MemoryInput input;
    input.addLine(c.reply);
    // The readers need only a parsed message, so the reply is read directly, without a channel or
    // a request.
    auto reply = readMessage(input);
    ASSERT_TRUE(reply) << c.reply;
    EXPECT_EQ(resultIsTrue(*reply), c.isTrue) << c.reply;
    EXPECT_EQ(resultWord(*reply), c.word) << c.reply;
    EXPECT_EQ(resultInteger(*reply), c.integer) << c.reply;
  }
}

}  // namespace
}  // namespace vell::plugin
