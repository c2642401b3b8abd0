#include "core/api/access_withdrawal.h"

#include <optional>

#include "common/text.h"
#include "core/closed_tabs.h"
#include "core/request_filter_binding.h"
#include "core/tab_life_cycle.h"
#include "pluginapi/page_tools.h"
#include "pluginhost/plugin_host.h"
#include "profile/sitedata/site_inspector.h"

namespace vell {

void CoreAccessWithdrawal::rebindRequestFilter() {
  if (core_.services.engine != nullptr) bindRequestFilterPlugin(core_);
}

// The owner keeps its session while it is enabled with a settings page and
// siteData.read; what it no longer holds is dropped from the caches.
void CoreAccessWithdrawal::reviewSiteDataSession() {
  SiteInspector* inspector = core_.siteData.inspector;
  if (inspector == nullptr || core_.host == nullptr || inspector->session().ownerLength == 0) return;
  const PluginTable& table = core_.host->table;
  const std::optional<std::size_t> index = findEnabledPlugin(table, inspector->session().ownerId());
  PermissionMask granted = 0;
  bool usable = false;
  if (index) {
    const PluginSlot& slot = table.slots[*index];
    granted = slot.grantedMask;
    usable = slot.settingsPage[0] != '\0' && maskHolds(granted, Permission::SiteDataRead);
  }
  inspector->onOwnerAccessChanged(usable, maskHolds(granted, Permission::SiteDataCookieDetails),
                                  maskHolds(granted, Permission::SiteDataRecords));
}

void CoreAccessWithdrawal::reviewOwner(std::string_view owner) {
  if (owner.empty() || core_.host == nullptr) return;
  // The owner's text lives in the tool it names, which ending may clear.
  FixedText<96> id;
  if (!id.assign(owner)) return;
  const PluginTable& table = core_.host->table;
  const std::optional<std::size_t> slot = findEnabledPlugin(table, id.view());
  std::optional<PermissionMask> granted;
  if (slot) granted = table.slots[*slot].grantedMask;
  endPageToolsForPlugin(api_, id.view(), granted);
}

void CoreAccessWithdrawal::reviewPageSourceCapture() { reviewOwner(api_.tools.pageSource.owner.view()); }
void CoreAccessWithdrawal::reviewNetworkCapture() { reviewOwner(api_.tools.capture.owner.view()); }
void CoreAccessWithdrawal::reviewReaderArticle() { reviewOwner(api_.tools.article.owner.view()); }
void CoreAccessWithdrawal::reviewFullScreen() { reviewOwner(api_.tools.fullScreenOwner.view()); }

// A change of ui.commands alone leaves every viewport's owner its right to
// inspect, so only the other changes look at the viewports.
void CoreAccessWithdrawal::setDeveloperExtras(bool on, bool resetResponsiveViewports) {
  CoreEngine* engine = core_.services.engine;
  if (engine == nullptr) return;
  engine->setDeveloperExtras(on);
  if (resetResponsiveViewports) engine->resetResponsiveViewports();
}

// The bar stays open while the plug-in that opened it is still enabled with page.reading.
void CoreAccessWithdrawal::reviewFindBar() {
  if (core_.findBar.findTab == 0 || core_.host == nullptr) return;
  const PluginTable& table = core_.host->table;
  const std::optional<std::size_t> owner = findEnabledPlugin(table, core_.findBar.owner.view());
  if (owner && slotGrants(table.slots[*owner], Permission::PageReading)) return;
  closeFindBar(core_, true);
}

void CoreAccessWithdrawal::clearClosedTabs() { vell::clearClosedTabs(core_.closedTabs, *core_.services.engine); }

// The tabs' own mutes, which the tab tools' plug-in drove; the muted-sites
// rule keeps its flag.
void CoreAccessWithdrawal::unmuteAllTabs() {
  for (std::uint64_t i = 0; i < core_.tabs.count; ++i) {
    TabSlot& tab = tabAt(core_.tabs, i);
    tab.muted = 0;
    if (tab.internalPage == 0 && tab.view != nullptr) core_.services.engine->setSiteMuted(tab.view, false);
  }
}

void CoreAccessWithdrawal::clearTabSelection() {
  if (core_.selection.selectedCount > 0) endMultiSelection(core_);
}

// Only the muted-sites flag: the tabs' own mutes stay as the user left them.
void CoreAccessWithdrawal::reapplySiteMutes() {
  for (std::uint64_t i = 0; i < core_.tabs.count; ++i) {
    const TabSlot& tab = tabAt(core_.tabs, i);
    if (tab.committed != 0 && tab.view != nullptr) {
      core_.services.profile->applySiteMuteToView(tab.view, tab.internalPage != 0);
    }
  }
}

void CoreAccessWithdrawal::reportNotificationRules(bool storedDecisions) {
  core_.services.profile->reportNotificationRules(storedDecisions);
}

void CoreAccessWithdrawal::refreshBookmarkBar() {
  if (core_.services.window != nullptr) core_.services.window->refreshBookmarkBar();
}

void CoreAccessWithdrawal::refreshTabStrip() { core_.services.window->refreshTabStrip(); }

}  // namespace vell
