// Bookmarks: paged lists and folders, saving (the active page and a link
// too), editing, removal, opening as tabs, the bar toggle and the HTML
// transfer.
#include "common/text.h"
#include "pluginapi/bookmark_bar.h"
#include "pluginapi/browsing_methods.h"
#include "pluginapi/method_table.h"
#include "pluginhost/runs.h"
#include "profile/address.h"
#include "profile/bookmarks_html.h"

namespace vell {
namespace {

constexpr std::string_view kOrderWords[] = {"newest", "oldest", "titleAsc", "titleDesc"};
// Indexed by the numeric value of OpenBookmarksState, so the words must keep the order of that
// enum.
constexpr std::string_view kOpenStateWords[] = {"opened", "empty", "tabLimit", "unavailable"};
// Indexed by BarToggleResult in the same way: 0 is "shown", 1 is "hidden", 2 is "unavailable".
constexpr std::string_view kBarWords[] = {"shown", "hidden", "unavailable"};
// These limits count bytes, so text outside ASCII reaches them with fewer characters.
constexpr std::size_t kQueryLimit = 256;
constexpr std::size_t kFolderLimit = 160;
constexpr std::size_t kTitleLimit = 511;

bool acceptableText(std::string_view text, std::size_t limit) {
  return text.size() <= limit && isValidUtf8(text) && !hasControlCharacter(text);
}

// A bookmark that was not newly saved is a normal result with its own word; only a failed store
// call becomes an error reply.
RpcReply insertOutcome(const MethodCall& call, const Result<InsertOutcome>& outcome) {
  if (!outcome.ok()) return storeError(call, outcome.error());
  return wordResult(call, *outcome == InsertOutcome::Saved ? "saved" : "alreadySaved");
}

// Running out of memory is kept apart from a bad list, so the caller isn't told its parameters
// were wrong when they may have been fine.
RpcReply idListError(const MethodCall& call, Error error) {
  return error == Error::OutOfMemory ? RpcReply::failure(error) : call.error(RpcErrorCode::InvalidParams);
}

// A link menu's action, for the action the user picked on that menu only.
RpcReply runLinkAction(const MethodCall& call, LinkMenuAction action) {
  // The payload ties the call to one link menu: without it, or when the picked action differs, the
  // call is denied. A pick of Copy can't be used to run Open.
  LinkMenuPayload* payload = call.context.linkPayload;
  if (payload == nullptr) return call.error(RpcErrorCode::PermissionDenied);
  if (!isUserInitiated(call.context) || payload->action != action) return call.error(RpcErrorCode::PermissionDenied);
  const LinkActionResult result = call.services.library->runLinkContextAction(payload->link, action, payload->used);
  return wordResult(call, linkActionWord(result));
}

// Needs both the manage permission and a call that comes from the user or the page bridge; either
// one alone is refused before a dialog is shown.
RpcReply transferBookmarks(const MethodCall& call, bool exportFile) {
  if (!maskHolds(call.context.grantedMask, Permission::BookmarksManage) || !isUserInitiatedOrPageBridge(call.context)) {
    return call.error(RpcErrorCode::PermissionDenied);
  }
  const std::string_view pluginId = copyPluginId(call);
  // A view with null data, as opposed to an empty one, signals that the copy could not be
  // allocated.
  if (pluginId.data() == nullptr) return RpcReply::failure(Error::OutOfMemory);
  const BookmarkTransferOutcome outcome = call.services.library->runBookmarksFileDialog(
      pluginId, call.context.commandTabId, exportFile, call.liveness());
  // State 0 is the only one whose counts are reported. In other states both are written as 0,
  // whatever the outcome holds.
  const bool done = outcome.state == 0;
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.member("state", bookmarkTransferStateWord(static_cast<BookmarkTransferState>(outcome.state)));
    writer.member("count", done ? outcome.count : 0);
    writer.member("skipped", done ? outcome.skipped : 0);
    writer.endObject();
  });
}

}  // namespace

