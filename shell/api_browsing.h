// The plug-in API's site-rule, tab and library neighbours in the browser
// program: the profile's stores and rule tables, the site prompts and tools,
// the core's tab operations, the dialogs and the pickers.
#pragma once

#include "pluginapi/services.h"

namespace vell {

struct ApiBrowsingNeighbours {
  SiteRuleServices* siteRules;
  TabServices* tabs;
  LibraryServices* library;
};

ApiBrowsingNeighbours apiBrowsingNeighbours();

}  // namespace vell
