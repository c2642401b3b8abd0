// The site-data methods' services until the inspector is wired into the
// program with its host.
#pragma once

namespace vell {

struct SiteDataServices;

// No session opens and every site-data request finds nothing to inspect.
SiteDataServices& siteDataStandIn();

}  // namespace vell
