// Enabling and disabling plug-ins and granting and revoking their
// permissions: confirmed by the user where rights are added, saved at once,
// the plug-in's run cancelled, and every feature it may no longer drive
// withdrawn by that feature's owner. User-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/permission.h"
#include "pluginhost/plugin_host.h"

namespace vell {

enum class ManagerResult : std::uint8_t { Saved = 0, Cancelled = 1, Unavailable = 2 };
std::string_view managerResultWord(ManagerResult result);

// The owners of features that a change of access may take away. Each
// "review" call asks the owner to drop its feature when the plug-in that
// drives it is no longer enabled with the permission it needs.
class AccessWithdrawal {
 public:
  virtual ~AccessWithdrawal() = default;
  // Pushes the rules of the first enabled filter plug-in, or clears them.
  virtual void rebindRequestFilter() = 0;
  virtual void reviewSiteDataSession() = 0;
  virtual void reviewPageSourceCapture() = 0;
  virtual void reviewNetworkCapture() = 0;
  virtual void reviewReaderArticle() = 0;
  virtual void setDeveloperExtras(bool on, bool resetResponsiveViewports) = 0;
  virtual void reviewFindBar() = 0;
  virtual void reviewFullScreen() = 0;
  virtual void clearClosedTabs() = 0;
  virtual void unmuteAllTabs() = 0;
  // Only when tabs are selected.
  virtual void clearTabSelection() = 0;
  virtual void refreshBookmarkBar() = 0;
  virtual void reapplySiteMutes() = 0;
  // Every stored notification rule again: its own decision, or deny for all.
  virtual void reportNotificationRules(bool storedDecisions) = 0;
  virtual void refreshTabStrip() = 0;
};

// Confirmation texts, each with its NUL inside these sizes.
inline constexpr std::size_t kGrantPromptSize = 768;
inline constexpr std::size_t kEnablePromptSize = 4700;
inline constexpr std::string_view kGrantTitle = "授予插件权限？";
inline constexpr std::string_view kEnableTitle = "启用插件？";

// The plug-in's name and id, then the permission's description; none when it does not fit.
std::optional<std::string_view> composeGrantPrompt(const PluginSlot& slot, Permission permission,
                                                   char (&buffer)[kGrantPromptSize]);
// What enabling the plug-in will do; none when it does not fit.
std::optional<std::string_view> composeEnablePrompt(const PluginSlot& slot, char (&buffer)[kEnablePromptSize]);

// Without a permission toggles the plug-in (enabling is confirmed); with one
// toggles that requested permission of an enabled plug-in (granting is
// confirmed). Saved, cancelled (declined, nothing changed) or unavailable
// (refused, or the save failed and everything was put back).
ManagerResult setPluginAccessWithConfirmation(PluginHost& host, std::size_t slot,
                                              std::optional<Permission> permission);

// Some enabled plug-in may offer inspect element: it holds page.inspect, may
// place commands, and has a command with that entry.
bool developerExtrasWanted(const PluginTable& table);

}  // namespace vell
