/*
 * Runs one plug-in process from launch to exit, exchanging JSON-RPC lines with it and leaving the
 * outcome in PluginRun. A run with an exchange mailbox starts with a handshake, then sends its
 * command or event and passes the plug-in's numbered requests through the mailbox to be answered
 * elsewhere; a run without one uses the shorter one-shot form. Both work in one pair of line
 * buffers and an arena that is reset for each line, so parsed values last only until the next
 * line. The message and toast must be stored before finish, which publishes the run as done.
 */
#include "pluginhost/channel.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "common/arena.h"
#include "common/json.h"
#include "common/text.h"
#include "pluginhost/permission_names.h"
#include "pluginhost/runs.h"

namespace vell {
namespace {

// A parsed line: its tree may take a few times the line's size.
constexpr std::size_t kLineArenaLimit = 2u << 20;
// The longest request id: "p:" and nine digits.
constexpr std::size_t kMaxRequestIdBytes = 11;
// Built lines leave room for the line feed and a terminator.
constexpr std::size_t kMaxWrittenLine = kChannelLineBuffer - 2;
constexpr std::size_t kMaxOneShotWrittenLine = kOneShotLineBuffer - 2;

// Indexed by the action number of a GroupSelection.
constexpr std::string_view kGroupActionWords[] = {"create", "assign", "remove"};
// Indexed by RunKind, so the order has to follow that enum.
constexpr std::string_view kOneShotMethods[] = {"plugin.command", "tabs.changed", "test.timeout", "test.crash"};

// One line in each direction, reused for the whole run. The one-shot form passes its own, separate
// size limit when it uses them.
struct LineBuffers {
  char read[kChannelLineBuffer];
  char write[kChannelLineBuffer];
};

// Running out of buffer is reported as FrameTooLarge, since here it means the line is too long;
// other errors pass unchanged.
Result<std::size_t> finishLine(json::Writer& writer) {
  Result<std::size_t> length = writer.finish();
  if (!length.ok()) return fail(length.error() == Error::NoSpaceLeft ? Error::FrameTooLarge : length.error());
  return length;
}

// Leaves both the params and the outer object open, so that a caller can add a selection before
// endCommandsRun closes them. The id "h:2" is the one serveRequests waits for as the command's
// reply.
void beginCommandsRun(json::Writer& writer, std::string_view commandId) {
  writer.beginObject();
  writer.member("jsonrpc", "2.0");
  writer.member("id", "h:2");
  writer.member("method", "commands.run");
  writer.key("params");
  writer.beginObject();
  writer.member("id", commandId);
}

void endCommandsRun(json::Writer& writer) {
  writer.endObject();
  writer.endObject();
}

void writeTabObject(json::Writer& writer, const RunTabInfo& tab) {
  writer.beginObject();
  writer.member("id", tab.tabId);
  writer.member("title", tab.title);
  writer.member("url", tab.address);
  writer.endObject();
}

// A different number means the slot has moved on since this run began, and the run must not act
// for it any more.
bool generationChanged(const PluginRun& run) {
  return run.slotGeneration->load(std::memory_order_acquire) != run.generationAtStart;
}

// The limit told to the plug-in in writeInitialize and the one enforced in serveRequests both come
// from here, so they cannot drift apart.
std::uint32_t requestLimitOf(const PluginRun& run) {
  return run.kind == RunKind::Command && run.interactive == 1 ? kInteractiveRequestLimit : kRequestLimit;
}

std::uint32_t deadlineOf(const PluginRun& run) {
  // The interactive flag counts for commands only; an event gets the event deadline whatever the
  // flag says.
  if (run.kind != RunKind::Command) return kEventDeadlineMs;
  return run.interactive == 1 ? kInteractiveDeadlineMs : kCommandDeadlineMs;
}

// The result of a read that gave no line.
RunResult readFailure(std::int32_t read) {
  // A closed pipe and a stopped wait have results of their own; any other negative value is a
  // plain failure.
  if (read == kReadPipeClosed) return RunResult::ExitedUnexpectedly;
  if (read == kReadStopped) return RunResult::TimedOut;
  return RunResult::Failed;
}

// A line as one JSON-RPC 2.0 object, or none.
const json::Value* parseEnvelope(std::string_view line, Arena& arena) {
  // Frees the tree of the previous line, so no value from an earlier message may be used after
  // this call.
  arena.reset();
  const Result<const json::Value*> parsed = json::parse(line, arena);
  if (!parsed.ok() || !(*parsed)->isObject()) return nullptr;
  const json::Value* version = (*parsed)->find("jsonrpc");
  if (version == nullptr || !version->isString() || version->string() != "2.0") return nullptr;
  return *parsed;
}

bool hasStringId(const json::Value& message, std::string_view id) {
  const json::Value* value = message.find("id");
  // The type is checked too: a numeric id never matches.
  return value != nullptr && value->isString() && value->string() == id;
}

bool isHandshakeReply(const json::Value& message) {
  const json::Value* result = message.find("result");
  // The result member must be there and be null, as in {"jsonrpc":"2.0","id":"h:1","result":null}.
  // Leaving it out fails, because find then gives no value at all.
  return hasStringId(message, "h:1") && message.find("method") == nullptr && message.find("error") == nullptr &&
         result != nullptr && result->isNull();
}

bool storeMessage(PluginRun& run, std::string_view message) {
  // Size and encoding are tested before anything is copied, so a message refused for either leaves
  // the run's field as it was. Callers turn false into a failed run.
  return message.size() <= kMaxRunMessageBytes && isValidUtf8(message) &&
         copyToField(run.message, sizeof run.message, message);
}

// Packs both pointers into the single argument that the readLine callback can take.
struct ThreadLiveness {
  const PluginRun* run;
  ChannelPlatform* platform;
};

bool threadLive(const void* argument) {
  const auto* liveness = static_cast<const ThreadLiveness*>(argument);
  return isRunRequestLive(liveness->run, liveness->platform->tickMs());
}

// The current form's conversation, from the handshake to the command's
// reply (or the end of an event run).
class CurrentFormRun {
 public:
  // Binds the mailbox by reference, so run.exchange must not be null; runPluginProcess chooses
  // this class only then.
  CurrentFormRun(PluginRun& run, ChannelPlatform& platform, ChannelProcess& process, LineBuffers& lines)
      : run_(run), box_(*run.exchange), platform_(platform), process_(process), lines_(lines),
        liveness_{&run, &platform} {}

