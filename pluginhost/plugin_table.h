// The plug-in table: every plug-in found at start-up, with its commands,
// permissions, chords and the per-plug-in run state. Filled once by discovery
// and owned by the user-interface thread; run threads read only the slot's
// generation counter and texts that never change after start-up.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/permission.h"
#include "common/plugin_run.h"

namespace vell {

inline constexpr std::size_t kMaxPlugins = 64;
inline constexpr std::size_t kMaxPluginCommands = 14;

// Field sizes: each holds its limit of text plus the terminating NUL.
inline constexpr std::size_t kPluginIdField = 96;         // ids: at most 95 bytes
inline constexpr std::size_t kPluginNameField = 256;      // names and labels: at most 255 bytes
inline constexpr std::size_t kEntryPathField = 4096;      // program paths: at most 4,095 bytes
inline constexpr std::size_t kPluginFileNameField = 96;   // settings page and rules file names
inline constexpr std::size_t kCommandIdField = 64;        // command ids: at most 63 bytes
inline constexpr std::size_t kChordTextField = 25;
inline constexpr std::size_t kSettingsTitleField = 129;
inline constexpr std::size_t kSettingsDescriptionField = 257;

// The manifest's named browser keys; the position is the value.
enum class BrowserShortcut : std::uint8_t {
  CtrlH, F12, CtrlShiftJ, CtrlD, CtrlShiftO, CtrlJ, CtrlF, CtrlPlus, CtrlMinus, CtrlZero,
  CtrlShiftT, CtrlShiftDelete, CtrlShiftM, CtrlShiftN, CtrlU, F11, CtrlShiftC, CtrlShiftE,
  CtrlS, CtrlShiftB, CtrlShiftR, CtrlB, CtrlShiftL, CtrlShiftA, CtrlComma, F9,
};
inline constexpr std::size_t kBrowserShortcutCount = 26;
extern const std::string_view kBrowserShortcutNames[kBrowserShortcutCount];

enum class MenuSection : std::uint8_t { Page, Library, Privacy, Developer, Extensions };
inline constexpr std::string_view kMenuSectionWords[] = {"page", "library", "privacy", "developer", "extensions"};

// 0 means no link-menu action.
enum class LinkMenuAction : std::uint32_t { None = 0, Open = 1, Copy = 2, Bookmark = 3 };
inline constexpr std::string_view kLinkMenuActionWords[] = {"open", "copy", "bookmark"};  // values 1 to 3

enum class SettingsSection : std::uint32_t { General, Privacy, Developer, Extensions };
inline constexpr std::string_view kSettingsSectionWords[] = {"general", "privacy", "developer", "extensions"};

enum class MenuPinState : std::uint8_t { Default = 0, Pinned = 1, Unpinned = 2, Hidden = 3 };

enum class ContextEntryKind : std::uint8_t { InspectElement = 0, HighlightLink = 1 };

// Modifier sets as Windows names them for hot keys.
inline constexpr std::uint32_t kModAlt = 1;
inline constexpr std::uint32_t kModCtrl = 2;
inline constexpr std::uint32_t kModShift = 4;
inline constexpr std::uint32_t kChordCtrlShift = kModCtrl | kModShift;  // "Ctrl+Shift+"
inline constexpr std::uint32_t kChordAltShift = kModAlt | kModShift;    // "Alt+Shift+"

// One parsed chord.
struct CommandChord {
  std::uint64_t command;   // index of the command in its plug-in's list
  std::uint32_t modifiers; // kChordCtrlShift or kChordAltShift
  std::uint32_t key;       // 'A'..'Z' or '0'..'9', also the virtual-key code
  std::uint8_t global;     // 1 for a system-wide hot key (never in a custom chord)
  char text[kChordTextField];
  std::uint8_t toggle;     // which of the plug-in's two hot key ids holds the registration
  std::uint8_t registered; // 1 while registered with Windows
};

struct SettingsContribution {
  char pluginId[kPluginIdField];
  char title[kSettingsTitleField];
  char description[kSettingsDescriptionField];
  SettingsSection section;
};

struct PluginCommand {
  CommandChord customChord;
  std::uint8_t hasCustomChord;
  LinkMenuAction linkMenu;
  std::uint8_t hasLinkMenu;
  char id[kCommandIdField];
  char label[kPluginNameField];
  std::uint8_t interactive;
  BrowserShortcut shortcut;
  std::uint8_t hasShortcut;
  MenuSection menu;
  std::uint8_t hasMenu;
  std::uint8_t menuPinned;  // always 0 for plug-ins of the profile folder
  std::uint8_t siteMenu;
  ContextEntryKind contextEntryKind;
  std::uint8_t hasContextEntry;
  char contextEntryText[kPluginNameField];
  std::uint8_t tabDrop;
  MenuPinState pinState;
};

struct QueuedCommand {
  std::uint64_t command;
  std::uint64_t tabId;
  std::uint64_t navigationCounter;
  std::uint8_t queued;
};

struct PendingTabMove {
  TabMove move;
  std::uint8_t present;
};

struct PluginSlot {
  PluginCommand commands[kMaxPluginCommands];
  std::uint64_t commandCount;
  PermissionMask requestedMask;
  PermissionMask defaultMask;  // granted when enabled from the manager page
  PermissionMask grantedMask;  // in force
  PluginRun* currentRun;
  QueuedCommand queuedCommand;
  PendingTabMove pendingTabMove;
  CommandChord hotkey;
  std::uint8_t hasHotkey;
  SettingsContribution settings;
  std::uint8_t hasSettings;
  // Read by run threads to see whether their run was cancelled: changed only
  // with one atomic add (advancePluginGeneration).
  std::atomic<std::uint32_t> generation;
  char id[kPluginIdField];
  char name[kPluginNameField];
  char entryPath[kEntryPathField];
  char settingsPage[kPluginFileNameField];
  char rulesFile[kPluginFileNameField];
  std::uint8_t currentForm;
  std::uint8_t fromProgramFolder;
  std::uint8_t subscribesTabsChanged;
  std::uint8_t enabled;  // every test compares it with 1
  std::uint8_t tabsChangedPending;
};

// Zero at process start; slots fill in discovery order and never leave.
struct PluginTable {
  PluginSlot slots[kMaxPlugins];
  std::size_t count;
};

// Copies `text` into a field of `capacity` bytes with a terminating NUL.
// False (field left empty) when the text needs the whole field, holds a NUL
// or is not valid UTF-8: texts are refused, never cut.
bool copyBoundedText(char* field, std::size_t capacity, std::string_view text);
template <std::size_t N>
bool copyBoundedText(char (&field)[N], std::string_view text) { return copyBoundedText(field, N, text); }

// The NUL-terminated text of a table field.
std::string_view boundedFieldText(const char* field, std::size_t capacity);
template <std::size_t N>
std::string_view boundedFieldText(const char (&field)[N]) { return boundedFieldText(field, N); }

inline bool isPluginEnabled(const PluginSlot& slot) { return slot.enabled == 1; }
inline bool slotGrants(const PluginSlot& slot, Permission permission) {
  return maskHolds(slot.grantedMask, permission);
}
inline bool slotIsBusy(const PluginSlot& slot) { return slot.currentRun != nullptr; }

// A change of access: cancels the plug-in's current run.
void advancePluginGeneration(PluginSlot& slot);

// The slot of `index`; an index above 63 is a defect.
PluginSlot& pluginSlot(PluginTable& table, std::size_t index);
const PluginSlot& pluginSlot(const PluginTable& table, std::size_t index);
const char* pluginSlotId(const PluginTable& table, std::size_t index);

// Byte-for-byte (case-sensitive) look-ups by plug-in id.
std::optional<std::size_t> findPluginIndex(const PluginTable& table, std::string_view id);
std::optional<std::size_t> findEnabledPlugin(const PluginTable& table, std::string_view id);
// Enabled, granted ui.commands, and of that id.
std::optional<std::size_t> findCommandCapablePlugin(const PluginTable& table, std::string_view id);

// The first command, in index order, whose id equals `commandId` byte for byte.
std::optional<std::size_t> findPluginCommand(const PluginSlot& slot, std::string_view commandId);

// Bit 0: requested; bit 1: granted. Out-of-range arguments are defects.
std::uint32_t permissionStateBits(const PluginTable& table, std::size_t slot, std::size_t permission);

// For the tab context menus: bit 0 tabs.organize, 1 tabs.manage, 2 tabs.groups,
// each from the first slot whose default mask holds the permission.
std::uint32_t tabPluginFeatureBits(const PluginTable& table);

// Whether the first slot whose default mask holds `permission` is enabled and granted it.
bool hasActivePermission(const PluginTable& table, Permission permission);

// Commands that only the link menu or a tab drop may start never take a chord.
inline bool isChordableCommand(const PluginCommand& command) {
  return command.hasLinkMenu == 0 && command.tabDrop == 0;
}

}  // namespace vell
