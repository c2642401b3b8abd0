// The plug-in API's site-rule, tab and library neighbours in the browser
// program. The stores, rule tables and zoom store are the real ones; the
// tab operations, prompts and pickers that other parts of the program build
// answer "unavailable" until they are wired.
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
