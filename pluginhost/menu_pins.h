// Plug-in commands in the browser's menus: where each command sits in the
// main menu, the texts the native shell shows, which commands the site menu
// and the link context menu offer, and the menu pins that the plug-in API
// and the manager page change. User-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pluginhost/chords.h"
#include "pluginhost/plugin_host.h"

namespace vell {

// At most this many commands are pinned to the top level, over all plug-ins.
inline constexpr std::size_t kMaxPinnedCommands = 12;
std::size_t countPinnedCommands(const PluginTable& table);

// Where a command sits in the main menu.
enum class MenuPlacement : std::uint32_t {
  NotShown = 0,
  TopLevel = 1,
  // 2 + MenuSection: the section's submenu.
  PageSection = 2,
};

// Plug-ins from the program folder, and those granted ui.commands, may place
// commands in sections and menus.
bool mayPlaceCommands(const PluginSlot& slot);

// The accessors answer 0, false or an empty text for indexes out of range.
std::uint64_t pluginCommandCount(const PluginTable& table, std::size_t slot);
std::string_view commandLabel(const PluginTable& table, std::size_t slot, std::size_t command);
// The custom chord, else the hot key bound to this command (browser scope or
// registered), else the manifest's browser key, else empty.
std::string_view commandShortcutText(const PluginTable& table, std::size_t slot, std::size_t command);
std::uint32_t commandMenuPlacement(const PluginTable& table, std::size_t slot, std::size_t command);
inline std::uint32_t queryCommandMenuPin(const PluginTable& table, std::size_t slot, std::size_t command) {
  return commandMenuPlacement(table, slot, command);
}
bool isSiteMenuCommand(const PluginTable& table, std::size_t slot, std::size_t command);
// The command's link-menu action when it may be offered now (its permission
// held: bookmark needs bookmarks.manage, open and copy tabs.manage), else 0.
std::uint32_t contextCommandKind(const PluginTable& table, std::size_t slot, std::size_t command);

// ui.menu.add (pinned) and ui.menu.remove: saved, notFound, limitReached or unavailable.
CommandSettingResult setCommandMenuPin(PluginHost& host, std::string_view pluginId, std::string_view commandId,
                                       bool pinned);
// The manager page's pin switch.
CommandSettingResult setMenuPinFromManager(PluginHost& host, std::size_t slot, std::string_view commandId,
                                           bool pinned);

}  // namespace vell
