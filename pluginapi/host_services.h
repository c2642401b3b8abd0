// What the plug-in API asks of the plug-in host: plug-in pages, settings
// contributions, command pins and shortcuts, and the enabled plug-ins' grants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "pluginhost/chords.h"
#include "pluginhost/plugin_table.h"

namespace vell {

// The plug-in host's records that its operations take and give here:
// CommandSettingResult, ShortcutScope, Liveness (pluginhost/chords.h) and
// SettingsContribution (pluginhost/plugin_table.h).
inline constexpr std::size_t kCommandSettingResultCount = 8;

// Text arguments are followed by a NUL in memory, so an implementation may
// hand `data()` to code that wants a C string.
struct HostServices {
  virtual ~HostServices() = default;
  // Opens or focuses the plug-in's settings page; false when that cannot be done.
  virtual bool openPluginPage(std::string_view pluginId) = 0;
  // Copies up to `capacity` entries from slot index `firstSlot` on and sets
  // `next` to the slot index where the next page starts (0: no further entry).
  virtual std::size_t listSettingsContributions(std::uint64_t tabId, std::uint32_t firstSlot,
                                                SettingsContribution* entries, std::size_t capacity,
                                                std::uint32_t& next) = 0;
  virtual bool openSettingsContribution(std::uint64_t tabId, std::string_view pluginId) = 0;
  virtual CommandSettingResult setCommandMenuPin(std::string_view pluginId, std::string_view commandId,
                                                 bool pin) = 0;
  // No shortcut clears the command's shortcut.
  virtual CommandSettingResult setCommandShortcut(std::string_view pluginId, std::string_view commandId,
                                                  std::optional<std::string_view> shortcut,
                                                  ShortcutScope scope, Liveness liveness) = 0;

  // The address of the plug-in's own page ("extension://<id>/<page>"), or none
  // when it is not enabled or has no page.
  virtual std::optional<std::string_view> pluginPageUrlById(std::string_view pluginId, char (&buffer)[256]) = 0;
  // The granted mask of the plug-in when it is enabled.
  virtual std::optional<PermissionMask> enabledPluginMask(std::string_view pluginId) = 0;
};

}  // namespace vell
