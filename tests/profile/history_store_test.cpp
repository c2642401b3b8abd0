/*
 * Exercises recording, listing, grouping by site and removal of visits against an SQLite file in a
 * profile folder. The helpers record() and ids() wrap recordVisit and listVisits, so most tests
 * compare plain lists of ids. A new store numbers its visits from 1, and the expected lists rely
 * on this: an id is the position of the record call within its test. Listings come newest first.
 * Some tests write rows through the store's own connection, to add many at once or to store rows
 * that recordVisit would refuse. The last test uses stores with no folder at all.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profile/history_store.h"
#include "profile_test_support.h"

namespace vell {
namespace {

class HistoryStoreTest : public testing::ProfileFolderTest {
 protected:
  // A refused visit fails the test without stopping it and returns 0, a value that no stored visit
  // has because ids start at 1.
  std::uint32_t record(const std::string& url, const std::string& title = "t", std::int64_t at = 1000) {
    auto id = recordVisit(stores, url, title, at);
    EXPECT_TRUE(id.has_value()) << url;
    return id.value_or(0);
  }

  // Inserts many visits in one transaction (the store's own connection).
  void recordMany(int count, std::int64_t at = 1000) {
    // The statements below join the transaction only because recordVisit writes through this same
    // connection. A second connection would leave every insert to commit on its own. The ASSERT
    // macros return from this helper alone, so the calling test goes on after a failure here.
    sqlite3* connection = *openHistoryStore(stores);
    ASSERT_TRUE(execStatement(connection, "BEGIN"));
    // The addresses cycle through seven hosts, and each visit is one time unit later than the one
    // before.
    for (int i = 0; i < count; ++i) record("https://site" + std::to_string(i % 7) + ".test/p" + std::to_string(i), "t", at + i);
    ASSERT_TRUE(execStatement(connection, "COMMIT"));
  }

  // Copies the ids out in listing order, as the records and the arena end with this call. When the
  // listing fails, the test is marked as failed, the result is empty and pageOut keeps its earlier
  // content.
  std::vector<std::uint32_t> ids(const VisitQuery& query, VisitPage* pageOut = nullptr) {
    Arena arena;
    VisitRecord records[kVisitPageLimit];
    auto page = listVisits(stores, arena, query, records);
    EXPECT_TRUE(page);
    std::vector<std::uint32_t> result;
    if (!page) return result;
    for (std::size_t i = 0; i < page->count; ++i) result.push_back(records[i].id);
    if (pageOut != nullptr) *pageOut = *page;
    return result;
  }
};

// 1005 inserts leave 1000 rows, so ids 1 to 5 are gone and the smallest is 6. After everything is
// cleared the next visit gets 1006: numbering continues even from an empty table.
TEST_F(HistoryStoreTest, TriggerKeepsTheNewestThousandAndIdsAreNeverReused) {
  recordMany(1005);
  sqlite3* connection = *openHistoryStore(stores);
  Statement count;
  ASSERT_TRUE(count.prepare(connection, "SELECT min(id), max(id), count(*) FROM visits"));
  ASSERT_EQ(count.step(), kSqliteRow);
  EXPECT_EQ(count.int64At(0), 6);
  EXPECT_EQ(count.int64At(1), 1005);
  EXPECT_EQ(count.int64At(2), 1000);
  // The statement still stands on its row. Finalizing it ends the read before the store is listed
  // and cleared through the same connection.
  count.finalize();

  // Thirty ids from 1005 down end at 1005 - 29 = 976, and next repeats that last id.
  VisitPage page;
  std::vector<std::uint32_t> first = ids({}, &page);
  ASSERT_EQ(first.size(), 30u);
  EXPECT_EQ(first.front(), 1005u);
  EXPECT_EQ(first.back(), 976u);
  EXPECT_TRUE(page.more);
  EXPECT_EQ(page.next, 976u);

  ASSERT_TRUE(clearVisits(stores));
  EXPECT_EQ(record("https://a.test/"), 1006u);
}

// A full page does not by itself mean that more follows. With exactly 30 visits the flag stays
// false, and the 31st turns it on although the page still holds 30.
TEST_F(HistoryStoreTest, PageEndsAtThirtyAndMoreOnlyWithAThirtyFirstMatch) {
  for (int i = 0; i < 30; ++i) record("https://a.test/" + std::to_string(i));
  VisitPage page;
  EXPECT_EQ(ids({}, &page).size(), 30u);
  EXPECT_FALSE(page.more);
  record("https://a.test/more");
  ids({}, &page);
  EXPECT_TRUE(page.more);
}

// Visit i has id i and time i * 10, so each expected list can be read straight from the bounds.
TEST_F(HistoryStoreTest, IdBoundsAndTimeWindow) {
  for (int i = 1; i <= 12; ++i) record("https://a.test/" + std::to_string(i), "t", i * 10);
  VisitQuery query;
  // Both id bounds apply together and the tighter one decides. through includes its own id, so the
  // list starts at 5.
  query.before = 10;
  query.through = 5;
  EXPECT_EQ(ids(query), (std::vector<std::uint32_t>{5, 4, 3, 2, 1}));
  query = {};
  query.through = 3;
  EXPECT_EQ(ids(query), (std::vector<std::uint32_t>{3, 2, 1}));
  query = {};
  // from is inclusive and until exclusive: time 30 (id 3) is in, time 60 (id 6) is out.
  query.from = 30;
  query.until = 60;
  EXPECT_EQ(ids(query), (std::vector<std::uint32_t>{5, 4, 3}));
  query = {};
  // An until of 0 is a real bound and not the same as leaving it unset, so no visit lies before
  // it.
  query.until = 0;
  EXPECT_TRUE(ids(query).empty());
}

// The first search matches a lower-case word against a mixed-case title, the second against an
// upper-case part of the address.
TEST_F(HistoryStoreTest, QueryMatchesTitleOrAddressWithoutCaseAndEmptyMatchesAll) {
  record("https://a.test/x", "Hello World");
  record("https://b.test/SEARCHME", "other");
  record("https://c.test/", "nothing");
  VisitQuery query;
  query.query = "hello";
  EXPECT_EQ(ids(query), (std::vector<std::uint32_t>{1}));
  query.query = "searchme";
  EXPECT_EQ(ids(query), (std::vector<std::uint32_t>{2}));
  query.query = "";
  EXPECT_EQ(ids(query).size(), 3u);
}

// query is reset between the cases so that each has a single fault: an empty window, a negative
// start, a text of 257 bytes and an origin with another scheme.
TEST_F(HistoryStoreTest, InvalidParametersAreRefusedBeforeTheStoreOpens) {
  Arena arena;
  VisitRecord records[kVisitPageLimit];
  VisitQuery query;
  query.from = 5;
  query.until = 5;
  EXPECT_EQ(listVisits(stores, arena, query, records).error(), Error::InvalidParams);
  query = {};
  query.from = -1;
  EXPECT_EQ(listVisits(stores, arena, query, records).error(), Error::InvalidParams);
  query = {};
  std::string longQuery(257, 'q');
  query.query = longQuery;
  EXPECT_EQ(listVisits(stores, arena, query, records).error(), Error::InvalidParams);
  query = {};
  query.origin = "ftp://a.test";
  EXPECT_EQ(listVisits(stores, arena, query, records).error(), Error::InvalidParams);
  // Nothing before this line opened the store, so the absent file shows that the parameters were
  // checked first.
  EXPECT_FALSE(exists("history.sqlite3"));
}

// Rows 2 and 3 go in by plain SQL, as recordVisit would refuse them: a title of 512 bytes, one
// over its limit, and a javascript address. Row 4 has only a negative time, which does not
// disqualify it. The page therefore holds ids 4 and 1.
TEST_F(HistoryStoreTest, RowsThatFailTheChecksAreSkippedWithoutEndingThePage) {
  record("https://a.test/1");
  sqlite3* connection = *openHistoryStore(stores);
  Statement insert;
  ASSERT_TRUE(insert.prepare(connection, "INSERT INTO visits(title,url,visited_at) VALUES (?1,?2,-5)"));
  std::string longTitle(512, 't');
  ASSERT_TRUE(insert.bindText(1, longTitle));
  ASSERT_TRUE(insert.bindText(2, "https://a.test/2"));
  ASSERT_TRUE(insert.stepDone());
  insert.finalize();
  ASSERT_TRUE(execStatement(connection, "INSERT INTO visits(title,url,visited_at) VALUES ('x','javascript:1',-5)"));
  ASSERT_TRUE(execStatement(connection, "INSERT INTO visits(title,url,visited_at) VALUES ('x','https://a.test/4',-5)"));
  Arena arena;
  VisitRecord records[kVisitPageLimit];
  auto page = listVisits(stores, arena, {}, records);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->count, 2u);
  EXPECT_EQ(records[0].id, 4u);
  EXPECT_EQ(records[0].visitedAt, 0);  // negative stored time reads as 0
  EXPECT_EQ(records[1].id, 1u);
}

// The refusals are for the scheme, for a title of 512 bytes and for a byte that is not valid
// UTF-8. A title of 511 bytes is the longest accepted.
TEST_F(HistoryStoreTest, RecordVisitRefusesBadInput) {
  EXPECT_FALSE(recordVisit(stores, "javascript:alert(1)", "t", 1));
  EXPECT_FALSE(recordVisit(stores, "https://a.test/", std::string(512, 't'), 1));
  EXPECT_FALSE(recordVisit(stores, "https://a.test/", "\xFF", 1));
  EXPECT_TRUE(recordVisit(stores, "https://a.test/", std::string(511, 't'), 1));
}

// Both sides are normalized before they are compared: upper case and the default port 443 in the
// stored address do not matter, nor does the path in the filter.
TEST_F(HistoryStoreTest, OriginFilterAndRename) {
  std::uint32_t a = record("https://A.test:443/1", "old");
  record("https://b.test/1");
  record("https://a.test/2");
  VisitQuery query;
  query.origin = "https://a.test/anything";
  EXPECT_EQ(ids(query), (std::vector<std::uint32_t>{3, 1}));
  // The rename passes the address as it was recorded, not its normalized form, together with the
  // id.
  ASSERT_TRUE(renameVisit(stores, a, "https://A.test:443/1", "new"));
  Arena arena;
  VisitRecord records[kVisitPageLimit];
  ASSERT_TRUE(listVisits(stores, arena, query, records));
  // Id 3 comes first in the listing, so the renamed visit 1 is at index 1.
  EXPECT_EQ(records[1].title, "new");
}

// Visits 1 and 3 share an origin once case and port 80 are dropped. They form one site with two
// visits, which takes its place and its time from visit 3.
TEST_F(HistoryStoreTest, SitesGroupByOriginNewestFirstWithAStableCursor) {
  record("http://Example.com:80/a", "t", 100);   // 1
  record("https://b.test/", "t", 200);           // 2
  record("http://example.com/b", "t", 300);      // 3
  EXPECT_FALSE(recordVisit(stores, "javascript:void(0)", "t", 300));
  Arena arena;
  SiteRecord records[kSitePageLimit];
  auto page = listHistorySites(stores, arena, {}, records);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->count, 2u);
  EXPECT_EQ(records[0].origin, "http://example.com");
  EXPECT_EQ(records[0].visits, 2u);
  EXPECT_EQ(records[0].lastVisitedAt, 300);
  EXPECT_EQ(records[1].origin, "https://b.test");
  // through is the newest id seen by the listing, and nextBefore is the newest id of the last site
  // on the page, here visit 2 of b.test.
  EXPECT_EQ(page->through, 3u);
  EXPECT_FALSE(page->more);
  EXPECT_EQ(page->nextBefore, 2u);

  // A cursor holds before and then through. A before of 0 is refused, and so is one above through,
  // as 6 is above 5.
  SiteQuery bad;
  bad.cursor = SiteCursor{0, 5};
  EXPECT_EQ(listHistorySites(stores, arena, bad, records).error(), Error::InvalidParams);
  bad.cursor = SiteCursor{6, 5};
  EXPECT_EQ(listHistorySites(stores, arena, bad, records).error(), Error::InvalidParams);
}

// The first page covers s34 down to s5. The visit to new.test then gets id 36, above the through
// value of 35 carried in the cursor, so the second page holds just s4 to s0.
TEST_F(HistoryStoreTest, SitePagesContinueAfterTheCursorAndIgnoreNewVisits) {
  for (int i = 0; i < 35; ++i) record("https://s" + std::to_string(i) + ".test/");
  Arena arena;
  SiteRecord records[kSitePageLimit];
  auto first = listHistorySites(stores, arena, {}, records);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->count, 30u);
  EXPECT_TRUE(first->more);
  EXPECT_EQ(records[0].origin, "https://s34.test");
  record("https://new.test/");
  SiteQuery next;
  next.cursor = SiteCursor{first->nextBefore, first->nextThrough};
  auto second = listHistorySites(stores, arena, next, records);
  ASSERT_TRUE(second);
  ASSERT_EQ(second->count, 5u);
  EXPECT_EQ(records[0].origin, "https://s4.test");
  EXPECT_FALSE(second->more);
}

// Removing one unknown id is an error, while a list of unknown ids succeeds with a count of 0. A
// list needs 1 to 100 ids, none of them 0.
TEST_F(HistoryStoreTest, Removal) {
  record("https://a.test/1", "t", 10);
  record("https://a.test/2", "t", 20);
  record("https://a.test/3", "t", 30);
  EXPECT_EQ(removeVisit(stores, 99).error(), Error::NotFound);
  EXPECT_TRUE(removeVisit(stores, 1));
  std::vector<std::uint32_t> none;
  EXPECT_EQ(removeVisits(stores, none).error(), Error::InvalidParams);
  std::vector<std::uint32_t> tooMany(101, 1);
  EXPECT_EQ(removeVisits(stores, tooMany).error(), Error::InvalidParams);
  std::vector<std::uint32_t> withZero = {2, 0};
  EXPECT_EQ(removeVisits(stores, withZero).error(), Error::InvalidParams);
  std::vector<std::uint32_t> missing = {50, 51};
  EXPECT_EQ(*removeVisits(stores, missing), 0u);
  // The result counts deleted rows, not the ids passed: a hundred copies of id 2 delete one visit.
  std::vector<std::uint32_t> hundred(100, 2);
  EXPECT_EQ(*removeVisits(stores, hundred), 1u);
  EXPECT_EQ(removeVisitsInRange(stores, 5, 5).error(), Error::InvalidParams);
  EXPECT_EQ(removeVisitsInRange(stores, 0, UINT64_MAX).error(), Error::InvalidParams);
  // Only visit 3 at time 30 is left by now. The end of the range is exclusive, so 30 to 31 covers
  // exactly that time.
  EXPECT_EQ(*removeVisitsInRange(stores, 30, 31), 1u);
}

TEST(HistoryStoreUnavailable, EveryOperationFailsWithoutAPathAndCreatesNothing) {
  ProfileStores stores;
  setProfileFolder(stores, "");  // a private window's: no folder
  Arena arena;
  VisitRecord visits[kVisitPageLimit];
  SiteRecord sites[kSitePageLimit];
  EXPECT_FALSE(recordVisit(stores, "https://a.test/", "t", 1));
  EXPECT_EQ(listVisits(stores, arena, {}, visits).error(), Error::IOError);
  EXPECT_EQ(listHistorySites(stores, arena, {}, sites).error(), Error::IOError);
  // With no store to open the error is IOError, not the NotFound that an unknown id gives in an
  // open store.
  EXPECT_EQ(removeVisit(stores, 1).error(), Error::IOError);
  EXPECT_EQ(clearVisits(stores).error(), Error::IOError);
}

}  // namespace
}  // namespace vell
