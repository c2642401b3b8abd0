// The site-data inspector's session as the tab life cycle sees it: the tab
// whose page shows the inspector, the tab it inspects and the tab of its
// pending request. Ending a session resets its caches.
#pragma once

#include <cstdint>

namespace vell {

enum class SiteInspectorState : std::uint8_t { Idle = 0, Pending = 1, Ready = 2, Ended = 3 };

struct SiteDataSession {
  std::uint64_t pageTabId;     // the tab showing the inspector's page
  std::uint64_t subjectTabId;  // the tab being inspected
  std::uint64_t requestTabId;  // the tab of the per-tab request record
  SiteInspectorState state;
  std::uint8_t hasCachedResults;
};

// Releases the inspector's result caches (nothing to release yet).
inline void resetSiteDataCaches(SiteDataSession&) {}
inline void freeDatabaseResultCaches(SiteDataSession& session) { session.hasCachedResults = 0; }

// Ends the inspection bound to `tabId` (as page or subject).
inline void endSiteSessionForTab(SiteDataSession& session, std::uint64_t tabId) {
  if (tabId == 0 || (session.subjectTabId != tabId && session.pageTabId != tabId)) return;
  resetSiteDataCaches(session);
  session.subjectTabId = 0;
  session.pageTabId = 0;
  session.state = SiteInspectorState::Ended;
}

}  // namespace vell
