// What the plug-in API calls in the rest of the browser: one small interface
// per neighbouring subsystem (native shell, browser core, profile data,
// plug-in host). The browser program implements them over the real
// subsystems; tests implement them as fakes. Every operation runs on the
// user-interface thread, inside a request.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/arena.h"
#include "common/browser_types.h"
#include "common/clock.h"
#include "common/json.h"
#include "common/result.h"
#include "pluginhost/chords.h"
#include "pluginhost/plugin_table.h"
#include "profile/bookmark_store.h"
#include "profile/download_store.h"
#include "profile/history_store.h"
#include "profile/page_filtering.h"
#include "profile/privacy_clear.h"
#include "profile/search_engines.h"
#include "profile/site_rules.h"
#include "profile/zoom_store.h"
#include "profile/userscripts/userscript_registry.h"

namespace vell {

// Outcome of opening the system's default-apps page for the browser.
enum class DefaultAppsResult : std::uint8_t { Opened = 0, InstallRequired = 1, Unavailable = 2 };

// An engine view as the plug-in API holds it: an opaque handle, 0 for none.
using ViewHandle = std::uint64_t;

// What the plug-in API reads of one tab of the browser core's table.
struct TabFacts {
  std::uint64_t id = 0;
  std::uint64_t navigationCounter = 0;
  ViewHandle view = 0;
  TabState state = TabState::Blank;
  bool active = false;
  bool committed = false;        // its navigation was committed
  bool internalPage = false;     // shows a built-in page
  bool loading = false;          // a navigation is in progress
  bool finishedLoading = false;  // the finish of its last navigation was seen
  bool nonGetNavigation = false; // its last navigation was not a GET
  bool edited = false;           // the user typed into the page
  std::string_view address;      // the stored address; valid until the table changes
  std::string_view title;        // at most 512 bytes
};

// Outcome of a reload of the active page for one userscript.
enum class ScriptReloadResult : std::uint8_t { Reloaded = 0, ProtectedPage = 1, NoMatchingPage = 2 };

// The memory and tab counters of the task manager's overview.
struct BrowserCounters {
  std::uint64_t privateBytes = 0;
  std::uint64_t peakBytes = 0;
  std::uint64_t highBytes = 0;
  std::uint64_t targetBytes = 0;
  bool pressure = false;
  std::uint32_t warmLimit = 0;
  std::uint32_t idleSeconds = 0;
  std::uint32_t open = 0;
  std::uint32_t live = 0;
  std::uint32_t dormant = 0;
  std::uint32_t protectedTabs = 0;
  std::uint32_t processes = 0;
  std::uint64_t evictions = 0;
  std::uint32_t retiring = 0;
  std::optional<std::uint64_t> beforeBytes;
  std::optional<std::uint64_t> afterBytes;
};

inline constexpr std::size_t kTaskPageRows = 24;

// One row of the task manager's tab list; the title is at most 192 bytes.
struct TaskTabRow {
  std::uint64_t tabId = 0;
  char title[193] = {};
  TabState phase = TabState::Blank;
  std::optional<std::uint32_t> pid;
  std::optional<std::uint8_t> protection;  // 0 current, 1-8 the protection reasons
};

struct TaskProcessRow {
  std::uint32_t pid = 0;
  std::uint64_t privateBytes = 0;
  std::uint32_t tabs = 0;
  bool browser = false;
};

enum class TaskOrder : std::uint8_t { Native = 0, MemoryAsc = 1, MemoryDesc = 2, PidAsc = 3, PidDesc = 4 };

// "done", "notFound", "protected", "unavailable".
enum class TabActionResult : std::uint8_t { Done = 0, NotFound = 1, Protected = 2, Unavailable = 3 };

enum class DevToolsPanel : std::uint8_t { Inspector = 0, Console = 1, Resources = 2, Elements = 3 };
enum class DevToolsPlacement : std::uint8_t { Docked = 0, Window = 1, Preferred = 2 };
enum class HardReloadState : std::uint8_t { Started = 0, Unavailable = 1, Edited = 2, Resubmission = 3 };
enum class ViewportResult : std::uint8_t { Enabled = 0, Disabled = 1, Unavailable = 2 };

struct PrivacyParts {
  bool history = false;
  bool siteData = false;
  bool cache = false;
};

struct PrivacyStatus {
  std::uint8_t state = 0;  // idle, running, waitingForEngine, complete, incomplete
  PrivacyParts failed;
};

// The outcome of the save dialog: 1 chosen, 0 cancelled, -1 error, -2 not an .html or .htm name.
struct SavePathChoice {
  int result = -1;
  bool replace = false;
};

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

