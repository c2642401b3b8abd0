// What a change of a plug-in's access withdraws from the browser core: the
// request filter's rules, developer extras, the find bar, recently closed
// tabs, tab mutes, the tab selection, the muted-sites rule on the pages, the
// notification decisions the engine holds, and the window's refreshes. The
// plug-in API's page tools and the site-data inspector review their own
// features.
#pragma once

#include "core/browser_core.h"
#include "pluginhost/plugin_access.h"

namespace vell {

class CoreAccessWithdrawal final : public AccessWithdrawal {
 public:
  explicit CoreAccessWithdrawal(BrowserCore& core) : core_(core) {}

  void rebindRequestFilter() override;
  void reviewSiteDataSession() override;
  void reviewPageSourceCapture() override {}
  void reviewNetworkCapture() override {}
  void reviewReaderArticle() override {}
  void setDeveloperExtras(bool on, bool resetResponsiveViewports) override;
  void reviewFindBar() override;
  void reviewFullScreen() override {}
  void clearClosedTabs() override;
  void unmuteAllTabs() override;
  void clearTabSelection() override;
  void refreshBookmarkBar() override;
  void reapplySiteMutes() override;
  void reportNotificationRules(bool storedDecisions) override;
  void refreshTabStrip() override;

 private:
  BrowserCore& core_;
};

}  // namespace vell
