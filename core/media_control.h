// The media-control state of a tab's page. Media control of tabs fills in
// its fields; the tab life cycle only clears it (navigation start, end of
// the web process, view destroyed).
#pragma once

#include <cstdint>

namespace vell {

struct MediaControlRequest {
  std::uint64_t resumeGraceUntilMs;  // after "resumed": the tab counts as having media until then
  std::uint64_t requestId;           // of the pending page action
  std::uint64_t requestDeadlineMs;
  std::uint32_t action;      // MediaAction of the pending page action
  std::uint8_t pending;
  std::uint32_t lastResult;  // MediaPlaybackResult
  std::uint32_t mediaBits;   // the view's bits when the last action was sent, when non-zero
  std::uint8_t paused;       // the last pause succeeded and no resume cleared it
};

}  // namespace vell
