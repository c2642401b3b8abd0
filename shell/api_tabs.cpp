/*
 * Carries the plug-in API's calls on tabs, media, groups, closed tabs, sessions and downloads to
 * the wired core, and those for dialogs, clipboard and bookmark bar to the shell. The core is
 * looked up on each call and no state is kept here. Core enum results go back as byte codes, and
 * an empty optional stands for a call that was refused or found nothing. Lists are first read into
 * local arrays of the core's row types, then rewritten into the caller's rows with their text cut
 * to fit.
 */
#include "shell/api_tabs.h"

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
#include "pluginhost/plugin_host.h"
#include "shell/api_core_calls.h"
#include "shell/core_calls.h"
#include "shell/file_dialogs.h"
#include "shell/main_window_state.h"
#include "shell/platform.h"
#include "shell/single_instance.h"

namespace vell {
namespace {

// Every call comes from the message loop after start-up made the core.
BrowserCore& core() { return *wiredBrowserCore(); }

// Copies at most N - 1 bytes, so the terminator always has room: a 64-byte field takes up to 63
// bytes of text. The cut is left to utf8PrefixLength so that it does not fall inside a character.
// The text must not overlap the field.
template <std::size_t N>
void copyCut(char (&out)[N], std::string_view text) {
  const std::size_t length = utf8PrefixLength(text, N - 1);
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
}

std::optional<CloseCount> closeCount(bool done, const CloseCounters& counters) {
  // The counters are dropped when the core did not do the work, so a caller can tell a refused
  // call from one that closed 0 tabs.
  if (!done) return std::nullopt;
  return CloseCount{counters.closed, counters.kept};
}

}  // namespace

std::size_t ProgramTabs::listMediaTabs(std::uint32_t offset, std::span<MediaRow> rows) {
  // There is room for one row more than a page, so a caller that passes that many rows can see
  // whether another page follows. The smaller of the two sizes is the limit, which keeps the count
  // inside both arrays.
  MediaTabRow listed[kMediaPageRows + 1];
  const std::size_t count =
      vell::listMediaTabs(core(), offset, listed, std::min(rows.size(), std::size(listed)));
  for (std::size_t i = 0; i < count; ++i) {
    const MediaTabRow& from = listed[i];
    MediaRow& row = rows[i];
    row = MediaRow{};
    row.id = from.tabId;
    row.navigation = from.navigationCounter;
    copyCut(row.title, fieldText(from.title));
    copyCut(row.origin, fieldText(from.origin));
    // Only the two lowest bits are passed on: a value of 6, binary 110, becomes 2.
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

std::uint8_t ProgramTabs::controlTabMedia(std::uint64_t requestTabId, std::string_view pluginId, std::uint64_t tabId,
                                          std::uint64_t navigation, std::uint8_t action) {
  return static_cast<std::uint8_t>(vell::controlTabMedia(core(), requestTabId, pluginId, tabId, navigation, action));
}

std::uint8_t ProgramTabs::runTabAction(std::uint64_t tabId, std::uint8_t mode) {
  // Goes through a file of its own because the core's result type for this action shares its name
  // with the API's, and the two cannot be seen together here.
  return runCoreTabAction(tabId, mode);
}

std::optional<std::uint32_t> ProgramTabs::muteTabSelection(std::uint64_t selection, bool muted) {
  const std::int32_t changed = vell::muteTabSelection(core(), selection, muted);
  // A negative count means the selection was not accepted. Zero is a valid answer and says that no
  // tab needed changing.
  if (changed < 0) return std::nullopt;
  return static_cast<std::uint32_t>(changed);
}

bool ProgramTabs::openTabSearch(std::uint64_t tabId) { return vell::openTabSearch(core(), tabId) != 0; }
bool ProgramTabs::selectTabByNumber(std::uint32_t position) { return vell::selectTabByNumber(core(), position); }

std::optional<CloseCount> ProgramTabs::collectOtherTabs(std::uint64_t tabId, bool belowOnly) {
  // Starting from zero gives any counter the core leaves alone a defined value.
  CloseCounters counters{};
  const bool done = vell::collectOtherTabs(core(), tabId, belowOnly, counters);
  return closeCount(done, counters);
}

std::optional<CloseCount> ProgramTabs::closeSelectedTabs(std::uint64_t selection) {
  CloseCounters counters{};
  const bool done = vell::closeSelectedTabs(core(), selection, counters);
  return closeCount(done, counters);
}

std::uint8_t ProgramTabs::reorderTab(const TabMove& move) {
  return static_cast<std::uint8_t>(vell::reorderTab(core(), move));
}

bool ProgramTabs::openTabGroupsPage(std::string_view pluginId, std::uint64_t tabId) {
  return vell::openTabGroupsPage(core(), pluginId, tabId);
}
std::uint8_t ProgramTabs::createGroupForTab(std::uint64_t tabId) {
  return static_cast<std::uint8_t>(vell::createGroupForTab(core(), tabId));
}
std::uint8_t ProgramTabs::removeTabFromGroup(std::uint64_t tabId) {
  return static_cast<std::uint8_t>(vell::removeTabFromGroup(core(), tabId));
}

// Reads the groups and the tab's own assignment in one core call. The fixed extent of the span
// guarantees that it holds as many rows as the local array.
std::optional<GroupState> ProgramTabs::groupStateForTab(std::uint64_t tabId, std::string_view pluginId,
                                                        std::span<GroupRow, kGroupRowLimit> rows) {
  GroupMenuRow listed[kGroupRowLimit];
  std::uint64_t count = 0;
  std::int32_t groupId = 0;
  bool hasTab = false;
  if (!vell::groupStateForTab(core(), tabId, pluginId, listed, kGroupRowLimit, count, groupId, hasTab)) {
    return std::nullopt;
  }
  GroupState state;
  // The core's count is capped to the array, as the loop below uses it to index both lists.
  state.count = std::min<std::uint64_t>(count, kGroupRowLimit);
  // Only positive ids name a group, and 0 tells the plug-in that there is none. A plain cast would
  // turn -1 into 4294967295, which looks like a real id.
  state.assigned = groupId > 0 ? static_cast<std::uint32_t>(groupId) : 0;
  state.assignable = hasTab;
  // Only the first state.count rows are written. Those after it keep what the caller had in them
  // and must not be read.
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

std::uint8_t ProgramTabs::assignTabToGroup(std::uint64_t tabId, std::string_view pluginId, std::uint32_t groupId) {
  return static_cast<std::uint8_t>(vell::assignTabToGroup(core(), tabId, pluginId, groupId));
}

SelectionGroupOutcome ProgramTabs::applySelectionToGroup(std::uint64_t selection, std::uint8_t action,
                                                         std::uint32_t groupId) {
  GroupMoveCounters counters{};
  const GroupResult result = vell::applySelectionToGroup(core(), selection, action, groupId, counters);
  // The counters go back with every result code, so a selection that was moved only in part can be
  // reported with both numbers.
  return {static_cast<std::uint8_t>(result), counters.moved, counters.kept};
}

std::uint8_t ProgramTabs::updateTabGroup(std::uint64_t tabId, std::string_view pluginId, std::uint32_t groupId,
                                         std::string_view name, std::uint8_t color, bool collapsed) {
  return static_cast<std::uint8_t>(vell::updateTabGroup(core(), tabId, pluginId, groupId, name, color, collapsed));
}

std::uint8_t ProgramTabs::dissolveTabGroup(std::uint64_t tabId, std::string_view pluginId, std::uint32_t groupId) {
  return static_cast<std::uint8_t>(vell::dissolveTabGroup(core(), tabId, pluginId, groupId));
}

std::size_t ProgramTabs::listClosedTabs(std::span<ClosedTabRow, kClosedTabRows> rows) {
  // The local array has room for the whole closed-tab list, while the caller's span may be
  // shorter. The loop and the return value both stop at the smaller size, so the result is the
  // number of rows filled.
  ClosedTabItem items[kMaxClosedTabs];
  const std::size_t count = vell::listClosedTabs(core().closedTabs, items);
  for (std::size_t i = 0; i < count && i < rows.size(); ++i) {
    rows[i].id = items[i].closedId;
    copyCut(rows[i].title, items[i].title);
    copyCut(rows[i].origin, items[i].site);
  }
  return std::min(count, rows.size());
}

std::uint8_t ProgramTabs::reopenClosedTab(std::uint64_t tabId, std::optional<std::uint32_t> id) {
  // The core takes the id as a flag and a number. The flag is what tells a missing id from a real
  // 0, since both send 0 as the number.
  return static_cast<std::uint8_t>(vell::reopenClosedTab(core(), tabId, id.has_value(), id.value_or(0)));
}

void ProgramTabs::clearClosedTabs() { vell::clearClosedTabs(core().closedTabs, *core().services.engine); }

SessionStatusFacts ProgramTabs::getSessionStatus() {
  const SessionStatus status = vell::getSessionStatus(core());
  SessionStatusFacts facts;
  facts.startupMode = status.startupMode;
  // A count too large for 32 bits stays at the maximum instead of wrapping to a small number.
  facts.tabs = static_cast<std::uint32_t>(std::min<std::uint64_t>(status.savedTabs, UINT32_MAX));
  facts.alreadyRestored = status.restored != 0;
  // The cap keeps the loop inside the facts' page array, and the reported count always matches the
  // pages copied.
  facts.pageCount = std::min<std::uint64_t>(status.pageCount, kSessionStartupPages);
  for (std::size_t i = 0; i < facts.pageCount; ++i) facts.pages[i] = status.pages[i];
  return facts;
}

// Tests only that a path is set. The disk is not looked at, so true does not promise that a file
// has been written.
bool ProgramTabs::hasSessionFile() { return !core().sessionFile.path.view().empty(); }

void ProgramTabs::applyStartupPreferences(std::uint8_t mode, std::span<const std::string_view> pages) {
  StartupPreferences preferences;
  // The number is cast without a range check, so the caller must pass one that StartupMode
  // defines.
  preferences.mode = static_cast<StartupMode>(mode);
  // Derived from the mode instead of being passed in, so the two settings cannot disagree.
  preferences.autoRestore = preferences.mode == StartupMode::Restore;
  // Pages beyond the limit are left out without an error, so a caller that wants to report them
  // has to count first.
  preferences.pageCount = std::min(pages.size(), kStartupPageCount);
  for (std::size_t i = 0; i < preferences.pageCount; ++i) preferences.pages[i] = pages[i];
  vell::applyStartupPreferences(core(), preferences);
}

std::uint8_t ProgramTabs::restoreSessionForTab(std::uint64_t tabId) {
  return static_cast<std::uint8_t>(vell::restoreSessionForTab(core(), tabId));
}

bool ProgramTabs::writeEmptySession() { return forgetLastSession(core()); }

std::uint8_t ProgramTabs::appendDormantTab(std::string_view address, std::string_view title) {
  return static_cast<std::uint8_t>(vell::appendDormantTab(core(), address, title));
}

bool ProgramTabs::loadInTab(std::uint64_t tabId, std::string_view address) {
  // Tabs are named by id because their index shifts as others open, close or move. It is turned
  // into an index just before use.
  const std::optional<std::uint64_t> index = findTabIndex(core().tabs, tabId);
  if (!index) return false;
  vell::loadInTab(core(), tabAt(core().tabs, *index), address);
  // True says that the tab was found and the address handed to it, not that the page has loaded.
  return true;
}

void ProgramTabs::refreshTabStrip() { core().services.window->refreshTabStrip(); }
void ProgramTabs::refreshBookmarkBar() { vell::refreshBookmarkBar(); }

// The bar's owner is the first plug-in whose default grants hold bookmarks.manage.
bool ProgramTabs::bookmarkBarOwnerActive() {
  const PluginHost* host = wiredPluginHost();
  // Before the plug-in host is wired the bar has no owner, so the answer is false.
  return host != nullptr && hasActivePermission(host->table, Permission::BookmarksManage);
}

bool ProgramTabs::activePageMayOpenDownloads(std::string_view pluginId, std::uint64_t tabId) {
  return vell::activePageMayOpenDownloads(core(), pluginId, tabId);
}
bool ProgramTabs::activePageMaySetDownloadPrefs(std::string_view pluginId, std::uint64_t tabId) {
  return vell::activePageMaySetDownloadPrefs(core(), pluginId, tabId);
}
std::uint8_t ProgramTabs::openDownloadedFile(std::string_view pluginId, std::uint64_t tabId, std::uint32_t rowId) {
  return static_cast<std::uint8_t>(vell::openDownloadedFile(core(), pluginId, tabId, rowId));
}
std::uint8_t ProgramTabs::retryDownload(std::uint64_t tabId, std::uint32_t rowId) {
  return static_cast<std::uint8_t>(vell::retryDownload(core(), tabId, rowId));
}

// The link's page is still the active, live, committed web page it was.
bool ProgramTabs::isMenuContextCurrent(const LinkMenuContext& context) {
  BrowserCore& browser = core();
  // The count is tested before the active slot is read, since an empty table has no slot for the
  // active index to name.
  if (browser.tabs.shuttingDown != 0 || browser.tabs.count == 0) return false;
  const TabSlot& tab = tabAt(browser.tabs, browser.tabs.activeIndex);
  // The id alone is not enough, as the same tab may have moved on while the menu was open. If its
  // counter went from 4 to 5, the link belongs to a page that is gone.
  return tab.tabId == context.tabId && tab.navigationCounter == context.navigationCounter &&
         tab.state == TabState::Live && tab.committed != 0 && tab.internalPage == 0;
}

bool ProgramTabs::copyTextToClipboard(std::string_view text) {
  FixedText<4096> copy;
  // Text that the fixed buffer refuses is not copied at all, so the clipboard does not end up with
  // a shortened part of it.
  return copy.assign(text) && vell::copyTextToClipboard(copy.c_str());
}

std::uint8_t ProgramTabs::appendDormantTab(const LinkMenuContext& context) {
  const std::string_view label = fieldText(context.label);
  // The label serves as the new tab's title until it loads, cut to at most 511 bytes: a 600-byte
  // label loses its end. The call goes to the overload that takes an address and a title.
  return appendDormantTab(fieldText(context.address), label.substr(0, utf8PrefixLength(label, 511)));
}

bool ProgramTabs::isPrivateWindow() { return vell::isPrivateWindow(); }

// In this and the next calls a CoreDownloadHost is made for a single call and gone after it, so
// anything that must last between calls has to live in the core.
std::span<DownloadSlot> ProgramTabs::downloadSlots() { return CoreDownloadHost(core()).downloadSlots(); }
void ProgramTabs::writeDownloadProgress(DownloadSlot& slot) { CoreDownloadHost(core()).writeDownloadProgress(slot); }
bool ProgramTabs::cancelEngineDownload(std::uint32_t id) { return CoreDownloadHost(core()).cancelEngineDownload(id); }
std::uint64_t ProgramTabs::processStartTime(std::uint32_t processId) {
  return CoreDownloadHost(core()).processStartTime(processId);
}
std::uint32_t ProgramTabs::currentProcessId() { return CoreDownloadHost(core()).currentProcessId(); }
bool ProgramTabs::revealInFolder(const char* path) { return CoreDownloadHost(core()).revealInFolder(path); }

// The view returned points into the caller's array and lasts only as long as it does. No value
// means that the system gave no downloads folder.
std::optional<std::string_view> ProgramTabs::userDownloadsFolder(char (&folder)[4097]) {
  if (!getKnownDownloadsFolder(folder, sizeof folder)) return std::nullopt;
  return fieldText(folder);
}

int ProgramTabs::pickDownloadFolder(std::string_view initial, char (&folder)[4097]) {
  // Emptied before anything can fail, so the folder reads as empty text if the call returns early.
  folder[0] = '\0';
  FixedText<4096> start;
  // A start folder that does not fit gives -1 without opening the dialog. Other results are the
  // picker's own and pass through unchanged.
  if (!start.assign(initial)) return -1;
  return vell::pickDownloadFolder(start.c_str(), folder, sizeof folder);
}

int ProgramTabs::pickBookmarksHtmlFile(bool exportFile, char* path, std::size_t capacity) {
  return vell::pickBookmarksHtmlFile(exportFile, path, capacity);
}

}  // namespace vell
