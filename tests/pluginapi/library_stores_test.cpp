// The history and bookmark methods and the bookmark bar over real SQLite stores.
#include <gtest/gtest.h>

#include <string>

#include "pluginapi/bookmark_bar.h"
#include "pluginapi/library_stores.h"
#include "profile/bookmark_store.h"
#include "profile/history_store.h"
#include "tests/pluginapi/conformance.h"
#include "tests/profile/profile_test_support.h"

namespace vell {
namespace {

using namespace vell::testing;

// Runs the plugin history and bookmark methods, and the functions behind the bookmark bar, against
// SQLite stores in a profile folder. Requests go through call(), which dispatches them to the
// StoreLibrary placed in the fake services; the bar functions are called directly with the same
// services. The tests fill the stores with recordVisit and bookmark() first. Row ids count up from
// 1 in order of insertion and the expected cursors rest on that, so adding or moving an insertion
// changes them.
struct CountingBar final : BookmarkBar {
  int refreshes = 0;
  void refreshBookmarkBar() override { ++refreshes; }
};

class LibraryStoresTest : public ProfileFolderTest {
 protected:
  void SetUp() override {
    ProfileFolderTest::SetUp();
    fakes.services.library = &library;
    // The setting starts on, so a test that wants the bar hidden has to turn off the setting or
    // the ownership itself.
    fakes.core.barSetting = true;
  }

  // Each call gets a new context, granted just the permission of the method it names. The context
  // carries nothing from one page to the next, so a paging test must pass the cursor on in params.
  std::string call(std::string_view method, std::string_view params) {
    TestContext test;
    test.context.grantedMask = permissionOf(method);
    return dispatchText(fakes, test, req(method, params));
  }
  // Counts entries in a reply by a key that occurs once in each. The needles include the quotes,
  // so a longer key that merely contains the word is not counted.
  static std::size_t count(const std::string& text, std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  }
  // The number after `key` in `text`, or -1.
  static long long numberAfter(const std::string& text, std::string_view key) {
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return -1;
    // std::stoll throws on "null", so this is for pages that have a successor; a last page is
    // checked by searching for "next":null instead.
    return std::stoll(text.substr(at + key.size()));
  }
  void bookmark(const std::string& title, const std::string& url, const std::string& folder = "") {
    // A failed ASSERT leaves this helper but not the calling test, so the test goes on without the
    // bookmark; the address in the message tells which one it was.
    ASSERT_TRUE(insertBookmark(stores, bar, title, url, folder).ok()) << url;
  }

