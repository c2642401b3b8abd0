// The site tools of the site-tool page: opening the page for a site's tab,
// resolving the page's later requests back to that live tab, the tools
// available for it, opening one, and pausing or resuming page filtering for
// its host after asking the user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/plugin_run.h"
#include "profile/page_filtering.h"
#include "profile/site_services.h"

namespace vell {

enum class SiteTool : std::uint32_t { Page = 0, Data = 1, Console = 2 };
inline constexpr std::string_view kSiteToolWords[] = {"page", "data", "console"};

inline constexpr std::string_view kSiteDataPluginId = "vell.site-data";
inline constexpr std::string_view kDevtoolsPluginId = "vell.devtools";
inline constexpr std::string_view kFilterPauseTitle = "暂停网站过滤？";
inline constexpr std::size_t kFilterPausePromptCapacity = 620;

// Runs a command of a program-folder plug-in for a tab.
class SiteToolRuns {
 public:
  virtual ~SiteToolRuns() = default;
  virtual bool runPluginCommandForTab(std::string_view pluginId, std::string_view commandId,
                                      const CommandTabContext& tab) = 0;
};

struct SiteToolServices {
  SiteContext site;
  PageFilterContext filter;
  SiteToolRuns* runs = nullptr;
};

struct SiteToolTarget {
  std::uint64_t index = 0;     // of the site tab
  std::uint64_t revision = 0;  // of the context
  bool found = false;
};

bool openPopupsPage(const SiteToolServices& services, std::string_view pluginId, std::uint64_t tabId);
SiteToolTarget resolveSiteToolTarget(const SiteToolServices& services, std::uint64_t tabId,
                                     std::string_view pluginId);
bool isSiteToolAvailable(const SiteToolServices& services, const SiteTab& tab, SiteTool tool);
// Bit 0 page, 1 data, 2 console; revision 0 when the page has no site.
std::uint32_t getSiteSettingsCurrent(const SiteToolServices& services, std::uint64_t tabId,
                                     std::string_view pluginId, std::uint64_t& revision);
bool openSiteTool(const SiteToolServices& services, std::uint64_t tabId, std::string_view pluginId,
                  std::uint64_t revision, std::uint32_t tool);

enum class FilterPauseResult : std::uint8_t {
  Applied = 0,
  Cancelled = 1,
  Unavailable = 2,
  Inherited = 3,
  LimitReached = 4,
  Failed = 5,
};
// "applied", "cancelled", "unavailable", "inherited", "limitReached", "failed".
std::string_view filterPauseResultWord(FilterPauseResult result);
FilterPauseResult pauseFilteringForSite(const SiteToolServices& services, std::uint64_t tabId,
                                        std::string_view pluginId, std::uint64_t revision, bool enabled);

// "暂停 " + host + " 及其子域的网页过滤？…"; NoSpaceLeft when it does not fit.
Result<std::string_view> formatFilterPausePrompt(char (&buffer)[kFilterPausePromptCapacity], std::string_view host);

}  // namespace vell
