// The browser core's hold on the site-data inspector: the inspector the
// program made (none where a core runs alone). The inspector owns its
// session and the requests bound to its inspected tab; the core tells it of
// tab events, the tick and shut-down, and asks whether a tab is its subject.
#pragma once

#include <cstdint>

namespace vell {

class SiteInspector;

struct SiteInspectorLink {
  SiteInspector* inspector;
};

// Ends the session whose page is `tabId`, or the inspection of `tabId`.
void endSiteSessionForTab(SiteInspectorLink& link, std::uint64_t tabId);
// The tab navigated or lost its view: its inspection ends, the session stays.
void endInspectionOfTab(SiteInspectorLink& link, std::uint64_t tabId);
// The active tab changes from `leftTabId` to `enteredTabId`.
void onSiteInspectorTabSwitch(SiteInspectorLink& link, std::uint64_t leftTabId, std::uint64_t enteredTabId);
// The subject of a pending inspection, or of a ready one while the
// inspector's page is the active tab.
bool isSiteInspectionSubject(const SiteInspectorLink& link, std::uint64_t tabId, std::uint64_t activeTabId);
void expireSiteInspection(SiteInspectorLink& link);
void resetSiteInspection(SiteInspectorLink& link);

}  // namespace vell