  FakeServices fakes;
  // Declared before library, which is given its address: members are destroyed in reverse order,
  // so the bar outlives the library.
  CountingBar bar;
  StoreLibrary library{LibraryHosts{.stores = &stores, .bar = &bar}};
};

TEST_F(LibraryStoresTest, HistoryPageEndsOnTheByteBudgetBeforeTheCount) {
  // By the formula below a visit costs 48 + 3,066 + 100 = 3,214 bytes. Seven take 22,498 and an
  // eighth would make 25,712, over the budget.
  const std::string title(511, 't');
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(recordVisit(stores, "https://long" + std::to_string(i) + ".test/", title, 1000 + i).has_value());
  }
  const std::string first = call("history.list", "{}");
  // A visit costs 2 × 24 + 6 × 511 + 100 bytes: seven fit the 24,576-byte budget.
  EXPECT_EQ(count(first, "\"visitedAt\""), 7u) << first.substr(0, 200);
  // The cursor is the id of the last visit listed, and "before" excludes it: the first page holds
  // ids 12 to 6, the second 5 to 1.
  const long long next = numberAfter(first, "\"next\":");
  EXPECT_EQ(next, 6);
  const std::string second = call("history.list", "{\"before\":" + std::to_string(next) + "}");
  EXPECT_EQ(count(second, "\"visitedAt\""), 5u);
  EXPECT_NE(second.find("\"next\":null"), std::string::npos);
}

TEST_F(LibraryStoresTest, SitesCursorIgnoresVisitsAfterTheFirstPage) {
  for (int i = 0; i < 31; ++i) {
    ASSERT_TRUE(recordVisit(stores, "https://s" + std::to_string(i) + ".test/", "t", 1000 + i).has_value());
  }
  const std::string first = call("history.sites", "{}");
  EXPECT_EQ(count(first, "\"origin\""), 30u);
  // The 30th site listed is s1 (newest first), whose only visit has id 2.
  EXPECT_NE(first.find(R"("through":31,"next":{"before":2,"through":31})"), std::string::npos) << first;
  // These visits get ids 32 and 33, above the "through" value of 31. If they counted, s0 would
  // show two visits and a later time, and new.test would appear as a site.
  ASSERT_TRUE(recordVisit(stores, "https://s0.test/again", "t", 5000).has_value());
  ASSERT_TRUE(recordVisit(stores, "https://new.test/", "t", 5001).has_value());
  const std::string second = call("history.sites", R"({"cursor":{"before":2,"through":31}})");
  EXPECT_EQ(second, ok(R"({"sites":[{"origin":"https://s0.test","visits":1,"lastVisitedAt":1000}],"through":31,"next":null})"));
}

TEST_F(LibraryStoresTest, BookmarkPageEndsOnTheByteBudgetBeforeTheCount) {
  const std::string title(500, 'b');
  for (int i = 0; i < 25; ++i) bookmark(title, "https://b" + std::to_string(i) + ".test/");
  const std::string first = call("bookmarks.list", "{}");
  // A bookmark costs 2 × (500 + 16 or 17) + 128 bytes: 21 fit, fewer than the 24 of a full page.
  EXPECT_EQ(count(first, "\"folder\""), 21u);
  // Newest first, ids 25 to 5 fill the page, which leaves 4 to 1. In this order the id alone is
  // the cursor, so nextTitle is null.
  const long long next = numberAfter(first, "\"next\":");
  EXPECT_EQ(next, 5);
  EXPECT_NE(first.find("\"nextTitle\":null"), std::string::npos);
  const std::string second = call("bookmarks.list", "{\"before\":" + std::to_string(next) + "}");
  EXPECT_EQ(count(second, "\"folder\""), 4u);
}

TEST_F(LibraryStoresTest, TitleOrderPagesFollowNextTitle) {
  // Starting at 100 keeps the numbers at three digits, so text order equals insertion order: T100
  // has id 1 and T123 has id 24.
  for (int i = 0; i < 30; ++i) bookmark("T" + std::to_string(100 + i), "https://t" + std::to_string(i) + ".test/");
  const std::string first = call("bookmarks.list", R"({"order":"titleAsc"})");
  EXPECT_EQ(count(first, "\"folder\""), 24u);
  EXPECT_NE(first.find(R"("next":24,"nextTitle":"T123")"), std::string::npos) << first.substr(first.size() - 80);
  // Title order needs both halves of the cursor, the title and the id of the last entry. T124 to
  // T129 remain.
  const std::string second = call("bookmarks.list", R"({"order":"titleAsc","before":24,"beforeTitle":"T123"})");
  EXPECT_EQ(count(second, "\"folder\""), 6u);
  EXPECT_NE(second.find("\"title\":\"T124\""), std::string::npos);
}

TEST_F(LibraryStoresTest, FolderOfThirtyFillsTwentyFourThenSix) {
  // Bar lists 28 bookmarks of its own plus the subfolders Sub and Two, 30 entries in all. Inner
  // lies a level deeper and Elsewhere outside, so neither adds one.
  for (int i = 0; i < 28; ++i) bookmark(i == 0 ? "" : "B" + std::to_string(i), "https://f" + std::to_string(i) + ".test/", "Bar");
  bookmark("deep", "https://deep.test/", "Bar / Sub");
  bookmark("deeper", "https://deeper.test/", "Bar / Sub / Inner");
  bookmark("other", "https://other.test/", "Elsewhere");
  bookmark("x", "https://x.test/", "Bar / Two");
  BookmarkBarItem items[24];
  bool more = false;
  EXPECT_EQ(listBookmarkFolder(fakes.services, "Bar", 0, items, 24, more), 24u);
  EXPECT_TRUE(more);
  EXPECT_STREQ(items[0].title, "https://f0.test/");  // an empty title shows the address
  EXPECT_EQ(items[1].bookmarkId, 2u);
  // The offset counts bookmarks and subfolders together. From 24 on come the last four bookmarks,
  // at indexes 0 to 3, then the folders, which carry bookmark id 0.
  EXPECT_EQ(listBookmarkFolder(fakes.services, "Bar", 24, items, 24, more), 6u);
  EXPECT_FALSE(more);
  EXPECT_EQ(items[4].bookmarkId, 0u);
  EXPECT_STREQ(items[4].title, "Sub");
  EXPECT_STREQ(items[4].folderPath, "Bar / Sub");
  EXPECT_STREQ(items[5].folderPath, "Bar / Two");
  // An empty path lists the top level. No bookmark here lacks a folder, so just the two top
  // folders come back.
  EXPECT_EQ(listBookmarkFolder(fakes.services, "", 0, items, 24, more), 2u);
  EXPECT_STREQ(items[0].folderPath, "Bar");
  EXPECT_STREQ(items[1].folderPath, "Elsewhere");
}

TEST_F(LibraryStoresTest, SubfolderPathOverTheLimitIsLeftOut) {
  const std::string parent(100, 'p');
  bookmark("kept", "https://kept.test/", parent);
  // Written past the store's checks, as an older program might have.
  sqlite3* store = *openBookmarkStore(stores);
  // 100 + 3 + 60 = 163 bytes, against 104 for the short subfolder, which must still be listed.
  const std::string longFolder = parent + " / " + std::string(60, 'c');
  const std::string sql = "INSERT INTO bookmarks(title,url,folder) VALUES('x','https://long.test/','" + longFolder + "')";
  ASSERT_TRUE(execStatement(store, sql.c_str()).ok());
  bookmark("short", "https://short.test/", parent + " / s");
  BookmarkBarItem items[24];
  // Starts as true so that the check below proves the call wrote false.
  bool more = true;
  ASSERT_EQ(listBookmarkFolder(fakes.services, parent.c_str(), 0, items, 24, more), 2u);
  EXPECT_FALSE(more);
  EXPECT_STREQ(items[0].title, "kept");
  EXPECT_EQ(std::string(items[1].folderPath), parent + " / s");
}

TEST_F(LibraryStoresTest, BarNeedsItsOwnerAndTheFlag) {
  bookmark("a", "https://a.test/", "Bar");
  BookmarkBarItem items[24];
  bool more = false;
  fakes.tabOps.barOwner = false;
  EXPECT_FALSE(isBookmarkBarShown(fakes.services));
  EXPECT_EQ(listBookmarkFolder(fakes.services, "Bar", 0, items, 24, more), 0u);
  // An active tab exists and bookmark 1 is stored, so the missing ownership is what makes the next
  // call fail.
  fakes.core.addWebTab(1, "https://p.test/").active = true;
  EXPECT_FALSE(openBookmarkInBackground(fakes.services, 1, true));
  fakes.tabOps.barOwner = true;
  EXPECT_TRUE(isBookmarkBarShown(fakes.services));
  EXPECT_TRUE(openBookmarkInBackground(fakes.services, 1, true));
  EXPECT_EQ(fakes.tabOps.dormantTabs.size(), 1u);
  // With false as the last argument the address loads in the active tab, id 1, rather than in a
  // new dormant one.
  EXPECT_TRUE(openBookmarkInBackground(fakes.services, 1, false));
  EXPECT_EQ(fakes.tabOps.calls.back(), "loadInTab 1 https://a.test/");
  // Ids 2 to 128 join tab 1, making 128 web tabs. The refusal that follows is the first to show a
  // toast; the one for missing ownership showed none.
  for (std::uint64_t id = 2; id <= 128; ++id) fakes.core.addWebTab(id, "https://p.test/");
  EXPECT_FALSE(openBookmarkInBackground(fakes.services, 1, true));
  ASSERT_EQ(fakes.shell.toasts.size(), 1u);
  EXPECT_EQ(fakes.shell.toasts[0].second, "标签已满。关闭一页后可在后台打开书签。");
  fakes.core.barSetting = false;
  EXPECT_FALSE(isBookmarkBarShown(fakes.services));
}

TEST_F(LibraryStoresTest, ATitleOf511BytesStaysWholeAndSavedActiveTitlesFit) {
  bookmark(std::string(511, 'w'), "https://w.test/", "Bar");
  BookmarkBarItem items[24];
  bool more = false;
  ASSERT_EQ(listBookmarkFolder(fakes.services, "Bar", 0, items, 24, more), 1u);
  EXPECT_EQ(std::string(items[0].title).size(), 511u);

  TestContext test;
  test.context.grantedMask = permissionOf("bookmarks.saveActive");
  // 509 letters and one three-byte character make 512 bytes. A cut at 511 would split the
  // character, so it is dropped whole and 509 bytes are saved.
  test.withCommandTab(3, std::string(509, 'a') + "\xE4\xB8\xAD", "https://p.test/");
  EXPECT_EQ(dispatchText(fakes, test, req("bookmarks.saveActive")), ok(R"("saved")"));
  char address[4097];
  char title[513];
  Arena arena;
  BookmarkRecord records[kBookmarkPageLimit];
  BookmarkQuery query;
  query.query = "p.test";
  const auto page = listBookmarks(stores, arena, query, records);
  ASSERT_TRUE(page.ok());
  ASSERT_EQ(page->count, 1u);
  EXPECT_EQ(records[0].title, std::string(509, 'a'));
  EXPECT_TRUE(loadBookmarkById(fakes.services, records[0].id, address, title).ok());
}

}  // namespace
}  // namespace vell
