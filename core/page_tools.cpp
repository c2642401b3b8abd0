/*
 * Carries out inspector, hard reload, responsive viewport and user script reload commands on the
 * active tab. Commands that bring a tab id and navigation counter get their view from
 * commandTabView and stop when it is null; isElementPickerActive and reloadActiveForScript take
 * the active slot themselves after checking that there is one. The two reloads test for page state
 * that could be lost before they call the engine, and their result tells the caller what stood in
 * the way. Plug-in rights are looked up in the host's table on each call.
 */
#include "core/page_tools.h"

#include <string>

#include "common/arena.h"
#include "core/browser_core.h"
#include "core/tab_sleep.h"
#include "pluginhost/plugin_host.h"
#include "profile/userscripts/userscript_registry.h"
#include "profile/userscripts/userscript_runner.h"

namespace vell {
namespace {

constexpr std::uint32_t kPlacementFromPreference = 2;
constexpr std::size_t kSettingsArenaLimit = 256u << 10;

bool enabledWith(const BrowserCore& core, std::string_view pluginId, Permission permission) {
  if (core.host == nullptr) return false;
  auto slot = findEnabledPlugin(core.host->table, pluginId);
  return slot && slotGrants(pluginSlot(core.host->table, *slot), permission);
}

bool lastLoadDone(const TabSlot& tab) { return !tab.loading && tab.finished; }

}  // namespace

// Not a plain query: it calls the engine's stopElementPicker on the active view and returns that
// call's answer.
bool isElementPickerActive(BrowserCore& core) {
  if (core.tabs.shuttingDown || core.tabs.count == 0) return false;
  const TabSlot& active = core.tabs.slots[core.tabs.activeIndex];
  return active.view != nullptr && core.services.engine->stopElementPicker(active.view);
}

// Works as a toggle: an open inspector is closed and gives 0, otherwise one is shown and gives 1.
// A missing view or a failed show gives -1.
std::int32_t ensureInspectorOpen(BrowserCore& core, std::uint64_t tabId, std::uint64_t navigationCounter) {
  EngineView* view = commandTabView(core, tabId, navigationCounter);
  if (view == nullptr) return -1;
  if (core.services.engine->closeInspector(view)) return 0;
  return core.services.engine->showInspector(view, 0, kPlacementFromPreference) ? 1 : -1;
}

bool openInspector(BrowserCore& core, std::uint32_t panel, std::uint32_t placement, std::uint64_t tabId,
                   std::uint64_t navigationCounter) {
  EngineView* view = commandTabView(core, tabId, navigationCounter);
  return view != nullptr && core.services.engine->showInspector(view, panel, placement);
}

// The order of the tests decides the answer: a page from a non-GET request that has also seen
// input reports Resubmission, not Edited. Neither case reloads anything.
HardReloadResult hardReloadActivePage(BrowserCore& core, std::uint64_t tabId, std::uint64_t navigationCounter) {
  EngineView* view = commandTabView(core, tabId, navigationCounter);
  if (view == nullptr) return HardReloadResult::Unavailable;
  // The flags come from the active slot, so this relies on commandTabView giving a view only for
  // the active tab.
  const TabSlot& active = core.tabs.slots[core.tabs.activeIndex];
  if (!lastLoadDone(active)) return HardReloadResult::Unavailable;
  if (active.nonGet) return HardReloadResult::Resubmission;
  if (active.inputSeen) return HardReloadResult::Edited;
  core.services.engine->reloadFromOrigin(view);
  return HardReloadResult::Started;
}

ViewportResult setResponsiveViewport(BrowserCore& core, std::string_view ownerPluginId, std::uint64_t tabId,
                                     std::uint64_t navigationCounter, std::uint32_t width, std::uint32_t height,
                                     std::int32_t fit) {
  EngineView* view = commandTabView(core, tabId, navigationCounter);
  if (view == nullptr || !enabledWith(core, ownerPluginId, Permission::PageInspect)) return ViewportResult::Unavailable;
  const TabSlot& active = core.tabs.slots[core.tabs.activeIndex];
  // Only switching the viewport on waits for the load; one that is already on can be changed while
  // the page loads.
  if (!core.services.engine->isResponsiveViewportOn(view) && !lastLoadDone(active)) {
    return ViewportResult::Unavailable;
  }
  // A string_view need not end in NUL, and the engine is given a C string.
  const std::string owner(ownerPluginId);
  const std::uint32_t applied = core.services.engine->applyResponsiveViewport(view, owner.c_str(), width, height, fit);
  // Values 0 to 2 are cast; a larger one, such as 3, counts as Unavailable.
  return applied <= 2 ? static_cast<ViewportResult>(applied) : ViewportResult::Unavailable;
}

// True only when the stored placement is the string "window"; a private window, a missing profile,
// unreadable settings or a value of another type gives false.
bool readDevtoolsPlacement(BrowserCore& core) {
  if (isPrivateWindow(core) || core.services.profile == nullptr) return false;
  Arena arena(kSettingsArenaLimit);
  auto settings = core.services.profile->readPluginSettings(arena, kDevtoolsPluginId);
  if (!settings || *settings == nullptr || !(*settings)->isObject()) return false;
  const json::Value* placement = (*settings)->find("placement");
  return placement != nullptr && placement->isString() && placement->text() == "window";
}

bool canPluginInspect(BrowserCore& core, std::string_view pluginId) {
  return enabledWith(core, pluginId, Permission::PageInspect);
}

ScriptReloadResult reloadActiveForScript(BrowserCore& core, std::string_view scriptId) {
  if (core.tabs.shuttingDown || core.tabs.count == 0) return ScriptReloadResult::NoMatchingPage;
  TabSlot& active = core.tabs.slots[core.tabs.activeIndex];
  const UserScriptRegistry* scripts = core.services.userScripts;
  if (active.view == nullptr || scripts == nullptr) return ScriptReloadResult::NoMatchingPage;
  char committed[4097];
  // Terminates the buffer on failure, so the parse below does not read uninitialised bytes.
  if (!core.services.engine->copyCommittedUrl(active.view, committed)) committed[0] = '\0';
  auto index = scripts->findUserScript(scriptId);
  const SplitAddress parts = splitMatchUrl(fieldText(committed));
  if (!index || !parts.valid) return ScriptReloadResult::NoMatchingPage;
  const UserScriptSlot& script = scripts->slot(*index);
  if (!script.enabled || !matchUserScriptPatterns(script, parts.prefix, parts.path)) {
    return ScriptReloadResult::NoMatchingPage;
  }
  // Tested only once the script is known to match, so ProtectedPage tells the caller that the
  // script applies here but the page was left as it is. Active media alone is enough to hold back
  // the reload.
  if (tabSleepEligibility(core, active) || core.services.engine->isMediaActive(active.view)) {
    return ScriptReloadResult::ProtectedPage;
  }
  core.services.engine->reloadPage(active.view);
  return ScriptReloadResult::Reloaded;
}

}  // namespace vell
