// Each of these belongs to the part that owns the pending work; the page
// tools' reach the plug-in API's sessions through their events, the others
// do nothing until their part is built.
#include "core/pending_work.h"

#include "core/browser_core.h"

namespace vell {

void expireSiteDataRequests(BrowserCore&, std::uint64_t) {}
void expirePageFeatureSessions(BrowserCore& core, std::uint64_t) {
  if (core.pageSessions.events != nullptr) core.pageSessions.events->expireRequests();
}
void refreshMarketPage(BrowserCore&) {}
void endPageToolSessions(BrowserCore& core) {
  if (core.pageSessions.events != nullptr) core.pageSessions.events->endAll();
}

}  // namespace vell
