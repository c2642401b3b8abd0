// Start-up's plug-in step: discovery in the program folder, then in the
// profile folder with the saved state, hot keys and shortcuts, and last the
// engine's developer extras.
#pragma once

#include <string_view>

#include "core/developer_extras.h"
#include "pluginhost/plugin_host.h"

namespace vell {

// An enabled plug-in granted page.inspect, and ui.commands unless it comes
// from the program folder, that carries an inspect-element command.
bool wantsDeveloperExtras(const PluginTable& table);

// An empty profile folder (a private window) registers the program folder's
// plug-ins only and reads no state or shortcuts.
void registerPlugins(PluginHost& host, std::string_view programFolder, std::string_view profileFolder,
                     DeveloperExtrasSwitch& engine);

}  // namespace vell
