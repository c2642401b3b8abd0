// Recording fakes of the site-rule, tab and library services: each appends
// one line per operation to `calls` and answers what the test set.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pluginapi/services.h"
#include "profile/site_prompts.h"
#include "profile/site_tools.h"

namespace vell::testing {

// Joins ids with commas and no spaces, so {4, 9} becomes "4,9" and an empty span gives an empty
// string. The separator is chosen while text is still empty, which keeps a comma off the front.
inline std::string joinIds(std::span<const std::uint32_t> ids) {
  std::string text;
  for (const std::uint32_t id : ids) text += (text.empty() ? "" : ",") + std::to_string(id);
  return text;
}

// Rule setters write to the same vectors that the mode lookups and lists read, so a test can set a
// rule through the interface and read it back. Page, prompt and toggle operations are scripted:
// they log the call and answer from a flag or result field without changing the rules.
struct FakeSiteRules final : SiteRuleServices {
  std::vector<std::string> calls;
  // Operations that log do so before they work out their answer, so refused and failed calls
  // appear in `calls` too. A test that counts lines must allow for that.
  void record(std::string line) { calls.push_back(std::move(line)); }

  // The site tool's context.
  std::uint64_t contextTab = 0;
  std::string contextPlugin = "example.plugin";
  // Has three states: unset means the tab has no site-tool context, an empty string means a
  // context without an origin, and other text is the current origin. getPopupStatus treats the
  // first two alike.
  std::optional<std::string> contextOrigin;
  // Zero stands for no current settings: getSiteSettingsCurrent then reports no tools and
  // openSiteTool refuses, whatever `tools` and `toolOpens` say.
  std::uint64_t revision = 0;
  std::uint32_t tools = 0;
  bool popupsPageOpens = true;
  bool userAccepts = true;      // the answer to every prompt
  bool conditionsHold = true;   // tab, window and permission as the operations test them
  // When set, the popup, autoplay, notification and mute setters fail with it before touching
  // their table, so the old rules stay readable.
  std::optional<Error> storeError;
  bool blockedOpens = true;
  bool toolOpens = true;
  FilterPauseResult filterPause = FilterPauseResult::Applied;
  std::optional<FilterSiteStatus> filterHost;
  std::string filterHostText;
  std::optional<std::string> filterPausedBy;

  std::vector<std::pair<std::string, PopupMode>> popupRules;
  // Unset means nothing was blocked, in which case getPopupStatus leaves the blocked fields at
  // their defaults.
  std::optional<std::pair<std::uint64_t, std::uint32_t>> blocked;  // id, count
  std::string blockedTarget;
  std::vector<std::pair<std::string, std::uint32_t>> autoplayRules;
  std::vector<std::pair<std::string, std::uint32_t>> notificationRules;
  std::vector<std::string> mutedOrigins;
  bool notificationManager = true;
  bool promptsEnabled = true;
  SoundToggleResult soundToggle = SoundToggleResult::Muted;
  // Keyed by origin in sorted order, which gives listZoomRules a stable order to page through.
  std::map<std::string, std::uint16_t> zoomRows;
  std::optional<Error> zoomListError;

  bool filterPreferred = false;
  bool filterActive = false;
  std::vector<std::string> pausedHosts;
  std::optional<Error> filterError;
  std::optional<Error> setSiteError;

  // Returns the numeric mode of the first row with this exact origin, or 0 when there is none.
  // Zero is therefore the mode of an origin without a rule, matching storeRule, which deletes a
  // row instead of storing zero.
  template <typename Rules>
  static std::uint32_t modeOf(const Rules& rules, std::string_view origin) {
    for (const auto& [o, mode] : rules) {
      if (o == origin) return static_cast<std::uint32_t>(mode);
    }
    return 0;
  }
  // Shared by the three mode tables. An existing row is replaced in place, so an origin keeps one
  // row and its position in the list.
  template <typename Rules, typename Mode>
  Status storeRule(Rules& rules, std::string_view origin, Mode mode, bool removeAtZero) {
    if (storeError) return fail(*storeError);
    for (auto it = rules.begin(); it != rules.end(); ++it) {
      if (it->first != origin) continue;
      // Mode zero means no rule, so the row goes away instead of staying as a zero entry that the
      // list functions would still return. Returning straight after the erase also matters,
      // because the erase invalidates the iterator.
      if (removeAtZero && static_cast<std::uint32_t>(mode) == 0) rules.erase(it); else it->second = mode;
      return {};
    }
    // Clearing a rule that does not exist succeeds, even when the table is full, because this
    // comes before the capacity test.
    if (removeAtZero && static_cast<std::uint32_t>(mode) == 0) return {};
    // Reached just for a new origin with a mode to store, so a full table still accepts changes to
    // the origins it already holds.
    if (rules.size() == kRuleTableCapacity) return fail(Error::LimitExceeded);
    rules.emplace_back(std::string(origin), mode);
    return {};
  }
  // The log line gains " ask" when a prompt was requested. The conditions must hold either way,
  // while userAccepts counts only with a prompt: if conditionsHold is true and userAccepts is
  // false, confirm=false gives true and confirm=true gives false. No rule is stored here; that
  // takes a separate setter call.
  bool confirmation(std::string_view name, std::string_view origin, bool confirm) {
    record(std::string(name) + " " + std::string(origin) + (confirm ? " ask" : ""));
    return conditionsHold && (!confirm || userAccepts);
  }

