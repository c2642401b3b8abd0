#include "shell/api_browsing.h"

#include "pluginapi/library_stores.h"
#include "profile/site_prompts.h"
#include "profile/site_tools.h"
#include "profile/zoom_store.h"
#include "shell/platform.h"

namespace vell {
namespace {

class ProgramSiteRules final : public SiteRuleServices {
 public:
  bool openPopupsPage(std::string_view, std::uint64_t) override { return false; }
  PopupStatus getPopupStatus(std::uint64_t, std::string_view, std::span<PopupRuleItem, kRuleTableCapacity> items,
                             char (&target)[321]) override {
    target[0] = '\0';
    PopupStatus status;
    status.ruleCount = listPopupRules(popupRuleTable(), items);
    return status;
  }
  bool allowPopupsForOrigin(std::string_view, std::uint64_t, std::string_view, bool) override { return false; }
  PopupMode popupModeForOrigin(std::string_view origin) override { return vell::popupModeForOrigin(origin); }
  Status setPopupRule(Arena& arena, std::string_view origin, PopupMode mode) override {
    return vell::setPopupRule(arena, windowsFileAccess(), origin, mode);
  }
  bool openBlockedPopupOnce(std::string_view, std::uint64_t, std::uint64_t) override { return false; }
  std::optional<std::string_view> siteToolContextFor(std::uint64_t tabId, std::string_view pluginId) override {
    return vell::siteToolContextFor(tabId, pluginId);
  }
  std::uint32_t getSiteSettingsCurrent(std::uint64_t, std::string_view, std::uint64_t& revision) override {
    revision = 0;
    return 0;
  }
  bool openSiteTool(std::uint64_t, std::string_view, std::uint64_t, std::uint32_t) override { return false; }
  std::uint8_t pauseFilteringForSite(std::uint64_t, std::string_view, std::uint64_t, bool) override {
    return static_cast<std::uint8_t>(FilterPauseResult::Unavailable);
  }
  Result<FilterSiteStatus> activeFilterHost(Arena&, std::string_view) override { return FilterSiteStatus{}; }
  AutoplayMode autoplayModeForOrigin(std::string_view origin) override { return vell::autoplayModeForOrigin(origin); }
  std::size_t listAutoplayRules(std::span<OriginModeItem, kRuleTableCapacity> items) override {
    return listOriginModeRules(autoplayRuleTable(), items);
  }
  bool confirmSoundAutoplay(std::string_view, std::uint64_t, std::string_view, bool) override { return false; }
  Status setAutoplayRule(Arena& arena, std::string_view origin, AutoplayMode mode) override {
    return vell::setAutoplayRule(arena, windowsFileAccess(), origin, mode);
  }
  bool hasNotificationManager() override { return false; }
  bool notificationPromptsEnabled() override { return false; }
  NotificationMode notificationModeForOrigin(std::string_view origin) override {
    return vell::notificationModeForOrigin(origin);
  }
  std::size_t listNotificationRules(std::span<OriginModeItem, kRuleTableCapacity> items) override {
    return listOriginModeRules(notificationRuleTable(), items);
  }
  bool setNotificationModeWithConfirmation(std::string_view, std::uint64_t, std::string_view, bool) override {
    return false;
  }
  Status setNotificationRule(Arena& arena, std::string_view origin, NotificationMode mode) override {
    return vell::setNotificationRule(arena, windowsFileAccess(), origin, mode);
  }
  void setNotificationPermission(std::string_view, std::uint32_t) override {}
  bool isOriginMuted(std::string_view origin) override { return findMutedOrigin(mutedSiteList(), origin).found; }
  std::size_t listMutedOrigins(std::span<std::string_view, kRuleTableCapacity> items) override {
    return vell::listMutedOrigins(mutedSiteList(), items);
  }
  bool setSiteSoundMuted(std::string_view, std::uint64_t) override { return false; }
  Status setOriginMuted(Arena& arena, std::string_view origin, bool muted) override {
    return vell::setOriginMuted(arena, windowsFileAccess(), origin, muted);
  }
  void applyMutedSitesToTabs() override {}
  std::uint8_t toggleSiteSound(std::string_view, std::uint64_t, std::uint64_t) override {
    return static_cast<std::uint8_t>(SoundToggleResult::Unavailable);
  }
  std::uint16_t zoomPercentForOrigin(std::string_view origin) override { return vell::zoomPercentForOrigin(origin); }
  Result<ZoomRulePage> listZoomRules(Arena& arena, const ZoomRuleQuery& query,
                                     std::optional<std::string_view> currentOrigin,
                                     std::span<ZoomRuleRecord, kZoomPageLimit> records) override {
    return vell::listZoomRules(arena, query, currentOrigin, records);
  }
  Result<FilterStatus> getFilterStatus(Arena&, std::string_view) override { return FilterStatus{}; }
  Status setFilterSitePaused(Arena&, std::string_view, const FilterSiteParams&) override {
    return fail(Error::NotSelected);
  }
};

// The link actions' host is also the bookmark bar the stores refresh.
class ProgramTabs final : public TabServices, public LinkActionHost, public DownloadHost, public LibraryShell {
 public:
  std::size_t listMediaTabs(std::uint32_t, std::span<MediaRow>) override { return 0; }
  std::uint8_t controlTabMedia(std::uint64_t, std::string_view, std::uint64_t, std::uint64_t, std::uint8_t) override {
    return 2;
  }
  std::uint8_t runTabAction(std::uint64_t, std::uint8_t) override { return 4; }
  std::optional<std::uint32_t> muteTabSelection(std::uint64_t, bool) override { return std::nullopt; }
  bool openTabSearch(std::uint64_t) override { return false; }
  bool selectTabByNumber(std::uint32_t) override { return false; }
  std::optional<CloseCount> collectOtherTabs(std::uint64_t, bool) override { return std::nullopt; }
  std::optional<CloseCount> closeSelectedTabs(std::uint64_t) override { return std::nullopt; }
  std::uint8_t reorderTab(const TabMove&) override { return 1; }
  bool openTabGroupsPage(std::string_view, std::uint64_t) override { return false; }
  std::uint8_t createGroupForTab(std::uint64_t) override { return 1; }
  std::uint8_t removeTabFromGroup(std::uint64_t) override { return 1; }
  std::optional<GroupState> groupStateForTab(std::uint64_t, std::string_view,
                                             std::span<GroupRow, kGroupRowLimit>) override {
    return std::nullopt;
  }
  std::uint8_t assignTabToGroup(std::uint64_t, std::string_view, std::uint32_t) override { return 1; }
  SelectionGroupOutcome applySelectionToGroup(std::uint64_t, std::uint8_t, std::uint32_t) override { return {}; }
  std::uint8_t updateTabGroup(std::uint64_t, std::string_view, std::uint32_t, std::string_view, std::uint8_t,
                              bool) override {
    return 1;
  }
  std::uint8_t dissolveTabGroup(std::uint64_t, std::string_view, std::uint32_t) override { return 1; }
  std::size_t listClosedTabs(std::span<ClosedTabRow, kClosedTabRows>) override { return 0; }
  std::uint8_t reopenClosedTab(std::uint64_t, std::optional<std::uint32_t>) override { return 3; }
  void clearClosedTabs() override {}
  SessionStatusFacts getSessionStatus() override { return {}; }
  bool hasSessionFile() override { return false; }
  void applyStartupPreferences(std::uint8_t, std::span<const std::string_view>) override {}
  std::uint8_t restoreSessionForTab(std::uint64_t) override { return 3; }
  bool writeEmptySession() override { return false; }
  std::uint8_t appendDormantTab(std::string_view, std::string_view) override { return 6; }
  bool loadInTab(std::uint64_t, std::string_view) override { return false; }
  void refreshTabStrip() override {}
  void refreshBookmarkBar() override {}
  bool bookmarkBarOwnerActive() override { return false; }
  bool activePageMayOpenDownloads(std::string_view, std::uint64_t) override { return false; }
  bool activePageMaySetDownloadPrefs(std::string_view, std::uint64_t) override { return false; }
  std::uint8_t openDownloadedFile(std::string_view, std::uint64_t, std::uint32_t) override { return 4; }
  std::uint8_t retryDownload(std::uint64_t, std::uint32_t) override { return 1; }

