// What the plug-in API calls in the rest of the browser: one small interface
// per neighbouring subsystem, each in its own header (native shell, browser
// core, profile data, plug-in host, site settings, tab operations, library
// stores). The browser program implements them over the real subsystems;
// tests implement them as fakes. Every operation runs on the user-interface
// thread, inside a request.
#pragma once

#include "common/clock.h"
#include "pluginapi/core_services.h"
#include "pluginapi/host_services.h"
#include "pluginapi/library_services.h"
#include "pluginapi/profile_services.h"
#include "pluginapi/shell_services.h"
#include "pluginapi/site_rule_services.h"
#include "pluginapi/tab_services.h"

namespace vell {

// The site-data inspector's session (pluginapi/site_data_services.h) and the
// page-tool sessions (pluginapi/page_tools.h).
struct SiteDataServices;
struct PageTools;

// Everything the dispatcher reaches outside the plug-in API.
struct PluginApiServices {
  ShellServices& shell;
  CoreServices& core;
  ProfileServices& profile;
  HostServices& host;
  // The process-wide page-tool sessions (page source, capture, save, article, find, full screen).
  PageTools& tools;
  Clock& clock;
  SiteDataServices& siteData;
  // The second group's neighbours; a method whose neighbour is not wired answers NOT_SUPPORTED.
  SiteRuleServices* siteRules = nullptr;
  TabServices* tabOps = nullptr;
  LibraryServices* library = nullptr;
};

}  // namespace vell
