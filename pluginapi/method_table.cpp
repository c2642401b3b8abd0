#include "pluginapi/method_table.h"

#include <iterator>

#include "common/defect.h"
#include "pluginapi/browsing_methods.h"
#include "pluginapi/host_methods.h"
#include "pluginapi/page_methods.h"
#include "pluginapi/site_data_methods.h"

namespace vell {
namespace {

// Site settings, media, tabs, history, bookmarks, downloads and the session
// reach the profile and the core through the browsing neighbours, which a
// host may leave unwired; every other method's services are always there.
enum class Neighbours : std::uint8_t { Always, Browsing };
constexpr Neighbours kAlways = Neighbours::Always;
constexpr Neighbours kBrowsing = Neighbours::Browsing;

struct MethodRow {
  RpcMethod method;
  RpcReply (*handler)(const MethodCall& call);
  Neighbours needs;
};

constexpr MethodRow kHandlers[] = {
    {RpcMethod::HostGetInfo, hostGetInfo, kAlways},
    {RpcMethod::BrowserOpenDefaultApps, browserOpenDefaultApps, kAlways},
    {RpcMethod::TabsGetActive, tabsGetActive, kAlways},
    {RpcMethod::LuaScriptsList, luaScriptsList, kAlways},
    {RpcMethod::LuaScriptsInstall, luaScriptsInstall, kAlways},
    {RpcMethod::LuaScriptsSetEnabled, luaScriptsSetEnabled, kAlways},
    {RpcMethod::LuaScriptsRemove, luaScriptsRemove, kAlways},
    {RpcMethod::LuaScriptsLastError, luaScriptsLastError, kAlways},
    {RpcMethod::LuaScriptsGetSource, luaScriptsGetSource, kAlways},
    {RpcMethod::LuaScriptsUpdate, luaScriptsUpdate, kAlways},
    {RpcMethod::LuaScriptsReloadActive, luaScriptsReloadActive, kAlways},
    {RpcMethod::SettingsRead, settingsRead, kAlways},
    {RpcMethod::SettingsWrite, settingsWrite, kAlways},
    {RpcMethod::DevtoolsOpen, devtoolsOpen, kAlways},
    {RpcMethod::DevtoolsToggle, devtoolsToggle, kAlways},
    {RpcMethod::DevtoolsHardReload, devtoolsHardReload, kAlways},
    {RpcMethod::DevtoolsViewport, devtoolsViewport, kAlways},
    {RpcMethod::PageSourceOpen, pageSourceOpen, kAlways},
    {RpcMethod::PageSourceStatus, pageSourceStatusMethod, kAlways},
    {RpcMethod::PageSourceRead, pageSourceRead, kAlways},
    {RpcMethod::NetworkCaptureOpen, networkCaptureOpen, kAlways},
    {RpcMethod::NetworkCaptureList, networkCaptureList, kAlways},
    {RpcMethod::NetworkCaptureControl, networkCaptureControl, kAlways},
    {RpcMethod::PageSaveHtml, pageSaveHtml, kAlways},
    {RpcMethod::PopupsOpen, popupsOpen, kBrowsing},
    {RpcMethod::PopupsStatus, popupsStatus, kBrowsing},
    {RpcMethod::PopupsSetRule, popupsSetRule, kBrowsing},
    {RpcMethod::PopupsOpenBlocked, popupsOpenBlocked, kBrowsing},
    {RpcMethod::SiteSettingsCurrent, siteSettingsCurrent, kBrowsing},
    {RpcMethod::SiteSettingsOpenTool, siteSettingsOpenTool, kBrowsing},
    {RpcMethod::SiteSettingsSetFiltering, siteSettingsSetFiltering, kBrowsing},
    {RpcMethod::MediaList, mediaList, kBrowsing},
    {RpcMethod::MediaControl, mediaControl, kBrowsing},
    {RpcMethod::SiteSettingsAutoplayGet, siteSettingsAutoplayGet, kBrowsing},
    {RpcMethod::SiteSettingsAutoplaySet, siteSettingsAutoplaySet, kBrowsing},
    {RpcMethod::SiteSettingsNotificationsGet, siteSettingsNotificationsGet, kBrowsing},
    {RpcMethod::SiteSettingsNotificationsSet, siteSettingsNotificationsSet, kBrowsing},
    {RpcMethod::SiteSettingsSoundGet, siteSettingsSoundGet, kBrowsing},
    {RpcMethod::SiteSettingsSoundSet, siteSettingsSoundSet, kBrowsing},
    {RpcMethod::SiteSettingsSoundToggle, siteSettingsSoundToggle, kBrowsing},
    {RpcMethod::SiteSettingsZoomGet, siteSettingsZoomGet, kBrowsing},
    {RpcMethod::SiteSettingsZoomSet, siteSettingsZoomSet, kBrowsing},
    {RpcMethod::UiOpenPage, uiOpenPage, kAlways},
    {RpcMethod::UiSettingsList, uiSettingsList, kAlways},
    {RpcMethod::UiSettingsOpen, uiSettingsOpen, kAlways},
    {RpcMethod::HistoryList, historyList, kBrowsing},
    {RpcMethod::HistorySites, historySites, kBrowsing},
    {RpcMethod::HistoryRemove, historyRemove, kBrowsing},
    {RpcMethod::HistoryRemoveMany, historyRemoveMany, kBrowsing},
    {RpcMethod::HistoryClear, historyClear, kBrowsing},
    {RpcMethod::HistoryClearRange, historyClearRange, kBrowsing},
    {RpcMethod::NetworkFilterStatus, networkFilterStatus, kBrowsing},
    {RpcMethod::NetworkFilterSetSite, networkFilterSetSite, kBrowsing},
    {RpcMethod::BookmarksList, bookmarksList, kBrowsing},
    {RpcMethod::BookmarksFolders, bookmarksFolders, kBrowsing},
    {RpcMethod::BookmarksMove, bookmarksMove, kBrowsing},
    {RpcMethod::BookmarksSave, bookmarksSave, kBrowsing},
    {RpcMethod::BookmarksSaveActive, bookmarksSaveActive, kBrowsing},
    {RpcMethod::BookmarksBarToggle, bookmarksBarToggle, kBrowsing},
    {RpcMethod::BookmarksSaveLink, bookmarksSaveLink, kBrowsing},
    {RpcMethod::BookmarksUpdate, bookmarksUpdate, kBrowsing},
    {RpcMethod::BookmarksRemove, bookmarksRemove, kBrowsing},
    {RpcMethod::BookmarksRemoveMany, bookmarksRemoveMany, kBrowsing},
    {RpcMethod::BookmarksOpenMany, bookmarksOpenMany, kBrowsing},
    {RpcMethod::BookmarksImportHtml, bookmarksImportHtml, kBrowsing},
    {RpcMethod::BookmarksExportHtml, bookmarksExportHtml, kBrowsing},
    {RpcMethod::DownloadsList, downloadsList, kBrowsing},
    {RpcMethod::DownloadsCancel, downloadsCancel, kBrowsing},
    {RpcMethod::DownloadsRemove, downloadsRemove, kBrowsing},
    {RpcMethod::DownloadsClearCompleted, downloadsClearCompleted, kBrowsing},
    {RpcMethod::DownloadsReveal, downloadsReveal, kBrowsing},
    {RpcMethod::DownloadsOpen, downloadsOpen, kBrowsing},
    {RpcMethod::DownloadsRetry, downloadsRetry, kBrowsing},
    {RpcMethod::DownloadsPreferencesGet, downloadsPreferencesGet, kBrowsing},
    {RpcMethod::DownloadsPreferencesSetPrompt, downloadsPreferencesSetPrompt, kBrowsing},
    {RpcMethod::DownloadsPreferencesChooseFolder, downloadsPreferencesChooseFolder, kBrowsing},
    {RpcMethod::DownloadsPreferencesResetFolder, downloadsPreferencesResetFolder, kBrowsing},
    {RpcMethod::SiteDataOpen, siteDataOpen, kAlways},
    {RpcMethod::SiteDataStatus, siteDataStatus, kAlways},
    {RpcMethod::SiteDataList, siteDataList, kAlways},
    {RpcMethod::SiteDataStoragePage, siteDataStoragePage, kAlways},
    {RpcMethod::SiteDataCatalog, siteDataCatalog, kAlways},
    {RpcMethod::SiteDataDatabase, siteDataDatabase, kAlways},
    {RpcMethod::SiteDataDatabaseRecords, siteDataDatabaseRecords, kAlways},
    {RpcMethod::SiteDataClearObjectStore, siteDataClearObjectStore, kAlways},
    {RpcMethod::SiteDataRemoveRecord, siteDataRemoveRecord, kAlways},
    {RpcMethod::SiteDataValue, siteDataValue, kAlways},
    {RpcMethod::SiteDataCookieDetails, siteDataCookieDetails, kAlways},
    {RpcMethod::SiteDataCookieValue, siteDataCookieValue, kAlways},
    {RpcMethod::SiteDataCookiePage, siteDataCookiePage, kAlways},
    {RpcMethod::SiteDataClearCookies, siteDataClearCookies, kAlways},
    {RpcMethod::SiteDataRemoveCookie, siteDataRemoveCookie, kAlways},
    {RpcMethod::SiteDataRefresh, siteDataRefresh, kAlways},
    {RpcMethod::SiteDataOpenInspector, siteDataOpenInspector, kAlways},
    {RpcMethod::SiteDataUpdate, siteDataUpdate, kAlways},
    {RpcMethod::SiteDataCreate, siteDataCreate, kAlways},
    {RpcMethod::SiteDataClear, siteDataClear, kAlways},
    {RpcMethod::SiteDataCacheRemove, siteDataCacheRemove, kAlways},
    {RpcMethod::ReadingFind, readingFind, kAlways},
    {RpcMethod::ReadingZoom, readingZoom, kAlways},
    {RpcMethod::ReadingOpen, readingOpen, kAlways},
    {RpcMethod::ReadingArticle, readingArticle, kAlways},
    {RpcMethod::ReadingRead, readingRead, kAlways},
    {RpcMethod::ReadingReturnToPage, readingReturnToPage, kAlways},
    {RpcMethod::WindowToggleFullscreen, windowToggleFullscreen, kAlways},
    {RpcMethod::WindowAppearanceGet, windowAppearanceGet, kAlways},
    {RpcMethod::WindowAppearanceSet, windowAppearanceSet, kAlways},
    {RpcMethod::WindowAppearanceToggle, windowAppearanceToggle, kAlways},
    {RpcMethod::TabsClosedList, tabsClosedList, kBrowsing},
    {RpcMethod::TabsClosedReopen, tabsClosedReopen, kBrowsing},
    {RpcMethod::TabsClosedClear, tabsClosedClear, kBrowsing},
    {RpcMethod::TabsSessionStatus, tabsSessionStatus, kBrowsing},
    {RpcMethod::TabsSessionSetPreferences, tabsSessionSetPreferences, kBrowsing},
    {RpcMethod::TabsSessionRestore, tabsSessionRestore, kBrowsing},
    {RpcMethod::TabsSessionForget, tabsSessionForget, kBrowsing},
    {RpcMethod::TabsTogglePinned, tabsTogglePinned, kBrowsing},
    {RpcMethod::TabsToggleMuted, tabsToggleMuted, kBrowsing},
    {RpcMethod::TabsSetSelectionMuted, tabsSetSelectionMuted, kBrowsing},
    {RpcMethod::TabsDuplicate, tabsDuplicate, kBrowsing},
    {RpcMethod::TabsOpenSearch, tabsOpenSearch, kBrowsing},
    {RpcMethod::TabsActivatePosition, tabsActivatePosition, kBrowsing},
    {RpcMethod::TabsCopyAddress, tabsCopyAddress, kBrowsing},
    {RpcMethod::TabsOpenLink, tabsOpenLink, kBrowsing},
    {RpcMethod::TabsCopyLink, tabsCopyLink, kBrowsing},
    {RpcMethod::TabsCloseGroup, tabsCloseGroup, kBrowsing},
    {RpcMethod::TabsReorder, tabsReorder, kBrowsing},
    {RpcMethod::TabsGroupsOpen, tabsGroupsOpen, kBrowsing},
    {RpcMethod::TabsGroupsCreate, tabsGroupsCreate, kBrowsing},
    {RpcMethod::TabsGroupsRemoveTab, tabsGroupsRemoveTab, kBrowsing},
    {RpcMethod::TabsGroupsList, tabsGroupsList, kBrowsing},
    {RpcMethod::TabsGroupsAssign, tabsGroupsAssign, kBrowsing},
    {RpcMethod::TabsGroupsApplySelection, tabsGroupsApplySelection, kBrowsing},
    {RpcMethod::TabsGroupsUpdate, tabsGroupsUpdate, kBrowsing},
    {RpcMethod::TabsGroupsDissolve, tabsGroupsDissolve, kBrowsing},
    {RpcMethod::PrivacyClear, privacyClear, kAlways},
    {RpcMethod::PrivacyStatus, privacyStatus, kAlways},
    {RpcMethod::PrivacyOpenPrivateWindow, privacyOpenPrivateWindow, kAlways},
    {RpcMethod::SearchGetConfig, searchGetConfig, kAlways},
    {RpcMethod::SearchSetConfig, searchSetConfig, kAlways},
    {RpcMethod::TaskManagerSnapshot, taskManagerSnapshot, kAlways},
    {RpcMethod::TaskManagerFocus, taskManagerFocus, kAlways},
    {RpcMethod::TaskManagerDiscard, taskManagerDiscard, kAlways},
    {RpcMethod::UiMenuAdd, uiMenuAdd, kAlways},
    {RpcMethod::UiMenuRemove, uiMenuRemove, kAlways},
    {RpcMethod::UiShortcutsRegister, uiShortcutsRegister, kAlways},
    {RpcMethod::UiShortcutsUnregister, uiShortcutsUnregister, kAlways},
};

constexpr bool rowsFollowTheMethodOrder() {
  for (std::size_t i = 0; i < std::size(kHandlers); ++i) {
    if (static_cast<std::size_t>(kHandlers[i].method) != i) return false;
  }
  return true;
}

static_assert(std::size(kHandlers) == kRpcMethodCount, "one handler row per method");
static_assert(rowsFollowTheMethodOrder(), "row i names method i");

bool browsingNeighboursWired(const PluginApiServices& services) {
  return services.siteRules != nullptr && services.tabOps != nullptr && services.library != nullptr;
}

}  // namespace

RpcReply runMethod(RpcMethod method, const MethodCall& call) {
  const MethodRow& row = kHandlers[checkIndex(static_cast<std::size_t>(method), kRpcMethodCount)];
  if (row.needs == kBrowsing && !browsingNeighboursWired(call.services)) {
    return call.error(RpcErrorCode::NotSupported);
  }
  return row.handler(call);
}

}  // namespace vell
