/*
 * Parses, checks and stores the key chords that start plug-in commands. A plug-in slot has one
 * hotkey, which may be global and is saved with the plug-in state, and each command may have a
 * custom chord, kept in the shortcuts file. Both setters validate first, then change the table,
 * save, and put the old values back when the save fails, because the savers work from the table.
 * The shortcuts file is read into a table whose slots and commands must already be filled in, and
 * its entries pass the same parsing, reserved and conflict checks as a user's input.
 */
#include "pluginhost/chords.h"

#include <cstring>

#include "common/text.h"
#include "common/display_text.h"
#include "pluginhost/permission_names.h"
#include "pluginhost/plugin_state.h"

namespace vell {
namespace {

// The position of a word is its ShortcutScope value, so this order must follow the enum.
constexpr std::string_view kScopeWords[] = {"browser", "global"};
constexpr std::string_view kCtrlShiftPrefix = "Ctrl+Shift+";
constexpr std::string_view kAltShiftPrefix = "Alt+Shift+";
constexpr std::string_view kGlobalShortcutTitle = "注册全局快捷键？";

// Scope, command and registration are left out on purpose: a global and a browser chord on the
// same keys still collide.
bool sameKeys(const CommandChord& a, const CommandChord& b) {
  return a.modifiers == b.modifiers && a.key == b.key;
}

// ASCII capitals and digits only, so "Ctrl+Shift+k" is refused.
bool isChordKey(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool isLive(const Liveness& liveness) { return liveness.isLive(liveness.context); }

Status writeShortcutsFile(PluginHost& host) {
  // Reported as a failure, so setCustomShortcut takes its change back when there is nowhere to
  // store it.
  if (host.shortcutsPath.empty()) return fail(Error::Unavailable);
  Arena arena(2 * kShortcutsFileBufferSize);
  char* buffer = static_cast<char*>(arena.allocate(kShortcutsFileBufferSize, 1));
  if (buffer == nullptr) return fail(Error::OutOfMemory);
  // The writer keeps below the reader's limit, so that what it saves is read back.
  auto length = writePluginShortcutsText(host.table, buffer, kShortcutsFileBufferSize - 1);
  if (!length) return fail(length.error());
  return host.shortcutsGuard.write(*host.services.files, host.shortcutsPath.c_str(),
                                   std::string_view(buffer, *length));
}

// Only the shape is checked here; applyPluginShortcuts decides whether the plug-in, command and
// chord are usable.
Status readShortcutsEntry(const json::Value& value, ShortcutsFileEntry& entry) {
  return json::readObject(value, {
      json::text("plugin", entry.plugin),
      json::text("command", entry.command),
      json::text("shortcut", entry.shortcut),
  });
}

// Registers the new global hot key unless the old registration already
// holds the same keys; the toggle bit moves so that the old id stays valid
// until the state file holds the new one (make before break).
bool registerForBinding(PluginHost& host, std::size_t slot, const CommandChord& old, bool hadOld,
                        CommandChord& chord) {
  if (hadOld && old.registered == 1 && sameKeys(old, chord)) {
    chord.toggle = old.toggle;
    chord.registered = 1;
    return true;
  }
  // With the old chord registered under toggle 0 the new one gets 1, so both ids are held until
  // the save has succeeded or failed; setCommandShortcut then releases one of them. Without a
  // registered old chord there is no id to avoid.
  chord.toggle = (hadOld && old.registered == 1) ? static_cast<std::uint8_t>(old.toggle ^ 1u) : 0;
  if (!host.services.hotkeys->registerGlobalHotkey(hotkeyId(slot, chord.toggle), chord.modifiers, chord.key)) {
    return false;
  }
  chord.registered = 1;
  return true;
}

// Step 10 of binding: ask the user, then re-check and register.
CommandSettingResult confirmGlobalBinding(PluginHost& host, std::size_t slotIndex, std::size_t commandIndex,
                                          const CommandChord& old, bool hadOld, CommandChord& chord,
                                          Liveness liveness) {
  PluginSlot& slot = host.table.slots[slotIndex];
  char prompt[kGlobalShortcutPromptSize];
  auto text = formatGlobalShortcutPrompt(boundedFieldText(slot.name), boundedFieldText(chord.text),
                                         boundedFieldText(slot.commands[commandIndex].label), prompt);
  // A question that does not fit is never shown cut off; the binding fails before the dialog
  // opens.
  if (!text) return CommandSettingResult::Unavailable;
  // While this is set, both setters answer Unavailable, so a call arriving through the dialog's
  // message loop cannot start a second binding.
  host.shortcutConfirmationOpen = true;
  bool accepted = host.services.shell->showConfirmDialog(kGlobalShortcutTitle, *text);
  // The message loop ran while the dialog was open: check everything again.
  CommandSettingResult result = CommandSettingResult::Saved;
  if (!accepted) {
    result = CommandSettingResult::Cancelled;
  } else if (!isLive(liveness) || !isPluginEnabled(slot) || !slotGrants(slot, Permission::UiCommands)) {
    // Registration comes last because it is the one step with an outside effect: any earlier
    // refusal leaves nothing to undo. Keys the system will not register are reported as Conflict,
    // like keys taken in the table.
    result = CommandSettingResult::Unavailable;
  } else if (chordConflicts(host.table, chord, slotIndex) || !registerForBinding(host, slotIndex, old, hadOld, chord)) {
    result = CommandSettingResult::Conflict;
  }
  host.shortcutConfirmationOpen = false;
  return result;
}

}  // namespace

// Accepts the scope's word or its number; text that is neither returns the number parser's error.
Result<ShortcutScope> parseShortcutScope(std::string_view text) {
  for (std::size_t i = 0; i < std::size(kScopeWords); ++i) {
    if (kScopeWords[i] == text) return static_cast<ShortcutScope>(i);
  }
  auto index = parseIndexText(text, 1);
  if (!index) return fail(index.error());
  return static_cast<ShortcutScope>(*index);
}

// The form is exact: one of two prefixes, in that order and case, then one key. "Ctrl+Shift+K" has
// a prefix of 11 characters and must be 12 long, so "Ctrl+Shift+" and "Ctrl+Shift+F1" both fail.
std::optional<CommandChord> parseChord(std::uint64_t command, std::string_view text, bool global) {
  std::size_t prefix = 0;
  if (text.size() >= kCtrlShiftPrefix.size() && text.substr(0, kCtrlShiftPrefix.size()) == kCtrlShiftPrefix) {
    prefix = kCtrlShiftPrefix.size();
  } else if (text.substr(0, kAltShiftPrefix.size()) == kAltShiftPrefix) {
    prefix = kAltShiftPrefix.size();
  } else {
    return std::nullopt;
  }
  if (text.size() != prefix + 1 || !isChordKey(text.back())) return std::nullopt;
  CommandChord chord;
  // Leaves registered and toggle at 0; registerForBinding sets them for a global chord.
  std::memset(&chord, 0, sizeof chord);
  if (!copyBoundedText(chord.text, text)) return std::nullopt;
  chord.command = command;
  // The first letter is enough, since the accepted prefixes start with C and A.
  chord.modifiers = text.front() == 'C' ? kChordCtrlShift : kChordAltShift;
  // For A to Z and 0 to 9 the character's value is also the Windows virtual-key code.
  chord.key = static_cast<std::uint32_t>(text.back());
  chord.global = global ? 1 : 0;
  return chord;
}

// Two tests: the browser's own shortcuts by their text, then five keys that are refused with
// Ctrl+Shift whether or not the name table lists them. Alt+Shift+K is thus reserved only if the
// table names it.
bool isReservedChord(const CommandChord& chord) {
  std::string_view text = boundedFieldText(chord.text);
  for (std::size_t i = 0; i < kBrowserShortcutCount; ++i) {
    if (kBrowserShortcutNames[i] != text) continue;
    // The index in the name table is taken as the enum value, so the two must keep the same order.
    auto value = static_cast<BrowserShortcut>(i);
    if (value != BrowserShortcut::CtrlShiftC && value != BrowserShortcut::CtrlShiftE &&
        value != BrowserShortcut::CtrlShiftA) {
      return true;
    }
    // The three exempt shortcuts leave the loop and still go through the key test below, which
    // lists none of them.
    break;
  }
  if (chord.modifiers != kChordCtrlShift) return false;
  switch (chord.key) {
    case 'B': case 'K': case 'L': case 'R': case 'W': return true;
    default: return false;
  }
}

// Custom chords count even in a disabled plug-in, while another slot's hotkey counts only if that
// plug-in is enabled and holds UiCommands. The own slot's hotkey is not compared:
// setCommandShortcut is about to replace it, and the callers handling custom chords check it
// themselves.
bool chordConflicts(const PluginTable& table, const CommandChord& chord, std::size_t ownSlot) {
  for (std::size_t s = 0; s < table.count; ++s) {
    const PluginSlot& slot = table.slots[s];
    for (std::size_t c = 0; c < slot.commandCount; ++c) {
      const PluginCommand& command = slot.commands[c];
      // A command may have the same keys as browser hotkey and as custom chord. If command 2 has
      // Alt+Shift+5 as its custom chord, a browser chord on those keys passes for command 2 but
      // conflicts for command 3, and a global one conflicts for both.
      if (s == ownSlot && chord.global == 0 && c == chord.command) continue;
      if (command.hasCustomChord == 1 && sameKeys(command.customChord, chord)) return true;
    }
    if (s != ownSlot && isPluginEnabled(slot) && slotGrants(slot, Permission::UiCommands) && slot.hasHotkey == 1 &&
        sameKeys(slot.hotkey, chord)) {
      return true;
    }
  }
  return false;
}

// The check for a custom chord. The own hotkey may repeat its keys only when it starts the same
// command and is not global.
bool hotkeyConflicts(const PluginTable& table, std::size_t ownSlot, const CommandChord& chord) {
  const PluginSlot& slot = pluginSlot(table, ownSlot);
  if (slot.hasHotkey == 1 && sameKeys(slot.hotkey, chord) &&
      (slot.hotkey.command != chord.command || slot.hotkey.global == 1)) {
    return true;
  }
  return chordConflicts(table, chord, ownSlot);
}

// The returned view points into the caller's buffer. Name and label come from the plug-in and go
// through the display-text routine; the chord has passed parseChord and is added as it is.
Result<std::string_view> formatGlobalShortcutPrompt(std::string_view pluginName, std::string_view chordText,
                                                    std::string_view commandLabel,
                                                    char (&buffer)[kGlobalShortcutPromptSize]) {
  std::size_t length = 0;
  buffer[0] = '\0';
  bool fits = appendPlainText(buffer, sizeof buffer, length, "允许插件「") &&
              appendDisplayText(buffer, sizeof buffer, length, pluginName) &&
              appendPlainText(buffer, sizeof buffer, length, "」在浏览器位于后台时使用 ") &&
              appendPlainText(buffer, sizeof buffer, length, chordText) &&
              appendPlainText(buffer, sizeof buffer, length, " 启动「") &&
              appendDisplayText(buffer, sizeof buffer, length, commandLabel) &&
              appendPlainText(buffer, sizeof buffer, length, "」？");
  if (!fits) return fail(Error::NoSpaceLeft);
  return std::string_view(buffer, length);
}

// Without chordText the command's hotkey is removed. Until the table is changed, each early return
// leaves the slot and its registration as they were.
CommandSettingResult setCommandShortcut(PluginHost& host, std::string_view pluginId, std::string_view commandId,
                                        std::optional<std::string_view> chordText, bool global, Liveness liveness) {
  if (liveness.isLive == nullptr || liveness.context == nullptr) return CommandSettingResult::Unavailable;
  if (host.accessConfirmationOpen || host.shortcutConfirmationOpen) return CommandSettingResult::Unavailable;
  auto slotIndex = findCommandCapablePlugin(host.table, pluginId);
  if (!slotIndex) return CommandSettingResult::Unavailable;
  PluginSlot& slot = host.table.slots[*slotIndex];
  auto commandIndex = findPluginCommand(slot, commandId);
  if (!commandIndex) return CommandSettingResult::NotFound;
  if (!isChordableCommand(slot.commands[*commandIndex])) return CommandSettingResult::Unavailable;

  // Copies, not references: the slot is overwritten below, and the old chord is needed both to
  // restore it and to release its id.
  const CommandChord old = slot.hotkey;
  const bool hadOld = slot.hasHotkey == 1;
  CommandChord chord{};
  bool hasNew = false;
  if (!chordText) {
    // The slot's hotkey belongs to another command or is absent, so this command already has none
    // and the other's must stay.
    if (!hadOld || old.command != *commandIndex) return CommandSettingResult::Saved;
  } else {
    auto parsed = parseChord(*commandIndex, *chordText, global);
    if (!parsed) return CommandSettingResult::InvalidShortcut;
    if (isReservedChord(*parsed)) return CommandSettingResult::Reserved;
    if (chordConflicts(host.table, *parsed, *slotIndex)) return CommandSettingResult::Conflict;
    chord = *parsed;
    hasNew = true;
    bool same = hadOld && sameKeys(old, chord) && old.global == chord.global && old.command == chord.command;
    // An unchanged global chord that is not registered goes on, so that setting it again retries
    // the registration.
    if (same && (old.global == 0 || old.registered == 1)) return CommandSettingResult::Saved;
    if (global) {
      CommandSettingResult confirmed =
          confirmGlobalBinding(host, *slotIndex, *commandIndex, old, hadOld, chord, liveness);
      if (confirmed != CommandSettingResult::Saved) return confirmed;
    }
  }

  // Replaces the slot's hotkey even if it belonged to another command, as there is one per slot.
  slot.hotkey = hasNew ? chord : CommandChord{};
  slot.hasHotkey = hasNew ? 1 : 0;
  const bool oldRegistered = hadOld && old.registered == 1;
  const bool newRegistered = hasNew && chord.registered == 1;
  if (savePluginState(host)) {
    // Releases the old id unless the new chord took it over. Going from toggle 0 to 1 releases 0;
    // the same global keys moved to another command keep their toggle and so their registration.
    if (oldRegistered && (!newRegistered || chord.toggle != old.toggle)) {
      host.services.hotkeys->unregisterGlobalHotkey(hotkeyId(*slotIndex, old.toggle));
    }
    return CommandSettingResult::Saved;
  }
  slot.hotkey = old;
  slot.hasHotkey = hadOld ? 1 : 0;
  // The mirror case: only an id gained in this call is released. With equal toggles it is the old
  // chord's registration, which is in force again.
  if (newRegistered && (!oldRegistered || chord.toggle != old.toggle)) {
    host.services.hotkeys->unregisterGlobalHotkey(hotkeyId(*slotIndex, chord.toggle));
  }
  return CommandSettingResult::Unavailable;
}

// Custom chords are always browser chords, so this needs no dialog and no system registration.
// Without chordText the chord is cleared, and the file is rewritten even if there was none.
CommandSettingResult setCustomShortcut(PluginHost& host, std::size_t slotIndex, std::string_view commandId,
                                       std::optional<std::string_view> chordText) {
  if (host.accessConfirmationOpen || host.shortcutConfirmationOpen || slotIndex >= host.table.count) {
    return CommandSettingResult::Unavailable;
  }
  PluginSlot& slot = host.table.slots[slotIndex];
  if (!isPluginEnabled(slot)) return CommandSettingResult::Unavailable;
  auto commandIndex = findPluginCommand(slot, commandId);
  if (!commandIndex) return CommandSettingResult::NotFound;
  PluginCommand& command = slot.commands[*commandIndex];
  if (!isChordableCommand(command)) return CommandSettingResult::Unavailable;

  const CommandChord old = command.customChord;
  const std::uint8_t hadOld = command.hasCustomChord;
  CommandChord chord{};
  if (chordText) {
    auto parsed = parseChord(*commandIndex, *chordText, false);
    if (!parsed) return CommandSettingResult::InvalidShortcut;
    if (isReservedChord(*parsed)) return CommandSettingResult::Reserved;
    if (hotkeyConflicts(host.table, slotIndex, *parsed)) return CommandSettingResult::Conflict;
    chord = *parsed;
  }
  command.customChord = chord;
  command.hasCustomChord = chordText ? 1 : 0;
  if (writeShortcutsFile(host)) return CommandSettingResult::Saved;
  command.customChord = old;
  command.hasCustomChord = hadOld;
  return CommandSettingResult::Unavailable;
}

// All or nothing: one malformed entry fails the whole file. The returned entries live in the
// arena, which must outlast their use; an empty array is valid and gives an empty span.
Result<std::span<const ShortcutsFileEntry>> parsePluginShortcutsFile(std::string_view text, Arena& arena) {
  auto root = json::parse(text, arena);
  if (!root) return fail(root.error());
  const json::Value& list = **root;
  if (!list.isArray()) return fail(Error::UnexpectedToken);
  std::size_t count = list.size();
  ShortcutsFileEntry* entries = count == 0 ? nullptr : arena.allocateArray<ShortcutsFileEntry>(count);
  if (count != 0 && entries == nullptr) return fail(Error::OutOfMemory);
  for (std::size_t i = 0; i < count; ++i) VELL_TRY(readShortcutsEntry(list.elements()[i], entries[i]));
  return std::span<const ShortcutsFileEntry>(entries, count);
}

// Plug-ins and commands are stored by id, not by index, so entries still match after slots change
// places. No scope is written because custom chords have just one.
Result<std::size_t> writePluginShortcutsText(const PluginTable& table, char* buffer, std::size_t capacity) {
  json::Writer writer(buffer, capacity);
  writer.beginArray();
  for (std::size_t s = 0; s < table.count; ++s) {
    const PluginSlot& slot = table.slots[s];
    for (std::size_t c = 0; c < slot.commandCount; ++c) {
      const PluginCommand& command = slot.commands[c];
      if (command.hasCustomChord != 1) continue;
      writer.beginObject();
      writer.member("plugin", boundedFieldText(slot.id));
      writer.member("command", boundedFieldText(command.id));
      writer.member("shortcut", boundedFieldText(command.customChord.text));
      writer.endObject();
    }
  }
  writer.endArray();
  return writer.finish();
}

// Unusable entries are skipped one by one. Each accepted chord enters the table before the next is
// checked, so the first of two entries for one command, or for the same keys, wins. A later save
// writes only what the table holds.
void applyPluginShortcuts(PluginTable& table, std::span<const ShortcutsFileEntry> entries) {
  for (const ShortcutsFileEntry& entry : entries) {
    auto slotIndex = findPluginIndex(table, entry.plugin);
    if (!slotIndex) continue;
    PluginSlot& slot = table.slots[*slotIndex];
    auto commandIndex = findPluginCommand(slot, entry.command);
    if (!commandIndex) continue;
    PluginCommand& command = slot.commands[*commandIndex];
    if (command.hasCustomChord == 1 || !isChordableCommand(command)) continue;
    auto chord = parseChord(*commandIndex, entry.shortcut, false);
    if (!chord || isReservedChord(*chord)) continue;
    // The same rule as in hotkeyConflicts for the own slot's hotkey.
    bool repeatsHotkey = slot.hasHotkey == 1 && sameKeys(slot.hotkey, *chord) &&
                         !(slot.hotkey.command == *commandIndex && slot.hotkey.global == 0);
    if (repeatsHotkey || chordConflicts(table, *chord, *slotIndex)) continue;
    command.customChord = *chord;
    command.hasCustomChord = 1;
  }
}

void readPluginShortcuts(PluginHost& host) {
  if (host.shortcutsPath.empty()) return;
  // Holds the file text, the parsed values and the entries, and goes away on return. That is fine
  // because parseChord copies the text into the chord.
  Arena arena(4u << 20);
  char* buffer = static_cast<char*>(arena.allocate(kShortcutsFileBufferSize, 1));
  if (buffer == nullptr) return;
  auto length = host.services.files->readWholeFile(host.shortcutsPath.c_str(), buffer, kShortcutsFileBufferSize);
  if (!length) {
    // The guard is told a missing file apart from an unreadable one; later saves go through the
    // same guard.
    host.shortcutsGuard.noteRead(length.error() == Error::NotFound ? StateFileGuard::ReadOutcome::Missing
                                                                   : StateFileGuard::ReadOutcome::Unreadable);
    return;
  }
  std::string_view text(buffer, *length);
  // A NUL byte anywhere rejects the file before it is parsed.
  auto entries = std::memchr(text.data(), '\0', text.size()) == nullptr
                     ? parsePluginShortcutsFile(text, arena)
                     : Result<std::span<const ShortcutsFileEntry>>(fail(Error::InvalidCharacter));
  if (!entries) {
    host.shortcutsGuard.noteRead(StateFileGuard::ReadOutcome::Unreadable);
    return;
  }
  // The file counts as read once it parses, even if applyPluginShortcuts then skips entries.
  host.shortcutsGuard.noteRead(StateFileGuard::ReadOutcome::Read);
  applyPluginShortcuts(host.table, *entries);
}

}  // namespace vell
