/*
 * Numbers rows by walking the built-in table and then the plug-in slots, counting just those that
 * pass the filters. Resolving and counting apply the same filters in the same order, so the two
 * walks must change together or the count stops matching the rows. A row number names the same
 * command only while the plug-in table, window kind and list stay the same.
 */
#include "core/command_entries.h"

namespace vell {

// Table order is row order. In a private window the last three rows drop out, so the palette's
// plug-in rows start at 3 instead of 6.
const BuiltinCommand kBuiltinCommands[kBuiltinCommandCount] = {
    {"新建标签页", BrowserCommand::NewTab, 0, 0},
    {"聚焦地址栏", BrowserCommand::FocusAddressBox, 0, 0},
    {"内存诊断", BrowserCommand::MemoryDiagnostics, 1, 0},
    {"管理插件", BrowserCommand::ManagePlugins, 1, 1},
    {"版本与更新", BrowserCommand::CheckForUpdates, 1, 1},
    {"插件市场", BrowserCommand::PluginMarket, 0, 1},
};

namespace {

// A list value other than Palette is treated as the quick actions.
bool builtinRowShown(const BuiltinCommand& row, bool privateWindow, std::uint8_t list) {
  if (privateWindow && row.hiddenInPrivateWindow) return false;
  return list == static_cast<std::uint8_t>(CommandList::Palette) || row.quickAction == 1;
}

}  // namespace

bool isListedPluginCommand(const PluginCommand& command) { return command.hasLinkMenu == 0 && command.tabDrop == 0; }

CommandEntry resolveCommandEntry(const PluginTable& plugins, bool privateWindow, std::uint64_t row,
                                 std::uint8_t list) {
  CommandEntry entry = {};
  std::uint64_t number = 0;
  for (const BuiltinCommand& builtin : kBuiltinCommands) {
    if (!builtinRowShown(builtin, privateWindow, list)) continue;
    // The number advances on every shown row, matching or not. For quick action 1 in a normal
    // window, memory diagnostics takes 0 and plug-in management matches.
    if (number++ != row) continue;
    entry.label = builtin.label;
    entry.command = static_cast<std::uint32_t>(builtin.command);
    entry.kind = CommandEntryKind::Builtin;
    entry.found = 1;
    return entry;
  }
  // Numbering continues from the built-in rows. The second bound keeps the slot inside the table
  // whatever the stored count says.
  for (std::size_t slot = 0; slot < plugins.count && slot < kMaxPlugins; ++slot) {
    const PluginSlot& plugin = pluginSlot(plugins, slot);
    if (!isPluginEnabled(plugin)) continue;
    for (std::size_t command = 0; command < plugin.commandCount && command < kMaxPluginCommands; ++command) {
      if (!isListedPluginCommand(plugin.commands[command])) continue;
      if (number++ != row) continue;
      entry.pluginSlot = slot;
      // This is the position in the plug-in's full command array, with unlisted commands included.
      entry.commandIndex = command;
      entry.kind = CommandEntryKind::PluginCommand;
      entry.found = 1;
      return entry;
    }
  }
  return entry;
}

std::uint64_t countCommandEntries(const PluginTable& plugins, bool privateWindow, std::uint8_t list) {
  std::uint64_t count = 0;
  for (const BuiltinCommand& builtin : kBuiltinCommands) count += builtinRowShown(builtin, privateWindow, list);
  for (std::size_t slot = 0; slot < plugins.count && slot < kMaxPlugins; ++slot) {
    const PluginSlot& plugin = pluginSlot(plugins, slot);
    if (!isPluginEnabled(plugin)) continue;
    for (std::size_t command = 0; command < plugin.commandCount && command < kMaxPluginCommands; ++command) {
      count += isListedPluginCommand(plugin.commands[command]);
    }
  }
  return count;
}

}  // namespace vell
