// Downloads: the merged list of stored rows and live slots, cancel, remove,
// clear, reveal, and the page-only open, retry and preference methods.
#include "pluginapi/browsing_methods.h"
#include "pluginapi/method_table.h"
#include "profile/download_preferences.h"

namespace vell {
namespace {

constexpr std::string_view kFilterWords[] = {"all", "active", "complete", "unsuccessful"};
// Indexed by the numeric value of a row's state, so a new state needs its word at the same place.
// The last word, at index 5, also serves for a value past the end.
constexpr std::string_view kStateWords[] = {"choosing", "transferring", "complete", "failed", "cancelled", "interrupted"};
constexpr std::string_view kOpenWords[] = {"opened", "missing", "cancelled", "blocked", "unavailable"};
// The fallback for this table is index 1, in the middle, so a result of 3 reads "unavailable" and
// not "busy".
constexpr std::string_view kRetryWords[] = {"started", "unavailable", "busy"};
// Counted in bytes, not characters: 128 letters of two UTF-8 bytes each fill it.
constexpr std::size_t kQueryLimit = 256;

// The openable argument is the part of the answer that holds for the whole list, namely whether
// the asking page may open downloads. The row adds its own condition below.
void writeDownload(json::Writer& writer, const DownloadRecord& row, bool openable) {
  writer.beginObject();
  writer.member("id", row.id);
  writer.member("name", row.name);
  writer.member("state", wordOf(kStateWords, static_cast<std::size_t>(row.state), 5));
  writer.member("received", row.received);
  writer.key("total");
  // A total of 0 is written as null, just like an unknown one, so a reader of the list never meets
  // a zero total.
  writeOptionalUnsigned(writer, row.total.has_value() && *row.total != 0 ? row.total : std::nullopt);
  writer.member("cancellable", row.cancellable);
  writer.member("openable", openable && row.state == DownloadState::Complete);
  writer.member("retryable", row.retryable);
  // A negative time becomes 0 before the cast, which would otherwise turn -1 into
  // 18446744073709551615.
  writer.member("startedAt", row.startedAt < 0 ? 0 : static_cast<std::uint64_t>(row.startedAt));
  writer.endObject();
}

// The row id of {"id"}; InvalidParams otherwise.
Result<std::uint32_t> rowId(const MethodCall& call) { return parseIdParams(call.params); }

// None changes nothing, which lets the plain read share the checks and the reply of the three
// changes.
enum class PreferenceChange : std::uint8_t { None, SetPrompt, ChooseFolder, ResetFolder };

// Every preferences method answers with the preferences as they stand after its change.
RpcReply changeDownloadPreferences(const MethodCall& call, PreferenceChange change) {
  // The id is needed again after the folder picker closes, so the arena copy is used throughout.
  const std::string_view pluginId = copyPluginId(call);
  if (pluginId.data() == nullptr) return RpcReply::failure(Error::OutOfMemory);
  TabServices& tabs = *call.services.tabOps;
  LibraryServices& library = *call.services.library;
  // Reading the preferences needs the same page right as changing them. The right is tested before
  // the parameters, so a page without it gets PermissionDenied even for malformed ones.
  if (!isPageBridge(call.context) || !tabs.activePageMaySetDownloadPrefs(pluginId, call.context.commandTabId)) {
    return call.error(RpcErrorCode::PermissionDenied);
  }
  // Starts as a valid false so that changes without a parameter pass the shared test below. The
  // value is used only for SetPrompt.
  Result<bool> ask = false;
  if (change == PreferenceChange::SetPrompt) ask = parseParams(call.params, parseAskWhereToSaveParams);
  else if (!paramsAreEmpty(call.params)) ask = fail(Error::InvalidParams);
  if (!ask.ok()) return call.error(RpcErrorCode::InvalidParams);
  // No branch assigns this for None, so a fresh Status has to count as ok for the plain read to
  // reach its reply.
  Status saved;
  if (change == PreferenceChange::SetPrompt) {
    saved = library.setAskWhereToSave(call.arena, *ask);
  } else if (change == PreferenceChange::ResetFolder) {
    saved = library.saveDownloadFolder(call.arena, "");
  } else if (change == PreferenceChange::ChooseFolder) {
    const DownloadFolderFacts current = library.getDownloadFolder(call.arena);
    // Room for 4096 bytes and a closing NUL. The array starts zeroed, and fieldText is later given
    // 4096 as its bound, which leaves the last byte out.
    char folder[4097] = {};
    // The picker starts from the current folder. It gives 0 when the user cancels, a negative
    // number when it fails and a positive one when a folder was chosen.
    const int picked = library.pickDownloadFolder(current.folder.value_or(""), folder);
    if (picked == 0) return call.error(RpcErrorCode::Cancelled);
    // The page may have changed while the picker was open.
    if (!tabs.activePageMaySetDownloadPrefs(pluginId, call.context.commandTabId)) {
      return call.error(RpcErrorCode::Cancelled);
    }
    // Tested after the page's right, so a failed picker on a page that has lost the right answers
    // Cancelled and not InternalError.
    if (picked < 0) return call.error(RpcErrorCode::InternalError);
    saved = library.saveDownloadFolder(call.arena, fieldText(folder, sizeof folder - 1));
  }
  if (!saved.ok()) return call.error(RpcErrorCode::InternalError);
  // Read anew, since the facts fetched for the picker date from before the save.
  const DownloadFolderFacts facts = library.getDownloadFolder(call.arena);
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("folder");
    writeOptionalText(writer, facts.folder);
    writer.member("custom", facts.custom);
    writer.member("askWhereToSave", facts.askWhereToSave);
    writer.endObject();
  });
}

}  // namespace

