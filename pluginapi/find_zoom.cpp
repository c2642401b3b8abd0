/*
 * Steps the zoom of a tab and ties the find bar to a tab for plug-ins. A zoom request goes from
 * readingZoom to stepTabZoom, which picks the next step, stores it for the site, passes it to the
 * site's other tabs and then sets it on the tab itself. A find request binds the shared
 * FindSession to the command's tab; after that relayFindText carries the bar's text to that tab
 * and relayFindResult carries the match count back, until closeFindBinding unbinds it. Both
 * request methods refuse a call the user did not initiate.
 */
#include "pluginapi/method_table.h"
#include "pluginapi/page_tools.h"
#include "profile/address.h"
#include "profile/zoom_store.h"

namespace vell {
namespace {

constexpr std::string_view kZoomActionWords[] = {"increase", "decrease", "reset"};
constexpr std::uint16_t kDefaultZoom = 100;

// Takes the nearest step strictly beyond the current zoom, so a zoom lying between two steps moves
// to its neighbour: with steps 100 and 125, a zoom of 110 goes up to 125 or down to 100. This
// needs kZoomSteps in ascending order. Past either end the end step is returned.
std::uint16_t nextZoomStep(std::uint16_t current, ZoomAction action) {
  switch (action) {
    case ZoomAction::Increase:
      for (const std::uint16_t step : kZoomSteps) {
        if (step > current) return step;
      }
      return kZoomSteps.back();
    case ZoomAction::Decrease:
      for (auto step = kZoomSteps.rbegin(); step != kZoomSteps.rend(); ++step) {
        if (*step < current) return *step;
      }
      return kZoomSteps.front();
    case ZoomAction::Reset:
      break;
  }
  return kDefaultZoom;
}

// Leaves out tabId because stepTabZoom sets that tab itself, after this call.
void applyZoomToSiteTabs(PluginApiServices& services, std::string_view siteKey, std::uint16_t percent,
                         std::uint64_t tabId) {
  for (const TabFacts& tab : services.core.tabs()) {
    if (tab.id == tabId || !tab.committed || tab.state != TabState::Live || tab.internalPage || tab.view == 0) continue;
    char buffer[4097];
    const std::optional<std::string_view> key = readTabViewHost(services, tab, buffer);
    if (key && *key == siteKey) services.shell.setZoomPercent(tab.view, percent);
  }
}

}  // namespace

// Returns the scheme and authority, port included, as a view into the address. The colon is at
// index 4 after "http", so the authority starts at 7; with "https" it starts at 8. The acceptance
// check must come first, since index 4 is read without a length test.
std::optional<std::string_view> siteKeyOf(std::string_view address) {
  if (!isAcceptableAddress(address)) return std::nullopt;
  const std::size_t authority = address[4] == ':' ? 7 : 8;
  const std::size_t end = address.find_first_of("/?#", authority);
  return address.substr(0, end == std::string_view::npos ? address.size() : end);
}

// Keep the buffer alive and unchanged for as long as the key is in use.
std::optional<std::string_view> readTabViewHost(PluginApiServices& services, const TabFacts& tab,
                                                char (&buffer)[4097]) {
  if (tab.internalPage || tab.view == 0) return std::nullopt;
  return siteKeyOf(services.shell.copyCommittedUrl(tab.view, buffer, sizeof buffer));
}

// Returns the new percentage, or 0 when nothing was changed; readingZoom turns 0 into null.
std::uint16_t stepTabZoom(PluginApiServices& services, std::uint64_t tabId, ZoomAction action) {
  if (!coreHoldsTabs(services)) return 0;
  const std::optional<ViewHandle> view = readingTabView(services, tabId);
  if (!view) return 0;
  const TabFacts tab = *findTab(services, tabId);
  const std::uint16_t percent = nextZoomStep(services.shell.getZoomPercent(*view), action);
  char buffer[4097];
  // A private window gets no key, so its zoom is neither stored in the profile nor spread to other
  // tabs.
  const std::optional<std::string_view> key =
      services.shell.isPrivateWindow() ? std::nullopt : readTabViewHost(services, tab, buffer);
  if (key) {
    // Storing comes before any view is touched, so a failed write leaves the tabs as they were.
    if (!services.profile.setZoomForOrigin(*key, percent)) return 0;
    applyZoomToSiteTabs(services, *key, percent, tabId);
  }
  services.shell.setZoomPercent(*view, percent);
  return percent;
}

bool openFindForTab(PluginApiServices& services, std::uint64_t tabId, std::string_view pluginId) {
  if (!coreHoldsTabs(services) || !readingTabView(services, tabId)) return false;
  FindSession& find = services.tools.find;
  if (!find.owner.assign(pluginId)) return false;
  if (!services.shell.showFindBar()) {
    find.owner.clear();
    return false;
  }
  // Set last, once the bar is showing, because a non-zero findTab is what lets the relays act.
  find.findTab = tabId;
  return true;
}

void relayFindResult(PluginApiServices& services, std::uint64_t tabId, std::string_view text, std::uint32_t count) {
  const FindSession& find = services.tools.find;
  // The test for 0 is needed because an unbound session also holds 0 and would otherwise match.
  if (tabId == 0 || tabId != find.findTab || services.core.isShuttingDown() || !readingTabView(services, tabId)) return;
  services.shell.setFindMatchCount(text, count);
}

void relayFindText(PluginApiServices& services, std::string_view text, bool backwards) {
  const FindSession& find = services.tools.find;
  if (services.core.isShuttingDown() || find.findTab == 0) return;
  const std::optional<ViewHandle> view = readingTabView(services, find.findTab);
  if (!view) return;
  // Empty text means the user has cleared the bar, so the old results are hidden instead of a
  // search being started.
  if (text.empty()) {
    services.shell.hideFindResults(*view);
  } else {
    services.shell.findInPage(*view, text, backwards);
  }
}

void closeFindBinding(PageTools& tools) {
  tools.find.findTab = 0;
  tools.find.owner.clear();
}

RpcReply readingFind(const MethodCall& call) {
  if (!isUserInitiated(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  return writeBoolResult(call.id, openFindForTab(call.services, call.context.commandTabId, call.context.pluginId));
}

RpcReply readingZoom(const MethodCall& call) {
  if (!isUserInitiated(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  ZoomAction action = ZoomAction::Reset;
  if (!readParams(call.params, {enumParam("action", action, kZoomActionWords)}).ok()) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  const std::uint16_t percent = stepTabZoom(call.services, call.context.commandTabId, action);
  return writeResult(call.id, [&](json::Writer& writer) {
    if (percent != 0) writer.unsignedInteger(percent); else writer.null();
  });
}

}  // namespace vell