  // Starts a second browser process with --private; true when it started.
  virtual bool restartAsPrivateWindow() = 0;
  // The view's committed address into `buffer` (NUL-terminated); empty when
  // there is none or it does not fit.
  virtual std::string_view copyCommittedUrl(ViewHandle view, char* buffer, std::size_t capacity) = 0;
  // Asks the engine for the main frame's source; the answer comes to onPageSource.
  virtual bool requestPageSource(ViewHandle view, std::uint64_t requestId) = 0;
  virtual bool hasResourceLoadClient() = 0;
  // Attaches or detaches the resource-load observer; true when the view is as asked.
  virtual bool setViewResourceClient(ViewHandle view, bool on) = 0;
  virtual void reloadFromOrigin(ViewHandle view) = 0;
  virtual bool copyTextToClipboard(std::string_view text) = 0;
  virtual bool isMainResourceHtml(ViewHandle view) = 0;
  // The modal save dialog; the chosen UTF-8 path goes into `path` (4,096 bytes).
  virtual SavePathChoice pickSavePagePath(std::string_view title, char (&path)[4097]) = 0;
  // Asks the engine for the main frame's document; the answer comes to onMainDocumentForSave.
  virtual bool requestMainResource(ViewHandle view, std::uint64_t saveId) = 0;
  virtual bool saveFileAtomic(std::string_view path, std::string_view bytes, bool replace) = 0;
  virtual void showToast(std::string_view title, std::string_view message) = 0;
  // Posts the article request to the view's request filter bundle.
  virtual bool readArticle(ViewHandle view, std::uint64_t requestNumber, std::string_view script) = 0;
  // 1 entered full screen, 0 left it, -1 refused or failed.
  virtual int toggleFullScreen() = 0;
  virtual void leaveFullScreen() = 0;
  virtual void showWebView(ViewHandle view, bool show) = 0;
  virtual bool isDarkTheme() = 0;
  virtual bool isFocusMode() = 0;
  virtual bool setChromeTheme(bool dark, bool focusMode) = 0;
  virtual bool showFindBar() = 0;
  virtual void setFindMatchCount(std::string_view text, std::uint32_t count) = 0;
  virtual void findInPage(ViewHandle view, std::string_view text, bool backwards) = 0;
  virtual void hideFindResults(ViewHandle view) = 0;
  virtual std::uint16_t getZoomPercent(ViewHandle view) = 0;
  virtual void setZoomPercent(ViewHandle view, std::uint16_t percent) = 0;
  // A website data store exists, the engine offers per-site cookie deletion
  // and this is not a private window.
  virtual bool canDeleteSiteCookies() = 0;
};

struct CoreServices {
  virtual ~CoreServices() = default;
  // The browser's version name, at most 64 bytes; empty before start-up applied it.
  virtual std::string_view browserVersionText() = 0;
  // Not shutting down, a tab exists, the active tab's id is `tabId` and it
  // shows an internal page.
  virtual bool isPluginPageTabActive(std::uint64_t tabId) = 0;

  virtual bool isShuttingDown() = 0;
  // Every tab in table order; the facts stay valid until the table changes.
  virtual std::span<const TabFacts> tabs() = 0;
  // Shows a built-in page: focuses a tab that shows it or opens it in a new tab.
  virtual bool openBuiltinPage(std::string_view address) = 0;
  // Makes the tab active and tells the plug-ins that follow tab changes.
  virtual bool activateTab(std::uint64_t tabId) = 0;
  // True when an enabled plug-in holding `permission` is active.
  virtual bool hasActivePermission(Permission permission) = 0;

