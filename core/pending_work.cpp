// Each of these belongs to the part that owns the pending work; the page
// tools' reach the plug-in API's sessions through their events, the others
// do nothing until their part is built.
#include "core/pending_work.h"

#include "core/browser_core.h"

namespace vell {

// The inspector keeps its own deadlines against the core's clock.
void expireSiteDataRequests(BrowserCore& core, std::uint64_t) { expireSiteInspection(core.siteData); }
void expirePageFeatureSessions(BrowserCore& core, std::uint64_t) {
  if (core.pageToolEvents != nullptr) core.pageToolEvents->expireRequests();
}
void endPageToolSessions(BrowserCore& core) {
  if (core.pageToolEvents != nullptr) core.pageToolEvents->endAll();
}

}  // namespace vell
