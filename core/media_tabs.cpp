/*
 * Lists the tabs that have media and carries out focus, mute and playback actions on them. Focus
 * and mute take effect within controlTabMedia; pause, resume and seek go through sendPageAction to
 * the engine and leave a pending request in the tab's mediaControl. That request ends in
 * applyMediaResult, when an answer bears the same request id, or in expireMediaRequests once its
 * deadline has passed. A tab holds at most one such request, and listMediaTabs reports its state
 * and last result.
 */
#include "core/media_tabs.h"

#include "core/browser_core.h"
#include "core/pending_work.h"
#include "core/tab_life_cycle.h"
#include "pluginhost/plugin_host.h"

namespace vell {
namespace {

bool isSeek(std::uint32_t action) {
  return action == static_cast<std::uint32_t>(MediaAction::SeekBackward) ||
         action == static_cast<std::uint32_t>(MediaAction::SeekForward);
}

const char* pageActionWord(MediaAction action) {
  switch (action) {
    case MediaAction::Pause:
      return "pause";
    case MediaAction::Resume:
      return "resume";
    case MediaAction::SeekBackward:
      return "seekBackward";
    case MediaAction::SeekForward:
      return "seekForward";
    default:
      return "";
  }
}

// A paused page may report no bits, so the pause flag, a pending request and the grace time after
// a resume also count. Without them such a tab would vanish from the list and could not be
// resumed.
bool hasMedia(const TabSlot& tab, std::uint32_t bits, std::uint64_t nowMs) {
  const MediaControlRequest& media = tab.mediaControl;
  return bits != 0 || media.paused || media.pending || nowMs < media.resumeGraceUntilMs;
}

// A committed live web page with a view and an http or https origin.
bool isControllablePage(const TabSlot& tab, OriginBuffer& origin) {
  if (tab.internalPage || !tab.committed || tab.state != TabState::Live || tab.view == nullptr) return false;
  origin = normalizeOrigin(slotUrl(tab));
  return origin.valid != 0;
}

// The caller has to be the active tab, show an internal page and name an enabled plug-in with the
// MediaControl grant. The slot at activeIndex is read unchecked, so the tab list must not be
// empty. The bound on action also keeps the later cast to MediaAction within 0 to 6.
bool callerMayControl(BrowserCore& core, std::uint64_t callerTabId, std::string_view pluginId, std::uint32_t action) {
  const TabSlot& active = core.tabs.slots[core.tabs.activeIndex];
  if (active.tabId != callerTabId || !active.internalPage || core.host == nullptr) return false;
  auto slot = findEnabledPlugin(core.host->table, pluginId);
  return slot && slotGrants(pluginSlot(core.host->table, *slot), Permission::MediaControl) &&
         action < kMediaActionCount;
}

// Pause needs media bits or a running grace time, resume needs an earlier successful pause, and
// seeks have no further condition. The request fields are filled in only after the engine accepts,
// so a refusal leaves them intact and merely uses up an id. An answer has to come after that:
// while pending is still 0, applyMediaResult drops it.
MediaControlResult sendPageAction(BrowserCore& core, TabSlot& tab, MediaAction action, std::uint32_t bits,
                                  std::uint64_t nowMs) {
  MediaControlRequest& media = tab.mediaControl;
  if (media.pending) return MediaControlResult::Busy;
  const bool allowed = action == MediaAction::Pause    ? (bits != 0 || nowMs < media.resumeGraceUntilMs)
                       : action == MediaAction::Resume ? media.paused != 0
                                                       : true;
  if (!allowed) return MediaControlResult::Unavailable;
  const std::uint64_t requestId = ++core.lastMediaRequestId;
  if (!core.services.engine->controlMedia(tab.view, requestId, pageActionWord(action))) {
    return MediaControlResult::Unavailable;
  }
  tab.lastActiveMs = nowMs;
  // Zero bits do not erase the stored ones, which listMediaTabs shows while the page reports none.
  if (bits != 0) media.mediaBits = bits;
  media.pending = 1;
  media.requestId = requestId;
  // A request sent at 10000 ms expires at the first check at or after 14500 ms.
  media.requestDeadlineMs = nowMs + kMediaAnswerTimeoutMs;
  media.action = static_cast<std::uint32_t>(action);
  media.lastResult = static_cast<std::uint32_t>(MediaPlaybackResult::Idle);
  return MediaControlResult::Pending;
}

void clearPending(MediaControlRequest& media) {
  media.requestId = 0;
  media.requestDeadlineMs = 0;
  media.action = 0;
  media.pending = 0;
}

// The whole answer is compared byte for byte, so even an extra space makes it SeekFailed.
MediaPlaybackResult seekResult(std::string_view answer) {
  if (answer == R"({"status":"seeked"})") return MediaPlaybackResult::Seeked;
  if (answer == R"({"status":"seekUnavailable"})") return MediaPlaybackResult::SeekUnavailable;
  if (answer == R"({"status":"seekAmbiguous"})") return MediaPlaybackResult::SeekAmbiguous;
  return MediaPlaybackResult::SeekFailed;
}

MediaPlaybackResult playbackResult(MediaControlRequest& media, std::uint32_t action, std::string_view answer,
                                   std::uint64_t nowMs) {
  if (answer == R"({"status":"paused"})") {
    media.paused = 1;
    return MediaPlaybackResult::Paused;
  }
  if (answer == R"({"status":"resumed"})") {
    // With an answer applied at 10000 ms, the tab counts as having media until just before 12500
    // ms, even if the engine reports no bits yet.
    media.resumeGraceUntilMs = nowMs + kResumeGraceMs;
    media.paused = 0;
    return MediaPlaybackResult::Resumed;
  }
  if (answer == R"({"status":"partial"})") return MediaPlaybackResult::Partial;
  if (answer == R"({"status":"unavailable"})") {
    // A resume that finds nothing to resume drops the flag, which would otherwise keep the tab
    // listed. After an unavailable pause the flag stays as it was.
    if (action == static_cast<std::uint32_t>(MediaAction::Resume)) media.paused = 0;
    return MediaPlaybackResult::Unavailable;
  }
  return MediaPlaybackResult::Failed;
}

}  // namespace

std::size_t listMediaTabs(BrowserCore& core, std::uint32_t offset, MediaTabRow* rows, std::size_t cap) {
  if (core.tabs.shuttingDown || isPrivateWindow(core)) return 0;
  const std::uint64_t now = coreNowMs(core);
  std::size_t filled = 0;
  std::uint64_t skipped = 0;
  for (std::uint64_t i = 0; i < core.tabs.count && filled < cap; ++i) {
    const TabSlot& tab = core.tabs.slots[i];
    OriginBuffer origin;
    if (!isControllablePage(tab, origin)) continue;
    const std::uint32_t bits = core.services.engine->mediaStateBits(tab.view);
    if (!hasMedia(tab, bits, now)) continue;
    // The offset counts matching tabs, not slots: with five matches and an offset of 2, the rows
    // start at the third match.
    if (skipped < offset) {
      skipped += 1;
      continue;
    }
    MediaTabRow& row = rows[filled++];
    // Zeroing the row first supplies the NUL after the origin text, which is copied below without
    // one.
    row = MediaTabRow{};
    row.tabId = tab.tabId;
    row.navigationCounter = tab.navigationCounter;
    row.mediaBits = bits != 0 ? bits : tab.mediaControl.mediaBits;
    row.lastResult = tab.mediaControl.lastResult;
    row.muted = tab.muted;
    row.siteMuted = core.services.engine->isTabMuted(tab.view) ? 1 : 0;
    row.paused = tab.mediaControl.paused;
    row.pending = tab.mediaControl.pending;
    row.canControlPlayback = core.services.engine->hasRequestFilterBundle() ? 1 : 0;
    copyRowTitle(row.title, slotTitle(tab));
    const std::string_view originText = origin.view();
    std::memcpy(row.origin, originText.data(), originText.size());
  }
  return filled;
}

MediaControlResult controlTabMedia(BrowserCore& core, std::uint64_t callerTabId, std::string_view pluginId,
                                   std::uint64_t targetTabId, std::uint64_t navigationCounter, std::uint32_t action) {
  if (core.tabs.shuttingDown || core.tabs.count == 0 || isPrivateWindow(core)) return MediaControlResult::Unavailable;
  if (!callerMayControl(core, callerTabId, pluginId, action)) return MediaControlResult::Unavailable;
  auto index = findTabIndex(core.tabs, targetTabId);
  if (!index) return MediaControlResult::Unavailable;
  TabSlot& tab = core.tabs.slots[*index];
  OriginBuffer origin;
  // A counter that differs means the caller's row describes an earlier page of this tab, so the
  // action is not applied to the page that replaced it.
  if (tab.navigationCounter != navigationCounter || !isControllablePage(tab, origin)) {
    return MediaControlResult::Unavailable;
  }
  const std::uint32_t bits = core.services.engine->mediaStateBits(tab.view);
  const std::uint64_t now = coreNowMs(core);
  if (!hasMedia(tab, bits, now)) return MediaControlResult::Unavailable;
  const auto requested = static_cast<MediaAction>(action);
  switch (requested) {
    case MediaAction::Focus:
      activateTab(core, *index, true, true);
      return MediaControlResult::Applied;
    case MediaAction::Mute:
    case MediaAction::Unmute: {
      const bool mute = requested == MediaAction::Mute;
      tab.muted = mute ? 1 : 0;
      core.services.engine->setSiteMuted(tab.view, mute);
      core.services.window->refreshTabStrip();
      return MediaControlResult::Applied;
    }
    default:
      return sendPageAction(core, tab, requested, bits, now);
  }
}

void applyMediaResult(BrowserCore& core, std::uint64_t tabId, std::uint64_t requestId, std::string_view answer) {
  if (core.tabs.shuttingDown) return;
  auto index = findTabIndex(core.tabs, tabId);
  if (!index) return;
  MediaControlRequest& media = core.tabs.slots[*index].mediaControl;
  // Drops late answers: after an expiry pending is 0, and after a newer request the id differs.
  if (!media.pending || media.requestId != requestId) return;
  // Copied first because clearPending zeroes it.
  const std::uint32_t action = media.action;
  clearPending(media);
  const MediaPlaybackResult result =
      isSeek(action) ? seekResult(answer) : playbackResult(media, action, answer, coreNowMs(core));
  media.lastResult = static_cast<std::uint32_t>(result);
}

// Without the expiry, a lost answer would leave pending set and later page actions Busy. The
// paused flag stays as it was, since no answer told of a change.
void expireMediaRequests(BrowserCore& core, std::uint64_t nowMs) {
  for (std::uint64_t i = 0; i < core.tabs.count; ++i) {
    MediaControlRequest& media = core.tabs.slots[i].mediaControl;
    if (!media.pending || nowMs < media.requestDeadlineMs) continue;
    const bool seek = isSeek(media.action);
    clearPending(media);
    media.lastResult = static_cast<std::uint32_t>(seek ? MediaPlaybackResult::SeekFailed : MediaPlaybackResult::Failed);
  }
}

}  // namespace vell
