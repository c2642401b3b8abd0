// plugin-state.json: per registered plug-in, whether it is enabled, which of
// its permissions are granted, its menu pins and its hot key. The writer
// rewrites the whole file after every change; the strict reader and the
// start-up rules apply it once after discovery.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "common/arena.h"
#include "common/json.h"
#include "common/permission.h"
#include "common/result.h"
#include "pluginhost/chords.h"
#include "pluginhost/plugin_host.h"

namespace vell {

// The file must be smaller than this, when read and when written.
inline constexpr std::size_t kPluginStateFileLimit = 262144;

struct HotkeyEntry {
  std::string_view commandId;
  std::string_view shortcut;
  ShortcutScope scope = ShortcutScope::Browser;
};

// One parsed entry of the file.
struct PluginStateEntry {
  std::string_view id;
  bool enabled = false;
  PermissionMask granted = 0;   // keys that are true
  PermissionMask recorded = 0;  // keys present with a value (never null)
  std::span<const std::string_view> menuItems;
  std::span<const std::string_view> hiddenMenuItems;
  std::span<const std::string_view> unpinnedMenuItems;
  HotkeyEntry hotkey;
  bool hasHotkey = false;
};

// How a permission's key in the file behaves.
enum class StateKeyKind : std::uint8_t { Required, Plain, Optional };
struct StateKey {
  Permission permission;
  StateKeyKind kind;
};
// The 42 keys in the order that the file holds them.
extern const StateKey kStateKeys[kPermissionCount];

// Reads one object of the array. Errors: UnexpectedToken (not an object, a
// value of the wrong kind), UnknownField, MissingField ("id", "enabled" or
// "tabs_read" absent), OutOfMemory; duplicate keys are refused by the parse.
Result<PluginStateEntry> readPluginState(const json::Value& value, Arena& arena);

// null is no hot key; otherwise {"id", "shortcut", optional "scope"}.
Status parseHotkeyObject(const json::Value& value, HotkeyEntry& hotkey, bool& present);
// A string or number token through parseShortcutScope.
Result<ShortcutScope> parseHotkeyScope(const json::Value& value);

// The whole file: one JSON array of entries.
Result<std::span<const PluginStateEntry>> parsePluginStateFile(std::string_view text, Arena& arena);

// Compact JSON of every slot in order, keys in the file's order.
Result<std::size_t> writePluginStateText(const PluginTable& table, char* buffer, std::size_t capacity);

// Writes the file from all slots; false when there is no state file path
// (no profile), the text does not fit, or the file could not be replaced.
// Callers undo their change on false.
bool savePluginState(PluginHost& host);

// The start-up rules: for each registered plug-in, the first entry with its
// id sets enabled, grants (only requested permissions), menu pins and,
// with ui.commands, the hot key. Global hot keys are registered afterwards
// by registerRestoredHotkeys.
void applyPluginState(PluginTable& table, std::span<const PluginStateEntry> entries);

// Registers every global hot key under 0x4100 + 2 × slot (toggle 0).
void registerRestoredHotkeys(PluginHost& host);

// The browser core's start-up after discovery (a profile only): reads and
// applies plugin-state.json, registers the restored global hot keys, then
// applies plugin-shortcuts.json. A state file that is missing, unreadable
// or rejected leaves the plug-ins as discovery registered them.
void restorePluginSettings(PluginHost& host);

}  // namespace vell
