/*
 * Presents the core to the site prompts and tools through narrow interfaces for tabs, shell and
 * plug-in runs. CoreSiteContext owns one adapter of each kind and gathers pointers to them, with
 * the core's tables, into a single context. Calls then travel from the context through an adapter
 * to the live core, so tab facts are read at the time of asking.
 */
#include "core/api/site_context.h"

#include <cstring>

#include "common/text.h"
#include "core/browser_core.h"
#include "core/commands.h"
#include "core/request_filter_binding.h"
#include "core/tab_life_cycle.h"
#include "pluginhost/plugin_host.h"
#include "pluginhost/runs.h"

namespace vell {

bool CoreSiteTabs::isShuttingDown() const { return core_.tabs.shuttingDown != 0; }
std::size_t CoreSiteTabs::tabCount() const { return core_.tabs.count; }
std::size_t CoreSiteTabs::activeIndex() const { return core_.tabs.activeIndex; }

// The numbers and flags are a snapshot, so take a new one after anything that may change the tab.
// The `vell::` prefix reaches the free function that this member hides.
SiteTab CoreSiteTabs::tabAt(std::size_t index) const {
  const TabSlot& slot = vell::tabAt(core_.tabs, index);
  SiteTab tab;
  tab.id = slot.tabId;
  tab.navigationCounter = slot.navigationCounter;
  tab.view = slot.view;
  tab.address = slotUrl(slot);
  tab.live = slot.state == TabState::Live;
  tab.internalPage = slot.internalPage != 0;
  tab.committed = slot.committed != 0;
  tab.loading = slot.loading != 0;
  tab.loadFinished = slot.finished != 0;
  return tab;
}

CommandTabContext CoreSiteTabs::commandContext(std::size_t index) const {
  return buildTabContext(vell::tabAt(core_.tabs, index));
}

std::string_view CoreSiteTabs::parkedNewTabAddress() const { return fieldText(core_.parkedNewTabAddress); }

void CoreSiteTabs::parkNewTabAddress(std::string_view address) {
  (void)copyValidText(core_.parkedNewTabAddress, sizeof core_.parkedNewTabAddress, address);
}

bool CoreSiteTabs::openBuiltinPage(std::string_view address) { return vell::openBuiltinPage(core_, address); }
void CoreSiteTabs::activateTab(std::size_t index) { vell::activateTab(core_, index, true, true); }
void CoreSiteTabs::refreshTabStrip() { core_.services.window->refreshTabStrip(); }

bool CoreSiteShell::hasNotificationManager() const { return core_.services.engine->hasNotificationManager(); }

// The output is emptied first, so each failure leaves an empty string. An address is never cut
// short: with a capacity of 100, 99 characters fit with their null, while 100 give an empty
// result.
void CoreSiteShell::copyCommittedUrl(EngineView* view, char* out, std::size_t capacity) {
  if (capacity == 0) return;
  out[0] = '\0';
  char address[4097];
  if (view == nullptr || !core_.services.engine->copyCommittedUrl(view, address)) return;
  const std::size_t length = std::strlen(address);
  if (length < capacity) std::memcpy(out, address, length + 1);
}

void CoreSiteShell::setTabMuted(EngineView* view, bool muted) { core_.services.engine->setTabMuted(view, muted); }

// The engine takes a null-terminated string, which a view does not promise. An origin the fixed
// text refuses is not sent at all.
void CoreSiteShell::setNotificationPermission(std::string_view origin, std::uint32_t decision) {
  FixedText<320> text;
  if (text.assign(origin)) core_.services.engine->setNotificationPermission(text.c_str(), decision);
}

// Without a run service the answer is false and nothing is started.
bool CoreSiteRuns::runPluginCommandForTab(std::string_view pluginId, std::string_view commandId,
                                          const CommandTabContext& tab) {
  return core_.services.runs != nullptr &&
         core_.services.runs->runPluginCommandForTab(pluginId, commandId, tab, RunOptions{});
}

// The context points into this object's own members, which is why copying is deleted. A missing
// plug-in host gives a null table, and the host is looked at only here, so it must be set on the
// core beforehand.
CoreSiteContext::CoreSiteContext(BrowserCore& core)
    : core_(core), tabs_(core), shell_(core), runs_(core) {
  context_.plugins = core.host == nullptr ? nullptr : &core.host->table;
  context_.tabs = &tabs_;
  context_.shell = &shell_;
  context_.files = core.services.files;
  context_.tables = &core.profileTables;
}

SiteToolServices CoreSiteContext::toolServices() {
  SiteToolServices services;
  services.site = context_;
  services.filter = corePageFilterContext(core_);
  services.runs = &runs_;
  return services;
}

}  // namespace vell