  bool openPopupsPage(std::string_view pluginId, std::uint64_t tabId) override {
    // The id is read through its pointer up to the terminating NUL, not by the view's length, so
    // callers must pass NUL-terminated text. The same holds wherever this header builds a string
    // from data().
    record("openPopupsPage " + std::string(pluginId.data()) + " " + std::to_string(tabId));
    return popupsPageOpens;
  }
  PopupStatus getPopupStatus(std::uint64_t tabId, std::string_view pluginId,
                             std::span<PopupRuleItem, kRuleTableCapacity> items, char (&target)[321]) override {
    PopupStatus status;
    // The loop has no bound of its own, so a test that fills popupRules directly must stay within
    // kRuleTableCapacity. The other list functions that fill a fixed span from a rule vector rely
    // on the same limit.
    for (const auto& [origin, mode] : popupRules) items[status.ruleCount++] = {origin, mode};
    const auto origin = siteToolContextFor(tabId, pluginId);
    // The rules are already listed at this point, so a caller with the wrong tab or plug-in, or
    // with an empty origin, still gets them, but no current origin and no blocked popup.
    if (!origin || origin->empty()) return status;
    status.currentOrigin = origin;
    if (blocked) {
      status.blocked = true;
      status.blockedId = blocked->first;
      status.blockedCount = blocked->second;
      // Copies at most 320 characters, which leaves the last of the 321 bytes untouched. copy
      // writes no terminator, so the caller must hand in a zeroed buffer for the text to end where
      // it should.
      blockedTarget.copy(target, 320);
      status.blockedTarget = fieldText(target);
    }
    return status;
  }
  bool allowPopupsForOrigin(std::string_view, std::uint64_t, std::string_view origin, bool confirm) override {
    return confirmation("allowPopupsForOrigin", origin, confirm);
  }
  PopupMode popupModeForOrigin(std::string_view origin) override {
    return static_cast<PopupMode>(modeOf(popupRules, origin));
  }
  Status setPopupRule(Arena&, std::string_view origin, PopupMode mode) override {
    record("setPopupRule " + std::string(origin) + " " + std::string(popupModeWord(mode)));
    // The row holds the PopupMode itself, while the autoplay and notification tables hold plain
    // numbers. storeRule and modeOf cast to a number, so both kinds work.
    return storeRule(popupRules, origin, mode, true);
  }
  bool openBlockedPopupOnce(std::string_view, std::uint64_t tabId, std::uint64_t id) override {
    record("openBlockedPopupOnce " + std::to_string(tabId) + " " + std::to_string(id));
    // Succeeds only for the id in `blocked`, and leaves that entry set. A test that wants the
    // popup gone afterwards resets the field itself.
    return blockedOpens && blocked && blocked->first == id;
  }
  // Both the tab and the plug-in must match the configured context. The returned view points into
  // contextOrigin, so it is good only until the test changes that field.
  std::optional<std::string_view> siteToolContextFor(std::uint64_t tabId, std::string_view pluginId) override {
    if (!contextOrigin || tabId != contextTab || pluginId != contextPlugin) return std::nullopt;
    return std::string_view(*contextOrigin);
  }
  std::uint32_t getSiteSettingsCurrent(std::uint64_t, std::string_view, std::uint64_t& out) override {
    // The revision is written even when it is zero, so the caller's variable always ends up
    // defined. Tab and plug-in are not compared with the context here.
    out = revision;
    return revision == 0 ? 0 : tools;
  }
  bool openSiteTool(std::uint64_t tabId, std::string_view, std::uint64_t rev, std::uint32_t tool) override {
    // The tool number indexes the word table before any check, so it must be a valid index even in
    // a test that expects a refusal.
    record("openSiteTool " + std::to_string(tabId) + " " + std::to_string(rev) + " " +
           std::string(kSiteToolWords[static_cast<std::size_t>(tool)]));
    // A stale revision is refused: with revision 7, a request carrying 6 fails and one carrying 7
    // succeeds if toolOpens is set. The last test stops 0 from matching an unset revision.
    return toolOpens && rev == revision && revision != 0;
  }
  std::uint8_t pauseFilteringForSite(std::uint64_t tabId, std::string_view, std::uint64_t rev,
                                     bool enabled) override {
    record("pauseFilteringForSite " + std::to_string(tabId) + " " + std::to_string(rev) + (enabled ? " on" : " off"));
    // Returns the scripted result and leaves pausedHosts and filterPausedBy alone, so a later
    // status query shows a pause only if the test sets it.
    return static_cast<std::uint8_t>(filterPause);
  }
  Result<FilterSiteStatus> activeFilterHost(Arena&, std::string_view) override {
    // No filter host is a successful result with a default status, not an error, so callers have
    // to look at the status itself.
    if (!filterHost) return FilterSiteStatus{};
    FilterSiteStatus status = *filterHost;
    // found and host are overwritten here, so values a test puts in those two members of
    // filterHost have no effect. pausedBy is replaced only when filterPausedBy is set.
    status.found = true;
    status.host = filterHostText;
    if (filterPausedBy) status.pausedBy = std::string_view(*filterPausedBy);
    return status;
  }

