/*
 * Turns plug-in API requests into calls on the core's task manager, page tools, tab actions and
 * privacy clear, and turns their answers back into plain numbers, flags and sink calls. Lists pass
 * through a small batch on the stack before they reach the caller's sink. The privacy functions
 * each build a short-lived host over the core, while the state of a clear stays in the core's
 * profile tables. That is how a clear begun in one call can be reported on, and told of finished
 * removals, in later ones.
 */
#include "core/api/core_tools.h"

#include <algorithm>

#include "core/browser_core.h"
#include "core/closed_tabs.h"
#include "core/page_tools.h"
#include "core/session_file.h"
#include "core/tab_actions.h"
#include "core/task_manager.h"
#include "core/core_shell_answers.h"
#include "profile/privacy_clear.h"
#include "profile/sitedata/site_inspector.h"

namespace vell {
namespace {

// Bounds the row arrays on the stack and so the rows one call can deliver: a capacity of 100 is
// cut to 24, and a caller wanting more must ask again with a higher offset.
constexpr std::size_t kRowBatch = 24;

// What the clear needs of the core and the shell; the engine's removals
// report back through onCoreWebsiteDataCleared.
class CorePrivacyHost final : public PrivacyClearHost, public CoreShellAnswers {
 public:
  explicit CorePrivacyHost(BrowserCore& core) : CoreShellAnswers(core), core_(core) {}
  // The `vell::` prefix is needed, since the member of the same name hides the free function
  // inside this class.
  void clearClosedTabs() override { vell::clearClosedTabs(core_.closedTabs, *core_.services.engine); }
  // Both conditions must hold: a private window answers false even when the platform names a
  // profile folder, and so does an ordinary window whose folder is empty.
  bool hasProfileFolder() override {
    return !vell::isPrivateWindow(core_) && !core_.services.platform->profileFolder().empty();
  }
  bool writeEmptySessionFile() override { return forgetLastSession(core_); }
  // Keeps only the two lowest bits of the engine's answer, which match the kinds 1 and 2: an
  // answer of 7 becomes 3, and 4 becomes 0.
  std::uint8_t clearWebsiteData(std::uint8_t kinds) override {
    return static_cast<std::uint8_t>(core_.services.engine->clearWebsiteData(kinds) & 3);
  }
  // The inspector may be absent, and then there is no session to reset.
  void resetSiteDataSession() override {
    if (core_.siteData.inspector != nullptr) core_.siteData.inspector->fullReset();
  }

