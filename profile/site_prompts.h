// What a web page may do on its own and what the site-tool plug-in may
// change for it: blocked pop-ups (recorded, announced, opened once), the
// confirmations of the tool page, web notification requests and their
// prompt, sound autoplay policy and the muted sites applied to tabs. Works
// on the per-site tables and records of site_rules.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "profile/site_rules.h"
#include "profile/site_services.h"

namespace vell {

inline constexpr std::string_view kSiteToolPluginId = "vell.popups";
inline constexpr std::size_t kPromptTextCapacity = 640;

inline constexpr std::string_view kOpenPopupTitle = "打开一次弹窗？";
inline constexpr std::string_view kAllowPopupsTitle = "允许网站弹窗？";
inline constexpr std::string_view kAllowNotificationsTitle = "允许网站通知？";
inline constexpr std::string_view kAllowAutoplayTitle = "允许有声自动播放？";
inline constexpr std::string_view kPopupBlockedTitle = "已拦截弹窗";
inline constexpr std::string_view kPopupBlockedText = "可在「站点设置」查看并打开一次。";

// The site-notification prompt is open: a second request is refused meanwhile.
struct SitePromptState {
  bool notificationPromptOpen = false;
};

// The tool page gate: not shutting down, a tab exists, the active tab has
// `tabId` and shows an internal page, not a private window.
bool isToolPageRequest(const SiteContext& context, std::uint64_t tabId);

// A new-window request of a web page (GET, a usable scheme, both addresses
// 1 to 4,095 bytes). The engine never gets a new page from it.
void noteBlockedPopup(const SiteContext& context, std::uint64_t tabId, std::string_view openerAddress,
                      std::string_view targetAddress, bool userGesture);
// Records a blocked pop-up; true when it is the first of a run in the tab.
bool recordBlockedPopup(SiteRuleState& rules, std::uint64_t tabId, std::string_view address);

bool openBlockedPopupOnce(const SiteContext& context, std::string_view pluginId, std::uint64_t tabId,
                          std::uint64_t blockedId);
// The go-on answers of popups.setRule, siteSettings.autoplay.set and
// siteSettings.notifications.set: `confirm` asks the user first.
bool allowPopupsForOrigin(const SiteContext& context, std::string_view pluginId, std::uint64_t tabId,
                          std::string_view origin, bool confirm);
bool confirmSoundAutoplay(const SiteContext& context, std::string_view pluginId, std::uint64_t tabId,
                          std::string_view origin, bool confirm);
bool setNotificationModeWithConfirmation(const SiteContext& context, std::string_view pluginId,
                                         std::uint64_t tabId, std::string_view origin, bool confirm);
bool setSiteSoundMuted(const SiteContext& context, std::string_view pluginId, std::uint64_t tabId);

enum class SoundToggleResult : std::uint8_t { Unavailable = 0, Muted = 1, Unmuted = 2, LimitReached = 3 };
SoundToggleResult toggleSiteSound(const SiteContext& context, std::string_view pluginId, std::uint64_t tabId,
                                  std::uint64_t navigationCounter);
void applyMutedSitesToTabs(const SiteContext& context);
bool notificationPromptsEnabled(const SiteContext& context);

// Engine callbacks.
bool onNotificationRequest(const SiteContext& context, std::uint64_t tabId, std::string_view origin);
bool notificationModeForPage(const SiteContext& context, std::uint64_t tabId, std::string_view origin);
std::size_t collectNotificationPermissions(const SiteContext& context, std::size_t index, char* buffer,
                                           std::size_t capacity, bool& allowed);
// Tells the engine every stored notification rule again: the rule's own
// decision while `storedDecisions`, else deny for each.
void reportNotificationRules(const SiteContext& context, bool storedDecisions);
bool isSiteSoundControlActive(const SiteContext& context);
bool isAutoplayControlActive(const SiteContext& context);
bool isOriginMuted(const SiteContext& context, std::string_view address);
AutoplayMode autoplayPolicyForUrl(const SiteRuleState& rules, std::string_view address);
// Sets the view's muted-sites flag (setTabMuted) from the muted sites; off
// whenever the sound control is not active. Never the tab's own mute.
// Nothing for an internal page.
void applySiteMuteToView(const SiteContext& context, EngineView* view, bool internalPage);

// "打开刚才拦截的链接？目标站点为 " + origin + "。" and the like, in a 640-byte
// buffer with its NUL; false when it does not fit.
bool formatPromptText(char (&buffer)[kPromptTextCapacity], std::string_view before, std::string_view origin,
                      std::string_view after);

}  // namespace vell