// Answers one page of at most kDownloadPageLimit rows. The "next" member holds a number only while
// more rows remain and is null on the last page.
RpcReply downloadsList(const MethodCall& call) {
  DownloadQuery query;
  std::uint32_t before = 0;
  bool hasBefore = false;
  if (!readParams(call.params, {json::text("query", query.query).optional().maxBytes(kQueryLimit),
                                enumParam("filter", query.filter, kFilterWords).optional(),
                                integerParam("before", before).optional().nullable().presence(hasBefore)})
           .ok()) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  // Set only when the caller sent a bound, so an explicit 0 is not confused with none.
  if (hasBefore) query.before = before;
  DownloadRecord records[kDownloadPageLimit];
  const Result<DownloadPage> page = call.services.library->listDownloads(call.arena, query, records);
  if (!page.ok()) return storeError(call, page.error());
  // Lacking the right to open does not refuse the list; it only turns "openable" off in every row.
  // The page is asked last, and only for a bridge request that holds the permission. The flag
  // grants nothing, as downloadsOpen asks the page again.
  const bool openable = isPageBridge(call.context) && maskHolds(call.context.grantedMask, Permission::DownloadsOpen) &&
                        call.services.tabOps->activePageMayOpenDownloads(call.context.pluginId, call.context.commandTabId);
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("downloads");
    writer.beginArray();
    for (std::size_t i = 0; i < page->count; ++i) writeDownload(writer, records[i], openable);
    writer.endArray();
    writer.key("next");
    writeOptionalUnsigned(writer, page->more ? std::optional<std::uint64_t>(page->next) : std::nullopt);
    writer.endObject();
  });
}

RpcReply downloadsCancel(const MethodCall& call) {
  const Result<std::uint32_t> id = rowId(call);
  if (!id.ok()) return call.error(RpcErrorCode::InvalidParams);
  const Status cancelled = call.services.library->cancelDownload(*id);
  // The library decides whether the row can be cancelled, and storeError keeps its reason: a
  // NotFound from it stays NotFound and does not become InvalidParams.
  if (!cancelled.ok()) return storeError(call, cancelled.error());
  return writeNullResult(call.id);
}

