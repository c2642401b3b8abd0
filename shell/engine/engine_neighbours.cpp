/*
 * Each accessor tests its pointer at the moment of use and then hands out a reference, so the
 * record can be filled step by step and a neighbour left out shows at the first call that needs
 * it.
 */
#include "shell/engine/engine_neighbours.h"

#include "common/defect.h"

namespace vell {

PageServices& EngineNeighbours::pageServices() const {
  check(pages != nullptr, "the engine binding's page services are not wired");
  return *pages;
}

DownloadRecords& EngineNeighbours::downloadRecords() const {
  check(downloads != nullptr, "the engine downloads' records are not wired");
  return *downloads;
}

ViewEventSink& EngineNeighbours::events() const {
  check(viewEvents != nullptr, "the engine binding's tab events are not wired");
  return *viewEvents;
}

std::uint64_t EngineNeighbours::nowMs() const {
  // viewportActions has no accessor beside these, since null is a valid value for it.
  check(clock != nullptr, "the engine binding's clock is not wired");
  return clock->tickMs();
}

const HostFacts& EngineNeighbours::hostFacts() const {
  check(host != nullptr, "the engine binding's host facts are not wired");
  return *host;
}

}  // namespace vell
