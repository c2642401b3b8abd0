/*
 * Answers site-setting requests by passing each one to a function of the profile or core, together
 * with just the part of the browser it works on. Plain lookups get the rule tables; rule changes
 * also get an arena and file access; actions tied to a tab and a confirmation get the site
 * context. Page, site-tool and filter calls use the tool services, and zoom reads the profile
 * stores. Nothing is cached here, so each call sees the current state of the core.
 */
#include "core/api/api_site_rules.h"

#include "core/browser_core.h"
#include "profile/page_filtering.h"
#include "profile/site_prompts.h"
#include "profile/site_tools.h"
#include "profile/zoom_store.h"

namespace vell {

// Dereferenced without a test, so the core's file service must be set before any rule setter runs.
FileAccess& ApiSiteRules::files() { return *core_.services.files; }
// Returns the live tables by reference, so a rule written through one method is what the next
// lookup reads.
SiteRuleState& ApiSiteRules::rules() { return core_.profileTables.siteRules; }

bool ApiSiteRules::openPopupsPage(std::string_view pluginId, std::uint64_t tabId) {
  // The vell:: prefix is needed here and in the methods below: inside the class the bare name
  // finds the member, which hides the namespace function and takes different arguments.
  return vell::openPopupsPage(site_.toolServices(), pluginId, tabId);
}

PopupStatus ApiSiteRules::getPopupStatus(std::uint64_t tabId, std::string_view pluginId,
                                         std::span<PopupRuleItem, kRuleTableCapacity> items, char (&target)[321]) {
  // Emptied first, so the caller can read target as a string even if the call below writes nothing
  // to it.
  target[0] = '\0';
  return vell::getPopupStatus(rules(), tabId, pluginId, items, target);
}

bool ApiSiteRules::allowPopupsForOrigin(std::string_view pluginId, std::uint64_t tabId, std::string_view origin,
                                        bool confirm) {
  return vell::allowPopupsForOrigin(site(), pluginId, tabId, origin, confirm);
}

PopupMode ApiSiteRules::popupModeForOrigin(std::string_view origin) { return vell::popupModeForOrigin(rules(), origin); }

// Takes no tab and no confirm flag, unlike allowPopupsForOrigin, which goes through the site
// context. A caller that needs the user's consent must obtain it before coming here.
Status ApiSiteRules::setPopupRule(Arena& arena, std::string_view origin, PopupMode mode) {
  return vell::setPopupRule(rules(), arena, files(), origin, mode);
}

bool ApiSiteRules::openBlockedPopupOnce(std::string_view pluginId, std::uint64_t tabId, std::uint64_t blockedId) {
  return vell::openBlockedPopupOnce(site(), pluginId, tabId, blockedId);
}

std::optional<std::string_view> ApiSiteRules::siteToolContextFor(std::uint64_t tabId, std::string_view pluginId) {
  return vell::siteToolContextFor(rules(), tabId, pluginId);
}

// The revision goes out through the reference and is taken back by openSiteTool and
// pauseFilteringForSite, so a caller reads the current settings before using either.
std::uint32_t ApiSiteRules::getSiteSettingsCurrent(std::uint64_t tabId, std::string_view pluginId,
                                                   std::uint64_t& revision) {
  return vell::getSiteSettingsCurrent(site_.toolServices(), tabId, pluginId, revision);
}

bool ApiSiteRules::openSiteTool(std::uint64_t tabId, std::string_view pluginId, std::uint64_t revision,
                                std::uint32_t tool) {
  return vell::openSiteTool(site_.toolServices(), tabId, pluginId, revision, tool);
}

std::uint8_t ApiSiteRules::pauseFilteringForSite(std::uint64_t tabId, std::string_view pluginId,
                                                 std::uint64_t revision, bool enabled) {
  // The result is narrowed to one byte, so its enum values must stay within 0 to 255; a value of
  // 256 would arrive as 0.
  return static_cast<std::uint8_t>(
      vell::pauseFilteringForSite(site_.toolServices(), tabId, pluginId, revision, enabled));
}

Result<FilterSiteStatus> ApiSiteRules::activeFilterHost(Arena& arena, std::string_view origin) {
  return vell::activeFilterHost(arena, site_.toolServices().filter, origin);
}

AutoplayMode ApiSiteRules::autoplayModeForOrigin(std::string_view origin) {
  return vell::autoplayModeForOrigin(rules(), origin);
}

std::size_t ApiSiteRules::listAutoplayRules(std::span<OriginModeItem, kRuleTableCapacity> items) {
  // The same listing function serves autoplay here and notifications below; only the table passed
  // differs. The span's fixed extent gives room for kRuleTableCapacity rules, so the caller needs
  // no paging.
  return listOriginModeRules(rules().autoplay, items);
}

bool ApiSiteRules::confirmSoundAutoplay(std::string_view pluginId, std::uint64_t tabId, std::string_view origin,
                                        bool confirm) {
  return vell::confirmSoundAutoplay(site(), pluginId, tabId, origin, confirm);
}

Status ApiSiteRules::setAutoplayRule(Arena& arena, std::string_view origin, AutoplayMode mode) {
  return vell::setAutoplayRule(rules(), arena, files(), origin, mode);
}

// Asks the engine directly. Whether prompts are enabled is a separate question, answered from the
// site context by the next method.
bool ApiSiteRules::hasNotificationManager() { return core_.services.engine->hasNotificationManager(); }
bool ApiSiteRules::notificationPromptsEnabled() { return vell::notificationPromptsEnabled(site()); }

NotificationMode ApiSiteRules::notificationModeForOrigin(std::string_view origin) {
  return vell::notificationModeForOrigin(rules(), origin);
}

std::size_t ApiSiteRules::listNotificationRules(std::span<OriginModeItem, kRuleTableCapacity> items) {
  return listOriginModeRules(rules().notifications, items);
}

bool ApiSiteRules::setNotificationModeWithConfirmation(std::string_view pluginId, std::uint64_t tabId,
                                                       std::string_view origin, bool confirm) {
  return vell::setNotificationModeWithConfirmation(site(), pluginId, tabId, origin, confirm);
}

Status ApiSiteRules::setNotificationRule(Arena& arena, std::string_view origin, NotificationMode mode) {
  return vell::setNotificationRule(rules(), arena, files(), origin, mode);
}

// Hands the decision to the shell and touches no rule table itself. Recording a rule for the
// origin is the work of setNotificationRule, so neither call stands in for the other.
void ApiSiteRules::setNotificationPermission(std::string_view origin, std::uint32_t decision) {
  site().shell->setNotificationPermission(origin, decision);
}

// Only presence in the table counts: an origin without an entry is reported as not muted.
bool ApiSiteRules::isOriginMuted(std::string_view origin) { return findMutedOrigin(rules().muted, origin).found; }

std::size_t ApiSiteRules::listMutedOrigins(std::span<std::string_view, kRuleTableCapacity> items) {
  return vell::listMutedOrigins(rules().muted, items);
}

bool ApiSiteRules::setSiteSoundMuted(std::string_view pluginId, std::uint64_t tabId) {
  return vell::setSiteSoundMuted(site(), pluginId, tabId);
}

// Receives the tables and files but no tabs. Open tabs are reached through applyMutedSitesToTabs,
// which is given the site context, so it belongs after a change to the table.
Status ApiSiteRules::setOriginMuted(Arena& arena, std::string_view origin, bool muted) {
  return vell::setOriginMuted(rules(), arena, files(), origin, muted);
}

void ApiSiteRules::applyMutedSitesToTabs() { vell::applyMutedSitesToTabs(site()); }

std::uint8_t ApiSiteRules::toggleSiteSound(std::string_view pluginId, std::uint64_t tabId, std::uint64_t navigation) {
  return static_cast<std::uint8_t>(vell::toggleSiteSound(site(), pluginId, tabId, navigation));
}

std::uint16_t ApiSiteRules::zoomPercentForOrigin(std::string_view origin) {
  // Zoom lives in the profile stores and not in the site rule tables, so rules() would be the
  // wrong source here.
  return vell::zoomPercentForOrigin(core_.profileStores, origin);
}

// currentOrigin may be absent, which is passed on as such and is not the same as an empty origin.
Result<ZoomRulePage> ApiSiteRules::listZoomRules(Arena& arena, const ZoomRuleQuery& query,
                                                 std::optional<std::string_view> currentOrigin,
                                                 std::span<ZoomRuleRecord, kZoomPageLimit> records) {
  return vell::listZoomRules(core_.profileStores, arena, query, currentOrigin, records);
}

Result<FilterStatus> ApiSiteRules::getFilterStatus(Arena& arena, std::string_view callerId) {
  return vell::getFilterStatus(arena, site_.toolServices().filter, callerId);
}

Status ApiSiteRules::setFilterSitePaused(Arena& arena, std::string_view callerId, const FilterSiteParams& params) {
  return vell::setFilterSitePaused(arena, site_.toolServices().filter, callerId, params);
}

}  // namespace vell
