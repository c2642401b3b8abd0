// The plug-in API's services over one browser core: every interface the
// dispatcher reaches, the page-tool sessions they share, and the site
// context of the prompts and tools. The program builds one beside its core;
// native tests build their own over a core of fakes.
#pragma once

#include "common/clock.h"
#include "core/api/api_neighbours.h"
#include "core/api/api_site_rules.h"
#include "core/api/api_tabs.h"
#include "core/api/site_context.h"
#include "pluginapi/library_stores.h"
#include "pluginapi/page_tools.h"
#include "pluginapi/services.h"
#include "pluginapi/site_data_services.h"

namespace vell {

struct BrowserCore;

class CorePluginApi {
 public:
  // `core` keeps this value's page-tool events until it is destroyed.
  CorePluginApi(BrowserCore& core, Clock& clock, SiteDataServices& siteData);
  ~CorePluginApi();
  CorePluginApi(const CorePluginApi&) = delete;
  CorePluginApi& operator=(const CorePluginApi&) = delete;

  PluginApiServices& services() { return services_; }
  PageTools& tools() { return tools_; }
  CoreSiteContext& site() { return site_; }

 private:
  BrowserCore& core_;
  ApiNeighbours neighbours_;
  CoreSiteContext site_;
  ApiSiteRules siteRules_;
  ApiTabs tabs_;
  StoreLibrary library_;
  PageTools tools_;
  PluginApiServices services_;
  PageToolCoreEvents events_;
};

}  // namespace vell
