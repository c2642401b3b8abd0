/*
 * Converts between the plug-in table and a JSON list that records, for each plug-in, its enabled
 * flag, grants, menu pins and one hot key. On restoring, the whole text is parsed into entries
 * before the table changes, entries are matched to slots by id, and global hot keys are registered
 * once the table is filled. The entries hold views, so they must be applied while their arena
 * lives. Saving goes from table to text to file through the same guard that was told how the
 * earlier read went.
 */
#include "pluginhost/plugin_state.h"

#include <cstring>

#include "pluginhost/menu_pins.h"
#include "pluginhost/permission_names.h"

namespace vell {

using P = Permission;
using K = StateKeyKind;

// Sets the order in which permissions are written and how a missing one is read. A missing Plain
// key means not granted, while a missing or null Optional key falls back to the plug-in's default.
// TabsRead must be present, which readPluginState tests by name. A permission without a row here
// would be neither saved nor restored.
const StateKey kStateKeys[kPermissionCount] = {
    {P::TabsRead, K::Required},
    {P::LuaScriptsManage, K::Plain},
    {P::PageInspect, K::Plain},
    {P::HistoryManage, K::Plain},
    {P::NetworkFilter, K::Plain},
    {P::BookmarksManage, K::Plain},
    {P::DownloadsManage, K::Plain},
    {P::SiteDataRead, K::Plain},
    {P::PageReading, K::Plain},
    {P::DownloadsPreferences, K::Optional},
    {P::DownloadsOpen, K::Optional},
    {P::TabsClosedManage, K::Plain},
    {P::PrivacyClear, K::Plain},
    {P::TaskManagerManage, K::Plain},
    {P::MediaControl, K::Optional},
    {P::NetworkCapture, K::Optional},
    {P::UiCommands, K::Plain},
    {P::TabsOrganize, K::Plain},
    {P::PrivacyPrivateWindow, K::Plain},
    {P::TabsManage, K::Optional},
    {P::SearchManage, K::Plain},
    {P::SiteDataWrite, K::Optional},
    {P::SiteDataCookieDetails, K::Optional},
    {P::SiteDataCookieClear, K::Optional},
    {P::UiSettings, K::Optional},
    {P::SiteDataCacheWrite, K::Optional},
    {P::SiteDataRecords, K::Optional},
    {P::SiteDataDatabaseWrite, K::Optional},
    {P::SiteSettingsAutoplay, K::Optional},
    {P::SiteSettingsSound, K::Optional},
    {P::SiteSettingsZoom, K::Optional},
    {P::SiteSettingsNotifications, K::Optional},
    {P::PopupsManage, K::Plain},
    {P::PageSource, K::Plain},
    {P::TabsSessionManage, K::Plain},
    {P::BookmarksTransfer, K::Optional},
    {P::WindowFullscreen, K::Optional},
    {P::WindowAppearance, K::Optional},
    {P::PageSave, K::Optional},
    {P::PageReader, K::Optional},
    {P::TabsGroups, K::Optional},
    {P::BrowserDefaultApp, K::Optional},
};

namespace {

constexpr std::string_view kScopeNames[] = {"browser", "global"};

const StateKey* findStateKey(std::string_view name) {
  for (const StateKey& key : kStateKeys) {
    if (permissionInfo(key.permission).stateKey == name) return &key;
  }
  return nullptr;
}

Status readTextList(const json::Value& value, Arena& arena, std::span<const std::string_view>& out) {
  if (!value.isArray()) return fail(Error::UnexpectedToken);
  std::size_t count = value.size();
  // An empty list skips the allocation, so that a null pointer with a count above zero can only
  // mean that memory ran out.
  std::string_view* texts = count == 0 ? nullptr : arena.allocateArray<std::string_view>(count);
  if (count != 0 && texts == nullptr) return fail(Error::OutOfMemory);
  for (std::size_t i = 0; i < count; ++i) {
    auto text = json::readText(value.elements()[i]);
    if (!text) return fail(text.error());
    texts[i] = *text;
  }
  // Set only after each element has been read as text, so a list with one wrong element leaves the
  // entry's list as it was.
  out = std::span<const std::string_view>(texts, count);
  return {};
}

Status readPermissionKey(const StateKey& key, const json::Value& value, PluginStateEntry& entry) {
  // Only optional keys may be null: the grant is then not recorded.
  if (key.kind == StateKeyKind::Optional && value.isNull()) return {};
  auto flag = json::readBool(value);
  if (!flag) return fail(flag.error());
  PermissionMask bit = permissionBit(key.permission);
  // Recorded and granted are separate masks because false sets only the first. That lets
  // grantsFromEntry tell a recorded refusal from a key that was never answered.
  entry.recorded |= bit;
  if (*flag) entry.granted |= bit;
  return {};
}

Status readEntryMember(std::string_view name, const json::Value& value, Arena& arena, PluginStateEntry& entry,
                       bool& hasId, bool& hasEnabled) {
  if (name == "id") {
    auto id = json::readText(value);
    if (!id) return fail(id.error());
    entry.id = *id;
    hasId = true;
    return {};
  }
  if (name == "enabled") {
    auto enabled = json::readBool(value);
    if (!enabled) return fail(enabled.error());
    entry.enabled = *enabled;
    hasEnabled = true;
    return {};
  }
  if (const StateKey* key = findStateKey(name)) return readPermissionKey(*key, value, entry);
  if (name == "menu_items") return readTextList(value, arena, entry.menuItems);
  if (name == "hidden_menu_items") return readTextList(value, arena, entry.hiddenMenuItems);
  if (name == "unpinned_menu_items") return readTextList(value, arena, entry.unpinnedMenuItems);
  if (name == "hotkey") return parseHotkeyObject(value, entry.hotkey, entry.hasHotkey);
  // One unknown member fails its entry, and with it the whole file, so a new member must be added
  // here before anything writes it.
  return fail(Error::UnknownField);
}

void writeTextList(json::Writer& writer, std::string_view key, const PluginSlot& slot, MenuPinState state) {
  writer.key(key);
  writer.beginArray();
  for (std::size_t c = 0; c < slot.commandCount; ++c) {
    // A command holds one pin state, so over the three calls in writeEntry its id lands in at most
    // one list. Commands in another state are not listed at all.
    if (slot.commands[c].pinState == state) writer.string(boundedFieldText(slot.commands[c].id));
  }
  writer.endArray();
}

void writeEntry(json::Writer& writer, const PluginSlot& slot) {
  writer.beginObject();
  writer.member("id", boundedFieldText(slot.id));
  writer.member("enabled", isPluginEnabled(slot));
  for (const StateKey& key : kStateKeys) {
    // Each key is written as true or false and never as null, so an entry saved here leaves no
    // optional permission to its default when read back.
    writer.member(permissionInfo(key.permission).stateKey, maskHolds(slot.grantedMask, key.permission));
  }
  writeTextList(writer, "menu_items", slot, MenuPinState::Pinned);
  writeTextList(writer, "hidden_menu_items", slot, MenuPinState::Hidden);
  writeTextList(writer, "unpinned_menu_items", slot, MenuPinState::Unpinned);
  writer.key("hotkey");
  // A hot key whose command index is out of range has no command id to save. It is written as
  // null, which parseHotkeyObject reads as no hot key.
  if (slot.hasHotkey == 1 && slot.hotkey.command < slot.commandCount) {
    writer.beginObject();
    writer.member("id", boundedFieldText(slot.commands[slot.hotkey.command].id));
    writer.member("shortcut", boundedFieldText(slot.hotkey.text));
    writer.member("scope", kScopeNames[slot.hotkey.global == 1 ? 1 : 0]);
    writer.endObject();
  } else {
    writer.null();
  }
  writer.endObject();
}

PermissionMask grantsFromEntry(const PluginSlot& slot, const PluginStateEntry& entry) {
  PermissionMask granted = 0;
  for (const StateKey& key : kStateKeys) {
    PermissionMask bit = permissionBit(key.permission);
    // The requested mask bounds the result, so a grant in the file for something the plug-in does
    // not request is dropped.
    if ((slot.requestedMask & bit) == 0) continue;
    // Take an optional key with bit 4, requested and on by default. With recorded 0 the default
    // applies and the bit is granted; with recorded 4 and granted 0 it stays off.
    bool fallsBack = key.kind == StateKeyKind::Optional && (entry.recorded & bit) == 0;
    if ((entry.granted & bit) != 0 || (fallsBack && (slot.defaultMask & bit) != 0)) granted |= bit;
  }
  return granted;
}

void applyMenuLists(PluginTable& table, PluginSlot& slot, const PluginStateEntry& entry) {
  // Unpinning comes first, so an id found in both lists can still end up pinned by the second
  // loop. Ids that match no command are skipped in both.
  for (std::string_view id : entry.unpinnedMenuItems) {
    auto command = findPluginCommand(slot, id);
    if (command && slot.commands[*command].menuPinned == 1) slot.commands[*command].pinState = MenuPinState::Unpinned;
  }
  for (std::string_view id : entry.menuItems) {
    // The limit covers the whole table and is counted anew before each id, as the previous step
    // may have added a pin. At the limit the remaining ids are dropped, so slots restored earlier
    // take their places first.
    if (countPinnedCommands(table) >= kMaxPinnedCommands) break;
    auto command = findPluginCommand(slot, id);
    if (command && isChordableCommand(slot.commands[*command])) slot.commands[*command].pinState = MenuPinState::Pinned;
  }
}

void applyCommandSettings(PluginTable& table, std::size_t slotIndex, const PluginStateEntry& entry) {
  PluginSlot& slot = table.slots[slotIndex];
  // Runs after applyMenuLists, so for an id that is both pinned and hidden in the file, hidden
  // wins when the command has a menu.
  for (std::string_view id : entry.hiddenMenuItems) {
    auto command = findPluginCommand(slot, id);
    if (command && slot.commands[*command].hasMenu == 1) slot.commands[*command].pinState = MenuPinState::Hidden;
  }
  if (!entry.hasHotkey) return;
  auto command = findPluginCommand(slot, entry.hotkey.commandId);
  if (!command || !isChordableCommand(slot.commands[*command])) return;
  auto chord = parseChord(*command, entry.hotkey.shortcut, entry.hotkey.scope == ShortcutScope::Global);
  // The saved chord must parse, not be reserved and not conflict with the table as restored so
  // far. A failure leaves the slot's hot key as it was and keeps the settings already applied.
  if (!chord || isReservedChord(*chord) || chordConflicts(table, *chord, slotIndex)) return;
  slot.hotkey = *chord;
  slot.hasHotkey = 1;
}

}  // namespace

Result<ShortcutScope> parseHotkeyScope(const json::Value& value) {
  // A string and a number are both accepted, and the text of either goes to the same scope parser,
  // which decides whether the value is valid.
  if (!value.isString() && !value.isNumber()) return fail(Error::UnexpectedToken);
  return parseShortcutScope(value.text());
}

Status parseHotkeyObject(const json::Value& value, HotkeyEntry& hotkey, bool& present) {
  present = false;
  if (value.isNull()) return {};
  // Reading into a local leaves the caller's hot key untouched when a member is wrong, with
  // present still false. Without a scope member, the default of HotkeyEntry stands.
  HotkeyEntry read;
  auto readScope = [&](const json::Value& v) -> Status {
    auto scope = parseHotkeyScope(v);
    if (!scope) return fail(scope.error());
    read.scope = *scope;
    return {};
  };
  VELL_TRY(json::readObject(value, {
      json::text("id", read.commandId),
      json::text("shortcut", read.shortcut),
      json::custom("scope", readScope).optional(),
  }));
  hotkey = read;
  present = true;
  return {};
}

Result<PluginStateEntry> readPluginState(const json::Value& value, Arena& arena) {
  if (!value.isObject()) return fail(Error::UnexpectedToken);
  PluginStateEntry entry;
  bool hasId = false;
  bool hasEnabled = false;
  for (json::Member member : value.members()) {
    VELL_TRY(readEntryMember(member.name(), member.value(), arena, entry, hasId, hasEnabled));
  }
  // The recorded mask doubles as the presence flag for TabsRead. Its key is not optional, so null
  // has already failed and the bit means that true or false was read; false is enough to pass
  // here.
  if (!hasId || !hasEnabled || !maskHolds(entry.recorded, Permission::TabsRead)) return fail(Error::MissingField);
  return entry;
}

Result<std::span<const PluginStateEntry>> parsePluginStateFile(std::string_view text, Arena& arena) {
  auto root = json::parse(text, arena);
  if (!root) return fail(root.error());
  const json::Value& list = **root;
  if (!list.isArray()) return fail(Error::UnexpectedToken);
  std::size_t count = list.size();
  PluginStateEntry* entries = count == 0 ? nullptr : arena.allocateArray<PluginStateEntry>(count);
  if (count != 0 && entries == nullptr) return fail(Error::OutOfMemory);
  for (std::size_t i = 0; i < count; ++i) {
    auto entry = readPluginState(list.elements()[i], arena);
    // One bad entry fails the whole list, so the caller never applies part of a file.
    if (!entry) return fail(entry.error());
    entries[i] = *entry;
  }
  return std::span<const PluginStateEntry>(entries, count);
}

Result<std::size_t> writePluginStateText(const PluginTable& table, char* buffer, std::size_t capacity) {
  json::Writer writer(buffer, capacity);
  writer.beginArray();
  for (std::size_t s = 0; s < table.count; ++s) writeEntry(writer, table.slots[s]);
  writer.endArray();
  return writer.finish();
}

bool savePluginState(PluginHost& host) {
  // Without a path nothing is written and the answer is false, so false does not by itself mean
  // that a write failed.
  if (host.statePath.empty()) return false;
  Arena arena(2 * kPluginStateFileLimit);
  char* buffer = static_cast<char*>(arena.allocate(kPluginStateFileLimit, 1));
  if (buffer == nullptr) return false;
  // At most limit - 1 bytes: what the writer saves, the reader takes back.
  auto length = writePluginStateText(host.table, buffer, kPluginStateFileLimit - 1);
  if (!length) return false;
  return host.stateGuard.write(*host.services.files, host.statePath.c_str(), std::string_view(buffer, *length)).ok();
}

void applyPluginState(PluginTable& table, std::span<const PluginStateEntry> entries) {
  for (std::size_t s = 0; s < table.count; ++s) {
    PluginSlot& slot = table.slots[s];
    std::string_view id = boundedFieldText(slot.id);
    const PluginStateEntry* entry = nullptr;
    // The first entry with the slot's id wins and later duplicates are ignored.
    for (const PluginStateEntry& candidate : entries) {
      if (candidate.id == id) {
        entry = &candidate;
        break;
      }
    }
    // A plug-in the file does not mention keeps the enabled flag and grants its slot already had.
    if (entry == nullptr) continue;
    slot.enabled = entry->enabled ? 1 : 0;
    // Cleared before the enabled test, so a plug-in saved as disabled ends with no grants, and its
    // saved pins and hot key are not applied.
    slot.grantedMask = 0;
    if (!entry->enabled) continue;
    slot.grantedMask = grantsFromEntry(slot, *entry);
    applyMenuLists(table, slot, *entry);
    // Pins are restored for an enabled plug-in regardless of this grant, but hidden items and the
    // hot key need it. The grants must therefore be set before this line.
    if (slotGrants(slot, Permission::UiCommands)) applyCommandSettings(table, s, *entry);
  }
}

void registerRestoredHotkeys(PluginHost& host) {
  for (std::size_t s = 0; s < host.table.count; ++s) {
    PluginSlot& slot = host.table.slots[s];
    if (slot.hasHotkey != 1 || slot.hotkey.global != 1) continue;
    slot.hotkey.toggle = 0;
    // A refused registration, for example because the chord is taken, leaves the hot key in the
    // slot with registered 0. It is not in effect then, but writeEntry still saves it.
    slot.hotkey.registered =
        host.services.hotkeys->registerGlobalHotkey(hotkeyId(s, 0), slot.hotkey.modifiers, slot.hotkey.key) ? 1 : 0;
  }
}

void restorePluginSettings(PluginHost& host) {
  if (host.statePath.empty() || host.shortcutsPath.empty()) return;
  {
    // The inner block releases the buffer and the parsed entries before the shortcuts are read; by
    // then their contents have been applied to the table.
    Arena arena;
    char* buffer = static_cast<char*>(arena.allocate(kPluginStateFileLimit, 1));
    auto length = buffer == nullptr
                      ? Result<std::size_t>(fail(Error::OutOfMemory))
                      : host.services.files->readWholeFile(host.statePath.c_str(), buffer, kPluginStateFileLimit);
    if (!length) {
      // A missing file and one that cannot be read are reported to the guard as different
      // outcomes. Running out of memory is not reported, as it tells nothing about the file.
      if (length.error() == Error::NotFound) {
        host.stateGuard.noteRead(StateFileGuard::ReadOutcome::Missing);
      } else if (length.error() != Error::OutOfMemory) {
        host.stateGuard.noteRead(StateFileGuard::ReadOutcome::Unreadable);
      }
    } else {
      std::string_view text(buffer, *length);
      // A NUL anywhere in the text rejects it before parsing, with the same outcome for the guard
      // as text that does not parse.
      auto entries = std::memchr(text.data(), '\0', text.size()) == nullptr
                         ? parsePluginStateFile(text, arena)
                         : Result<std::span<const PluginStateEntry>>(fail(Error::InvalidCharacter));
      if (entries) {
        host.stateGuard.noteRead(StateFileGuard::ReadOutcome::Read);
        applyPluginState(host.table, *entries);
        // Registration waits until the entries have been applied to the whole table, because it
        // walks the slots for global hot keys just restored.
        registerRestoredHotkeys(host);
      } else {
        host.stateGuard.noteRead(StateFileGuard::ReadOutcome::Unreadable);
      }
    }
  }
  // Runs whatever became of the state file, and after it, so the shortcuts meet slots whose
  // enabled flags and grants are already restored.
  readPluginShortcuts(host);
}

}  // namespace vell
