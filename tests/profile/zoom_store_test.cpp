/*
 * Drives the per-site zoom table through its public calls and, for states those calls are not used
 * to create, through raw SQL on the connection openZoomStore returns. Writes go in by origin in
 * several spellings, and the tests then compare three views of the result: the lookup, the paged
 * listing and a plain row count. The lookup answers 100 wherever it has no usable value, so the
 * row count is what tells a deleted row from a stored 100. Paging is checked at its numeric edges,
 * and a last test runs the store with no profile folder at all.
 */
#include <gtest/gtest.h>

#include <string>

#include "profile/zoom_store.h"
#include "profile_test_support.h"

namespace vell {
namespace {

class ZoomStoreTest : public testing::ProfileFolderTest {};

// Counts with SQL instead of the listing, so a reset that kept a row holding 100 would show up
// here although the lookup would answer 100 either way.
std::int64_t rowCount(ProfileStores& stores) {
  Statement count;
  EXPECT_TRUE(count.prepare(*openZoomStore(stores), "SELECT count(*) FROM zoom"));
  EXPECT_EQ(count.step(), kSqliteRow);
  return count.int64At(0);
}

TEST(ZoomSteps, OnlyTheThirteenStepsAreAllowed) {
  for (std::uint16_t step : kZoomSteps) EXPECT_TRUE(isAllowedZoom(step));
  // 99 and 101 are the neighbours of the default 100: the check must match a step exactly and not
  // round to the nearest one.
  for (std::uint16_t other : {0, 33, 99, 101, 400}) EXPECT_FALSE(isAllowedZoom(other));
}

TEST_F(ZoomStoreTest, SetReplaceAndResetKeepOneRowPerSite) {
  ASSERT_TRUE(setZoomForOrigin(stores, "https://a.test", 125));
  // Storing the same value again must replace the row, so the count stays at 1.
  ASSERT_TRUE(setZoomForOrigin(stores, "https://a.test", 125));
  EXPECT_EQ(rowCount(stores), 1);
  ASSERT_TRUE(setZoomForOrigin(stores, "https://a.test", 110));
  EXPECT_EQ(zoomPercentForOrigin(stores, "https://a.test"), 110);
  // 100 is the default and is kept as the absence of a row: setting it deletes the row, and the
  // lookup then falls back to 100.
  ASSERT_TRUE(setZoomForOrigin(stores, "https://a.test", 100));
  EXPECT_EQ(rowCount(stores), 0);
  EXPECT_EQ(zoomPercentForOrigin(stores, "https://a.test"), 100);
  // Resetting a site that has no row deletes nothing and still counts as success.
  EXPECT_TRUE(setZoomForOrigin(stores, "https://never.test", 100));
}

TEST_F(ZoomStoreTest, EveryFormOfASiteAddressesTheSameRow) {
  // The address box's scheme-and-host prefix and the normalised origin name one site.
  ASSERT_TRUE(setZoomForOrigin(stores, "HTTPS://Example.COM:443", 150));
  EXPECT_EQ(zoomPercentForOrigin(stores, "https://example.com"), 150);
  // Path and query are dropped, and 443 is the default port of https, so this reaches the row
  // written above and turns its 150 into 175.
  ASSERT_TRUE(setZoomForOrigin(stores, "https://example.com/page?x", 175));
  EXPECT_EQ(rowCount(stores), 1);
  EXPECT_EQ(zoomPercentForOrigin(stores, "https://EXAMPLE.com:443"), 175);
  // Writing and reading treat a bad origin differently: the write reports InvalidParams, while the
  // lookup answers 100 and has no error to report. The final count shows that the refused write
  // left no row.
  EXPECT_EQ(setZoomForOrigin(stores, "ftp://example.com", 150).error(), Error::InvalidParams);
  EXPECT_EQ(zoomPercentForOrigin(stores, "not an origin"), 100);
  EXPECT_EQ(rowCount(stores), 1);
}

TEST_F(ZoomStoreTest, StoredValuesOutsideTheStepsReadAs100ButAreListed) {
  // Written with SQL to get round the setter. The lookup hides the value behind 100, but the
  // listing gives it as stored.
  ASSERT_TRUE(execStatement(*openZoomStore(stores), "INSERT INTO zoom VALUES ('https://odd.test', 133)"));
  EXPECT_EQ(zoomPercentForOrigin(stores, "https://odd.test"), 100);
  Arena arena;
  ZoomRuleRecord records[kZoomPageLimit];
  auto page = listZoomRules(stores, arena, {}, std::nullopt, records);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->count, 1u);
  EXPECT_EQ(records[0].percent, 133);
  // 70000 is more than 16 bits hold; cut down it would read as 70000 - 65536 = 4464. One such row
  // makes the whole listing fail instead of returning a wrong number.
  ASSERT_TRUE(execStatement(*openZoomStore(stores), "INSERT INTO zoom VALUES ('https://huge.test', 70000)"));
  EXPECT_EQ(listZoomRules(stores, arena, {}, std::nullopt, records).error(), Error::IOError);
}

TEST_F(ZoomStoreTest, PagesOfSixteenWithOffsets) {
  sqlite3* connection = *openZoomStore(stores);
  // One transaction lets SQLite commit the twenty writes once. SQLite refuses a BEGIN inside
  // another, so the setter must not start its own on this connection.
  ASSERT_TRUE(execStatement(connection, "BEGIN"));
  for (int i = 0; i < 20; ++i) {
    // Starting at 10 gives two-digit names, s10 to s29, whose text order is also their numeric
    // order; the check that s10 comes first depends on it.
    ASSERT_TRUE(setZoomForOrigin(stores, "https://s" + std::to_string(10 + i) + ".test", 150));
  }
  ASSERT_TRUE(execStatement(connection, "COMMIT"));
  ASSERT_TRUE(setZoomForOrigin(stores, "https://current.test", 90));
  Arena arena;
  ZoomRuleRecord records[kZoomPageLimit];
  ZoomRuleQuery query;
  query.filter = "//S";  // without regard to case
  // The filter matches the twenty "//s" sites and not "//current", yet the current site's 90 is
  // still reported, since it is looked up apart from the filtered rows.
  auto first = listZoomRules(stores, arena, query, std::string_view("https://current.test"), records);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->count, 16u);
  EXPECT_TRUE(first->more);
  EXPECT_EQ(first->next, 16u);
  EXPECT_FALSE(first->previous);
  EXPECT_EQ(first->currentPercent, 90);
  EXPECT_EQ(records[0].origin, "https://s10.test");
  // Skipping 16 of the 20 matches leaves 4, and the previous page starts at 16 - 16 = 0.
  query.offset = 16;
  auto second = listZoomRules(stores, arena, query, std::nullopt, records);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->count, 4u);
  EXPECT_FALSE(second->more);
  EXPECT_EQ(*second->previous, 0u);
  EXPECT_EQ(second->currentPercent, 100);
  // 8 - 16 would fall below zero, so the previous offset stops at 0.
  query.offset = 8;
  EXPECT_EQ(*listZoomRules(stores, arena, query, std::nullopt, records)->previous, 0u);
  // 4294967290 + 16 passes the 32-bit maximum and would wrap to 10; the next offset stays at
  // 4294967295 instead.
  query.offset = 4294967290u;
  EXPECT_EQ(listZoomRules(stores, arena, query, std::nullopt, records)->next, 4294967295u);
  std::string longFilter(321, 'f');
  query.filter = longFilter;
  EXPECT_EQ(listZoomRules(stores, arena, query, std::nullopt, records).error(), Error::InvalidParams);
}

TEST_F(ZoomStoreTest, WriteZoomRule) {
  char buffer[128];
  json::Writer writer(buffer, sizeof buffer);
  writeZoomRule(writer, ZoomRuleRecord{"https://a.test", 125});
  auto length = writer.finish();
  ASSERT_TRUE(length);
  EXPECT_EQ(std::string(buffer, *length), R"({"origin":"https://a.test","percent":125})");
}

// Uses no fixture, because the fixture would supply a profile folder.
TEST(ZoomStoreUnavailable, LookupAnswers100AndSettingFails) {
  ProfileStores stores;
  setProfileFolder(stores, "");  // a private window's: no folder
  EXPECT_EQ(zoomPercentForOrigin(stores, "https://a.test"), 100);
  EXPECT_EQ(setZoomForOrigin(stores, "https://a.test", 150).error(), Error::IOError);
}

}  // namespace
}  // namespace vell
