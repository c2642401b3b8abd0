/*
 * Lists and changes the rows of the bookmarks table through prepared SQL, and carries out the
 * actions of a link's context menu. Listings work page by page: rows must pass the same text
 * checks as new input, are copied into the caller's arena, and the last entry returned serves as
 * the cursor for the next call. The writing functions read SQLite's change count after the step,
 * finalize the statement, and only then refresh the bookmark bar, if a row was affected.
 * runLinkContextAction saves through insertBookmark and passes its host as that bar.
 */
#include "profile/bookmark_store.h"

#include "common/text.h"
#include "profile/address.h"

namespace vell {
namespace {

// The list statements share their parameters: ?1 is the cursor id, ?2 the search text, ?3 switches
// the folder filter on, ?4 is the folder. The switch is needed because an empty folder is itself a
// valid filter. An empty search text matches each row, as instr then returns 1, and instr takes %
// and _ literally, unlike LIKE. The id range keeps ids within 32 bits.
constexpr const char* kListNewest =
    "SELECT id,title,url,folder FROM bookmarks\n"
    "WHERE id>0 AND id<=4294967295\n"
    "AND (instr(lower(title),lower(?2)) OR instr(lower(url),lower(?2)) OR instr(lower(folder),lower(?2)))\n"
    "AND (?3=0 OR folder=?4)\n"
    "AND id<?1 ORDER BY id DESC";
constexpr const char* kListOldest =
    "SELECT id,title,url,folder FROM bookmarks\n"
    "WHERE id>0 AND id<=4294967295\n"
    "AND (instr(lower(title),lower(?2)) OR instr(lower(url),lower(?2)) OR instr(lower(folder),lower(?2)))\n"
    "AND (?3=0 OR folder=?4)\n"
    "AND id>?1 ORDER BY id";
// Titles may repeat, so the cursor is the pair of title and id. After ("News", 12) the row
// ("news", 15) still follows, because the titles are equal without case and the id decides. A ?1
// of 0 asks for the first page.
constexpr const char* kListTitleAsc =
    "SELECT id,title,url,folder FROM bookmarks\n"
    "WHERE id>0 AND id<=4294967295\n"
    "AND (instr(lower(title),lower(?2)) OR instr(lower(url),lower(?2)) OR instr(lower(folder),lower(?2)))\n"
    "AND (?3=0 OR folder=?4)\n"
    "AND (?1=0 OR (title COLLATE NOCASE,id)>(?5,?1)) ORDER BY title COLLATE NOCASE,id";
// The comparison and both sort directions are the reverse of the ascending statement. They have to
// change together, or pages would skip or repeat rows.
constexpr const char* kListTitleDesc =
    "SELECT id,title,url,folder FROM bookmarks\n"
    "WHERE id>0 AND id<=4294967295\n"
    "AND (instr(lower(title),lower(?2)) OR instr(lower(url),lower(?2)) OR instr(lower(folder),lower(?2)))\n"
    "AND (?3=0 OR folder=?4)\n"
    "AND (?1=0 OR (title COLLATE NOCASE,id)<(?5,?1)) ORDER BY title COLLATE NOCASE DESC,id DESC";

// Indexed by BookmarkOrder after its range check.
constexpr const char* kListStatements[] = {kListNewest, kListOldest, kListTitleAsc, kListTitleDesc};

// Names the direct sub-folders of ?1, with ?2 as separator and ?3 as the last name already seen.
// For parent "Work", the folder "Work / Docs / Old" leaves the tail "Docs / Old" and so the child
// "Docs"; "Workshop" is left out because the prefix test includes the separator. Bookmarks
// directly in the parent give an empty child, which child>?3 drops. The LIMIT must exceed
// kFolderPageLimit, or a further page would go unnoticed.
constexpr const char* kListFolders =
    "WITH items AS (\n"
    "  SELECT id,title,url,CASE WHEN folder=?1 THEN '' WHEN ?1='' THEN folder\n"
    "    ELSE substr(folder,length(?1||?2)+1) END AS tail\n"
    "  FROM bookmarks WHERE folder=?1 OR ?1='' OR substr(folder,1,length(?1||?2))=?1||?2\n"
    "), children AS (\n"
    "  SELECT id,title,url,CASE WHEN instr(tail,?2)>1 THEN substr(tail,1,instr(tail,?2)-1) ELSE tail END AS child\n"
    "  FROM items\n"
    ")\n"
    "SELECT DISTINCT child FROM children WHERE child>?3 ORDER BY child LIMIT 33";

// A fixed number of slots lets one statement text serve lists of different lengths. SQLite treats
// an unbound slot as NULL, which matches no id.
#define VELL_HUNDRED_PLACEHOLDERS                                                                               \
  "?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?," \
  "?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?"
// The folder<>?1 test leaves out bookmarks that are already there, so they do not add to the
// reported count. The bare placeholders are numbered on from ?1, so the ids start at parameter 2.
constexpr const char* kMoveBookmarks =
    "UPDATE bookmarks SET folder=?1 WHERE folder<>?1 AND id IN (" VELL_HUNDRED_PLACEHOLDERS ")";
constexpr const char* kRemoveBookmarks = "DELETE FROM bookmarks WHERE id IN (" VELL_HUNDRED_PLACEHOLDERS ")";
#undef VELL_HUNDRED_PLACEHOLDERS

bool isCleanText(std::string_view text) { return isValidUtf8(text) && !hasControlCharacter(text); }

bool isValidFolderPath(std::string_view folder) { return folder.size() <= kFolderPathLimit && isCleanText(folder); }

// An empty title is valid. The longest, 511 bytes, still leaves room for a terminator in
// BookmarkBarItem::title.
bool isValidTitle(std::string_view title) { return title.size() < 512 && isCleanText(title); }

bool isTitleOrder(BookmarkOrder order) { return order == BookmarkOrder::TitleAsc || order == BookmarkOrder::TitleDesc; }

Status checkListParameters(const BookmarkQuery& query) {
  if (query.query.size() > 256) return fail(Error::InvalidParams);
  if (query.folder && !isValidFolderPath(*query.folder)) return fail(Error::InvalidParams);
  if (query.beforeTitle) {
    // A title cursor makes sense only in a title order and with a non-zero id, since the SQL reads
    // id 0 as a request for the first page.
    bool usable = isTitleOrder(query.order) && query.before && *query.before != 0 && isValidTitle(*query.beforeTitle);
    if (!usable) return fail(Error::InvalidParams);
  }
  // The reverse case: in a title order an id alone does not fix a position, so it is refused
  // rather than compared with an empty title.
  if (isTitleOrder(query.order) && query.before && !query.beforeTitle) return fail(Error::InvalidParams);
  return {};
}

}  // namespace

Result<BookmarkPage> listBookmarks(ProfileStores& stores, Arena& arena, const BookmarkQuery& query,
                                   std::span<BookmarkRecord, kBookmarkPageLimit> records) {
  VELL_TRY(checkListParameters(query));
  auto order = static_cast<std::size_t>(query.order);
  checkIndex(order, std::size(kListStatements));
  auto connection = openBookmarkStore(stores);
  if (!connection) return fail(connection.error());
  Statement statement;
  VELL_TRY(statement.prepare(*connection, kListStatements[order]));
  // Without a cursor the bound must exclude nothing: 4294967296 is one above the largest id
  // admitted, and 0 lies below the smallest. In the title orders 0 also switches the cursor test
  // off.
  std::int64_t defaultBound = query.order == BookmarkOrder::Newest ? 4294967296 : 0;
  VELL_TRY(statement.bindInt64(1, query.before ? static_cast<std::int64_t>(*query.before) : defaultBound));
  VELL_TRY(statement.bindInt64(3, query.folder ? 1 : 0));
  VELL_TRY(statement.bindText(2, query.query));
  VELL_TRY(statement.bindText(4, query.folder.value_or(std::string_view())));
  // Only the title statements contain ?5; SQLite rejects a bind to a parameter that the statement
  // lacks.
  if (isTitleOrder(query.order)) VELL_TRY(statement.bindText(5, query.beforeTitle.value_or(std::string_view())));

  BookmarkPage page;
  std::size_t budget = kReplyBudget;
  for (;;) {
    int result = statement.step();
    if (result == kSqliteDone) break;
    if (result != kSqliteRow) return fail(Error::IOError);
    auto title = statement.textAt(1);
    if (!title) return fail(title.error());
    auto url = statement.textAt(2);
    if (!url) return fail(url.error());
    auto folder = statement.textAt(3);
    if (!folder) return fail(folder.error());
    // A stored row that breaks the rules is skipped without an error and takes no room on the
    // page.
    if (!isValidTitle(*title) || !isAcceptableAddress(*url) || !isValidFolderPath(*folder)) continue;
    // Charges the row against the reply budget: 80 bytes of text in all cost 2 * 80 + 128 = 288.
    std::size_t cost = 2 * (title->size() + url->size() + folder->size()) + 128;
    // Tested after validation and before copying, so `more` is set only when a further usable row
    // was really found.
    if (page.count == kBookmarkPageLimit || cost > budget) {
      page.more = true;
      break;
    }
    // SQLite keeps column text only until the next step, while the records outlive the statement,
    // hence the copies.
    auto titleCopy = copyToArena(arena, *title);
    if (!titleCopy) return fail(titleCopy.error());
    auto urlCopy = copyToArena(arena, *url);
    if (!urlCopy) return fail(urlCopy.error());
    auto folderCopy = copyToArena(arena, *folder);
    if (!folderCopy) return fail(folderCopy.error());
    records[page.count++] =
        BookmarkRecord{static_cast<std::uint32_t>(statement.int64At(0)), *titleCopy, *urlCopy, *folderCopy};
    budget -= cost;
  }
  if (page.more && page.count > 0) {
    // The cursor is the last row returned, not the one that did not fit, so that row can open the
    // next page. On an empty page there is no such row and the cursor stays unset.
    page.next = records[page.count - 1].id;
    if (isTitleOrder(query.order)) page.nextTitle = records[page.count - 1].title;
  }
  return page;
}

Result<FolderPage> listBookmarkFolders(ProfileStores& stores, Arena& arena, std::string_view parent,
                                       std::optional<std::string_view> after,
                                       std::span<std::string_view, kFolderPageLimit> names) {
  if (!isValidFolderPath(parent) || (after && !isValidFolderPath(*after))) return fail(Error::InvalidParams);
  auto connection = openBookmarkStore(stores);
  if (!connection) return fail(connection.error());
  Statement statement;
  VELL_TRY(statement.prepare(*connection, kListFolders));
  VELL_TRY(statement.bindText(1, parent));
  VELL_TRY(statement.bindText(2, " / "));
  // Without a cursor the empty text is bound, which still filters out the empty child of the
  // parent itself.
  VELL_TRY(statement.bindText(3, after.value_or(std::string_view())));

  FolderPage page;
  for (;;) {
    int result = statement.step();
    if (result == kSqliteDone) break;
    if (result != kSqliteRow) return fail(Error::IOError);
    auto child = statement.textAt(0);
    if (!child) return fail(child.error());
    // A row beyond a full page shows that there is more. Its name is not returned; the last name
    // kept becomes the cursor, and the query then continues after it.
    if (page.count == kFolderPageLimit) {
      page.next = names[kFolderPageLimit - 1];
      break;
    }
    if (!isValidFolderPath(*child)) continue;
    auto copy = copyToArena(arena, *child);
    if (!copy) return fail(copy.error());
    names[page.count++] = *copy;
  }
  return page;
}

Result<std::uint32_t> moveBookmarks(ProfileStores& stores, BookmarkBar& bar, std::span<const std::uint32_t> ids,
                                    std::string_view folder) {
  if (!isValidIdList(ids.data(), ids.size()) || !isValidFolderPath(folder)) return fail(Error::InvalidParams);
  auto connection = openBookmarkStore(stores);
  if (!connection) return fail(connection.error());
  Statement statement;
  VELL_TRY(statement.prepare(*connection, kMoveBookmarks));
  VELL_TRY(statement.bindText(1, folder));
  VELL_TRY(bindIdList(statement, 2, ids.data(), ids.size()));
  VELL_TRY(statement.stepDone());
  // The count belongs to the latest completed change on this connection, so it must be read before
  // anything else writes through it.
  auto moved = static_cast<std::uint32_t>(sqliteApi().changes(*connection));
  // Finalized first so that the refresh runs without this statement still open on the connection.
  statement.finalize();
  if (moved != 0) bar.refreshBookmarkBar();
  return moved;
}

Result<std::uint32_t> removeBookmarks(ProfileStores& stores, BookmarkBar& bar, std::span<const std::uint32_t> ids) {
  if (!isValidIdList(ids.data(), ids.size())) return fail(Error::InvalidParams);
  auto connection = openBookmarkStore(stores);
  if (!connection) return fail(connection.error());
  Statement statement;
  VELL_TRY(statement.prepare(*connection, kRemoveBookmarks));
  VELL_TRY(bindIdList(statement, 1, ids.data(), ids.size()));
  VELL_TRY(statement.stepDone());
  // Ids that match no row are no error; the count is then just lower than the number of ids given.
  auto removed = static_cast<std::uint32_t>(sqliteApi().changes(*connection));
  statement.finalize();
  if (removed != 0) bar.refreshBookmarkBar();
  return removed;
}

Status removeBookmark(ProfileStores& stores, BookmarkBar& bar, std::uint32_t id) {
  if (id == 0) return fail(Error::NotFound);
  auto removed = removeBookmarks(stores, bar, std::span<const std::uint32_t>(&id, 1));
  if (!removed) return fail(removed.error());
  // For a single bookmark a count of zero means that the id does not exist, so here it becomes an
  // error.
  if (*removed == 0) return fail(Error::NotFound);
  return {};
}

// Shared by insert and update, so both statements must keep title, url and folder as ?1 to ?3.
// Nothing is bound unless all three are valid.
Status checkBookmarkFields(Statement& statement, std::string_view title, std::string_view url,
                           std::string_view folder) {
  if (!isValidTitle(title) || !isAcceptableAddress(url) || !isValidFolderPath(folder)) {
    return fail(Error::InvalidParams);
  }
  VELL_TRY(statement.bindText(1, title));
  VELL_TRY(statement.bindText(2, url));
  VELL_TRY(statement.bindText(3, folder));
  return {};
}

Result<InsertOutcome> insertBookmark(ProfileStores& stores, BookmarkBar& bar, std::string_view title,
                                     std::string_view url, std::string_view folder) {
  auto connection = openBookmarkStore(stores);
  if (!connection) return fail(connection.error());
  Statement statement;
  // With OR IGNORE a uniqueness conflict adds no row and the step still completes, so a change
  // count of 0 stands for AlreadySaved.
  VELL_TRY(statement.prepare(*connection, "INSERT OR IGNORE INTO bookmarks(title,url,folder) VALUES (?1,?2,?3)"));
  VELL_TRY(checkBookmarkFields(statement, title, url, folder));
  VELL_TRY(statement.stepDone());
  bool saved = sqliteApi().changes(*connection) != 0;
  statement.finalize();
  if (!saved) return InsertOutcome::AlreadySaved;
  bar.refreshBookmarkBar();
  return InsertOutcome::Saved;
}

Status updateBookmark(ProfileStores& stores, BookmarkBar& bar, std::uint32_t id, std::string_view title,
                      std::string_view url, std::string_view folder) {
  auto connection = openBookmarkStore(stores);
  if (!connection) return fail(connection.error());
  Statement statement;
  VELL_TRY(statement.prepare(*connection, "UPDATE bookmarks SET title=?1,url=?2,folder=?3 WHERE id=?4"));
  VELL_TRY(checkBookmarkFields(statement, title, url, folder));
  VELL_TRY(statement.bindInt64(4, id));
  // Stepped directly rather than with stepDone, so that a constraint conflict can be told apart
  // from other failures and reported as AlreadyExists.
  int result = statement.step();
  if (result == kSqliteConstraint) return fail(Error::AlreadyExists);
  if (result != kSqliteDone) return fail(Error::IOError);
  // SQLite counts a matched row even when the new values equal the old ones. Zero therefore means
  // an unknown id, and saving without edits succeeds.
  bool changed = sqliteApi().changes(*connection) != 0;
  statement.finalize();
  if (!changed) return fail(Error::NotFound);
  bar.refreshBookmarkBar();
  return {};
}

std::string_view linkActionWord(LinkActionResult result) {
  // The words must stand in the order of the LinkActionResult values, which index them.
  static constexpr std::string_view kWords[] = {"opened", "copied", "clipboardBusy", "limitReached",
                                                "saved",  "alreadySaved", "unavailable"};
  return kWords[checkIndex(static_cast<std::size_t>(result), std::size(kWords))];
}

LinkActionResult runLinkContextAction(ProfileStores& stores, LinkActionHost& host, const LinkMenuContext& context,
                                      LinkMenuAction action, std::uint32_t& used) {
  // A request turned down here leaves `used` unchanged, so the same menu can still run an action
  // later.
  if (used == 1 || action == LinkMenuAction::None || !host.isMenuContextCurrent(context)) {
    return LinkActionResult::Unavailable;
  }
  // Set before the action runs: even one that fails, such as a copy while the clipboard is busy,
  // uses up the menu.
  used = 1;
  std::string_view address = fieldText(context.address);
  switch (action) {
    case LinkMenuAction::None:
      return LinkActionResult::Unavailable;
    case LinkMenuAction::Copy:
      return host.copyTextToClipboard(address) ? LinkActionResult::Copied : LinkActionResult::ClipboardBusy;
    case LinkMenuAction::Open: {
      // Code 0 means opened and 3 means that the limit was reached; other codes are reported as
      // Unavailable.
      std::uint8_t opened = host.appendDormantTab(context);
      if (opened == 0) return LinkActionResult::Opened;
      if (opened == 3) return LinkActionResult::LimitReached;
      return LinkActionResult::Unavailable;
    }
    case LinkMenuAction::Bookmark: {
      if (host.isPrivateWindow()) return LinkActionResult::Unavailable;
      // A link text of 512 bytes would fail the title check: cut it below
      // 512 bytes on a character boundary so the link can still be saved.
      std::string_view label = fieldText(context.label);
      std::string_view title = label.substr(0, utf8PrefixLength(label, 511));
      // A label with broken UTF-8, a tab or a line break is replaced by an empty title, so the
      // link can still be saved. Other control characters remain and make insertBookmark refuse
      // it, which ends as Unavailable.
      if (!isValidUtf8(title) || title.find_first_of("\t\n\r") != std::string_view::npos) title = {};
      auto saved = insertBookmark(stores, host, title, address, {});
      if (!saved) return LinkActionResult::Unavailable;
      return *saved == InsertOutcome::Saved ? LinkActionResult::Saved : LinkActionResult::AlreadySaved;
    }
  }
  // Each case above returns, so only a value outside the enumeration gets here.
  defect("link action outside the menu actions");
}

}  // namespace vell
