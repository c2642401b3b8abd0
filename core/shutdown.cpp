/*
 * Ends the core once: it saves what must outlast the run, closes the stores, then releases views
 * and engine. Saving comes before the shutting-down flag, since entry points return at once after
 * it, and before views are destroyed, since the session takes addresses from them. The flag also
 * makes a second call do nothing.
 */
#include "core/shutdown.h"

#include <memory>
#include <new>

#include "common/permission.h"
#include "core/browser_core.h"
#include "core/pending_work.h"
#include "pluginhost/plugin_host.h"
#include "profile/profile_store.h"

namespace vell {
namespace {

void saveSession(BrowserCore& core) {
  // On the heap: the address rows alone take 128 x 4097 = 524416 bytes.
  std::unique_ptr<SessionSnapshotBuffers> buffers(new (std::nothrow) SessionSnapshotBuffers);
  if (buffers == nullptr) return;
  SessionSnapshot snapshot = buildShutdownSnapshot(core, *buffers);
  writeSessionFile(core, snapshot);
}

}  // namespace

void shutDownBrowserCore(BrowserCore& core, bool failureExit) {
  if (core.tabs.shuttingDown) return;
  if (core.tabs.pinnedSavePending) writePinnedTabs(core);
  if (!failureExit && !core.selfTestHooks->isRunning() &&
      hasActivePermission(core.host->table, Permission::TabsSessionManage)) {
    saveSession(core);
  }
  core.tabs.shuttingDown = 1;
  closeStore(core.profileStores, StoreId::History);
  closeStore(core.profileStores, StoreId::Bookmarks);
  // Runs while the downloads store is still open.
  interruptDownloadsAtShutdown(core);
  closeStore(core.profileStores, StoreId::Downloads);
  closeStore(core.profileStores, StoreId::Zoom);
  clearClosedTabs(core.closedTabs, *core.services.engine);
  resetSiteInspection(core.siteData);
  endPageToolSessions(core);
  for (std::uint64_t i = 0; i < core.tabs.count; ++i) {
    TabSlot& tab = tabAt(core.tabs, i);
    destroyTabView(core, tab);
    releaseTabSnapshot(core, tab);
  }
  clearWebProcessWatchList(core);
  core.services.engine->shutdownWebEngine();
}

}  // namespace vell
