/*
 * Implements the plug-in API's library operations on the profile's stores. Most methods only add
 * the right members of hosts_ to a call of the namespace function with the same name. Two bookmark
 * reads run their own SQL: loadBookmarkById fetches a single bookmark and readBookmarkFolderRows
 * one level of a folder. The import and export dialog works on an arena and a services record of
 * its own, and the download folder comes from the preferences or, failing that, from the shell.
 */
#include "pluginapi/library_stores.h"

#include <cstring>

#include "common/text.h"
#include "profile/download_preferences.h"
#include "profile/profile_store.h"

namespace vell {
namespace {

// One level of a folder: each bookmark directly in it and each child folder
// once, ordered by the smallest bookmark id below it.
constexpr const char* kFolderLevel =
    "WITH items AS (\n"
    "  SELECT id,title,url,CASE WHEN folder=?1 THEN '' WHEN ?1='' THEN folder\n"
    "    ELSE substr(folder,length(?1||?2)+1) END AS tail\n"
    "  FROM bookmarks WHERE folder=?1 OR ?1='' OR substr(folder,1,length(?1||?2))=?1||?2\n"
    "), children AS (\n"
    "  SELECT id,title,url,CASE WHEN instr(tail,?2)>1 THEN substr(tail,1,instr(tail,?2)-1) ELSE tail END AS child\n"
    "  FROM items\n"
    ")\n"
    "SELECT min(id) AS first,CASE WHEN child='' THEN id ELSE 0 END,child,url,title FROM children\n"
    "GROUP BY CASE WHEN child='' THEN 'b'||id ELSE 'f'||child END ORDER BY first LIMIT ?4 OFFSET ?3";

// loadBookmarkById reads the columns by position: 0 is the address, 1 the title.
constexpr const char* kBookmarkById = "SELECT url,title FROM bookmarks WHERE id=?1";

// Copies the text with a closing NUL, or leaves the field untouched and returns false. The NUL
// takes one place, so a field of 513 holds at most 512 bytes; longer text is refused, not cut.
template <std::size_t N>
bool copyInto(char (&field)[N], std::string_view text) {
  if (text.size() >= N) return false;
  std::memcpy(field, text.data(), text.size());
  field[text.size()] = '\0';
  return true;
}

}  // namespace

Result<VisitPage> StoreLibrary::listVisits(Arena& arena, const VisitQuery& query,
                                           std::span<VisitRecord, kVisitPageLimit> records) {
  // The vell:: prefix is required here and in the other forwarding methods. Without it the name
  // would resolve to the member function, which hides the namespace one.
  return vell::listVisits(*hosts_.stores, arena, query, records);
}
Result<SitePage> StoreLibrary::listHistorySites(Arena& arena, const SiteQuery& query,
                                                std::span<SiteRecord, kSitePageLimit> records) {
  return vell::listHistorySites(*hosts_.stores, arena, query, records);
}
Status StoreLibrary::removeVisit(std::uint32_t id) { return vell::removeVisit(*hosts_.stores, id); }
Result<std::uint32_t> StoreLibrary::removeVisits(std::span<const std::uint32_t> ids) {
  return vell::removeVisits(*hosts_.stores, ids);
}
Status StoreLibrary::clearVisits() { return vell::clearVisits(*hosts_.stores); }
Result<std::uint32_t> StoreLibrary::removeVisitsInRange(std::uint64_t from, std::uint64_t until) {
  return vell::removeVisitsInRange(*hosts_.stores, from, until);
}

Result<BookmarkPage> StoreLibrary::listBookmarks(Arena& arena, const BookmarkQuery& query,
                                                 std::span<BookmarkRecord, kBookmarkPageLimit> records) {
  return vell::listBookmarks(*hosts_.stores, arena, query, records);
}
Result<FolderPage> StoreLibrary::listBookmarkFolders(Arena& arena, std::string_view parent,
                                                     std::optional<std::string_view> after,
                                                     std::span<std::string_view, kFolderPageLimit> names) {
  return vell::listBookmarkFolders(*hosts_.stores, arena, parent, after, names);
}
Result<std::uint32_t> StoreLibrary::moveBookmarks(std::span<const std::uint32_t> ids, std::string_view folder) {
  // Operations that change bookmarks also take the bar, unlike those that only list them.
  return vell::moveBookmarks(*hosts_.stores, *hosts_.bar, ids, folder);
}
Result<InsertOutcome> StoreLibrary::insertBookmark(std::string_view title, std::string_view url,
                                                   std::string_view folder) {
  return vell::insertBookmark(*hosts_.stores, *hosts_.bar, title, url, folder);
}
Status StoreLibrary::updateBookmark(std::uint32_t id, std::string_view title, std::string_view url,
                                    std::string_view folder) {
  return vell::updateBookmark(*hosts_.stores, *hosts_.bar, id, title, url, folder);
}
Status StoreLibrary::removeBookmark(std::uint32_t id) { return vell::removeBookmark(*hosts_.stores, *hosts_.bar, id); }
Result<std::uint32_t> StoreLibrary::removeBookmarks(std::span<const std::uint32_t> ids) {
  return vell::removeBookmarks(*hosts_.stores, *hosts_.bar, ids);
}

// NotFound means that no row has this id. Unavailable stands for a store that cannot be opened or
// queried, and InvalidParams for a row whose texts cannot be read or do not fit. After a failure
// the buffers must not be used: the address may already be written when the title turns out too
// long.
Status StoreLibrary::loadBookmarkById(std::uint32_t id, char (&address)[4097], char (&title)[513]) {
  const Result<sqlite3*> store = openBookmarkStore(*hosts_.stores);
  if (!store.ok()) return fail(Error::Unavailable);
  Statement statement;
  if (!statement.prepare(*store, kBookmarkById).ok() || !statement.bindInt64(1, id).ok()) {
    return fail(Error::Unavailable);
  }
  const int step = statement.step();
  if (step == SQLITE_DONE) return fail(Error::NotFound);
  if (step != SQLITE_ROW) return fail(Error::Unavailable);
  // Both views point into memory owned by SQLite and end with the statement, so they are copied to
  // the caller's buffers before returning.
  const Result<std::string_view> url = statement.textAt(0);
  const Result<std::string_view> name = statement.textAt(1);
  if (!url.ok() || !name.ok()) return fail(Error::InvalidParams);
  if (!copyInto(address, *url) || !copyInto(title, *name)) return fail(Error::InvalidParams);
  return {};
}

// Returns the number of rows filled. For path "A", a bookmark in "A" gets an empty child and a row
// of its own. One in "A / B / C" has the tail "B / C", which is cut at the first separator to the
// child "B", and all bookmarks below that child share one row. A folder named "AB" does not match,
// because the prefix compared is "A / ". With an empty path the whole folder name serves as the
// tail.
Result<std::size_t> StoreLibrary::readBookmarkFolderRows(Arena& arena, std::string_view path, std::uint64_t offset,
                                                         std::span<BookmarkFolderRow> rows) {
  const Result<sqlite3*> store = openBookmarkStore(*hosts_.stores);
  if (!store.ok()) return fail(Error::Unavailable);
  Statement statement;
  // The binding order follows the query: path, separator, offset, limit. The separator must be the
  // one used in stored folder names, or nested folders would not be split.
  if (!statement.prepare(*store, kFolderLevel).ok() || !statement.bindText(1, path).ok() ||
      !statement.bindText(2, " / ").ok() || !statement.bindInt64(3, static_cast<std::int64_t>(offset)).ok() ||
      !statement.bindInt64(4, static_cast<std::int64_t>(rows.size())).ok()) {
    return fail(Error::Unavailable);
  }
  std::size_t count = 0;
  for (int step = statement.step(); step != SQLITE_DONE; step = statement.step()) {
    // The limit bound above already keeps the rows within the span; the count test guards the
    // write below should the two ever differ. An error in mid-listing fails the whole call, so a
    // partial page is not taken for a full one.
    if (step != SQLITE_ROW || count == rows.size()) return fail(Error::Unavailable);
    BookmarkFolderRow& row = rows[count++];
    // The caller's row may hold old values, and only one of the two kinds of fields is filled
    // below.
    row = BookmarkFolderRow{};
    row.entry = static_cast<std::uint32_t>(statement.int64At(1));
    const Result<std::string_view> child = statement.textAt(2);
    const Result<std::string_view> url = statement.textAt(3);
    const Result<std::string_view> title = statement.textAt(4);
    if (!child.ok() || !url.ok() || !title.ok()) return fail(Error::Unavailable);
    // SQLite's text is valid only until the next step, so it is copied to the arena. For a folder
    // the first copy is its name and the second is empty; for a bookmark they are address and
    // title.
    const Result<std::string_view> first = copyToArena(arena, row.entry == 0 ? *child : *url);
    const Result<std::string_view> second = copyToArena(arena, row.entry == 0 ? std::string_view{} : *title);
    if (!first.ok() || !second.ok()) return fail(Error::OutOfMemory);
    if (row.entry == 0) {
      row.childName = *first;
    } else {
      row.address = *first;
      row.title = *second;
    }
  }
  return count;
}

LinkActionResult StoreLibrary::runLinkContextAction(const LinkMenuContext& context, LinkMenuAction action,
                                                    std::uint32_t& used) {
  return vell::runLinkContextAction(*hosts_.stores, *hosts_.links, context, action, used);
}

BookmarkTransferOutcome StoreLibrary::runBookmarksFileDialog(std::string_view pluginId, std::uint64_t tabId,
                                                             bool exportFile, Liveness liveness) {
  // Without a host, a picker or a dialog the default outcome is returned, whose state 4 means
  // unavailable.
  if (hosts_.transfer.host == nullptr || hosts_.transfer.picker == nullptr || hosts_.bookmarksDialog == nullptr) {
    return BookmarkTransferOutcome{};
  }
  // 16 MiB for this one transfer, released on return. Only numbers are taken from the result, so
  // nothing in the outcome points into it.
  Arena arena(16u << 20);
  // A copy, so that setting the stores does not alter hosts_.
  BookmarkTransferServices transfer = hosts_.transfer;
  transfer.stores = hosts_.stores;
  const BookmarkTransferResult result =
      vell::runBookmarksFileDialog(*hosts_.bookmarksDialog, arena, transfer, pluginId, tabId, exportFile,
                                   [&] { return liveness.isLive != nullptr && liveness.isLive(liveness.context); });
  BookmarkTransferOutcome outcome;
  // The cast relies on the transfer's states having the same order as those listed at
  // BookmarkTransferOutcome.
  outcome.state = static_cast<std::uint8_t>(result.state);
  outcome.count = static_cast<std::uint32_t>(result.counts.count);
  outcome.skipped = static_cast<std::uint32_t>(result.counts.skipped);
  return outcome;
}

Result<DownloadPage> StoreLibrary::listDownloads(Arena& arena, const DownloadQuery& query,
                                                 std::span<DownloadRecord, kDownloadPageLimit> records) {
  // Takes the download host as well as the stores, while cancelDownload needs only the host.
  return vell::listDownloads(*hosts_.stores, *hosts_.downloads, arena, query, records);
}
Status StoreLibrary::cancelDownload(std::uint32_t id) { return vell::cancelDownload(*hosts_.downloads, id); }
Status StoreLibrary::removeDownloadRecord(std::uint32_t id) {
  return vell::removeDownloadRecord(*hosts_.stores, *hosts_.downloads, id);
}
Result<std::uint32_t> StoreLibrary::clearFinishedDownloads() {
  return vell::clearFinishedDownloads(*hosts_.stores, *hosts_.downloads);
}
Status StoreLibrary::revealDownload(Arena& arena, std::uint32_t id) {
  return vell::revealDownload(*hosts_.stores, *hosts_.downloads, arena, id);
}

// A folder chosen in the preferences wins and is marked custom. Otherwise the user's downloads
// folder is used, and custom stays false.
DownloadFolderFacts StoreLibrary::getDownloadFolder(Arena& arena) {
  const DownloadPreferences& preferences = hosts_.downloadPreferences->current;
  DownloadFolderFacts facts;
  facts.askWhereToSave = preferences.askWhereToSave;
  const std::string_view custom = fieldText(preferences.folder);
  if (!custom.empty()) {
    facts.folder = arena.copyText(custom);
    facts.custom = true;
    return facts;
  }
  char folder[4097] = {};
  const std::optional<std::string_view> user = hosts_.shell->userDownloadsFolder(folder);
  if (user.has_value()) {
    // The shell's text may lie in the local buffer, so it has to be copied before returning. If
    // the arena is full, the folder stays unset, which reads as undetermined.
    const std::string_view copy = arena.copyText(*user);
    if (copy.data() != nullptr) facts.folder = copy;
  }
  return facts;
}

Status StoreLibrary::setAskWhereToSave(Arena& arena, bool askWhereToSave) {
  return vell::setAskWhereToSave(*hosts_.downloadPreferences, *hosts_.files, arena, askWhereToSave);
}

Status StoreLibrary::saveDownloadFolder(Arena& arena, std::string_view folder) {
  DownloadPreferencesState& preferences = *hosts_.downloadPreferences;
  // Folder and ask setting are saved together, so the current ask setting is passed along to keep
  // it unchanged.
  return saveDownloadPreferences(preferences, *hosts_.files, arena, folder, preferences.current.askWhereToSave);
}

int StoreLibrary::pickDownloadFolder(std::string_view initial, char (&folder)[4097]) {
  return hosts_.shell->pickDownloadFolder(initial, folder);
}

}  // namespace vell
