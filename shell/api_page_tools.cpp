/*
 * Translates between the plug-in API's types and those of the engine binding, the core and the
 * shell, in both directions. Calls from the API arrive on PageToolNeighbours, which turns view
 * handles back into engine pointers, gives text a terminator where a C string is needed, and
 * answers with a false, empty or unavailable value while there is no view or no core to ask. Core
 * result codes come as plain numbers and are capped before they are cast to the API's enums.
 * Engine answers return through PageToolPageServices and tab endings through PageToolCoreEvents,
 * both of which forward to the sessions behind the API services.
 */
#include "shell/api_page_tools.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "common/text.h"
#include "core/browser_core.h"
#include "core/commands.h"
#include "core/tab_life_cycle.h"
#include "core/tab_table.h"
#include "pluginapi/page_tools.h"
#include "profile/zoom_store.h"
#include "shell/api_core_tools.h"
#include "shell/engine/bundle_messages.h"
#include "shell/engine/engine_loader.h"
#include "shell/engine/page_clients.h"
#include "shell/engine/web_view.h"
#include "shell/platform.h"
#include "shell/single_instance.h"

namespace vell {
namespace {

// A handle is the pointer's own bits as an integer, so these two conversions undo each other and a
// null view becomes handle 0. Holding a handle does not keep its view alive; the caller must pass
// one whose view still exists.
EngineView* engineView(ViewHandle view) { return reinterpret_cast<EngineView*>(static_cast<std::uintptr_t>(view)); }
ViewHandle viewHandle(EngineView* view) { return static_cast<ViewHandle>(reinterpret_cast<std::uintptr_t>(view)); }

// A Liveness with no callback counts as live, so a caller that cannot go away may leave it null.
bool isLive(const Liveness& liveness) { return liveness.isLive == nullptr || liveness.isLive(liveness.context); }

}  // namespace

// The vell:: is needed here and below: inside the class the bare name finds the member first, and
// this function would call itself without end.
bool PageToolNeighbours::restartAsPrivateWindow() { return vell::restartAsPrivateWindow(); }

// The result is a view of the caller's buffer, so it is good only as long as that buffer is.
std::string_view PageToolNeighbours::copyCommittedUrl(ViewHandle view, char* buffer, std::size_t capacity) {
  // With no room even for a terminator, nothing may be written, so this test comes before the
  // first store.
  if (capacity == 0) return {};
  // Emptying the buffer first makes a call that copies nothing read back as empty text instead of
  // what the buffer held before.
  buffer[0] = '\0';
  if (view == 0) return {};
  vell::copyCommittedUrl(engineView(view), buffer, capacity);
  return buffer;
}

bool PageToolNeighbours::requestPageSource(ViewHandle view, std::uint64_t requestId) {
  return view != 0 && vell::requestPageSource(engineView(view), requestId);
}

bool PageToolNeighbours::hasResourceLoadClient() { return vell::hasResourceLoadClient(); }

bool PageToolNeighbours::setViewResourceClient(ViewHandle view, bool on) {
  return view != 0 && vell::setViewResourceClient(engineView(view), on);
}

void PageToolNeighbours::reloadFromOrigin(ViewHandle view) {
  if (view != 0) vell::reloadFromOrigin(engineView(view));
}

bool PageToolNeighbours::copyTextToClipboard(std::string_view text) {
  // A string_view need not end in a terminator, so c_str() has to come from an owned copy. Text
  // with a zero byte inside is read only up to that byte.
  const std::string copy(text);
  return vell::copyTextToClipboard(copy.c_str());
}

// No view gives the same false as a page that is not HTML, so a caller cannot tell the two apart
// from this answer.
bool PageToolNeighbours::isMainResourceHtml(ViewHandle view) {
  return view != 0 && vell::isMainResourceHtml(engineView(view));
}

bool PageToolNeighbours::requestMainResource(ViewHandle view, std::uint64_t saveId) {
  return view != 0 && vell::requestMainResource(engineView(view), saveId);
}

bool PageToolNeighbours::saveFileAtomic(std::string_view path, std::string_view bytes, bool replace) {
  FixedText<4096> file;
  // The path goes through a fixed buffer to gain its terminator. One that the buffer refuses fails
  // the save before the file operation is reached. The bytes carry their own length and may hold
  // zeros.
  return file.assign(path) && vell::saveFileAtomic(file.c_str(), bytes.data(), bytes.size(), replace ? 1 : 0);
}

bool PageToolNeighbours::readArticle(ViewHandle view, std::uint64_t requestNumber, std::string_view script) {
  if (view == 0) return false;
  // This copy ends with the call, so the engine binding must be done with the script pointer by
  // the time readArticle returns.
  const std::string text(script);
  return vell::readArticle(engineView(view), requestNumber, text.c_str());
}

void PageToolNeighbours::showWebView(ViewHandle view, bool show) {
  if (view != 0) vell::showWebView(engineView(view), show);
}

void PageToolNeighbours::findInPage(ViewHandle view, std::string_view text, bool backwards) {
  if (view == 0) return;
  const std::string copy(text);
  vell::findInPage(engineView(view), copy.c_str(), backwards);
}

void PageToolNeighbours::hideFindResults(ViewHandle view) {
  if (view != 0) vell::hideFindResults(engineView(view));
}

std::uint16_t PageToolNeighbours::getZoomPercent(ViewHandle view) {
  // Without a view the answer is 100 percent, the unscaled size, so callers need no separate case
  // for it.
  if (view == 0) return 100;
  // The cap comes before the narrowing, which would otherwise wrap: 65636 would turn into 100 and
  // pass for a normal zoom.
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(vell::getZoomPercent(engineView(view)), UINT16_MAX));
}

