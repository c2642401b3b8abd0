/*
 * Gives the site prompts and site tools their view of the running program through three small
 * adapters, for the tabs, the window and the plug-in runs. The adapters hold no data and look up
 * the wired core or runs on each call, so they can exist before either does. programSiteContext
 * gathers them with the plug-in table, file access and profile tables, and programSiteToolServices
 * adds the request filter and the runs. Ask isShuttingDown or tabCount before other tab calls,
 * which need a wired core.
 */
#include "shell/api_site_context.h"

#include "common/text.h"
#include "core/browser_core.h"
#include "core/commands.h"
#include "core/request_filter_binding.h"
#include "core/tab_life_cycle.h"
#include "pluginhost/plugin_host.h"
#include "pluginhost/runs.h"
#include "shell/core_calls.h"
#include "shell/core_shell.h"
#include "shell/engine/web_notifications.h"
#include "shell/engine/web_view.h"
#include "shell/message_dialog.h"
#include "shell/platform.h"

namespace vell {
namespace {

// Must not be reached before the core is wired, as the pointer is followed without a test.
BrowserCore& core() { return *wiredBrowserCore(); }

class CoreSiteTabs final : public SiteTabs {
 public:
  // A missing core reads as shutting down, and as zero tabs below, so a caller that stops on
  // either answer never reaches core().
  bool isShuttingDown() const override { return wiredBrowserCore() == nullptr || core().tabs.shuttingDown != 0; }
  std::size_t tabCount() const override { return wiredBrowserCore() == nullptr ? 0 : core().tabs.count; }
  std::size_t activeIndex() const override { return core().tabs.activeIndex; }
  // The result is a snapshot of the slot, with its flags turned into bools. An index names a tab
  // only until the table changes, so use the id to find it again later.
  SiteTab tabAt(std::size_t index) const override {
    const TabSlot& slot = vell::tabAt(core().tabs, index);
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
  CommandTabContext commandContext(std::size_t index) const override {
    return buildTabContext(vell::tabAt(core().tabs, index));
  }
  // The view shows the core's own buffer, so parking another address changes the text under it.
  std::string_view parkedNewTabAddress() const override { return fieldText(core().parkedNewTabAddress); }
  void parkNewTabAddress(std::string_view address) override {
    (void)copyValidText(core().parkedNewTabAddress, sizeof core().parkedNewTabAddress, address);
  }
  bool openBuiltinPage(std::string_view address) override { return vell::openBuiltinPage(core(), address); }
  void activateTab(std::size_t index) override { vell::activateTab(core(), index, true, true); }
  void refreshTabStrip() override { core().services.shell->refreshTabStrip(); }
};

class WindowSiteShell final : public SiteShell {
 public:
  bool isPrivateWindow() const override { return vell::isPrivateWindow(); }
  bool showConfirmDialog(std::string_view title, std::string_view text) override {
    return vell::showConfirmDialog(title, text);
  }
  // Through the core's trace, as the core's own toasts go.
  void showToast(std::string_view title, std::string_view text) override {
    traceCoreCall("showToast", title, text);
    (void)vell::showToast(title, text);
  }
  bool hasNotificationManager() const override { return vell::hasNotificationManager(); }
  void copyCommittedUrl(EngineView* view, char* out, std::size_t capacity) override {
    vell::copyCommittedUrl(view, out, capacity);
  }
  void setTabMuted(EngineView* view, bool muted) override { vell::setTabMuted(view, muted); }
  void setNotificationPermission(std::string_view origin, std::uint32_t decision) override {
    FixedText<320> text;
    // An origin that the fixed buffer refuses sets no permission at all, so a decision is not
    // stored under a shortened origin.
    if (text.assign(origin)) vell::setNotificationPermission(text.c_str(), decision);
  }
};

class RunsForSiteTools final : public SiteToolRuns {
 public:
  bool runPluginCommandForTab(std::string_view pluginId, std::string_view commandId,
                              const CommandTabContext& tab) override {
    // The runs are looked up at the time of the call. Without them the command counts as not run.
    PluginRuns* runs = wiredPluginRuns();
    return runs != nullptr && PluginRunsForSiteTools(*runs).runPluginCommandForTab(pluginId, commandId, tab);
  }
};

// The context keeps the addresses of these objects, so they must last as long as the program does.
CoreSiteTabs gTabs;
WindowSiteShell gShell;
RunsForSiteTools gRuns;

}  // namespace

const SiteContext& programSiteContext() {
  // One shared context is refilled on every call. A kept reference therefore shows the pointers of
  // the latest call, and those for the plug-ins and tables stay null until the host and the core
  // are wired.
  static SiteContext context;
  PluginHost* host = wiredPluginHost();
  context.plugins = host == nullptr ? nullptr : &host->table;
  context.tabs = &gTabs;
  context.shell = &gShell;
  context.files = &windowsFileAccess();
  BrowserCore* browser = wiredBrowserCore();
  context.tables = browser == nullptr ? nullptr : &browser->profileTables;
  return context;
}

// Needs a wired core, unlike the context's tables pointer, which is null without one.
ProfileTables& programProfileTables() { return core().profileTables; }

SiteToolServices programSiteToolServices() {
  SiteToolServices services;
  services.site = programSiteContext();
  // Without a core the filter keeps its default value, and the other services are still filled in.
  if (BrowserCore* browser = wiredBrowserCore()) services.filter = corePageFilterContext(*browser);
  services.runs = &gRuns;
  return services;
}

}  // namespace vell