  AutoplayMode autoplayModeForOrigin(std::string_view origin) override {
    return static_cast<AutoplayMode>(modeOf(autoplayRules, origin));
  }
  std::size_t listAutoplayRules(std::span<OriginModeItem, kRuleTableCapacity> items) override {
    std::size_t count = 0;
    for (const auto& [origin, mode] : autoplayRules) items[count++] = {origin, mode};
    return count;
  }
  bool confirmSoundAutoplay(std::string_view, std::uint64_t, std::string_view origin, bool confirm) override {
    return confirmation("confirmSoundAutoplay", origin, confirm);
  }
  Status setAutoplayRule(Arena&, std::string_view origin, AutoplayMode mode) override {
    record("setAutoplayRule " + std::string(origin) + " " + std::string(autoplayModeWord(mode)));
    // The mode is turned into a number first because autoplayRules stores numbers;
    // autoplayModeForOrigin casts it back.
    return storeRule(autoplayRules, origin, static_cast<std::uint32_t>(mode), true);
  }
  bool hasNotificationManager() override { return notificationManager; }
  bool notificationPromptsEnabled() override { return promptsEnabled; }
  NotificationMode notificationModeForOrigin(std::string_view origin) override {
    return static_cast<NotificationMode>(modeOf(notificationRules, origin));
  }
  std::size_t listNotificationRules(std::span<OriginModeItem, kRuleTableCapacity> items) override {
    std::size_t count = 0;
    for (const auto& [origin, mode] : notificationRules) items[count++] = {origin, mode};
    return count;
  }
  bool setNotificationModeWithConfirmation(std::string_view, std::uint64_t, std::string_view origin,
                                           bool confirm) override {
    return confirmation("setNotificationModeWithConfirmation", origin, confirm);
  }
  Status setNotificationRule(Arena&, std::string_view origin, NotificationMode mode) override {
    record("setNotificationRule " + std::string(origin) + " " + std::string(notificationModeWord(mode)));
    return storeRule(notificationRules, origin, static_cast<std::uint32_t>(mode), true);
  }
  void setNotificationPermission(std::string_view origin, std::uint32_t decision) override {
    // Only logged. The decision does not reach notificationRules, so notificationModeForOrigin
    // answers as before.
    record("setNotificationPermission " + std::string(origin) + " " + std::to_string(decision));
  }
  bool isOriginMuted(std::string_view origin) override {
    for (const auto& muted : mutedOrigins) {
      if (muted == origin) return true;
    }
    return false;
  }
  std::size_t listMutedOrigins(std::span<std::string_view, kRuleTableCapacity> items) override {
    std::size_t count = 0;
    // The items are views into the strings of mutedOrigins, so they must be used before the list
    // is next changed.
    for (const auto& origin : mutedOrigins) items[count++] = origin;
    return count;
  }
  bool setSiteSoundMuted(std::string_view, std::uint64_t tabId) override {
    record("setSiteSoundMuted " + std::to_string(tabId));
    // Reports whether the conditions hold but mutes nothing. The list changes through
    // setOriginMuted.
    return conditionsHold;
  }
  Status setOriginMuted(Arena&, std::string_view origin, bool muted) override {
    record("setOriginMuted " + std::string(origin) + (muted ? " on" : " off"));
    if (storeError) return fail(*storeError);
    // Erasing first prevents duplicates and frees the origin's own slot, so muting an already
    // muted origin works even with a full table. It also moves that origin to the end of the list.
    // Unmuting an origin that is not listed succeeds and changes nothing.
    std::erase(mutedOrigins, std::string(origin));
    if (muted) {
      if (mutedOrigins.size() == kRuleTableCapacity) return fail(Error::LimitExceeded);
      mutedOrigins.emplace_back(origin);
    }
    return {};
  }
  void applyMutedSitesToTabs() override { record("applyMutedSitesToTabs"); }
  std::uint8_t toggleSiteSound(std::string_view pluginId, std::uint64_t tabId, std::uint64_t navigation) override {
    record("toggleSiteSound " + std::string(pluginId.data()) + " " + std::to_string(tabId) + " " +
           std::to_string(navigation));
    // The answer is scripted: mutedOrigins is neither read nor changed, so isOriginMuted can
    // differ from the result returned here.
    return static_cast<std::uint8_t>(soundToggle);
  }
  std::uint16_t zoomPercentForOrigin(std::string_view origin) override {
    // The map compares std::string keys, so the view has to be converted for the lookup. An origin
    // without a row is at 100 percent.
    const auto found = zoomRows.find(std::string(origin));
    return found == zoomRows.end() ? 100 : found->second;
  }
  // Filters by substring, then skips to the offset, then fills up to one page. The offset counts
  // matching rows, not rows of the whole map.
  Result<ZoomRulePage> listZoomRules(Arena& arena, const ZoomRuleQuery& query,
                                     std::optional<std::string_view> currentOrigin,
                                     std::span<ZoomRuleRecord, kZoomPageLimit> records) override {
    record("listZoomRules " + std::string(query.filter) + " " + std::to_string(query.offset));
    if (zoomListError) return fail(*zoomListError);
    ZoomRulePage page;
    page.currentOrigin = currentOrigin;
    // Looked up in the full map, so the current origin's zoom is right even when the filter or the
    // page leaves that origin out.
    page.currentPercent = currentOrigin ? zoomPercentForOrigin(*currentOrigin) : 100;
    std::size_t index = 0;
    for (const auto& [origin, percent] : zoomRows) {
      // An empty filter is found at position 0 of any origin, so it keeps all rows.
      if (origin.find(query.filter) == std::string::npos) continue;
      // The index grows for skipped rows as well. With offset 2 and matches a, b, c, the indexes 0
      // and 1 are passed over and c is the first row returned.
      if (index++ < query.offset) continue;
      // Tested only once a further match is in hand, so a page that is exactly full with nothing
      // after it does not claim more rows.
      if (page.count == kZoomPageLimit) {
        page.more = true;
        page.next = query.offset + kZoomPageLimit;
        break;
      }
      records[page.count++] = {arena.copyText(origin), percent};
    }
    // An offset smaller than a page goes back to 0 instead of being subtracted, which would wrap
    // around for an unsigned offset. The first page gets no previous link.
    if (query.offset != 0) page.previous = query.offset < kZoomPageLimit ? 0 : query.offset - kZoomPageLimit;
    return page;
  }
  Result<FilterStatus> getFilterStatus(Arena&, std::string_view callerId) override {
    record("getFilterStatus " + std::string(callerId));
    if (filterError) return fail(*filterError);
    FilterStatus status;
    status.preferred = filterPreferred;
    // Active needs both flags: filterActive set without filterPreferred still reports inactive.
    status.active = filterPreferred && filterActive;
    for (const auto& host : pausedHosts) status.exceptions.hosts[status.exceptions.count++] = host;
    return status;
  }
  Status setFilterSitePaused(Arena&, std::string_view callerId, const FilterSiteParams& params) override {
    record("setFilterSitePaused " + std::string(callerId) + " " + std::string(params.host) +
           (params.enabled ? " on" : " off"));
    // Success leaves pausedHosts unchanged, so getFilterStatus keeps listing what the test put
    // there.
    if (setSiteError) return fail(*setSiteError);
    return {};
  }
};

// Mostly scripted: an operation logs its arguments and returns a field. The session preferences,
// the emptied session and the dormant tabs do keep state, so later calls in the same test see
// their effect.
struct FakeTabOps final : TabServices {
  std::vector<std::string> calls;
  void record(std::string line) { calls.push_back(std::move(line)); }

