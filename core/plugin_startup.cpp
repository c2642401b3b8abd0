/*
 * Fills the plug-in table from one or two folders, applies the saved settings and then derives a
 * single engine switch from the result. The switch is computed last because it depends on which
 * plug-ins are enabled and what they are granted, which the restored settings may change.
 */
#include "core/plugin_startup.h"

#include "core/folder_paths.h"
#include "pluginhost/discovery.h"
#include "pluginhost/plugin_state.h"

namespace vell {
namespace {

bool hasInspectElementCommand(const PluginSlot& plugin) {
  for (std::size_t i = 0; i < plugin.commandCount && i < kMaxPluginCommands; ++i) {
    const PluginCommand& command = plugin.commands[i];
    if (command.hasContextEntry && command.contextEntryKind == ContextEntryKind::InspectElement) return true;
  }
  return false;
}

}  // namespace

bool wantsDeveloperExtras(const PluginTable& table) {
  for (std::size_t slot = 0; slot < table.count && slot < kMaxPlugins; ++slot) {
    const PluginSlot& plugin = pluginSlot(table, slot);
    // Both conditions hold for every plug-in; coming from the program folder excuses only the lack
    // of UiCommands below.
    if (!isPluginEnabled(plugin) || !slotGrants(plugin, Permission::PageInspect)) continue;
    if (!slotGrants(plugin, Permission::UiCommands) && plugin.fromProgramFolder == 0) continue;
    if (hasInspectElementCommand(plugin)) return true;
  }
  return false;
}

void registerPlugins(PluginHost& host, std::string_view programFolder, std::string_view profileFolder,
                     DeveloperExtrasSwitch& engine) {
  discoverPlugins(host, programFolder, true);
  if (!profileFolder.empty()) {
    discoverPlugins(host, profileFolder, false);
    FolderPath state = composeFolderPath(profileFolder, "plugin-state.json");
    FolderPath shortcuts = composeFolderPath(profileFolder, "plugin-shortcuts.json");
    // Both paths must fit. If either is too long, neither is stored and no settings are restored,
    // but the plug-ins already discovered stay registered.
    if (!state.empty() && !shortcuts.empty()) {
      host.statePath.assign(state.view());
      host.shortcutsPath.assign(shortcuts.view());
      restorePluginSettings(host);
    }
  }
  engine.setDeveloperExtras(wantsDeveloperExtras(host.table));
}

}  // namespace vell
