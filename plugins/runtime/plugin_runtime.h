// The plug-in side of the plug-in channel, linked by every plug-in program.
//
// A plug-in process lives for one run, always in this order: the browser's
// handshake ("plugin.initialize"), one further message (a "commands.run"
// request, or for the example plug-in the "tabs.changed" event), zero or more
// requests of the plug-in, each answered before the next is sent, the command
// result, exit. Messages are JSON-RPC 2.0 objects, one per line, on standard
// input and output; every failure ends the process with one line
// "error: <name>" on standard error and exit code 1.
//
// The logic here is platform-neutral and works on the two small stream
// interfaces below; plugin_process.h binds them to the process's standard
// streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "common/arena.h"
#include "common/function_ref.h"
#include "common/json.h"
#include "common/permission.h"
#include "common/result.h"
#include "common/rpc_method.h"
#include "common/text.h"

namespace vell::plugin {

// At most this many bytes stand before a line's line feed, in both directions.
inline constexpr std::size_t kMaxLineBytes = 32766;
// The browser's limit for the message of a command result.
inline constexpr std::size_t kMaxResultMessageBytes = 511;
// Requests per process can never pass this, whatever the handshake allows.
inline constexpr std::uint32_t kRequestCeiling = 256;
inline constexpr std::uint32_t kDefaultRequestLimit = 24;

// The bytes that the browser writes to the plug-in.
class ChannelInput {
 public:
  virtual ~ChannelInput() = default;
  // The next byte (0 to 255), or -1 when the input has ended or cannot be read.
  virtual int readByte() = 0;
};

// The lines that the plug-in writes to the browser.
class ChannelOutput {
 public:
  virtual ~ChannelOutput() = default;
  // Writes `text` (which holds no line feed), then a line feed, then flushes.
  // False when any of that failed.
  virtual bool writeLine(std::string_view text) = 0;
};

// One parsed line. It owns the memory of its parse; values and texts taken
// from it stay valid while the message is kept.
class Message {
 public:
  Message(std::unique_ptr<Arena> arena, const json::Value* root) : arena_(std::move(arena)), root_(root) {}
  Message(Message&&) = default;
  Message& operator=(Message&&) = default;

  const json::Value& root() const { return *root_; }
  // The member of the message object, or nullptr when absent.
  const json::Value* find(std::string_view name) const { return root_->find(name); }

 private:
  std::unique_ptr<Arena> arena_;
  const json::Value* root_;
};

// The channel context of a process, created once at start-up.
struct PluginChannel {
  PluginChannel(ChannelInput& in, ChannelOutput& out) : input(in), output(out) {}

  ChannelInput& input;
  ChannelOutput& output;
  std::uint32_t requestCount = 0;
  std::uint32_t requestLimit = kDefaultRequestLimit;
};

// The browser's handshake params as checked. Only the Lua script manager uses
// the optional members; the other programs check them for type only.
struct InitializeParams {
  std::uint32_t apiVersion = 0;
  PermissionMask permissions = 0;
  std::optional<std::uint32_t> requestLimit;
  std::optional<std::uint64_t> browserWindow;
  std::optional<bool> darkMode;
};

// Which second messages a program accepts.
enum class CommandForm : std::uint8_t {
  Command,                  // a "commands.run" whose params hold a string "id"
  CommandOrTabsChanged,     // the same, or the "tabs.changed" event (the example plug-in)
  CommandWithoutParams,     // a "commands.run" with a string id; params are not looked at
};

// The browser's "commands.run" request (or the event).
struct CommandRequest {
  explicit CommandRequest(Message read) : message(std::move(read)) {}

  Message message;
  bool tabsChanged = false;            // the event: nothing else is set
  std::string_view requestId;          // the request's "id", echoed by the command result
  const json::Value* params = nullptr; // the params object (absent for CommandWithoutParams)
  std::string_view commandId;          // params "id" (empty for CommandWithoutParams)
};

// What a command run shows the user: a message or none, as a toast or not.
// It keeps its own copy of the message, so that the text may come from a
// reply that is dropped before the result is written.
class CommandResult {
 public:
  CommandResult() = default;  // no message, no toast
  // A message longer than the browser accepts is cut at a character boundary.
  CommandResult(std::optional<std::string_view> message, bool toast);

  std::optional<std::string_view> message() const {
    if (!hasMessage_) return std::nullopt;
    return std::string_view(text_, size_);
  }
  bool toast() const { return toast_; }