  std::vector<MediaRow> media;
  std::uint8_t mediaResult = 1;
  std::uint8_t tabActionResult = 0;
  std::optional<std::uint32_t> muteChanged = 2;
  bool searchOpens = true;
  std::uint32_t tabCountForPositions = 3;
  // Answers both collectOtherTabs and closeSelectedTabs; unset makes both return nothing.
  std::optional<CloseCount> closeCount = CloseCount{2, 0};
  std::uint8_t reorderResult = 0;
  bool groupsPageOpens = true;
  // One result shared by creating, leaving, assigning, updating and dissolving a group, so a test
  // that needs different answers changes it between calls.
  std::uint8_t groupResult = 0;
  std::optional<GroupState> groupState = GroupState{};
  std::vector<GroupRow> groups;
  SelectionGroupOutcome selectionOutcome{0, 2, 1};
  std::vector<ClosedTabRow> closed;
  std::uint8_t reopenResult = 0;
  SessionStatusFacts session;
  std::vector<std::string> sessionPages;
  bool sessionFile = true;
  std::uint8_t restoreResult = 0;
  bool sessionWrites = true;
  bool settingsWrites = true;  // the session plug-in's settings object can be written
  std::vector<std::pair<std::string, std::string>> dormantTabs;
  std::size_t tabLimitAt = 128;  // appendDormantTab refuses once this many were appended plus `existingTabs`
  std::size_t existingTabs = 0;
  bool barOwner = true;
  bool mayOpenDownloads = true;
  bool maySetDownloadPrefs = true;
  std::function<void()> whilePickerOpen;
  std::uint8_t openResult = 0;
  std::uint8_t retryResult = 0;

