// Stand-in for what the main window calls but that is wired later: the site
// menu's context. Until then no page has one and the site menu is not shown.
#pragma once

#include <windows.h>

#include <cstddef>

#include "shell/chrome/chrome_menus.h"

namespace vell {

struct SiteMenuContextStandIn {
  SiteMenuFacts facts;
};
bool captureSiteMenuContext(SiteMenuContextStandIn& context);
void runSiteMenuCommand(const SiteMenuContextStandIn& context, std::size_t slot, std::size_t command);

}  // namespace vell