// Pages are continued by a cursor instead of an offset: the reply's `next` and `nextTitle` are
// what the caller sends back as `before` and `beforeTitle`.
RpcReply bookmarksList(const MethodCall& call) {
  BookmarkQuery query;
  std::string_view folder;
  std::string_view beforeTitle;
  std::uint32_t before = 0;
  bool hasFolder = false;
  bool hasBeforeTitle = false;
  bool hasBefore = false;
  // The presence flags tell a parameter that was given from one left out, which the empty or zero
  // value of the local could not do.
  if (!readParams(call.params, {json::text("query", query.query).optional().maxBytes(kQueryLimit),
                                json::text("folder", folder).optional().nullable().presence(hasFolder),
                                enumParam("order", query.order, kOrderWords).optional(),
                                integerParam("before", before).optional().nullable().presence(hasBefore),
                                json::text("beforeTitle", beforeTitle).optional().nullable().presence(hasBeforeTitle)})
           .ok()) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  const bool titleOrder = query.order == BookmarkOrder::TitleAsc || query.order == BookmarkOrder::TitleDesc;
  // In title order the cursor is an id and a title together; in the other orders it is the id
  // alone. So "titleAsc" with `before` 12 and no `beforeTitle` is refused, and so is "newest" with
  // any `beforeTitle`. A title cursor with id 0 is refused too.
  if ((hasFolder && !acceptableText(folder, kFolderLimit)) ||
      (hasBeforeTitle && (!titleOrder || !hasBefore || before == 0 || !acceptableText(beforeTitle, kTitleLimit))) ||
      (titleOrder && hasBefore && !hasBeforeTitle)) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  // Filters and cursors that were not given leave the query's own defaults in place.
  if (hasFolder) query.folder = folder;
  if (hasBefore) query.before = before;
  if (hasBeforeTitle) query.beforeTitle = beforeTitle;
  BookmarkRecord records[kBookmarkPageLimit];
  const Result<BookmarkPage> page = call.services.library->listBookmarks(call.arena, query, records);
  if (!page.ok()) return storeError(call, page.error());
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("bookmarks");
    writer.beginArray();
    for (std::size_t i = 0; i < page->count; ++i) {
      writer.beginObject();
      writer.member("id", records[i].id);
      writer.member("title", records[i].title);
      writer.member("url", records[i].url);
      writer.member("folder", records[i].folder);
      writer.endObject();
    }
    writer.endArray();
    writer.key("next");
    writeOptionalUnsigned(writer, page->more ? std::optional<std::uint64_t>(page->next) : std::nullopt);
    writer.key("nextTitle");
    // Written as a value only when more rows follow and the order is by title, because the check
    // above refuses a title cursor in the other orders.
    writeOptionalText(writer, page->more && titleOrder ? std::optional<std::string_view>(page->nextTitle) : std::nullopt);
    writer.endObject();
  });
}

// Lists folder names under `parent`, which stays empty when omitted. The text checks run only
// after the parameters were read successfully, since || stops at the first failure.
RpcReply bookmarksFolders(const MethodCall& call) {
  std::string_view parent;
  std::string_view after;
  bool hasAfter = false;
  if (!readParams(call.params, {json::text("parent", parent).optional(),
                                json::text("after", after).optional().nullable().presence(hasAfter)})
           .ok() ||
      !acceptableText(parent, kFolderLimit) || (hasAfter && !acceptableText(after, kFolderLimit))) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  std::string_view names[kFolderPageLimit];
  const Result<FolderPage> page = call.services.library->listBookmarkFolders(
      call.arena, parent, hasAfter ? std::optional<std::string_view>(after) : std::nullopt, names);
  if (!page.ok()) return storeError(call, page.error());
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("folders");
    writer.beginArray();
    for (std::size_t i = 0; i < page->count; ++i) writer.string(names[i]);
    writer.endArray();
    writer.key("next");
    writeOptionalText(writer, page->next);
    writer.endObject();
  });
}

RpcReply bookmarksMove(const MethodCall& call) {
  std::string_view folder;
  // The folder is handed to readIdList as an extra field, so one pass reads both parameters. Its
  // text can therefore be checked only after that call.
  const json::Field others[] = {json::text("folder", folder)};
  const Result<std::span<const std::uint32_t>> ids = readIdList(call, "ids", others);
  if (!ids.ok()) return idListError(call, ids.error());
  if (!acceptableText(folder, kFolderLimit)) return call.error(RpcErrorCode::InvalidParams);
  const Result<std::uint32_t> moved = call.services.library->moveBookmarks(*ids, folder);
  if (!moved.ok()) return storeError(call, moved.error());
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.member("moved", *moved);
    writer.endObject();
  });
}

// Only the shape of the parameters is checked here. Refusals by the library come back through
// insertOutcome, and an omitted folder is passed as an empty one.
RpcReply bookmarksSave(const MethodCall& call) {
  std::string_view title;
  std::string_view url;
  std::string_view folder;
  if (!readParams(call.params, {json::text("title", title), json::text("url", url),
                                json::text("folder", folder).optional()})
           .ok()) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  return insertOutcome(call, call.services.library->insertBookmark(title, url, folder));
}

