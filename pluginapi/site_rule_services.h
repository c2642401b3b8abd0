// What the plug-in API asks of the site settings: pop-ups, the site tool,
// autoplay, notifications, sound, zoom and the network filter (the profile
// data's per-site operations).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/arena.h"
#include "common/result.h"
#include "profile/page_filtering.h"
#include "profile/site_rules.h"
#include "profile/zoom_store.h"

namespace vell {

struct SiteRuleServices {
  virtual ~SiteRuleServices() = default;
  virtual bool openPopupsPage(std::string_view pluginId, std::uint64_t tabId) = 0;
  virtual PopupStatus getPopupStatus(std::uint64_t tabId, std::string_view pluginId,
                                     std::span<PopupRuleItem, kRuleTableCapacity> items, char (&target)[321]) = 0;
  // Asks "允许网站弹窗？" when `confirm`; always tests the tab, the window and the permission.
  virtual bool allowPopupsForOrigin(std::string_view pluginId, std::uint64_t tabId, std::string_view origin,
                                    bool confirm) = 0;
  virtual PopupMode popupModeForOrigin(std::string_view origin) = 0;
  virtual Status setPopupRule(Arena& arena, std::string_view origin, PopupMode mode) = 0;
  virtual bool openBlockedPopupOnce(std::string_view pluginId, std::uint64_t tabId, std::uint64_t blockedId) = 0;
  virtual std::optional<std::string_view> siteToolContextFor(std::uint64_t tabId, std::string_view pluginId) = 0;
  // Bits of SiteTool (1 << tool) available; 0 and revision 0 when the subject check fails.
  virtual std::uint32_t getSiteSettingsCurrent(std::uint64_t tabId, std::string_view pluginId,
                                               std::uint64_t& revision) = 0;
  // tool: 0 page, 1 data, 2 console.
  virtual bool openSiteTool(std::uint64_t tabId, std::string_view pluginId, std::uint64_t revision,
                            std::uint32_t tool) = 0;
  // 0 applied, 1 cancelled, 2 unavailable, 3 inherited, 4 limitReached, 5 failed.
  virtual std::uint8_t pauseFilteringForSite(std::uint64_t tabId, std::string_view pluginId, std::uint64_t revision,
                                             bool enabled) = 0;
  // Not found when page filtering is not bound or the origin's host is not a host name.
  virtual Result<FilterSiteStatus> activeFilterHost(Arena& arena, std::string_view origin) = 0;

  virtual AutoplayMode autoplayModeForOrigin(std::string_view origin) = 0;
  virtual std::size_t listAutoplayRules(std::span<OriginModeItem, kRuleTableCapacity> items) = 0;
  virtual bool confirmSoundAutoplay(std::string_view pluginId, std::uint64_t tabId, std::string_view origin,
                                    bool confirm) = 0;
  virtual Status setAutoplayRule(Arena& arena, std::string_view origin, AutoplayMode mode) = 0;

  virtual bool hasNotificationManager() = 0;
  virtual bool notificationPromptsEnabled() = 0;
  virtual NotificationMode notificationModeForOrigin(std::string_view origin) = 0;
  virtual std::size_t listNotificationRules(std::span<OriginModeItem, kRuleTableCapacity> items) = 0;
  virtual bool setNotificationModeWithConfirmation(std::string_view pluginId, std::uint64_t tabId,
                                                   std::string_view origin, bool confirm) = 0;
  virtual Status setNotificationRule(Arena& arena, std::string_view origin, NotificationMode mode) = 0;
  // 0 forget, 1 allow, 2 deny.
  virtual void setNotificationPermission(std::string_view origin, std::uint32_t decision) = 0;

  virtual bool isOriginMuted(std::string_view origin) = 0;
  virtual std::size_t listMutedOrigins(std::span<std::string_view, kRuleTableCapacity> items) = 0;
  virtual bool setSiteSoundMuted(std::string_view pluginId, std::uint64_t tabId) = 0;
  virtual Status setOriginMuted(Arena& arena, std::string_view origin, bool muted) = 0;
  virtual void applyMutedSitesToTabs() = 0;
  // 0 unavailable, 1 muted, 2 unmuted, 3 limitReached.
  virtual std::uint8_t toggleSiteSound(std::string_view pluginId, std::uint64_t tabId, std::uint64_t navigation) = 0;

  virtual std::uint16_t zoomPercentForOrigin(std::string_view origin) = 0;
  virtual Result<ZoomRulePage> listZoomRules(Arena& arena, const ZoomRuleQuery& query,
                                             std::optional<std::string_view> currentOrigin,
                                             std::span<ZoomRuleRecord, kZoomPageLimit> records) = 0;

  virtual Result<FilterStatus> getFilterStatus(Arena& arena, std::string_view callerId) = 0;
  virtual Status setFilterSitePaused(Arena& arena, std::string_view callerId, const FilterSiteParams& params) = 0;
};

}  // namespace vell
