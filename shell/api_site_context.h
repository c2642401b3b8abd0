// The site prompts' and site tools' view of the program: the core's tab
// table, the main window's dialogs and toasts, the engine binding's per-view
// switches, the core's request-filter binding and the plug-in runs.
#pragma once

#include "profile/site_tools.h"

namespace vell {

// Over the wired core and runs; the filter context is taken afresh on each
// call, since the binding changes when the filter plug-in is bound.
SiteToolServices programSiteToolServices();
const SiteContext& programSiteContext();
// The wired core's profile tables.
ProfileTables& programProfileTables();

}  // namespace vell