 private:
  char text_[kMaxResultMessageBytes] = {};
  std::size_t size_ = 0;
  bool hasMessage_ = false;
  bool toast_ = false;
};

// Reads one line and parses it as a JSON-RPC envelope: EndOfStream,
// InvalidEnvelope (a NUL byte, or no object with "jsonrpc" "2.0"),
// FrameTooLarge, OutOfMemory or an error of the JSON reader.
Result<Message> readMessage(ChannelInput& input);

// Writes one serialized message as a line: FrameTooLarge (nothing written)
// when it is kMaxLineBytes + 1 bytes or longer, WriteFailed.
Status writeMessageLine(ChannelOutput& output, std::string_view text);

// Reads and checks the handshake, then answers it with a null result.
Result<InitializeParams> acceptHandshake(PluginChannel& channel);

// Reads the second message; InvalidCommand when it is not of the form asked for.
Result<CommandRequest> readCommand(PluginChannel& channel, CommandForm form = CommandForm::Command);

// Writes the params object of a request.
using ParamsWriter = FunctionRef<void(json::Writer&)>;

// Sends one request within the request budget and reads its one reply, which
// carries exactly one of "result" and "error". RequestLimit (nothing written),
// NoSpaceLeft, FrameTooLarge, WriteFailed, InvalidResponse and the errors of
// readMessage.
Result<Message> callBrowser(PluginChannel& channel, RpcMethod method, ParamsWriter writeParams);
// The same with the empty params object {}.
Result<Message> callBrowser(PluginChannel& channel, RpcMethod method);

// Writes the request {"jsonrpc":"2.0","id":<id>,"method":<name>,"params":<...>}
// and reads and checks its reply, without the budget: the request call of the
// one-request programs, and the common part of callBrowser.
Result<Message> exchangeRequest(PluginChannel& channel, std::string_view requestId, RpcMethod method,
                                ParamsWriter writeParams);

// InvalidResponse unless the reply's "id" is the string `requestId` and it has
// exactly one of "result" and "error".
Status checkReply(const Message& reply, std::string_view requestId);

// Writes the command result for the request `requestId`.
Status sendCommandResult(PluginChannel& channel, std::string_view requestId, const CommandResult& result);

// The run of a command program: the handshake, the command in `form`, then
// `handler` chooses the result, which is written. The "tabs.changed" event
// (accepted only in that form) ends the run at once, successfully.
using CommandHandler = FunctionRef<Result<CommandResult>(PluginChannel&, const CommandRequest&)>;
Status serveCommand(PluginChannel& channel, CommandForm form, CommandHandler handler);

// ---------------------------------------------------------------------------
// Reading replies. "No result" means an error reply.

// The reply's "result", or nullptr for an error reply.
const json::Value* replyResult(const Message& reply);
// True when the result is present and is the literal true.
bool resultIsTrue(const Message& reply);
// The result when it is a string, else none (no result, or another kind).
std::optional<std::string_view> resultWord(const Message& reply);
// The result when it is a plain JSON integer (no fraction or exponent) in
// the range of int64, else none.
std::optional<std::int64_t> resultInteger(const Message& reply);

// The index of `word` in `words` by exact byte comparison, or none.
std::optional<std::size_t> lookupWord(std::string_view word, std::span<const std::string_view> words);

// A message text assembled from fixed pieces and numbers.
class MessageBuilder {
 public:
  MessageBuilder& text(std::string_view piece);
  MessageBuilder& number(std::uint64_t value);
  MessageBuilder& number(std::int64_t value);
  // The text, or OutOfMemory when it did not fit.
  Result<std::string_view> finish() const;

 private:
  FixedText<kMaxResultMessageBytes> text_;
  bool failed_ = false;
};

// ---------------------------------------------------------------------------
// Failures that end a process.

// The names a plug-in program writes in its error line, in their fixed order.
// Every program but the Lua script manager knows exactly these.
inline constexpr std::string_view kPluginErrorNames[] = {
    "EndOfStream", "Overflow", "InvalidCharacter", "OutOfMemory", "UnexpectedToken", "InvalidNumber",
    "InvalidEnumTag", "DuplicateField", "UnknownField", "MissingField", "LengthMismatch", "SyntaxError",
    "UnexpectedEndOfInput", "BufferUnderrun", "ValueTooLong", "InvalidEnvelope", "FrameTooLarge",
    "InvalidHandshake", "IncompatibleVersion", "WriteFailed", "InvalidCommand", "RequestLimit", "NoSpaceLeft",
    "InvalidResponse"};

// The name of `error` in the error line. Errors of the JSON reader that the
// list has no name for are reported by the nearest listed name (a line nested
// too deeply is a SyntaxError of that line).
std::string_view pluginErrorName(Error error);

// Where the error line goes.
class ErrorOutput {
 public:
  virtual ~ErrorOutput() = default;
  virtual void writeErrorLine(std::string_view line) = 0;  // without its line end
};

// The whole process: creates the channel, runs `body` and returns the exit
// code, 0 on success, or 1 after writing "error: <name>" to `errors`.
int runPlugin(ChannelInput& input, ChannelOutput& output, ErrorOutput& errors,
              FunctionRef<Status(PluginChannel&)> body);

}  // namespace vell::plugin