  std::size_t listMediaTabs(std::uint32_t offset, std::span<MediaRow> rows) override {
    record("listMediaTabs " + std::to_string(offset));
    std::size_t count = 0;
    // Stops at the end of the list or of the caller's span, whichever comes first. An offset past
    // the end gives zero rows.
    for (std::size_t i = offset; i < media.size() && count < rows.size(); ++i) rows[count++] = media[i];
    return count;
  }
  std::uint8_t controlTabMedia(std::uint64_t requestTabId, std::string_view pluginId, std::uint64_t tabId,
                               std::uint64_t navigation, std::uint8_t action) override {
    record("controlTabMedia " + std::to_string(requestTabId) + " " + std::string(pluginId.data()) + " " +
           std::to_string(tabId) + " " + std::to_string(navigation) + " " + std::to_string(action));
    return mediaResult;
  }
  std::uint8_t runTabAction(std::uint64_t tabId, std::uint8_t mode) override {
    // to_string promotes the 8-bit mode to an integer, so the log holds its digits and not a
    // character.
    record("runTabAction " + std::to_string(tabId) + " " + std::to_string(mode));
    return tabActionResult;
  }
  std::optional<std::uint32_t> muteTabSelection(std::uint64_t selection, bool muted) override {
    record("muteTabSelection " + std::to_string(selection) + (muted ? " on" : " off"));
    return muteChanged;
  }
  bool openTabSearch(std::uint64_t tabId) override {
    record("openTabSearch " + std::to_string(tabId));
    return searchOpens;
  }
  bool selectTabByNumber(std::uint32_t position) override {
    record("selectTabByNumber " + std::to_string(position));
    // Position 9 succeeds whatever the tab count. With the default of 3 tabs, positions 3 and 9
    // succeed while 4 to 8 fail.
    return position == 9 || position <= tabCountForPositions;
  }
  std::optional<CloseCount> collectOtherTabs(std::uint64_t tabId, bool belowOnly) override {
    record("collectOtherTabs " + std::to_string(tabId) + (belowOnly ? " below" : ""));
    return closeCount;
  }
  std::optional<CloseCount> closeSelectedTabs(std::uint64_t selection) override {
    record("closeSelectedTabs " + std::to_string(selection));
    return closeCount;
  }
  std::uint8_t reorderTab(const TabMove& move) override {
    record("reorderTab " + std::to_string(move.draggedTabId) + " " + std::to_string(move.targetTabId));
    return reorderResult;
  }
  bool openTabGroupsPage(std::string_view pluginId, std::uint64_t tabId) override {
    record("openTabGroupsPage " + std::string(pluginId.data()) + " " + std::to_string(tabId));
    return groupsPageOpens;
  }
  std::uint8_t createGroupForTab(std::uint64_t tabId) override {
    record("createGroupForTab " + std::to_string(tabId));
    return groupResult;
  }
  std::uint8_t removeTabFromGroup(std::uint64_t tabId) override {
    record("removeTabFromGroup " + std::to_string(tabId));
    return groupResult;
  }
  std::optional<GroupState> groupStateForTab(std::uint64_t tabId, std::string_view,
                                             std::span<GroupRow, kGroupRowLimit> rows) override {
    record("groupStateForTab " + std::to_string(tabId));
    if (!groupState) return std::nullopt;
    GroupState state = *groupState;
    // The count comes from `groups`, so one set in groupState is ignored. The rows must fit in
    // kGroupRowLimit, since the loop does not check.
    state.count = 0;
    for (const GroupRow& row : groups) rows[state.count++] = row;
    return state;
  }
  std::uint8_t assignTabToGroup(std::uint64_t tabId, std::string_view, std::uint32_t groupId) override {
    record("assignTabToGroup " + std::to_string(tabId) + " " + std::to_string(groupId));
    return groupResult;
  }
  SelectionGroupOutcome applySelectionToGroup(std::uint64_t selection, std::uint8_t action,
                                              std::uint32_t groupId) override {
    record("applySelectionToGroup " + std::to_string(selection) + " " + std::to_string(action) + " " +
           std::to_string(groupId));
    return selectionOutcome;
  }
  std::uint8_t updateTabGroup(std::uint64_t tabId, std::string_view, std::uint32_t groupId, std::string_view name,
                              std::uint8_t color, bool collapsed) override {
    record("updateTabGroup " + std::to_string(tabId) + " " + std::to_string(groupId) + " " + std::string(name.data()) +
           " " + std::to_string(color) + (collapsed ? " collapsed" : ""));
    return groupResult;
  }
  std::uint8_t dissolveTabGroup(std::uint64_t tabId, std::string_view, std::uint32_t groupId) override {
    record("dissolveTabGroup " + std::to_string(tabId) + " " + std::to_string(groupId));
    return groupResult;
  }
  std::size_t listClosedTabs(std::span<ClosedTabRow, kClosedTabRows> rows) override {
    std::size_t count = 0;
    for (const ClosedTabRow& row : closed) rows[count++] = row;
    return count;
  }
  std::uint8_t reopenClosedTab(std::uint64_t tabId, std::optional<std::uint32_t> id) override {
    // A call without an id is logged as "newest", which sets it apart from one naming a particular
    // closed tab.
    record("reopenClosedTab " + std::to_string(tabId) + " " + (id ? std::to_string(*id) : "newest"));
    return reopenResult;
  }
  void clearClosedTabs() override { record("clearClosedTabs"); }
  SessionStatusFacts getSessionStatus() override {
    SessionStatusFacts facts = session;
    // Pages and their count are rebuilt from sessionPages, so a test fills that vector and not
    // session.pages. The other facts pass through as set.
    facts.pageCount = 0;
    for (const auto& page : sessionPages) facts.pages[facts.pageCount++] = page;
    return facts;
  }
  bool hasSessionFile() override { return sessionFile; }
  // Records the mode, the pages and the settings object as the core received them.
  bool setStartupPreferences(Arena&, std::uint8_t mode, std::span<const std::string_view> pages,
                             const json::Value& settings) override {
    std::string line = "setStartupPreferences " + std::to_string(mode);
    for (const auto page : pages) line += " " + std::string(page);
    char text[4096];
    // The settings are serialised into a fixed 4096-byte buffer, and if the writer reports an
    // error the line ends in "<unwritable>". That affects the log alone; the return value does not
    // depend on it.
    json::Writer writer(text, sizeof text);
    writer.value(settings);
    const Result<std::size_t> size = writer.finish();
    record(line + " " + (size.ok() ? std::string(text, *size) : std::string("<unwritable>")));
    // Both the session file and the settings object must be writable. The check comes before the
    // assignments, so a refusal leaves the previous mode and pages in place for getSessionStatus.
    if (!sessionFile || !settingsWrites) return false;
    session.startupMode = mode;
    sessionPages.assign(pages.begin(), pages.end());
    return true;
  }
  std::uint8_t restoreSessionForTab(std::uint64_t tabId) override {
    record("restoreSessionForTab " + std::to_string(tabId));
    return restoreResult;
  }
  bool writeEmptySession() override {
    record("writeEmptySession");
    if (!sessionWrites) return false;
    // After a successful write the session counts as empty and not yet restored, and
    // restoreSessionForTab answers 1 from then on, replacing any result the test had scripted.
    session.alreadyRestored = false;
    session.tabs = 0;
    restoreResult = 1;
    return true;
  }
  std::uint8_t appendDormantTab(std::string_view address, std::string_view title) override {
    // Tabs already open count towards the limit: with tabLimitAt 128 and existingTabs 126, two
    // appends succeed and the third returns 3 without being stored. Appends are not logged; tests
    // read dormantTabs instead.
    if (existingTabs + dormantTabs.size() >= tabLimitAt) return 3;
    dormantTabs.emplace_back(address, title);
    return 0;
  }
  bool loadInTab(std::uint64_t tabId, std::string_view address) override {
    record("loadInTab " + std::to_string(tabId) + " " + std::string(address));
    return true;
  }
  void refreshTabStrip() override { record("refreshTabStrip"); }
  void refreshBookmarkBar() override { record("refreshBookmarkBar"); }
  bool bookmarkBarOwnerActive() override { return barOwner; }
  bool activePageMayOpenDownloads(std::string_view, std::uint64_t) override { return mayOpenDownloads; }
  bool activePageMaySetDownloadPrefs(std::string_view, std::uint64_t) override { return maySetDownloadPrefs; }
  std::uint8_t openDownloadedFile(std::string_view, std::uint64_t tabId, std::uint32_t rowId) override {
    record("openDownloadedFile " + std::to_string(tabId) + " " + std::to_string(rowId));
    return openResult;
  }
  std::uint8_t retryDownload(std::uint64_t tabId, std::uint32_t rowId) override {
    record("retryDownload " + std::to_string(tabId) + " " + std::to_string(rowId));
    return retryResult;
  }
};

struct FakeBookmark {
  std::uint32_t id;
  std::string title;
  std::string url;
  std::string folder;
};

// Scripted pages and outcomes; the bookmarks themselves are kept so that
// saving, opening and the bar meet the same rows.
struct FakeLibrary final : LibraryServices {
  std::vector<std::string> calls;
  void record(std::string line) { calls.push_back(std::move(line)); }

