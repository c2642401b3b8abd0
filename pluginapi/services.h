// What the plug-in API calls in the rest of the browser: one small interface
// per neighbouring subsystem (native shell, browser core, profile data,
// plug-in host). The browser program implements them over the real
// subsystems; tests implement them as fakes. Every operation runs on the
// user-interface thread, inside a request.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/arena.h"
#include "common/json.h"
#include "common/result.h"
#include "pluginhost/chords.h"
#include "pluginhost/plugin_table.h"

namespace vell {

// Outcome of opening the system's default-apps page for the browser.
enum class DefaultAppsResult : std::uint8_t { Opened = 0, InstallRequired = 1, Unavailable = 2 };

// The plug-in host's records that its operations take and give here:
// CommandSettingResult, ShortcutScope, Liveness (pluginhost/chords.h) and
// SettingsContribution (pluginhost/plugin_table.h).
inline constexpr std::size_t kCommandSettingResultCount = 8;

struct ShellServices {
  virtual ~ShellServices() = default;
  // Fixed for the life of the process.
  virtual bool isPrivateWindow() = 0;
  // The version text of the linked Lua interpreter.
  virtual std::string_view luaVersionString() = 0;
  virtual DefaultAppsResult openDefaultBrowserSettings() = 0;
};

struct CoreServices {
  virtual ~CoreServices() = default;
  // The browser's version name, at most 64 bytes; empty before start-up applied it.
  virtual std::string_view browserVersionText() = 0;
  // Not shutting down, a tab exists, the active tab's id is `tabId` and it
  // shows an internal page.
  virtual bool isPluginPageTabActive(std::uint64_t tabId) = 0;
};

struct ProfileServices {
  virtual ~ProfileServices() = default;
  // The plug-in's settings object built in `arena` (an empty object when it
  // has none), or the error that kept it from being read.
  virtual Result<const json::Value*> readPluginSettings(Arena& arena, std::string_view pluginId) = 0;
  // Replaces the plug-in's settings object. InvalidObject when `value` is
  // not an object, TooLarge when its text passes 4,096 bytes, another error
  // when the write fails.
  virtual Status writePluginSettings(Arena& arena, std::string_view pluginId, const json::Value& value) = 0;
};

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
};

// Everything the dispatcher reaches outside the plug-in API.
struct PluginApiServices {
  ShellServices& shell;
  CoreServices& core;
  ProfileServices& profile;
  HostServices& host;
};

}  // namespace vell
