// The page's context menu and the address box's site menu: capturing the
// page a menu opened on, and starting the chosen plug-in command for it only
// while that page is still the active, committed web page. The palette's
// row count and labels. User-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/plugin_run.h"
#include "pluginhost/plugin_host.h"
#include "pluginhost/runs.h"

namespace vell {

// Rows of the command palette (short list false) or of its short list: the
// core's own rows, then every command of every enabled plug-in that needs
// neither a link nor dropped tabs.
std::uint64_t countMenuCommandEntries(const PluginHost& host, bool shortList);
// The row's label; empty for a row that does not exist.
std::string_view commandEntryLabel(const PluginHost& host, std::uint64_t row, bool shortList);

// The site menu's page: its tab, its site's and its own mute state, and its
// origin (NUL-padded).
struct SiteMenuContext {
  std::uint64_t tabId;
  std::uint64_t navigationCounter;
  std::uint8_t siteMuted;
  std::uint8_t tabMuted;
  char origin[kMenuOriginField];
};

// True with the context filled when the active tab is a committed, live web
// page whose address gives an origin.
bool captureSiteMenuContext(const PluginHost& host, SiteMenuContext& out);
// Starts the site-menu command for the page, unless the page changed since.
void runSiteMenuCommand(PluginHost& host, PluginRuns& runs, const SiteMenuContext& context, std::size_t slot,
                        std::size_t command);

// Completes a link menu's context (its link fields already filled) when the
// tab is the active, committed web page and the link an acceptable address.
bool captureLinkMenuContext(const PluginHost& host, LinkMenuContext& context, std::uint64_t tabId);
// Starts the link command with its own copy of the link, unless the page
// changed since or the command may no longer be offered.
void runContextMenuCommand(PluginHost& host, PluginRuns& runs, const LinkMenuContext& context, std::size_t slot,
                           std::size_t command);

// The titles that retitle the engine's own link and inspect-element entries:
// the first such entry of an enabled plug-in that may drive it, for the
// active, committed web page of that tab.
std::optional<std::string_view> findLinkMenuCommand(const PluginHost& host, std::uint64_t tabId);
std::optional<std::string_view> findInspectMenuCommand(const PluginHost& host, std::uint64_t tabId);

}  // namespace vell
