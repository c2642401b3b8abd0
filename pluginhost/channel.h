// The run thread of one PluginRun: it launches the plug-in program, speaks
// JSON-RPC 2.0 with it over the program's input and output, one message a
// line, hands the plug-in's API requests to the tick through the run's
// mailbox, writes the answers back and stores the run's result.
//
// Two forms: the current form (a handshake, one "commands.run" or the
// "tabs.changed" notification, then requests "p:1", "p:2", ... until the
// command's reply) for runs with a mailbox, and the one-shot form of legacy
// plug-ins (one request, at most one "tabs.getActive", one answer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/json.h"
#include "common/plugin_run.h"
#include "common/result.h"
#include "pluginhost/channel_platform.h"

namespace vell {

// Bytes the browser writes to a plug-in in one run, line feeds included: it
// stays below what the plug-in's input pipe holds, so no write ever waits for
// a plug-in that has stopped reading.
inline constexpr std::uint64_t kRunWriteBudget = 49152;
static_assert(kRunWriteBudget < kPluginPipeBufferBytes, "a run's writes must fit the plug-in's input pipe");

// Lines of the current form: written at most 32,766 bytes plus the line
// feed, read at most 32,767 bytes before it (into a buffer of 32,768).
inline constexpr std::size_t kChannelLineBuffer = 32768;
// The one-shot form: lines of at most 16,382 bytes written, 16,383 read.
inline constexpr std::size_t kOneShotLineBuffer = 16384;

// Deadlines after the handshake, and the handshake's own from the launch.
inline constexpr std::uint32_t kHandshakeDeadlineMs = 2000;
inline constexpr std::uint32_t kEventDeadlineMs = 2000;
inline constexpr std::uint32_t kCommandDeadlineMs = 120000;
inline constexpr std::uint32_t kInteractiveDeadlineMs = 1800000;

inline constexpr std::uint32_t kRequestLimit = 24;
inline constexpr std::uint32_t kInteractiveRequestLimit = 256;

inline constexpr std::size_t kMaxRunMessageBytes = 511;

// The thread's routine: the whole run, then the done byte; the thread
// touches nothing of the run afterwards.
void pluginRunThreadEntry(PluginRun& run, ChannelPlatform& platform);
void runPluginProcess(PluginRun& run, ChannelPlatform& platform);

// ---------------------------------------------------------------------------
// The pieces of the run, exposed for their tests. Lines are built into
// `buffer` without their line feed; the result is the length.

// {"jsonrpc":"2.0","id":"h:1","method":"plugin.initialize","params":{...}}
Result<std::size_t> writeInitialize(const PluginRun& run, char* buffer, std::size_t capacity);
// {"jsonrpc":"2.0","method":"tabs.changed","params":{"tabId":"t-N" or null}}
Result<std::size_t> writeTabsChanged(std::optional<std::uint64_t> tabId, char* buffer, std::size_t capacity);
// {"jsonrpc":"2.0","id":"h:2","method":"commands.run","params":{"id":...}}, with
// "groupSelection" or "muteSelection" after the id when given.
Result<std::size_t> writeCommandsRun(std::string_view commandId, char* buffer, std::size_t capacity);
Result<std::size_t> writeCommandsRunGroup(std::string_view commandId, GroupSelection selection, char* buffer,
                                          std::size_t capacity);
Result<std::size_t> writeCommandsRunMute(std::string_view commandId, bool muted, char* buffer,
                                         std::size_t capacity);

// The request number of "p:<digits>": InvalidCharacter without digits or
// with another character, Overflow past u32.
Result<std::uint32_t> parseRequestNumber(std::string_view digits);

// The result of a command's reply: an object with at most a "message" (a
// string or null) and a "toast" (a boolean, false when absent).
// UnexpectedToken for another kind of value, UnknownField for another member.
struct CommandReply {
  std::optional<std::string_view> message;
  bool toast = false;
};
Result<CommandReply> parseCommandResult(const json::Value& result);

// The tab the one-shot form may show: the run's tab context while the
// plug-in's generation is unchanged and the context is valid.
struct RunTabInfo {
  std::uint64_t tabId;
  std::string_view title;
  std::string_view address;
};
std::optional<RunTabInfo> fillRunTabInfo(const PluginRun& run);

// The one-shot request for the run's kind ("plugin.command", "tabs.changed",
// "test.timeout", "test.crash"), with its line feed, NUL-terminated.
Result<std::size_t> frameOneShotRequest(const PluginRun& run, char* buffer, std::size_t capacity);

}  // namespace vell
