/*
 * Saves a tab's main HTML document to a path the user picks, with at most one save in flight, kept
 * in services.tools.save. pageSaveHtml checks the request and runs savePageAsHtml, which shows the
 * modal dialog, fills the pending save and asks the engine for the document. The request is
 * answered at that point, so "started" says nothing about the file. The save ends later in
 * onMainDocumentForSave or expirePendingSave, and both clear the pending save before showing a
 * toast with the outcome.
 */
#include "pluginapi/method_table.h"
#include "pluginapi/page_tools.h"

namespace vell {
namespace {

// Indexed by the numeric value of SaveHtmlState in pageSaveHtml, so the order must follow that
// enum.
constexpr std::string_view kSaveWords[] = {"started", "cancelled", "unavailable", "unsupported",
                                           "invalidFilename", "busy", "failed"};
constexpr std::string_view kSaveToastTitle = "网页另存为";
constexpr std::string_view kSaveTimedOut = "读取网页超时。请重试。";
constexpr std::string_view kSaveSourceChanged = "原网页已切换或保存权限已撤销。";
constexpr std::string_view kSaveTooLarge = "网页主文档超过 16 MiB。";
constexpr std::string_view kSaveNoDocument = "未能读取网页主文档。";
constexpr std::string_view kSaveWriteFailed = "无法写入所选位置。请检查文件和目录权限。";
constexpr std::string_view kSaveDone = "已保存网页主文档。";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Reads the plug-in's mask from the host anew at each call; a plug-in without an enabled mask
// holds nothing. A save outlives its request, so the mask granted at the start can't be relied on
// later.
bool holdsPageSave(PluginApiServices& services, std::string_view pluginId) {
  const std::optional<PermissionMask> mask = services.host.enabledPluginMask(pluginId);
  return mask.has_value() && maskHolds(*mask, Permission::PageSave);
}

bool isLive(const Liveness& liveness) { return liveness.isLive != nullptr && liveness.isLive(liveness.context); }

bool commandTabIsActive(PluginApiServices& services, std::uint64_t tabId) {
  const TabFacts* tab = activeTab(services);
  return coreHoldsTabs(services) && tab != nullptr && tab->id == tabId;
}

// The counter survives the reset so that ids are not reused: if save 5 expires and save 6 starts,
// a late answer for 5 no longer matches.
void clearPendingSave(PendingSave& save) {
  const std::uint64_t counter = save.saveCounter;
  save = PendingSave{};
  save.saveCounter = counter;
}

void recordSavedDownload(PluginApiServices& services, std::string_view path, std::string_view document) {
  if (services.shell.isPrivateWindow() || !services.core.hasActivePermission(Permission::DownloadsManage)) return;
  // The recorded size counts a byte order mark even when the document lacks one: 100 bytes without
  // the mark are recorded as 103, 100 bytes that start with it as 100.
  const std::uint64_t size = document.size() + (document.starts_with(kByteOrderMark) ? 0 : kByteOrderMark.size());
  const std::uint64_t rowId = services.profile.insertDownloadRecord("");
  // Row id 0 means that no record was made; the save still counts as done.
  if (rowId == 0) return;
  services.profile.markDownloadSaved(rowId, path);
  services.profile.addDownloadSlotProgress(rowId, size, size);
  services.profile.setDownloadSlotState(rowId, DownloadState::Complete);
}

}  // namespace

SaveHtmlState savePageAsHtml(PluginApiServices& services, std::string_view pluginId, std::uint64_t tabId,
                             std::uint64_t navigation, Liveness liveness) {
  PendingSave& save = services.tools.save;
  if (save.busy) return SaveHtmlState::Busy;
  if (!commandTabIsActive(services, tabId)) return SaveHtmlState::Unavailable;
  const std::optional<ViewHandle> view = readyPageView(services, tabId, navigation);
  if (!view) return SaveHtmlState::Unavailable;
  if (!services.shell.isMainResourceHtml(*view)) return SaveHtmlState::Unsupported;
  // The owner is kept in a FixedText<95> until the document arrives, so an id that would not fit
  // is turned away before the dialog opens.
  if (pluginId.size() > FixedText<95>::kLimit || holdsNul(pluginId)) return SaveHtmlState::Unavailable;
  // The title is copied out: the tab table may change while the dialog is open.
  FixedText<512> title;
  if (const TabFacts* tab = findTab(services, tabId); tab != nullptr) {
    (void)title.assign(tab->title.substr(0, utf8PrefixLength(tab->title, FixedText<512>::kLimit)));
  }
  char path[4097] = {};
  const SavePathChoice choice = services.shell.pickSavePagePath(title.view(), path);
  if (choice.result == -2) return SaveHtmlState::InvalidFilename;
  if (choice.result == 0) return SaveHtmlState::Cancelled;
  if (choice.result != 1) return SaveHtmlState::Failed;
  // The modal dialog can stay open for long. The caller, the active tab, the permission and the
  // view are therefore tested again, and the view must be the same one as before.
  if (!isLive(liveness) || !commandTabIsActive(services, tabId) || !holdsPageSave(services, pluginId) ||
      readyPageView(services, tabId, navigation) != view) {
    return SaveHtmlState::Unavailable;
  }
  FixedText<4096> target;
  if (!target.assign(fieldText(path))) return SaveHtmlState::Failed;
  save.busy = true;
  // The pending save is complete before the engine is asked, so an answer finds its id, owner and
  // path however soon it comes. The first id is 1.
  save.saveId = ++save.saveCounter;
  save.tabId = tabId;
  save.navigation = navigation;
  save.deadline = services.clock.tickMs() + kPageSaveTimeoutMs;
  save.owner.assign(pluginId);
  save.path = target;
  save.replace = choice.replace;
  // Without this reset a refused request would leave the save busy, and later saves would answer
  // Busy until the deadline.
  if (!services.shell.requestMainResource(*view, save.saveId)) {
    clearPendingSave(save);
    return SaveHtmlState::Failed;
  }
  return SaveHtmlState::Started;
}

void onMainDocumentForSave(PluginApiServices& services, std::uint64_t saveId, const char* document,
                           std::size_t length, bool tooLarge) {
  PendingSave& save = services.tools.save;
  // Drops an answer that comes after the time-out, during shutdown or for an earlier save.
  if (!save.busy || services.core.isShuttingDown() || saveId != save.saveId) return;
  // The copy keeps the path and owner usable after the reset, which frees the slot whatever the
  // outcome below.
  const PendingSave done = save;
  clearPendingSave(save);
  const std::string_view bytes = document != nullptr ? std::string_view(document, length) : std::string_view{};
  std::string_view message;
  if (!readyPageView(services, done.tabId, done.navigation) || !holdsPageSave(services, done.owner.view())) {
    message = kSaveSourceChanged;
  } else if (tooLarge) {
    message = kSaveTooLarge;
  } else if (bytes.empty() || bytes.size() > kMaxDocumentForSave) {
    message = kSaveNoDocument;
  } else if (!services.shell.saveFileAtomic(done.path.view(), bytes, done.replace)) {
    message = kSaveWriteFailed;
  } else {
    message = kSaveDone;
    recordSavedDownload(services, done.path.view(), bytes);
  }
  services.shell.showToast(kSaveToastTitle, message);
}

void expirePendingSave(PluginApiServices& services) {
  PendingSave& save = services.tools.save;
  // The deadline itself already counts as expired.
  if (!save.busy || services.clock.tickMs() < save.deadline) return;
  clearPendingSave(save);
  services.shell.showToast(kSaveToastTitle, kSaveTimedOut);
}

RpcReply pageSaveHtml(const MethodCall& call) {
  if (!isUserInitiated(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  if (!paramsAreEmpty(call.params)) return call.error(RpcErrorCode::InvalidParams);
  // The id is needed again after the dialog, so a copy is held in the call's arena; null data
  // means the allocation failed.
  const std::string_view pluginId = call.arena.copyText(call.context.pluginId);
  if (pluginId.data() == nullptr) return RpcReply::failure(Error::OutOfMemory);
  const SaveHtmlState state = savePageAsHtml(call.services, pluginId, call.context.commandTabId,
                                             call.context.commandNavigation, call.liveness());
  const auto index = static_cast<std::size_t>(state);
  const std::string_view word = index < std::size(kSaveWords) ? kSaveWords[index] : "failed";
  return writeResult(call.id, [&](json::Writer& writer) { writer.string(word); });
}

}  // namespace vell
