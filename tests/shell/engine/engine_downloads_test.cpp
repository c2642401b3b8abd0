// Engine downloads in the test process, against the stand-in engine and the
// fixture server: the download client's records, destinations, notices and
// files. A recording fake stands in for the browser core's download slots
// and the save dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "shell/engine/engine_downloads.h"
#include "shell/engine/engine_loader.h"
#include "shell/engine/page_clients.h"
#include "shell/engine/page_services.h"
#include "shell/engine/web_view.h"
#include "shell/platform.h"
#include "tests/shell/engine/engine_service_stubs.h"
#include "tests/shell/engine/engine_test_base.h"
#include "tests/shell/shell_test_support.h"
#include "tests/standin/engine_harness.h"

namespace vell {
namespace {

using test::TabEvent;

// Binary mode keeps line ends as they are, so sizes can be compared exactly. A file that does not
// exist reads as an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Fake for the download slots and the save dialog. It hands out row ids from 10, records what the
// engine side reports, and answers the questions about folder and dialog from the fields a test
// sets. The outcomes seen in these tests are 0 completed, 1 failed, 2 cancelled and 3 interrupted.
struct Records final : DownloadRecords {
  std::uint32_t nextRow = 10;
  std::string folder;
  bool ask = false;
  bool dialogChooses = false;
  std::wstring dialogPath;
  // Runs while the dialog counts as open, so a test can make things happen before the user has
  // answered.
  std::function<void()> duringDialog;
  std::vector<std::string> starts;
  std::vector<std::string> paths;  // row id, path
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  std::vector<std::string> finals;  // row id, outcome
  std::vector<std::wstring> dialogs;

  std::uint32_t recordDownloadStart(const char* source) override {
    starts.emplace_back(source);
    return nextRow++;
  }
  void recordDownloadPath(std::uint32_t rowId, const char* path) override {
    paths.push_back(std::to_string(rowId) + " " + path);
  }
  void addDownloadProgress(std::uint32_t, std::uint64_t bytes, std::uint64_t total) override {
    progress.emplace_back(bytes, total);
  }
  void setDownloadFinalState(std::uint32_t rowId, std::uint32_t outcome) override {
    finals.push_back(std::to_string(rowId) + " " + std::to_string(outcome));
  }
  bool readDownloadPreferences(char* out, std::size_t capacity, bool& askFlag) override {
    askFlag = ask;
    // An empty folder means no preference. A folder must also leave room for its terminator: with
    // a capacity of 256, 255 bytes fit and 256 do not. The ask flag is set even when this fails.
    if (folder.empty() || folder.size() >= capacity) return false;
    std::memcpy(out, folder.c_str(), folder.size() + 1);
    return true;
  }
  bool chooseDownloadPath(const wchar_t* proposed, const wchar_t*, wchar_t (&path)[4096]) override {
    dialogs.emplace_back(proposed);
    // Called before the answer is given, so a cancel made here comes ahead of any chosen path.
    if (duringDialog) duringDialog();
    if (!dialogChooses) return false;
    std::wcsncpy(path, dialogPath.c_str(), 4095);
    return true;
  }
  // Each report carries the bytes that are new, not a running count, so the sum is the size
  // received.
  std::uint64_t received() const {
    std::uint64_t sum = 0;
    for (const auto& [bytes, total] : progress) sum += bytes;
    return sum;
  }
  // A total of 0 stands for an unknown length and is skipped. The tests expect one entry for each
  // sized download, however many chunks it had.
  std::vector<std::uint64_t> totals() const {
    std::vector<std::uint64_t> found;
    for (const auto& [bytes, total] : progress) {
      if (total != 0) found.push_back(total);
    }
    return found;
  }
};

// Starts every test with a loaded engine, a visible web page view for tab 3 and an empty folder
// for saved files. The records outlive the view and the engine's shutdown, so callbacks that
// arrive during teardown still have somewhere to go.
class EngineDownloadsTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    folder_ = testing::narrow(files_.prefix) + "\\saved";
    CreateDirectoryA(folder_.c_str(), nullptr);
    records_.folder = folder_;
    loadPackagedEngine(neighbours_);
    view_ = createWebPageView(neighbours_, 3);
    // A failed assertion here skips the test body, but TearDown still runs, which is why it checks
    // the view for null.
    ASSERT_NE(view_, nullptr);
    showWebView(view_, true);
  }