RpcReply bookmarksSaveActive(const MethodCall& call) {
  if (!isUserInitiated(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  const CommandTabContext* tab = call.context.commandTab;
  // Having no usable page is answered with the word "noPage" and not with an error; an address
  // that fails the check below gets the same answer.
  if (tab == nullptr || tab->valid == 0 || tab->ready == 0) return wordResult(call, "noPage");
  const std::string_view address = requireBoundedUrl(tab->address);
  if (!isAcceptableAddress(address)) return wordResult(call, "noPage");
  // A captured title may be 512 bytes; the store takes at most 511, so cut it on a character boundary.
  const std::string_view title = activeTitleView(tab->title);
  // A 512-byte title whose last character takes three bytes is cut to 509, because 511 would split
  // that character.
  const std::string_view stored = title.substr(0, utf8PrefixLength(title, kTitleLimit));
  return insertOutcome(call, call.services.library->insertBookmark(stored, address, ""));
}

// An unavailable bar is also a normal result word; only a call the user did not start is an error.
RpcReply bookmarksBarToggle(const MethodCall& call) {
  if (!isUserInitiated(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  const BarToggleResult result = toggleBookmarkBar(call.services);
  return wordResult(call, kBarWords[static_cast<std::size_t>(result)]);
}

// The three link methods differ only in the action they pass, and each succeeds only if it matches
// the one picked on the menu.
RpcReply bookmarksSaveLink(const MethodCall& call) { return runLinkAction(call, LinkMenuAction::Bookmark); }
RpcReply tabsOpenLink(const MethodCall& call) { return runLinkAction(call, LinkMenuAction::Open); }
RpcReply tabsCopyLink(const MethodCall& call) { return runLinkAction(call, LinkMenuAction::Copy); }

// All fields are sent to the store together. An omitted folder arrives as an empty one, so a
// caller that wants to keep the folder has to send it again.
RpcReply bookmarksUpdate(const MethodCall& call) {
  std::uint32_t id = 0;
  std::string_view title;
  std::string_view url;
  std::string_view folder;
  if (!readParams(call.params, {integerParam("id", id), json::text("title", title),
                                json::text("url", url), json::text("folder", folder).optional()})
           .ok()) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  const Status updated = call.services.library->updateBookmark(id, title, url, folder);
  if (!updated.ok()) return storeError(call, updated.error());
  return writeNullResult(call.id);
}

RpcReply bookmarksRemove(const MethodCall& call) {
  const Result<std::uint32_t> id = parseIdParams(call.params);
  if (!id.ok()) return call.error(RpcErrorCode::InvalidParams);
  const Status removed = call.services.library->removeBookmark(*id);
  if (!removed.ok()) return storeError(call, removed.error());
  return writeNullResult(call.id);
}

// Replies with the number the library reports as removed, not with the length of the list.
RpcReply bookmarksRemoveMany(const MethodCall& call) {
  const Result<std::span<const std::uint32_t>> ids = readIdList(call, "ids");
  if (!ids.ok()) return idListError(call, ids.error());
  const Result<std::uint32_t> removed = call.services.library->removeBookmarks(*ids);
  if (!removed.ok()) return storeError(call, removed.error());
  return writeRemovedResult(call.id, *removed);
}

RpcReply bookmarksOpenMany(const MethodCall& call) {
  // The checks on window and active tab come before the list is parsed. openBookmarkTabs tests the
  // tab again by id and also requires it to be an internal page.
  if (!isPageBridge(call.context) || call.services.shell.isPrivateWindow() || !isBridgeTabActive(call)) {
    return call.error(RpcErrorCode::PermissionDenied);
  }
  const Result<std::span<const std::uint32_t>> ids = readIdList(call, "ids");
  if (!ids.ok()) return idListError(call, ids.error());
  std::uint32_t opened = 0;
  std::uint32_t missing = 0;
  // Each state is sent as a normal reply with both counts. If 3 distinct ids are given and none is
  // found, the reply is "empty" with 0 opened and 3 missing.
  const OpenBookmarksState state = openBookmarkTabs(call.services, call.context.commandTabId, *ids, opened, missing);
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.member("state", kOpenStateWords[static_cast<std::size_t>(state)]);
    writer.member("opened", opened);
    writer.member("missing", missing);
    writer.endObject();
  });
}

// The flag chooses the direction: false imports, true exports. Permission checks and the reply are
// the same for both.
RpcReply bookmarksImportHtml(const MethodCall& call) { return transferBookmarks(call, false); }
RpcReply bookmarksExportHtml(const MethodCall& call) { return transferBookmarks(call, true); }

}  // namespace vell