  virtual ScriptReloadResult reloadActiveForScript(std::string_view scriptId) = 0;
  virtual BrowserCounters readBrowserCounters() = 0;
  // Rows of the tabs matching `query`, skipping `offset` matches; the number of matches.
  virtual std::size_t listTaskTabs(std::string_view query, std::uint32_t offset, std::span<TaskTabRow> rows,
                                   std::size_t& written) = 0;
  // Rows of the sampled processes in `order` from `offset`; the number of sampled processes.
  virtual std::size_t listTaskProcesses(TaskOrder order, std::uint32_t offset, std::span<TaskProcessRow> rows,
                                        std::size_t& written) = 0;
  virtual TabActionResult focusOrDiscardTab(std::uint64_t commandTabId, std::uint64_t tabId, bool discard) = 0;

  virtual bool openInspector(DevToolsPanel panel, DevToolsPlacement placement, std::uint64_t tabId,
                             std::uint64_t navigation) = 0;
  // True opened, false closed, none without a view or when opening failed.
  virtual std::optional<bool> ensureInspectorOpen(std::uint64_t tabId, std::uint64_t navigation) = 0;
  virtual HardReloadState hardReloadActivePage(std::uint64_t tabId, std::uint64_t navigation) = 0;
  // fit: -1 keep, 0 or 1.
  virtual ViewportResult setResponsiveViewport(std::string_view pluginId, std::uint64_t tabId,
                                               std::uint64_t navigation, std::uint32_t width,
                                               std::uint32_t height, int fit) = 0;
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

  // The userscript registry.
  virtual UserScriptRegistry& userScripts() = 0;

  virtual PrivacyClearResult clearBrowsingData(PrivacyParts parts, std::uint64_t commandTabId,
                                               std::string_view pluginId, Liveness liveness) = 0;
  virtual PrivacyStatus getPrivacyStatus(std::string_view pluginId) = 0;

  virtual SearchConfigRequest getSearchConfig(std::span<SearchEngineText, kCustomEngineLimit> engines) = 0;
  virtual SearchConfigResult setSearchConfig(Arena& arena, const SearchConfigRequest& request,
                                             const json::Value& params) = 0;

  // 100 removes the site's value; false when the store failed.
  virtual bool setZoomForOrigin(std::string_view siteKey, std::uint16_t percent) = 0;

  // The download rows of saved pages: the new row id or 0, then its path,
  // progress and state. Each does nothing for row 0.
  virtual std::uint64_t insertDownloadRecord(std::string_view source) = 0;
  virtual void markDownloadSaved(std::uint64_t rowId, std::string_view path) = 0;
  virtual void addDownloadSlotProgress(std::uint64_t rowId, std::uint64_t bytes, std::uint64_t total) = 0;
  virtual void setDownloadSlotState(std::uint64_t rowId, DownloadState state) = 0;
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

  // The address of the plug-in's own page ("extension://<id>/<page>"), or none
  // when it is not enabled or has no page.
  virtual std::optional<std::string_view> pluginPageUrlById(std::string_view pluginId, char (&buffer)[256]) = 0;
  // The granted mask of the plug-in when it is enabled.
  virtual std::optional<PermissionMask> enabledPluginMask(std::string_view pluginId) = 0;
};

// The site-data inspector's session (pluginapi/site_data_services.h).
struct SiteDataServices;
struct PageTools;
struct SiteRuleServices;
struct TabServices;
struct LibraryServices;

// Everything the dispatcher reaches outside the plug-in API.
struct PluginApiServices {
  ShellServices& shell;
  CoreServices& core;
  ProfileServices& profile;
  HostServices& host;
  // The process-wide page-tool sessions (page source, capture, save, article, find, full screen).
  PageTools& tools;
  Clock& clock;
  SiteDataServices& siteData;
  // The second group's neighbours; a method whose neighbour is not wired answers NOT_SUPPORTED.
  SiteRuleServices* siteRules = nullptr;
  TabServices* tabOps = nullptr;
  LibraryServices* library = nullptr;
};

// ---------------------------------------------------------------------------
// Site settings: pop-ups, the site tool, autoplay, notifications, sound,
// zoom and the network filter (the profile data's per-site operations).