  void TearDown() override {
    control_.reset();
    // The view goes first, while the engine that owns its page is still loaded.
    if (view_ != nullptr) destroyWebView(view_);
    shutdownWebEngine();
    EngineTest::TearDown();
  }

  std::size_t ended() const {
    return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(), [](const TabEvent& event) {
      return event.kind == TabEventKind::DownloadEnded;
    }));
  }
  std::vector<std::string> notices() const {
    std::vector<std::string> found;
    for (const TabEvent& event : events_) {
      // Joins the tab id and the text, so an empty notice for tab 3 reads "3 " and can be told
      // from no notice.
      if (event.kind == TabEventKind::DownloadEnded) found.push_back(std::to_string(event.tabId) + " " + event.text);
    }
    return found;
  }
  std::size_t started() const {
    return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(), [](const TabEvent& event) {
      return event.kind == TabEventKind::DownloadStarted && event.tabId == 3;
    }));
  }
  // Loads an attachment in the view and waits for its download's end.
  void download(const std::string& path) {
    // Waits for one more end than before, so the helper can be used repeatedly without clearing
    // the events. The assertions leave only this helper; the calling test goes on.
    const std::size_t before = ended();
    ASSERT_TRUE(loadUrl(view_, standin::test::fixtureUrl(path).c_str()));
    ASSERT_TRUE(standin::test::pumpUntil([&] { return ended() > before; })) << path;
  }
  std::string saved(const std::string& name) const { return folder_ + "\\" + name; }
  // The download client's callbacks in the engine log from line `from` on.
  std::vector<std::string> downloadCallbacks(std::size_t from = 0) const {
    std::vector<std::string> names;
    const auto lines = standin::test::readLog(files_.logPath);
    for (std::size_t i = from; i < lines.size(); ++i) {
      // rfind with position 0 can match only at the start, so this is a test for the prefix.
      if (lines[i].kind == "callback" && lines[i].name.rfind("download", 0) == 0) names.push_back(lines[i].name);
    }
    return names;
  }
  // Marks a place in the log. Taken before an action, it lets downloadCallbacks leave out what
  // came earlier.
  std::size_t logLines() const { return standin::test::readLog(files_.logPath).size(); }
  // Starts a paced attachment and waits for its first data.
  void startPaced(const std::string& query) {
    const std::size_t before = records_.progress.size();
    ASSERT_TRUE(loadUrl(view_, standin::test::fixtureUrl("/download/paced?" + query).c_str()));
    ASSERT_TRUE(standin::test::pumpUntil([&] { return records_.received() > 0 && records_.progress.size() > before; }));
  }

  std::string folder_;
  test::NoPageServices services_;
  EngineView* view_ = nullptr;
  Records records_;
  EngineNeighbours neighbours_{&services_, &records_, &recordedEvents_, &systemClock(), nullptr, &host_};
};

// The first file is on disk when the second download asks for a name, so the number comes from the
// disk check. Each body has 22 bytes, which gives 44 received in all.
TEST_F(EngineDownloadsTest, TwoDownloadsOfOneNameGetTheNextFreeFile) {
  download("/download");
  download("/download");
  EXPECT_EQ(readFile(saved("vell-fixture.txt")), "Vell fixture download\n");
  EXPECT_EQ(readFile(saved("vell-fixture (1).txt")), "Vell fixture download\n");
  const std::string source = standin::test::fixtureUrl("/download");
  EXPECT_EQ(records_.starts, (std::vector<std::string>{source, source}));
  EXPECT_EQ(records_.paths, (std::vector<std::string>{"10 " + saved("vell-fixture.txt"),
                                                      "11 " + saved("vell-fixture (1).txt")}));
  EXPECT_EQ(records_.totals(), (std::vector<std::uint64_t>{22, 22}));
  EXPECT_EQ(records_.received(), 44u);
  EXPECT_EQ(records_.finals, (std::vector<std::string>{"10 0", "11 0"}));
  EXPECT_EQ(started(), 2u);
  EXPECT_EQ(notices(), (std::vector<std::string>{"3 下载完成", "3 下载完成"}));
  // Finished downloads must give their rows back, as the table has a fixed number of them.
  for (std::size_t i = 0; i < kEngineDownloadRows; ++i) EXPECT_EQ(engineDownloadRows()[i].download, nullptr);
}

