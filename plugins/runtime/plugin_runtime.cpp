/*
 * Carries the plug-in's half of a conversation with the browser, one JSON-RPC message per line,
 * over two abstract streams. Incoming bytes pass through readMessage, which returns a Message that
 * owns its parse; outgoing messages are serialized by writeJsonLine in memory before any byte is
 * sent. serveCommand sets the order of a run: handshake, command, handler, result. A handler
 * reaches the browser through callBrowser, which charges the budget kept in the shared
 * PluginChannel and leaves the exchange itself to exchangeRequest. Failures travel upward as
 * Status or Result values until runPlugin turns them into the error line and exit code 1.
 */
#include "plugins/runtime/plugin_runtime.h"

#include <array>
#include <charconv>
#include <new>

namespace vell::plugin {

namespace {

// A read line is collected in a buffer of this size (the line, one byte
// more to detect an overlong line, and room for a terminator).
constexpr std::size_t kLineBufferBytes = 32768;
// Bounds the memory of one parsed line; a line of kMaxLineBytes needs far less.
constexpr std::size_t kMessageArenaLimit = 2u << 20;

constexpr std::string_view kMethodInitialize = "plugin.initialize";
constexpr std::string_view kMethodCommandsRun = "commands.run";
constexpr std::string_view kMethodTabsChanged = "tabs.changed";

template <typename T>
std::unique_ptr<T[]> allocateBuffer(std::size_t count) {
  // Yields null instead of throwing when memory runs out, so callers must test the result. The
  // elements of a char buffer start uninitialized: read back only what was written.
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

std::span<const std::string_view> permissionWords() {
  // Built once, on the first call. A word's position equals its permission index, which is what
  // lets readPermissions cast the index it gets to Permission.
  static const auto words = [] {
    std::array<std::string_view, kPermissionCount> names{};
    for (std::size_t i = 0; i < kPermissionCount; ++i) names[i] = permissionInfo(i).name;
    return names;
  }();
  return words;
}

// Accepts the nullptr that find returns for an absent member, so a missing member and one of the
// wrong type fail the same test.
bool isStringMember(const json::Value* value) { return value != nullptr && value->isString(); }

// Serializes one message with `write` and sends it as a line.
Status writeJsonLine(ChannelOutput& output, FunctionRef<void(json::Writer&)> write) {
  // One byte more than a line may hold, so that an overlong message is told
  // apart from one that just fits.
  const std::size_t capacity = kMaxLineBytes + 1;
  auto buffer = allocateBuffer<char>(capacity);
  if (!buffer) return fail(Error::OutOfMemory);
  json::Writer writer(buffer.get(), capacity);
  write(writer);
  auto length = writer.finish();
  // The callback returns nothing, so a message that outgrew the buffer is noticed only here. It is
  // reported as FrameTooLarge, because NoSpaceLeft would not tell the caller that the line was too
  // long.
  if (!length) return fail(length.error() == Error::NoSpaceLeft ? Error::FrameTooLarge : length.error());
  return writeMessageLine(output, std::string_view(buffer.get(), *length));
}

// The integer forms the handshake accepts: 2, 2.0, "2".
constexpr json::NumberForms kHandshakeIntegerForms{.integral = true, .digitStrings = true};

// Adds bits to `mask` and clears none: an empty array leaves it as it was, and a permission listed
// twice counts once.
Status readPermissions(const json::Value& value, PermissionMask& mask) {
  if (!value.isArray()) return fail(Error::UnexpectedToken);
  for (const json::Value& element : value.elements()) {
    auto index = json::readEnum(element, permissionWords(), {.indices = true, .digitStrings = true});
    if (!index) return fail(index.error());
    mask |= permissionBit(static_cast<Permission>(*index));
  }
  return {};
}

// Converts the known members of the handshake params in their order.
Status readInitializeParams(const json::Value& params, InitializeParams& out) {
  // These flags are needed because the defaults in `out` cannot show absence: an empty permission
  // array and a missing one both leave the mask at 0.
  bool hasVersion = false;
  bool hasPluginId = false;
  bool hasPermissions = false;
  // Members are converted in document order, so the first bad one decides the error. Unknown names
  // are passed over.
  for (json::Member member : params.members()) {
    const std::string_view name = member.name();
    const json::Value& value = member.value();
    if (name == "apiVersion") {
      auto version = json::readInteger<std::uint32_t>(value, kHandshakeIntegerForms);
      if (!version) return fail(version.error());
      out.apiVersion = *version;
      hasVersion = true;
    } else if (name == "pluginId") {
      // The id is checked for its type only; its text is neither kept nor compared.
      if (!value.isString()) return fail(Error::UnexpectedToken);
      hasPluginId = true;
    } else if (name == "permissions") {
      VELL_TRY(readPermissions(value, out.permissions));
      hasPermissions = true;
    } else if (name == "requestLimit") {
      auto limit = json::readInteger<std::uint32_t>(value, kHandshakeIntegerForms);
      if (!limit) return fail(limit.error());
      out.requestLimit = *limit;
    } else if (name == "browserWindow") {
      auto window = json::readInteger<std::uint64_t>(value, kHandshakeIntegerForms);
      if (!window) return fail(window.error());
      out.browserWindow = *window;
    } else if (name == "darkMode") {
      auto dark = json::readBool(value);
      if (!dark) return fail(dark.error());
      out.darkMode = *dark;
    }
  }
  // Tested after the loop, so a member that fails to convert is reported ahead of one that is
  // missing. Optional members that were absent stay empty.
  if (!hasVersion || !hasPluginId || !hasPermissions) return fail(Error::MissingField);
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------
// Lines

Result<Message> readMessage(ChannelInput& input) {
  auto line = allocateBuffer<char>(kLineBufferBytes);
  if (!line) return fail(Error::OutOfMemory);
  std::size_t length = 0;
  for (;;) {
    const int byte = input.readByte();
    // Input that ends in the middle of a line counts as ended too; the partial line is dropped.
    if (byte < 0) return fail(Error::EndOfStream);
    if (byte == '\n') break;
    if (byte == 0) return fail(Error::InvalidEnvelope);
    // The store comes before the length test but stays in bounds: byte 32,767 goes to index 32,766
    // of a 32,768-byte buffer and is then refused. A line of exactly 32,766 bytes passes if its
    // line feed follows.
    line[length++] = static_cast<char>(byte);
    // Stop at the first byte too many rather than reading the rest of the line.
    if (length > kMaxLineBytes) return fail(Error::FrameTooLarge);
  }

  // The arena lives on the heap so that its address stays the same when the Message is moved; the
  // root pointer would dangle otherwise.
  std::unique_ptr<Arena> arena(new (std::nothrow) Arena(kMessageArenaLimit));
  if (!arena) return fail(Error::OutOfMemory);
  // White space around the value, a CR before the LF included, is allowed.
  auto root = json::parse(std::string_view(line.get(), length), *arena);
  if (!root) return fail(root.error());
  // A root that is an array or a plain value skips the lookup and ends as InvalidEnvelope. Past
  // this test the root is known to be an object, which Message::find relies on.
  const json::Value* jsonrpc = (*root)->isObject() ? (*root)->find("jsonrpc") : nullptr;
  if (!isStringMember(jsonrpc) || jsonrpc->string() != "2.0") return fail(Error::InvalidEnvelope);
  // The line buffer is freed on return while the Message lives on, so whatever is read from the
  // message later must rest on the arena.
  return Message(std::move(arena), *root);
}

Status writeMessageLine(ChannelOutput& output, std::string_view text) {
  // With the limit at 32,768, a text of 32,766 bytes gives 32,767 and passes, while one of 32,767
  // bytes is refused before anything is written.
  if (text.size() + 1 >= kLineBufferBytes) return fail(Error::FrameTooLarge);
  if (!output.writeLine(text)) return fail(Error::WriteFailed);
  return {};
}

// ---------------------------------------------------------------------------
// Handshake and command

Result<InitializeParams> acceptHandshake(PluginChannel& channel) {
  auto message = readMessage(channel.input);
  if (!message) return fail(message.error());
  const json::Value* method = message->find("method");
  const json::Value* id = message->find("id");
  const json::Value* params = message->find("params");
  // A numeric id counts as no id.
  if (!isStringMember(method) || !isStringMember(id) || method->string() != kMethodInitialize ||
      params == nullptr) {
    return fail(Error::InvalidHandshake);
  }
  // Absent params make the handshake invalid, but params of the wrong kind are a type error, so
  // the two cases end with different error names.
  if (!params->isObject()) return fail(Error::UnexpectedToken);

  InitializeParams initialize;
  VELL_TRY(readInitializeParams(*params, initialize));
  if (initialize.apiVersion != 2) return fail(Error::IncompatibleVersion);

  // This view points into `message`, which must stay alive until the answer is written. The answer
  // is sent only after all checks have passed; a refused handshake gets none.
  const std::string_view requestId = id->string();
  VELL_TRY(writeJsonLine(channel.output, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("jsonrpc");
    writer.string("2.0");
    writer.key("id");
    writer.string(requestId);
    writer.key("result");
    writer.null();
    writer.endObject();
  }));
  // The accepted requestLimit is only returned, not stored in the channel. A caller that wants it
  // to apply must assign channel.requestLimit itself.
  return initialize;
}

Result<CommandRequest> readCommand(PluginChannel& channel, CommandForm form) {
  auto read = readMessage(channel.input);
  if (!read) return fail(read.error());
  // The message is moved into its final owner first. The views and pointers set below lead into
  // its arena, which stays in place when `command` is returned.
  CommandRequest command(std::move(*read));
  const Message& message = command.message;

  const json::Value* method = message.find("method");
  if (!isStringMember(method)) return fail(Error::InvalidCommand);
  // Tested before the id, because the event is accepted without one. In the other forms the same
  // message falls through to the method test and becomes InvalidCommand.
  if (form == CommandForm::CommandOrTabsChanged && method->string() == kMethodTabsChanged) {
    // The event needs nothing else: no member of it is looked at.
    command.tabsChanged = true;
    return command;
  }
  const json::Value* id = message.find("id");
  if (method->string() != kMethodCommandsRun || !isStringMember(id)) return fail(Error::InvalidCommand);
  command.requestId = id->string();
  if (form == CommandForm::CommandWithoutParams) return command;

  const json::Value* params = message.find("params");
  if (params == nullptr || !params->isObject()) return fail(Error::InvalidCommand);
  // Two different ids are in play: the envelope's names the request to answer, this one names the
  // command to run.
  const json::Value* commandId = params->find("id");
  if (!isStringMember(commandId)) return fail(Error::InvalidCommand);
  command.params = params;
  command.commandId = commandId->string();
  return command;
}

// ---------------------------------------------------------------------------
// Requests

Status checkReply(const Message& reply, std::string_view requestId) {
  const json::Value* id = reply.find("id");
  if (!isStringMember(id) || id->string() != requestId) return fail(Error::InvalidResponse);
  const bool hasResult = reply.find("result") != nullptr;
  const bool hasError = reply.find("error") != nullptr;
  // Equal flags mean both members or neither, and both cases are refused. A result of null counts
  // as present, since find returns nullptr only for an absent member.
  if (hasResult == hasError) return fail(Error::InvalidResponse);
  return {};
}

Result<Message> exchangeRequest(PluginChannel& channel, std::string_view requestId, RpcMethod method,
                                ParamsWriter writeParams) {
  VELL_TRY(writeJsonLine(channel.output, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("jsonrpc");
    writer.string("2.0");
    writer.key("id");
    writer.string(requestId);
    writer.key("method");
    writer.string(rpcMethodName(method));
    writer.key("params");
    // The callback has to write exactly one value here, because a key has just been written and
    // the object is closed right after.
    writeParams(writer);
    writer.endObject();
  }));
  // Whatever the browser writes next is taken as the reply: nothing is skipped.
  auto reply = readMessage(channel.input);
  if (!reply) return fail(reply.error());
  VELL_TRY(checkReply(*reply, requestId));
  // A Message cannot be copied, since it owns its arena through a unique_ptr, so it is moved out
  // of the local result.
  return std::move(*reply);
}

Result<Message> callBrowser(PluginChannel& channel, RpcMethod method, ParamsWriter writeParams) {
  // The smaller of the two limits applies: 1,000 is cut to 256, 24 stays 24, and 0 permits no
  // request at all.
  const std::uint32_t budget = channel.requestLimit < kRequestCeiling ? channel.requestLimit : kRequestCeiling;
  if (channel.requestCount >= budget) return fail(Error::RequestLimit);
  // The count stays raised even when a later step fails.
  channel.requestCount = checkedAdd<std::uint32_t>(channel.requestCount, 1);

  // The raised count becomes the request id: "p:1" for the first call and at most "p:256", well
  // within 20 bytes. As the count never goes back, a failed request's id is not used again on this
  // channel.
  char requestId[20];
  const std::string_view prefix = "p:";
  prefix.copy(requestId, prefix.size());
  const auto [end, status] = std::to_chars(requestId + prefix.size(), requestId + sizeof requestId,
                                           channel.requestCount);
  if (status != std::errc()) return fail(Error::NoSpaceLeft);
  return exchangeRequest(channel, std::string_view(requestId, static_cast<std::size_t>(end - requestId)),
                         method, writeParams);
}

Result<Message> callBrowser(PluginChannel& channel, RpcMethod method) {
  return callBrowser(channel, method, [](json::Writer& writer) {
    writer.beginObject();
    writer.endObject();
  });
}

// hasMessage_ is kept apart from the size so that an empty message, sent as "", stays distinct
// from no message, sent as null.
CommandResult::CommandResult(std::optional<std::string_view> message, bool toast)
    : hasMessage_(message.has_value()), toast_(toast) {
  if (message) {
    // The cut may fall short of the limit: with 510 one-byte characters followed by a two-byte
    // one, 510 bytes are kept. No terminator is stored, so size_ alone marks the end.
    size_ = utf8PrefixLength(*message, kMaxResultMessageBytes);
    message->copy(text_, size_);
  }
}

Status sendCommandResult(PluginChannel& channel, std::string_view requestId, const CommandResult& result) {
  const std::optional<std::string_view> message = result.message();
  return writeJsonLine(channel.output, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("jsonrpc");
    writer.string("2.0");
    writer.key("id");
    writer.string(requestId);
    writer.key("result");
    writer.beginObject();
    writer.key("message");
    if (message) writer.string(*message); else writer.null();
    // The browser reads an absent toast as false: it is never written as false.
    if (result.toast()) {
      writer.key("toast");
      writer.boolean(true);
    }
    writer.endObject();
    writer.endObject();
  });
}

Status serveCommand(PluginChannel& channel, CommandForm form, CommandHandler handler) {
  // The handshake's values are dropped here, so the handler sees neither the permissions nor the
  // limit, and the channel keeps the request limit it came with.
  VELL_TRY(acceptHandshake(channel));
  auto command = readCommand(channel, form);
  if (!command) return fail(command.error());
  if (command->tabsChanged) return {};
  // When the handler fails, no command result is sent; the error goes to the caller instead.
  auto result = handler(channel, *command);
  if (!result) return fail(result.error());
  return sendCommandResult(channel, command->requestId, *result);
}

// ---------------------------------------------------------------------------
// Reading replies

const json::Value* replyResult(const Message& reply) { return reply.find("result"); }

bool resultIsTrue(const Message& reply) {
  const json::Value* result = replyResult(reply);
  return result != nullptr && result->isBool() && result->boolean();
}

// The returned view leads into `reply` and must not be used after the reply is gone.
std::optional<std::string_view> resultWord(const Message& reply) {
  const json::Value* result = replyResult(reply);
  if (result == nullptr || !result->isString()) return std::nullopt;
  return result->string();
}

std::optional<std::int64_t> resultInteger(const Message& reply) {
  const json::Value* result = replyResult(reply);
  // The kind is tested first so that a string of digits is turned down. A number outside int64
  // gives none as well, so callers cannot tell the two apart.
  if (result == nullptr || !result->isNumber()) return std::nullopt;
  auto number = json::readInteger<std::int64_t>(*result);
  if (!number) return std::nullopt;
  return *number;
}

std::optional<std::size_t> lookupWord(std::string_view word, std::span<const std::string_view> words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == word) return i;
  }
  return std::nullopt;
}

