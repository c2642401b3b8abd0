#include "common/rpc_method.h"

#include "common/defect.h"

namespace vell {
namespace {

constexpr RpcMethodInfo kMethods[kRpcMethodCount] = {
    {"host.getInfo", std::nullopt, false, ParamsKind::None},
    {"browser.openDefaultApps", Permission::BrowserDefaultApp, false, ParamsKind::None},
    {"tabs.getActive", Permission::TabsRead, false, ParamsKind::None},
    {"lua.scripts.list", Permission::LuaScriptsManage, false, ParamsKind::None},
    {"lua.scripts.install", Permission::LuaScriptsManage, false, ParamsKind::Object},
    {"lua.scripts.setEnabled", Permission::LuaScriptsManage, false, ParamsKind::Object},
    {"lua.scripts.remove", Permission::LuaScriptsManage, false, ParamsKind::Object},
    {"lua.scripts.lastError", Permission::LuaScriptsManage, false, ParamsKind::Object},
    {"lua.scripts.getSource", Permission::LuaScriptsManage, false, ParamsKind::Object},
    {"lua.scripts.update", Permission::LuaScriptsManage, false, ParamsKind::Object},
    {"lua.scripts.reloadActive", Permission::LuaScriptsManage, false, ParamsKind::Object},
    {"settings.read", std::nullopt, false, ParamsKind::None},
    {"settings.write", std::nullopt, false, ParamsKind::Object},
    {"devtools.open", Permission::PageInspect, false, ParamsKind::Object},
    {"devtools.toggle", Permission::PageInspect, false, ParamsKind::Object},
    {"devtools.hardReload", Permission::PageInspect, false, ParamsKind::Object},
    {"devtools.viewport", Permission::PageInspect, false, ParamsKind::Object},
    {"pageSource.open", Permission::PageSource, false, ParamsKind::None},
    {"pageSource.status", Permission::PageSource, true, ParamsKind::None},
    {"pageSource.read", Permission::PageSource, true, ParamsKind::Object},
    {"network.capture.open", Permission::NetworkCapture, false, ParamsKind::None},
    {"network.capture.list", Permission::NetworkCapture, true, ParamsKind::Object},
    {"network.capture.control", Permission::NetworkCapture, true, ParamsKind::Object},
    {"page.saveHtml", Permission::PageSave, false, ParamsKind::Object},
    {"popups.open", Permission::PopupsManage, false, ParamsKind::None},
    {"popups.status", Permission::PopupsManage, true, ParamsKind::None},
    {"popups.setRule", Permission::PopupsManage, true, ParamsKind::Object},
    {"popups.openBlocked", Permission::PopupsManage, true, ParamsKind::Object},
    {"siteSettings.current", Permission::PopupsManage, true, ParamsKind::Object},
    {"siteSettings.openTool", Permission::PopupsManage, true, ParamsKind::Object},
    {"siteSettings.setFiltering", Permission::PopupsManage, true, ParamsKind::Object},
    {"media.list", Permission::MediaControl, true, ParamsKind::Object},
    {"media.control", Permission::MediaControl, true, ParamsKind::Object},
    {"siteSettings.autoplay.get", Permission::SiteSettingsAutoplay, true, ParamsKind::None},
    {"siteSettings.autoplay.set", Permission::SiteSettingsAutoplay, true, ParamsKind::Object},
    {"siteSettings.notifications.get", Permission::SiteSettingsNotifications, true, ParamsKind::Object},
    {"siteSettings.notifications.set", Permission::SiteSettingsNotifications, true, ParamsKind::Object},
    {"siteSettings.sound.get", Permission::SiteSettingsSound, true, ParamsKind::None},
    {"siteSettings.sound.set", Permission::SiteSettingsSound, true, ParamsKind::Object},
    {"siteSettings.sound.toggle", Permission::SiteSettingsSound, false, ParamsKind::None},
    {"siteSettings.zoom.get", Permission::SiteSettingsZoom, true, ParamsKind::Object},
    {"siteSettings.zoom.set", Permission::SiteSettingsZoom, true, ParamsKind::Object},
    {"ui.openPage", std::nullopt, false, ParamsKind::None},
    {"ui.settings.list", Permission::UiSettings, true, ParamsKind::Object},
    {"ui.settings.open", Permission::UiSettings, true, ParamsKind::Object},
    {"history.list", Permission::HistoryManage, true, ParamsKind::Object},
    {"history.sites", Permission::HistoryManage, true, ParamsKind::Object},
    {"history.remove", Permission::HistoryManage, true, ParamsKind::Object},
    {"history.removeMany", Permission::HistoryManage, true, ParamsKind::Object},
    {"history.clear", Permission::HistoryManage, true, ParamsKind::None},
    {"history.clearRange", Permission::HistoryManage, true, ParamsKind::Object},
    {"network.filter.status", Permission::NetworkFilter, true, ParamsKind::None},
    {"network.filter.setSite", Permission::NetworkFilter, true, ParamsKind::Object},
    {"bookmarks.list", Permission::BookmarksManage, true, ParamsKind::Object},
    {"bookmarks.folders", Permission::BookmarksManage, true, ParamsKind::Object},
    {"bookmarks.move", Permission::BookmarksManage, true, ParamsKind::Object},
    {"bookmarks.save", Permission::BookmarksManage, true, ParamsKind::Object},
    {"bookmarks.saveActive", Permission::BookmarksManage, false, ParamsKind::None},
    {"bookmarks.bar.toggle", Permission::BookmarksManage, false, ParamsKind::None},
    {"bookmarks.saveLink", Permission::BookmarksManage, false, ParamsKind::None},
    {"bookmarks.update", Permission::BookmarksManage, true, ParamsKind::Object},
    {"bookmarks.remove", Permission::BookmarksManage, true, ParamsKind::Object},
    {"bookmarks.removeMany", Permission::BookmarksManage, true, ParamsKind::Object},
    {"bookmarks.openMany", Permission::BookmarksManage, true, ParamsKind::Object},
    {"bookmarks.importHtml", Permission::BookmarksTransfer, true, ParamsKind::None},
    {"bookmarks.exportHtml", Permission::BookmarksTransfer, true, ParamsKind::None},
    {"downloads.list", Permission::DownloadsManage, true, ParamsKind::Object},
    {"downloads.cancel", Permission::DownloadsManage, true, ParamsKind::Object},
    {"downloads.remove", Permission::DownloadsManage, true, ParamsKind::Object},
    {"downloads.clearCompleted", Permission::DownloadsManage, true, ParamsKind::None},
    {"downloads.reveal", Permission::DownloadsManage, true, ParamsKind::Object},
    {"downloads.open", Permission::DownloadsOpen, true, ParamsKind::Object},
    {"downloads.retry", Permission::DownloadsManage, true, ParamsKind::Object},
    {"downloads.preferences.get", Permission::DownloadsPreferences, true, ParamsKind::Object},
    {"downloads.preferences.setPrompt", Permission::DownloadsPreferences, true, ParamsKind::Object},
    {"downloads.preferences.chooseFolder", Permission::DownloadsPreferences, true, ParamsKind::Object},
    {"downloads.preferences.resetFolder", Permission::DownloadsPreferences, true, ParamsKind::Object},
    {"siteData.open", Permission::SiteDataRead, false, ParamsKind::None},
    {"siteData.status", Permission::SiteDataRead, true, ParamsKind::None},
    {"siteData.list", Permission::SiteDataRead, true, ParamsKind::Object},
    {"siteData.storagePage", Permission::SiteDataRead, true, ParamsKind::Object},
    {"siteData.catalog", Permission::SiteDataRead, true, ParamsKind::Object},
    {"siteData.database", Permission::SiteDataRead, true, ParamsKind::Object},
    {"siteData.databaseRecords", Permission::SiteDataRecords, true, ParamsKind::Object},
    {"siteData.clearObjectStore", Permission::SiteDataDatabaseWrite, true, ParamsKind::Object},
    {"siteData.removeRecord", Permission::SiteDataDatabaseWrite, true, ParamsKind::Object},
    {"siteData.value", Permission::SiteDataRead, true, ParamsKind::Object},
    {"siteData.cookieDetails", Permission::SiteDataCookieDetails, true, ParamsKind::Object},
    {"siteData.cookieValue", Permission::SiteDataCookieDetails, true, ParamsKind::Object},
    {"siteData.cookiePage", Permission::SiteDataCookieDetails, true, ParamsKind::Object},
    {"siteData.clearCookies", Permission::SiteDataCookieClear, true, ParamsKind::Object},
    {"siteData.removeCookie", Permission::SiteDataCookieClear, true, ParamsKind::Object},
    {"siteData.refresh", Permission::SiteDataRead, true, ParamsKind::None},
    {"siteData.openInspector", Permission::SiteDataRead, true, ParamsKind::None},
    {"siteData.update", Permission::SiteDataWrite, true, ParamsKind::Object},
    {"siteData.create", Permission::SiteDataWrite, true, ParamsKind::Object},
    {"siteData.clear", Permission::SiteDataWrite, true, ParamsKind::Object},
    {"siteData.cacheRemove", Permission::SiteDataCacheWrite, true, ParamsKind::Object},
    {"reading.find", Permission::PageReading, false, ParamsKind::None},
    {"reading.zoom", Permission::PageReading, false, ParamsKind::Object},
    {"reading.open", Permission::PageReader, false, ParamsKind::None},
    {"reading.article", Permission::PageReader, true, ParamsKind::None},
    {"reading.read", Permission::PageReader, true, ParamsKind::Object},
    {"reading.returnToPage", Permission::PageReader, true, ParamsKind::None},
    {"window.toggleFullscreen", Permission::WindowFullscreen, false, ParamsKind::Object},
    {"window.appearance.get", Permission::WindowAppearance, true, ParamsKind::Object},
    {"window.appearance.set", Permission::WindowAppearance, true, ParamsKind::Object},
    {"window.appearance.toggle", Permission::WindowAppearance, false, ParamsKind::Object},
    {"tabs.closed.list", Permission::TabsClosedManage, true, ParamsKind::None},
    {"tabs.closed.reopen", Permission::TabsClosedManage, true, ParamsKind::Object},
    {"tabs.closed.clear", Permission::TabsClosedManage, true, ParamsKind::None},
    {"tabs.session.status", Permission::TabsSessionManage, true, ParamsKind::None},
    {"tabs.session.setPreferences", Permission::TabsSessionManage, true, ParamsKind::Object},
    {"tabs.session.restore", Permission::TabsSessionManage, true, ParamsKind::None},
    {"tabs.session.forget", Permission::TabsSessionManage, true, ParamsKind::None},
    {"tabs.togglePinned", Permission::TabsOrganize, false, ParamsKind::None},
    {"tabs.toggleMuted", Permission::TabsOrganize, false, ParamsKind::None},
    {"tabs.setSelectionMuted", Permission::TabsOrganize, false, ParamsKind::Object},
    {"tabs.duplicate", Permission::TabsManage, false, ParamsKind::None},
    {"tabs.openSearch", Permission::TabsManage, false, ParamsKind::None},
    {"tabs.activatePosition", Permission::TabsManage, false, ParamsKind::Object},
    {"tabs.copyAddress", Permission::TabsManage, false, ParamsKind::None},
    {"tabs.openLink", Permission::TabsManage, false, ParamsKind::None},
    {"tabs.copyLink", Permission::TabsManage, false, ParamsKind::None},
    {"tabs.closeGroup", Permission::TabsManage, false, ParamsKind::Object},
    {"tabs.reorder", Permission::TabsOrganize, false, ParamsKind::Object},
    {"tabs.groups.open", Permission::TabsGroups, false, ParamsKind::Object},
    {"tabs.groups.create", Permission::TabsGroups, false, ParamsKind::Object},
    {"tabs.groups.removeTab", Permission::TabsGroups, false, ParamsKind::Object},
    {"tabs.groups.list", Permission::TabsGroups, true, ParamsKind::Object},
    {"tabs.groups.assign", Permission::TabsGroups, true, ParamsKind::Object},
    {"tabs.groups.applySelection", Permission::TabsGroups, false, ParamsKind::Object},
    {"tabs.groups.update", Permission::TabsGroups, true, ParamsKind::Object},
    {"tabs.groups.dissolve", Permission::TabsGroups, true, ParamsKind::Object},
    {"privacy.clear", Permission::PrivacyClear, true, ParamsKind::Object},
    {"privacy.status", Permission::PrivacyClear, true, ParamsKind::None},
    {"privacy.openPrivateWindow", Permission::PrivacyPrivateWindow, false, ParamsKind::None},
    {"search.getConfig", Permission::SearchManage, true, ParamsKind::None},
    {"search.setConfig", Permission::SearchManage, true, ParamsKind::Object},
    {"taskManager.snapshot", Permission::TaskManagerManage, true, ParamsKind::Object},
    {"taskManager.focus", Permission::TaskManagerManage, true, ParamsKind::Object},
    {"taskManager.discard", Permission::TaskManagerManage, true, ParamsKind::Object},
    {"ui.menu.add", Permission::UiCommands, true, ParamsKind::Object},
    {"ui.menu.remove", Permission::UiCommands, true, ParamsKind::Object},
    {"ui.shortcuts.register", Permission::UiCommands, true, ParamsKind::Object},
    {"ui.shortcuts.unregister", Permission::UiCommands, true, ParamsKind::Object},
};

constexpr std::size_t kShortestName = 10;
constexpr std::size_t kLongestName = 34;

// Method indices grouped by name length, so a look-up compares only names of
// the request's length.
struct LengthIndex {
  std::uint8_t first[kLongestName + 2] = {};  // group start per length, plus the end
  std::uint8_t order[kRpcMethodCount] = {};
};

constexpr LengthIndex buildLengthIndex() {
  LengthIndex index;
  std::size_t next = 0;
  for (std::size_t length = kShortestName; length <= kLongestName; ++length) {
    index.first[length] = static_cast<std::uint8_t>(next);
    for (std::size_t i = 0; i < kRpcMethodCount; ++i) {
      if (kMethods[i].name.size() == length) index.order[next++] = static_cast<std::uint8_t>(i);
    }
  }
  index.first[kLongestName + 1] = static_cast<std::uint8_t>(next);
  return index;
}

constexpr LengthIndex kByLength = buildLengthIndex();
static_assert(kByLength.first[kLongestName + 1] == kRpcMethodCount, "every name is 10 to 34 bytes long");

}  // namespace

const RpcMethodInfo& rpcMethodInfo(RpcMethod method) {
  return kMethods[checkIndex(static_cast<std::size_t>(method), kRpcMethodCount)];
}

std::optional<RpcMethod> lookupMethod(std::string_view name) {
  if (name.size() < kShortestName || name.size() > kLongestName) return std::nullopt;
  for (std::size_t k = kByLength.first[name.size()]; k < kByLength.first[name.size() + 1]; ++k) {
    if (kMethods[kByLength.order[k]].name == name) return static_cast<RpcMethod>(kByLength.order[k]);
  }
  return std::nullopt;
}

std::optional<Permission> methodPermission(RpcMethod method) { return rpcMethodInfo(method).permission; }

std::string_view rpcErrorName(RpcErrorCode code) {
  switch (code) {
    case RpcErrorCode::ParseError: return "PARSE_ERROR";
    case RpcErrorCode::InvalidRequest: return "INVALID_REQUEST";
    case RpcErrorCode::MethodNotFound: return "METHOD_NOT_FOUND";
    case RpcErrorCode::InvalidParams: return "INVALID_PARAMS";
    case RpcErrorCode::InternalError: return "INTERNAL_ERROR";
    case RpcErrorCode::PermissionDenied: return "PERMISSION_DENIED";
    case RpcErrorCode::Cancelled: return "CANCELLED";
    case RpcErrorCode::LimitExceeded: return "LIMIT_EXCEEDED";
    case RpcErrorCode::NotFound: return "NOT_FOUND";
    case RpcErrorCode::AlreadyExists: return "ALREADY_EXISTS";
    case RpcErrorCode::InvalidScript: return "INVALID_SCRIPT";
    case RpcErrorCode::NotSupported: return "NOT_SUPPORTED";
  }
  defect("invalid RpcErrorCode");
}

}  // namespace vell
