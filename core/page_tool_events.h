// The plug-in API's page tools (page source, reader-mode article, network
// capture) as the core's tab life cycle, tick and shut-down reach them. The
// sessions themselves are the plug-in API's records; the core only tells them
// what happened to a tab.
#pragma once

#include <cstdint>

namespace vell {

struct PageToolEvents {
  virtual ~PageToolEvents() = default;
  // The page-source and article sessions bound to the tab end; a tab that was
  // only their source frees what it held.
  virtual void endPageSessions(std::uint64_t tabId) = 0;
  virtual void endCapture(std::uint64_t tabId) = 0;
  virtual void releaseBuffers(std::uint64_t tabId) = 0;
  // The tick's time-outs of page source, save and article requests.
  virtual void expireRequests() = 0;
  // Shut-down: every session ends and frees what it holds.
  virtual void endAll() = 0;
};

}  // namespace vell
