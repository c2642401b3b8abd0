// The core's task manager, developer tools, userscript reload, tab actions
// and the privacy clear as the plug-in API's services reach them. The core's
// records and the plug-in API's share names, so they meet only here, in
// plain values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/function_ref.h"

namespace vell {

struct BrowserCore;

struct CoreCounterValues {
  std::uint64_t privateBytes = 0;
  std::uint64_t peakBytes = 0;
  std::uint64_t highBytes = 0;
  std::uint64_t targetBytes = 0;
  std::uint64_t beforeBytes = 0;
  std::uint64_t afterBytes = 0;
  std::uint32_t open = 0;
  std::uint32_t live = 0;
  std::uint32_t dormant = 0;
  std::uint32_t protectedTabs = 0;
  std::uint32_t processes = 0;
  std::uint32_t evictions = 0;
  std::uint32_t retiring = 0;
  std::uint32_t warmLimit = 0;
  std::uint32_t idleSeconds = 0;
  bool pressure = false;
  bool evicted = false;
  bool afterPending = false;
};
CoreCounterValues readCoreCounters(BrowserCore& core);

// protection: -1 none, else the sleep protection.
using TaskTabSink = FunctionRef<void(std::uint64_t tabId, std::uint32_t state, std::uint32_t pid,
                                     std::int32_t protection, std::string_view title)>;
using TaskProcessSink =
    FunctionRef<void(std::uint32_t pid, std::uint64_t privateBytes, std::uint32_t tabs, bool browser)>;
// The number of matching tabs; at most `capacity` go to `sink`.
std::size_t listCoreTaskTabs(BrowserCore& core, std::string_view query, std::uint32_t offset, std::size_t capacity,
                             TaskTabSink sink);
// The number of sampled processes; at most `capacity` from `offset` go to `sink`.
std::size_t listCoreTaskProcesses(BrowserCore& core, std::uint32_t sortKey, std::uint32_t offset,
                                  std::size_t capacity, TaskProcessSink sink);
// 0 done, 1 not found, 2 protected, 3 unavailable.
std::uint32_t focusOrDiscardCoreTab(BrowserCore& core, std::uint64_t callerTabId, std::uint64_t tabId, bool discard);

bool openCoreInspector(BrowserCore& core, std::uint32_t panel, std::uint32_t placement, std::uint64_t tabId,
                       std::uint64_t navigation);
// 1 opened, 0 closed, -1 none.
std::int32_t ensureCoreInspectorOpen(BrowserCore& core, std::uint64_t tabId, std::uint64_t navigation);
// 0 started, 1 unavailable, 2 edited, 3 resubmission.
std::uint32_t hardReloadCorePage(BrowserCore& core, std::uint64_t tabId, std::uint64_t navigation);
// 0 enabled, 1 disabled, 2 unavailable.
std::uint32_t setCoreViewport(BrowserCore& core, std::string_view pluginId, std::uint64_t tabId,
                              std::uint64_t navigation, std::uint32_t width, std::uint32_t height, std::int32_t fit);
bool coreDevtoolsInWindow(BrowserCore& core);
bool corePluginMayInspect(BrowserCore& core, std::string_view pluginId);
// 0 reloaded, 1 protected page, 2 no matching page.
std::uint32_t reloadCoreActiveForScript(BrowserCore& core, std::string_view scriptId);

// The core's TabActionResult code of the action.
std::uint8_t runCoreTabAction(BrowserCore& core, std::uint64_t tabId, std::uint8_t mode);

// The privacy clear over the core's closed tabs, session file and the
// engine's website data: 0 started, 1 cancelled, 2 busy, 3 unavailable.
std::uint32_t clearCoreBrowsingData(BrowserCore& core, bool history, bool siteData, bool cache,
                                    std::uint64_t commandTabId, std::string_view pluginId,
                                    FunctionRef<bool()> isRequestLive);
struct CorePrivacyStatus {
  std::uint8_t state = 0;
  bool historyFailed = false;
  bool siteDataFailed = false;
  bool cacheFailed = false;
};
CorePrivacyStatus readCorePrivacyStatus(BrowserCore& core, std::string_view pluginId);
// The engine finished removing one kind of website data (1 site data, 2 cache).
void onCoreWebsiteDataCleared(BrowserCore& core, std::uint32_t kind);

}  // namespace vell
