/*
 * Passes tab switches, closings, ticks and resets on to the site inspector behind a link, and does
 * nothing or answers false when the link holds none.
 */
#include "profile/site_data_session.h"

#include "profile/sitedata/site_inspector.h"

namespace vell {

void endSiteSessionForTab(SiteInspectorLink& link, std::uint64_t tabId) {
  if (link.inspector != nullptr) link.inspector->endSiteSessionForTab(tabId);
}

void endInspectionOfTab(SiteInspectorLink& link, std::uint64_t tabId) {
  if (link.inspector != nullptr) link.inspector->endInspectionOfTab(tabId);
}

void onSiteInspectorTabSwitch(SiteInspectorLink& link, std::uint64_t leftTabId, std::uint64_t enteredTabId) {
  if (link.inspector == nullptr) return;
  const std::uint64_t pageTab = link.inspector->session().boundPageTabId;
  // Zero means that no page is bound; without this check a switch involving tab id 0 would match
  // it.
  if (pageTab == 0) return;
  if (leftTabId == pageTab) link.inspector->freeDatabaseResultCaches();
  if (enteredTabId == pageTab) link.inspector->onOwnerPageActivated();
}

bool isSiteInspectionSubject(const SiteInspectorLink& link, std::uint64_t tabId, std::uint64_t activeTabId) {
  if (link.inspector == nullptr || tabId == 0) return false;
  const SiteDataSession& session = link.inspector->session();
  if (session.inspectedTabId != tabId) return false;
  // A pending inspection counts whichever tab is active, while a ready one counts only as long as
  // the bound page's own tab is active.
  if (session.state == SiteDataState::Pending) return true;
  return session.state == SiteDataState::Ready && activeTabId == session.boundPageTabId;
}

void expireSiteInspection(SiteInspectorLink& link) {
  if (link.inspector != nullptr) link.inspector->onTick();
}

void resetSiteInspection(SiteInspectorLink& link) {
  if (link.inspector != nullptr) link.inspector->fullReset();
}

}  // namespace vell
