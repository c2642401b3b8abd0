/*
 * Answers the plug-in API's calls by passing them to the core's services, tables and free
 * functions, and translates types on the way. Views cross as integer handles with 0 for none, core
 * result numbers are capped before they become API enums, and optional fields stay unset where the
 * core has no value. Tab facts are gathered afresh in one shared array on each request. At the
 * end, PageToolCoreEvents goes the other way and passes the core's tab events on to the page
 * tools.
 */
#include "core/api/api_neighbours.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/text.h"
#include "core/api/core_tools.h"
#include "core/browser_core.h"
#include "core/commands.h"
#include "core/downloads.h"
#include "core/tab_life_cycle.h"
#include "core/tab_table.h"
#include "core/version_record.h"
#include "luasandbox/lua_sandbox.h"
#include "pluginapi/page_tools.h"
#include "pluginhost/chords.h"
#include "pluginhost/menu_pins.h"
#include "pluginhost/plugin_host.h"
#include "pluginhost/plugin_pages.h"
#include "profile/search_engines.h"
#include "profile/zoom_store.h"

namespace vell {
namespace {

// A handle is the pointer's own bits, not a key into a table, so it holds only as long as the view
// exists. The methods below test for 0 before they cast back and use the engine.
EngineView* engineView(ViewHandle view) { return reinterpret_cast<EngineView*>(static_cast<std::uintptr_t>(view)); }
ViewHandle viewHandle(EngineView* view) { return static_cast<ViewHandle>(reinterpret_cast<std::uintptr_t>(view)); }

// A caller that supplies no callback counts as live.
bool isLive(const Liveness& liveness) { return liveness.isLive == nullptr || liveness.isLive(liveness.context); }

// The shell's three answers in the plug-in API's words.
DefaultAppsResult defaultAppsResult(DefaultBrowserSettingsResult result) {
  switch (result) {
    case DefaultBrowserSettingsResult::Opened: return DefaultAppsResult::Opened;
    case DefaultBrowserSettingsResult::NotRegistered: return DefaultAppsResult::InstallRequired;
    // Leaves the switch instead of returning, so a failure and a value outside the enum both end
    // as Unavailable.
    case DefaultBrowserSettingsResult::Failed: break;
  }
  return DefaultAppsResult::Unavailable;
}

}  // namespace

// The vell:: prefix reaches the free function of the same name; without it the method would call
// itself. The same holds for the other prefixed calls below.
std::string_view ApiNeighbours::luaVersionString() { return vell::luaVersionString(); }
DefaultAppsResult ApiNeighbours::openDefaultBrowserSettings() {
  return defaultAppsResult(core_.services.platform->openDefaultBrowserSettings());
}
bool ApiNeighbours::restartAsPrivateWindow() { return core_.services.platform->restartAsPrivateWindow(); }

// "" when there is none or it does not fit whole.
std::string_view ApiNeighbours::copyCommittedUrl(ViewHandle view, char* buffer, std::size_t capacity) {
  // With no capacity there is no room even for the terminator, so the buffer is left untouched.
  if (capacity == 0) return {};
  buffer[0] = '\0';
  // The address is read into a full-size array first, so that its length can be compared with the
  // caller's capacity. An address of 100 bytes needs a capacity of 101; a cut one could name a
  // different page, so it is refused whole.
  char address[4097];
  if (view == 0 || !core_.services.engine->copyCommittedUrl(engineView(view), address)) return {};
  const std::size_t length = std::strlen(address);
  if (length >= capacity) return {};
  std::memcpy(buffer, address, length + 1);
  return {buffer, length};
}

bool ApiNeighbours::requestPageSource(ViewHandle view, std::uint64_t requestId) {
  return view != 0 && core_.services.engine->requestPageSource(engineView(view), requestId);
}

bool ApiNeighbours::hasResourceLoadClient() { return core_.services.engine->hasResourceLoadClient(); }

bool ApiNeighbours::setViewResourceClient(ViewHandle view, bool on) {
  return view != 0 && core_.services.engine->setViewResourceClient(engineView(view), on);
}

void ApiNeighbours::reloadFromOrigin(ViewHandle view) {
  if (view != 0) core_.services.engine->reloadFromOrigin(engineView(view));
}

bool ApiNeighbours::copyTextToClipboard(std::string_view text) {
  return core_.services.platform->copyTextToClipboard(text);
}

bool ApiNeighbours::isMainResourceHtml(ViewHandle view) {
  return view != 0 && core_.services.engine->isMainResourceHtml(engineView(view));
}

SavePathChoice ApiNeighbours::pickSavePagePath(std::string_view title, char (&path)[4097]) {
  // Emptied before the window is asked, so a choice that writes no path does not leave old bytes
  // for the caller to read.
  path[0] = '\0';
  SavePathChoice choice;
  choice.result = core_.services.window->pickSavePagePath(title, path, choice.replace);
  return choice;
}

bool ApiNeighbours::requestMainResource(ViewHandle view, std::uint64_t saveId) {
  return view != 0 && core_.services.engine->requestMainResource(engineView(view), saveId);
}

bool ApiNeighbours::saveFileAtomic(std::string_view path, std::string_view bytes, bool replace) {
  return core_.services.platform->saveFileAtomic(path, bytes, replace);
}

bool ApiNeighbours::readArticle(ViewHandle view, std::uint64_t requestNumber, std::string_view script) {
  if (view == 0) return false;
  // A string_view need not end in a NUL, but the engine takes a C string. The copy lives only
  // until this call returns.
  const std::string text(script);
  return core_.services.engine->readArticle(engineView(view), requestNumber, text.c_str());
}

int ApiNeighbours::toggleFullScreen() { return core_.services.window->toggleFullScreen(); }
void ApiNeighbours::leaveFullScreen() { core_.services.window->leaveFullScreen(); }

void ApiNeighbours::showWebView(ViewHandle view, bool show) {
  if (view != 0) core_.services.engine->showWebView(engineView(view), show);
}

bool ApiNeighbours::isDarkTheme() { return core_.services.window->isDarkTheme(); }
bool ApiNeighbours::isFocusMode() { return core_.services.window->isFocusMode(); }
bool ApiNeighbours::setChromeTheme(bool dark, bool focusMode) {
  return core_.services.window->setChromeTheme(dark, focusMode);
}
bool ApiNeighbours::showFindBar() { return core_.services.window->showFindBar(); }
void ApiNeighbours::setFindMatchCount(std::string_view text, std::uint32_t count) {
  core_.services.window->setFindMatchCount(text, count);
}

void ApiNeighbours::findInPage(ViewHandle view, std::string_view text, bool backwards) {
  if (view == 0) return;
  const std::string copy(text);
  core_.services.engine->findInPage(engineView(view), copy.c_str(), backwards);
}

void ApiNeighbours::hideFindResults(ViewHandle view) {
  if (view != 0) core_.services.engine->hideFindResults(engineView(view));
}

std::uint16_t ApiNeighbours::getZoomPercent(ViewHandle view) {
  // Without a view the answer is the neutral 100 percent.
  if (view == 0) return 100;
  // Capped before narrowing: a plain cast would turn 65,636 into 100, while this gives 65,535.
  return static_cast<std::uint16_t>(
      std::min<std::uint32_t>(core_.services.engine->getZoomPercent(engineView(view)), UINT16_MAX));
}

void ApiNeighbours::setZoomPercent(ViewHandle view, std::uint16_t percent) {
  if (view != 0) core_.services.engine->setZoomPercent(engineView(view), percent);
}

bool ApiNeighbours::canDeleteSiteCookies() { return core_.services.engine->canDeleteSiteCookies(); }

std::string_view ApiNeighbours::browserVersionText() { return vell::browserVersionText(core_.process.release); }

bool ApiNeighbours::isPluginPageTabActive(std::uint64_t tabId) {
  // With no tabs the active index names no slot, so the count is tested before the lookup.
  if (core_.tabs.shuttingDown || core_.tabs.count == 0) return false;
  const TabSlot& active = tabAt(core_.tabs, core_.tabs.activeIndex);
  return active.tabId == tabId && active.internalPage;
}

bool ApiNeighbours::isShuttingDown() { return core_.tabs.shuttingDown; }

// Refills the array held by this object and returns a span over it, so the next call overwrites
// what an earlier caller still holds. Finish with one result before asking again, and do not keep
// it across changes to the tabs.
std::span<const TabFacts> ApiNeighbours::tabs() {
  const TabTable& table = core_.tabs;
  // Tabs beyond the array's capacity are left out; if the active tab is among them, no entry is
  // marked active.
  const std::size_t count = std::min<std::size_t>(table.count, kTabFactCapacity);
  for (std::size_t i = 0; i < count; ++i) {
    const TabSlot& slot = table.slots[i];
    TabFacts& facts = facts_[i];
    facts.id = slot.tabId;
    facts.navigationCounter = slot.navigationCounter;
    // A tab without a view gets handle 0, which the view methods above treat as nothing to do.
    facts.view = viewHandle(slot.view);
    facts.state = slot.state;
    facts.active = i == table.activeIndex;
    facts.committed = slot.committed != 0;
    facts.internalPage = slot.internalPage != 0;
    facts.loading = slot.loading != 0;
    facts.finishedLoading = slot.finished != 0;
    facts.nonGetNavigation = slot.nonGet != 0;
    facts.edited = slot.inputSeen != 0;
    facts.address = fieldText(slot.url);
    facts.title = fieldText(slot.title);
  }
  return {facts_, count};
}

bool ApiNeighbours::openBuiltinPage(std::string_view address) { return vell::openBuiltinPage(core_, address); }

bool ApiNeighbours::activateTab(std::uint64_t tabId) {
  if (core_.tabs.shuttingDown) return false;
  // The API names tabs by id, while activation works by position, so the position is looked up
  // afresh on each call.
  const std::optional<std::uint64_t> index = findTabIndex(core_.tabs, tabId);
  if (!index) return false;
  vell::activateTab(core_, *index, true, true);
  // Success is read back from the table, not assumed: it is true when the tab is the active one
  // after the call, also if it already was before.
  return core_.tabs.activeIndex == *index;
}

bool ApiNeighbours::hasActivePermission(Permission permission) {
  return vell::hasActivePermission(core_.host->table, permission);
}

FindSession& ApiNeighbours::findBar() { return core_.findBar; }
bool ApiNeighbours::bookmarkBarSetting() { return core_.process.profile.bookmarkBarSetting != 0; }

void ApiNeighbours::setBookmarkBarSetting(bool shown) { core_.process.profile.bookmarkBarSetting = shown ? 1 : 0; }

ScriptReloadResult ApiNeighbours::reloadActiveForScript(std::string_view scriptId) {
  // The core answers with a plain number. Anything above 2 becomes 2 before the cast, so a 7 is
  // reported as the enum's value 2. The other capped results below work the same way with their
  // own upper limits.
  return static_cast<ScriptReloadResult>(std::min<std::uint32_t>(reloadCoreActiveForScript(core_, scriptId), 2));
}

BrowserCounters ApiNeighbours::readBrowserCounters() {
  const CoreCounterValues values = readCoreCounters(core_);
  BrowserCounters counters;
  counters.privateBytes = values.privateBytes;
  counters.peakBytes = values.peakBytes;
  counters.highBytes = values.highBytes;
  counters.targetBytes = values.targetBytes;
  counters.pressure = values.pressure;
  counters.warmLimit = values.warmLimit;
  counters.idleSeconds = values.idleSeconds;
  counters.open = values.open;
  counters.live = values.live;
  counters.dormant = values.dormant;
  counters.protectedTabs = values.protectedTabs;
  counters.processes = values.processes;
  counters.evictions = values.evictions;
  counters.retiring = values.retiring;
  // A measurement exists only once a tab was put to sleep; the later one once it was taken.
  if (values.evicted) counters.beforeBytes = values.beforeBytes;
  if (values.evicted && !values.afterPending) counters.afterBytes = values.afterBytes;
  return counters;
}

std::size_t ApiNeighbours::listTaskTabs(std::string_view query, std::uint32_t offset, std::span<TaskTabRow> rows,
                                        std::size_t& written) {
  // Must be zero before the listing starts, because the callback uses it as the index of the next
  // free row.
  written = 0;
  return listCoreTaskTabs(core_, query, offset, rows.size(),
                          [&](std::uint64_t tabId, std::uint32_t state, std::uint32_t pid, std::int32_t protection,
                              std::string_view title) {
                            // The index is not checked here. The core receives rows.size() as its
                            // limit and must not call back more often than that.
                            TaskTabRow& row = rows[written++];
                            row = TaskTabRow{};
                            row.tabId = tabId;
                            row.phase = static_cast<TabState>(state);
                            // A pid of 0 and a negative protection mean that there is no value, so
                            // the row's fields keep their unset state.
                            if (pid != 0) row.pid = pid;
                            if (protection >= 0) row.protection = static_cast<std::uint8_t>(protection);
                            // One byte is held back for the terminator, which comes from resetting
                            // the row above. With a 10-byte field, a title of 12 bytes would keep
                            // its first 9.
                            const std::size_t length = std::min(title.size(), sizeof row.title - 1);
                            std::copy_n(title.data(), length, row.title);
                          });
}

std::size_t ApiNeighbours::listTaskProcesses(TaskOrder order, std::uint32_t offset, std::span<TaskProcessRow> rows,
                                             std::size_t& written) {
  written = 0;
  // The order crosses as the enum's number, so the API's numbering has to agree with what the core
  // expects. Panel and placement in openInspector depend on the same agreement.
  return listCoreTaskProcesses(core_, static_cast<std::uint32_t>(order), offset, rows.size(),
                               [&](std::uint32_t pid, std::uint64_t bytes, std::uint32_t tabCount, bool browser) {
                                 TaskProcessRow& row = rows[written++];
                                 // Unlike in the tab rows, the pid is stored as it comes, 0
                                 // included.
                                 row.pid = pid;
                                 row.privateBytes = bytes;
                                 row.tabs = tabCount;
                                 row.browser = browser;
                               });
}

TaskActionResult ApiNeighbours::focusOrDiscardTab(std::uint64_t commandTabId, std::uint64_t tabId, bool discard) {
  return static_cast<TaskActionResult>(
      std::min<std::uint32_t>(focusOrDiscardCoreTab(core_, commandTabId, tabId, discard), 3));
}

bool ApiNeighbours::openInspector(DevToolsPanel panel, DevToolsPlacement placement, std::uint64_t tabId,
                                  std::uint64_t navigation) {
  return openCoreInspector(core_, static_cast<std::uint32_t>(panel), static_cast<std::uint32_t>(placement), tabId,
                           navigation);
}

std::optional<bool> ApiNeighbours::ensureInspectorOpen(std::uint64_t tabId, std::uint64_t navigation) {
  const std::int32_t result = ensureCoreInspectorOpen(core_, tabId, navigation);
  // One number carries three answers: -1 gives no value, 0 gives false and 1 gives true.
  if (result < 0) return std::nullopt;
  return result == 1;
}

HardReloadState ApiNeighbours::hardReloadActivePage(std::uint64_t tabId, std::uint64_t navigation) {
  return static_cast<HardReloadState>(std::min<std::uint32_t>(hardReloadCorePage(core_, tabId, navigation), 3));
}

ViewportResult ApiNeighbours::setResponsiveViewport(std::string_view pluginId, std::uint64_t tabId,
                                                    std::uint64_t navigation, std::uint32_t width,
                                                    std::uint32_t height, int fit) {
  return static_cast<ViewportResult>(
      std::min<std::uint32_t>(setCoreViewport(core_, pluginId, tabId, navigation, width, height, fit), 2));
}

Result<const json::Value*> ApiNeighbours::readPluginSettings(Arena& arena, std::string_view pluginId) {
  return core_.services.profile->readPluginSettings(arena, pluginId);
}

Status ApiNeighbours::writePluginSettings(Arena& arena, std::string_view pluginId, const json::Value& value) {
  return core_.services.profile->writePluginSettings(arena, pluginId, value);
}

// Returns a reference, so there is no way to report a missing registry; the service must be set
// before this is called.
UserScriptRegistry& ApiNeighbours::userScripts() { return *core_.services.userScripts; }

PrivacyClearResult ApiNeighbours::clearBrowsingData(PrivacyParts parts, std::uint64_t commandTabId,
                                                    std::string_view pluginId, Liveness liveness) {
  // The callback refers to this method's own parameter, so the core may ask it only until this
  // call returns. It lets the core check during the work whether the caller still exists.
  const std::uint32_t result = clearCoreBrowsingData(core_, parts.history, parts.siteData, parts.cache, commandTabId,
                                                     pluginId, [&] { return isLive(liveness); });
  return static_cast<PrivacyClearResult>(std::min<std::uint32_t>(result, 3));
}

PrivacyStatus ApiNeighbours::getPrivacyStatus(std::string_view pluginId) {
  const CorePrivacyStatus read = readCorePrivacyStatus(core_, pluginId);
  PrivacyStatus status;
  status.state = read.state;
  status.failed.history = read.historyFailed;
  status.failed.siteData = read.siteDataFailed;
  status.failed.cache = read.cacheFailed;
  return status;
}

SearchConfigRequest ApiNeighbours::getSearchConfig(std::span<SearchEngineText, kCustomEngineLimit> engines) {
  return vell::getSearchConfig(core_.profileTables.search, engines);
}

SearchConfigResult ApiNeighbours::setSearchConfig(Arena& arena, const SearchConfigRequest& request,
                                                  const json::Value& params) {
  return vell::setSearchConfig(core_.profileTables.search, core_.profileStores, arena, *core_.services.files, request,
                               params);
}

bool ApiNeighbours::setZoomForOrigin(std::string_view siteKey, std::uint16_t percent) {
  // Only success or failure is passed on; the store's error itself is dropped.
  return vell::setZoomForOrigin(core_.profileStores, siteKey, percent).ok();
}

std::uint64_t ApiNeighbours::insertDownloadRecord(std::string_view source) {
  return vell::insertDownloadRecord(core_, source);
}

void ApiNeighbours::markDownloadSaved(std::uint64_t rowId, std::string_view path) {
  // The API's row ids have 64 bits and the core's 32. Without the test, 4,294,967,297 would be cut
  // to 1 and mark a different download as saved.
  if (rowId <= UINT32_MAX) vell::markDownloadSaved(core_, static_cast<std::uint32_t>(rowId), path);
}

void ApiNeighbours::addDownloadSlotProgress(std::uint64_t rowId, std::uint64_t bytes, std::uint64_t total) {
  if (rowId <= UINT32_MAX) addDownloadProgress(core_, static_cast<std::uint32_t>(rowId), bytes, total);
}

void ApiNeighbours::setDownloadSlotState(std::uint64_t rowId, DownloadState state) {
  // An id that is too large and one without a slot are treated alike: nothing changes and nothing
  // is written.
  DownloadSlot* slot = rowId <= UINT32_MAX ? findDownloadSlot(core_, static_cast<std::uint32_t>(rowId)) : nullptr;
  if (slot == nullptr) return;
  // Only the lowest three bits are kept, so the stored state lies between 0 and 7.
  slot->state = static_cast<std::uint8_t>(state) & 7;
  // In state 2 both counts become the larger of the two. Received 900 of 1,000 ends as 1,000 of
  // 1,000, and received 900 with a total of 0 ends as 900 of 900.
  if (slot->state == 2) slot->received = slot->total = slot->received > slot->total ? slot->received : slot->total;
  // Written last, so that the store gets the new state together with the levelled counts.
  writeDownloadProgress(core_.profileStores, *slot);
}

// This call and the plug-in calls after it dereference the host, so they need one to be in place.
bool ApiNeighbours::openPluginPage(std::string_view pluginId) { return vell::openPluginPage(*core_.host, pluginId); }

std::size_t ApiNeighbours::listSettingsContributions(std::uint64_t tabId, std::uint32_t firstSlot,
                                                     SettingsContribution* entries, std::size_t capacity,
                                                     std::uint32_t& next) {
  return vell::listSettingsContributions(*core_.host, tabId, firstSlot, entries, capacity, next);
}

bool ApiNeighbours::openSettingsContribution(std::uint64_t tabId, std::string_view pluginId) {
  return vell::openSettingsContribution(*core_.host, tabId, pluginId);
}

CommandSettingResult ApiNeighbours::setCommandMenuPin(std::string_view pluginId, std::string_view commandId,
                                                      bool pin) {
  return vell::setCommandMenuPin(*core_.host, pluginId, commandId, pin);
}

CommandSettingResult ApiNeighbours::setCommandShortcut(std::string_view pluginId, std::string_view commandId,
                                                       std::optional<std::string_view> shortcut, ShortcutScope scope,
                                                       Liveness liveness) {
  // The scope shrinks to one flag, true for Global alone. The shortcut stays optional, which keeps
  // an absent shortcut apart from an empty one.
  return vell::setCommandShortcut(*core_.host, pluginId, commandId, shortcut, scope == ShortcutScope::Global,
                                  liveness);
}

std::optional<std::string_view> ApiNeighbours::pluginPageUrlById(std::string_view pluginId, char (&buffer)[256]) {
  return vell::pluginPageUrlById(core_.host->table, pluginId, buffer);
}

std::optional<PermissionMask> ApiNeighbours::enabledPluginMask(std::string_view pluginId) {
  const PluginTable& table = core_.host->table;
  const std::optional<std::size_t> index = findEnabledPlugin(table, pluginId);
  // No value means that the plug-in is missing or not enabled. That differs from a mask of 0,
  // which is an enabled plug-in with nothing granted. The mask is a copy, so ask again after
  // access may have changed.
  if (!index) return std::nullopt;
  return table.slots[*index].grantedMask;
}

void PageToolCoreEvents::endPageSessions(std::uint64_t tabId) { endPageSessionsForTab(api_.tools, tabId); }
void PageToolCoreEvents::endCapture(std::uint64_t tabId) { endCaptureForTab(api_, tabId); }
void PageToolCoreEvents::releaseBuffers(std::uint64_t tabId) { releasePageToolBuffers(api_.tools, tabId); }
void PageToolCoreEvents::expireRequests() { expirePageToolRequests(api_); }
void PageToolCoreEvents::endAll() {
  // Inside this class a bare endCapture would find the member that takes a tab id and hide the
  // free function. This one names no tab, and the two resets after it also work on the tools as a
  // whole.
  vell::endCapture(api_);
  resetPageSourceSession(api_.tools);
  resetArticleSession(api_.tools);
}

}  // namespace vell
