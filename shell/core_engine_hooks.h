// The engine binding's page-client hooks that the core's wiring sets, kept
// in a file of their own: the binding's page-client header and the core's
// headers each carry a record of the same name.
#pragma once

#include <cstdint>

#include "common/browser_types.h"

namespace vell {

struct EngineView;

void forwardViewEventsTo(void (*handler)(TabEventKind kind, std::uint64_t tabId, const char* text));
bool switchViewResourceClient(EngineView* view, bool on);

}  // namespace vell
