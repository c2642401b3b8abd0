// The plug-in API's site-rule, tab and library neighbours in the browser
// program: the profile's stores and rule tables, the site prompts and tools,
// the core's tab operations, the dialogs and the pickers.
#pragma once

#include "pluginapi/services.h"

namespace vell {

struct ProfileTables;

struct ApiBrowsingNeighbours {
  SiteRuleServices* siteRules;
  TabServices* tabs;
  LibraryServices* library;
};

// The library's parts of the profile tables are the core's, so this is
// asked once the core exists.
ApiBrowsingNeighbours apiBrowsingNeighbours(ProfileTables& tables);

}  // namespace vell
