// The engine binding's neighbours: the program's page services and download
// records, where tab events go, the clock of the binding's deadlines and the
// responsive-viewport toolbar's view operations. The program fills one
// record at start-up, before the engine is loaded, and keeps it for the
// process; the loader hands it to the context-level clients as their client
// info and every view keeps a pointer to it. Tests fill their own.
//
// Everything here runs on the user-interface thread.
#pragma once

#include <cstdint>

#include "common/browser_types.h"
#include "common/clock.h"

namespace vell {

struct PageServices;
struct DownloadRecords;
struct ViewportActions;

// Where the tab events of every view go. Texts are borrowed for the call.
class ViewEventSink {
 public:
  virtual ~ViewEventSink() = default;
  virtual void onViewEvent(TabEventKind kind, std::uint64_t tabId, const char* text) = 0;
};

struct EngineNeighbours {
  PageServices* pages = nullptr;
  DownloadRecords* downloads = nullptr;
  ViewEventSink* viewEvents = nullptr;
  const Clock* clock = nullptr;
  const ViewportActions* viewportActions = nullptr;  // null: the engine binding's own

  // Each is a defect while it is not wired.
  PageServices& pageServices() const;
  DownloadRecords& downloadRecords() const;
  ViewEventSink& events() const;
  std::uint64_t nowMs() const;
};

// The neighbours record that an engine callback got as its client info.
inline const EngineNeighbours& neighboursOf(const void* clientInfo) {
  return *static_cast<const EngineNeighbours*>(clientInfo);
}

}  // namespace vell
