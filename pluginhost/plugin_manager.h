// The manager page vell://plugins/: its requests through the script message
// handler "vellPlugins", the replies, and recording a chord from the
// keyboard for the page. User-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "pluginhost/chords.h"
#include "pluginhost/plugin_access.h"
#include "pluginhost/plugin_host.h"

namespace vell {

inline constexpr std::string_view kPluginManagerAddress = "vell://plugins/";
// The manager page's document (inline style and script), embedded from pages/plugins/.
std::string_view pluginManagerDocument();
inline constexpr std::string_view kMarketAddress = "vell://market/";
inline constexpr std::size_t kManagerRequestLimit = 8190;
inline constexpr std::size_t kManagerReplyCapacity = 32768;
inline constexpr std::size_t kManagerListPage = 8;
inline constexpr std::uint64_t kCaptureTimeoutMs = 10000;

enum class ManagerOp : std::uint8_t { List, Details, Enable, Grant, Settings, Market, Shortcut, MenuPin, Capture };

// One request; absent members stay empty.
struct ManagerRequest {
  ManagerOp op = ManagerOp::List;
  std::optional<std::string_view> id;
  std::uint64_t offset = 0;
  std::optional<bool> enabled;
  std::optional<Permission> permission;
  std::optional<std::string_view> command;
  std::optional<std::string_view> shortcut;
};

// The strict reader: one object of the known members, each at most once
// and of its type; the texts live in `arena`.
Result<ManagerRequest> parseManagerRequest(std::string_view text, Arena& arena);

// True with a NUL-terminated reply in `reply`; false for every refusal,
// which the page sees as {"ok":false}.
bool handlePluginManagerRequest(PluginHost& host, std::uint64_t tabId, std::string_view request, char* reply,
                                std::size_t capacity);

// Reply writers: false when the reply does not fit below `capacity`.
bool writePluginListPage(const PluginTable& table, char* reply, std::size_t capacity, std::uint64_t offset);
bool writePluginDetails(const PluginTable& table, char* reply, std::size_t capacity, std::size_t slot);
bool writeManagerResult(char* reply, std::size_t capacity, ManagerResult result);
bool writeShortcutResult(char* reply, std::size_t capacity, CommandSettingResult result);
bool writeOpenedReply(char* reply, std::size_t capacity, bool opened);
bool writeRecordingReply(char* reply, std::size_t capacity, bool recording);

// Asked by the shell for a key-down in a view and for a hot key while the
// focus is in the content window; true when the keystroke became the
// recorded chord (or Esc). Modifiers: 1 Alt, 2 Ctrl, 4 Shift.
bool forwardCapturedChord(PluginHost& host, std::uint32_t modifiers, std::uint32_t key);
// The browser core ends the recording when another tab becomes active and
// when the recording tab loses its view.
void endShortcutCapture(PluginHost& host);
void endShortcutCaptureOfTab(PluginHost& host, std::uint64_t tabId);

// "dispatchEvent(new CustomEvent('vell-shortcut',{detail:'" + prefix + key + "'}))".
inline constexpr std::size_t kCaptureScriptSize = 128;
std::optional<std::string_view> buildCaptureEventScript(std::string_view prefix, char key,
                                                        char (&buffer)[kCaptureScriptSize]);

}  // namespace vell