  RunResult converse() {
    // Checked before the first write and again after the handshake, since the slot can change
    // while the plug-in is starting up.
    if (generationChanged(run_)) return RunResult::Failed;
    const Result<std::size_t> initialize = writeInitialize(run_, lines_.write, kMaxWrittenLine);
    if (!initialize.ok() || !writePluginLine(*initialize)) return RunResult::Failed;

    // No liveness callback yet: the request deadline is set only after the handshake.
    const std::int32_t read = process_.readLine(lines_.read, kChannelLineBuffer, nullptr, nullptr);
    if (read < 0) return readFailure(read);
    const json::Value* reply = parseEnvelope(std::string_view(lines_.read, static_cast<std::size_t>(read)), arena_);
    if (reply == nullptr || !isHandshakeReply(*reply)) return RunResult::Failed;
    if (generationChanged(run_)) return RunResult::Failed;

    // The time for the command or event starts here, so a slow start does not eat into it. The
    // same deadline is put into the mailbox.
    box_.requestDeadline = process_.setDeadline(deadlineOf(run_));
    const Result<std::size_t> second = writeSecondMessage();
    if (!second.ok() || !writePluginLine(*second)) return RunResult::Failed;
    return serveRequests();
  }

 private:
  Result<std::size_t> writeSecondMessage() {
    // An event without a valid tab is still sent, with a null tab id.
    if (run_.kind == RunKind::TabsChanged) {
      std::optional<std::uint64_t> tabId;
      if (run_.tabContext.valid == 1) tabId = run_.tabContext.tabId;
      return writeTabsChanged(tabId, lines_.write, kMaxWrittenLine);
    }
    const std::string_view commandId(run_.commandId);
    // A group selection goes first; if a mute selection were set as well, it would not be sent.
    if (run_.hasGroupSelection == 1) {
      return writeCommandsRunGroup(commandId, run_.groupSelection, lines_.write, kMaxWrittenLine);
    }
    if (run_.hasMuteSelection == 1) {
      return writeCommandsRunMute(commandId, run_.muteSelection == 1, lines_.write, kMaxWrittenLine);
    }
    return writeCommandsRun(commandId, lines_.write, kMaxWrittenLine);
  }

