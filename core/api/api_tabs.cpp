/*
 * Serves the plug-in API's requests about tabs, groups, closed tabs, the saved session and
 * downloads by calling core functions on one shared BrowserCore and reshaping their answers. Lists
 * come back in fixed local arrays and are copied row by row into the caller's rows, with text cut
 * to fit. Result enums become single bytes, and a refusal that has no byte of its own becomes an
 * empty optional. No results are kept between calls, so ids and navigation counters given by the
 * caller are matched against the core's current state.
 */
#include "core/api/api_tabs.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"
#include "core/browser_core.h"
#include "core/closed_tabs.h"
#include "core/downloads.h"
#include "core/media_tabs.h"
#include "core/reopen_tabs.h"
#include "core/session_file.h"
#include "core/startup_preferences.h"
#include "core/tab_group_ops.h"
#include "core/tab_loading.h"
#include "core/tab_moves.h"
#include "core/tab_selection.h"
#include "core/api/core_tools.h"
#include "pluginhost/plugin_host.h"

namespace vell {
namespace {

// The array size is deduced, so the limit cannot drift from the field. At most N - 1 bytes are
// copied, which leaves room for the terminator: ten ASCII letters into char[8] give seven letters
// and a zero at index 7. Cutting by UTF-8 prefix, not by plain byte count, is meant for titles and
// names that hold multi-byte characters.
template <std::size_t N>
void copyCut(char (&out)[N], std::string_view text) {
  const std::size_t length = utf8PrefixLength(text, N - 1);
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
}

// Keeps a refusal apart from a run that closed nothing: done with 0 closed and 3 kept gives {0,
// 3}, while not done gives no value and the counters are ignored.
std::optional<CloseCount> closeCount(bool done, const CloseCounters& counters) {
  if (!done) return std::nullopt;
  return CloseCount{counters.closed, counters.kept};
}

}  // namespace

std::size_t ApiTabs::listMediaTabs(std::uint32_t offset, std::span<MediaRow> rows) {
  // One slot more than kMediaPageRows, so a caller may ask for a full page plus one further row.
  MediaTabRow listed[kMediaPageRows + 1];
  // The smaller size bounds both arrays, because the loop below indexes listed and rows with the
  // same i and no further check. If kMediaPageRows were 8, a span of 20 would ask for 9 rows and a
  // span of 4 for 4.
  const std::size_t count =
      vell::listMediaTabs(core_, offset, listed, std::min(rows.size(), std::size(listed)));
  for (std::size_t i = 0; i < count; ++i) {
    const MediaTabRow& from = listed[i];
    MediaRow& row = rows[i];
    // Starts from default values, so nothing from an earlier listing survives in a row the caller
    // reuses.
    row = MediaRow{};
    row.id = from.tabId;
    row.navigation = from.navigationCounter;
    copyCut(row.title, fieldText(from.title));
    copyCut(row.origin, fieldText(from.origin));
    // Only the two lowest bits are passed on, giving 0 to 3; mediaBits of 6, binary 110, becomes
    // 2.
    row.activity = static_cast<std::uint8_t>(from.mediaBits & 3u);
    row.muted = from.muted != 0;
    row.siteMuted = from.siteMuted != 0;
    row.paused = from.paused != 0;
    row.pending = from.pending != 0;
    row.canPlayback = from.canControlPlayback != 0;
    row.playbackResult = static_cast<std::uint8_t>(from.lastResult);
  }
  return count;
}

std::uint8_t ApiTabs::controlTabMedia(std::uint64_t requestTabId, std::string_view pluginId, std::uint64_t tabId,
                                          std::uint64_t navigation, std::uint8_t action) {
  return static_cast<std::uint8_t>(vell::controlTabMedia(core_, requestTabId, pluginId, tabId, navigation, action));
}

std::uint8_t ApiTabs::runTabAction(std::uint64_t tabId, std::uint8_t mode) {
  return runCoreTabAction(core_, tabId, mode);
}

std::optional<std::uint32_t> ApiTabs::muteTabSelection(std::uint64_t selection, bool muted) {
  const std::int32_t changed = vell::muteTabSelection(core_, selection, muted);
  // The sign must be tested before the cast: -1 would otherwise turn into 4294967295 changed tabs.
  // Zero is a success in which no tab changed.
  if (changed < 0) return std::nullopt;
  return static_cast<std::uint32_t>(changed);
}

bool ApiTabs::openTabSearch(std::uint64_t tabId) { return vell::openTabSearch(core_, tabId) != 0; }
bool ApiTabs::selectTabByNumber(std::uint32_t position) { return vell::selectTabByNumber(core_, position); }

std::optional<CloseCount> ApiTabs::collectOtherTabs(std::uint64_t tabId, bool belowOnly) {
  // Zeroed because the core function takes the counters by reference and may leave one untouched.
  CloseCounters counters{};
  const bool done = vell::collectOtherTabs(core_, tabId, belowOnly, counters);
  return closeCount(done, counters);
}

std::optional<CloseCount> ApiTabs::closeSelectedTabs(std::uint64_t selection) {
  CloseCounters counters{};
  const bool done = vell::closeSelectedTabs(core_, selection, counters);
  return closeCount(done, counters);
}

std::uint8_t ApiTabs::reorderTab(const TabMove& move) {
  return static_cast<std::uint8_t>(vell::reorderTab(core_, move));
}

bool ApiTabs::openTabGroupsPage(std::string_view pluginId, std::uint64_t tabId) {
  return vell::openTabGroupsPage(core_, pluginId, tabId);
}
std::uint8_t ApiTabs::createGroupForTab(std::uint64_t tabId) {
  return static_cast<std::uint8_t>(vell::createGroupForTab(core_, tabId));
}
std::uint8_t ApiTabs::removeTabFromGroup(std::uint64_t tabId) {
  return static_cast<std::uint8_t>(vell::removeTabFromGroup(core_, tabId));
}

std::optional<GroupState> ApiTabs::groupStateForTab(std::uint64_t tabId, std::string_view pluginId,
                                                        std::span<GroupRow, kGroupRowLimit> rows) {
  GroupMenuRow listed[kGroupRowLimit];
  std::uint64_t count = 0;
  std::int32_t groupId = 0;
  bool hasTab = false;
  // On failure the method returns before touching rows, so the caller's array keeps its old
  // contents and must not be read as a result.
  if (!vell::groupStateForTab(core_, tabId, pluginId, listed, kGroupRowLimit, count, groupId, hasTab)) {
    return std::nullopt;
  }
  GroupState state;
  // The core's 64-bit count is capped at the row limit, which keeps the loop inside both arrays
  // and makes state.count the number of rows filled. If the limit were 16, a count of 20 would be
  // reported as 16.
  state.count = std::min<std::uint64_t>(count, kGroupRowLimit);
  // The core's id is signed and the API's is not. Zero and negative ids both become 0, meaning no
  // group, where a plain cast of -1 would look like a huge valid id; 7 stays 7. The row ids below
  // follow the same rule.
  state.assigned = groupId > 0 ? static_cast<std::uint32_t>(groupId) : 0;
  state.assignable = hasTab;
  for (std::size_t i = 0; i < state.count; ++i) {
    GroupRow& row = rows[i];
    row = GroupRow{};
    row.id = listed[i].groupId > 0 ? static_cast<std::uint32_t>(listed[i].groupId) : 0;
    copyCut(row.name, fieldText(listed[i].name));
    row.color = static_cast<std::uint8_t>(listed[i].color);
    row.members = listed[i].memberCount;
    row.collapsed = listed[i].collapsed != 0;
  }
  return state;
}

std::uint8_t ApiTabs::assignTabToGroup(std::uint64_t tabId, std::string_view pluginId, std::uint32_t groupId) {
  return static_cast<std::uint8_t>(vell::assignTabToGroup(core_, tabId, pluginId, groupId));
}

SelectionGroupOutcome ApiTabs::applySelectionToGroup(std::uint64_t selection, std::uint8_t action,
                                                         std::uint32_t groupId) {
  GroupMoveCounters counters{};
  const GroupResult result = vell::applySelectionToGroup(core_, selection, action, groupId, counters);
  // The counters are returned with whatever result came back, unlike the closing calls above, so a
  // caller can see how many tabs moved even when the result is not a full success.
  return {static_cast<std::uint8_t>(result), counters.moved, counters.kept};
}

std::uint8_t ApiTabs::updateTabGroup(std::uint64_t tabId, std::string_view pluginId, std::uint32_t groupId,
                                         std::string_view name, std::uint8_t color, bool collapsed) {
  return static_cast<std::uint8_t>(vell::updateTabGroup(core_, tabId, pluginId, groupId, name, color, collapsed));
}

std::uint8_t ApiTabs::dissolveTabGroup(std::uint64_t tabId, std::string_view pluginId, std::uint32_t groupId) {
  return static_cast<std::uint8_t>(vell::dissolveTabGroup(core_, tabId, pluginId, groupId));
}

std::size_t ApiTabs::listClosedTabs(std::span<ClosedTabRow, kClosedTabRows> rows) {
  // Sized by the core's own limit, which is separate from kClosedTabRows, the room the caller has.
  ClosedTabItem items[kMaxClosedTabs];
  const std::size_t count = vell::listClosedTabs(core_.closedTabs, items);
  // Stops at whichever runs out first, the items or the rows. With 25 items and 10 rows, the first
  // 10 are copied and 10 is returned. Rows past the returned count are left as they were.
  for (std::size_t i = 0; i < count && i < rows.size(); ++i) {
    rows[i].id = items[i].closedId;
    copyCut(rows[i].title, items[i].title);
    copyCut(rows[i].origin, items[i].site);
  }
  return std::min(count, rows.size());
}

std::uint8_t ApiTabs::reopenClosedTab(std::uint64_t tabId, std::optional<std::uint32_t> id) {
  // Presence travels as its own flag because value_or(0) makes a missing id look the same as id 0.
  return static_cast<std::uint8_t>(vell::reopenClosedTab(core_, tabId, id.has_value(), id.value_or(0)));
}

void ApiTabs::clearClosedTabs() { vell::clearClosedTabs(core_.closedTabs, *core_.services.engine); }

SessionStatusFacts ApiTabs::getSessionStatus() {
  const SessionStatus status = vell::getSessionStatus(core_);
  SessionStatusFacts facts;
  facts.startupMode = status.startupMode;
  // Caps the number instead of letting it wrap: 4294967296 saved tabs would otherwise be reported
  // as 0.
  facts.tabs = static_cast<std::uint32_t>(std::min<std::uint64_t>(status.savedTabs, UINT32_MAX));
  facts.alreadyRestored = status.restored != 0;
  // Bounds the copy loop below by the room in facts.pages, and makes pageCount match what was
  // copied.
  facts.pageCount = std::min<std::uint64_t>(status.pageCount, kSessionStartupPages);
  for (std::size_t i = 0; i < facts.pageCount; ++i) facts.pages[i] = status.pages[i];
  return facts;
}

// Tells only whether a session path is set. It does not look at the disk, so true does not mean
// the file exists or can be read.
bool ApiTabs::hasSessionFile() { return !core_.sessionFile.path.view().empty(); }

bool ApiTabs::setStartupPreferences(Arena& arena, std::uint8_t mode, std::span<const std::string_view> pages,
                                    const json::Value& settings) {
  StartupPreferences preferences;
  // Cast without a range check, so the caller must already have made sure that mode is a
  // StartupMode value.
  preferences.mode = static_cast<StartupMode>(mode);
  // Derived from the mode, so the two fields cannot contradict each other.
  preferences.autoRestore = preferences.mode == StartupMode::Restore;
  // Pages beyond kStartupPageCount are dropped without an error, since the array in preferences
  // has no room for them.
  preferences.pageCount = std::min(pages.size(), kStartupPageCount);
  for (std::size_t i = 0; i < preferences.pageCount; ++i) preferences.pages[i] = pages[i];
  return vell::setStartupPreferences(core_, arena, preferences, settings);
}

std::uint8_t ApiTabs::restoreSessionForTab(std::uint64_t tabId) {
  return static_cast<std::uint8_t>(vell::restoreSessionForTab(core_, tabId));
}

bool ApiTabs::writeEmptySession() { return forgetLastSession(core_); }

std::uint8_t ApiTabs::appendDormantTab(std::string_view address, std::string_view title) {
  return static_cast<std::uint8_t>(vell::appendDormantTab(core_, address, title));
}

bool ApiTabs::loadInTab(std::uint64_t tabId, std::string_view address) {
  // Tabs are stored by position, so the lasting id is turned into an index immediately before use.
  // A tab that has closed since gives false; true means only that the load was handed over, not
  // that the page arrived.
  const std::optional<std::uint64_t> index = findTabIndex(core_.tabs, tabId);
  if (!index) return false;
  vell::loadInTab(core_, tabAt(core_.tabs, *index), address);
  return true;
}

void ApiTabs::refreshTabStrip() { core_.services.window->refreshTabStrip(); }
void ApiTabs::refreshBookmarkBar() { core_.services.window->refreshBookmarkBar(); }

// The bar's owner is the first plug-in whose default grants hold bookmarks.manage.
bool ApiTabs::bookmarkBarOwnerActive() {
  // The null test comes first, so without a plug-in host the answer is false and the permission
  // table is not touched.
  return core_.host != nullptr && hasActivePermission(core_.host->table, Permission::BookmarksManage);
}

bool ApiTabs::activePageMayOpenDownloads(std::string_view pluginId, std::uint64_t tabId) {
  return vell::activePageMayOpenDownloads(core_, pluginId, tabId);
}
bool ApiTabs::activePageMaySetDownloadPrefs(std::string_view pluginId, std::uint64_t tabId) {
  return vell::activePageMaySetDownloadPrefs(core_, pluginId, tabId);
}
std::uint8_t ApiTabs::openDownloadedFile(std::string_view pluginId, std::uint64_t tabId, std::uint32_t rowId) {
  return static_cast<std::uint8_t>(vell::openDownloadedFile(core_, pluginId, tabId, rowId));
}
std::uint8_t ApiTabs::retryDownload(std::uint64_t tabId, std::uint32_t rowId) {
  return static_cast<std::uint8_t>(vell::retryDownload(core_, tabId, rowId));
}

// The link's page is still the active, live, committed web page it was.
bool ApiTabs::isMenuContextCurrent(const LinkMenuContext& context) {
  BrowserCore& browser = core_;
  // An empty tab list must be ruled out before activeIndex is used below, as there would be no
  // slot for it to name.
  if (browser.tabs.shuttingDown != 0 || browser.tabs.count == 0) return false;
  const TabSlot& tab = tabAt(browser.tabs, browser.tabs.activeIndex);
  // The id alone is not enough, because a tab keeps it while moving between pages. A menu opened
  // at navigation counter 4 is stale once the same tab reaches 5.
  return tab.tabId == context.tabId && tab.navigationCounter == context.navigationCounter &&
         tab.state == TabState::Live && tab.committed != 0 && tab.internalPage == 0;
}

bool ApiTabs::copyTextToClipboard(std::string_view text) {
  return core_.services.platform->copyTextToClipboard(text);
}

// Unpacks the link's fields and forwards to the overload above, so both routes add a tab in the
// same way. The label is cut to at most 511 bytes; an ASCII label of 600 keeps its first 511.
std::uint8_t ApiTabs::appendDormantTab(const LinkMenuContext& context) {
  const std::string_view label = fieldText(context.label);
  return appendDormantTab(fieldText(context.address), label.substr(0, utf8PrefixLength(label, 511)));
}


// A temporary host is built for each of these calls and is gone when the call returns. Anything
// that must last, such as the slots this span refers to, has to live outside it.
std::span<DownloadSlot> ApiTabs::downloadSlots() { return CoreDownloadHost(core_).downloadSlots(); }
void ApiTabs::writeDownloadProgress(DownloadSlot& slot) { CoreDownloadHost(core_).writeDownloadProgress(slot); }
bool ApiTabs::cancelEngineDownload(std::uint32_t id) { return CoreDownloadHost(core_).cancelEngineDownload(id); }
std::uint64_t ApiTabs::processStartTime(std::uint32_t processId) {
  return CoreDownloadHost(core_).processStartTime(processId);
}
std::uint32_t ApiTabs::currentProcessId() { return CoreDownloadHost(core_).currentProcessId(); }
bool ApiTabs::revealInFolder(const char* path) { return CoreDownloadHost(core_).revealInFolder(path); }

std::optional<std::string_view> ApiTabs::userDownloadsFolder(char (&folder)[4097]) {
  // A missing download service and a failed lookup give the same empty result. The pointer is
  // tested first because the second half calls through it.
  if (core_.services.downloads == nullptr || !core_.services.downloads->knownDownloadsFolder(folder, sizeof folder)) {
    return std::nullopt;
  }
  // The view refers to the caller's buffer, so it is valid only while that buffer lives and stays
  // unchanged.
  return fieldText(folder);
}

int ApiTabs::pickDownloadFolder(std::string_view initial, char (&folder)[4097]) {
  // Cleared before the dialog, so a pick that writes nothing leaves an empty string and not an old
  // path.
  folder[0] = '\0';
  return core_.services.window->pickDownloadFolder(initial, folder);
}

// Here the buffer is a bare pointer, so its size has to be passed along. Unlike the folder picker,
// this method does not clear the buffer first, so the returned code has to be checked before path
// is read.
int ApiTabs::pickBookmarksHtmlFile(bool exportFile, char* path, std::size_t capacity) {
  return core_.services.window->pickBookmarksHtmlFile(exportFile, path, capacity);
}

}  // namespace vell