  std::optional<Error> failure;  // every store operation fails with it when set
  std::vector<VisitRecord> visits;
  // Supplies the page's other members, such as those for paging. Its count is replaced by the
  // number of rows, and sitePage, bookmarkPage and downloadPage work the same way.
  VisitPage visitPage;
  std::vector<SiteRecord> sites;
  SitePage sitePage;
  // Shared answer of removeVisits, removeVisitsInRange and clearFinishedDownloads. None of them
  // takes rows out of the lists.
  std::uint32_t removedCount = 0;
  std::vector<FakeBookmark> bookmarks;
  // Ids start at 1, which leaves 0 free to mark subfolder rows in readBookmarkFolderRows.
  std::uint32_t nextBookmarkId = 1;
  BookmarkPage bookmarkPage;
  std::vector<std::string> folderNames;
  std::optional<std::string> folderNext;
  LinkActionResult linkResult = LinkActionResult::Copied;
  BookmarkTransferOutcome transfer{0, 3, 1};
  bool liveAfterDialog = true;
  std::vector<DownloadRecord> downloads;
  DownloadPage downloadPage;
  std::map<std::uint32_t, Error> downloadErrors;  // per row id, for cancel, remove and reveal
  std::string downloadFolder = "C:\\Users\\u\\Downloads";
  std::string customFolder;
  bool askWhereToSave = true;
  int pickerAnswer = 1;
  std::string pickedFolder = "D:\\Saved";
  std::function<void()> whilePickerOpen;

  Result<VisitPage> listVisits(Arena&, const VisitQuery& query, std::span<VisitRecord, kVisitPageLimit> out) override {
    // Absent filters are logged as "-", so a test can tell a missing bound from a bound of 0. The
    // query is only logged: all of `visits` comes back whatever it asks for.
    record("listVisits q=" + std::string(query.query) + " from=" + (query.from ? std::to_string(*query.from) : "-") +
           " until=" + (query.until ? std::to_string(*query.until) : "-") +
           " origin=" + std::string(query.origin.value_or("-")) +
           " before=" + (query.before ? std::to_string(*query.before) : "-") +
           " through=" + (query.through ? std::to_string(*query.through) : "-"));
    if (failure) return fail(*failure);
    VisitPage page = visitPage;
    page.count = 0;
    for (const VisitRecord& visit : visits) out[page.count++] = visit;
    return page;
  }
  Result<SitePage> listHistorySites(Arena&, const SiteQuery& query, std::span<SiteRecord, kSitePageLimit> out) override {
    record("listHistorySites q=" + std::string(query.query) +
           (query.cursor ? " cursor=" + std::to_string(query.cursor->before) + "/" + std::to_string(query.cursor->through)
                         : ""));
    if (failure) return fail(*failure);
    SitePage page = sitePage;
    page.count = 0;
    for (const SiteRecord& site : sites) out[page.count++] = site;
    return page;
  }
  Status removeVisit(std::uint32_t id) override {
    record("removeVisit " + std::to_string(id));
    if (failure) return fail(*failure);
    return {};
  }
  Result<std::uint32_t> removeVisits(std::span<const std::uint32_t> ids) override {
    record("removeVisits " + joinIds(ids));
    if (failure) return fail(*failure);
    return removedCount;
  }
  Status clearVisits() override {
    record("clearVisits");
    if (failure) return fail(*failure);
    return {};
  }
  Result<std::uint32_t> removeVisitsInRange(std::uint64_t from, std::uint64_t until) override {
    record("removeVisitsInRange " + std::to_string(from) + " " + std::to_string(until));
    if (failure) return fail(*failure);
    return removedCount;
  }

