// The download slots over a real downloads.sqlite3 in a fresh folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "common/text.h"
#include "core/downloads.h"
#include "core/shutdown.h"
#include "core/tick.h"
#include "profile/profile_paths.h"
#include "profile/profile_store.h"
#include "tests/core/process_fakes.h"

namespace vell::test {
namespace {

// Drives the download functions of the core and checks three places where their effects show: the
// row in SQLite, the in-memory slot, and what the fake window and download services recorded. A
// download claims a slot and a row together, moves to state 1 once it has a path, and ends in
// state 2, 3, 4 or 5, when the row is written and the slot freed. The id returned at the start
// ties row and slot together, and 0 means nothing was recorded. Retrying and opening also need the
// plug-in's page to be the active tab, which openDownloadsPage sets up.
constexpr const char* kDownloadsId = "vell.downloads";
// Joins the plug-in id with the settings page name that the fixture gives its slot, so the three
// have to change together.
constexpr const char* kPageAddress = "extension://vell.downloads/downloads.html";

// The -1 defaults mark a row that was not found, since 0 is a real state, that of a download
// without a path yet.
struct StoredRow {
  std::int64_t state = -1;
  std::int64_t received = -1;
  std::int64_t total = -1;
  std::string source;
  std::string path;
  std::int64_t ownerPid = -1;
};

// Each test gets its own database folder, a core that runs as process 77 with start time 5, and an
// enabled downloads plug-in holding the three download permissions.
class DownloadsTest : public ProcessTest {
 protected:
  DownloadsTest() {
    // The random suffix keeps concurrent or aborted runs from sharing a database, which matters
    // because tests expect to start without rows.
    folder_ = std::filesystem::temp_directory_path() /
              ("vell-core-downloads-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder_);
    setProfileFolder(core->profileStores, folder_.string());
    core->process.profile.identity = ProcessIdentity{77, 5};
    downloadsPlugin = addPlugin(kDownloadsId, {Permission::DownloadsManage, Permission::DownloadsOpen,
                                               Permission::DownloadsPreferences});
    copyBoundedText(host->table.slots[downloadsPlugin].settingsPage, "downloads.html");
  }
  ~DownloadsTest() override {
    // The stores must close before the folder goes: Windows does not delete a database file that
    // is still open.
    for (std::size_t i = 0; i < kStoreCount; ++i) closeStore(core->profileStores, static_cast<StoreId>(i));
    // With an error code, a failed removal cannot throw out of the destructor, which would end the
    // whole test run.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  StoredRow row(std::uint32_t id) {
    StoredRow result;
    Statement statement;
    // coalesce turns a path that is still NULL into empty text, so reading column 4 below has a
    // value to dereference.
    EXPECT_TRUE(statement.prepare(*openDownloadStore(core->profileStores),
                                  "SELECT state,received,total,source,coalesce(path,''),owner_pid FROM downloads "
                                  "WHERE id=?1"));
    EXPECT_TRUE(statement.bindInt64(1, id));
    if (statement.step() != kSqliteRow) return result;
    result.state = statement.int64At(0);
    result.received = statement.int64At(1);
    result.total = statement.int64At(2);
    result.source = std::string(*statement.textAt(3));
    result.path = std::string(*statement.textAt(4));
    result.ownerPid = statement.int64At(5);
    return result;
  }

  // The downloads plug-in's own page in the active tab.
  std::uint64_t openDownloadsPage() {
    // The ordinary tab comes first so that index 0 is not the downloads page; a test can then
    // leave the page by making index 0 active.
    openLoadedTab("https://b.test/", "b");
    std::uint64_t index = openLoadedTab("https://a.test/", "a");
    TabSlot& slot = tab(index);
    slot.internalPage = 1;
    EXPECT_TRUE(copyValidText(slot.url, sizeof slot.url, kPageAddress));
    return slot.tabId;
  }

  // Outcome 0 stores state 2, so the result is a finished row with a path, 10 of 10 bytes and no
  // slot left.
  std::uint32_t completedDownload(const std::string& path) {
    std::uint32_t id = recordDownloadStart(*core, "https://a.test/f");
    recordDownloadPath(*core, id, path);
    addDownloadProgress(*core, id, 10, 10);
    setDownloadFinalState(*core, id, 0);
    return id;
  }

  // Index into the host's plug-in slots, used by tests to disable the plug-in or take a permission
  // away.
  std::size_t downloadsPlugin = 0;
  std::filesystem::path folder_;
};

TEST_F(DownloadsTest, StartStoresTheSourceWithoutItsFragmentAndClaimsASlot) {
  std::uint32_t id = recordDownloadStart(*core, "https://a.test/f#x");
  ASSERT_NE(id, 0u);
  EXPECT_EQ(row(id).source, "https://a.test/f");
  EXPECT_EQ(row(id).state, 0);
  EXPECT_EQ(row(id).ownerPid, 77);
  ASSERT_NE(findDownloadSlot(*core, id), nullptr);
  EXPECT_EQ(findDownloadSlot(*core, id)->state, 0);

  // Learning the target path is what moves the download from state 0 to state 1, in the row and
  // the slot alike.
  recordDownloadPath(*core, id, "C:\\d\\f.txt");
  EXPECT_EQ(row(id).path, "C:\\d\\f.txt");
  EXPECT_EQ(row(id).state, 1);
  EXPECT_EQ(findDownloadSlot(*core, id)->state, 1);

  std::uint32_t unstorable = recordDownloadStart(*core, "ftp://a.test/f");
  EXPECT_EQ(row(unstorable).source, "");
}

TEST_F(DownloadsTest, MoreBytesThanTheTotalShowNoTotalUntilTheFinishWritesBoth) {
  std::uint32_t id = recordDownloadStart(*core, "https://a.test/f");
  recordDownloadPath(*core, id, "C:\\d\\f.txt");
  addDownloadProgress(*core, id, 0, 400);
  EXPECT_EQ(findDownloadSlot(*core, id)->total, 400u);
  // 500 bytes received exceed the 400 announced, so the slot drops its total to 0 instead of
  // showing 500 of 400. The successful finish then stores 500 for both.
  addDownloadProgress(*core, id, 500, 0);
  EXPECT_EQ(findDownloadSlot(*core, id)->received, 500u);
  EXPECT_EQ(findDownloadSlot(*core, id)->total, 0u);

  setDownloadFinalState(*core, id, 0);
  EXPECT_EQ(findDownloadSlot(*core, id), nullptr);  // written and freed
  StoredRow stored = row(id);
  EXPECT_EQ(stored.state, 2);
  EXPECT_EQ(stored.received, 500);
  EXPECT_EQ(stored.total, 500);
  EXPECT_EQ(window.toasts, (std::vector<std::string>{"下载|下载已完成，可在下载页查看。"}));
}

// Outcomes 1, 2 and 3 become states 3, 4 and 5. An outcome outside the known ones, here 9, is
// stored as 5 too and gets the same toast as 3.
TEST_F(DownloadsTest, FinalStatesAndTheirToasts) {
  struct Case {
    std::uint32_t outcome;
    std::int64_t state;
    const char* toast;
  };
  for (const Case& c : {Case{1, 3, "下载|下载失败，可在下载页查看。"}, Case{2, 4, "下载|下载已取消。"},
                        Case{3, 5, "下载|下载已中断。"}, Case{9, 5, "下载|下载已中断。"}}) {
    window.toasts.clear();
    std::uint32_t id = recordDownloadStart(*core, "https://a.test/f");
    setDownloadFinalState(*core, id, c.outcome);
    EXPECT_EQ(row(id).state, c.state) << c.outcome;
    EXPECT_EQ(window.toasts, (std::vector<std::string>{c.toast})) << c.outcome;
  }
}

TEST_F(DownloadsTest, WithoutAUsableDownloadsPluginNothingIsRecordedOrToasted) {
  host->table.slots[downloadsPlugin].enabled = 0;
  EXPECT_EQ(recordDownloadStart(*core, "https://a.test/f"), 0u);
  setDownloadFinalState(*core, 0, 0);
  EXPECT_TRUE(window.toasts.empty());
  // SQLite numbers the rows of a fresh table from 1, so a missing row 1 shows that the refused
  // start inserted nothing.
  EXPECT_EQ(row(1).state, -1);

  host->table.slots[downloadsPlugin].enabled = 1;
  // The plug-in is enabled again first, so the private window alone accounts for this refusal.
  window.privateWindow = true;
  EXPECT_EQ(recordDownloadStart(*core, "https://a.test/f"), 0u);
}

TEST_F(DownloadsTest, AFullSlotTableRecordsNothing) {
  // None of these downloads ends, so each keeps its slot and the next start finds none free.
  for (std::size_t i = 0; i < kDownloadSlotCount; ++i) ASSERT_NE(recordDownloadStart(*core, "https://a.test/f"), 0u);
  EXPECT_EQ(recordDownloadStart(*core, "https://a.test/f"), 0u);
}

TEST_F(DownloadsTest, TheTickWritesFinishedSlotsAndShutDownInterruptsTheRest) {
  std::uint32_t running = recordDownloadStart(*core, "https://a.test/f");
  recordDownloadPath(*core, running, "C:\\d\\a.txt");
  addDownloadProgress(*core, running, 7, 0);
  std::uint32_t choosing = recordDownloadStart(*core, "https://a.test/g");
  DownloadSlot* done = findDownloadSlot(*core, recordDownloadStart(*core, "https://a.test/h"));
  done->state = 4;  // a cancel whose write failed
  // The id is copied now because the write below frees the slot that done points to.
  std::uint32_t doneId = done->id;

  writeFinishedDownloadRows(*core);
  EXPECT_EQ(findDownloadSlot(*core, doneId), nullptr);
  EXPECT_EQ(row(doneId).state, 4);
  EXPECT_NE(findDownloadSlot(*core, running), nullptr);

  // Shutdown stores both unfinished downloads as state 5, whether or not a path was chosen, and
  // keeps the 7 bytes counted so far.
  shutDownBrowserCore(*core, false);
  EXPECT_EQ(row(running).state, 5);
  EXPECT_EQ(row(running).received, 7);
  EXPECT_EQ(row(choosing).state, 5);
  EXPECT_EQ(findDownloadSlot(*core, running), nullptr);
  // Nothing is recorded once the core shuts down.
  EXPECT_EQ(recordDownloadStart(*core, "https://a.test/f"), 0u);
}

// Retry answers 0 when the download restarts, 1 when it is refused or cannot start, and 2 while
// another link download is running.
TEST_F(DownloadsTest, RetryRestartsOnlyUnsuccessfulRows) {
  std::uint64_t tabId = openDownloadsPage();
  std::uint32_t complete = completedDownload("C:\\d\\c.txt");
  EXPECT_EQ(retryDownload(*core, tabId, complete), 1u);

  std::uint32_t failed = recordDownloadStart(*core, "https://a.test/f#frag");
  addDownloadProgress(*core, failed, 9, 0);
  setDownloadFinalState(*core, failed, 1);
  platform.now = 1770000000000;
  EXPECT_EQ(retryDownload(*core, tabId, failed), 0u);
  // The fake records the id and the address. The fragment is gone because the retry uses the
  // stored source, and the id is the old one because the row is reset and reused.
  EXPECT_EQ(downloads.linkStarts, (std::vector<std::string>{std::to_string(failed) + " https://a.test/f"}));
  StoredRow reset = row(failed);
  EXPECT_EQ(reset.state, 0);
  EXPECT_EQ(reset.received, 0);
  ASSERT_NE(findDownloadSlot(*core, failed), nullptr);
  EXPECT_EQ(findDownloadSlot(*core, failed)->state, 0);

  downloads.linkRunning = true;
  EXPECT_EQ(retryDownload(*core, tabId, failed), 2u);
  downloads.linkRunning = false;

  // A link download that cannot start marks the row failed again.
  setDownloadFinalState(*core, failed, 1);
  downloads.linkStartSucceeds = false;
  EXPECT_EQ(retryDownload(*core, tabId, failed), 1u);
  EXPECT_EQ(row(failed).state, 3);
  EXPECT_EQ(findDownloadSlot(*core, failed), nullptr);
}

// A process id can be reused, so the owner counts as running only if its start time matches as
// well. Process 300 with stored time 5 matches the fake platform and blocks the retry; stored time
// 6 does not, so that owner is gone and the row may restart.
TEST_F(DownloadsTest, RetryOfAnUnfinishedRowWaitsForItsOwnerToExit) {
  std::uint64_t tabId = openDownloadsPage();
  auto id = insertDownloadRow(core->profileStores, 1, 300, 5, "https://a.test/f");  // another instance, start time 5
  ASSERT_TRUE(id);
  ASSERT_TRUE(setDownloadPath(core->profileStores, *id, "C:\\d\\x.txt"));
  EXPECT_EQ(retryDownload(*core, tabId, *id), 1u);  // FakePlatform: every process started at 5
  auto gone = insertDownloadRow(core->profileStores, 1, 300, 6, "https://a.test/f");
  ASSERT_TRUE(setDownloadPath(core->profileStores, *gone, "C:\\d\\y.txt"));
  EXPECT_EQ(retryDownload(*core, tabId, *gone), 0u);
}

TEST_F(DownloadsTest, RetryNeedsTheActiveInternalTab) {
  std::uint64_t tabId = openDownloadsPage();
  std::uint32_t failed = recordDownloadStart(*core, "https://a.test/f");
  setDownloadFinalState(*core, failed, 1);
  EXPECT_EQ(retryDownload(*core, tabId + 1, failed), 1u);
  tab(core->tabs.activeIndex).internalPage = 0;
  EXPECT_EQ(retryDownload(*core, tabId, failed), 1u);
  // Restoring the flag leaves the element hiding state as the only reason for the next refusal.
  tab(core->tabs.activeIndex).internalPage = 1;
  core->elementHiding.present = 1;
  EXPECT_EQ(retryDownload(*core, tabId, failed), 1u);
  EXPECT_TRUE(downloads.linkStarts.empty());
}

TEST_F(DownloadsTest, OpenAsksFirstAndRechecksAfterTheDialog) {
  std::uint64_t tabId = openDownloadsPage();
  std::uint32_t id = completedDownload("C:\\d\\c.txt");

  window.confirmAnswer = false;
  EXPECT_EQ(openDownloadedFile(*core, kDownloadsId, tabId, id), 2u);
  EXPECT_EQ(window.confirmations,
            (std::vector<std::string>{"打开下载文件？|用 Windows 默认应用打开此文件？\n\nC:\\d\\c.txt"}));
  EXPECT_TRUE(downloads.executed.empty());

  window.confirmAnswer = true;
  EXPECT_EQ(openDownloadedFile(*core, kDownloadsId, tabId, id), 0u);
  EXPECT_EQ(downloads.executed, (std::vector<std::string>{"C:\\d\\c.txt"}));

  // The tab switch happens while the dialog is up, so the user's yes arrives for a page that is no
  // longer active. The answer is 4 and the count of opened files stays at 1.
  window.duringConfirm = [&] { core->tabs.activeIndex = 0; };
  EXPECT_EQ(openDownloadedFile(*core, kDownloadsId, tabId, id), 4u);
  EXPECT_EQ(downloads.executed.size(), 1u);
}

// An unknown row gives 1, verdict 3 gives 3, and the unrecognised verdict 9 gives 4. With verdict
// 5 the file goes straight to execution, whose own result, 2 here, is passed back.
TEST_F(DownloadsTest, OpenFollowsTheAttachmentService) {
  std::uint64_t tabId = openDownloadsPage();
  std::uint32_t id = completedDownload("C:\\d\\c.txt");
  EXPECT_EQ(openDownloadedFile(*core, kDownloadsId, tabId, 999), 1u);
  downloads.verdict = 3;
  EXPECT_EQ(openDownloadedFile(*core, kDownloadsId, tabId, id), 3u);
  downloads.verdict = 9;
  EXPECT_EQ(openDownloadedFile(*core, kDownloadsId, tabId, id), 4u);
  // The service asks the user itself: no confirmation of the browser's own.
  downloads.verdict = 5;
  downloads.executeResult = 2;
  EXPECT_EQ(openDownloadedFile(*core, kDownloadsId, tabId, id), 2u);
  EXPECT_TRUE(window.confirmations.empty());
  EXPECT_EQ(openDownloadedFile(*core, "vell.other", tabId, id), 4u);
}

TEST_F(DownloadsTest, PreferencesComeFromTheProviderOrTheKnownFolder) {
  char folder[4096];
  bool ask = false;
  ASSERT_TRUE(readDownloadPreferences(*core, folder, sizeof folder, ask));
  EXPECT_STREQ(folder, "C:\\Users\\u\\Downloads");
  EXPECT_TRUE(ask);
  // Ten bytes cannot hold the 20-character folder and its terminator, and the read fails rather
  // than return a cut path.
  EXPECT_FALSE(readDownloadPreferences(*core, folder, 10, ask));

  host->table.slots[downloadsPlugin].grantedMask &= ~permissionBit(Permission::DownloadsPreferences);
  // Reset because the first read left it true; otherwise the last check could not tell whether the
  // refused read had set it.
  ask = false;
  EXPECT_FALSE(readDownloadPreferences(*core, folder, sizeof folder, ask));
  EXPECT_FALSE(ask);
}

}  // namespace
}  // namespace vell::test
