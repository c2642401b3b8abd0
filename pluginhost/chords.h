// Command chords: custom chords that the user gives commands (kept in
// plugin-shortcuts.json), the one hot key per plug-in that the plug-in binds
// through the plug-in API (browser scope, or system-wide after the user
// confirms), reserved browser chords and conflicts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>

#include "common/arena.h"
#include "common/json.h"
#include "common/result.h"
#include "pluginhost/plugin_host.h"

namespace vell {

// What a command setting answers; the plug-in API writes it as a word.
enum class CommandSettingResult : std::uint8_t {
  Saved = 0,
  NotFound = 1,
  Conflict = 2,
  Reserved = 3,
  InvalidShortcut = 4,
  LimitReached = 5,
  Cancelled = 6,
  Unavailable = 7,
};

// "saved", "notFound", "conflict", "reserved", "invalidShortcut",
// "limitReached", "cancelled", "unavailable": the one writer for the plug-in
// API and the manager page (inline: the plug-in API links only the headers).
inline void writeCommandSettingWord(json::Writer& writer, CommandSettingResult result) {
  static constexpr std::string_view kWords[] = {"saved",           "notFound",     "conflict",  "reserved",
                                                "invalidShortcut", "limitReached", "cancelled", "unavailable"};
  writer.string(kWords[checkIndex(static_cast<std::size_t>(result), std::size(kWords))]);
}

enum class ShortcutScope : std::uint8_t { Browser = 0, Global = 1 };

// "browser" or "global", or the index 0 or 1 read like a permission index.
Result<ShortcutScope> parseShortcutScope(std::string_view text);

// A plug-in in slot s owns the Windows hot key ids 0x4100 + 2s and 0x4100 + 2s + 1.
inline constexpr std::uint32_t kHotkeyIdBase = 0x4100;
inline std::uint32_t hotkeyId(std::size_t slot, std::uint8_t toggle) {
  return kHotkeyIdBase + 2 * static_cast<std::uint32_t>(slot) + (toggle & 1u);
}

// "Ctrl+Shift+" or "Alt+Shift+" and one of 'A'..'Z', '0'..'9'; none otherwise.
std::optional<CommandChord> parseChord(std::uint64_t command, std::string_view text, bool global);

// The browser's own chords, which plug-ins may not take.
bool isReservedChord(const CommandChord& chord);

// Whether the chord is taken by a custom chord of any plug-in or by the hot
// key of another enabled plug-in that holds ui.commands.
bool chordConflicts(const PluginTable& table, const CommandChord& chord, std::size_t ownSlot);

// The test for a custom chord: the own hot key conflicts unless it is the
// same command's browser-scope one; otherwise chordConflicts decides.
bool hotkeyConflicts(const PluginTable& table, std::size_t ownSlot, const CommandChord& chord);

// The question shown before a global hot key is registered, with the
// plug-in's name and the command's label made safe to show; NoSpaceLeft
// when it does not fit 680 bytes with the NUL.
inline constexpr std::size_t kGlobalShortcutPromptSize = 680;
Result<std::string_view> formatGlobalShortcutPrompt(std::string_view pluginName, std::string_view chordText,
                                                    std::string_view commandLabel,
                                                    char (&buffer)[kGlobalShortcutPromptSize]);

// The requester of a hot key change, tested again after the confirmation.
struct Liveness {
  const void* context = nullptr;
  bool (*isLive)(const void* context) = nullptr;
};

// Binds (chord text given) or clears (no chord) the plug-in's hot key.
CommandSettingResult setCommandShortcut(PluginHost& host, std::string_view pluginId, std::string_view commandId,
                                        std::optional<std::string_view> chordText, bool global, Liveness liveness);

// Sets (chord text given) or clears a command's custom chord and saves
// plugin-shortcuts.json.
CommandSettingResult setCustomShortcut(PluginHost& host, std::size_t slot, std::string_view commandId,
                                       std::optional<std::string_view> chordText);

// plugin-shortcuts.json must be smaller than this; the writer keeps to it too.
inline constexpr std::size_t kShortcutsFileBufferSize = 98304;

struct ShortcutsFileEntry {
  std::string_view plugin;
  std::string_view command;
  std::string_view shortcut;
};

// The strict reader: an array of objects with exactly the three string members.
Result<std::span<const ShortcutsFileEntry>> parsePluginShortcutsFile(std::string_view text, Arena& arena);

// The whole file from all slots.
Result<std::size_t> writePluginShortcutsText(const PluginTable& table, char* buffer, std::size_t capacity);

// Applies plugin-shortcuts.json at start-up; a bad file changes nothing.
void readPluginShortcuts(PluginHost& host);

// Applies parsed entries (the first entry for a command wins).
void applyPluginShortcuts(PluginTable& table, std::span<const ShortcutsFileEntry> entries);

}  // namespace vell
