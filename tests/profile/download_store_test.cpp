/*
 * Tests the download table together with the live slots of the running process. A row records what
 * was last written and which process owns it; the fake host supplies the slots, the process start
 * times and the engine's answers. Listing combines these, so a row that says "transferring" can be
 * shown as interrupted. Finished slots have to reach the table before it is read, or they would be
 * missing from filters and clearing. Rows are inserted first, and slots are then filled with their
 * ids.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "profile/download_store.h"
#include "profile_test_support.h"

namespace vell {
namespace {

constexpr std::uint32_t kOwnPid = 100;
constexpr std::uint32_t kOtherBrowserPid = 200;
// A process id can be reused, so a row's owner is recognised by the id and this start time
// together.
constexpr std::uint64_t kOtherBrowserBirth = 777;

// The slots, processes and answers are plain fields that a test edits directly. It keeps a
// reference to the stores, which therefore have to outlive it.
class FakeDownloadHost : public DownloadHost {
 public:
  explicit FakeDownloadHost(ProfileStores& stores) : stores(stores) {}
  std::span<DownloadSlot> downloadSlots() override { return slots; }
  void writeDownloadProgress(DownloadSlot& slot) override {
    // The slot is freed only after its row was written, so a failed write keeps the progress for
    // another attempt.
    if (writeDownloadRow(stores, slot.id, slot.state, slot.received, slot.total)) slot = DownloadSlot{};
    ++writes;
  }
  bool cancelEngineDownload(std::uint32_t id) override {
    cancelled.push_back(id);
    return engineKnows;
  }
  std::uint64_t processStartTime(std::uint32_t pid) override {
    auto found = running.find(pid);
    // 0 stands for a process that is not running.
    return found == running.end() ? 0 : found->second;
  }
  std::uint32_t currentProcessId() override { return kOwnPid; }
  bool revealInFolder(const char* path) override {
    revealed = path;
    return revealWorks;
  }

  DownloadSlot slots[kDownloadSlotCount];
  std::map<std::uint32_t, std::uint64_t> running = {{kOwnPid, 1}, {kOtherBrowserPid, kOtherBrowserBirth}};
  std::vector<std::uint32_t> cancelled;
  bool engineKnows = true;
  bool revealWorks = true;
  std::string revealed;
  int writes = 0;
  ProfileStores& stores;
};

class DownloadStoreTest : public testing::ProfileFolderTest {
 protected:
  // Inserts a row and brings it to the wanted state. State 1 needs no progress write; other states
  // are stored with 10 of 20 bytes, and the paging test relies on that total.
  std::uint32_t add(const std::string& path, std::uint8_t state, std::uint32_t pid = kOwnPid, std::uint64_t birth = 1,
                    const std::string& source = "https://files.test/f") {
    auto id = insertDownloadRow(stores, 1000, pid, birth, source);
    EXPECT_TRUE(id);
    if (!path.empty()) {
      EXPECT_TRUE(setDownloadPath(stores, *id, path));
    }
    if (state != 1) {
      EXPECT_TRUE(writeDownloadRow(stores, *id, state, 10, 20));
    }
    return *id;
  }

  // Copies the records out of the local array. Their text may live in the fixture's arena, which
  // is why the arena is a member and not a local here.
  std::vector<DownloadRecord> list(DownloadFilter filter = DownloadFilter::All, const std::string& text = "") {
    DownloadRecord records[kDownloadPageLimit];
    DownloadQuery query;
    query.filter = filter;
    query.query = text;
    auto page = listDownloads(stores, host, arena, query, records);
    EXPECT_TRUE(page);
    if (!page) return {};
    return std::vector<DownloadRecord>(records, records + page->count);
  }

  Arena arena;
  FakeDownloadHost host{stores};
};

TEST_F(DownloadStoreTest, TriggerKeepsTheNewestFiveHundredFinishedRowsOnly) {
  sqlite3* connection = *openDownloadStore(stores);
  // One transaction keeps about two thousand small writes from being committed one by one.
  ASSERT_TRUE(execStatement(connection, "BEGIN"));
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < 501; ++i) ids.push_back(*insertDownloadRow(stores, i, kOwnPid, 1, ""));
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(insertDownloadRow(stores, i, kOwnPid, 1, ""));  // never finished
  // The first 501 rows finish in id order, so the last of these writes goes over the limit of 500
  // and the oldest, ids[0], is dropped. The 1,000 unfinished rows are newer but must neither be
  // deleted nor push finished ones out.
  for (std::uint32_t id : ids) ASSERT_TRUE(writeDownloadRow(stores, id, 2, 1, 1));
  ASSERT_TRUE(execStatement(connection, "COMMIT"));
  Statement count;
  ASSERT_TRUE(count.prepare(connection, "SELECT count(*), min(id) FROM downloads WHERE state>=2"));
  ASSERT_EQ(count.step(), kSqliteRow);
  EXPECT_EQ(count.int64At(0), 500);
  EXPECT_EQ(count.int64At(1), ids[1]);
  ASSERT_TRUE(count.prepare(connection, "SELECT count(*) FROM downloads WHERE state<2"));
  ASSERT_EQ(count.step(), kSqliteRow);
  EXPECT_EQ(count.int64At(0), 1000);
}

TEST_F(DownloadStoreTest, OpeningAnOldStoreAddsTheSourceColumnOnce) {
  std::string path = fileInProfile("downloads.sqlite3");
  {
    ASSERT_TRUE(loadSqliteApi());
    // Builds the older table through the bare SQLite functions, because opening it through the
    // store would already add the column. It is closed again before the store uses the file.
    const SqliteApi& api = sqliteApi();
    sqlite3* old = nullptr;
    ASSERT_EQ(api.open(path.c_str(), &old), SQLITE_OK);
    ASSERT_EQ(api.exec(old,
                           "CREATE TABLE downloads (id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL DEFAULT '', "
                           "state INTEGER NOT NULL DEFAULT 0, received INTEGER NOT NULL DEFAULT 0, total INTEGER NOT "
                           "NULL DEFAULT 0, started INTEGER NOT NULL, owner_pid INTEGER NOT NULL, owner_birth INTEGER "
                           "NOT NULL); INSERT INTO downloads(path,state,started,owner_pid,owner_birth) "
                           "VALUES ('C:\\d\\old.zip',2,5,1,1);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    api.close(old);
  }
  auto records = list();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].name, "old.zip");
  closeStore(stores, StoreId::Downloads);
  ASSERT_TRUE(openDownloadStore(stores));  // finds the column and changes nothing
  Statement columns;
  ASSERT_TRUE(columns.prepare(*openDownloadStore(stores), "SELECT count(*) FROM pragma_table_info('downloads')"));
  ASSERT_EQ(columns.step(), kSqliteRow);
  // Eight columns from the old table and the added one. A second addition on reopening would fail
  // or change this number.
  EXPECT_EQ(columns.int64At(0), 9);
}

// The four rows all say "transferring" and differ in their owner. Only the one whose owner still
// runs with the same start time is believed; being owned by this process is not enough without a
// live slot.
TEST_F(DownloadStoreTest, DisplayedStateFollowsTheOwnerProcess) {
  std::uint32_t gone = add("C:\\d\\gone.bin", 1, 300, 5);  // owner no longer runs
  std::uint32_t reused = add("C:\\d\\reused.bin", 1, kOtherBrowserPid, 5);  // pid reused by another program
  std::uint32_t other = add("C:\\d\\other.bin", 1, kOtherBrowserPid, kOtherBrowserBirth);
  std::uint32_t mine = add("C:\\d\\mine.bin", 1);  // this process, but no live slot
  auto records = list();
  ASSERT_EQ(records.size(), 4u);
  auto stateOf = [&](std::uint32_t id) {
    for (const DownloadRecord& record : records) {
      if (record.id == id) return record.state;
    }
    // No assertion below expects this value, so an id missing from the list makes its check fail.
    return DownloadState::Choosing;
  };
  EXPECT_EQ(stateOf(gone), DownloadState::Interrupted);
  EXPECT_EQ(stateOf(reused), DownloadState::Interrupted);
  EXPECT_EQ(stateOf(other), DownloadState::Transferring);
  EXPECT_EQ(stateOf(mine), DownloadState::Interrupted);
  // The newest row comes first, so the row added first is at index 3.
  EXPECT_TRUE(records[3].retryable);  // gone: interrupted with an acceptable source
  EXPECT_FALSE(records[3].cancellable);
  auto active = list(DownloadFilter::Active);
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0].id, other);
  EXPECT_TRUE(removeDownloadRecord(stores, host, gone));
  // Another running process still owns this download, so its record may not be removed from here.
  EXPECT_EQ(removeDownloadRecord(stores, host, other).error(), Error::InvalidParams);
  EXPECT_TRUE(removeDownloadRecord(stores, host, mine));
  EXPECT_EQ(removeDownloadRecord(stores, host, 12345).error(), Error::NotFound);
}

TEST_F(DownloadStoreTest, LiveSlotsDecideStateProgressAndCancel) {
  std::uint32_t live = add("C:\\d\\live.bin", 1);
  // The row itself holds no progress, so the 50 of 100 bytes seen below can come only from this
  // slot.
  host.slots[0] = DownloadSlot{50, 100, live, 1, 0};
  auto records = list();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].received, 50u);
  EXPECT_EQ(*records[0].total, 100u);
  EXPECT_TRUE(records[0].cancellable);
  EXPECT_EQ(removeDownloadRecord(stores, host, live).error(), Error::InvalidParams);

  EXPECT_TRUE(cancelDownload(host, live));
  EXPECT_EQ(host.slots[0].cancelRequested, 1);
  // A second request is refused while the first is pending, and the list no longer offers to
  // cancel.
  EXPECT_EQ(cancelDownload(host, live).error(), Error::InvalidParams);
  EXPECT_FALSE(list()[0].cancellable);
  EXPECT_EQ(cancelDownload(host, 0).error(), Error::NotFound);
  EXPECT_EQ(cancelDownload(host, 999).error(), Error::NotFound);
  host.slots[0].cancelRequested = 0;
  // The engine does not know the download. The request must fail without leaving the mark set, or
  // the entry could never be cancelled later.
  host.engineKnows = false;
  EXPECT_EQ(cancelDownload(host, live).error(), Error::NotFound);
  EXPECT_EQ(host.slots[0].cancelRequested, 0);
}

TEST_F(DownloadStoreTest, FinishedSlotsAreWrittenBeforeTheTableIsRead) {
  std::uint32_t done = add("C:\\d\\done.bin", 1);
  // The slot has finished while its row still says state 1. The Complete filter can find it only
  // if the listing writes the slot to the table first.
  host.slots[3] = DownloadSlot{100, 100, done, 2, 0};
  auto complete = list(DownloadFilter::Complete);
  ASSERT_EQ(complete.size(), 1u);
  EXPECT_EQ(host.slots[3].id, 0u);  // freed after the write
  EXPECT_EQ(*clearFinishedDownloads(stores, host), 1u);
}

// Of the states 2 to 5 only 2 counts as complete. The other three remain and appear under
// Unsuccessful.
TEST_F(DownloadStoreTest, ClearRemovesOnlyCompleteRows) {
  add("C:\\d\\a", 2);
  add("C:\\d\\b", 3);
  add("C:\\d\\c", 4);
  add("C:\\d\\d", 5);
  EXPECT_EQ(*clearFinishedDownloads(stores, host), 1u);
  EXPECT_EQ(list(DownloadFilter::Unsuccessful).size(), 3u);
}

TEST_F(DownloadStoreTest, NamesQueryAndPaging) {
  // The name is what follows the last separator of either kind, so a path that ends in one has an
  // empty name but is still listed.
  add("C:\\d\\dir\\", 2);
  add("/home/u/Report.PDF", 2);
  std::string longName(1201, 'n');
  add("C:\\d\\" + longName, 2);
  auto records = list();
  ASSERT_EQ(records.size(), 2u);  // the 1,201-byte name is skipped
  EXPECT_EQ(records[0].name, "Report.PDF");
  EXPECT_EQ(records[1].name, "");
  // The search ignores case: "report" finds Report.PDF.
  EXPECT_EQ(list(DownloadFilter::All, "report").size(), 1u);
  EXPECT_EQ(records[0].total.value_or(0), 20u);
  sqlite3* connection = *openDownloadStore(stores);
  ASSERT_TRUE(execStatement(connection, "BEGIN"));
  for (int i = 0; i < 30; ++i) add("C:\\d\\f" + std::to_string(i), 2);
  ASSERT_TRUE(execStatement(connection, "COMMIT"));
  DownloadRecord page[kDownloadPageLimit];
  auto first = listDownloads(stores, host, arena, {}, page);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->count, 24u);
  EXPECT_TRUE(first->more);
  DownloadQuery next;
  next.before = first->next;
  auto second = listDownloads(stores, host, arena, next, page);
  ASSERT_TRUE(second);
  // The list has 32 visible rows: 30 new ones and the two from before. After a page of 24, 8 are
  // left, and the skipped long name takes up no place on either page.
  EXPECT_EQ(second->count, 8u);
  EXPECT_FALSE(second->more);
  // A search text of 257 bytes is refused, even though the cursor beside it is valid.
  std::string longQuery(257, 'q');
  next.query = longQuery;
  EXPECT_EQ(listDownloads(stores, host, arena, next, page).error(), Error::InvalidParams);
}

// A download that failed, a missing path and a folder window that cannot be opened give the same
// NotFound answer.
TEST_F(DownloadStoreTest, RevealNeedsACompleteDownloadWithAPath) {
  std::uint32_t complete = add("C:\\d\\file.zip", 2);
  std::uint32_t failed = add("C:\\d\\failed.zip", 3);
  std::uint32_t noPath = add("", 2);
  EXPECT_TRUE(revealDownload(stores, host, arena, complete));
  EXPECT_EQ(host.revealed, "C:\\d\\file.zip");
  EXPECT_EQ(revealDownload(stores, host, arena, failed).error(), Error::NotFound);
  EXPECT_EQ(revealDownload(stores, host, arena, noPath).error(), Error::NotFound);
  host.revealWorks = false;
  EXPECT_EQ(revealDownload(stores, host, arena, complete).error(), Error::NotFound);
}

// Without a profile folder these calls report IOError. Removing id 1 does so too, instead of
// saying that the row was not found.
TEST(DownloadStoreUnavailable, OperationsFailWithIOError) {
  ProfileStores stores;
  setProfileFolder(stores, "");  // a private window's: no folder
  FakeDownloadHost host{stores};
  Arena arena;
  DownloadRecord records[kDownloadPageLimit];
  EXPECT_EQ(listDownloads(stores, host, arena, {}, records).error(), Error::IOError);
  EXPECT_EQ(clearFinishedDownloads(stores, host).error(), Error::IOError);
  EXPECT_EQ(removeDownloadRecord(stores, host, 1).error(), Error::IOError);
  EXPECT_EQ(completedDownloadPath(stores, arena, 1).error(), Error::IOError);
}

}  // namespace
}  // namespace vell
