// The method cases of site settings, media, tab actions and groups, history,
// bookmarks and their transfer, downloads, closed tabs and the session, and
// the small helpers they share. Each runs after the dispatcher's common checks.
#pragma once

#include <span>
#include <string_view>

#include "pluginapi/method_call.h"

namespace vell {

// A bare JSON string result.
RpcReply wordResult(const MethodCall& call, std::string_view word);
// words[code], or words[fallback] for a code past the end.
std::string_view wordOf(std::span<const std::string_view> words, std::size_t code, std::size_t fallback);
// A store's error name: NotFound -32004, AlreadyExists -32005, InvalidParams
// -32602, LimitExceeded -32003, anything else -32603.
RpcReply storeError(const MethodCall& call, Error error);
// The requester's id as a NUL-terminated copy in the request arena; empty data() when memory is short.
std::string_view copyPluginId(const MethodCall& call);
// 1 to 100 integer ids, none 0, read from the array member `name` of the params object.
Result<std::span<const std::uint32_t>> readIdList(const MethodCall& call, std::string_view name,
                                                  std::span<const json::Field> others = {});
void writeOptionalText(json::Writer& writer, std::optional<std::string_view> text);
void writeOptionalUnsigned(json::Writer& writer, std::optional<std::uint64_t> value);

// Pop-ups and the site tool.
RpcReply popupsOpen(const MethodCall& call);
RpcReply popupsStatus(const MethodCall& call);
RpcReply popupsSetRule(const MethodCall& call);
RpcReply popupsOpenBlocked(const MethodCall& call);
RpcReply siteSettingsCurrent(const MethodCall& call);
RpcReply siteSettingsOpenTool(const MethodCall& call);
RpcReply siteSettingsSetFiltering(const MethodCall& call);
// Autoplay, notifications, sound and zoom.
RpcReply siteSettingsAutoplayGet(const MethodCall& call);
RpcReply siteSettingsAutoplaySet(const MethodCall& call);
RpcReply siteSettingsNotificationsGet(const MethodCall& call);
RpcReply siteSettingsNotificationsSet(const MethodCall& call);
RpcReply siteSettingsSoundGet(const MethodCall& call);
RpcReply siteSettingsSoundSet(const MethodCall& call);
RpcReply siteSettingsSoundToggle(const MethodCall& call);
RpcReply siteSettingsZoomGet(const MethodCall& call);
RpcReply siteSettingsZoomSet(const MethodCall& call);
// The network filter.
RpcReply networkFilterStatus(const MethodCall& call);
RpcReply networkFilterSetSite(const MethodCall& call);

// Media.
RpcReply mediaList(const MethodCall& call);
RpcReply mediaControl(const MethodCall& call);

// Tab actions and groups.
RpcReply tabsTogglePinned(const MethodCall& call);
RpcReply tabsToggleMuted(const MethodCall& call);
RpcReply tabsDuplicate(const MethodCall& call);
RpcReply tabsCopyAddress(const MethodCall& call);
RpcReply tabsSetSelectionMuted(const MethodCall& call);
RpcReply tabsOpenSearch(const MethodCall& call);
RpcReply tabsActivatePosition(const MethodCall& call);
RpcReply tabsCloseGroup(const MethodCall& call);
RpcReply tabsReorder(const MethodCall& call);
RpcReply tabsGroupsOpen(const MethodCall& call);
RpcReply tabsGroupsCreate(const MethodCall& call);
RpcReply tabsGroupsRemoveTab(const MethodCall& call);
RpcReply tabsGroupsList(const MethodCall& call);
RpcReply tabsGroupsAssign(const MethodCall& call);
RpcReply tabsGroupsApplySelection(const MethodCall& call);
RpcReply tabsGroupsUpdate(const MethodCall& call);
RpcReply tabsGroupsDissolve(const MethodCall& call);

// History.
RpcReply historyList(const MethodCall& call);
RpcReply historySites(const MethodCall& call);
RpcReply historyRemove(const MethodCall& call);
RpcReply historyRemoveMany(const MethodCall& call);
RpcReply historyClear(const MethodCall& call);
RpcReply historyClearRange(const MethodCall& call);

// Bookmarks, the link actions and the transfer.
RpcReply bookmarksList(const MethodCall& call);
RpcReply bookmarksFolders(const MethodCall& call);
RpcReply bookmarksMove(const MethodCall& call);
RpcReply bookmarksSave(const MethodCall& call);
RpcReply bookmarksSaveActive(const MethodCall& call);
RpcReply bookmarksBarToggle(const MethodCall& call);
RpcReply bookmarksSaveLink(const MethodCall& call);
RpcReply tabsOpenLink(const MethodCall& call);
RpcReply tabsCopyLink(const MethodCall& call);
RpcReply bookmarksUpdate(const MethodCall& call);
RpcReply bookmarksRemove(const MethodCall& call);
RpcReply bookmarksRemoveMany(const MethodCall& call);
RpcReply bookmarksOpenMany(const MethodCall& call);
RpcReply bookmarksImportHtml(const MethodCall& call);
RpcReply bookmarksExportHtml(const MethodCall& call);

// Downloads.
RpcReply downloadsList(const MethodCall& call);
RpcReply downloadsCancel(const MethodCall& call);
RpcReply downloadsRemove(const MethodCall& call);
RpcReply downloadsClearCompleted(const MethodCall& call);
RpcReply downloadsReveal(const MethodCall& call);
RpcReply downloadsOpen(const MethodCall& call);
RpcReply downloadsRetry(const MethodCall& call);
RpcReply downloadsPreferencesGet(const MethodCall& call);
RpcReply downloadsPreferencesSetPrompt(const MethodCall& call);
RpcReply downloadsPreferencesChooseFolder(const MethodCall& call);
RpcReply downloadsPreferencesResetFolder(const MethodCall& call);

// Closed tabs and the session.
RpcReply tabsClosedList(const MethodCall& call);
RpcReply tabsClosedReopen(const MethodCall& call);
RpcReply tabsClosedClear(const MethodCall& call);
RpcReply tabsSessionStatus(const MethodCall& call);
RpcReply tabsSessionSetPreferences(const MethodCall& call);
RpcReply tabsSessionRestore(const MethodCall& call);
RpcReply tabsSessionForget(const MethodCall& call);

}  // namespace vell
