/*
 * Decides whether a page or a tool page may open tabs, play sound or show notifications, by
 * combining the active tab, the plug-ins' permissions and the stored site rules, and asks the user
 * where a yes is needed. Operations reach their surroundings through a SiteContext and share the
 * rule tables and the prompt state it points to. Tabs, plug-ins and rules may change while a
 * dialog is open, so conditions tested before it are tested again after it. Popups that are held
 * back leave one record, which a tool page can later open once.
 */
#include "profile/site_prompts.h"

#include <cstring>

#include "common/text.h"
#include "profile/address.h"
#include "profile/origin.h"
#include "profile/profile_tables.h"

namespace vell {
namespace {

// Room for 4,096 bytes and a NUL. Buffers of this size start zeroed, so they read as empty text
// when nothing is copied into them.
constexpr std::size_t kAddressBufferCapacity = 4097;

SiteRuleState& siteRules(const SiteContext& context) { return context.tables->siteRules; }

// Asks about one named plug-in, which must be enabled as well as hold the permission.
bool pluginHolds(const SiteContext& context, std::string_view pluginId, Permission permission) {
  auto slot = findEnabledPlugin(*context.plugins, pluginId);
  return slot && slotGrants(pluginSlot(*context.plugins, *slot), permission);
}

// Only one address can wait for the next tick, so an address already parked blocks another even
// when there is room for more tabs.
bool canOpenParkedTab(const SiteContext& context, std::size_t tabLimit) {
  return context.tabs->parkedNewTabAddress().empty() && context.tabs->tabCount() < tabLimit;
}

// Opens the target in a new tab at the next tick when there is room.
void openPopupTarget(const SiteContext& context, std::string_view target) {
  // A target that cannot be opened is dropped without telling the caller.
  if (!canOpenParkedTab(context, kMaxTabs)) return;
  if (target.size() > 4096 || !isValidUtf8(target) || holdsNul(target)) return;
  context.tabs->parkNewTabAddress(target);
}

bool siteToolActive(const SiteContext& context) {
  return !context.tabs->isShuttingDown() && !context.shell->isPrivateWindow();
}

bool notificationsHeldBySiteTool(const SiteContext& context) {
  return pluginHolds(context, kSiteToolPluginId, Permission::SiteSettingsNotifications);
}

// The go-on of a tool-page change that may need the user's yes.
bool confirmToolPageChange(const SiteContext& context, std::string_view pluginId, std::uint64_t tabId,
                           std::string_view origin, bool confirm, Permission permission, std::string_view title,
                           std::string_view before, std::string_view after) {
  // Without `confirm` the answer is just whether the permission is held. A plug-in that lacks it
  // is refused before any dialog, so the user is not asked about a change that could not go ahead.
  if (!isToolPageRequest(context, tabId) || !findEnabledPlugin(*context.plugins, pluginId)) return false;
  bool granted = pluginHolds(context, pluginId, permission);
  if (!confirm || !granted) return granted;
  char text[kPromptTextCapacity];
  if (!formatPromptText(text, before, origin, after)) return false;
  if (!context.shell->showConfirmDialog(title, text)) return false;
  // While the dialog was open the user may have switched tabs or the plug-in may have lost its
  // permission; the yes counts only if both conditions still hold.
  if (!isToolPageRequest(context, tabId)) return false;
  return pluginHolds(context, pluginId, permission);
}

bool canSetNotificationsFromTool(const SiteContext& context, std::string_view pluginId, std::uint64_t tabId) {
  return context.shell->hasNotificationManager() && notificationPromptsEnabled(context) &&
         isToolPageRequest(context, tabId) && pluginHolds(context, pluginId, Permission::SiteSettingsNotifications);
}

// Shared by page requests and the tool page, so one flag keeps a second notification dialog from
// opening over the first; the second request gets false at once.
bool confirmSiteNotifications(const SiteContext& context, std::string_view origin) {
  SitePromptState& prompts = context.tables->sitePrompts;
  if (prompts.notificationPromptOpen) return false;
  char text[kPromptTextCapacity];
  if (!formatPromptText(text, "允许 ", origin, " 在浏览器中显示网站通知？你可随时在站点设置中撤销。")) return false;
  // Set only after the text is ready, so the early return above cannot leave the flag on and block
  // later prompts.
  prompts.notificationPromptOpen = true;
  bool accepted = context.shell->showConfirmDialog(kAllowNotificationsTitle, text);
  prompts.notificationPromptOpen = false;
  return accepted;
}

// Compares `origin` byte by byte with the normalized form of what the view has committed, so
// callers must pass it normalized. A page still loading is refused, as its address may be about to
// change.
bool isActivePageOrigin(const SiteContext& context, std::uint64_t tabId, std::string_view origin) {
  if (!notificationPromptsEnabled(context)) return false;
  SiteTab active;
  if (!activeSiteTab(context, active)) return false;
  if (active.id != tabId || active.internalPage || !active.committed || active.loading || active.view == nullptr) {
    return false;
  }
  char committed[kAddressBufferCapacity] = {};
  context.shell->copyCommittedUrl(active.view, committed, sizeof committed);
  OriginBuffer normal = normalizeOrigin(fieldText(committed));
  return normal.valid && normal.view() == origin;
}

// With no muted origin this is false whatever the permissions are, which spares callers the
// address lookup.
bool soundControlActive(const SiteContext& context) {
  return !context.tabs->isShuttingDown() && siteRules(context).muted.count != 0 && !context.shell->isPrivateWindow() &&
         hasActivePermission(*context.plugins, Permission::SiteSettingsSound);
}

}  // namespace

// Refuses a text that does not fit instead of cutting it, since a shortened origin could name
// another site in the prompt. The longest total is kPromptTextCapacity - 1 bytes, leaving one for
// the NUL.
bool formatPromptText(char (&buffer)[kPromptTextCapacity], std::string_view before, std::string_view origin,
                      std::string_view after) {
  buffer[0] = '\0';
  std::size_t total = before.size() + origin.size() + after.size();
  if (total >= kPromptTextCapacity) return false;
  std::memcpy(buffer, before.data(), before.size());
  std::memcpy(buffer + before.size(), origin.data(), origin.size());
  std::memcpy(buffer + before.size() + origin.size(), after.data(), after.size());
  buffer[total] = '\0';
  return true;
}

// A tool page counts only while it is the active tab, so a request from one in the background is
// refused.
bool isToolPageRequest(const SiteContext& context, std::uint64_t tabId) {
  SiteTab active;
  if (context.tabs->isShuttingDown() || !activeSiteTab(context, active)) return false;
  return active.id == tabId && active.internalPage && !context.shell->isPrivateWindow();
}

// True for the first block in a row on a tab, which is when the toast is shown. Three blocks on
// tab 7 count 1, 2, 3 and return true, false, false; one on tab 9 then replaces the record, counts
// 1 and returns true.
bool recordBlockedPopup(SiteRuleState& rules, std::uint64_t tabId, std::string_view address) {
  BlockedPopupRecord& record = rules.blocked;
  bool first = !(record.present && record.tabId == tabId);
  // Stays at the maximum instead of wrapping to 0.
  std::uint32_t count = first ? 1 : (record.count == UINT32_MAX ? UINT32_MAX : record.count + 1);
  // Each block takes a new id, so a request that still carries the id of an earlier popup no
  // longer matches.
  std::uint64_t id = nextSiteToolRevision(rules);
  record.present = 1;
  record.tabId = tabId;
  record.id = id;
  record.count = count;
  // Clears the rest of a longer earlier address. A new address that is too long is cut to leave
  // room for the NUL.
  std::memset(record.url, 0, sizeof record.url);
  std::memcpy(record.url, address.data(), address.size() < sizeof record.url ? address.size() : sizeof record.url - 1);
  return first;
}

void noteBlockedPopup(const SiteContext& context, std::uint64_t tabId, std::string_view openerAddress,
                      std::string_view targetAddress, bool userGesture) {
  SiteTab active;
  if (context.tabs->isShuttingDown() || !activeSiteTab(context, active)) return;
  if (active.id != tabId || active.internalPage) return;
  if (!normalizeOrigin(targetAddress).valid) return;
  OriginBuffer opener = normalizeOrigin(openerAddress);
  if (!opener.valid) return;
  // With nobody managing popups, a user gesture is the sole test and nothing is recorded.
  if (context.shell->isPrivateWindow() || !hasActivePermission(*context.plugins, Permission::PopupsManage)) {
    if (userGesture) openPopupTarget(context, targetAddress);
    return;
  }
  bool record = false;
  bool open = false;
  // Block records even a clicked popup. Automatic opens on a gesture and otherwise records. Allow
  // opens without a gesture too, provided the page has committed.
  switch (popupModeForOrigin(siteRules(context), opener.view())) {
    case PopupMode::Block:
      record = active.committed;
      break;
    case PopupMode::Automatic:
      open = userGesture;
      record = !userGesture && active.committed;
      break;
    case PopupMode::Allow:
      open = userGesture || active.committed;
      break;
  }
  if (open) openPopupTarget(context, targetAddress);
  // The record is updated first and on each block; only the toast depends on the result.
  if (record && recordBlockedPopup(siteRules(context), tabId, targetAddress)) {
    context.shell->showToast(kPopupBlockedTitle, kPopupBlockedText);
  }
}

bool openBlockedPopupOnce(const SiteContext& context, std::string_view pluginId, std::uint64_t tabId,
                          std::uint64_t blockedId) {
  // Run before and after the dialog, since the tool page, the permission and the free tab can all
  // be gone by then.
  auto usable = [&] {
    return isToolPageRequest(context, tabId) && pluginHolds(context, pluginId, Permission::PopupsManage) &&
           canOpenParkedTab(context, kMaxTabs);
  };
  if (!usable()) return false;
  PopupRuleItem items[kRuleTableCapacity];
  char target[321];
  SiteRuleState& rules = siteRules(context);
  PopupStatus status = getPopupStatus(rules, tabId, pluginId, items, target);
  if (!status.blocked || status.blockedId != blockedId) return false;
  char text[kPromptTextCapacity];
  if (!formatPromptText(text, "打开刚才拦截的链接？目标站点为 ", status.blockedTarget, "。")) return false;
  if (!context.shell->showConfirmDialog(kOpenPopupTitle, text)) return false;
  if (!usable()) return false;
  // The rules are read afresh after the dialog. If another popup was blocked meanwhile, its id
  // differs and nothing opens, so the user never gets an address other than the one confirmed.
  const SiteToolContext& tool = rules.context;
  BlockedPopupRecord& record = rules.blocked;
  if (!tool.valid || tool.toolTabId != tabId || fieldText(tool.pluginId) != pluginId) return false;
  if (!record.present || record.tabId != tool.siteTabId || record.id != blockedId) return false;
  context.tabs->parkNewTabAddress(fieldText(record.url));
  // Clearing the record makes the permission good for one opening. It must follow the parking,
  // which reads the address from this record.
  record = BlockedPopupRecord{};
  return true;
}

bool allowPopupsForOrigin(const SiteContext& context, std::string_view pluginId, std::uint64_t tabId,
                          std::string_view origin, bool confirm) {
  return confirmToolPageChange(context, pluginId, tabId, origin, confirm, Permission::PopupsManage, kAllowPopupsTitle,
                               "允许 ", " 在当前标签中自动打开新标签页？");
}

bool confirmSoundAutoplay(const SiteContext& context, std::string_view pluginId, std::uint64_t tabId,
                          std::string_view origin, bool confirm) {
  return confirmToolPageChange(context, pluginId, tabId, origin, confirm, Permission::SiteSettingsAutoplay,
                               kAllowAutoplayTitle, "允许 ", " 自动播放有声音的媒体？");
}

// Answers whether the change may go ahead and writes no rule itself. Without `confirm` no dialog
// is shown.
bool setNotificationModeWithConfirmation(const SiteContext& context, std::string_view pluginId,
                                         std::uint64_t tabId, std::string_view origin, bool confirm) {
  bool allowed = canSetNotificationsFromTool(context, pluginId, tabId);
  if (!confirm || !allowed) return allowed;
  if (!confirmSiteNotifications(context, origin)) return false;
  return canSetNotificationsFromTool(context, pluginId, tabId);
}

bool setSiteSoundMuted(const SiteContext& context, std::string_view pluginId, std::uint64_t tabId) {
  if (!isToolPageRequest(context, tabId)) return false;
  return pluginHolds(context, pluginId, Permission::SiteSettingsSound);
}

bool notificationPromptsEnabled(const SiteContext& context) {
  return siteToolActive(context) && notificationsHeldBySiteTool(context);
}

// A stored decision is final and answers without a dialog. Only a yes is stored: after a no, the
// next request from the page asks again.
bool onNotificationRequest(const SiteContext& context, std::uint64_t tabId, std::string_view origin) {
  OriginBuffer normal = normalizeOrigin(origin);
  if (!normal.valid || !isActivePageOrigin(context, tabId, normal.view())) return false;
  NotificationMode stored = notificationModeForOrigin(siteRules(context), normal.view());
  if (stored == NotificationMode::Allow) return true;
  if (stored == NotificationMode::Block) return false;
  SiteTab before;
  // The result can be ignored because isActivePageOrigin has just found the active tab.
  activeSiteTab(context, before);
  std::uint64_t navigation = before.navigationCounter;
  if (!confirmSiteNotifications(context, normal.view())) return false;
  SiteTab after;
  // The origin alone would miss a reload or a move within the same site during the dialog; the
  // navigation counter catches both, so the yes is not handed to another page.
  if (!isActivePageOrigin(context, tabId, normal.view()) || !activeSiteTab(context, after) ||
      after.navigationCounter != navigation) {
    return false;
  }
  Arena arena(1u << 20);
  // Stored before the engine is told, so a failed write leaves the permission unreported and the
  // request refused.
  if (!setNotificationRule(siteRules(context), arena, *context.files, normal.view(), NotificationMode::Allow)) {
    return false;
  }
  context.shell->setNotificationPermission(normal.view(), 1);
  return true;
}

// Never asks the user: a page without a stored Allow gets false.
bool notificationModeForPage(const SiteContext& context, std::uint64_t tabId, std::string_view origin) {
  return isActivePageOrigin(context, tabId, origin) &&
         notificationModeForOrigin(siteRules(context), origin) == NotificationMode::Allow;
}

// Meant to be called with index 0, 1, 2 and so on. The result 0 stands for the end of the table,
// for prompts being off and for an origin that does not fit; `allowed` is not written then.
std::size_t collectNotificationPermissions(const SiteContext& context, std::size_t index, char* buffer,
                                           std::size_t capacity, bool& allowed) {
  if (!notificationPromptsEnabled(context)) return 0;
  const NotificationRuleTable& table = siteRules(context).notifications;
  if (index >= table.count) return 0;
  std::string_view origin = originSlice(table.entries[index].origin);
  if (origin.size() >= capacity) return 0;
  std::memcpy(buffer, origin.data(), origin.size());
  buffer[origin.size()] = '\0';
  allowed = table.entries[index].mode == static_cast<std::uint32_t>(NotificationMode::Allow);
  return origin.size();
}

// With `storedDecisions` false each listed origin is reported as 2, even one whose rule is Allow;
// with it true, Allow rules give 1 and the others 2.
void reportNotificationRules(const SiteContext& context, bool storedDecisions) {
  const NotificationRuleTable& table = siteRules(context).notifications;
  for (std::size_t i = 0; i < table.count; ++i) {
    const bool allowed = table.entries[i].mode == static_cast<std::uint32_t>(NotificationMode::Allow);
    context.shell->setNotificationPermission(originSlice(table.entries[i].origin), storedDecisions && allowed ? 1 : 2);
  }
}

bool isSiteSoundControlActive(const SiteContext& context) { return soundControlActive(context); }

// Without a stored autoplay rule this is false even if a plug-in holds the permission.
bool isAutoplayControlActive(const SiteContext& context) {
  return !context.tabs->isShuttingDown() && siteRules(context).autoplay.count != 0 &&
         hasActivePermission(*context.plugins, Permission::SiteSettingsAutoplay);
}

bool isOriginMuted(const SiteContext& context, std::string_view address) {
  if (!soundControlActive(context)) return false;
  OriginBuffer origin = normalizeOrigin(address);
  return origin.valid && findMutedOrigin(siteRules(context).muted, origin.view()).found;
}

// Looks at the rules alone, without the permission test of isAutoplayControlActive. An address
// without a valid origin gets Automatic.
AutoplayMode autoplayPolicyForUrl(const SiteRuleState& rules, std::string_view address) {
  OriginBuffer origin = normalizeOrigin(address);
  if (!origin.valid) return AutoplayMode::Automatic;
  return autoplayModeForOrigin(rules, origin.view());
}

// When sound control is off, the address stays empty and the view is set to unmuted. That is how a
// mute ends after its permission or the last rule is gone.
void applySiteMuteToView(const SiteContext& context, EngineView* view, bool internalPage) {
  if (internalPage) return;
  char address[kAddressBufferCapacity] = {};
  if (soundControlActive(context)) context.shell->copyCommittedUrl(view, address, sizeof address);
  context.shell->setTabMuted(view, isOriginMuted(context, fieldText(address)));
}

// Goes through all tabs because several can show the same origin; the strip is refreshed once at
// the end.
void applyMutedSitesToTabs(const SiteContext& context) {
  for (std::size_t i = 0; i < context.tabs->tabCount(); ++i) {
    SiteTab tab = context.tabs->tabAt(i);
    if (tab.committed && tab.view != nullptr) applySiteMuteToView(context, tab.view, tab.internalPage);
  }
  context.tabs->refreshTabStrip();
}

SoundToggleResult toggleSiteSound(const SiteContext& context, std::string_view pluginId, std::uint64_t tabId,
                                  std::uint64_t navigationCounter) {
  if (context.shell->isPrivateWindow()) return SoundToggleResult::Unavailable;
  if (!pluginHolds(context, pluginId, Permission::SiteSettingsSound) ||
      !hasActivePermission(*context.plugins, Permission::SiteSettingsSound)) {
    return SoundToggleResult::Unavailable;
  }
  SiteTab active;
  if (!activeSiteTab(context, active)) return SoundToggleResult::Unavailable;
  // The id and navigation counter tie the command to the page it was given for; after a navigation
  // it is refused, so it cannot mute the site that came next.
  bool commandView = active.id == tabId && active.navigationCounter == navigationCounter && active.committed &&
                     active.live && !active.internalPage && active.view != nullptr && isHttpAddress(active.address);
  if (!commandView) return SoundToggleResult::Unavailable;
  char committed[kAddressBufferCapacity] = {};
  context.shell->copyCommittedUrl(active.view, committed, sizeof committed);
  OriginBuffer origin = normalizeOrigin(fieldText(committed));
  if (!origin.valid) return SoundToggleResult::Unavailable;
  bool wasMuted = findMutedOrigin(siteRules(context).muted, origin.view()).found;
  Arena arena(1u << 20);
  // Stores the opposite of the state read just before. A full table is reported apart from other
  // failures, as LimitReached.
  Status changed = setOriginMuted(siteRules(context), arena, *context.files, origin.view(), !wasMuted);
  if (!changed) {
    return changed.error() == Error::LimitExceeded ? SoundToggleResult::LimitReached : SoundToggleResult::Unavailable;
  }
  // Reached only once the rule is stored, so tabs do not change sound after a failed write.
  applyMutedSitesToTabs(context);
  return wasMuted ? SoundToggleResult::Unmuted : SoundToggleResult::Muted;
}

}  // namespace vell
