/*
 * Passes both calls straight to the page-client binding, so callers need not include that
 * binding's header.
 */
#include "shell/core_engine_hooks.h"

#include "shell/engine/page_clients.h"

namespace vell {

void forwardViewEventsTo(void (*handler)(TabEventKind kind, std::uint64_t tabId, const char* text)) {
  setViewEventHandler(handler);
}

bool switchViewResourceClient(EngineView* view, bool on) { return setViewResourceClient(view, on); }

}  // namespace vell
