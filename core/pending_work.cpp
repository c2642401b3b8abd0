// Each of these belongs to the part that owns the pending work and does
// nothing until that part is built.
#include "core/pending_work.h"

#include "core/browser_core.h"

namespace vell {

// The inspector keeps its own deadlines against the core's clock.
void expireSiteDataRequests(BrowserCore& core, std::uint64_t) { expireSiteInspection(core.siteData); }
void expirePageFeatureSessions(BrowserCore&, std::uint64_t) {}
void endPageToolSessions(BrowserCore&) {}

}  // namespace vell
