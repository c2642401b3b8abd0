// What the plug-in API asks of the browser core: its tab facts, built-in
// pages, the find bar's binding, the task manager and the developer tools. Every operation runs on
// the user-interface thread, inside a request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/browser_types.h"
#include "pluginapi/find_session.h"
#include "pluginapi/view_handle.h"
#include "pluginhost/plugin_table.h"

namespace vell {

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

enum class DevToolsPanel : std::uint8_t { Inspector = 0, Console = 1, Resources = 2, Elements = 3 };
enum class DevToolsPlacement : std::uint8_t { Docked = 0, Window = 1, Preferred = 2 };
enum class HardReloadState : std::uint8_t { Started = 0, Unavailable = 1, Edited = 2, Resubmission = 3 };
enum class ViewportResult : std::uint8_t { Enabled = 0, Disabled = 1, Unavailable = 2 };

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
  // The find bar's binding, which the browser core holds and clears;
  // reading.find sets it and the find relays read it.
  virtual FindSession& findBar() = 0;
  // The bookmark bar's setting: start-up reads it from "showBar"; only the bar's toggle changes it.
  virtual bool bookmarkBarSetting() = 0;
  virtual void setBookmarkBarSetting(bool shown) = 0;

  virtual ScriptReloadResult reloadActiveForScript(std::string_view scriptId) = 0;
  virtual BrowserCounters readBrowserCounters() = 0;
  // Rows of the tabs matching `query`, skipping `offset` matches; the number of matches.
  virtual std::size_t listTaskTabs(std::string_view query, std::uint32_t offset, std::span<TaskTabRow> rows,
                                   std::size_t& written) = 0;
  // Rows of the sampled processes in `order` from `offset`; the number of sampled processes.
  virtual std::size_t listTaskProcesses(TaskOrder order, std::uint32_t offset, std::span<TaskProcessRow> rows,
                                        std::size_t& written) = 0;
  virtual TaskActionResult focusOrDiscardTab(std::uint64_t commandTabId, std::uint64_t tabId, bool discard) = 0;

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

}  // namespace vell
