/*
 * Works out where plug-in commands appear in the browser's menus and changes the pins that move
 * them. The queries read the plug-in table and change nothing. The two setters, one taking a
 * plug-in id and the other a slot index, choose a new pinState and pass it to a shared store step,
 * which undoes the change when the save fails. Placement is computed on each call from pinState,
 * the command's own menu fields and the plug-in's rights, so there is no cached position to
 * refresh.
 */
#include "pluginhost/menu_pins.h"

#include <optional>

#include "pluginhost/plugin_state.h"

namespace vell {
namespace {

const PluginCommand* commandAt(const PluginTable& table, std::size_t slot, std::size_t command) {
  if (slot >= table.count) return nullptr;
  const PluginSlot& s = table.slots[slot];
  if (command >= s.commandCount) return nullptr;
  return &s.commands[command];
}

// The slot is indexed only after commandAt has accepted it, so the two tests must keep this order.
const PluginCommand* enabledCommandAt(const PluginTable& table, std::size_t slot, std::size_t command) {
  const PluginCommand* found = commandAt(table, slot, command);
  return found != nullptr && isPluginEnabled(table.slots[slot]) ? found : nullptr;
}

// Stores the new state and saves; a failed save puts the old one back.
CommandSettingResult storePinState(PluginHost& host, PluginCommand& command, MenuPinState state) {
  // An unchanged state counts as saved without writing, so repeating a request cannot fail on the
  // save.
  if (command.pinState == state) return CommandSettingResult::Saved;
  const MenuPinState old = command.pinState;
  // Set before saving, because savePluginState is given just the host and has to find the new
  // state there.
  command.pinState = state;
  if (savePluginState(host)) return CommandSettingResult::Saved;
  command.pinState = old;
  return CommandSettingResult::Unavailable;
}

bool pinLimitReached(const PluginTable& table) { return countPinnedCommands(table) >= kMaxPinnedCommands; }

}  // namespace

// Counts stored Pinned states, in disabled plug-ins too. A command at the top level through
// menuPinned, with its state still Default, is not counted.
std::size_t countPinnedCommands(const PluginTable& table) {
  std::size_t pinned = 0;
  for (std::size_t s = 0; s < table.count; ++s) {
    for (std::size_t c = 0; c < table.slots[s].commandCount; ++c) {
      if (table.slots[s].commands[c].pinState == MenuPinState::Pinned) ++pinned;
    }
  }
  return pinned;
}

// Does not test whether the plug-in is enabled; callers check that first.
bool mayPlaceCommands(const PluginSlot& slot) {
  return slot.fromProgramFolder == 1 || slotGrants(slot, Permission::UiCommands);
}

std::uint64_t pluginCommandCount(const PluginTable& table, std::size_t slot) {
  return slot < table.count ? table.slots[slot].commandCount : 0;
}

std::string_view commandLabel(const PluginTable& table, std::size_t slot, std::size_t command) {
  const PluginCommand* found = commandAt(table, slot, command);
  return found != nullptr ? boundedFieldText(found->label) : std::string_view();
}

std::string_view commandShortcutText(const PluginTable& table, std::size_t slot, std::size_t command) {
  const PluginCommand* found = commandAt(table, slot, command);
  if (found == nullptr) return {};
  if (found->hasCustomChord == 1) return boundedFieldText(found->customChord.text);
  const PluginSlot& s = table.slots[slot];
  // A global hot key that is not registered is passed over, so the text falls through to the
  // browser key below, if there is one.
  if (s.hasHotkey == 1 && s.hotkey.command == command && (s.hotkey.global == 0 || s.hotkey.registered == 1)) {
    return boundedFieldText(s.hotkey.text);
  }
  // The shortcut's value indexes the name table directly, so the enumeration and the table must
  // keep the same order.
  if (found->hasShortcut == 1) return kBrowserShortcutNames[static_cast<std::size_t>(found->shortcut)];
  return {};
}

std::uint32_t commandMenuPlacement(const PluginTable& table, std::size_t slot, std::size_t command) {
  const PluginCommand* found = enabledCommandAt(table, slot, command);
  if (found == nullptr) return 0;
  switch (found->pinState) {
    case MenuPinState::Pinned:
      return 1;
    case MenuPinState::Hidden:
      return 0;
    // Default follows the command's own menuPinned, while Unpinned overrides it. Both fall through
    // to the section below when they do not answer 1, so an unpinned command can still sit in its
    // submenu.
    case MenuPinState::Default:
      if (found->menuPinned == 1) return 1;
      break;
    case MenuPinState::Unpinned:
      break;
  }
  if (found->hasMenu != 1 || !mayPlaceCommands(table.slots[slot])) return 0;
  // Sections follow the two fixed answers: a menu value of 3 gives 2 + 3 = 5.
  return static_cast<std::uint32_t>(MenuPlacement::PageSection) + static_cast<std::uint32_t>(found->menu);
}

bool isSiteMenuCommand(const PluginTable& table, std::size_t slot, std::size_t command) {
  const PluginCommand* found = enabledCommandAt(table, slot, command);
  return found != nullptr && found->siteMenu == 1 && mayPlaceCommands(table.slots[slot]);
}

std::uint32_t contextCommandKind(const PluginTable& table, std::size_t slot, std::size_t command) {
  const PluginCommand* found = enabledCommandAt(table, slot, command);
  if (found == nullptr || found->hasLinkMenu != 1) return 0;
  const PluginSlot& s = table.slots[slot];
  if (!mayPlaceCommands(s)) return 0;
  const Permission needed =
      found->linkMenu == LinkMenuAction::Bookmark ? Permission::BookmarksManage : Permission::TabsManage;
  // Placing commands is not enough, even for a plug-in from the program folder: the permission
  // behind the action must be granted as well.
  return slotGrants(s, needed) ? static_cast<std::uint32_t>(found->linkMenu) : 0;
}

CommandSettingResult setCommandMenuPin(PluginHost& host, std::string_view pluginId, std::string_view commandId,
                                       bool pinned) {
  // An open access confirmation holds a snapshot of the pin states, and a failed save there
  // restores it; a pin changed meanwhile would be lost.
  if (host.accessConfirmationOpen) return CommandSettingResult::Unavailable;
  auto slotIndex = findCommandCapablePlugin(host.table, pluginId);
  if (!slotIndex) return CommandSettingResult::Unavailable;
  PluginSlot& slot = host.table.slots[*slotIndex];
  auto commandIndex = findPluginCommand(slot, commandId);
  if (!commandIndex) return CommandSettingResult::NotFound;
  PluginCommand& command = slot.commands[*commandIndex];
  if (!isChordableCommand(command)) return CommandSettingResult::Unavailable;
  if (pinned) {
    // Tested before the limit, so pinning an already pinned command succeeds even when all 12 pins
    // are taken.
    if (command.pinState == MenuPinState::Pinned) return CommandSettingResult::Saved;
    if (pinLimitReached(host.table)) return CommandSettingResult::LimitReached;
    return storePinState(host, command, MenuPinState::Pinned);
  }
  // A command with a section needs Hidden, as Default could still list it there.
  return storePinState(host, command, command.hasMenu == 1 ? MenuPinState::Hidden : MenuPinState::Default);
}

// Stores an override only where the wish differs from menuPinned: pinning a command without it
// gives Pinned, unpinning one with it gives Unpinned, and the other two cases return to Default. A
// Hidden state is therefore replaced by whichever of these applies.
CommandSettingResult setMenuPinFromManager(PluginHost& host, std::size_t slotIndex, std::string_view commandId,
                                           bool pinned) {
  if (host.accessConfirmationOpen || slotIndex >= host.table.count) return CommandSettingResult::Unavailable;
  PluginSlot& slot = host.table.slots[slotIndex];
  if (!isPluginEnabled(slot)) return CommandSettingResult::Unavailable;
  auto commandIndex = findPluginCommand(slot, commandId);
  if (!commandIndex) return CommandSettingResult::NotFound;
  PluginCommand& command = slot.commands[*commandIndex];
  if (!isChordableCommand(command)) return CommandSettingResult::Unavailable;
  const bool manifestPins = command.menuPinned == 1;
  MenuPinState state = MenuPinState::Default;
  if (pinned && !manifestPins) state = MenuPinState::Pinned;
  if (!pinned && manifestPins) state = MenuPinState::Unpinned;
  if (state == command.pinState) return CommandSettingResult::Saved;
  // The command is not yet in the count here, since an already Pinned one returned above. With 11
  // pinned it becomes the twelfth; with 12 it is refused.
  if (state == MenuPinState::Pinned && pinLimitReached(host.table)) return CommandSettingResult::LimitReached;
  return storePinState(host, command, state);
}

}  // namespace vell
