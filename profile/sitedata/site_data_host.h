// What the site-data inspector asks of the browser core, the tabs, the
// plug-in host, the engine binding and the dialogs. The Windows build wires
// it to the real parts; native tests use a recording fake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/permission.h"
#include "common/shell_answers.h"

namespace vell {

// The page messages that the inspector posts to the inspected tab's bundle.
enum class SitePageMessage : std::uint8_t {
  InspectSite,         // argument "null" or a site mutation
  InspectCatalog,      // argument "null"
  InspectStoragePage,  // argument the page request
  InspectDatabase,     // argument the database query, a line feed and the script
  RemoveSiteCache,     // argument {"name","previous"}
};

// What the inspector needs to know of one tab.
struct SiteTabFacts {
  bool exists = false;
  bool hasView = false;
  bool internalPage = false;  // shows one of the browser's own pages
  bool loading = false;       // a load is in progress
  bool loadFinished = false;  // a load has finished since the view was made
  bool committed = false;     // its navigation is committed
  bool live = false;          // its web content process is running
};

class SiteDataHost : public virtual ShellAnswers {
 public:
  virtual ~SiteDataHost() = default;

  virtual bool shuttingDown() = 0;
  virtual bool hasTabs() = 0;
  virtual std::uint64_t activeTabId() = 0;
  virtual SiteTabFacts tabFacts(std::uint64_t tabId) = 0;
  // The committed address of the tab's view copied into `buffer`; the empty
  // text when there is none or it does not fit.
  virtual std::string_view committedAddress(std::uint64_t tabId, char* buffer, std::size_t capacity) = 0;

  // The plug-in's granted mask when it is enabled; none otherwise.
  virtual std::optional<PermissionMask> enabledPluginGrants(std::string_view pluginId) = 0;
  // The first plug-in whose default grants hold the permission is enabled and has it.
  virtual bool hasActivePermission(Permission permission) = 0;
  // Opens the plug-in's own page in a tab and makes that tab active.
  virtual bool openPluginPage(std::string_view pluginId) = 0;

  virtual void activateTab(std::uint64_t tabId) = 0;
  virtual bool showInspector(std::uint64_t tabId, int panel, int placement) = 0;

  // Posts a page message to the tab's view; false when it could not be posted.
  virtual bool postPageMessage(std::uint64_t tabId, SitePageMessage message, std::uint64_t requestNumber,
                               std::string_view argument) = 0;


  virtual bool canDeleteSiteCookies() = 0;
  virtual bool deleteSiteCookies(std::string_view address, std::uint64_t requestId) = 0;

  // The profile folder; empty in a private window.
  virtual std::string_view profileFolder() = 0;
  virtual std::uint64_t unixTimeMs() = 0;
};

}  // namespace vell