  // Writes lines_.write[0..length) and a line feed within the run's budget.
  bool writePluginLine(std::size_t length) {
    // The line feed counts against both limits: 99 bytes of JSON cost 100.
    const std::uint64_t lineBytes = static_cast<std::uint64_t>(length) + 1;
    if (lineBytes > kMaxProcessLineBytes) return false;
    // Tested before adding, so a refused line is not charged to the budget.
    if (box_.bytesWritten + lineBytes > kRunWriteBudget) return false;
    box_.bytesWritten += lineBytes;
    lines_.write[length] = '\n';
    // The terminator sits at length + 1, which is why lines are built two bytes shorter than the
    // buffer. It is not part of what is sent.
    lines_.write[length + 1] = '\0';
    return process_.writeLine(std::string_view(lines_.write, length + 1));
  }

  bool live() const { return threadLive(&liveness_); }

  RunResult serveRequests() {
    const std::uint32_t limit = requestLimitOf(run_);
    std::uint32_t lastRequest = 0;
    for (;;) {
      if (!live()) return RunResult::TimedOut;
      const std::int32_t read = process_.readLine(lines_.read, kChannelLineBuffer, threadLive, &liveness_);
      if (read < 0) {
        // An event has no reply, so closing the pipe is its normal end. For a command the same
        // thing means the process left without answering.
        if (read == kReadPipeClosed && run_.kind == RunKind::TabsChanged) return RunResult::Done;
        return readFailure(read);
      }
      const std::string_view line(lines_.read, static_cast<std::size_t>(read));
      const json::Value* message = parseEnvelope(line, arena_);
      const json::Value* id = message != nullptr ? message->find("id") : nullptr;
      if (id == nullptr || !id->isString()) return RunResult::Failed;

      // The reply may come at any point between requests, even before the first. In an event run
      // this id is not accepted; it falls through and fails as a request number.
      if (run_.kind != RunKind::TabsChanged && id->string() == "h:2") return acceptCommandReply(*message);

      const std::optional<std::uint32_t> number = requestNumber(id->string());
      // Requests must be numbered 1, 2, 3 without gaps or repeats. With a limit of 3, "p:3" passes
      // because the last number was 2, and "p:4" fails because it was 3.
      if (!number || *number != lastRequest + 1 || lastRequest >= limit) return RunResult::Failed;
      if (!live()) return RunResult::TimedOut;
      // The raw line is handed over, not the parsed tree, which stays with this thread's arena.
      const RunResult answered = handOver(line);
      if (answered != RunResult::Done) return answered;
      lastRequest = *number;
    }
  }

  static std::optional<std::uint32_t> requestNumber(std::string_view id) {
    // The length is tested first, so an overlong id is refused before its digits are read.
    if (id.size() > kMaxRequestIdBytes || id.substr(0, 2) != "p:") return std::nullopt;
    const Result<std::uint32_t> number = parseRequestNumber(id.substr(2));
    if (!number.ok()) return std::nullopt;
    return *number;
  }

  RunResult acceptCommandReply(const json::Value& message) {
    const json::Value* result = message.find("result");
    // A reply that carries a method or an error fails the run, even if it has a result too.
    if (message.find("method") != nullptr || message.find("error") != nullptr || result == nullptr) {
      return RunResult::Failed;
    }
    const Result<CommandReply> reply = parseCommandResult(*result);
    // A reply without a message stores an empty one, so nothing older stays in the field.
    if (!reply.ok() || !storeMessage(run_, reply->message.value_or(std::string_view()))) return RunResult::Failed;
    run_.toast = reply->toast ? 1 : 0;
    return RunResult::Done;
  }

