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
#include "profile/search_engines.h"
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

// "started", "cancelled", "busy", "unavailable".
enum class PrivacyClearResult : std::uint8_t { Started = 0, Cancelled = 1, Busy = 2, Unavailable = 3 };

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

  // The address of the plug-in's own page ("vell://plugin/<id>/..."), or none
  // when it is not enabled or has no page.
  virtual std::optional<std::string_view> pluginPageUrlById(std::string_view pluginId, char (&buffer)[256]) = 0;
  // The granted mask of the plug-in when it is enabled.
  virtual std::optional<PermissionMask> enabledPluginMask(std::string_view pluginId) = 0;
};

// The site-data inspector's session (pluginapi/site_data_services.h).
struct SiteDataServices;
struct PageTools;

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
};

}  // namespace vell
