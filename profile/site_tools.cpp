/*
 * Ties a plug-in's tool page to the web tab it was opened for and serves that page's later
 * requests. openPopupsPage records one context in the shared site rules: both tab ids, the site's
 * navigation counter and origin, the plug-in id and a fresh revision. The query, open and pause
 * calls all start with resolveSiteToolTarget, which checks that context against the current tabs
 * and yields a tab index. getSiteSettingsCurrent hands the revision to the page, and the other two
 * calls must bring it back, so a request made for an earlier context is refused.
 */
#include "profile/site_tools.h"

#include <cstring>

#include "common/text.h"
#include "pluginhost/plugin_pages.h"
#include "profile/address.h"
#include "profile/origin.h"
#include "profile/profile_tables.h"
#include "profile/site_prompts.h"
#include "profile/site_rules.h"

namespace vell {
namespace {

constexpr std::size_t kAddressBufferCapacity = 4097;

bool pluginHolds(const PluginTable& plugins, std::string_view pluginId, Permission permission) {
  auto slot = findEnabledPlugin(plugins, pluginId);
  return slot && slotGrants(pluginSlot(plugins, *slot), permission);
}

// Linear search by id. The index holds only while the tab order stays the same, so callers use it
// at once and search again after a dialog.
std::optional<std::size_t> findTabById(const SiteTabs& tabs, std::uint64_t tabId) {
  for (std::size_t i = 0; i < tabs.tabCount(); ++i) {
    if (tabs.tabAt(i).id == tabId) return i;
  }
  return std::nullopt;
}

// The origin of a web tab's committed address; empty for anything else.
OriginBuffer committedOrigin(const SiteContext& site, const SiteTab& tab) {
  // Without a view or a committed page there is no address to ask the shell for; the default
  // buffer stands for "no origin".
  if (tab.internalPage || !tab.committed || tab.view == nullptr) return OriginBuffer{};
  char committed[kAddressBufferCapacity] = {};
  site.shell->copyCommittedUrl(tab.view, committed, sizeof committed);
  return normalizeOrigin(fieldText(committed));
}

}  // namespace

// Records the site tab first and opens the tool page second, because opening moves the active tab.
// Every refusal before the open leaves the previous context in place.
bool openPopupsPage(const SiteToolServices& services, std::string_view pluginId, std::uint64_t tabId) {
  const SiteContext& site = services.site;
  SiteTab siteTab;
  if (site.tabs->isShuttingDown() || !activeSiteTab(site, siteTab)) return false;
  // The caller must name the tab that is active now; a request that arrives after the user
  // switched tabs is dropped.
  if (siteTab.id != tabId || site.shell->isPrivateWindow()) return false;
  std::uint64_t navigation = siteTab.navigationCounter;
  OriginBuffer origin = committedOrigin(site, siteTab);
  char page[kPluginPageUrlCapacity];
  auto address = pluginPageUrlById(*site.plugins, pluginId, page);
  if (!address || !site.tabs->openBuiltinPage(*address)) return false;
  // The open focused or created the tool page, so the active tab is now that page; its id is what
  // later requests are matched against.
  SiteTab toolTab;
  if (!activeSiteTab(site, toolTab)) return false;
  // The page is already open, so an id too long for the context still counts as success; no new
  // context is recorded for it.
  if (pluginId.size() > 95) return true;
  SiteRuleState& rules = site.tables->siteRules;
  SiteToolContext& context = rules.context;
  std::uint64_t revision = nextSiteToolRevision(rules);
  // The reset fills pluginId with NULs, so copying at most 95 bytes without a terminator still
  // leaves terminated text.
  context = SiteToolContext{};
  context.valid = 1;
  context.toolTabId = toolTab.id;
  context.siteTabId = tabId;
  context.siteNavigation = navigation;
  context.revision = revision;
  std::memcpy(context.pluginId, pluginId.data(), pluginId.size());
  // An empty origin is stored as well; resolveSiteToolTarget then finds no target, and the page
  // shows no site.
  std::memcpy(context.origin, origin.text, sizeof context.origin);
  return true;
}

SiteToolTarget resolveSiteToolTarget(const SiteToolServices& services, std::uint64_t tabId,
                                     std::string_view pluginId) {
  const SiteContext& site = services.site;
  const SiteToolContext& context = site.tables->siteRules.context;
  // Permission is looked up on each request, so taking PopupsManage away while the page is open
  // stops its next request.
  if (!isToolPageRequest(site, tabId) || !pluginHolds(*site.plugins, pluginId, Permission::PopupsManage)) return {};
  if (!context.valid || context.toolTabId != tabId || fieldText(context.pluginId) != pluginId) return {};
  std::string_view origin = originSlice(context.origin);
  if (origin.empty()) return {};
  auto index = findTabById(*site.tabs, context.siteTabId);
  if (!index) return {};
  SiteTab tab = site.tabs->tabAt(*index);
  // Any navigation of the site tab ends the context: recorded at counter 7, a tab now at 8 gives
  // no target even on the same origin.
  if (tab.navigationCounter != context.siteNavigation || tab.internalPage) return {};
  // The context's origin came from the committed address, while this one comes from the tab's
  // stored address; both must normalise to the same text.
  OriginBuffer normal = normalizeOrigin(tab.address);
  if (!normal.valid || normal.view() != origin) return {};
  return SiteToolTarget{*index, context.revision, true};
}

bool isSiteToolAvailable(const SiteToolServices& services, const SiteTab& tab, SiteTool tool) {
  // The page tool only brings the tab to the front, so it needs neither a finished load nor a
  // plug-in.
  if (tool == SiteTool::Page) return true;
  bool webPage = tab.committed && tab.live && !tab.internalPage && tab.view != nullptr &&
                 isHttpAddress(tab.address) && tab.loadFinished && !tab.loading;
  if (!webPage) return false;
  const PluginTable& plugins = *services.site.plugins;
  if (tool == SiteTool::Data) return pluginHolds(plugins, kSiteDataPluginId, Permission::SiteDataRead);
  return pluginHolds(plugins, kDevtoolsPluginId, Permission::PageInspect);
}

std::uint32_t getSiteSettingsCurrent(const SiteToolServices& services, std::uint64_t tabId,
                                     std::string_view pluginId, std::uint64_t& revision) {
  revision = 0;
  SiteToolTarget target = resolveSiteToolTarget(services, tabId, pluginId);
  // A found target has at least bit 0 set, since the page tool is available for any tab, so 0
  // means that there is no target. With page and console available the result is 1 + 4 = 5.
  if (!target.found) return 0;
  revision = target.revision;
  SiteTab tab = services.site.tabs->tabAt(target.index);
  std::uint32_t bits = 0;
  for (std::uint32_t tool = 0; tool < 3; ++tool) {
    if (isSiteToolAvailable(services, tab, static_cast<SiteTool>(tool))) bits |= 1u << tool;
  }
  return bits;
}

bool openSiteTool(const SiteToolServices& services, std::uint64_t tabId, std::string_view pluginId,
                  std::uint64_t revision, std::uint32_t tool) {
  SiteToolTarget target = resolveSiteToolTarget(services, tabId, pluginId);
  // The range check must come before the cast below, since the number is the caller's.
  if (!target.found || tool >= 3 || revision != target.revision) return false;
  SiteTab tab = services.site.tabs->tabAt(target.index);
  auto kind = static_cast<SiteTool>(tool);
  if (!isSiteToolAvailable(services, tab, kind)) return false;
  // The command runs before the tab is activated, so a failed run leaves the user on the tool
  // page.
  if (kind != SiteTool::Page) {
    CommandTabContext context = services.site.tabs->commandContext(target.index);
    bool data = kind == SiteTool::Data;
    if (!services.runs->runPluginCommandForTab(data ? kSiteDataPluginId : kDevtoolsPluginId,
                                               data ? "inspect" : "console", context)) {
      return false;
    }
  }
  services.site.tabs->activateTab(target.index);
  return true;
}

std::string_view filterPauseResultWord(FilterPauseResult result) {
  static constexpr std::string_view kWords[] = {"applied",   "cancelled",    "unavailable",
                                                "inherited", "limitReached", "failed"};
  std::size_t index = static_cast<std::size_t>(result);
  // The words stand in the order of the enum's values; a value outside them reads as "failed".
  return kWords[index < std::size(kWords) ? index : std::size(kWords) - 1];
}

Result<std::string_view> formatFilterPausePrompt(char (&buffer)[kFilterPausePromptCapacity], std::string_view host) {
  constexpr std::string_view before = "暂停 ";
  constexpr std::string_view after = " 及其子域的网页过滤？这些网站将可以加载原先被拦截的广告和跟踪资源。";
  buffer[0] = '\0';
  std::size_t total = before.size() + host.size() + after.size();
  // The sum must stay below the capacity to leave room for the NUL. In UTF-8 the fixed parts take
  // 7 and 100 bytes, so a host of 512 bytes gives 619 and fits, while 513 is refused.
  if (total >= kFilterPausePromptCapacity) return fail(Error::NoSpaceLeft);
  std::memcpy(buffer, before.data(), before.size());
  std::memcpy(buffer + before.size(), host.data(), host.size());
  std::memcpy(buffer + before.size() + host.size(), after.data(), after.size());
  buffer[total] = '\0';
  return std::string_view(buffer, total);
}

// `enabled` is the wanted state of filtering: false pauses it for the host after a question, true
// resumes it without one.
FilterPauseResult pauseFilteringForSite(const SiteToolServices& services, std::uint64_t tabId,
                                        std::string_view pluginId, std::uint64_t revision, bool enabled) {
  SiteToolTarget target = resolveSiteToolTarget(services, tabId, pluginId);
  if (!target.found || target.revision != revision) return FilterPauseResult::Unavailable;
  SiteTab tab = services.site.tabs->tabAt(target.index);
  OriginBuffer origin = normalizeOrigin(tab.address);
  if (!origin.valid) return FilterPauseResult::Unavailable;
  Arena arena(4u << 20);
  auto status = activeFilterHost(arena, services.filter, origin.view());
  if (!status) return FilterPauseResult::Failed;
  if (!status->found) return FilterPauseResult::Unavailable;
  if (status->state == FilterSiteState::Inherited) return FilterPauseResult::Inherited;
  bool paused = status->state == FilterSiteState::Paused;
  // The wanted state already holds, so nothing is asked or written: enabled = true with paused =
  // false means that filtering is on already.
  if (enabled != paused) return FilterPauseResult::Applied;
  if (!enabled) {
    char text[kFilterPausePromptCapacity];
    if (!formatFilterPausePrompt(text, status->host)) return FilterPauseResult::Failed;
    if (!services.site.shell->showConfirmDialog(kFilterPauseTitle, text)) return FilterPauseResult::Cancelled;
    // Tabs, context and filter state can change while the dialog is open, so all of it is resolved
    // again. Even a site tab that merely moved to another index ends the request.
    SiteToolTarget again = resolveSiteToolTarget(services, tabId, pluginId);
    if (!again.found || again.revision != revision || again.index != target.index) {
      return FilterPauseResult::Unavailable;
    }
    SiteTab now = services.site.tabs->tabAt(again.index);
    OriginBuffer nowOrigin = normalizeOrigin(now.address);
    if (!nowOrigin.valid) return FilterPauseResult::Unavailable;
    auto recheck = activeFilterHost(arena, services.filter, nowOrigin.view());
    if (!recheck) return FilterPauseResult::Failed;
    // The user agreed to one host of one plug-in in one state; if any of these differs now, the
    // answer does not apply.
    if (!recheck->found || recheck->pluginId != status->pluginId || recheck->host != status->host ||
        recheck->state != status->state) {
      return FilterPauseResult::Unavailable;
    }
  }
  Status changed =
      setFilterSitePaused(arena, services.filter, status->pluginId, FilterSiteParams{status->host, enabled});
  if (changed) return FilterPauseResult::Applied;
  if (changed.error() == Error::LimitExceeded) return FilterPauseResult::LimitReached;
  if (changed.error() == Error::NotSelected) return FilterPauseResult::Unavailable;
  return FilterPauseResult::Failed;
}

}  // namespace vell