struct SiteRuleServices {
  virtual ~SiteRuleServices() = default;
  virtual bool openPopupsPage(std::string_view pluginId, std::uint64_t tabId) = 0;
  virtual PopupStatus getPopupStatus(std::uint64_t tabId, std::string_view pluginId,
                                     std::span<PopupRuleItem, kRuleTableCapacity> items, char (&target)[321]) = 0;
  // Asks "允许网站弹窗？" when `confirm`; always tests the tab, the window and the permission.
  virtual bool allowPopupsForOrigin(std::string_view pluginId, std::uint64_t tabId, std::string_view origin,
                                    bool confirm) = 0;
  virtual PopupMode popupModeForOrigin(std::string_view origin) = 0;
  virtual Status setPopupRule(Arena& arena, std::string_view origin, PopupMode mode) = 0;
  virtual bool openBlockedPopupOnce(std::string_view pluginId, std::uint64_t tabId, std::uint64_t blockedId) = 0;
  virtual std::optional<std::string_view> siteToolContextFor(std::uint64_t tabId, std::string_view pluginId) = 0;
  // Bits of SiteTool (1 << tool) available; 0 and revision 0 when the subject check fails.
  virtual std::uint32_t getSiteSettingsCurrent(std::uint64_t tabId, std::string_view pluginId,
                                               std::uint64_t& revision) = 0;
  // tool: 0 page, 1 data, 2 console.
  virtual bool openSiteTool(std::uint64_t tabId, std::string_view pluginId, std::uint64_t revision,
                            std::uint32_t tool) = 0;
  // 0 applied, 1 cancelled, 2 unavailable, 3 inherited, 4 limitReached, 5 failed.
  virtual std::uint8_t pauseFilteringForSite(std::uint64_t tabId, std::string_view pluginId, std::uint64_t revision,
                                             bool enabled) = 0;
  // Not found when page filtering is not bound or the origin's host is not a host name.
  virtual Result<FilterSiteStatus> activeFilterHost(Arena& arena, std::string_view origin) = 0;

  virtual AutoplayMode autoplayModeForOrigin(std::string_view origin) = 0;
  virtual std::size_t listAutoplayRules(std::span<OriginModeItem, kRuleTableCapacity> items) = 0;
  virtual bool confirmSoundAutoplay(std::string_view pluginId, std::uint64_t tabId, std::string_view origin,
                                    bool confirm) = 0;
  virtual Status setAutoplayRule(Arena& arena, std::string_view origin, AutoplayMode mode) = 0;

  virtual bool hasNotificationManager() = 0;
  virtual bool notificationPromptsEnabled() = 0;
  virtual NotificationMode notificationModeForOrigin(std::string_view origin) = 0;
  virtual std::size_t listNotificationRules(std::span<OriginModeItem, kRuleTableCapacity> items) = 0;
  virtual bool setNotificationModeWithConfirmation(std::string_view pluginId, std::uint64_t tabId,
                                                   std::string_view origin, bool confirm) = 0;
  virtual Status setNotificationRule(Arena& arena, std::string_view origin, NotificationMode mode) = 0;
  // 0 forget, 1 allow, 2 deny.
  virtual void setNotificationPermission(std::string_view origin, std::uint32_t decision) = 0;

  virtual bool isOriginMuted(std::string_view origin) = 0;
  virtual std::size_t listMutedOrigins(std::span<std::string_view, kRuleTableCapacity> items) = 0;
  virtual bool setSiteSoundMuted(std::string_view pluginId, std::uint64_t tabId) = 0;
  virtual Status setOriginMuted(Arena& arena, std::string_view origin, bool muted) = 0;
  virtual void applyMutedSitesToTabs() = 0;
  // 0 unavailable, 1 muted, 2 unmuted, 3 limitReached.
  virtual std::uint8_t toggleSiteSound(std::string_view pluginId, std::uint64_t tabId, std::uint64_t navigation) = 0;

  virtual std::uint16_t zoomPercentForOrigin(std::string_view origin) = 0;
  virtual Result<ZoomRulePage> listZoomRules(Arena& arena, const ZoomRuleQuery& query,
                                             std::optional<std::string_view> currentOrigin,
                                             std::span<ZoomRuleRecord, kZoomPageLimit> records) = 0;

  virtual Result<FilterStatus> getFilterStatus(Arena& arena, std::string_view callerId) = 0;
  virtual Status setFilterSitePaused(Arena& arena, std::string_view callerId, const FilterSiteParams& params) = 0;
};

// ---------------------------------------------------------------------------
// The browser core's tab operations: media, tab actions, groups, closed
// tabs, the session and start-up, dormant tabs and the download gates.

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
  virtual void applyStartupPreferences(std::uint8_t mode, std::span<const std::string_view> pages) = 0;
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

