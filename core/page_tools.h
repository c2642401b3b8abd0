// The developer tools' and the script manager's gates on the page shown in
// the active tab: the inspector, hard reload, the responsive viewport and
// reloading after a userscript changed; and where the inspector's placement
// preference lives and which plug-in may own a viewport.
#pragma once

#include <cstdint>
#include <string_view>

namespace vell {

struct BrowserCore;

inline constexpr std::string_view kDevtoolsPluginId = "vell.devtools";

enum class HardReloadResult : std::uint32_t { Started = 0, Unavailable = 1, Edited = 2, Resubmission = 3 };
enum class ViewportResult : std::uint32_t { Enabled = 0, Disabled = 1, Unavailable = 2 };
enum class ScriptReloadResult : std::uint32_t { NoMatchingPage = 0, Reloaded = 1, ProtectedPage = 2 };

// Ends the element picker of the active tab's inspector; true when one ran.
bool isElementPickerActive(BrowserCore& core);
// 1 opened, 0 closed, -1 no such page or not openable.
std::int32_t ensureInspectorOpen(BrowserCore& core, std::uint64_t tabId, std::uint64_t navigationCounter);
bool openInspector(BrowserCore& core, std::uint32_t panel, std::uint32_t placement, std::uint64_t tabId,
                   std::uint64_t navigationCounter);
HardReloadResult hardReloadActivePage(BrowserCore& core, std::uint64_t tabId, std::uint64_t navigationCounter);
ViewportResult setResponsiveViewport(BrowserCore& core, std::string_view ownerPluginId, std::uint64_t tabId,
                                     std::uint64_t navigationCounter, std::uint32_t width, std::uint32_t height,
                                     std::int32_t fit);
// True for a separate inspector window.
bool readDevtoolsPlacement(BrowserCore& core);
bool canPluginInspect(BrowserCore& core, std::string_view pluginId);
ScriptReloadResult reloadActiveForScript(BrowserCore& core, std::string_view scriptId);

}  // namespace vell
