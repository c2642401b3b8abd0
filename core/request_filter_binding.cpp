/*
 * Joins pointers to the core's state and services into one context and applies the found plug-in
 * through it; core.host must already be set.
 */
#include "core/request_filter_binding.h"

#include "core/browser_core.h"
#include "pluginhost/plugin_host.h"
#include "profile/page_filtering.h"

namespace vell {

PageFilterContext corePageFilterContext(BrowserCore& core) {
  return PageFilterContext{&core.elementHiding, &core.host->table, core.services.files, core.services.engine,
                           &core.profileStores};
}

void bindRequestFilterPlugin(BrowserCore& core) {
  applyRequestFilterPlugin(corePageFilterContext(core), findRequestFilterPlugin(core.host->table));
}

}  // namespace vell