  Result<BookmarkPage> listBookmarks(Arena&, const BookmarkQuery& query,
                                     std::span<BookmarkRecord, kBookmarkPageLimit> out) override {
    record("listBookmarks q=" + std::string(query.query) + " order=" + std::to_string(static_cast<int>(query.order)) +
           " folder=" + std::string(query.folder.value_or("-")) +
           " before=" + (query.before ? std::to_string(*query.before) : "-") +
           " beforeTitle=" + std::string(query.beforeTitle.value_or("-")));
    if (failure) return fail(*failure);
    BookmarkPage page = bookmarkPage;
    page.count = 0;
    for (const FakeBookmark& b : bookmarks) {
      // Saving can grow the kept list past one page, so the copy stops at the limit. Query and
      // order are not applied, and paging members come from bookmarkPage.
      if (page.count == kBookmarkPageLimit) break;
      out[page.count++] = {b.id, b.title, b.url, b.folder};
    }
    return page;
  }
  Result<FolderPage> listBookmarkFolders(Arena&, std::string_view parent, std::optional<std::string_view> after,
                                         std::span<std::string_view, kFolderPageLimit> names) override {
    record("listBookmarkFolders " + std::string(parent) + " after=" + std::string(after.value_or("-")));
    if (failure) return fail(*failure);
    FolderPage page;
    for (const auto& name : folderNames) names[page.count++] = name;
    if (folderNext) page.next = std::string_view(*folderNext);
    return page;
  }
  Result<std::uint32_t> moveBookmarks(std::span<const std::uint32_t> ids, std::string_view folder) override {
    record("moveBookmarks " + joinIds(ids) + " " + std::string(folder));
    if (failure) return fail(*failure);
    std::uint32_t moved = 0;
    for (FakeBookmark& b : bookmarks) {
      for (const std::uint32_t id : ids) {
        // Counts only bookmarks whose folder really changes. With ids {4, 4} the second match
        // finds bookmark 4 already moved, so the result is 1; unknown ids add nothing.
        if (b.id == id && b.folder != folder) {
          b.folder = folder;
          ++moved;
        }
      }
    }
    return moved;
  }
  Result<InsertOutcome> insertBookmark(std::string_view title, std::string_view url, std::string_view folder) override {
    // Logs the first 40 bytes of the title and its full length, so a test can check how a very
    // long title was cut without a huge log line.
    record("insertBookmark " + std::string(title.substr(0, 40)) + " (" + std::to_string(title.size()) + ") " +
           std::string(url) + " " + std::string(folder));
    if (failure) return fail(*failure);
    // The longest accepted title is 511 bytes. This is tested before the duplicate search, so an
    // overlong title fails even for an address that is already saved.
    if (title.size() >= 512) return fail(Error::InvalidParams);
    for (const FakeBookmark& b : bookmarks) {
      // The address alone decides, so saving it again under another title or folder reports
      // AlreadySaved, changes nothing and uses up no id.
      if (b.url == url) return InsertOutcome::AlreadySaved;
    }
    bookmarks.push_back({nextBookmarkId++, std::string(title), std::string(url), std::string(folder)});
    return InsertOutcome::Saved;
  }
  Status updateBookmark(std::uint32_t id, std::string_view title, std::string_view url,
                        std::string_view folder) override {
    record("updateBookmark " + std::to_string(id) + " " + std::string(title) + " " + std::string(url) + " " +
           std::string(folder));
    if (failure) return fail(*failure);
    // Looks for the address on other bookmarks before looking for the id, so an unknown id with a
    // taken address gives AlreadyExists, not NotFound. Excluding the bookmark's own id allows an
    // edit that keeps the address.
    for (const FakeBookmark& b : bookmarks) {
      if (b.url == url && b.id != id) return fail(Error::AlreadyExists);
    }
    for (FakeBookmark& b : bookmarks) {
      if (b.id == id) {
        b = {id, std::string(title), std::string(url), std::string(folder)};
        return {};
      }
    }
    return fail(Error::NotFound);
  }
  Status removeBookmark(std::uint32_t id) override {
    record("removeBookmark " + std::to_string(id));
    if (failure) return fail(*failure);
    return std::erase_if(bookmarks, [&](const FakeBookmark& b) { return b.id == id; }) == 0 ? fail(Error::NotFound)
                                                                                            : Status{};
  }
  Result<std::uint32_t> removeBookmarks(std::span<const std::uint32_t> ids) override {
    record("removeBookmarks " + joinIds(ids));
    if (failure) return fail(*failure);
    std::uint32_t removed = 0;
    for (const std::uint32_t id : ids) {
      // An unknown or repeated id erases nothing and adds 0, so unlike removeBookmark this
      // succeeds even when no bookmark matches.
      removed += static_cast<std::uint32_t>(std::erase_if(bookmarks, [&](const FakeBookmark& b) { return b.id == id; }));
    }
    return removed;
  }
  Status loadBookmarkById(std::uint32_t id, char (&address)[4097], char (&title)[513]) override {
    if (failure) return fail(*failure);
    for (const FakeBookmark& b : bookmarks) {
      if (b.id != id) continue;
      b.url.copy(address, 4096);
      // copy does not terminate the text, so the NUL is placed after the copied part. Longer
      // values are cut to 4096 and 512 bytes, leaving room for it. On failure both buffers stay as
      // they were.
      address[std::min<std::size_t>(b.url.size(), 4096)] = '\0';
      b.title.copy(title, 512);
      title[std::min<std::size_t>(b.title.size(), 512)] = '\0';
      return {};
    }
    return fail(Error::NotFound);
  }
  Result<std::size_t> readBookmarkFolderRows(Arena& arena, std::string_view path, std::uint64_t offset,
                                             std::span<BookmarkFolderRow> rows) override;
  LinkActionResult runLinkContextAction(const LinkMenuContext& context, LinkMenuAction action,
                                        std::uint32_t& used) override {
    record("runLinkContextAction " + std::string(context.address) + " " + std::to_string(static_cast<int>(action)));
    // The caller owns `used` and keeps it for the life of one menu: the first action sets it to 1
    // and later ones get Unavailable. It is set whatever linkResult says, so a failed action uses
    // up the menu too.
    if (used == 1) return LinkActionResult::Unavailable;
    used = 1;
    return linkResult;
  }
  BookmarkTransferOutcome runBookmarksFileDialog(std::string_view pluginId, std::uint64_t tabId, bool exportFile,
                                                 Liveness liveness) override {
    // The callback may be null, which counts as not live. Whether the caller was live shows up
    // only in the log; the outcome is the scripted one.
    const bool live = liveness.isLive != nullptr && liveness.isLive(liveness.context);
    record(std::string(exportFile ? "export " : "import ") + std::string(pluginId.data()) + " " + std::to_string(tabId) +
           (live ? " live" : ""));
    return transfer;
  }

