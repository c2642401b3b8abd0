/*
 * Exercises the bookmark table and the link menu action through a fixture that supplies the stores
 * and a bar that counts its refreshes. The save() helper inserts a row and returns its id, while
 * list() and folders() reduce a page to plain values that can be compared. Expected lists name
 * rows by literal id, so the order of the saves inside a test decides what its assertions mean.
 * Refresh counts are compared before and after calls, to tell a real change from one that left the
 * table as it was. The last test leaves the fixture out and uses stores with an empty folder name,
 * where the calls have to fail.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "profile/bookmark_store.h"
#include "profile_test_support.h"
#include "tests/common/shell_answers_fake.h"

namespace vell {
namespace {

// Counts announcements, so a test can show that a duplicate save or a move without effect stays
// silent.
class CountingBar : public BookmarkBar {
 public:
  void refreshBookmarkBar() override { ++refreshes; }
  int refreshes = 0;
};

// Plays the host side of a link action. Every answer is a public field whose default lets the
// action go through, so a test changes just the condition it is about.
class FakeLinkHost : public LinkActionHost, public RecordingShellAnswers {
 public:
  void refreshBookmarkBar() override { ++refreshes; }
  bool isMenuContextCurrent(const LinkMenuContext&) override { return current; }
  bool copyTextToClipboard(std::string_view text) override {
    // The view is copied into an owned string because the test compares it after the action has
    // returned.
    copied = std::string(text);
    return clipboardWorks;
  }
  std::uint8_t appendDormantTab(const LinkMenuContext&) override { return appendResult; }
  bool isPrivateWindow() const override { return privateWindow; }

  int refreshes = 0;
  bool current = true;
  bool clipboardWorks = true;
  // LinkActionsActOncePerPayload sets 3 here and expects the Open action to report LimitReached.
  std::uint8_t appendResult = 0;
  bool privateWindow = false;
  std::string copied;
};

class BookmarkStoreTest : public testing::ProfileFolderTest {
 protected:
  // Inserts a row that must be new and returns its id. The expectation does not stop the test, so
  // after an AlreadySaved outcome the returned id would belong to an earlier insert.
  std::uint32_t save(const std::string& title, const std::string& url, const std::string& folder = "") {
    EXPECT_EQ(insertBookmark(stores, bar, title, url, folder).value(), InsertOutcome::Saved) << url;
    // SQLite keeps the last row id per connection, so this works only while the store hands back
    // the connection that the insert used and nothing else is inserted in between.
    return static_cast<std::uint32_t>(sqliteApi().last_insert_rowid(*openBookmarkStore(stores)));
  }

  // Returns the ids in page order. The arena ends with this call, so a caller that passes `out`
  // should read only plain values from it; the paging test reads `more` and `next`.
  std::vector<std::uint32_t> list(const BookmarkQuery& query, BookmarkPage* out = nullptr) {
    Arena arena;
    BookmarkRecord records[kBookmarkPageLimit];
    auto page = listBookmarks(stores, arena, query, records);
    EXPECT_TRUE(page);
    std::vector<std::uint32_t> result;
    if (!page) return result;
    for (std::size_t i = 0; i < page->count; ++i) result.push_back(records[i].id);
    if (out != nullptr) *out = *page;
    return result;
  }

  // Copies the child names into strings before the arena goes away. `after` is the last name of
  // the previous page, and leaving it empty starts at the beginning.
  std::vector<std::string> folders(const std::string& parent, std::optional<std::string_view> after = {},
                                   std::optional<std::string>* next = nullptr) {
    Arena arena;
    std::string_view names[kFolderPageLimit];
    auto page = listBookmarkFolders(stores, arena, parent, after, names);
    EXPECT_TRUE(page);
    std::vector<std::string> result;
    if (!page) return result;
    for (std::size_t i = 0; i < page->count; ++i) result.emplace_back(names[i]);
    // Written only when the page reports a continuation, so the caller's optional stays empty on a
    // last page.
    if (next != nullptr && page->next) *next = std::string(*page->next);
    return result;
  }

  CountingBar bar;
};

// The address alone identifies a bookmark: the second call brings another title and folder, yet
// neither replaces what the first call stored.
TEST_F(BookmarkStoreTest, SavingAnAddressTwiceKeepsTheFirstRowAndDoesNotRefresh) {
  save("First", "https://a.test/");
  EXPECT_EQ(bar.refreshes, 1);
  EXPECT_EQ(*insertBookmark(stores, bar, "Second", "https://a.test/", "Work"), InsertOutcome::AlreadySaved);
  EXPECT_EQ(bar.refreshes, 1);
  Arena arena;
  BookmarkRecord records[kBookmarkPageLimit];
  ASSERT_TRUE(listBookmarks(stores, arena, {}, records));
  EXPECT_EQ(records[0].title, "First");
  EXPECT_EQ(records[0].folder, "");
}

// Each refused call breaks one rule: a title of 512 bytes, a control character, a scheme other
// than the web ones, and a folder of 161 bytes. The last call sits exactly on both length limits,
// 511 and 160, and has to pass.
TEST_F(BookmarkStoreTest, FieldChecks) {
  EXPECT_EQ(insertBookmark(stores, bar, std::string(512, 't'), "https://a.test/", "").error(), Error::InvalidParams);
  EXPECT_EQ(insertBookmark(stores, bar, "a\x01", "https://a.test/", "").error(), Error::InvalidParams);
  EXPECT_EQ(insertBookmark(stores, bar, "t", "ftp://a.test/", "").error(), Error::InvalidParams);
  EXPECT_EQ(insertBookmark(stores, bar, "t", "https://a.test/", std::string(161, 'f')).error(), Error::InvalidParams);
  EXPECT_TRUE(insertBookmark(stores, bar, std::string(511, 't'), "https://a.test/", std::string(160, 'f')));
}

// Moving row A to B's address is a conflict, while id 999 matches no row. The second call uses a
// free address, so a conflict cannot hide the NotFound answer.
TEST_F(BookmarkStoreTest, UpdateAnswersNotFoundAndAlreadyExists) {
  std::uint32_t a = save("A", "https://a.test/");
  save("B", "https://b.test/");
  EXPECT_EQ(updateBookmark(stores, bar, a, "A", "https://b.test/", "").error(), Error::AlreadyExists);
  EXPECT_EQ(updateBookmark(stores, bar, 999, "A", "https://c.test/", "").error(), Error::NotFound);
  // Read after the two refused updates, so the one extra refresh belongs to the update that
  // succeeds.
  int before = bar.refreshes;
  EXPECT_TRUE(updateBookmark(stores, bar, a, "A2", "https://c.test/", "Work"));
  EXPECT_EQ(bar.refreshes, before + 1);
}

TEST_F(BookmarkStoreTest, FourOrdersWithTheirCursors) {
  // Titles that tie without regard to case continue exactly after the last record.
  const char* titles[] = {"beta", "Alpha", "alpha", "Gamma", "BETA"};
  // The rows get ids 1 to 5 in the order of the titles: 1 beta, 2 Alpha, 3 alpha, 4 Gamma, 5 BETA.
  for (int i = 0; i < 5; ++i) save(titles[i], "https://s" + std::to_string(i) + ".test/");
  BookmarkQuery query;
  EXPECT_EQ(list(query), (std::vector<std::uint32_t>{5, 4, 3, 2, 1}));
  query.order = BookmarkOrder::Oldest;
  // Despite its name, the cursor means "continue after this row in the chosen order": from the
  // oldest, 2 is followed by 3, 4 and 5.
  query.before = 2;
  EXPECT_EQ(list(query), (std::vector<std::uint32_t>{3, 4, 5}));
  query = {};
  // Titles compare without regard to case and ties go by rising id: Alpha 2 and alpha 3, then beta
  // 1 and BETA 5, then Gamma 4.
  query.order = BookmarkOrder::TitleAsc;
  EXPECT_EQ(list(query), (std::vector<std::uint32_t>{2, 3, 1, 5, 4}));
  // A title cursor needs the id as well. The title "alpha" alone could not tell whether row 2 or
  // row 3 was the last one delivered; with id 3 the next row is 1.
  query.before = 3;
  query.beforeTitle = "alpha";
  EXPECT_EQ(list(query), (std::vector<std::uint32_t>{1, 5, 4}));
  query = {};
  // The exact reverse of the ascending list, ties included, so BETA 5 now comes before beta 1.
  query.order = BookmarkOrder::TitleDesc;
  EXPECT_EQ(list(query), (std::vector<std::uint32_t>{4, 5, 1, 3, 2}));
  query.before = 5;
  query.beforeTitle = "BETA";
  EXPECT_EQ(list(query), (std::vector<std::uint32_t>{1, 3, 2}));
}

TEST_F(BookmarkStoreTest, PagesOfTwentyFourCarryTheCursorOfTheLastRecord) {
  sqlite3* connection = *openBookmarkStore(stores);
  // One transaction around the 30 inserts spares SQLite a commit for each of them.
  ASSERT_TRUE(execStatement(connection, "BEGIN"));
  // Titles run from T100 to T129. The fixed width of three digits makes text order equal to save
  // order, so the 24th title is T123.
  for (int i = 0; i < 30; ++i) save("T" + std::to_string(100 + i), "https://s" + std::to_string(i) + ".test/");
  ASSERT_TRUE(execStatement(connection, "COMMIT"));
  BookmarkQuery query;
  query.order = BookmarkOrder::TitleAsc;
  BookmarkPage page;
  // Declared in the test body rather than in a helper, so the title that goes from the first page
  // into the next query is still there when that query runs.
  Arena arena;
  BookmarkRecord records[kBookmarkPageLimit];
  auto first = listBookmarks(stores, arena, query, records);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->count, 24u);
  EXPECT_TRUE(first->more);
  EXPECT_EQ(first->nextTitle, "T123");
  query.before = first->next;
  query.beforeTitle = first->nextTitle;
  EXPECT_EQ(list(query, &page).size(), 6u);
  EXPECT_FALSE(page.more);
  // A last page reports id 0 as its cursor, which the parameter test shows is not accepted
  // together with a title.
  EXPECT_EQ(page.next, 0u);
}

// The title orders take a cursor of id and title together, and the newest order takes no title.
// The three cursor cases are a title in the newest order, a title without an id, and an id without
// a title.
TEST_F(BookmarkStoreTest, ListParametersAreChecked) {
  Arena arena;
  BookmarkRecord records[kBookmarkPageLimit];
  BookmarkQuery query;
  query.beforeTitle = "x";
  query.before = 3;
  EXPECT_EQ(listBookmarks(stores, arena, query, records).error(), Error::InvalidParams);  // newest order
  query.order = BookmarkOrder::TitleAsc;
  query.before = 0;
  EXPECT_EQ(listBookmarks(stores, arena, query, records).error(), Error::InvalidParams);
  query.beforeTitle.reset();
  query.before = 3;
  EXPECT_EQ(listBookmarks(stores, arena, query, records).error(), Error::InvalidParams);
  // Clearing the query drops the bad cursor, so the refusal that follows can come only from the
  // folder, which is one byte over the limit of 160.
  query = {};
  std::string folder161(161, 'f');
  query.folder = folder161;
  EXPECT_EQ(listBookmarks(stores, arena, query, records).error(), Error::InvalidParams);
}

TEST_F(BookmarkStoreTest, QueryAndFolderFilters) {
  save("Recipe", "https://food.test/", "Home");
  save("Docs", "https://work.test/RECIPE", "Work / Projects");
  save("Root", "https://root.test/");
  BookmarkQuery query;
  // The text is searched in titles and addresses without regard to case: row 1 matches by its
  // title, row 2 by the end of its address. The newest row comes first.
  query.query = "recipe";
  EXPECT_EQ(list(query), (std::vector<std::uint32_t>{2, 1}));
  query = {};
  // An empty folder is a filter of its own and selects the rows outside any folder. Leaving the
  // member unset, as in the search above, does not filter by folder at all.
  query.folder = "";
  EXPECT_EQ(list(query), (std::vector<std::uint32_t>{3}));
  query.folder = "Work / Projects";
  EXPECT_EQ(list(query), (std::vector<std::uint32_t>{2}));
}

// Folders exist only as paths on the rows. A listing gives the next level below the parent, once
// per name: three rows lie in or under Work, but the top level shows Work a single time, and Deep
// does not appear directly under Work.
TEST_F(BookmarkStoreTest, ChildFoldersInByteOrderWithCursor) {
  save("a", "https://1.test/", "Work / Projects / Deep");
  save("b", "https://2.test/", "Work / Archive");
  save("c", "https://3.test/", "Work");
  save("d", "https://4.test/", "Home");
  save("e", "https://5.test/", "");
  EXPECT_EQ(folders(""), (std::vector<std::string>{"Home", "Work"}));
  EXPECT_EQ(folders("Work"), (std::vector<std::string>{"Archive", "Projects"}));
  // The cursor is the bare child name, not the full path, and the named child itself is left out
  // of the result.
  EXPECT_EQ(folders("Work", "Archive"), (std::vector<std::string>{"Projects"}));
  EXPECT_EQ(folders("Work / Projects"), (std::vector<std::string>{"Deep"}));
}

TEST_F(BookmarkStoreTest, FortyChildFoldersGiveAPageOfThirtyTwo) {
  // The folders run from F100 to F139, so a page of 32 ends at F131 and leaves F132 to F139, which
  // are 8 names.
  for (int i = 0; i < 40; ++i) save("t", "https://s" + std::to_string(i) + ".test/", "F" + std::to_string(100 + i));
  std::optional<std::string> next;
  auto names = folders("", {}, &next);
  ASSERT_EQ(names.size(), 32u);
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, "F131");
  EXPECT_EQ(folders("", std::string_view("F131")).size(), 8u);
}

TEST_F(BookmarkStoreTest, MoveAndRemoveCountOnlyChangedRows) {
  std::uint32_t a = save("a", "https://a.test/", "Work");
  std::uint32_t b = save("b", "https://b.test/");
  int before = bar.refreshes;
  std::vector<std::uint32_t> both = {a, b};
  // Row a already lies in Work, so just row b counts as moved. The repeat changes nothing and must
  // not refresh the bar either.
  EXPECT_EQ(*moveBookmarks(stores, bar, both, "Work"), 1u);
  EXPECT_EQ(*moveBookmarks(stores, bar, both, "Work"), 0u);
  EXPECT_EQ(bar.refreshes, before + 1);
  // An id of 0 makes a whole list invalid, whereas the single-row remove further down answers
  // NotFound for the same id.
  std::vector<std::uint32_t> zero = {0};
  EXPECT_EQ(moveBookmarks(stores, bar, zero, "Work").error(), Error::InvalidParams);
  // The list repeats one id 101 times, so the limit is on the length of the list and not on the
  // number of different rows.
  std::vector<std::uint32_t> tooMany(101, a);
  EXPECT_EQ(removeBookmarks(stores, bar, tooMany).error(), Error::InvalidParams);
  EXPECT_EQ(removeBookmark(stores, bar, 0).error(), Error::NotFound);
  EXPECT_TRUE(removeBookmark(stores, bar, a));
  EXPECT_EQ(removeBookmark(stores, bar, a).error(), Error::NotFound);
  // Row a is already gone, so the same pair of ids now counts one removed row instead of failing.
  EXPECT_EQ(*removeBookmarks(stores, bar, both), 1u);
}

// Builds the fixed-size menu payload. The zeroed struct terminates shorter texts, but a text that
// fills its field is copied without a terminator, and a longer one is cut at the field's size even
// inside a character.
LinkMenuContext linkContext(const std::string& address, const std::string& label) {
  LinkMenuContext context{};
  std::memcpy(context.address, address.data(), std::min(address.size(), sizeof context.address));
  std::memcpy(context.label, label.data(), std::min(label.size(), sizeof context.label));
  return context;
}

// `used` remembers that a payload was acted on. A successful action makes the same payload
// unavailable, so the test sets it back to 0 wherever it wants a fresh attempt.
TEST_F(BookmarkStoreTest, LinkActionsActOncePerPayload) {
  FakeLinkHost host;
  LinkMenuContext context = linkContext("https://link.test/", "Link text");
  std::uint32_t used = 0;
  EXPECT_EQ(runLinkContextAction(stores, host, context, LinkMenuAction::Copy, used), LinkActionResult::Copied);
  EXPECT_EQ(host.copied, "https://link.test/");
  EXPECT_EQ(runLinkContextAction(stores, host, context, LinkMenuAction::Copy, used), LinkActionResult::Unavailable);

  used = 0;
  host.clipboardWorks = false;
  EXPECT_EQ(runLinkContextAction(stores, host, context, LinkMenuAction::Copy, used), LinkActionResult::ClipboardBusy);
  used = 0;
  host.appendResult = 3;
  EXPECT_EQ(runLinkContextAction(stores, host, context, LinkMenuAction::Open, used), LinkActionResult::LimitReached);
  used = 0;
  // A context that is no longer current is refused before the payload is marked, so `used` stays 0
  // and the Bookmark action below runs without a reset.
  host.current = false;
  EXPECT_EQ(runLinkContextAction(stores, host, context, LinkMenuAction::Open, used), LinkActionResult::Unavailable);
  EXPECT_EQ(used, 0u);
  host.current = true;
  EXPECT_EQ(runLinkContextAction(stores, host, context, LinkMenuAction::Bookmark, used), LinkActionResult::Saved);
  used = 0;
  EXPECT_EQ(runLinkContextAction(stores, host, context, LinkMenuAction::Bookmark, used),
            LinkActionResult::AlreadySaved);
  used = 0;
  // The address is new to the store, so the private window is what stops this save and not a
  // duplicate.
  host.privateWindow = true;
  EXPECT_EQ(runLinkContextAction(stores, host, linkContext("https://p.test/", "x"), LinkMenuAction::Bookmark, used),
            LinkActionResult::Unavailable);
}

TEST_F(BookmarkStoreTest, SavedLinkTitles) {
  FakeLinkHost host;
  std::uint32_t used = 0;
  // A line feed empties the title; another control character fails the field check.
  EXPECT_EQ(runLinkContextAction(stores, host, linkContext("https://lf.test/", "a\nb"), LinkMenuAction::Bookmark, used),
            LinkActionResult::Saved);
  used = 0;
  EXPECT_EQ(
      runLinkContextAction(stores, host, linkContext("https://ctl.test/", "a\x01"), LinkMenuAction::Bookmark, used),
      LinkActionResult::Unavailable);
  // A link text that fills the whole 512-byte field is cut below 512 bytes
  // on a character boundary and saved.
  std::string label;
  while (label.size() < 512) label += "\xE4\xB8\xAD";  // three-byte characters
  // 171 characters of three bytes make 513 bytes, and the field takes the first 512, which ends
  // inside the last character. The saved title must drop that remainder and keep 170 characters,
  // or 510 bytes.
  used = 0;
  EXPECT_EQ(
      runLinkContextAction(stores, host, linkContext("https://long.test/", label), LinkMenuAction::Bookmark, used),
      LinkActionResult::Saved);
  Arena arena;
  BookmarkRecord records[kBookmarkPageLimit];
  auto page = listBookmarks(stores, arena, {}, records);
  ASSERT_TRUE(page);
  // Two rows, because the link with the control character stored nothing. The newest comes first,
  // so the long title is record 0 and the emptied one record 1.
  ASSERT_EQ(page->count, 2u);
  EXPECT_EQ(records[0].title.size(), 510u);
  EXPECT_EQ(records[1].title, "");
}

TEST(BookmarkStoreUnavailable, StoreErrorsComeBeforeFieldChecks) {
  ProfileStores stores;
  setProfileFolder(stores, "");  // a private window's: no folder
  CountingBar bar;
  // The title is too long and the address has no scheme, yet the answer is IOError, so the store
  // is opened before the fields are looked at.
  EXPECT_EQ(insertBookmark(stores, bar, std::string(600, 't'), "x", "").error(), Error::IOError);
  FakeLinkHost host;
  std::uint32_t used = 0;
  EXPECT_EQ(runLinkContextAction(stores, host, linkContext("https://a.test/", "a"), LinkMenuAction::Bookmark, used),
            LinkActionResult::Unavailable);
}

}  // namespace
}  // namespace vell
