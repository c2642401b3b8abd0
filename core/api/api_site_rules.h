// The plug-in API's site settings over the profile's rule tables, the site
// prompts and tools on the core's tabs and dialogs, and the core's
// request-filter binding.
#pragma once

#include "core/api/site_context.h"
#include "pluginapi/site_rule_services.h"

namespace vell {

// Holds two references and no rule data, so creating one is cheap and there is nothing in it to
// keep in step with the tables.
class ApiSiteRules final : public SiteRuleServices {
 public:
  // Both objects are borrowed and must outlive this one. They should belong together: rule lookups
  // go through core and prompts through site, so a mismatched pair would read one browser's rules
  // while acting on another's tabs.
  ApiSiteRules(BrowserCore& core, CoreSiteContext& site) : core_(core), site_(site) {}

  bool openPopupsPage(std::string_view pluginId, std::uint64_t tabId) override;
  // The caller owns both outputs. Their sizes are part of the types, so a span of another fixed
  // extent or a target that is not 321 chars is rejected at compile time.
  PopupStatus getPopupStatus(std::uint64_t tabId, std::string_view pluginId,
                             std::span<PopupRuleItem, kRuleTableCapacity> items, char (&target)[321]) override;
  bool allowPopupsForOrigin(std::string_view pluginId, std::uint64_t tabId, std::string_view origin,
                            bool confirm) override;
  PopupMode popupModeForOrigin(std::string_view origin) override;
  Status setPopupRule(Arena& arena, std::string_view origin, PopupMode mode) override;
  bool openBlockedPopupOnce(std::string_view pluginId, std::uint64_t tabId, std::uint64_t blockedId) override;
  std::optional<std::string_view> siteToolContextFor(std::uint64_t tabId, std::string_view pluginId) override;
  std::uint32_t getSiteSettingsCurrent(std::uint64_t tabId, std::string_view pluginId,
                                       std::uint64_t& revision) override;
  bool openSiteTool(std::uint64_t tabId, std::string_view pluginId, std::uint64_t revision,
                    std::uint32_t tool) override;
  // The outcome is a plain byte, not a bool: testing it for nonzero would merge results that the
  // underlying enum keeps apart.
  std::uint8_t pauseFilteringForSite(std::uint64_t tabId, std::string_view pluginId, std::uint64_t revision,
                                     bool enabled) override;
  Result<FilterSiteStatus> activeFilterHost(Arena& arena, std::string_view origin) override;
  AutoplayMode autoplayModeForOrigin(std::string_view origin) override;
  std::size_t listAutoplayRules(std::span<OriginModeItem, kRuleTableCapacity> items) override;
  bool confirmSoundAutoplay(std::string_view pluginId, std::uint64_t tabId, std::string_view origin,
                            bool confirm) override;
  Status setAutoplayRule(Arena& arena, std::string_view origin, AutoplayMode mode) override;
  bool hasNotificationManager() override;
  bool notificationPromptsEnabled() override;
  NotificationMode notificationModeForOrigin(std::string_view origin) override;
  std::size_t listNotificationRules(std::span<OriginModeItem, kRuleTableCapacity> items) override;
  bool setNotificationModeWithConfirmation(std::string_view pluginId, std::uint64_t tabId, std::string_view origin,
                                           bool confirm) override;
  Status setNotificationRule(Arena& arena, std::string_view origin, NotificationMode mode) override;
  // Returns nothing, so a caller cannot learn from this call whether the decision took effect.
  void setNotificationPermission(std::string_view origin, std::uint32_t decision) override;
  bool isOriginMuted(std::string_view origin) override;
  std::size_t listMutedOrigins(std::span<std::string_view, kRuleTableCapacity> items) override;
  bool setSiteSoundMuted(std::string_view pluginId, std::uint64_t tabId) override;
  Status setOriginMuted(Arena& arena, std::string_view origin, bool muted) override;
  void applyMutedSitesToTabs() override;
  std::uint8_t toggleSiteSound(std::string_view pluginId, std::uint64_t tabId, std::uint64_t navigation) override;
  std::uint16_t zoomPercentForOrigin(std::string_view origin) override;
  // The page's records go into the caller's fixed-extent span, so that storage must stay alive for
  // as long as the records are read.
  Result<ZoomRulePage> listZoomRules(Arena& arena, const ZoomRuleQuery& query,
                                     std::optional<std::string_view> currentOrigin,
                                     std::span<ZoomRuleRecord, kZoomPageLimit> records) override;
  Result<FilterStatus> getFilterStatus(Arena& arena, std::string_view callerId) override;
  Status setFilterSitePaused(Arena& arena, std::string_view callerId, const FilterSiteParams& params) override;

 private:
  // Fetched again on each use instead of being stored at construction, so callers get whatever
  // context site_ holds at that moment. Do not keep the reference across calls.
  const SiteContext& site() const { return site_.context(); }
  // Defined in the source file, as is rules(), because both reach into BrowserCore and need its
  // full definition.
  FileAccess& files();
  SiteRuleState& rules();

  BrowserCore& core_;
  CoreSiteContext& site_;
};

}  // namespace vell
