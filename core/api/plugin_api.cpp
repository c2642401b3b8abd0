/*
 * Wires one set of API services to a browser core and registers their page-tool events with it.
 */
#include "core/api/plugin_api.h"

#include "core/browser_core.h"

namespace vell {
namespace {

// Every role played by `tabs` points to the same object, so it must outlive the library.
LibraryHosts libraryHosts(BrowserCore& core, ApiTabs& tabs) {
  LibraryHosts hosts;
  hosts.bar = static_cast<LinkActionHost*>(&tabs);
  hosts.links = &tabs;
  hosts.downloads = &tabs;
  hosts.stores = &core.profileStores;
  hosts.files = core.services.files;
  hosts.shell = &tabs;
  hosts.transfer.host = core.host;
  hosts.transfer.files = core.services.files;
  hosts.transfer.bar = static_cast<LinkActionHost*>(&tabs);
  hosts.transfer.picker = &tabs;
  hosts.downloadPreferences = &core.profileTables.downloadPreferences;
  hosts.bookmarksDialog = &core.profileTables.bookmarksDialog;
  return hosts;
}

}  // namespace

// Members are built in declaration order: `tabs_` precedes `library_`, and `events_` comes after
// the services it uses.
CorePluginApi::CorePluginApi(BrowserCore& core, Clock& clock, SiteDataServices& siteData)
    : core_(core),
      neighbours_(core),
      site_(core),
      siteRules_(core, site_),
      tabs_(core),
      library_(libraryHosts(core, tabs_)),
      services_{neighbours_, neighbours_, neighbours_, neighbours_, tools_, clock, siteData,
                &siteRules_, &tabs_, &library_},
      events_(services_) {
  core.pageToolEvents = &events_;
}

// Clears the registration only if it is still this object's, leaving a later one alone.
CorePluginApi::~CorePluginApi() {
  if (core_.pageToolEvents == &events_) core_.pageToolEvents = nullptr;
}

}  // namespace vell
