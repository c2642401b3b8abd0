// Plug-in page addresses: "extension://" + plug-in id + "/" + the settings
// page named in the manifest, for an enabled plug-in that has one.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "pluginhost/plugin_host.h"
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

// Shows the enabled plug-in's page: focuses the tab that shows it or opens
// it in a new tab; false while shutting down, without tabs, or with 128 tabs.
bool openPluginPage(PluginHost& host, std::string_view pluginId);

// The settings entries of enabled plug-ins from slot `start` on, for the
// internal page in the active tab `tabId`: the number copied, and in `next`
// the slot of the first entry that did not fit (0: no further page).
std::size_t listSettingsContributions(const PluginHost& host, std::uint64_t tabId, std::size_t start,
                                      SettingsContribution* out, std::size_t capacity, std::uint32_t& next);
// Opens or focuses the page of the contributing plug-in, for the internal
// page in the active tab `tabId`.
bool openSettingsContribution(PluginHost& host, std::uint64_t tabId, std::string_view pluginId);

}  // namespace vell