void PageToolNeighbours::setZoomPercent(ViewHandle view, std::uint16_t percent) {
  if (view != 0) vell::setZoomPercent(engineView(view), percent);
}

// Fills this object's own array and returns a span over it. The next call overwrites the same
// rows, so a caller that needs the facts for longer must copy them.
std::span<const TabFacts> PageToolNeighbours::tabs() {
  if (core == nullptr) return {};
  const TabTable& table = core->tabs;
  // The array bounds the listing. With 130 tabs, rows 0 to 127 would be returned, and an active
  // tab at index 129 would leave no row marked active.
  const std::size_t count = std::min<std::size_t>(table.count, kTabFactCapacity);
  for (std::size_t i = 0; i < count; ++i) {
    const TabSlot& slot = table.slots[i];
    TabFacts& facts = facts_[i];
    facts.id = slot.tabId;
    facts.navigationCounter = slot.navigationCounter;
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

bool PageToolNeighbours::openBuiltinPage(std::string_view address) {
  return core != nullptr && vell::openBuiltinPage(*core, address);
}

bool PageToolNeighbours::activateTab(std::uint64_t tabId) {
  if (core == nullptr || core->tabs.shuttingDown) return false;
  const std::optional<std::uint64_t> index = findTabIndex(core->tabs, tabId);
  if (!index) return false;
  // This call gives no result here, so success is read from the table afterwards: the tab counts
  // as activated only if the active index is now the one found above.
  vell::activateTab(*core, *index, true, true);
  return core->tabs.activeIndex == *index;
}

ScriptReloadResult PageToolNeighbours::reloadActiveForScript(std::string_view scriptId) {
  if (core == nullptr) return ScriptReloadResult::NoMatchingPage;
  // Codes pass through by number, so the core's list and the API's enum must keep the same order.
  // Anything above 2 arrives as 2; a further code needs the cap raised along with the enum.
  return static_cast<ScriptReloadResult>(std::min<std::uint32_t>(reloadCoreActiveForScript(*core, scriptId), 2));
}

BrowserCounters PageToolNeighbours::readBrowserCounters() {
  BrowserCounters counters;
  if (core == nullptr) return counters;
  // All figures are taken in one reading, so the fields copied below belong to the same moment.
  const CoreCounterValues values = readCoreCounters(*core);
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

// The core walks the tabs and calls back once for each row. The written count tells how many rows
// were filled, while the return value is the core's own count.
std::size_t PageToolNeighbours::listTaskTabs(std::string_view query, std::uint32_t offset,
                                             std::span<TaskTabRow> rows, std::size_t& written) {
  written = 0;
  if (core == nullptr) return 0;
  // The span's size is the limit given to the core, and the callback relies on it to keep its
  // index inside the span. The two must stay tied.
  return listCoreTaskTabs(*core, query, offset, rows.size(),
                          [&](std::uint64_t tabId, std::uint32_t state, std::uint32_t pid, std::int32_t protection,
                              std::string_view title) {
                            TaskTabRow& row = rows[written++];
                            // Clearing the row leaves pid and protection at their defaults when
                            // the core has none to give. It also ends the title: at most size - 1
                            // bytes are copied over zeros, so the last byte stays zero.
                            row = TaskTabRow{};
                            row.tabId = tabId;
                            row.phase = static_cast<TabState>(state);
                            if (pid != 0) row.pid = pid;
                            // A negative value means no protection reason was given. Zero is a
                            // real code and is stored.
                            if (protection >= 0) row.protection = static_cast<std::uint8_t>(protection);
                            const std::size_t length = std::min(title.size(), sizeof row.title - 1);
                            std::copy_n(title.data(), length, row.title);
                          });
}

std::size_t PageToolNeighbours::listTaskProcesses(TaskOrder order, std::uint32_t offset,
                                                  std::span<TaskProcessRow> rows, std::size_t& written) {
  written = 0;
  if (core == nullptr) return 0;
  // The order is passed by number, so TaskOrder must keep the numbering the core sorts by.
  return listCoreTaskProcesses(*core, static_cast<std::uint32_t>(order), offset, rows.size(),
                               [&](std::uint32_t pid, std::uint64_t bytes, std::uint32_t tabCount, bool browser) {
                                 TaskProcessRow& row = rows[written++];
                                 row.pid = pid;
                                 row.privateBytes = bytes;
                                 row.tabs = tabCount;
                                 row.browser = browser;
                               });
}

TabActionResult PageToolNeighbours::focusOrDiscardTab(std::uint64_t commandTabId, std::uint64_t tabId, bool discard) {
  if (core == nullptr) return TabActionResult::Unavailable;
  // As with the other codes, the numbers must match on both sides; a core code of 7 would arrive
  // as 3.
  return static_cast<TabActionResult>(std::min<std::uint32_t>(focusOrDiscardCoreTab(*core, commandTabId, tabId, discard), 3));
}

bool PageToolNeighbours::openInspector(DevToolsPanel panel, DevToolsPlacement placement, std::uint64_t tabId,
                                       std::uint64_t navigation) {
  return core != nullptr && openCoreInspector(*core, static_cast<std::uint32_t>(panel),
                                              static_cast<std::uint32_t>(placement), tabId, navigation);
}

std::optional<bool> PageToolNeighbours::ensureInspectorOpen(std::uint64_t tabId, std::uint64_t navigation) {
  // A missing core is folded into the core's own negative answer, so both take the same path: -1
  // gives no value, 0 gives false and 1 gives true.
  const std::int32_t result = core == nullptr ? -1 : ensureCoreInspectorOpen(*core, tabId, navigation);
  if (result < 0) return std::nullopt;
  return result == 1;
}

HardReloadState PageToolNeighbours::hardReloadActivePage(std::uint64_t tabId, std::uint64_t navigation) {
  if (core == nullptr) return HardReloadState::Unavailable;
  return static_cast<HardReloadState>(std::min<std::uint32_t>(hardReloadCorePage(*core, tabId, navigation), 3));
}

ViewportResult PageToolNeighbours::setResponsiveViewport(std::string_view pluginId, std::uint64_t tabId,
                                                         std::uint64_t navigation, std::uint32_t width,
                                                         std::uint32_t height, int fit) {
  if (core == nullptr) return ViewportResult::Unavailable;
  return static_cast<ViewportResult>(
      std::min<std::uint32_t>(setCoreViewport(*core, pluginId, tabId, navigation, width, height, fit), 2));
}

PrivacyClearResult PageToolNeighbours::clearBrowsingData(PrivacyParts parts, std::uint64_t commandTabId,
                                                         std::string_view pluginId, Liveness liveness) {
  if (core == nullptr) return PrivacyClearResult::Unavailable;
  // The caller's liveness goes along as a callback, so the core can ask whether the caller is
  // still there. The lambda refers to this call's parameter and must not be kept once the call has
  // returned.
  const std::uint32_t result = clearCoreBrowsingData(*core, parts.history, parts.siteData, parts.cache, commandTabId,
                                                     pluginId, [&] { return isLive(liveness); });
  return static_cast<PrivacyClearResult>(std::min<std::uint32_t>(result, 3));
}

PrivacyStatus PageToolNeighbours::getPrivacyStatus(std::string_view pluginId) {
  PrivacyStatus status;
  if (core == nullptr) return status;
  const CorePrivacyStatus read = readCorePrivacyStatus(*core, pluginId);
  status.state = read.state;
  status.failed.history = read.historyFailed;
  status.failed.siteData = read.siteDataFailed;
  status.failed.cache = read.cacheFailed;
  return status;
}

bool PageToolNeighbours::setZoomForOrigin(std::string_view siteKey, std::uint16_t percent) {
  // Only success or failure is passed on, not the store's reason. No core is asked for, as the
  // zoom store is called directly.
  return vell::setZoomForOrigin(siteKey, percent).ok();
}

void PageToolCoreEvents::endPageSource(std::uint64_t tabId) { endPageSourceSession(api_.tools, tabId); }
void PageToolCoreEvents::endArticle(std::uint64_t tabId) { endArticleSession(api_.tools, tabId); }
void PageToolCoreEvents::endCapture(std::uint64_t tabId) { endCaptureForTab(api_, tabId); }
void PageToolCoreEvents::releaseBuffers(std::uint64_t tabId) { releasePageToolBuffers(api_.tools, tabId); }
void PageToolCoreEvents::expireRequests() { expirePageToolRequests(api_); }
// Ends the page tools for every tab at once, where the functions above work on a single tab: the
// capture, the page source, the article and the find binding.
void PageToolCoreEvents::endAll() {
  // The qualifier picks the free function. The member endCapture hides it and takes a tab id, so
  // the bare name would not compile with these arguments.
  vell::endCapture(api_);
  resetPageSourceSession(api_.tools);
  resetArticleSession(api_.tools);
  closeFindBinding(api_.tools);
}

void PageToolPageServices::onPageSource(std::uint64_t requestNumber, const char* text, std::size_t length) {
  vell::onPageSource(api_, requestNumber, text, length);
}

void PageToolPageServices::onMainDocumentForSave(std::uint64_t requestNumber, const char* text, std::size_t length,
                                                 bool tooLarge) {
  vell::onMainDocumentForSave(api_, requestNumber, text, length, tooLarge);
}

void PageToolPageServices::relayFindResult(std::uint64_t tabId, const char* text, std::uint32_t matches) {
  // Building a string_view from a null pointer is undefined, so missing text is turned into an
  // empty view first.
  vell::relayFindResult(api_, tabId, text == nullptr ? std::string_view{} : std::string_view{text}, matches);
}

void PageToolPageServices::onCapturedRequest(EngineView* view, std::uint64_t tabId, const char* address,
                                             std::uint32_t status, std::uint32_t kind) {
  // A request without an address is dropped here, since the address is handed on as text and null
  // has no text form.
  if (address == nullptr) return;
  // The status is capped before it is narrowed: 65736 would otherwise wrap to 200 and look like a
  // success.
  vell::onCapturedRequest(api_, viewHandle(view), tabId, address,
                          static_cast<std::uint16_t>(std::min<std::uint32_t>(status, UINT16_MAX)), kind);
}

void PageToolPageServices::onArticleSnapshot(std::uint64_t tabId, std::uint64_t requestNumber,
                                             std::string_view payload) {
  vell::onArticleSnapshot(api_, tabId, requestNumber, payload.data(), payload.size());
}

// From here on the core is a reference given at construction, not the nullable pointer of
// PageToolNeighbours, so no test for a missing core is needed.
void PageToolPageServices::resetSiteSessionOnSignal(std::uint32_t tag) { onCoreWebsiteDataCleared(core_, tag); }

bool PageToolPageServices::readDevtoolsPlacement() { return coreDevtoolsInWindow(core_); }

bool PageToolPageServices::canPluginInspect(const char* pluginId) {
  // A missing plug-in id is a refusal, decided before the core is asked.
  return pluginId != nullptr && corePluginMayInspect(core_, pluginId);
}

}  // namespace vell
