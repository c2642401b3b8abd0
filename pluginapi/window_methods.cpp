/*
 * Lets a plug-in switch the window in and out of full screen and read or change its theme and
 * focus mode. Entering full screen records the plug-in's id as owner in PageTools, and leaving
 * clears it, so endFullScreenOwner undoes only a full screen that this plug-in started. The
 * appearance methods start from the shell's current pair of values, change what was asked and send
 * both through applyAppearance, because the shell takes them together.
 */
#include "pluginapi/method_table.h"
#include "pluginapi/page_tools.h"

namespace vell {
namespace {

constexpr std::string_view kThemeWords[] = {"light", "dark"};
constexpr std::string_view kAppearanceTargetWords[] = {"theme", "focusMode"};

// The values are positions in kThemeWords, as those of AppearanceTarget are in
// kAppearanceTargetWords.
enum class Theme : std::uint8_t { Light = 0, Dark = 1 };
enum class AppearanceTarget : std::uint8_t { Theme = 0, FocusMode = 1 };

// Writes the values it is given; after a change these are the requested ones, not read back from
// the shell.
RpcReply appearanceReply(const MethodCall& call, bool dark, bool focusMode) {
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.member("theme", dark ? "dark" : "light");
    writer.member("focusMode", focusMode);
    writer.endObject();
  });
}

RpcReply applyAppearance(const MethodCall& call, bool dark, bool focusMode) {
  if (!call.services.shell.setChromeTheme(dark, focusMode)) return call.error(RpcErrorCode::InternalError);
  return appearanceReply(call, dark, focusMode);
}

}  // namespace

// Returns 1 when full screen was entered, 0 when it was left and -1 when refused or failed.
int toggleFullscreenForPlugin(PluginApiServices& services, std::uint64_t tabId, std::uint64_t navigation,
                              std::string_view pluginId) {
  if (!coreHoldsTabs(services)) return -1;
  // The mask is asked from the host at this moment, not taken from the run.
  const std::optional<PermissionMask> mask = services.host.enabledPluginMask(pluginId);
  if (!mask || !maskHolds(*mask, Permission::WindowFullscreen)) return -1;
  const TabFacts* tab = activeTab(services);
  // The tab must still be the active one, on the same navigation and with a view.
  if (tab == nullptr || tab->id != tabId || tab->navigationCounter != navigation || tab->view == 0) return -1;
  // Taken before the toggle, so the tab pointer is not used after it.
  const ViewHandle view = tab->view;
  const int toggled = services.shell.toggleFullScreen();
  if (toggled == 0) {
    services.tools.fullScreenOwner.clear();
    return 0;
  }
  if (toggled != 1) return -1;
  // If the id cannot be kept, full screen stays on without an owner.
  if (!isValidUtf8(pluginId) || !services.tools.fullScreenOwner.assign(pluginId)) {
    services.tools.fullScreenOwner.clear();
  }
  services.shell.showWebView(view, true);
  return 1;
}

void onFullScreenLeft(PageTools& tools) { tools.fullScreenOwner.clear(); }

void endFullScreenOwner(PluginApiServices& services, std::string_view pluginId) {
  // Without the test for empty, an empty id would match a missing owner.
  if (services.tools.fullScreenOwner.empty() || services.tools.fullScreenOwner.view() != pluginId) return;
  services.shell.leaveFullScreen();
  services.tools.fullScreenOwner.clear();
}

RpcReply windowToggleFullscreen(const MethodCall& call) {
  if (!isUserInitiated(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  if (!paramsAreEmpty(call.params)) return call.error(RpcErrorCode::InvalidParams);
  const int result = toggleFullscreenForPlugin(call.services, call.context.commandTabId,
                                               call.context.commandNavigation, call.context.pluginId);
  return writeOptionalBoolResult(call.id, result < 0 ? std::nullopt : std::optional<bool>(result == 1));
}

RpcReply windowAppearanceGet(const MethodCall& call) {
  if (!paramsAreEmpty(call.params)) return call.error(RpcErrorCode::InvalidParams);
  return appearanceReply(call, call.services.shell.isDarkTheme(), call.services.shell.isFocusMode());
}

RpcReply windowAppearanceSet(const MethodCall& call) {
  const bool allowed = isUserInitiated(call.context) ||
                       (isPageBridge(call.context) && isBridgeTabActive(call));
  if (!allowed) return call.error(RpcErrorCode::PermissionDenied);
  Theme theme = Theme::Light;
  bool focusMode = false;
  bool hasTheme = false;
  bool hasFocusMode = false;
  if (!readParams(call.params, {enumParam("theme", theme, kThemeWords).optional().nullable().presence(hasTheme),
                                json::boolean("focusMode", focusMode).optional().nullable().presence(hasFocusMode)})
           .ok() ||
      !(hasTheme || hasFocusMode)) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  // A field that was left out keeps its current value: sending only "dark" while focus mode is on
  // gives dark with focus mode still on.
  const bool dark = hasTheme ? theme == Theme::Dark : call.services.shell.isDarkTheme();
  const bool focus = hasFocusMode ? focusMode : call.services.shell.isFocusMode();
  return applyAppearance(call, dark, focus);
}

RpcReply windowAppearanceToggle(const MethodCall& call) {
  if (!isUserInitiated(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  AppearanceTarget target = AppearanceTarget::Theme;
  if (!readParams(call.params, {enumParam("target", target, kAppearanceTargetWords)}).ok()) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  bool dark = call.services.shell.isDarkTheme();
  bool focus = call.services.shell.isFocusMode();
  if (target == AppearanceTarget::Theme) dark = !dark; else focus = !focus;
  return applyAppearance(call, dark, focus);
}

}  // namespace vell