  // Puts the request into the mailbox, waits for the tick's answer and
  // writes it to the plug-in. Done when the answer was written.
  RunResult handOver(std::string_view line) {
    std::memcpy(box_.text, line.data(), line.size());
    box_.textLength = line.size();
    // The release store publishes the text and length written above. They must come first, and
    // this thread leaves them alone until the state is Answered.
    box_.state.store(static_cast<std::uint8_t>(ExchangeState::Ready), std::memory_order_release);
    // The acquire load makes the answer's text and length visible once the state has changed.
    while (box_.state.load(std::memory_order_acquire) != static_cast<std::uint8_t>(ExchangeState::Answered)) {
      if (!live()) return RunResult::TimedOut;
      platform_.pausePoll();
    }
    const std::size_t length = box_.textLength;
    // Length 0 stands for no answer. The upper bound keeps room for the line feed and terminator
    // that writePluginLine adds.
    if (length == 0 || length > kMaxWrittenLine) return RunResult::Failed;
    std::memcpy(lines_.write, box_.text, length);
    if (!writePluginLine(length)) return RunResult::Failed;
    // The mailbox is free again only after the answer has been copied out and sent.
    box_.state.store(static_cast<std::uint8_t>(ExchangeState::Idle), std::memory_order_release);
    return RunResult::Done;
  }

  PluginRun& run_;
  RunExchangeBuffer& box_;
  ChannelPlatform& platform_;
  ChannelProcess& process_;
  LineBuffers& lines_;
  ThreadLiveness liveness_;
  Arena arena_{kLineArenaLimit};
};

// The one-shot form: one request, at most one "tabs.getActive", one answer,
// all within the 2,000 ms of the launch.
class OneShotRun {
 public:
  OneShotRun(PluginRun& run, ChannelProcess& process, LineBuffers& lines)
      : run_(run), process_(process), lines_(lines) {}

  RunResult converse() {
    if (generationChanged(run_)) return RunResult::Failed;
    // Gets the full buffer size, because frameOneShotRequest itself sets two bytes aside and
    // returns a length that includes the line feed.
    const Result<std::size_t> request = frameOneShotRequest(run_, lines_.write, kOneShotLineBuffer);
    if (!request.ok() || !process_.writeLine(std::string_view(lines_.write, *request))) return RunResult::Failed;
    bool tabAnswered = false;
    for (;;) {
      const std::int32_t read = process_.readLine(lines_.read, kOneShotLineBuffer, nullptr, nullptr);
      if (read < 0) return readFailure(read);
      const json::Value* message =
          parseEnvelope(std::string_view(lines_.read, static_cast<std::size_t>(read)), arena_);
      const json::Value* idValue = message != nullptr ? message->find("id") : nullptr;
      if (idValue == nullptr || !idValue->isNumber()) return RunResult::Failed;
      const Result<std::int64_t> id = json::readInteger<std::int64_t>(*idValue);
      if (!id.ok()) return RunResult::Failed;
      // Ids are numbers in this form. Id 1 answers the request sent above and may come with or
      // without a tab query before it.
      if (*id == 1) return acceptAnswer(*message);
      const json::Value* method = message->find("method");
      // Id 2 is reserved for the tab query, which is accepted once; a second one, or another
      // method, fails the run.
      if (*id != 2 || tabAnswered || method == nullptr || !method->isString() ||
          method->string() != "tabs.getActive") {
        return RunResult::Failed;
      }
      tabAnswered = true;
      if (!answerActiveTab()) return RunResult::Failed;
    }
  }

 private:
  RunResult acceptAnswer(const json::Value& message) {
    const json::Value* result = message.find("result");
    // An error reply has no string result and so ends as Failed.
    if (result == nullptr || !result->isString() || !storeMessage(run_, result->string())) return RunResult::Failed;
    return RunResult::Done;
  }

  bool answerActiveTab() {
    json::Writer writer(lines_.write, kMaxOneShotWrittenLine);
    writer.beginObject();
    writer.member("jsonrpc", "2.0");
    writer.member("id", 2);
    // Without tab details the plug-in gets an error reply, but the run goes on and can still
    // finish with an answer.
    const std::optional<RunTabInfo> tab = fillRunTabInfo(run_);
    if (tab) {
      writer.key("result");
      writeTabObject(writer, *tab);
    } else {
      writer.key("error");
      writer.beginObject();
      writer.member("code", static_cast<std::int32_t>(-32001));
      writer.member("message", "tabs.read denied");
      writer.endObject();
    }
    writer.endObject();
    const Result<std::size_t> length = writer.finish();
    if (!length.ok()) return false;
    lines_.write[*length] = '\n';
    lines_.write[*length + 1] = '\0';
    return process_.writeLine(std::string_view(lines_.write, *length + 1));
  }