// ---------------------------------------------------------------------------
// The history, bookmark and download stores, the bookmark transfer and the
// download preferences.

struct BookmarkTransferOutcome {
  std::uint8_t state = 4;  // done, cancelled, invalidFile, limitExceeded, unavailable
  std::uint32_t count = 0;
  std::uint32_t skipped = 0;
};

struct DownloadFolderFacts {
  std::optional<std::string_view> folder;  // none when it cannot be determined
  bool custom = false;
  bool askWhereToSave = true;
};

struct BookmarkFolderRow {
  std::uint32_t entry = 0;
  std::string_view childName;  // texts in the arena
  std::string_view address;
  std::string_view title;
};

struct LibraryServices {
  virtual ~LibraryServices() = default;
  virtual Result<VisitPage> listVisits(Arena& arena, const VisitQuery& query,
                                       std::span<VisitRecord, kVisitPageLimit> records) = 0;
  virtual Result<SitePage> listHistorySites(Arena& arena, const SiteQuery& query,
                                            std::span<SiteRecord, kSitePageLimit> records) = 0;
  virtual Status removeVisit(std::uint32_t id) = 0;
  virtual Result<std::uint32_t> removeVisits(std::span<const std::uint32_t> ids) = 0;
  virtual Status clearVisits() = 0;
  virtual Result<std::uint32_t> removeVisitsInRange(std::uint64_t from, std::uint64_t until) = 0;

  virtual Result<BookmarkPage> listBookmarks(Arena& arena, const BookmarkQuery& query,
                                             std::span<BookmarkRecord, kBookmarkPageLimit> records) = 0;
  virtual Result<FolderPage> listBookmarkFolders(Arena& arena, std::string_view parent,
                                                 std::optional<std::string_view> after,
                                                 std::span<std::string_view, kFolderPageLimit> names) = 0;
  virtual Result<std::uint32_t> moveBookmarks(std::span<const std::uint32_t> ids, std::string_view folder) = 0;
  virtual Result<InsertOutcome> insertBookmark(std::string_view title, std::string_view url,
                                               std::string_view folder) = 0;
  virtual Status updateBookmark(std::uint32_t id, std::string_view title, std::string_view url,
                                std::string_view folder) = 0;
  virtual Status removeBookmark(std::uint32_t id) = 0;
  virtual Result<std::uint32_t> removeBookmarks(std::span<const std::uint32_t> ids) = 0;
  // Address and title of one bookmark into the buffers: NotFound, InvalidParams or Unavailable.
  virtual Status loadBookmarkById(std::uint32_t id, char (&address)[4097], char (&title)[513]) = 0;
  // One level of folder `path`: bookmarks directly in it (entry = id) and
  // child folders (entry 0, childName), ordered by their smallest bookmark id,
  // from `offset`; fills at most rows.size().
  virtual Result<std::size_t> readBookmarkFolderRows(Arena& arena, std::string_view path, std::uint64_t offset,
                                                     std::span<BookmarkFolderRow> rows) = 0;
  virtual LinkActionResult runLinkContextAction(const LinkMenuContext& context, LinkMenuAction action,
                                                std::uint32_t& used) = 0;
  virtual BookmarkTransferOutcome runBookmarksFileDialog(std::string_view pluginId, std::uint64_t tabId,
                                                         bool exportFile, Liveness liveness) = 0;

  virtual Result<DownloadPage> listDownloads(Arena& arena, const DownloadQuery& query,
                                             std::span<DownloadRecord, kDownloadPageLimit> records) = 0;
  virtual Status cancelDownload(std::uint32_t id) = 0;
  virtual Status removeDownloadRecord(std::uint32_t id) = 0;
  virtual Result<std::uint32_t> clearFinishedDownloads() = 0;
  virtual Status revealDownload(Arena& arena, std::uint32_t id) = 0;
  virtual DownloadFolderFacts getDownloadFolder(Arena& arena) = 0;
  virtual Status setAskWhereToSave(Arena& arena, bool askWhereToSave) = 0;
  virtual Status saveDownloadFolder(Arena& arena, std::string_view folder) = 0;
  // The modal picker titled "选择下载文件夹": 1 chosen, 0 cancelled, -1 error.
  virtual int pickDownloadFolder(std::string_view initial, char (&folder)[4097]) = 0;
};

}  // namespace vell