TEST_F(EngineDownloadsTest, TheTotalIsTheAnnouncedLengthOrNone) {
  download("/download/bytes/300000");
  EXPECT_EQ(records_.totals(), (std::vector<std::uint64_t>{300000}));
  EXPECT_EQ(records_.received(), 300000u);
  EXPECT_EQ(readFile(saved("vell-bytes.bin")).size(), 300000u);
  EXPECT_EQ(records_.finals, (std::vector<std::string>{"10 0"}));

  // Cleared because totals() and received() work over all recorded progress, including that of the
  // first download.
  records_.progress.clear();
  download("/download/unsized");
  // No length arrives as 0xFFFFFFFF: no total, never 4,294,967,295.
  EXPECT_TRUE(records_.totals().empty());
  EXPECT_EQ(records_.received(), 30u);
  EXPECT_EQ(records_.finals.back(), "11 0");
}

// Passing a path starts forcing and returns 0. Passing null ends it and returns 1 if a download
// had used the target, as after the first download here; with nothing forced it returns 0, even
// though another download ran in between.
TEST_F(EngineDownloadsTest, AForcedTargetIsAnsweredOnceThenForcingEnds) {
  const std::string target = folder_ + "\\forced.txt";
  EXPECT_EQ(forceDownloadTarget(target.c_str()), 0);
  download("/download");
  EXPECT_EQ(readFile(target), "Vell fixture download\n");
  EXPECT_EQ(forceDownloadTarget(nullptr), 1);
  EXPECT_EQ(forceDownloadTarget(nullptr), 0);
  download("/download");
  EXPECT_EQ(readFile(saved("vell-fixture.txt")), "Vell fixture download\n");
  EXPECT_EQ(forceDownloadTarget(nullptr), 0);
}

TEST_F(EngineDownloadsTest, TheDialogAsksWhenTheUserWantsToChoose) {
  // The folder is still configured, so the dialog opens because of this wish alone and not for
  // want of a place.
  records_.ask = true;
  download("/download");
  EXPECT_EQ(records_.dialogs, (std::vector<std::wstring>{L"vell-fixture.txt"}));
  EXPECT_EQ(records_.finals, (std::vector<std::string>{"10 2"}));
  // Dismissing the dialog counts as cancelled but gives an empty notice, unlike a cancel of a
  // running download. No path is recorded for the row.
  EXPECT_EQ(notices(), (std::vector<std::string>{"3 "}));
  EXPECT_TRUE(records_.paths.empty());

  records_.dialogChooses = true;
  records_.dialogPath = std::wstring(files_.prefix) + L"\\chosen.txt";
  download("/download");
  EXPECT_EQ(readFile(testing::narrow(records_.dialogPath)), "Vell fixture download\n");
  EXPECT_EQ(records_.paths, (std::vector<std::string>{"11 " + testing::narrow(records_.dialogPath)}));
  EXPECT_EQ(records_.finals.back(), "11 0");
}

TEST_F(EngineDownloadsTest, ACancelDuringTheDialogEndsTheRowOnceAndKeepsTheChosenPathOut) {
  records_.ask = true;
  records_.dialogChooses = true;
  records_.dialogPath = std::wstring(files_.prefix) + L"\\late.txt";
  // The cancel and the wait for its outcome both run inside the dialog call. The chosen path is
  // thus returned for a download that has already ended, and it must be neither recorded nor
  // created.
  records_.duringDialog = [&] {
    ASSERT_TRUE(cancelEngineDownload(neighbours_, 10));
    ASSERT_TRUE(standin::test::pumpUntil([&] { return !records_.finals.empty(); }));
  };
  download("/download");
  // The condition is never true, so this just pumps for 500 ms to let a late second outcome
  // appear.
  standin::test::pumpUntil([] { return false; }, 500);
  EXPECT_EQ(records_.finals, (std::vector<std::string>{"10 2"}));
  EXPECT_TRUE(records_.paths.empty());
  EXPECT_EQ(notices(), (std::vector<std::string>{"3 已取消下载"}));
  EXPECT_EQ(GetFileAttributesW(records_.dialogPath.c_str()), INVALID_FILE_ATTRIBUTES);
  // The row has ended, so a second cancel finds nothing to do. Row 0 is refused in the same way.
  EXPECT_FALSE(cancelEngineDownload(neighbours_, 10));
  EXPECT_FALSE(cancelEngineDownload(neighbours_, 0));
}

