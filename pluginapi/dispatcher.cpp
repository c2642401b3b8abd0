#include "pluginapi/dispatcher.h"

#include "common/arena.h"
#include "common/json.h"
#include "common/rpc_method.h"
#include "pluginapi/browsing_methods.h"
#include "pluginapi/host_methods.h"
#include "pluginapi/method_call.h"
#include "pluginapi/page_methods.h"
#include "pluginapi/site_data_methods.h"

namespace vell {
namespace {

// Site settings, media, tabs, history, bookmarks, downloads and the session.
RpcReply runBrowsingMethod(RpcMethod method, const MethodCall& call) {
  const PluginApiServices& s = call.services;
  if (s.siteRules == nullptr || s.tabOps == nullptr || s.library == nullptr) {
    return call.error(RpcErrorCode::NotSupported);
  }
  switch (method) {
    case RpcMethod::PopupsOpen: return popupsOpen(call);
    case RpcMethod::PopupsStatus: return popupsStatus(call);
    case RpcMethod::PopupsSetRule: return popupsSetRule(call);
    case RpcMethod::PopupsOpenBlocked: return popupsOpenBlocked(call);
    case RpcMethod::SiteSettingsCurrent: return siteSettingsCurrent(call);
    case RpcMethod::SiteSettingsOpenTool: return siteSettingsOpenTool(call);
    case RpcMethod::SiteSettingsSetFiltering: return siteSettingsSetFiltering(call);
    case RpcMethod::MediaList: return mediaList(call);
    case RpcMethod::MediaControl: return mediaControl(call);
    case RpcMethod::SiteSettingsAutoplayGet: return siteSettingsAutoplayGet(call);
    case RpcMethod::SiteSettingsAutoplaySet: return siteSettingsAutoplaySet(call);
    case RpcMethod::SiteSettingsNotificationsGet: return siteSettingsNotificationsGet(call);
    case RpcMethod::SiteSettingsNotificationsSet: return siteSettingsNotificationsSet(call);
    case RpcMethod::SiteSettingsSoundGet: return siteSettingsSoundGet(call);
    case RpcMethod::SiteSettingsSoundSet: return siteSettingsSoundSet(call);
    case RpcMethod::SiteSettingsSoundToggle: return siteSettingsSoundToggle(call);
    case RpcMethod::SiteSettingsZoomGet: return siteSettingsZoomGet(call);
    case RpcMethod::SiteSettingsZoomSet: return siteSettingsZoomSet(call);
    case RpcMethod::NetworkFilterStatus: return networkFilterStatus(call);
    case RpcMethod::NetworkFilterSetSite: return networkFilterSetSite(call);
    case RpcMethod::TabsTogglePinned: return tabsAction(call, 0);
    case RpcMethod::TabsToggleMuted: return tabsAction(call, 1);
    case RpcMethod::TabsDuplicate: return tabsAction(call, 2);
    case RpcMethod::TabsCopyAddress: return tabsAction(call, 3);
    case RpcMethod::TabsSetSelectionMuted: return tabsSetSelectionMuted(call);
    case RpcMethod::TabsOpenSearch: return tabsOpenSearch(call);
    case RpcMethod::TabsActivatePosition: return tabsActivatePosition(call);
    case RpcMethod::TabsCloseGroup: return tabsCloseGroup(call);
    case RpcMethod::TabsReorder: return tabsReorder(call);
    case RpcMethod::TabsGroupsOpen: return tabsGroupsOpen(call);
    case RpcMethod::TabsGroupsCreate: return tabsGroupsCreate(call);
    case RpcMethod::TabsGroupsRemoveTab: return tabsGroupsRemoveTab(call);
    case RpcMethod::TabsGroupsList: return tabsGroupsList(call);
    case RpcMethod::TabsGroupsAssign: return tabsGroupsAssign(call);
    case RpcMethod::TabsGroupsApplySelection: return tabsGroupsApplySelection(call);
    case RpcMethod::TabsGroupsUpdate: return tabsGroupsUpdate(call);
    case RpcMethod::TabsGroupsDissolve: return tabsGroupsDissolve(call);
    case RpcMethod::HistoryList: return historyList(call);
    case RpcMethod::HistorySites: return historySites(call);
    case RpcMethod::HistoryRemove: return historyRemove(call);
    case RpcMethod::HistoryRemoveMany: return historyRemoveMany(call);
    case RpcMethod::HistoryClear: return historyClear(call);
    case RpcMethod::HistoryClearRange: return historyClearRange(call);
    case RpcMethod::BookmarksList: return bookmarksList(call);
    case RpcMethod::BookmarksFolders: return bookmarksFolders(call);
    case RpcMethod::BookmarksMove: return bookmarksMove(call);
    case RpcMethod::BookmarksSave: return bookmarksSave(call);
    case RpcMethod::BookmarksSaveActive: return bookmarksSaveActive(call);
    case RpcMethod::BookmarksBarToggle: return bookmarksBarToggle(call);
    case RpcMethod::BookmarksSaveLink: return linkAction(call, 3);
    case RpcMethod::TabsOpenLink: return linkAction(call, 1);
    case RpcMethod::TabsCopyLink: return linkAction(call, 2);
    case RpcMethod::BookmarksUpdate: return bookmarksUpdate(call);
    case RpcMethod::BookmarksRemove: return bookmarksRemove(call);
    case RpcMethod::BookmarksRemoveMany: return bookmarksRemoveMany(call);
    case RpcMethod::BookmarksOpenMany: return bookmarksOpenMany(call);
    case RpcMethod::BookmarksImportHtml: return bookmarksTransfer(call, false);
    case RpcMethod::BookmarksExportHtml: return bookmarksTransfer(call, true);
    case RpcMethod::DownloadsList: return downloadsList(call);
    case RpcMethod::DownloadsCancel: return downloadsCancel(call);
    case RpcMethod::DownloadsRemove: return downloadsRemove(call);
    case RpcMethod::DownloadsClearCompleted: return downloadsClearCompleted(call);
    case RpcMethod::DownloadsReveal: return downloadsReveal(call);
    case RpcMethod::DownloadsOpen: return downloadsOpen(call);
    case RpcMethod::DownloadsRetry: return downloadsRetry(call);
    case RpcMethod::DownloadsPreferencesGet: return downloadsPreferences(call, 0);
    case RpcMethod::DownloadsPreferencesSetPrompt: return downloadsPreferences(call, 1);
    case RpcMethod::DownloadsPreferencesChooseFolder: return downloadsPreferences(call, 2);
    case RpcMethod::DownloadsPreferencesResetFolder: return downloadsPreferences(call, 3);
    case RpcMethod::TabsClosedList: return tabsClosedList(call);
    case RpcMethod::TabsClosedReopen: return tabsClosedReopen(call);
    case RpcMethod::TabsClosedClear: return tabsClosedClear(call);
    case RpcMethod::TabsSessionStatus: return tabsSessionStatus(call);
    case RpcMethod::TabsSessionSetPreferences: return tabsSessionSetPreferences(call);
    case RpcMethod::TabsSessionRestore: return tabsSessionRestore(call);
    case RpcMethod::TabsSessionForget: return tabsSessionForget(call);
    default: return call.error(RpcErrorCode::NotSupported);
  }
}

// The method's own case; every method of the table has one.
RpcReply runMethod(RpcMethod method, const MethodCall& call) {
  switch (method) {
    case RpcMethod::HostGetInfo: return hostGetInfo(call);
    case RpcMethod::BrowserOpenDefaultApps: return browserOpenDefaultApps(call);
    case RpcMethod::TabsGetActive: return tabsGetActive(call);
    case RpcMethod::SettingsRead: return settingsRead(call);
    case RpcMethod::SettingsWrite: return settingsWrite(call);
    case RpcMethod::UiOpenPage: return uiOpenPage(call);
    case RpcMethod::UiSettingsList: return uiSettingsList(call);
    case RpcMethod::UiSettingsOpen: return uiSettingsOpen(call);
    case RpcMethod::UiMenuAdd: return uiMenuPin(call, true);
    case RpcMethod::UiMenuRemove: return uiMenuPin(call, false);
    case RpcMethod::UiShortcutsRegister: return uiShortcutsRegister(call);
    case RpcMethod::UiShortcutsUnregister: return uiShortcutsUnregister(call);
    case RpcMethod::LuaScriptsList: return luaScriptsList(call);
    case RpcMethod::LuaScriptsInstall: return luaScriptsInstall(call);
    case RpcMethod::LuaScriptsSetEnabled: return luaScriptsSetEnabled(call);
    case RpcMethod::LuaScriptsRemove: return luaScriptsRemove(call);
    case RpcMethod::LuaScriptsLastError: return luaScriptsLastError(call);
    case RpcMethod::LuaScriptsGetSource: return luaScriptsGetSource(call);
    case RpcMethod::LuaScriptsUpdate: return luaScriptsUpdate(call);
    case RpcMethod::LuaScriptsReloadActive: return luaScriptsReloadActive(call);
    case RpcMethod::PrivacyClear: return privacyClear(call);
    case RpcMethod::PrivacyStatus: return privacyStatus(call);
    case RpcMethod::PrivacyOpenPrivateWindow: return privacyOpenPrivateWindow(call);
    case RpcMethod::SearchGetConfig: return searchGetConfig(call);
    case RpcMethod::SearchSetConfig: return searchSetConfig(call);
    case RpcMethod::TaskManagerSnapshot: return taskManagerSnapshot(call);
    case RpcMethod::TaskManagerFocus: return taskManagerTabAction(call, false);
    case RpcMethod::TaskManagerDiscard: return taskManagerTabAction(call, true);
    case RpcMethod::DevtoolsOpen: return devtoolsOpen(call);
    case RpcMethod::DevtoolsToggle: return devtoolsToggle(call);
    case RpcMethod::DevtoolsHardReload: return devtoolsHardReload(call);
    case RpcMethod::DevtoolsViewport: return devtoolsViewport(call);
    case RpcMethod::PageSourceOpen: return pageSourceOpen(call);
    case RpcMethod::PageSourceStatus: return pageSourceStatusMethod(call);
    case RpcMethod::PageSourceRead: return pageSourceRead(call);
    case RpcMethod::NetworkCaptureOpen: return networkCaptureOpen(call);
    case RpcMethod::NetworkCaptureList: return networkCaptureList(call);
    case RpcMethod::NetworkCaptureControl: return networkCaptureControl(call);
    case RpcMethod::PageSaveHtml: return pageSaveHtml(call);
    case RpcMethod::ReadingOpen: return readingOpen(call);
    case RpcMethod::ReadingArticle: return readingArticle(call);
    case RpcMethod::ReadingRead: return readingRead(call);
    case RpcMethod::ReadingReturnToPage: return readingReturnToPage(call);
    case RpcMethod::ReadingFind: return readingFind(call);
    case RpcMethod::ReadingZoom: return readingZoom(call);
    case RpcMethod::WindowToggleFullscreen: return windowToggleFullscreen(call);
    case RpcMethod::WindowAppearanceGet: return windowAppearanceGet(call);
    case RpcMethod::WindowAppearanceSet: return windowAppearanceSet(call);
    case RpcMethod::WindowAppearanceToggle: return windowAppearanceToggle(call);
    case RpcMethod::SiteDataOpen: return siteDataOpen(call);
    case RpcMethod::SiteDataStatus: return siteDataStatus(call);
    case RpcMethod::SiteDataList: return siteDataList(call);
    case RpcMethod::SiteDataRefresh: return siteDataRefresh(call, SiteRefreshMode::Snapshot);
    case RpcMethod::SiteDataOpenInspector: return siteDataRefresh(call, SiteRefreshMode::Inspector);
    case RpcMethod::SiteDataStoragePage: return siteDataStoragePage(call);
    case RpcMethod::SiteDataValue: return siteDataValue(call);
    case RpcMethod::SiteDataUpdate: return siteDataUpdate(call);
    case RpcMethod::SiteDataCreate: return siteDataCreate(call);
    case RpcMethod::SiteDataClear: return siteDataClear(call);
    case RpcMethod::SiteDataCookieDetails: return siteDataCookieDetails(call);
    case RpcMethod::SiteDataCookieValue: return siteDataCookieValue(call);
    case RpcMethod::SiteDataCookiePage: return siteDataCookiePage(call);
    case RpcMethod::SiteDataClearCookies: return siteDataClearCookies(call);
    case RpcMethod::SiteDataRemoveCookie: return siteDataRemoveCookie(call);
    case RpcMethod::SiteDataCatalog: return siteDataCatalog(call);
    case RpcMethod::SiteDataDatabase: return siteDataDatabase(call);
    case RpcMethod::SiteDataDatabaseRecords: return siteDataDatabaseRecords(call);
    case RpcMethod::SiteDataClearObjectStore: return siteDataClearObjectStore(call);
    case RpcMethod::SiteDataRemoveRecord: return siteDataRemoveRecord(call);
    case RpcMethod::SiteDataCacheRemove: return siteDataCacheRemove(call);
    default: return runBrowsingMethod(method, call);
  }
}

// The envelope's members, found in one pass over the object (the reader
// has already refused a name that occurs twice).
struct Envelope {
  const json::Value* version = nullptr;
  const json::Value* id = nullptr;
  const json::Value* method = nullptr;
  const json::Value* params = nullptr;
  bool hasResultOrError = false;
};

Envelope readEnvelope(const json::Value& document) {
  Envelope envelope;
  for (const json::Member member : document.members()) {
    const std::string_view name = member.name();
    if (name == "jsonrpc") envelope.version = &member.value();
    else if (name == "id") envelope.id = &member.value();
    else if (name == "method") envelope.method = &member.value();
    else if (name == "params") envelope.params = &member.value();
    else if (name == "result" || name == "error") envelope.hasResultOrError = true;
  }
  return envelope;
}

bool isLive(const PluginRequestContext& context) {
  // A request without a liveness test cannot be shown to be live.
  return context.isLive != nullptr && context.isLive(context.liveContext);
}

}  // namespace

RpcReply dispatchPluginRequest(PluginApiServices& services, std::string_view request,
                               const PluginRequestContext& context) {
  Arena arena(kRequestArenaLimit);  // released on every path when this returns

  const Result<const json::Value*> parsed = json::parse(request, arena);
  if (!parsed.ok()) return writeRpcError(std::nullopt, RpcErrorCode::ParseError);
  const json::Value& document = **parsed;

  if (!document.isObject()) return writeRpcError(std::nullopt, RpcErrorCode::InvalidRequest);
  const Envelope envelope = readEnvelope(document);
  const json::Value* version = envelope.version;
  if (version == nullptr || !version->isString() || version->string() != "2.0") {
    return writeRpcError(std::nullopt, RpcErrorCode::InvalidRequest);
  }
  const json::Value* idValue = envelope.id;
  if (idValue == nullptr || !idValue->isString()) return writeRpcError(std::nullopt, RpcErrorCode::InvalidRequest);
  const std::string_view id = idValue->string();

  const json::Value* methodValue = envelope.method;
  if (methodValue == nullptr || !methodValue->isString()) return writeRpcError(id, RpcErrorCode::InvalidRequest);
  if (envelope.hasResultOrError) return writeRpcError(id, RpcErrorCode::InvalidRequest);

  const std::optional<RpcMethod> method = lookupMethod(methodValue->string());
  if (!method.has_value()) return writeRpcError(id, RpcErrorCode::MethodNotFound);
  const RpcMethodInfo& info = rpcMethodInfo(*method);
  // The bridge gives the same answer as for an unknown name.
  if (context.pageBridge != 0 && !info.pageBridgeAllowed) return writeRpcError(id, RpcErrorCode::MethodNotFound);

  if (!isLive(context)) return writeRpcError(id, RpcErrorCode::Cancelled);
  if (info.permission.has_value() && !maskHolds(context.grantedMask, *info.permission)) {
    return writeRpcError(id, RpcErrorCode::PermissionDenied);
  }

  const json::Value* params = envelope.params;
  if (info.params == ParamsKind::None && !paramsAreEmpty(params)) return writeRpcError(id, RpcErrorCode::InvalidParams);

  const MethodCall call{services, context, arena, id, params};
  return runMethod(*method, call);
}

}  // namespace vell