  Result<DownloadPage> listDownloads(Arena&, const DownloadQuery& query,
                                     std::span<DownloadRecord, kDownloadPageLimit> out) override {
    record("listDownloads q=" + std::string(query.query) + " filter=" + std::to_string(static_cast<int>(query.filter)) +
           " before=" + (query.before ? std::to_string(*query.before) : "-"));
    if (failure) return fail(*failure);
    DownloadPage page = downloadPage;
    page.count = 0;
    for (const DownloadRecord& row : downloads) out[page.count++] = row;
    return page;
  }
  Status rowOperation(std::string_view name, std::uint32_t id) {
    record(std::string(name) + " " + std::to_string(id));
    // The general failure takes precedence over an error set for this row. A successful call does
    // not alter `downloads`, so the row is still listed afterwards.
    if (failure) return fail(*failure);
    const auto found = downloadErrors.find(id);
    if (found != downloadErrors.end()) return fail(found->second);
    return {};
  }
  Status cancelDownload(std::uint32_t id) override { return rowOperation("cancelDownload", id); }
  Status removeDownloadRecord(std::uint32_t id) override { return rowOperation("removeDownloadRecord", id); }
  Result<std::uint32_t> clearFinishedDownloads() override {
    record("clearFinishedDownloads");
    if (failure) return fail(*failure);
    return removedCount;
  }
  Status revealDownload(Arena&, std::uint32_t id) override { return rowOperation("revealDownload", id); }
  DownloadFolderFacts getDownloadFolder(Arena&) override {
    DownloadFolderFacts facts;
    // A folder counts as custom when customFolder is not empty, so saving an empty folder brings
    // back downloadFolder.
    facts.custom = !customFolder.empty();
    facts.folder = facts.custom ? std::string_view(customFolder) : std::string_view(downloadFolder);
    facts.askWhereToSave = askWhereToSave;
    return facts;
  }
  Status setAskWhereToSave(Arena&, bool ask) override {
    record(std::string("setAskWhereToSave ") + (ask ? "true" : "false"));
    if (failure) return fail(*failure);
    askWhereToSave = ask;
    return {};
  }
  Status saveDownloadFolder(Arena&, std::string_view folder) override {
    record("saveDownloadFolder " + std::string(folder));
    if (failure) return fail(*failure);
    customFolder = folder;
    return {};
  }
  int pickDownloadFolder(std::string_view initial, char (&folder)[4097]) override {
    record("pickDownloadFolder " + std::string(initial));
    // The folder is written whatever pickerAnswer is, so callers must go by the returned value. At
    // most 4096 bytes are copied and no terminator is added, so the buffer has to arrive zeroed.
    pickedFolder.copy(folder, 4096);
    // Runs before pickerAnswer is read, so the hook can change the answer as well as simulate
    // events that happen while the dialog is open.
    if (whilePickerOpen) whilePickerOpen();
    return pickerAnswer;
  }
};

// One level of a folder over the kept bookmarks, as the store groups it.
inline Result<std::size_t> FakeLibrary::readBookmarkFolderRows(Arena& arena, std::string_view path,
                                                              std::uint64_t offset, std::span<BookmarkFolderRow> rows) {
  if (failure) return fail(*failure);
  std::vector<BookmarkFolderRow> all;
  // Child names already listed, so a subfolder holding several bookmarks gives one row, placed
  // where its first bookmark appears.
  std::set<std::string> seen;
  for (const FakeBookmark& b : bookmarks) {
    std::string_view tail;
    // Sorts each bookmark by its folder: directly in this one, somewhere below it, or elsewhere.
    // For the root path, an empty folder is a direct match and any other folder lies below.
    if (b.folder == path) {
      tail = {};
    } else if (path.empty()) {
      tail = b.folder;
    } else if (std::string_view(b.folder).starts_with(std::string(path) + " / ")) {
      // Skips the path and the three-character separator. For path "Work" and folder "Work / Docs
      // / API" that is 4 + 3 = 7, leaving "Docs / API". Requiring the separator keeps "Workshop"
      // from counting as a child of "Work".
      tail = std::string_view(b.folder).substr(path.size() + 3);
    } else {
      continue;
    }
    if (tail.empty()) {
      all.push_back({b.id, {}, arena.copyText(b.url), arena.copyText(b.title)});
      continue;
    }
    // Searching from index 1 means the child name is never empty. "Docs / API" is cut at 4 to give
    // "Docs"; with no further separator, find returns npos and substr takes the whole tail.
    const std::size_t cut = tail.find(" / ", 1);
    const std::string child(tail.substr(0, cut));
    // A subfolder row has id 0 and a name but no address or title. The name is copied to the arena
    // because `child` ends with this pass of the loop, while the row is returned to the caller.
    if (seen.insert(child).second) all.push_back({0, arena.copyText(child), {}, {}});
  }
  std::size_t count = 0;
  // The offset counts bookmarks and subfolders together, in the order they were found. The whole
  // level is rebuilt on each call, so offsets stay consistent only while the bookmarks do not
  // change between pages.
  for (std::size_t i = offset; i < all.size() && count < rows.size(); ++i) rows[count++] = all[i];
  return count;
}

}  // namespace vell::testing
