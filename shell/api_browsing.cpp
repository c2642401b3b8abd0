/*
 * Connects the browsing API to the running program. One adapter object answers the site-rule
 * interface by forwarding each call to a free function and adding the program-wide object it
 * needs: the rule tables, the site context with its shell, or the site-tool services. The function
 * at the end builds that adapter, the tab object and the library store once and hands out pointers
 * to them. The adapter keeps no state of its own, so what a call sees depends on those shared
 * objects at that moment.
 */
#include "shell/api_browsing.h"

#include "pluginapi/library_stores.h"
#include "profile/page_filtering.h"
#include "profile/profile_tables.h"
#include "profile/site_prompts.h"
#include "profile/site_tools.h"
#include "profile/zoom_store.h"
#include "shell/api_site_context.h"
#include "shell/api_tabs.h"
#include "shell/core_calls.h"
#include "shell/engine/web_notifications.h"
#include "shell/platform.h"

namespace vell {
namespace {

// Fetched anew at each call instead of being stored, so the adapter can be constructed without
// touching the profile tables.
SiteRuleState& rules() { return programProfileTables().siteRules; }

// The per-site rules of the profile data, the site prompts and tools over
// the program's tabs and dialogs, and the core's request-filter binding.
class ProgramSiteRules final : public SiteRuleServices {
 public:
  bool openPopupsPage(std::string_view pluginId, std::uint64_t tabId) override {
    // The `vell::` prefix is needed wherever a method and the free function share a name: inside
    // the class the unqualified name finds the method and hides the function.
    return vell::openPopupsPage(programSiteToolServices(), pluginId, tabId);
  }
  PopupStatus getPopupStatus(std::uint64_t tabId, std::string_view pluginId,
                             std::span<PopupRuleItem, kRuleTableCapacity> items, char (&target)[321]) override {
    // Cleared first, so the caller reads an empty text if the call below leaves `target`
    // unwritten.
    target[0] = '\0';
    return vell::getPopupStatus(rules(), tabId, pluginId, items, target);
  }
  bool allowPopupsForOrigin(std::string_view pluginId, std::uint64_t tabId, std::string_view origin,
                            bool confirm) override {
    // Calls that carry a plugin, a tab and a confirm flag go through the site context. The plain
    // setters below take the rule tables, the caller's arena and the file access instead, and have
    // no confirm flag.
    return vell::allowPopupsForOrigin(programSiteContext(), pluginId, tabId, origin, confirm);
  }
  PopupMode popupModeForOrigin(std::string_view origin) override { return vell::popupModeForOrigin(rules(), origin); }
  Status setPopupRule(Arena& arena, std::string_view origin, PopupMode mode) override {
    return vell::setPopupRule(rules(), arena, windowsFileAccess(), origin, mode);
  }
  bool openBlockedPopupOnce(std::string_view pluginId, std::uint64_t tabId, std::uint64_t blockedId) override {
    return vell::openBlockedPopupOnce(programSiteContext(), pluginId, tabId, blockedId);
  }
  std::optional<std::string_view> siteToolContextFor(std::uint64_t tabId, std::string_view pluginId) override {
    return vell::siteToolContextFor(rules(), tabId, pluginId);
  }
  std::uint32_t getSiteSettingsCurrent(std::uint64_t tabId, std::string_view pluginId,
                                       std::uint64_t& revision) override {
    // `revision` is filled in here by reference; openSiteTool and pauseFilteringForSite take one
    // by value, so a caller gets it from this call first.
    return vell::getSiteSettingsCurrent(programSiteToolServices(), tabId, pluginId, revision);
  }
  bool openSiteTool(std::uint64_t tabId, std::string_view pluginId, std::uint64_t revision,
                    std::uint32_t tool) override {
    return vell::openSiteTool(programSiteToolServices(), tabId, pluginId, revision, tool);
  }
  std::uint8_t pauseFilteringForSite(std::uint64_t tabId, std::string_view pluginId, std::uint64_t revision,
                                     bool enabled) override {
    // The interface speaks plain numbers, so the enum result is narrowed to one byte; its values
    // must stay within 0 to 255. toggleSiteSound does the same.
    return static_cast<std::uint8_t>(
        vell::pauseFilteringForSite(programSiteToolServices(), tabId, pluginId, revision, enabled));
  }
  Result<FilterSiteStatus> activeFilterHost(Arena& arena, std::string_view origin) override {
    return vell::activeFilterHost(arena, programSiteToolServices().filter, origin);
  }
  AutoplayMode autoplayModeForOrigin(std::string_view origin) override { return vell::autoplayModeForOrigin(rules(), origin); }
  std::size_t listAutoplayRules(std::span<OriginModeItem, kRuleTableCapacity> items) override {
    // Autoplay and notification rules share this listing function and differ only in the table
    // passed. The span's fixed extent makes the compiler hold callers to a buffer of
    // kRuleTableCapacity items.
    return listOriginModeRules(rules().autoplay, items);
  }
  bool confirmSoundAutoplay(std::string_view pluginId, std::uint64_t tabId, std::string_view origin,
                            bool confirm) override {
    return vell::confirmSoundAutoplay(programSiteContext(), pluginId, tabId, origin, confirm);
  }
  Status setAutoplayRule(Arena& arena, std::string_view origin, AutoplayMode mode) override {
    return vell::setAutoplayRule(rules(), arena, windowsFileAccess(), origin, mode);
  }
  // Both functions take no arguments, so without the prefix this would compile and call itself
  // without end.
  bool hasNotificationManager() override { return vell::hasNotificationManager(); }
  bool notificationPromptsEnabled() override { return vell::notificationPromptsEnabled(programSiteContext()); }
  NotificationMode notificationModeForOrigin(std::string_view origin) override {
    return vell::notificationModeForOrigin(rules(), origin);
  }
  std::size_t listNotificationRules(std::span<OriginModeItem, kRuleTableCapacity> items) override {
    return listOriginModeRules(rules().notifications, items);
  }
  bool setNotificationModeWithConfirmation(std::string_view pluginId, std::uint64_t tabId, std::string_view origin,
                                           bool confirm) override {
    return vell::setNotificationModeWithConfirmation(programSiteContext(), pluginId, tabId, origin, confirm);
  }
  Status setNotificationRule(Arena& arena, std::string_view origin, NotificationMode mode) override {
    return vell::setNotificationRule(rules(), arena, windowsFileAccess(), origin, mode);
  }
  void setNotificationPermission(std::string_view origin, std::uint32_t decision) override {
    // Goes straight to the shell and touches no rule table here, just as setNotificationRule is
    // given no shell. A caller that wants both effects makes both calls.
    programSiteContext().shell->setNotificationPermission(origin, decision);
  }
  // Only the `found` flag of the lookup is used, so an origin without an entry counts as not
  // muted.
  bool isOriginMuted(std::string_view origin) override { return findMutedOrigin(rules().muted, origin).found; }
  std::size_t listMutedOrigins(std::span<std::string_view, kRuleTableCapacity> items) override {
    return vell::listMutedOrigins(rules().muted, items);
  }
  bool setSiteSoundMuted(std::string_view pluginId, std::uint64_t tabId) override {
    return vell::setSiteSoundMuted(programSiteContext(), pluginId, tabId);
  }
  Status setOriginMuted(Arena& arena, std::string_view origin, bool muted) override {
    // Receives the rule tables but no tab context; bringing tabs in line with the muted sites is
    // the separate applyMutedSitesToTabs call.
    return vell::setOriginMuted(rules(), arena, windowsFileAccess(), origin, muted);
  }
  void applyMutedSitesToTabs() override { vell::applyMutedSitesToTabs(programSiteContext()); }
  std::uint8_t toggleSiteSound(std::string_view pluginId, std::uint64_t tabId, std::uint64_t navigation) override {
    return static_cast<std::uint8_t>(vell::toggleSiteSound(programSiteContext(), pluginId, tabId, navigation));
  }
  std::uint16_t zoomPercentForOrigin(std::string_view origin) override { return vell::zoomPercentForOrigin(origin); }
  Result<ZoomRulePage> listZoomRules(Arena& arena, const ZoomRuleQuery& query,
                                     std::optional<std::string_view> currentOrigin,
                                     std::span<ZoomRuleRecord, kZoomPageLimit> records) override {
    return vell::listZoomRules(arena, query, currentOrigin, records);
  }
  Result<FilterStatus> getFilterStatus(Arena& arena, std::string_view callerId) override {
    // The filter binding is taken from the site-tool services, the same one that activeFilterHost
    // and setFilterSitePaused use, so status and changes refer to one filter.
    return vell::getFilterStatus(arena, programSiteToolServices().filter, callerId);
  }
  Status setFilterSitePaused(Arena& arena, std::string_view callerId, const FilterSiteParams& params) override {
    return vell::setFilterSitePaused(arena, programSiteToolServices().filter, callerId, params);
  }
};

}  // namespace

// The returned pointers refer to function-local statics and stay valid until program exit.
// Construction happens on the first call only: the library keeps pointers into that call's
// `tables`, which must live as long, and a later call with other tables gets the same objects.
ApiBrowsingNeighbours apiBrowsingNeighbours(ProfileTables& tables) {
  static ProgramSiteRules siteRules;
  // Declared before the library, which holds pointers to it. Statics are destroyed in reverse
  // order, so the library goes first and never outlives its hosts.
  static ProgramTabs tabs;
  // One tab object fills several host roles here. wiredPluginHost() is evaluated only during this
  // first construction, so the plugin host has to be wired before the first call.
  static StoreLibrary library{LibraryHosts{.bar = static_cast<LinkActionHost*>(&tabs),
                                           .links = &tabs,
                                           .downloads = &tabs,
                                           .files = &windowsFileAccess(),
                                           .shell = &tabs,
                                           .transfer = {.host = wiredPluginHost(),
                                                        .files = &windowsFileAccess(),
                                                        .bar = static_cast<LinkActionHost*>(&tabs),
                                                        .picker = &tabs},
                                           .downloadPreferences = &tables.downloadPreferences,
                                           .bookmarksDialog = &tables.bookmarksDialog}};
  return {&siteRules, &tabs, &library};
}

}  // namespace vell
