// What a change of a plug-in's access withdraws from the browser: the
// request filter's rules, the site-data inspector's session, the page tools
// a plug-in owns (page source, network capture, reader article, find bar,
// full screen), developer extras and the responsive viewports, recently
// closed tabs, tab mutes, the tab selection, the muted-sites rule on the
// pages, the notification decisions the engine holds, and the window's
// refreshes.
#pragma once

#include <string_view>

#include "core/browser_core.h"
#include "pluginapi/services.h"
#include "pluginhost/plugin_access.h"

namespace vell {

class CoreAccessWithdrawal final : public AccessWithdrawal {
 public:
  // `api` holds the page tools that plug-ins own.
  CoreAccessWithdrawal(BrowserCore& core, PluginApiServices& api) : core_(core), api_(api) {}

  void rebindRequestFilter() override;
  void reviewSiteDataSession() override;
  void reviewPageSourceCapture() override;
  void reviewNetworkCapture() override;
  void reviewReaderArticle() override;
  void setDeveloperExtras(bool on, bool resetResponsiveViewports) override;
  void reviewFindBar() override;
  void reviewFullScreen() override;
  void clearClosedTabs() override;
  void unmuteAllTabs() override;
  void clearTabSelection() override;
  void refreshBookmarkBar() override;
  void reapplySiteMutes() override;
  void reportNotificationRules(bool storedDecisions) override;
  void refreshTabStrip() override;

 private:
  // Ends every page tool the owner may no longer drive.
  void reviewOwner(std::string_view owner);

  BrowserCore& core_;
  PluginApiServices& api_;
};

}  // namespace vell