 private:
  BrowserCore& core_;
};

// The result holds only pointers to the core's parts and to `host`, so it must not be kept beyond
// the host. Each caller holds its host in a local that outlasts the call.
PrivacyClearServices privacyServices(BrowserCore& core, CorePrivacyHost& host) {
  PrivacyClearServices services;
  services.plugins = core.host;
  services.host = &host;
  services.clock = core.services.clock;
  services.stores = &core.profileStores;
  return services;
}

}  // namespace

// Copied field by field because the two records are separate types; a new counter needs a line
// here as well. The last three are stored as numbers and become flags by comparison with zero.
CoreCounterValues readCoreCounters(BrowserCore& core) {
  BrowserCounters counters;
  readBrowserCounters(core, counters);
  CoreCounterValues values;
  values.privateBytes = counters.privateBytes;
  values.peakBytes = counters.peakBytes;
  values.highBytes = counters.highBytes;
  values.targetBytes = counters.targetBytes;
  values.beforeBytes = counters.beforeBytes;
  values.afterBytes = counters.afterBytes;
  values.open = counters.open;
  values.live = counters.live;
  values.dormant = counters.dormant;
  values.protectedTabs = counters.protectedTabs;
  values.processes = counters.processes;
  values.evictions = counters.evictions;
  values.retiring = counters.retiring;
  values.warmLimit = counters.warmLimit;
  values.idleSeconds = counters.idleSeconds;
  values.pressure = counters.pressure != 0;
  values.evicted = counters.evicted != 0;
  values.afterPending = counters.afterPending != 0;
  return values;
}

// The return value is the total set by listTaskTabs, not the rows delivered: with 40 matches and a
// capacity of 50, at most 24 reach the sink but 40 is returned.
std::size_t listCoreTaskTabs(BrowserCore& core, std::string_view query, std::uint32_t offset, std::size_t capacity,
                             TaskTabSink sink) {
  TaskTabRow rows[kRowBatch];
  std::uint32_t total = 0;
  const std::size_t filled = listTaskTabs(core, offset, query, rows, std::min(capacity, kRowBatch), total);
  for (std::size_t i = 0; i < filled; ++i) {
    sink(rows[i].tabId, rows[i].state, rows[i].webProcessId, rows[i].protection, rows[i].title);
  }
  return total;
}

// `sortKey` and `offset` change places in the inner call. Both have the same type, so the compiler
// would not notice a mix-up.
std::size_t listCoreTaskProcesses(BrowserCore& core, std::uint32_t sortKey, std::uint32_t offset,
                                  std::size_t capacity, TaskProcessSink sink) {
  ProcessRow rows[kRowBatch];
  const std::size_t filled = listTaskProcesses(core, offset, sortKey, rows, std::min(capacity, kRowBatch));
  for (std::size_t i = 0; i < filled; ++i) sink(rows[i].pid, rows[i].privateBytes, rows[i].tabs, rows[i].browser != 0);
  // Counts the whole sample whatever the offset, and is held to the sample's capacity so that it
  // never promises more rows than can be stored.
  return std::min(core.process.processes.count, kProcessSampleCapacity);
}

// The enumerator's number is passed on unchanged, so the enum's values must stay in step with the
// codes listed in the header.
std::uint32_t focusOrDiscardCoreTab(BrowserCore& core, std::uint64_t callerTabId, std::uint64_t tabId, bool discard) {
  return static_cast<std::uint32_t>(focusOrDiscardTab(core, callerTabId, tabId, discard));
}

bool openCoreInspector(BrowserCore& core, std::uint32_t panel, std::uint32_t placement, std::uint64_t tabId,
                       std::uint64_t navigation) {
  return openInspector(core, panel, placement, tabId, navigation);
}

std::int32_t ensureCoreInspectorOpen(BrowserCore& core, std::uint64_t tabId, std::uint64_t navigation) {
  return ensureInspectorOpen(core, tabId, navigation);
}

std::uint32_t hardReloadCorePage(BrowserCore& core, std::uint64_t tabId, std::uint64_t navigation) {
  return static_cast<std::uint32_t>(hardReloadActivePage(core, tabId, navigation));
}

std::uint32_t setCoreViewport(BrowserCore& core, std::string_view pluginId, std::uint64_t tabId,
                              std::uint64_t navigation, std::uint32_t width, std::uint32_t height, std::int32_t fit) {
  return static_cast<std::uint32_t>(setResponsiveViewport(core, pluginId, tabId, navigation, width, height, fit));
}

bool coreDevtoolsInWindow(BrowserCore& core) { return readDevtoolsPlacement(core); }
bool corePluginMayInspect(BrowserCore& core, std::string_view pluginId) { return canPluginInspect(core, pluginId); }

// Mapped case by case, so these codes do not depend on the enum's own numbering; anything but the
// first two results ends as 2.
std::uint32_t reloadCoreActiveForScript(BrowserCore& core, std::string_view scriptId) {
  switch (reloadActiveForScript(core, scriptId)) {
    case ScriptReloadResult::Reloaded:
      return 0;
    case ScriptReloadResult::ProtectedPage:
      return 1;
    case ScriptReloadResult::NoMatchingPage:
      break;
  }
  return 2;
}

std::uint8_t runCoreTabAction(BrowserCore& core, std::uint64_t tabId, std::uint8_t mode) {
  return static_cast<std::uint8_t>(runTabAction(core, tabId, mode));
}

// The host lives only for this call. A removal that the engine finishes later is reported with a
// fresh host over the same privacyClear record.
std::uint32_t clearCoreBrowsingData(BrowserCore& core, bool history, bool siteData, bool cache,
                                    std::uint64_t commandTabId, std::string_view pluginId,
                                    FunctionRef<bool()> isRequestLive) {
  CorePrivacyHost host(core);
  PrivacyScopes scopes;
  scopes.history = history;
  scopes.siteData = siteData;
  scopes.cache = cache;
  return static_cast<std::uint32_t>(clearBrowsingData(core.profileTables.privacyClear, privacyServices(core, host),
                                                      scopes, commandTabId, pluginId, isRequestLive));
}

CorePrivacyStatus readCorePrivacyStatus(BrowserCore& core, std::string_view pluginId) {
  CorePrivacyHost host(core);
  const PrivacyClearStatus status = getPrivacyStatus(core.profileTables.privacyClear, privacyServices(core, host), pluginId);
  CorePrivacyStatus out;
  out.state = static_cast<std::uint8_t>(status.state);
  out.historyFailed = status.historyFailed;
  out.siteDataFailed = status.siteDataFailed;
  out.cacheFailed = status.cacheFailed;
  return out;
}

// The kind is narrowed to eight bits, which holds both documented values, 1 and 2.
void onCoreWebsiteDataCleared(BrowserCore& core, std::uint32_t kind) {
  CorePrivacyHost host(core);
  onWebsiteDataCleared(core.profileTables.privacyClear, privacyServices(core, host), static_cast<std::uint8_t>(kind));
}

}  // namespace vell
