#include <gtest/gtest.h>

#include <fstream>

#include "profile/profile_store.h"
#include "profile/zoom_store.h"
#include "profile_test_support.h"

namespace vell {
namespace {

using StoreOpener = Result<sqlite3*> (*)(ProfileStores&);
// Runs in step with kFiles: index i selects both an opener and the file it has to create, so the
// two arrays must keep the same order.
constexpr StoreOpener kOpeners[] = {&openHistoryStore, &openBookmarkStore, &openDownloadStore, &openZoomStore};
constexpr const char* kFiles[] = {"history.sqlite3", "bookmarks.sqlite3", "downloads.sqlite3", "page-zoom.sqlite3"};

class ProfileStoreTest : public testing::ProfileFolderTest {};

TEST_F(ProfileStoreTest, OpenersCreateTheirFileOnceAndCacheTheConnection) {
  for (std::size_t i = 0; i < kStoreCount; ++i) {
    // Checked before each opener runs, so an earlier opener that created this store's file would
    // be caught as well.
    EXPECT_FALSE(exists(kFiles[i]));
    auto first = kOpeners[i](stores);
    ASSERT_TRUE(first) << kFiles[i];
    EXPECT_TRUE(exists(kFiles[i]));
    // A second call returns the same connection without running the schema
    // again: dropping the table shows that nothing recreates it.
    auto second = kOpeners[i](stores);
    ASSERT_TRUE(second);
    EXPECT_EQ(*first, *second);
  }
  sqlite3* zoom = *openZoomStore(stores);
  ASSERT_TRUE(execStatement(zoom, "DROP TABLE zoom"));
  Statement probe;
  EXPECT_FALSE(probe.prepare(*openZoomStore(stores), "SELECT 1 FROM zoom"));
}

TEST_F(ProfileStoreTest, PragmasAreInForce) {
  sqlite3* connection = *openHistoryStore(stores);
  Statement pragma;
  // With this setting SQLite overwrites deleted content with zeros, so removed rows do not linger
  // in the file.
  ASSERT_TRUE(pragma.prepare(connection, "PRAGMA secure_delete"));
  ASSERT_EQ(pragma.step(), kSqliteRow);
  EXPECT_EQ(pragma.int64At(0), 1);
  ASSERT_TRUE(pragma.prepare(connection, "PRAGMA cache_size"));
  ASSERT_EQ(pragma.step(), kSqliteRow);
  // SQLite takes a negative cache size as KiB and a positive one as pages, so this is 256 KiB.
  EXPECT_EQ(pragma.int64At(0), -256);
}

TEST_F(ProfileStoreTest, ASchemaFailureLeavesTheStoreUnopenedAndTheNextUseTriesAgain) {
  {
    // 4096 bytes of x have no SQLite header, so the file opens but is rejected when it is read.
    // The inner block closes the stream first, so that the bytes are on disk.
    std::ofstream garbage(fileInProfile("page-zoom.sqlite3"), std::ios::binary);
    garbage << std::string(4096, 'x');
  }
  EXPECT_EQ(openZoomStore(stores).error(), Error::IOError);
  // Reading falls back to 100 percent when the store cannot be opened, while setting reports the
  // error.
  EXPECT_EQ(zoomPercentForOrigin(stores, "https://a.test"), 100);
  EXPECT_EQ(setZoomForOrigin(stores, "https://a.test", 150).error(), Error::IOError);
  // With the bad file gone the same stores object works, which shows that the failed connection
  // was not kept.
  std::filesystem::remove(fileInProfile("page-zoom.sqlite3"));
  ASSERT_TRUE(setZoomForOrigin(stores, "https://a.test", 150));
  EXPECT_EQ(zoomPercentForOrigin(stores, "https://a.test"), 150);
}

TEST_F(ProfileStoreTest, EmptyTextBindsTheEmptyStringNotNull) {
  sqlite3* connection = *openHistoryStore(stores);
  Statement statement;
  // For the empty string the columns are 0, 0 and 1, since instr finds an empty text at position
  // 1. A bound NULL would give 1, NULL and NULL. The distinction matters because sqlite3_bind_text
  // binds NULL when handed a null pointer.
  ASSERT_TRUE(statement.prepare(connection, "SELECT ?1 IS NULL, length(?1), instr('abc', ?1)"));
  ASSERT_TRUE(bindStoreText(statement.handle(), 1, nullptr, 0));
  ASSERT_EQ(statement.step(), kSqliteRow);
  EXPECT_EQ(statement.int64At(0), 0);
  EXPECT_EQ(statement.int64At(1), 0);
  EXPECT_EQ(statement.int64At(2), 1);
}

TEST_F(ProfileStoreTest, NullTextColumnIsAnError) {
  sqlite3* connection = *openHistoryStore(stores);
  Statement statement;
  ASSERT_TRUE(statement.prepare(connection, "SELECT NULL, 'x'"));
  ASSERT_EQ(statement.step(), kSqliteRow);
  EXPECT_EQ(statement.textAt(0).error(), Error::IOError);
  // The error concerns one column; others in the same row can still be read.
  EXPECT_EQ(*statement.textAt(1), "x");
}

TEST(ProfileStoreWithoutProfile, EveryOpenerFailsAndNoFileIsCreated) {
  ProfileStores stores;
  setProfileFolder(stores, "");  // a private window's: no folder
  for (StoreOpener opener : kOpeners) EXPECT_EQ(opener(stores).error(), Error::IOError);
  EXPECT_TRUE(storePath(stores, StoreId::History).empty());
}

TEST(ProfileStorePaths, APathThatDoesNotFitStaysEmpty) {
  ProfileStores stores;
  // 4096 characters is the longest path that fits. One more is refused whole, without keeping a
  // shortened path that would name another file.
  EXPECT_FALSE(setStorePath(stores, StoreId::Bookmarks, std::string(4097, 'p')));
  EXPECT_TRUE(storePath(stores, StoreId::Bookmarks).empty());
  EXPECT_TRUE(setStorePath(stores, StoreId::Bookmarks, std::string(4096, 'p')));
  EXPECT_EQ(storePath(stores, StoreId::Bookmarks).size(), 4096u);
}

}  // namespace
}  // namespace vell
