// The two script message handlers of a plug-in's own page: "vellHost" takes
// plug-in API requests as the plug-in would send them on its channel, and
// "vellSettings" reads and writes the plug-in's settings object. Both act
// only for the plug-in whose id the browser gave the view, and only while it
// is enabled and names a settings page. User-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pluginapi/services.h"
#include "pluginhost/plugin_host.h"

namespace vell {

inline constexpr std::size_t kPageMessageLimit = 8190;
inline constexpr std::size_t kPageReplyCapacity = 32768;

// True with the dispatcher's JSON-RPC reply, NUL-terminated, in `reply`.
bool bridgePluginPageCall(const PluginHost& host, PluginApiServices& api, std::uint64_t tabId,
                          std::string_view viewPluginId, std::string_view request, char* reply, std::size_t capacity);

// {"op":"read"} or {"op":"write","value":{...}}; true with the reply in `reply`.
bool handlePluginSettingsValue(const PluginHost& host, PluginApiServices& api, std::string_view viewPluginId,
                               std::string_view request, char* reply, std::size_t capacity);

}  // namespace vell