RpcReply downloadsRemove(const MethodCall& call) {
  const Result<std::uint32_t> id = rowId(call);
  if (!id.ok()) return call.error(RpcErrorCode::InvalidParams);
  const Status removed = call.services.library->removeDownloadRecord(*id);
  if (!removed.ok()) return storeError(call, removed.error());
  return writeNullResult(call.id);
}

RpcReply downloadsClearCompleted(const MethodCall& call) {
  const Result<std::uint32_t> removed = call.services.library->clearFinishedDownloads();
  if (!removed.ok()) return storeError(call, removed.error());
  // Having nothing to clear is a success with a count of 0.
  return writeRemovedResult(call.id, *removed);
}

RpcReply downloadsReveal(const MethodCall& call) {
  const Result<std::uint32_t> id = rowId(call);
  if (!id.ok()) return call.error(RpcErrorCode::InvalidParams);
  const Status shown = call.services.library->revealDownload(call.arena, *id);
  if (!shown.ok()) {
    // Apart from a memory shortage, every failure reads as NotFound, unlike cancel and remove,
    // which pass the library's reason on.
    return shown.error() == Error::OutOfMemory ? RpcReply::failure(Error::OutOfMemory) : call.error(RpcErrorCode::NotFound);
  }
  return writeNullResult(call.id);
}

RpcReply downloadsOpen(const MethodCall& call) {
  const std::string_view pluginId = copyPluginId(call);
  if (pluginId.data() == nullptr) return RpcReply::failure(Error::OutOfMemory);
  // The page's right comes before the id, so a bad id from a page without it answers
  // PermissionDenied. A permission named in the method's row has already been tested by the
  // dispatcher.
  if (!isPageBridge(call.context) ||
      !call.services.tabOps->activePageMayOpenDownloads(pluginId, call.context.commandTabId)) {
    return call.error(RpcErrorCode::PermissionDenied);
  }
  const Result<std::uint32_t> id = rowId(call);
  if (!id.ok()) return call.error(RpcErrorCode::InvalidParams);
  const std::uint8_t result = call.services.tabOps->openDownloadedFile(pluginId, call.context.commandTabId, *id);
  // A file that is missing or blocked is still a successful reply, told apart by its word. A
  // result of 5 or more reads "unavailable".
  return wordResult(call, wordOf(kOpenWords, result, 4));
}

RpcReply downloadsRetry(const MethodCall& call) {
  // Retry depends on the bridge's tab being active and the window not being private, and does not
  // ask about the plug-in's page as open does.
  if (!isPageBridge(call.context) || !isBridgeTabActive(call) || call.services.shell.isPrivateWindow()) {
    return call.error(RpcErrorCode::PermissionDenied);
  }
  const Result<std::uint32_t> id = rowId(call);
  // Zero is refused here explicitly, while the other methods pass on whatever id rowId returns.
  if (!id.ok() || *id == 0) return call.error(RpcErrorCode::InvalidParams);
  const std::uint8_t result = call.services.tabOps->retryDownload(call.context.commandTabId, *id);
  return wordResult(call, wordOf(kRetryWords, result, 1));
}

RpcReply downloadsPreferencesGet(const MethodCall& call) {
  return changeDownloadPreferences(call, PreferenceChange::None);
}
RpcReply downloadsPreferencesSetPrompt(const MethodCall& call) {
  return changeDownloadPreferences(call, PreferenceChange::SetPrompt);
}
// The one change that waits for the user, and so the one where the page's right is tested a second
// time before anything is saved.
RpcReply downloadsPreferencesChooseFolder(const MethodCall& call) {
  return changeDownloadPreferences(call, PreferenceChange::ChooseFolder);
}
RpcReply downloadsPreferencesResetFolder(const MethodCall& call) {
  return changeDownloadPreferences(call, PreferenceChange::ResetFolder);
}

}  // namespace vell