TEST_F(EngineDownloadsTest, APacedAttachmentArrivesChunkByChunk) {
  const std::size_t from = logLines();
  download("/download/paced?size=300000&chunks=3&gap=300&name=paced.bin");
  // Three chunks give three data callbacks, after the response and the choice of destination. The
  // total is still recorded once.
  EXPECT_EQ(downloadCallbacks(from),
            (std::vector<std::string>{"downloadDidStart", "downloadDidReceiveResponse", "downloadDestinationDecided",
                                      "downloadDidReceiveData", "downloadDidReceiveData", "downloadDidReceiveData",
                                      "downloadDidFinish"}));
  EXPECT_EQ(records_.totals(), (std::vector<std::uint64_t>{300000}));
  EXPECT_EQ(records_.received(), 300000u);
  EXPECT_EQ(records_.finals, (std::vector<std::string>{"10 0"}));
  EXPECT_EQ(started(), 1u);  // tab event 8, then 9 with its notice
  EXPECT_EQ(notices(), (std::vector<std::string>{"3 下载完成"}));
  std::string body(300000, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i % 251);
  // Compared inside EXPECT_TRUE, which keeps a failure from printing two strings of 300,000 bytes.
  EXPECT_TRUE(readFile(saved("paced.bin")) == body);

  records_.progress.clear();
  download("/download/paced?size=5000&chunks=2&gap=200&name=unsized.bin&unsized=1");
  EXPECT_TRUE(records_.totals().empty());
  EXPECT_EQ(records_.received(), 5000u);
  EXPECT_EQ(records_.finals.back(), "11 0");
}

// A cancel halfway ends the row once whichever of WKDownloadCancel's
// callback and did-cancel the engine gives first.
TEST_F(EngineDownloadsTest, ACancelHalfwayEndsTheRowOnceInBothCallbackOrders) {
  for (const char* order : {"callback-first", "cancel-first"}) {
    SCOPED_TRACE(order);
    records_.finals.clear();
    events_.clear();
    ASSERT_EQ(standin::test::jsonMember(command(std::string("download-cancel-order ") + order), "ok"), "true");
    const std::size_t from = logLines();
    startPaced("size=300000&chunks=3&gap=1500&name=cancelled.bin");
    // The fake increases the number after handing it out, so the last row given is one less: 10 in
    // the first round and 11 in the second.
    const std::uint32_t rowId = records_.nextRow - 1;
    ASSERT_TRUE(cancelEngineDownload(neighbours_, rowId));
    ASSERT_TRUE(standin::test::pumpUntil([&] { return !records_.finals.empty(); }));
    // The outcome is set by whichever callback comes first. Pumping on lets the other one arrive,
    // which must not end the row again.
    standin::test::pumpFor(500);
    EXPECT_EQ(records_.finals, (std::vector<std::string>{std::to_string(rowId) + " 2"}));
    EXPECT_EQ(notices(), (std::vector<std::string>{"3 已取消下载"}));
    EXPECT_FALSE(cancelEngineDownload(neighbours_, rowId));
    EXPECT_EQ(GetFileAttributesA(saved("cancelled.bin").c_str()), INVALID_FILE_ATTRIBUTES);
    const auto callbacks = downloadCallbacks(from);
    const auto callback = std::find(callbacks.begin(), callbacks.end(), "downloadCancelCallback");
    const auto didCancel = std::find(callbacks.begin(), callbacks.end(), "downloadDidCancel");
    ASSERT_NE(callback, callbacks.end());
    ASSERT_NE(didCancel, callbacks.end());
    EXPECT_EQ(callback < didCancel, std::string(order) == "callback-first");
    EXPECT_EQ(std::count(callbacks.begin(), callbacks.end(), "downloadDidFinish"), 0);
  }
  for (std::size_t i = 0; i < kEngineDownloadRows; ++i) EXPECT_EQ(engineDownloadRows()[i].download, nullptr);
}

TEST_F(EngineDownloadsTest, ADroppedConnectionFailsAndACrashInterrupts) {
  download("/download/drop/200000");
  EXPECT_EQ(records_.finals, (std::vector<std::string>{"10 1"}));
  EXPECT_EQ(notices(), (std::vector<std::string>{"3 下载失败"}));
  EXPECT_EQ(GetFileAttributesA(saved("vell-dropped.bin").c_str()), INVALID_FILE_ATTRIBUTES);

  // Cleared so that the notices below belong to the second download only.
  events_.clear();
  startPaced("size=300000&chunks=3&gap=1500&name=crashed.bin");
  // The long gap between chunks keeps the download unfinished, so there is one to crash. Its
  // outcome is 3, distinct from the 1 of a dropped connection.
  EXPECT_EQ(standin::test::jsonMember(command("download-crash"), "crashed"), "1");
  ASSERT_TRUE(standin::test::pumpUntil([&] { return records_.finals.size() == 2; }));
  EXPECT_EQ(records_.finals.back(), "11 3");
  EXPECT_EQ(notices(), (std::vector<std::string>{"3 下载已中断"}));
  for (std::size_t i = 0; i < kEngineDownloadRows; ++i) EXPECT_EQ(engineDownloadRows()[i].download, nullptr);
}

