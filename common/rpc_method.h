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

enum class RpcMethod : std::uint8_t {
  HostGetInfo = 0,
  BrowserOpenDefaultApps = 1,
  TabsGetActive = 2,
  LuaScriptsList = 3,
  LuaScriptsInstall = 4,
  LuaScriptsSetEnabled = 5,
  LuaScriptsRemove = 6,
  LuaScriptsLastError = 7,
  LuaScriptsGetSource = 8,
  LuaScriptsUpdate = 9,
  LuaScriptsReloadActive = 10,
  SettingsRead = 11,
  SettingsWrite = 12,
  DevtoolsOpen = 13,
  DevtoolsToggle = 14,
  DevtoolsHardReload = 15,
  DevtoolsViewport = 16,
  PageSourceOpen = 17,
  PageSourceStatus = 18,
  PageSourceRead = 19,
  NetworkCaptureOpen = 20,
  NetworkCaptureList = 21,
  NetworkCaptureControl = 22,
  PageSaveHtml = 23,
  PopupsOpen = 24,
  PopupsStatus = 25,
  PopupsSetRule = 26,
  PopupsOpenBlocked = 27,
  SiteSettingsCurrent = 28,
  SiteSettingsOpenTool = 29,
  SiteSettingsSetFiltering = 30,
  MediaList = 31,
  MediaControl = 32,
  SiteSettingsAutoplayGet = 33,
  SiteSettingsAutoplaySet = 34,
  SiteSettingsNotificationsGet = 35,
  SiteSettingsNotificationsSet = 36,
  SiteSettingsSoundGet = 37,
  SiteSettingsSoundSet = 38,
  SiteSettingsSoundToggle = 39,
  SiteSettingsZoomGet = 40,
  SiteSettingsZoomSet = 41,
  UiOpenPage = 42,
  UiSettingsList = 43,
  UiSettingsOpen = 44,
  HistoryList = 45,
  HistorySites = 46,
  HistoryRemove = 47,
  HistoryRemoveMany = 48,
  HistoryClear = 49,
  HistoryClearRange = 50,
  NetworkFilterStatus = 51,
  NetworkFilterSetSite = 52,
  BookmarksList = 53,
  BookmarksFolders = 54,
  BookmarksMove = 55,
  BookmarksSave = 56,
  BookmarksSaveActive = 57,
  BookmarksBarToggle = 58,
  BookmarksSaveLink = 59,
  BookmarksUpdate = 60,
  BookmarksRemove = 61,
  BookmarksRemoveMany = 62,
  BookmarksOpenMany = 63,
  BookmarksImportHtml = 64,
  BookmarksExportHtml = 65,
  DownloadsList = 66,
  DownloadsCancel = 67,
  DownloadsRemove = 68,
  DownloadsClearCompleted = 69,
  DownloadsReveal = 70,
  DownloadsOpen = 71,
  DownloadsRetry = 72,
  DownloadsPreferencesGet = 73,
  DownloadsPreferencesSetPrompt = 74,
  DownloadsPreferencesChooseFolder = 75,
  DownloadsPreferencesResetFolder = 76,
  SiteDataOpen = 77,
  SiteDataStatus = 78,
  SiteDataList = 79,
  SiteDataStoragePage = 80,
  SiteDataCatalog = 81,
  SiteDataDatabase = 82,
  SiteDataDatabaseRecords = 83,
  SiteDataClearObjectStore = 84,
  SiteDataRemoveRecord = 85,
  SiteDataValue = 86,
  SiteDataCookieDetails = 87,
  SiteDataCookieValue = 88,
  SiteDataCookiePage = 89,
  SiteDataClearCookies = 90,
  SiteDataRemoveCookie = 91,
  SiteDataRefresh = 92,
  SiteDataOpenInspector = 93,
  SiteDataUpdate = 94,
  SiteDataCreate = 95,
  SiteDataClear = 96,
  SiteDataCacheRemove = 97,
  ReadingFind = 98,
  ReadingZoom = 99,
  ReadingOpen = 100,
  ReadingArticle = 101,
  ReadingRead = 102,
  ReadingReturnToPage = 103,
  WindowToggleFullscreen = 104,
  WindowAppearanceGet = 105,
  WindowAppearanceSet = 106,
  WindowAppearanceToggle = 107,
  TabsClosedList = 108,
  TabsClosedReopen = 109,
  TabsClosedClear = 110,
  TabsSessionStatus = 111,
  TabsSessionSetPreferences = 112,
  TabsSessionRestore = 113,
  TabsSessionForget = 114,
  TabsTogglePinned = 115,
  TabsToggleMuted = 116,
  TabsSetSelectionMuted = 117,
  TabsDuplicate = 118,
  TabsOpenSearch = 119,
  TabsActivatePosition = 120,
  TabsCopyAddress = 121,
  TabsOpenLink = 122,
  TabsCopyLink = 123,
  TabsCloseGroup = 124,
  TabsReorder = 125,
  TabsGroupsOpen = 126,
  TabsGroupsCreate = 127,
  TabsGroupsRemoveTab = 128,
  TabsGroupsList = 129,
  TabsGroupsAssign = 130,
  TabsGroupsApplySelection = 131,
  TabsGroupsUpdate = 132,
  TabsGroupsDissolve = 133,
  PrivacyClear = 134,
  PrivacyStatus = 135,
  PrivacyOpenPrivateWindow = 136,
  SearchGetConfig = 137,
  SearchSetConfig = 138,
  TaskManagerSnapshot = 139,
  TaskManagerFocus = 140,
  TaskManagerDiscard = 141,
  UiMenuAdd = 142,
  UiMenuRemove = 143,
  UiShortcutsRegister = 144,
  UiShortcutsUnregister = 145,
};

inline constexpr std::size_t kRpcMethodCount = 146;

enum class ParamsKind : std::uint8_t { None, Object };

struct RpcMethodInfo {
  std::string_view name;
  std::optional<Permission> permission;  // four methods need none
  bool pageBridgeAllowed;
  ParamsKind params;
};

const RpcMethodInfo& rpcMethodInfo(RpcMethod method);
inline std::string_view rpcMethodName(RpcMethod method) { return rpcMethodInfo(method).name; }

// Exact, case-sensitive look-up; names outside 10 to 34 bytes fail at once.
std::optional<RpcMethod> lookupMethod(std::string_view name);
std::optional<Permission> methodPermission(RpcMethod method);

// The JSON-RPC error codes of the plug-in API.
enum class RpcErrorCode : std::int32_t {
  ParseError = -32700,
  InvalidRequest = -32600,
  MethodNotFound = -32601,
  InvalidParams = -32602,
  InternalError = -32603,
  PermissionDenied = -32001,
  Cancelled = -32002,
  LimitExceeded = -32003,
  NotFound = -32004,
  AlreadyExists = -32005,
  InvalidScript = -32006,
  NotSupported = -32007,
};

// "PARSE_ERROR", "PERMISSION_DENIED", ...: the error's message and data reason.
std::string_view rpcErrorName(RpcErrorCode code);

}  // namespace vell
