// Plug-in page addresses: "extension://" + plug-in id + "/" + the settings
// page named in the manifest, for an enabled plug-in that has one.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "pluginhost/plugin_table.h"

namespace vell {

inline constexpr std::size_t kPluginPageUrlCapacity = 256;  // with the NUL

// None when the index is past the table, the slot names no page, the
// plug-in is not enabled or the address does not fit.
std::optional<std::string_view> pluginPageUrl(const PluginTable& table, std::size_t index,
                                              char (&buffer)[kPluginPageUrlCapacity]);
// pluginPageUrl of the first slot with exactly this id.
std::optional<std::string_view> pluginPageUrlById(const PluginTable& table, std::string_view pluginId,
                                                  char (&buffer)[kPluginPageUrlCapacity]);

}  // namespace vell