  PluginRun& run_;
  ChannelProcess& process_;
  LineBuffers& lines_;
  Arena arena_{kLineArenaLimit};
};

void storeLaunchError(PluginRun& run, std::uint32_t windowsError) {
  std::snprintf(run.message, sizeof run.message, "Could not launch plugin (Windows error %lu).",
                static_cast<unsigned long>(windowsError));
}

void finish(PluginRun& run, RunResult result) {
  // The mask keeps two bits, enough for the values 0 to 3; a result numbered 4 would be stored as
  // 0.
  run.resultCode.store(static_cast<std::uint8_t>(result) & 3u, std::memory_order_release);
  // Stored last and with release order, so a thread that sees done with an acquire load also sees
  // the result, message and toast.
  run.done.store(1, std::memory_order_release);
}

}  // namespace

Result<std::size_t> writeInitialize(const PluginRun& run, char* buffer, std::size_t capacity) {
  json::Writer writer(buffer, capacity);
  writer.beginObject();
  writer.member("jsonrpc", "2.0");
  writer.member("id", "h:1");
  writer.member("method", "plugin.initialize");
  writer.key("params");
  writer.beginObject();
  writer.member("apiVersion", 2);
  writer.member("pluginId", std::string_view(run.pluginId));
  writer.key("permissions");
  writer.beginArray();
  for (std::size_t p = 0; p < kPermissionCount; ++p) {
    // Permissions go out as names, in enum order, and only those in the granted mask.
    if (maskHolds(run.grantedMask, static_cast<Permission>(p))) permissionName(writer, static_cast<Permission>(p));
  }
  writer.endArray();
  writer.member("browserWindow", run.browserWindow);
  writer.member("darkMode", run.darkMode == 1);
  writer.member("requestLimit", requestLimitOf(run));
  writer.endObject();
  writer.endObject();
  return finishLine(writer);
}

// Has no id, which makes it a JSON-RPC notification: the plug-in owes no reply.
Result<std::size_t> writeTabsChanged(std::optional<std::uint64_t> tabId, char* buffer, std::size_t capacity) {
  json::Writer writer(buffer, capacity);
  writer.beginObject();
  writer.member("jsonrpc", "2.0");
  writer.member("method", "tabs.changed");
  writer.key("params");
  writer.beginObject();
  writer.key("tabId");
  if (tabId) {
    // Holds the longest case: "t-", twenty digits and the terminator make 23.
    char text[24];
    const int length = std::snprintf(text, sizeof text, "t-%llu", static_cast<unsigned long long>(*tabId));
    writer.string(std::string_view(text, static_cast<std::size_t>(length)));
  } else {
    writer.null();
  }
  writer.endObject();
  writer.endObject();
  return finishLine(writer);
}

Result<std::size_t> writeCommandsRun(std::string_view commandId, char* buffer, std::size_t capacity) {
  json::Writer writer(buffer, capacity);
  beginCommandsRun(writer, commandId);
  endCommandsRun(writer);
  return finishLine(writer);
}

Result<std::size_t> writeCommandsRunGroup(std::string_view commandId, GroupSelection selection, char* buffer,
                                          std::size_t capacity) {
  json::Writer writer(buffer, capacity);
  beginCommandsRun(writer, commandId);
  writer.key("groupSelection");
  writer.beginObject();
  // The action is a bare number in the run, so it is checked against the list before it picks a
  // word.
  writer.member("action", kGroupActionWords[checkIndex(selection.action, std::size(kGroupActionWords))]);
  writer.member("id", selection.groupId);
  writer.endObject();
  endCommandsRun(writer);
  return finishLine(writer);
}

Result<std::size_t> writeCommandsRunMute(std::string_view commandId, bool muted, char* buffer,
                                         std::size_t capacity) {
  json::Writer writer(buffer, capacity);
  beginCommandsRun(writer, commandId);
  writer.member("muteSelection", muted);
  endCommandsRun(writer);
  return finishLine(writer);
}

Result<std::uint32_t> parseRequestNumber(std::string_view digits) {
  // Refused here so that "p:" alone does not read as number 0.
  if (digits.empty()) return fail(Error::InvalidCharacter);
  std::uint64_t number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return fail(Error::InvalidCharacter);
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, which keeps the 64-bit sum far from wrapping however long the text
    // is. "4294967295" passes and "4294967296" is an overflow.
    if (number > UINT32_MAX) return fail(Error::Overflow);
  }
  return static_cast<std::uint32_t>(number);
}