// A link download uses a row and a hidden view of its own, and only one can run at a time. A link
// that leads to a page is failed by the poll, whereas an attachment ends its row through the
// normal callbacks and leaves the poll just the view to clear away.
TEST_F(EngineDownloadsTest, ALinkDownloadOfAPageFailsAtThePollAndOfAnAttachmentCompletes) {
  ASSERT_TRUE(startLinkDownload(neighbours_, 40, standin::test::fixtureUrl("/page/initial").c_str()));
  EXPECT_FALSE(canStartLinkDownload());
  ASSERT_TRUE(standin::test::pumpUntil([] { return engineDownloads().linkDownloadState == 4; }));
  // State 4 alone records no outcome; row 40 fails when the poll below sees it.
  EXPECT_TRUE(records_.finals.empty());
  pollLinkDownload(neighbours_, neighbours_.nowMs());
  EXPECT_EQ(records_.finals, (std::vector<std::string>{"40 1"}));
  EXPECT_EQ(engineDownloads().linkDownloadView, nullptr);
  EXPECT_TRUE(canStartLinkDownload());

  ASSERT_TRUE(startLinkDownload(neighbours_, 41, standin::test::fixtureUrl("/download").c_str()));
  ASSERT_TRUE(standin::test::pumpUntil([&] { return records_.finals.size() == 2; }));
  EXPECT_EQ(records_.finals.back(), "41 0");
  EXPECT_TRUE(records_.starts.empty());  // the row was the link download's own
  EXPECT_EQ(records_.paths, (std::vector<std::string>{"41 " + saved("vell-fixture.txt")}));
  // Row 41 already has its outcome, so this poll must add none and only remove the view.
  pollLinkDownload(neighbours_, neighbours_.nowMs());
  EXPECT_EQ(records_.finals.size(), 2u);
  EXPECT_EQ(engineDownloads().linkDownloadView, nullptr);
  EXPECT_EQ(readFile(saved("vell-fixture.txt")), "Vell fixture download\n");
}

TEST_F(EngineDownloadsTest, TakenNamesGetNumbersAndAFullRangeAsksTheDialog) {
  // Two downloads of one name, the second decided before the first's file exists.
  ASSERT_TRUE(loadUrl(view_, standin::test::fixtureUrl("/download/paced?size=1000&chunks=1&wait=1500&name=a.txt").c_str()));
  // A recorded path means the first download has its destination, while the server still holds
  // back the data for 1500 ms.
  ASSERT_TRUE(standin::test::pumpUntil([&] { return records_.paths.size() == 1; }));
  // Nothing on disk has this name yet, so the second download can avoid it only by looking at the
  // destinations already chosen.
  EXPECT_EQ(GetFileAttributesA(saved("a.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  download("/download/paced?size=1000&chunks=1&wait=0&name=a.txt");
  ASSERT_TRUE(standin::test::pumpUntil([&] { return records_.finals.size() == 2; }));
  EXPECT_EQ(records_.paths, (std::vector<std::string>{"10 " + saved("a.txt"), "11 " + saved("a (1).txt")}));
  // The second download ends first, because the first is still waiting for its data.
  EXPECT_EQ(records_.finals, (std::vector<std::string>{"11 0", "10 0"}));
  EXPECT_EQ(readFile(saved("a.txt")).size(), 1000u);
  EXPECT_EQ(readFile(saved("a (1).txt")).size(), 1000u);

  // vell-fixture.txt and (1) to (99) taken: the dialog asks.
  for (int n = 0; n <= 99; ++n) {
    const std::string name = n == 0 ? "vell-fixture.txt" : "vell-fixture (" + std::to_string(n) + ").txt";
    // The temporary stream closes the file at the end of the statement, so all 100 names exist
    // before the next download asks.
    std::ofstream(saved(name)) << "taken";
  }
  download("/download");
  EXPECT_EQ(records_.dialogs, (std::vector<std::wstring>{L"vell-fixture.txt"}));
  // The fake dialog declines by default, so the row ends as cancelled.
  EXPECT_EQ(records_.finals.back(), "12 2");
}

}  // namespace
}  // namespace vell
