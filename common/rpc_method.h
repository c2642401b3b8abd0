// The plug-in API's methods in their fixed order, with the columns that
// decide, before any method code runs, whether a request may reach its
// method: the permission it needs, whether a page-bridge request may call
// it, and whether it takes parameters. Plug-in programs send and the browser
// receives these same names.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/permission.h"

namespace vell {

// Every method once, in the fixed order that numbers it, with its columns:
//   X(enumerator, wire name, permission or NoPermission, page bridge Allowed
//     or Refused, params None or Object, handler, neighbours Always or Browsing)
// The enumeration, its count and the column table below are expanded from
// this list, and so is the plug-in API's handler table (pluginapi/
// method_table.h), which alone reads the last two columns: the handler names
// a function of the plug-in API, and Browsing marks a handler that needs the
// browsing neighbours, which a host may leave unwired. A new method is one
// row here and its handler. Every row ends with a backslash; the empty line
// after the last row ends the list.
#define VELL_RPC_METHODS(X) \
  X(HostGetInfo, "host.getInfo", NoPermission, Refused, None, hostGetInfo, Always) \
  X(BrowserOpenDefaultApps, "browser.openDefaultApps", BrowserDefaultApp, Refused, None, browserOpenDefaultApps, Always) \
  X(TabsGetActive, "tabs.getActive", TabsRead, Refused, None, tabsGetActive, Always) \
  X(LuaScriptsList, "lua.scripts.list", LuaScriptsManage, Refused, None, luaScriptsList, Always) \
  X(LuaScriptsInstall, "lua.scripts.install", LuaScriptsManage, Refused, Object, luaScriptsInstall, Always) \
  X(LuaScriptsSetEnabled, "lua.scripts.setEnabled", LuaScriptsManage, Refused, Object, luaScriptsSetEnabled, Always) \
  X(LuaScriptsRemove, "lua.scripts.remove", LuaScriptsManage, Refused, Object, luaScriptsRemove, Always) \
  X(LuaScriptsLastError, "lua.scripts.lastError", LuaScriptsManage, Refused, Object, luaScriptsLastError, Always) \
  X(LuaScriptsGetSource, "lua.scripts.getSource", LuaScriptsManage, Refused, Object, luaScriptsGetSource, Always) \
  X(LuaScriptsUpdate, "lua.scripts.update", LuaScriptsManage, Refused, Object, luaScriptsUpdate, Always) \
  X(LuaScriptsReloadActive, "lua.scripts.reloadActive", LuaScriptsManage, Refused, Object, luaScriptsReloadActive, Always) \
  X(SettingsRead, "settings.read", NoPermission, Refused, None, settingsRead, Always) \
  X(SettingsWrite, "settings.write", NoPermission, Refused, Object, settingsWrite, Always) \
  X(DevtoolsOpen, "devtools.open", PageInspect, Refused, Object, devtoolsOpen, Always) \
  X(DevtoolsToggle, "devtools.toggle", PageInspect, Refused, Object, devtoolsToggle, Always) \
  X(DevtoolsHardReload, "devtools.hardReload", PageInspect, Refused, Object, devtoolsHardReload, Always) \
  X(DevtoolsViewport, "devtools.viewport", PageInspect, Refused, Object, devtoolsViewport, Always) \
  X(PageSourceOpen, "pageSource.open", PageSource, Refused, None, pageSourceOpen, Always) \
  X(PageSourceStatus, "pageSource.status", PageSource, Allowed, None, pageSourceStatusMethod, Always) \
  X(PageSourceRead, "pageSource.read", PageSource, Allowed, Object, pageSourceRead, Always) \
  X(NetworkCaptureOpen, "network.capture.open", NetworkCapture, Refused, None, networkCaptureOpen, Always) \
  X(NetworkCaptureList, "network.capture.list", NetworkCapture, Allowed, Object, networkCaptureList, Always) \
  X(NetworkCaptureControl, "network.capture.control", NetworkCapture, Allowed, Object, networkCaptureControl, Always) \
  X(PageSaveHtml, "page.saveHtml", PageSave, Refused, Object, pageSaveHtml, Always) \
  X(PopupsOpen, "popups.open", PopupsManage, Refused, None, popupsOpen, Browsing) \
  X(PopupsStatus, "popups.status", PopupsManage, Allowed, None, popupsStatus, Browsing) \
  X(PopupsSetRule, "popups.setRule", PopupsManage, Allowed, Object, popupsSetRule, Browsing) \
  X(PopupsOpenBlocked, "popups.openBlocked", PopupsManage, Allowed, Object, popupsOpenBlocked, Browsing) \
  X(SiteSettingsCurrent, "siteSettings.current", PopupsManage, Allowed, Object, siteSettingsCurrent, Browsing) \
  X(SiteSettingsOpenTool, "siteSettings.openTool", PopupsManage, Allowed, Object, siteSettingsOpenTool, Browsing) \
  X(SiteSettingsSetFiltering, "siteSettings.setFiltering", PopupsManage, Allowed, Object, siteSettingsSetFiltering, Browsing) \
  X(MediaList, "media.list", MediaControl, Allowed, Object, mediaList, Browsing) \
  X(MediaControl, "media.control", MediaControl, Allowed, Object, mediaControl, Browsing) \
  X(SiteSettingsAutoplayGet, "siteSettings.autoplay.get", SiteSettingsAutoplay, Allowed, None, siteSettingsAutoplayGet, Browsing) \
  X(SiteSettingsAutoplaySet, "siteSettings.autoplay.set", SiteSettingsAutoplay, Allowed, Object, siteSettingsAutoplaySet, Browsing) \
  X(SiteSettingsNotificationsGet, "siteSettings.notifications.get", SiteSettingsNotifications, Allowed, Object, siteSettingsNotificationsGet, Browsing) \
  X(SiteSettingsNotificationsSet, "siteSettings.notifications.set", SiteSettingsNotifications, Allowed, Object, siteSettingsNotificationsSet, Browsing) \
  X(SiteSettingsSoundGet, "siteSettings.sound.get", SiteSettingsSound, Allowed, None, siteSettingsSoundGet, Browsing) \
  X(SiteSettingsSoundSet, "siteSettings.sound.set", SiteSettingsSound, Allowed, Object, siteSettingsSoundSet, Browsing) \
  X(SiteSettingsSoundToggle, "siteSettings.sound.toggle", SiteSettingsSound, Refused, None, siteSettingsSoundToggle, Browsing) \
  X(SiteSettingsZoomGet, "siteSettings.zoom.get", SiteSettingsZoom, Allowed, Object, siteSettingsZoomGet, Browsing) \
  X(SiteSettingsZoomSet, "siteSettings.zoom.set", SiteSettingsZoom, Allowed, Object, siteSettingsZoomSet, Browsing) \
  X(UiOpenPage, "ui.openPage", NoPermission, Refused, None, uiOpenPage, Always) \
  X(UiSettingsList, "ui.settings.list", UiSettings, Allowed, Object, uiSettingsList, Always) \
  X(UiSettingsOpen, "ui.settings.open", UiSettings, Allowed, Object, uiSettingsOpen, Always) \
  X(HistoryList, "history.list", HistoryManage, Allowed, Object, historyList, Browsing) \
  X(HistorySites, "history.sites", HistoryManage, Allowed, Object, historySites, Browsing) \
  X(HistoryRemove, "history.remove", HistoryManage, Allowed, Object, historyRemove, Browsing) \
  X(HistoryRemoveMany, "history.removeMany", HistoryManage, Allowed, Object, historyRemoveMany, Browsing) \
  X(HistoryClear, "history.clear", HistoryManage, Allowed, None, historyClear, Browsing) \
  X(HistoryClearRange, "history.clearRange", HistoryManage, Allowed, Object, historyClearRange, Browsing) \
  X(NetworkFilterStatus, "network.filter.status", NetworkFilter, Allowed, None, networkFilterStatus, Browsing) \
  X(NetworkFilterSetSite, "network.filter.setSite", NetworkFilter, Allowed, Object, networkFilterSetSite, Browsing) \
  X(BookmarksList, "bookmarks.list", BookmarksManage, Allowed, Object, bookmarksList, Browsing) \
  X(BookmarksFolders, "bookmarks.folders", BookmarksManage, Allowed, Object, bookmarksFolders, Browsing) \
  X(BookmarksMove, "bookmarks.move", BookmarksManage, Allowed, Object, bookmarksMove, Browsing) \
  X(BookmarksSave, "bookmarks.save", BookmarksManage, Allowed, Object, bookmarksSave, Browsing) \
  X(BookmarksSaveActive, "bookmarks.saveActive", BookmarksManage, Refused, None, bookmarksSaveActive, Browsing) \
  X(BookmarksBarToggle, "bookmarks.bar.toggle", BookmarksManage, Refused, None, bookmarksBarToggle, Browsing) \
  X(BookmarksSaveLink, "bookmarks.saveLink", BookmarksManage, Refused, None, bookmarksSaveLink, Browsing) \
  X(BookmarksUpdate, "bookmarks.update", BookmarksManage, Allowed, Object, bookmarksUpdate, Browsing) \
  X(BookmarksRemove, "bookmarks.remove", BookmarksManage, Allowed, Object, bookmarksRemove, Browsing) \
  X(BookmarksRemoveMany, "bookmarks.removeMany", BookmarksManage, Allowed, Object, bookmarksRemoveMany, Browsing) \
  X(BookmarksOpenMany, "bookmarks.openMany", BookmarksManage, Allowed, Object, bookmarksOpenMany, Browsing) \
  X(BookmarksImportHtml, "bookmarks.importHtml", BookmarksTransfer, Allowed, None, bookmarksImportHtml, Browsing) \
  X(BookmarksExportHtml, "bookmarks.exportHtml", BookmarksTransfer, Allowed, None, bookmarksExportHtml, Browsing) \
  X(DownloadsList, "downloads.list", DownloadsManage, Allowed, Object, downloadsList, Browsing) \
  X(DownloadsCancel, "downloads.cancel", DownloadsManage, Allowed, Object, downloadsCancel, Browsing) \
  X(DownloadsRemove, "downloads.remove", DownloadsManage, Allowed, Object, downloadsRemove, Browsing) \
  X(DownloadsClearCompleted, "downloads.clearCompleted", DownloadsManage, Allowed, None, downloadsClearCompleted, Browsing) \
  X(DownloadsReveal, "downloads.reveal", DownloadsManage, Allowed, Object, downloadsReveal, Browsing) \
  X(DownloadsOpen, "downloads.open", DownloadsOpen, Allowed, Object, downloadsOpen, Browsing) \
  X(DownloadsRetry, "downloads.retry", DownloadsManage, Allowed, Object, downloadsRetry, Browsing) \
  X(DownloadsPreferencesGet, "downloads.preferences.get", DownloadsPreferences, Allowed, Object, downloadsPreferencesGet, Browsing) \
  X(DownloadsPreferencesSetPrompt, "downloads.preferences.setPrompt", DownloadsPreferences, Allowed, Object, downloadsPreferencesSetPrompt, Browsing) \
  X(DownloadsPreferencesChooseFolder, "downloads.preferences.chooseFolder", DownloadsPreferences, Allowed, Object, downloadsPreferencesChooseFolder, Browsing) \
  X(DownloadsPreferencesResetFolder, "downloads.preferences.resetFolder", DownloadsPreferences, Allowed, Object, downloadsPreferencesResetFolder, Browsing) \
  X(SiteDataOpen, "siteData.open", SiteDataRead, Refused, None, siteDataOpen, Always) \
  X(SiteDataStatus, "siteData.status", SiteDataRead, Allowed, None, siteDataStatus, Always) \
  X(SiteDataList, "siteData.list", SiteDataRead, Allowed, Object, siteDataList, Always) \
  X(SiteDataStoragePage, "siteData.storagePage", SiteDataRead, Allowed, Object, siteDataStoragePage, Always) \
  X(SiteDataCatalog, "siteData.catalog", SiteDataRead, Allowed, Object, siteDataCatalog, Always) \
  X(SiteDataDatabase, "siteData.database", SiteDataRead, Allowed, Object, siteDataDatabase, Always) \
  X(SiteDataDatabaseRecords, "siteData.databaseRecords", SiteDataRecords, Allowed, Object, siteDataDatabaseRecords, Always) \
  X(SiteDataClearObjectStore, "siteData.clearObjectStore", SiteDataDatabaseWrite, Allowed, Object, siteDataClearObjectStore, Always) \
  X(SiteDataRemoveRecord, "siteData.removeRecord", SiteDataDatabaseWrite, Allowed, Object, siteDataRemoveRecord, Always) \
  X(SiteDataValue, "siteData.value", SiteDataRead, Allowed, Object, siteDataValue, Always) \
  X(SiteDataCookieDetails, "siteData.cookieDetails", SiteDataCookieDetails, Allowed, Object, siteDataCookieDetails, Always) \
  X(SiteDataCookieValue, "siteData.cookieValue", SiteDataCookieDetails, Allowed, Object, siteDataCookieValue, Always) \
  X(SiteDataCookiePage, "siteData.cookiePage", SiteDataCookieDetails, Allowed, Object, siteDataCookiePage, Always) \
  X(SiteDataClearCookies, "siteData.clearCookies", SiteDataCookieClear, Allowed, Object, siteDataClearCookies, Always) \
  X(SiteDataRemoveCookie, "siteData.removeCookie", SiteDataCookieClear, Allowed, Object, siteDataRemoveCookie, Always) \
  X(SiteDataRefresh, "siteData.refresh", SiteDataRead, Allowed, None, siteDataRefresh, Always) \
  X(SiteDataOpenInspector, "siteData.openInspector", SiteDataRead, Allowed, None, siteDataOpenInspector, Always) \
  X(SiteDataUpdate, "siteData.update", SiteDataWrite, Allowed, Object, siteDataUpdate, Always) \
  X(SiteDataCreate, "siteData.create", SiteDataWrite, Allowed, Object, siteDataCreate, Always) \
  X(SiteDataClear, "siteData.clear", SiteDataWrite, Allowed, Object, siteDataClear, Always) \
  X(SiteDataCacheRemove, "siteData.cacheRemove", SiteDataCacheWrite, Allowed, Object, siteDataCacheRemove, Always) \
  X(ReadingFind, "reading.find", PageReading, Refused, None, readingFind, Always) \
  X(ReadingZoom, "reading.zoom", PageReading, Refused, Object, readingZoom, Always) \
  X(ReadingOpen, "reading.open", PageReader, Refused, None, readingOpen, Always) \
  X(ReadingArticle, "reading.article", PageReader, Allowed, None, readingArticle, Always) \
  X(ReadingRead, "reading.read", PageReader, Allowed, Object, readingRead, Always) \
  X(ReadingReturnToPage, "reading.returnToPage", PageReader, Allowed, None, readingReturnToPage, Always) \
  X(WindowToggleFullscreen, "window.toggleFullscreen", WindowFullscreen, Refused, Object, windowToggleFullscreen, Always) \
  X(WindowAppearanceGet, "window.appearance.get", WindowAppearance, Allowed, Object, windowAppearanceGet, Always) \
  X(WindowAppearanceSet, "window.appearance.set", WindowAppearance, Allowed, Object, windowAppearanceSet, Always) \
  X(WindowAppearanceToggle, "window.appearance.toggle", WindowAppearance, Refused, Object, windowAppearanceToggle, Always) \
  X(TabsClosedList, "tabs.closed.list", TabsClosedManage, Allowed, None, tabsClosedList, Browsing) \
  X(TabsClosedReopen, "tabs.closed.reopen", TabsClosedManage, Allowed, Object, tabsClosedReopen, Browsing) \
  X(TabsClosedClear, "tabs.closed.clear", TabsClosedManage, Allowed, None, tabsClosedClear, Browsing) \
  X(TabsSessionStatus, "tabs.session.status", TabsSessionManage, Allowed, None, tabsSessionStatus, Browsing) \
  X(TabsSessionSetPreferences, "tabs.session.setPreferences", TabsSessionManage, Allowed, Object, tabsSessionSetPreferences, Browsing) \
  X(TabsSessionRestore, "tabs.session.restore", TabsSessionManage, Allowed, None, tabsSessionRestore, Browsing) \
  X(TabsSessionForget, "tabs.session.forget", TabsSessionManage, Allowed, None, tabsSessionForget, Browsing) \
  X(TabsTogglePinned, "tabs.togglePinned", TabsOrganize, Refused, None, tabsTogglePinned, Browsing) \
  X(TabsToggleMuted, "tabs.toggleMuted", TabsOrganize, Refused, None, tabsToggleMuted, Browsing) \
  X(TabsSetSelectionMuted, "tabs.setSelectionMuted", TabsOrganize, Refused, Object, tabsSetSelectionMuted, Browsing) \
  X(TabsDuplicate, "tabs.duplicate", TabsManage, Refused, None, tabsDuplicate, Browsing) \
  X(TabsOpenSearch, "tabs.openSearch", TabsManage, Refused, None, tabsOpenSearch, Browsing) \
  X(TabsActivatePosition, "tabs.activatePosition", TabsManage, Refused, Object, tabsActivatePosition, Browsing) \
  X(TabsCopyAddress, "tabs.copyAddress", TabsManage, Refused, None, tabsCopyAddress, Browsing) \
  X(TabsOpenLink, "tabs.openLink", TabsManage, Refused, None, tabsOpenLink, Browsing) \
  X(TabsCopyLink, "tabs.copyLink", TabsManage, Refused, None, tabsCopyLink, Browsing) \
  X(TabsCloseGroup, "tabs.closeGroup", TabsManage, Refused, Object, tabsCloseGroup, Browsing) \
  X(TabsReorder, "tabs.reorder", TabsOrganize, Refused, Object, tabsReorder, Browsing) \
  X(TabsGroupsOpen, "tabs.groups.open", TabsGroups, Refused, Object, tabsGroupsOpen, Browsing) \
  X(TabsGroupsCreate, "tabs.groups.create", TabsGroups, Refused, Object, tabsGroupsCreate, Browsing) \
  X(TabsGroupsRemoveTab, "tabs.groups.removeTab", TabsGroups, Refused, Object, tabsGroupsRemoveTab, Browsing) \
  X(TabsGroupsList, "tabs.groups.list", TabsGroups, Allowed, Object, tabsGroupsList, Browsing) \
  X(TabsGroupsAssign, "tabs.groups.assign", TabsGroups, Allowed, Object, tabsGroupsAssign, Browsing) \
  X(TabsGroupsApplySelection, "tabs.groups.applySelection", TabsGroups, Refused, Object, tabsGroupsApplySelection, Browsing) \
  X(TabsGroupsUpdate, "tabs.groups.update", TabsGroups, Allowed, Object, tabsGroupsUpdate, Browsing) \
  X(TabsGroupsDissolve, "tabs.groups.dissolve", TabsGroups, Allowed, Object, tabsGroupsDissolve, Browsing) \
  X(PrivacyClear, "privacy.clear", PrivacyClear, Allowed, Object, privacyClear, Always) \
  X(PrivacyStatus, "privacy.status", PrivacyClear, Allowed, None, privacyStatus, Always) \
  X(PrivacyOpenPrivateWindow, "privacy.openPrivateWindow", PrivacyPrivateWindow, Refused, None, privacyOpenPrivateWindow, Always) \
  X(SearchGetConfig, "search.getConfig", SearchManage, Allowed, None, searchGetConfig, Always) \
  X(SearchSetConfig, "search.setConfig", SearchManage, Allowed, Object, searchSetConfig, Always) \
  X(TaskManagerSnapshot, "taskManager.snapshot", TaskManagerManage, Allowed, Object, taskManagerSnapshot, Always) \
  X(TaskManagerFocus, "taskManager.focus", TaskManagerManage, Allowed, Object, taskManagerFocus, Always) \
  X(TaskManagerDiscard, "taskManager.discard", TaskManagerManage, Allowed, Object, taskManagerDiscard, Always) \
  X(UiMenuAdd, "ui.menu.add", UiCommands, Allowed, Object, uiMenuAdd, Always) \
  X(UiMenuRemove, "ui.menu.remove", UiCommands, Allowed, Object, uiMenuRemove, Always) \
  X(UiShortcutsRegister, "ui.shortcuts.register", UiCommands, Allowed, Object, uiShortcutsRegister, Always) \
  X(UiShortcutsUnregister, "ui.shortcuts.unregister", UiCommands, Allowed, Object, uiShortcutsUnregister, Always) \

// Keeps the first column of a row and adds a comma. It still has to name all seven columns, since
// each row passes seven arguments; a column added to the list must be added to this macro and to
// the others that expand it. The comma after the last row is allowed in an enumeration.
#define VELL_RPC_METHOD_ENUMERATOR(id, name, permission, bridge, params, handler, needs) id,
// Values follow the order of the rows: HostGetInfo is 0, MediaList is 31 and the last row,
// UiShortcutsUnregister, is 145. A row put in the middle raises the value of each row after it, so
// a stored number would then mean another method, while the wire name stays the same. Some
// enumerators share a spelling with a Permission but not a value: MediaControl is 32 here and 40
// there. Both enumerations are scoped, so the compiler keeps them apart. The one-byte type has no
// room for a row numbered 256.
enum class RpcMethod : std::uint8_t { VELL_RPC_METHODS(VELL_RPC_METHOD_ENUMERATOR) };
#undef VELL_RPC_METHOD_ENUMERATOR

// Turns a row into the text +1 and ignores what the columns say. Handler names and permission
// words vanish before the compiler looks them up, so the count can be taken here, where those
// words have no meaning.
#define VELL_RPC_METHOD_ONE(id, name, permission, bridge, params, handler, needs) +1
// Expands to 0 +1 +1 and so on, one step per row, which gives 146 for the present list. The
// leading 0 keeps the expression valid even for a list without rows. The count stays outside the
// enumeration, so there is no extra enumerator without a row behind it. It sizes the column table
// and the index order in rpc_method.cpp and bounds the index test in rpcMethodInfo, so these grow
// with the list and need no edit of their own.
inline constexpr std::size_t kRpcMethodCount = 0 VELL_RPC_METHODS(VELL_RPC_METHOD_ONE);
#undef VELL_RPC_METHOD_ONE

// The two enumerators are the words used in the params column, so renaming one means changing the
// rows as well. The value tells whether parameters belong to the method, not which fields they
// have: pageSource.status is None and pageSource.read is Object, and nothing in the table
// describes what that object holds.
enum class ParamsKind : std::uint8_t { None, Object };

// One row of the column table, without the handler and the needs column. The table macro in
// rpc_method.cpp fills the members by position, so their order here must stay name, permission,
// bridge, params. The row for siteData.value, for example, becomes its name, SiteDataRead, true
// and Object. The members must also remain usable in constant expressions, because the whole table
// is built at compile time; a std::string member that owns a long name would break that.
struct RpcMethodInfo {
  // The exact spelling used on the wire, as a view of a string literal, so it stays valid until
  // the program ends. It must be 10 to 34 bytes long or rpc_method.cpp does not compile;
  // media.list and downloads.preferences.chooseFolder are the two ends of that range. Two rows
  // with the same name would compile, but a look-up would return only the earlier one.
  std::string_view name;
  // Empty is different from the permission with value 0, which is TabsRead, so test whether a
  // value is present and not whether it is zero. The empty rows are host.getInfo, settings.read,
  // settings.write and ui.openPage. Do not work the permission out from the first part of the
  // method name: siteSettings.current needs PopupsManage, bookmarks.importHtml needs
  // BookmarksTransfer, and reading.find and reading.open need PageReading and PageReader.
  std::optional<Permission> permission;  // four methods need none
  // Independent of the permission: a method can have its permission granted and still be refused
  // to a page. The methods of one group often differ, as with pageSource.open, which is refused,
  // while pageSource.status and pageSource.read are allowed. In the same way
  // siteSettings.sound.toggle is refused where its get and set are allowed. Each row that needs no
  // permission is refused, so at present a page-bridge request reaches no method without a
  // permission to check. A new row that is both NoPermission and Allowed would end that.
  bool pageBridgeAllowed;
  // Says whether parameters are part of a call, so this can be settled from the table before the
  // handler is chosen. The handler still has to read the fields itself.
  ParamsKind params;
};

// Uses the value of the method as the row number, after testing it against the method count, so a
// number such as 200 cast to RpcMethod is caught and does not read past the table. The reference
// leads to a constant table with static storage: callers may keep it, and must not free it. The
// other accessors for a method's columns are built on this one.
const RpcMethodInfo& rpcMethodInfo(RpcMethod method);
// The opposite direction of lookupMethod: while names are distinct, looking up the returned name
// gives the same method again. MediaList gives media.list, and that name leads back to MediaList.
// The view does not depend on the argument or on a temporary, so it may be kept.
inline std::string_view rpcMethodName(RpcMethod method) { return rpcMethodInfo(method).name; }

// Exact, case-sensitive look-up; names outside 10 to 34 bytes fail at once.
std::optional<RpcMethod> lookupMethod(std::string_view name);
// Returns a copy of the permission column. An empty result means that the method needs no
// permission, not that the method is unknown; an unknown name has to be dealt with earlier, when
// lookupMethod returns nothing. Handle the empty case before calling maskHolds, which takes a
// plain Permission. For network.capture.list the result is NetworkCapture, value 41, so the bit to
// look for in the granted mask is 1 shifted left by 41.
std::optional<Permission> methodPermission(RpcMethod method);

// The JSON-RPC error codes of the plug-in API.
enum class RpcErrorCode : std::int32_t {
  // This value and the next four are fixed by JSON-RPC 2.0, and general clients know them by
  // number, so they must not be renumbered. They do not form one run: this one lies 100 below
  // InvalidRequest.
  ParseError = -32700,
  InvalidRequest = -32600,
  // In JSON-RPC this means that the method does not exist, the case in which lookupMethod returns
  // nothing. A method that exists but lacks its grant has a code of its own, PermissionDenied, so
  // a plug-in can tell a misspelt name from a missing permission.
  MethodNotFound = -32601,
  InvalidParams = -32602,
  // A different type from the Error used by Result, although both have an InternalError and a
  // NotFound. Neither the names nor the numbers carry over by themselves, so a failed Result needs
  // an explicit translation before it can be sent as one of these codes.
  InternalError = -32603,
  // From here the codes belong to this API. They lie in the range from -32099 to -32000 that
  // JSON-RPC leaves to servers, and they go down by one from -32001 without a gap. Programs may
  // compare these numbers, so keep the existing ones as they are.
  PermissionDenied = -32001,
  Cancelled = -32002,
  LimitExceeded = -32003,
  NotFound = -32004,
  AlreadyExists = -32005,
  InvalidScript = -32006,
  // The lowest code in use, so the next free one is -32008. A new enumerator also needs its own
  // case in rpcErrorName; without it, asking for its name runs into the defect call after the
  // switch.
  NotSupported = -32007,
};

// "PARSE_ERROR", "PERMISSION_DENIED", ...: the error's message and data reason.
std::string_view rpcErrorName(RpcErrorCode code);

}  // namespace vell
