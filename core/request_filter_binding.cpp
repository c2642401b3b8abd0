#include "core/request_filter_binding.h"

#include "core/browser_core.h"
#include "pluginhost/plugin_host.h"
#include "profile/page_filtering.h"

namespace vell {

void bindRequestFilterPlugin(BrowserCore& core) {
  const PluginTable& plugins = core.host->table;
  const PageFilterContext context{&core.elementHiding, &plugins, core.services.files, core.process.services.engine};
  applyRequestFilterPlugin(context, findRequestFilterPlugin(plugins));
}

}  // namespace vell