MessageBuilder& MessageBuilder::text(std::string_view piece) {
  // The first piece that does not fit sets failed_ for good and later pieces are skipped, even
  // short ones. Calls can therefore be chained unchecked, with finish as the one place to look.
  if (!failed_ && !text_.append(piece)) failed_ = true;
  return *this;
}

MessageBuilder& MessageBuilder::number(std::uint64_t value) {
  // The longest value, 18446744073709551615, has 20 digits. to_chars adds no terminator, so the
  // length comes from the end pointer.
  char digits[24];
  const auto [end, status] = std::to_chars(digits, digits + sizeof digits, value);
  check(status == std::errc(), "a 64-bit number fits 24 digits");
  return text(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

MessageBuilder& MessageBuilder::number(std::int64_t value) {
  // The longest text is that of the lowest int64: 19 digits and a minus sign, 20 characters.
  char digits[24];
  const auto [end, status] = std::to_chars(digits, digits + sizeof digits, value);
  check(status == std::errc(), "a 64-bit number fits 24 digits");
  return text(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

Result<std::string_view> MessageBuilder::finish() const {
  if (failed_) return fail(Error::OutOfMemory);
  // The view points into the builder, which has to outlive its use.
  return text_.view();
}

// ---------------------------------------------------------------------------
// Failures

std::string_view pluginErrorName(Error error) {
  // These two are translated before the search because the list holds no such names.
  switch (error) {
    case Error::NestingTooDeep: return "SyntaxError";
    case Error::TooLarge: return "FrameTooLarge";
    default: break;
  }
  const std::string_view name = errorName(error);
  for (std::string_view known : kPluginErrorNames) {
    if (known == name) return known;
  }
  // Reached when a body returns an error whose name is not listed. An error newly passed up to
  // runPlugin needs an entry in the list or a case above.
  defect("an error that no plug-in error name stands for");
}

int runPlugin(ChannelInput& input, ChannelOutput& output, ErrorOutput& errors,
              FunctionRef<Status(PluginChannel&)> body) {
  PluginChannel channel(input, output);
  const Status status = body(channel);
  if (status) return 0;
  // The longest listed name, UnexpectedEndOfInput, has 20 characters, so with the 7 of the prefix
  // the line needs at most 27 of the 64.
  FixedText<64> line;
  line.assign("error: ");
  line.append(pluginErrorName(status.error()));
  errors.writeErrorLine(line.view());
  return 1;
}

}  // namespace vell::plugin
