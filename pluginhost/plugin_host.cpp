/*
 * Decides, at the moment of the call, whether a plug-in may transfer bookmarks or clear browsing
 * data, by passing tab, window and plug-in checks in turn without changing any state.
 */
#include "pluginhost/plugin_host.h"

namespace vell {
namespace {

// Shutdown is tested first, so the context is built only while the core still runs. An all-zero
// context fails on valid, even for tab id 0.
bool isActiveTab(const PluginHost& host, std::uint64_t tabId) {
  if (host.services.core->isShuttingDown()) return false;
  CommandTabContext active;
  host.services.core->buildActiveTabContext(active);
  return active.valid == 1 && active.tabId == tabId;
}

}  // namespace

bool mayTransferBookmarks(const PluginHost& host, std::uint64_t tabId, std::string_view pluginId) {
  if (!isActiveTab(host, tabId) || host.services.shell->isPrivateWindow()) return false;
  auto slot = findEnabledPlugin(host.table, pluginId);
  if (!slot) return false;
  const PluginSlot& record = host.table.slots[*slot];
  return slotGrants(record, Permission::BookmarksManage) && slotGrants(record, Permission::BookmarksTransfer);
}

bool mayClearPrivacy(const PluginHost& host, std::uint64_t tabId, std::string_view pluginId) {
  if (!isActiveTab(host, tabId)) return false;
  auto slot = findEnabledPlugin(host.table, pluginId);
  return slot && slotGrants(host.table.slots[*slot], Permission::PrivacyClear);
}

}  // namespace vell
