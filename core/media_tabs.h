// Media control of tabs for the media plug-in page: the tabs that play or
// recently played media, mute and focus, and the page actions (pause,
// resume, seek) sent to the request filter bundle, with their answers and
// their expiry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/row_titles.h"
#include "profile/origin.h"

namespace vell {

struct BrowserCore;

enum class MediaAction : std::uint32_t {
  Focus = 0,
  Mute = 1,
  Unmute = 2,
  Pause = 3,
  Resume = 4,
  SeekBackward = 5,
  SeekForward = 6,
};
inline constexpr std::uint32_t kMediaActionCount = 7;

enum class MediaControlResult : std::uint32_t { Applied = 0, Pending = 1, Unavailable = 2, Busy = 3 };

enum class MediaPlaybackResult : std::uint32_t {
  Idle = 0,
  Paused = 1,
  Resumed = 2,
  Partial = 3,
  Unavailable = 4,
  Failed = 5,
  Seeked = 6,
  SeekUnavailable = 7,
  SeekAmbiguous = 8,
  SeekFailed = 9,
};

inline constexpr std::uint64_t kMediaAnswerTimeoutMs = 4500;
inline constexpr std::uint64_t kResumeGraceMs = 2500;

struct MediaTabRow {
  std::uint64_t tabId;
  std::uint64_t navigationCounter;
  std::uint32_t mediaBits;
  std::uint32_t lastResult;
  std::uint8_t muted;
  std::uint8_t siteMuted;
  std::uint8_t paused;
  std::uint8_t pending;
  std::uint8_t canControlPlayback;
  char title[kRowTitleLimit + 1];
  char origin[kOriginTextLimit + 1];
};

std::size_t listMediaTabs(BrowserCore& core, std::uint32_t offset, MediaTabRow* rows, std::size_t cap);
MediaControlResult controlTabMedia(BrowserCore& core, std::uint64_t callerTabId, std::string_view pluginId,
                                   std::uint64_t targetTabId, std::uint64_t navigationCounter, std::uint32_t action);
// The bundle's answer to a page action, for the view's tab.
void applyMediaResult(BrowserCore& core, std::uint64_t tabId, std::uint64_t requestId, std::string_view answer);

}  // namespace vell
