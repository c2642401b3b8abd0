// The Lua script manager: the browser's userscripts listed, read, edited,
// imported, enabled, disabled and removed from an editor window. Its request
// routine keeps the process running after a failed request: every failure
// becomes the status line's text. Platform-neutral; the editor window is
// behind `ScriptEditor` (a Win32 window in the product, scripted in tests).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/text.h"
#include "plugins/runtime/plugin_runtime.h"

namespace vell::plugin {

inline constexpr std::size_t kMaxScripts = 16;
inline constexpr std::size_t kMaxSourceBytes = 16384;
inline constexpr std::size_t kMaxImportBytes = 16387;
// Every byte the browser may write to one run, line feeds included.
inline constexpr std::size_t kRunInputLimit = 49152;
inline constexpr std::size_t kStatusUnits = 256;
inline constexpr std::size_t kScriptLabelBytes = 1024;

// The manager's error names: the runtime's up to WriteFailed, then its own.
inline constexpr std::string_view kLuaManagerErrorNames[] = {
    "EndOfStream", "Overflow", "InvalidCharacter", "OutOfMemory", "UnexpectedToken", "InvalidNumber",
    "InvalidEnumTag", "DuplicateField", "UnknownField", "MissingField", "LengthMismatch", "SyntaxError",
    "UnexpectedEndOfInput", "BufferUnderrun", "ValueTooLong", "InvalidEnvelope", "FrameTooLarge",
    "InvalidHandshake", "IncompatibleVersion", "WriteFailed", "InvalidCommand", "InvalidList", "CouldNotOpenEditor"};
std::string_view luaManagerErrorName(Error error);

struct ScriptEntry {
  FixedText<128> id;
  FixedText<512> name;
  bool enabled = false;
};

// Exactly {"id": string, "name": string, "enabled": bool}.
Result<ScriptEntry> parseScriptEntry(const json::Value& value);

enum class ReloadState : std::uint8_t { Reloaded, NoMatchingPage, ProtectedPage };
std::optional<ReloadState> parseReloadState(const json::Value& value);

// Standard base64 with padding; none for more than kMaxImportBytes bytes.
// `out` has room for the longest text and its NUL.
inline constexpr std::size_t kMaxEncodedBytes = (kMaxImportBytes + 2) / 3 * 4 + 1;
std::optional<std::string_view> encodeScriptBase64(std::string_view bytes, char (&out)[kMaxEncodedBytes]);
// The standard alphabet with '=' padding; the decoded length is three
// quarters of the text's less one per trailing '='. None on any fault or
// when it would pass `capacity`.
std::optional<std::size_t> decodeBase64(std::string_view text, char* out, std::size_t capacity);

// Counts what the browser wrote, so that a request whose reply could pass
// the run's input limit is not sent.
class CountingInput final : public ChannelInput {
 public:
  explicit CountingInput(ChannelInput& input) : input_(input) {}
  int readByte() override {
    const int byte = input_.readByte();
    if (byte >= 0) ++count_;
    return byte;
  }
  std::size_t count() const { return count_; }

 private:
  ChannelInput& input_;
  std::size_t count_ = 0;
};

class LuaManager;

// The editor window: shown until the user closes it.
class ScriptEditor {
 public:
  virtual ~ScriptEditor() = default;
  // False when the window could not be created.
  virtual bool runEditor(LuaManager& manager, std::uint64_t ownerWindow, bool dark) = 0;
  // The status text changed; called on the thread that ran the request.
  virtual void statusChanged() = 0;
};

class LuaManager {
 public:
  LuaManager(PluginChannel& channel, const CountingInput& input, ScriptEditor& editor)
      : channel_(channel), input_(input), editor_(editor) {}

  // The whole run after the process's streams are bound.
  Status luaManagerMain();

  // --- Script table and the open script.
  std::size_t getScriptCount() const { return count_; }
  const ScriptEntry& script(std::size_t index) const;
  std::optional<std::size_t> openScript() const { return open_; }
  void setOpenScript(std::size_t index);
  bool isSelectedScriptEnabled() const { return open_.has_value() && entries_[*open_].enabled; }
  // Name, "  ·  ", and the state word; the name's controls and bidi
  // overrides shown as spaces.
  std::string_view formatScriptLabel(std::size_t index, char (&buffer)[kScriptLabelBytes]) const;

  // --- Request routines. Each sets the status text on failure.
  // The decoded source of the script into `out` (kMaxSourceBytes), or none.
  std::optional<std::string_view> readSourceBase64(std::size_t index, char (&out)[kMaxSourceBytes]);
  bool installScript(std::string_view bytes);
  bool updateScriptSource(std::string_view source);
  bool setScriptEnabled();
  bool removeScript(std::size_t index);
  bool showLastRunError();

  // --- Status line.
  // UTF-8 to at most 255 UTF-16 units; anything else leaves the text as it was.
  void setStatusText(std::string_view text);
  std::u16string_view statusText() const { return {status_, statusLength_}; }

  bool refreshOnSave() const { return refreshOnSave_; }

 private:
  // The request routine: the reply with a result, or none with the status set.
  std::optional<Message> request(RpcMethod method, ParamsWriter params, std::size_t longestReply);
  std::optional<Message> requestWithId(RpcMethod method, std::size_t index, std::size_t longestReply);
  Status requestScriptList();
  void readRefreshOnSave();
  void setReasonText(const Message& reply);

  PluginChannel& channel_;
  const CountingInput& input_;
  ScriptEditor& editor_;
  ScriptEntry entries_[kMaxScripts];
  std::size_t count_ = 0;
  std::optional<std::size_t> open_;
  bool refreshOnSave_ = false;
  char16_t status_[kStatusUnits] = {};
  std::size_t statusLength_ = 0;
};

}  // namespace vell::plugin