  // Link actions act on no link until the link menu is wired.
  bool isMenuContextCurrent(const LinkMenuContext&) override { return false; }
  bool copyTextToClipboard(std::string_view) override { return false; }
  std::uint8_t appendDormantTab(const LinkMenuContext&) override { return 6; }
  bool isPrivateWindow() override { return vell::isPrivateWindow(); }

  // No live download slot: every stored row reads as finished or interrupted.
  std::span<DownloadSlot> downloadSlots() override { return {}; }
  void writeDownloadProgress(DownloadSlot&) override {}
  bool cancelEngineDownload(std::uint32_t) override { return false; }
  std::uint64_t processStartTime(std::uint32_t) override { return 0; }
  std::uint32_t currentProcessId() override { return 0; }
  bool revealInFolder(const char*) override { return false; }

  std::optional<std::string_view> userDownloadsFolder(char (&)[4097]) override { return std::nullopt; }
  int pickDownloadFolder(std::string_view, char (&folder)[4097]) override {
    folder[0] = '\0';
    return -1;
  }
};

}  // namespace

ApiBrowsingNeighbours apiBrowsingNeighbours() {
  static ProgramSiteRules siteRules;
  static ProgramTabs tabs;
  static StoreLibrary library{LibraryHosts{.bar = static_cast<LinkActionHost*>(&tabs),
                                                      .links = &tabs,
                                                      .downloads = &tabs,
                                                      .files = &windowsFileAccess(),
                                                      .shell = &tabs,
                                                      .transfer = {}}};
  return {&siteRules, &tabs, &library};
}

}  // namespace vell
