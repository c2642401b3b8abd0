// Address suggestions over real SQLite files.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/address_suggestions.h"
#include "profile/profile_store.h"
#include "tests/core/core_fakes.h"

namespace vell::test {
namespace {

// Gives each test its own pair of SQLite files in a temporary folder, plus the three plugins that
// manage search, bookmarks and history. Tests fill the stores through bookmark() and visit(), then
// read the result through suggest().
class AddressSuggestionsTest : public CoreTest {
 protected:
  AddressSuggestionsTest() {
    // The random number and the test's name keep runs that overlap on one machine out of each
    // other's files.
    folder_ = std::filesystem::temp_directory_path() /
              ("vell-suggest-" + std::to_string(std::random_device{}()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    // The paths must be in place before bookmark() or visit() opens a store, so that the rows land
    // in this test's folder.
    setStorePath(core->profileStores, StoreId::Bookmarks, (folder_ / "bookmarks.sqlite3").string());
    setStorePath(core->profileStores, StoreId::History, (folder_ / "history.sqlite3").string());
    // The slot is kept so that a test can switch the search provider off later.
    search_ = addPlugin("vell.search", {Permission::SearchManage});
    addPlugin("vell.bookmarks", {Permission::BookmarksManage});
    addPlugin("vell.history", {Permission::HistoryManage});
  }
  ~AddressSuggestionsTest() override {
    // The stores are closed before the folder goes, because Windows does not normally delete a
    // file that SQLite still holds open, and the ignored error code would hide the leftover.
    closeStore(core->profileStores, StoreId::Bookmarks);
    closeStore(core->profileStores, StoreId::History);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // The SQL must take the title as ?1 and the address as ?2. ASSERT leaves only this helper, so
  // after a failed insert the test is marked as failed but its body goes on.
  void insert(sqlite3* db, const char* sql, const std::string& title, const std::string& url) {
    Statement statement;
    ASSERT_TRUE(statement.prepare(db, sql));
    ASSERT_TRUE(statement.bindText(1, title));
    ASSERT_TRUE(statement.bindText(2, url));
    ASSERT_TRUE(statement.stepDone());
  }
  void bookmark(const std::string& title, const std::string& url) {
    insert(*openBookmarkStore(core->profileStores), "INSERT INTO bookmarks(title,url,folder) VALUES (?1,?2,'')", title,
           url);
  }
  void visit(const std::string& title, const std::string& url) {
    // Visits are all stored with time 0, so a test that expects the newest one relies on insertion
    // order and not on the clock.
    insert(*openHistoryStore(core->profileStores), "INSERT INTO visits(title,url,visited_at) VALUES (?1,?2,0)", title,
           url);
  }
  // A copy of one row that owns its strings. The defaulted comparison lets a test compare whole
  // lists, order included.
  struct Listed {
    std::string title;
    std::string address;
    bool fromBookmarks;
    bool operator==(const Listed&) const = default;
  };
  std::vector<Listed> suggest(const std::string& text) {
    SuggestionRow rows[kSuggestionLimit];
    std::size_t count = collectAddressSuggestions(*core, text.c_str(), rows, kSuggestionLimit);
    std::vector<Listed> out;
    for (std::size_t i = 0; i < count; ++i) {
      out.push_back({rows[i].title, rows[i].address, rows[i].fromBookmarks != 0});
    }
    return out;
  }

  std::filesystem::path folder_;
  std::size_t search_;
};

TEST_F(AddressSuggestionsTest, BookmarksComeFirstAndNoAddressTwice) {
  visit("Old example", "https://example.test/");
  visit("Example page", "https://example.test/page");
  bookmark("Example", "https://example.test/");
  bookmark("Another", "https://www.ex.test/");
  bookmark("Example two", "https://two.test/");
  // "Another" was added after "Example" yet comes last, as only its address contains "ex"; of the
  // two matching titles the later one leads. "Old example" is missing because a bookmark already
  // has its address.
  const std::vector<Listed> expected = {
      {"Example two", "https://two.test/", true},
      {"Example", "https://example.test/", true},
      {"Another", "https://www.ex.test/", true},
      {"Example page", "https://example.test/page", false},
  };
  EXPECT_EQ(suggest("EX"), expected);
}

TEST_F(AddressSuggestionsTest, SixBookmarksLeaveNoRoomForHistory) {
  // Six matching bookmarks fill the list, so the visit below gets no place although it matches as
  // well.
  for (int i = 0; i < 6; ++i) bookmark("Match " + std::to_string(i), "https://b" + std::to_string(i) + ".test/");
  visit("Match visit", "https://visited.test/");
  std::vector<Listed> listed = suggest("match");
  ASSERT_EQ(listed.size(), 6u);
  for (const Listed& row : listed) EXPECT_TRUE(row.fromBookmarks);
}

TEST_F(AddressSuggestionsTest, AnAddressVisitedOftenComesOnceWithItsNewestTitle) {
  for (int i = 1; i <= 5; ++i) visit("Visit " + std::to_string(i), "https://often.test/");
  const std::vector<Listed> expected = {{"Visit 5", "https://often.test/", false}};
  EXPECT_EQ(suggest("often"), expected);
}

TEST_F(AddressSuggestionsTest, ALockedBookmarkStoreDoesNotHoldUpHistory) {
  bookmark("Locked", "https://locked.test/");
  visit("Locked visit", "https://visit.test/");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((folder_ / "bookmarks.sqlite3").string().c_str(), &other), SQLITE_OK);
  // A second connection takes the exclusive lock, which keeps the bookmark store from being read.
  // History lives in another file and must still answer.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const std::vector<Listed> expected = {{"Locked visit", "https://visit.test/", false}};
  EXPECT_EQ(suggest("locked"), expected);
  Statement pragma;
  ASSERT_TRUE(pragma.prepare(*openBookmarkStore(core->profileStores), "PRAGMA busy_timeout"));
  ASSERT_EQ(pragma.step(), kSqliteRow);
  EXPECT_EQ(pragma.int64At(0), 25);
  pragma.finalize();
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
}

TEST_F(AddressSuggestionsTest, TypedTextThatGetsNothing) {
  const std::string long256(256, 'a');
  bookmark("Long", "https://long.test/" + long256);
  // This bookmark and the next hold typed text from the cases below with its spaces as %20, so a
  // lookup that encoded spaces could find them; zero rows then points to the text being turned
  // away.
  bookmark("At sign", "https://at.test/@g%20x");
  bookmark("Spaces", "https://spaces.test/%20%20%20");
  struct Case {
    const char* name;
    std::string text;
    std::size_t rows;
  };
  // 256 bytes is the longest text that gets a row, counted after the surrounding spaces are
  // dropped: 2 + 256 + 2 typed bytes still give one.
  const Case cases[] = {
      {"spaces only", "   ", 0},
      {"search alias", "@g x", 0},
      {"control byte", std::string("lo\x01ng"), 0},
      {"DEL", std::string("lo\x7Fng"), 0},
      {"257 bytes", std::string(257, 'a'), 0},
      {"256 bytes", long256, 1},
      {"256 bytes with spaces around", "  " + long256 + "  ", 1},
      {"invalid UTF-8", "long\xC3", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(suggest(c.text).size(), c.rows) << c.name;
}

TEST_F(AddressSuggestionsTest, NothingWithoutTheSearchProviderOrInAPrivateWindow) {
  bookmark("Example", "https://example.test/");
  // Shows first that the bookmark is found, so the empty lists below come from the changed
  // condition. The private flag is reset before the plugin is disabled, to test each cause by
  // itself.
  ASSERT_EQ(suggest("example").size(), 1u);
  window.privateWindow = true;
  EXPECT_TRUE(suggest("example").empty());
  window.privateWindow = false;
  host->table.slots[search_].enabled = 0;
  EXPECT_TRUE(suggest("example").empty());
}

TEST_F(AddressSuggestionsTest, UnacceptableStoredRowsAreSkippedOrLoseTheirTitle) {
  bookmark("javascript", "javascript:alert(1)");
  bookmark("Tab\there", "https://tabbed.test/");
  // Both rows match "t". The javascript address costs its row altogether, while a tab in a title
  // costs only the title and the address stays usable.
  const std::vector<Listed> expected = {{"", "https://tabbed.test/", true}};
  EXPECT_EQ(suggest("t"), expected);
}

}  // namespace
}  // namespace vell::test