Result<CommandReply> parseCommandResult(const json::Value& result) {
  std::string_view message;
  bool hasMessage = false;
  bool toast = false;
  VELL_TRY(json::readObject(result, {
                                        json::text("message", message).optional().nullable().presence(hasMessage),
                                        json::boolean("toast", toast).optional(),
                                    }));
  CommandReply reply;
  // Set only if the member was there, which keeps a missing message apart from an empty one. The
  // text belongs to the parsed line, so it has to be used before the next one is read.
  if (hasMessage) reply.message = message;
  reply.toast = toast;
  return reply;
}

std::optional<RunTabInfo> fillRunTabInfo(const PluginRun& run) {
  // A run whose slot has moved on gives no tab, even if its own copy of the tab is still filled
  // in.
  if (generationChanged(run) || run.tabContext.valid != 1) return std::nullopt;
  return RunTabInfo{run.tabContext.tabId, fieldText(run.tabContext.title), fieldText(run.tabContext.address)};
}

Result<std::size_t> frameOneShotRequest(const PluginRun& run, char* buffer, std::size_t capacity) {
  // Without this test the subtraction below would wrap to a huge capacity.
  if (capacity < 2) return fail(Error::WriteFailed);
  json::Writer writer(buffer, capacity - 2);
  writer.beginObject();
  writer.member("jsonrpc", "2.0");
  writer.member("id", 1);
  writer.member("method", kOneShotMethods[checkIndex(static_cast<std::size_t>(run.kind), std::size(kOneShotMethods))]);
  writer.key("params");
  writer.beginObject();
  writer.member("version", 1);
  writer.key("tab");
  // Only the event carries its tab in the request; a command gets null and has to ask with
  // "tabs.getActive".
  const std::optional<RunTabInfo> tab = run.kind == RunKind::TabsChanged ? fillRunTabInfo(run) : std::nullopt;
  if (tab) {
    writeTabObject(writer, *tab);
  } else {
    writer.null();
  }
  writer.endObject();
  writer.endObject();
  const Result<std::size_t> length = writer.finish();
  if (!length.ok()) return fail(Error::WriteFailed);
  buffer[*length] = '\n';
  buffer[*length + 1] = '\0';
  // Counts the line feed, unlike the lengths from the writers above.
  return *length + 1;
}

void runPluginProcess(PluginRun& run, ChannelPlatform& platform) {
  const std::unique_ptr<LineBuffers> lines(new (std::nothrow) LineBuffers);
  // Each way out of this function goes through finish, so a run is marked done even when it never
  // started.
  if (!lines) return finish(run, RunResult::Failed);
  std::uint32_t windowsError = 0;
  ChannelProcess* process = platform.launch(run.programPath, windowsError);
  if (process == nullptr) {
    // Stored before finish, so the text is in place when the run is seen as done.
    storeLaunchError(run, windowsError);
    return finish(run, RunResult::Failed);
  }
  RunResult result = run.exchange != nullptr ? CurrentFormRun(run, platform, *process, *lines).converse()
                                             : OneShotRun(run, *process, *lines).converse();
  // The process is closed after every conversation, failed ones included, and before the result is
  // published.
  const bool exitedCleanly = process->close();
  // A bad exit turns only a success into a failure; a timeout or an earlier error keeps its own
  // result.
  if (result == RunResult::Done && !exitedCleanly) result = RunResult::ExitedUnexpectedly;
  finish(run, result);
}

void pluginRunThreadEntry(PluginRun& run, ChannelPlatform& platform) { runPluginProcess(run, platform); }

}  // namespace vell
