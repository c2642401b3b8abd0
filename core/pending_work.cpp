// Each of these belongs to the part that owns the pending work and does
// nothing until that part is built.
#include "core/pending_work.h"

namespace vell {

void expireSiteDataRequests(BrowserCore&, std::uint64_t) {}
void expirePageFeatureSessions(BrowserCore&, std::uint64_t) {}
void endPageToolSessions(BrowserCore&) {}

}  // namespace vell
