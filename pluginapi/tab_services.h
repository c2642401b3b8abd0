// What the plug-in API asks of the browser core's tab operations: media,
// tab actions, groups, closed tabs, the session and start-up, dormant tabs
// and the download gates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/arena.h"
#include "common/browser_types.h"
#include "common/json.h"
#include "common/plugin_run.h"

namespace vell {

inline constexpr std::size_t kMediaPageRows = 12;

struct MediaRow {
  std::uint64_t id = 0;
  std::uint64_t navigation = 0;
  char title[193] = {};
  char origin[321] = {};
  std::uint8_t activity = 0;  // bit 0 audio, bit 1 video
  bool muted = false;
  bool siteMuted = false;
  bool paused = false;
  bool pending = false;
  bool canPlayback = false;
  std::uint8_t playbackResult = 0;
};

struct CloseCount {
  std::uint32_t closed = 0;
  std::uint32_t kept = 0;
};

inline constexpr std::size_t kGroupRowLimit = 24;

struct GroupRow {
  std::uint32_t id = 0;
  char name[97] = {};
  std::uint8_t color = 0;  // indigo, teal, amber, rose, slate
  std::uint32_t members = 0;
  bool collapsed = false;
};

struct GroupState {
  std::size_t count = 0;
  std::uint32_t assigned = 0;
  bool assignable = false;
};

struct SelectionGroupOutcome {
  std::uint8_t state = 1;  // a save-result code
  std::uint32_t moved = 0;
  std::uint32_t kept = 0;
};

inline constexpr std::size_t kClosedTabRows = 12;

struct ClosedTabRow {
  std::uint32_t id = 0;
  char title[193] = {};
  char origin[4097] = {};
};

inline constexpr std::size_t kSessionStartupPages = 8;

struct SessionStatusFacts {
  std::uint8_t startupMode = 0;  // newTab, restore, pages
  std::uint32_t tabs = 0;
  bool alreadyRestored = false;
  std::size_t pageCount = 0;
  std::string_view pages[kSessionStartupPages];
};

struct TabServices {
  virtual ~TabServices() = default;
  // Rows in tab-strip order from `offset`; fills at most rows.size().
  virtual std::size_t listMediaTabs(std::uint32_t offset, std::span<MediaRow> rows) = 0;
  // 0 applied, 1 pending, 2 unavailable, 3 busy.
  virtual std::uint8_t controlTabMedia(std::uint64_t requestTabId, std::string_view pluginId, std::uint64_t tabId,
                                       std::uint64_t navigation, std::uint8_t action) = 0;

  // mode: 0 toggle pinned, 1 toggle muted, 2 duplicate, 3 copy address; a TabActionResult code 0-9.
  virtual std::uint8_t runTabAction(std::uint64_t tabId, std::uint8_t mode) = 0;
  virtual std::optional<std::uint32_t> muteTabSelection(std::uint64_t selection, bool muted) = 0;
  virtual bool openTabSearch(std::uint64_t tabId) = 0;
  virtual bool selectTabByNumber(std::uint32_t position) = 0;
  virtual std::optional<CloseCount> collectOtherTabs(std::uint64_t tabId, bool belowOnly) = 0;
  virtual std::optional<CloseCount> closeSelectedTabs(std::uint64_t selection) = 0;
  // 0 moved, 1 unavailable, 2 saveFailed.
  virtual std::uint8_t reorderTab(const TabMove& move) = 0;

  virtual bool openTabGroupsPage(std::string_view pluginId, std::uint64_t tabId) = 0;
  // Save-result codes: 0 saved, 1 unavailable, 2 limitReached, 3 invalidName.
  virtual std::uint8_t createGroupForTab(std::uint64_t tabId) = 0;
  virtual std::uint8_t removeTabFromGroup(std::uint64_t tabId) = 0;
  // None when the page check fails.
  virtual std::optional<GroupState> groupStateForTab(std::uint64_t tabId, std::string_view pluginId,
                                                     std::span<GroupRow, kGroupRowLimit> rows) = 0;
  virtual std::uint8_t assignTabToGroup(std::uint64_t tabId, std::string_view pluginId, std::uint32_t groupId) = 0;
  virtual SelectionGroupOutcome applySelectionToGroup(std::uint64_t selection, std::uint8_t action,
                                                      std::uint32_t groupId) = 0;
  virtual std::uint8_t updateTabGroup(std::uint64_t tabId, std::string_view pluginId, std::uint32_t groupId,
                                      std::string_view name, std::uint8_t color, bool collapsed) = 0;
  virtual std::uint8_t dissolveTabGroup(std::uint64_t tabId, std::string_view pluginId, std::uint32_t groupId) = 0;

  // Newest first.
  virtual std::size_t listClosedTabs(std::span<ClosedTabRow, kClosedTabRows> rows) = 0;
  // 0 reopened, 1 notFound, 2 tabLimit, 3 unavailable.
  virtual std::uint8_t reopenClosedTab(std::uint64_t tabId, std::optional<std::uint32_t> id) = 0;
  virtual void clearClosedTabs() = 0;
  virtual SessionStatusFacts getSessionStatus() = 0;
  // Without a session file path (a private window) nothing can be stored.
  virtual bool hasSessionFile() = 0;
  // Validated preferences: `settings` becomes the session plug-in's settings object, then the mode
  // and pages are in force; false without a session file or when the object is not written.
  virtual bool setStartupPreferences(Arena& arena, std::uint8_t mode, std::span<const std::string_view> pages,
                                     const json::Value& settings) = 0;
  // 0 restored, 1 empty, 2 tabLimit, 3 unavailable.
  virtual std::uint8_t restoreSessionForTab(std::uint64_t tabId) = 0;
  // Writes the empty session and clears the restored flag; false when the write failed.
  virtual bool writeEmptySession() = 0;

  // A dormant tab at the end of the strip; 0 opened, 3 when 128 tabs exist, another code unavailable.
  virtual std::uint8_t appendDormantTab(std::string_view address, std::string_view title) = 0;
  virtual bool loadInTab(std::uint64_t tabId, std::string_view address) = 0;
  virtual void refreshTabStrip() = 0;
  virtual void refreshBookmarkBar() = 0;
  // The bookmark bar's owner (the first plug-in whose default grants hold
  // bookmarks.manage) exists, is enabled and holds bookmarks.manage granted.
  virtual bool bookmarkBarOwnerActive() = 0;

  virtual bool activePageMayOpenDownloads(std::string_view pluginId, std::uint64_t tabId) = 0;
  virtual bool activePageMaySetDownloadPrefs(std::string_view pluginId, std::uint64_t tabId) = 0;
  // 0 opened, 1 missing, 2 cancelled, 3 blocked, 4 unavailable.
  virtual std::uint8_t openDownloadedFile(std::string_view pluginId, std::uint64_t tabId, std::uint32_t rowId) = 0;
  // 0 started, 1 unavailable, 2 busy.
  virtual std::uint8_t retryDownload(std::uint64_t tabId, std::uint32_t rowId) = 0;
};

}  // namespace vell
