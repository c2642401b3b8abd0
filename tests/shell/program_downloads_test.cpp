// Downloads in the program under Wine: the stand-in engine, the fixture
// server, a fresh profile, and a copy of the program folder holding a test
// plug-in "vell.downloads" (its manifest only) that requests the downloads
// permissions, granted at discovery. The rows are read back from the
// profile's downloads.sqlite3 once the program has exited. In the same
// setting, the stored notification decisions reach the engine.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "profile/profile_store.h"
#include "end_to_end_fixture.h"
#include "end_to_end_support.h"
#include "program_runner.h"
#include "shell_test_support.h"
#include "tests/standin/engine_harness.h"

namespace vell {
namespace {

using standin::test::fixtureUrl;
using testing::ProgramRun;

// Downloads and the plug-in program's start are slow under Wine: a longer default limit.
bool waitFor(const std::function<bool()>& done, DWORD limitMs = 60000) { return testing::waitFor(done, limitMs); }

struct StoredDownload {
  std::string path;
  std::int64_t state = -1;
  std::int64_t received = -1;
  std::int64_t total = -1;
};

// Rows come back in id order, so index 0 is the oldest download. A path that cannot be set, a
// store that does not open and a query that does not prepare all give an empty vector, just like
// an empty table, so callers assert the size before they index.
std::vector<StoredDownload> storedDownloads(const std::string& database) {
  std::vector<StoredDownload> rows;
  ProfileStores stores;  // closed when the rows are read
  if (!setStorePath(stores, StoreId::Downloads, database)) return rows;
  auto connection = openDownloadStore(stores);
  if (connection) {
    Statement statement;
    if (statement.prepare(*connection, "SELECT path, state, received, total FROM downloads ORDER BY id").ok()) {
      while (statement.step() == SQLITE_ROW) {
        StoredDownload row;
        auto path = statement.textAt(0);
        // SQLite keeps column text only until the next step, so the row takes its own copy. A
        // column without text leaves path empty.
        if (path) row.path = std::string(*path);
        row.state = statement.int64At(1);
        row.received = statement.int64At(2);
        row.total = statement.int64At(3);
        rows.push_back(row);
      }
    }
  }
  return rows;
}

constexpr char kManifest[] = R"({
  "id": "vell.downloads",
  "name": "下载",
  "version": "1.0.0",
  "apiVersion": 2,
  "entry": "VellDownloads.exe",
  "runtime": "native",
  "contributes": {"commands": [{"id": "open", "label": "下载"}]},
  "permissions": ["downloads.manage", "downloads.preferences"]
})";

// Each test gets its own program copy, profile and save folder. start() must run before click(),
// engineLines() or engineSummary(), because these use control_ or the last entry of runs_. Rows
// are read from the database after browser.close(), not while the program runs.
class ProgramDownloads : public testing::ProgramFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(copyProgramFolder());
    CreateDirectoryW(profile().c_str(), nullptr);
    CreateDirectoryW(saved().c_str(), nullptr);
    std::string folder;
    // The path goes into a JSON string, so each backslash is doubled: C:\t\saved becomes
    // C:\\t\\saved. Going byte by byte is fine in UTF-8, where no byte of a multi-byte character
    // equals a backslash.
    for (char c : folder_.utf8(L"saved")) folder += c == '\\' ? std::string("\\\\") : std::string(1, c);
    ASSERT_TRUE(testing::writeFile(profile() + L"\\download-preferences.json",
                                   R"({"folder":")" + folder + R"(","askWhereToSave":false})"));
  }
  void TearDown() override {
    // The client was built on the last run's log path, so it goes before the files of that run are
    // removed.
    control_.reset();
    for (const auto& files : runs_) standin::test::removeTestFiles(files);
  }

  // The built program, its bundle and engine, and the test plug-in's folder.
  bool copyProgramFolder() {
    const std::wstring built = testing::builtProgramPath();
    const std::wstring from = built.substr(0, built.find_last_of(L'\\'));
    const std::wstring to = folder_.join(L"program");
    // Parents come before their children because CreateDirectoryW makes one level at a time; the
    // empty entry is the program folder itself. A folder that already exists also counts as
    // failure.
    for (const std::wstring& sub : {std::wstring(), std::wstring(L"\\engine"), std::wstring(L"\\plugins"),
                                    std::wstring(L"\\plugins\\VellDownloads")}) {
      if (!CreateDirectoryW((to + sub).c_str(), nullptr)) return false;
    }
    for (const wchar_t* name : {L"VellBrowser.exe", L"VellRequestFilter.dll", L"engine\\WebKit2.dll",
                                L"engine\\JavaScriptCore.dll", L"engine\\WebKitWebProcess.exe"}) {
      if (!CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE)) return false;
    }
    program_ = to + L"\\VellBrowser.exe";
    return testing::writeFile(to + L"\\plugins\\VellDownloads\\plugin.json", kManifest);
  }

  std::wstring saved() const { return folder_.join(L"saved"); }
  // Reads the current run's log afresh on each call, so it can be polled inside waitFor. The name
  // must match exactly, and counts from an earlier start() are not included.
  std::size_t engineLines(const std::string& name) const {
    std::size_t count = 0;
    for (const auto& line : standin::test::readLog(runs_.back().logPath)) count += line.name == name;
    return count;
  }

  // The engine's calls and callbacks, for failure messages.
  std::string engineSummary() const {
    std::string text;
    for (const auto& line : standin::test::readLog(runs_.back().logPath)) {
      // The fragments lack their first letter so that they match in either case, as in
      // "downloadDidFinish" and "didDownload".
      if (line.name.find("ownload") != std::string::npos || line.name.find("olicy") != std::string::npos ||
          line.name.find("avigat") != std::string::npos) {
        text += line.json.substr(0, 300) + "\n";
      }
    }
    return text;
  }

  // Starts the program on /page/initial; the id of its page.
  std::string start(ProgramRun& browser, standin::test::ControlClient*& control) {
    // Each run has an engine log of its own, so the control port found is this run's.
    runs_.push_back(standin::test::prepareTestFiles());
    // A failed start, a missing window and a page that never settles within the limit all return
    // an empty id, which the tests assert against.
    if (!browser.start({testing::widen(fixtureUrl("/page/initial"))}, environment(), program_)) return {};
    if (browser.waitForWindow(L"VellBrowserWindow") == nullptr) return {};
    control_ = std::make_unique<standin::test::ControlClient>(runs_.back().logPath);
    // The caller's pointer is borrowed: control_ keeps ownership, and the next start() or TearDown
    // ends the client's life.
    control = control_.get();
    std::string page;
    waitFor([&] {
      const std::string pages = control_->command("pages");
      const std::size_t at = pages.find("\"committedUrl\":\"" + fixtureUrl("/page/initial") + "\"");
      // The loading check covers the whole reply, so any page still loading keeps the wait going,
      // not just the one searched for.
      if (at == std::string::npos || pages.find("\"loading\":true") != std::string::npos) return false;
      // Takes the nearest "page": key to the left of the matching URL. The key is 7 characters
      // long, so with "page":12, at id 1 the number starts at 8, the comma is at 10, and 10 - 1 -
      // 7 = 2 characters give "12".
      const std::size_t id = pages.rfind("\"page\":", at);
      page = pages.substr(id + 7, pages.find(',', id) - id - 7);
      return true;
    });
    return page;
  }
  // A user's click on a link to `path` in the page.
  bool click(const std::string& page, const std::string& path) {
    // A true result tells only that the command was accepted. What the download then does has to
    // be awaited in the engine log.
    const std::string reply = control_->command("navigate " + page + " " + fixtureUrl(path) + " gesture link");
    return reply.find("\"ok\":true") != std::string::npos;
  }

  // One entry for each start(), in order; the last is the current run, and TearDown removes the
  // files of them all.
  std::vector<standin::test::TestFiles> runs_;
  std::wstring program_;
  std::unique_ptr<standin::test::ControlClient> control_;
};

TEST_F(ProgramDownloads, TwoClicksSaveTwoFilesAndAClosedWindowInterruptsARunningOne) {
  const std::string database = folder_.utf8(L"profile") + "\\downloads.sqlite3";
  {
    ProgramRun browser;
    standin::test::ControlClient* control = nullptr;
    const std::string page = start(browser, control);
    ASSERT_FALSE(page.empty()) << coreLog();
    ASSERT_TRUE(click(page, "/download"));
    // The first download must finish before the second click, which fixes the order of the rows
    // and which file gets the " (1)" name.
    ASSERT_TRUE(waitFor([&] { return engineLines("downloadDidFinish") == 1; })) << engineSummary() << coreLog();
    ASSERT_TRUE(click(page, "/download"));
    ASSERT_TRUE(waitFor([&] { return engineLines("downloadDidFinish") == 2; }));
    EXPECT_TRUE(waitFor([&] { return testing::occurrences(coreLog(), "showToast\t下载\t下载已完成，可在下载页查看。") == 2; }))
        << coreLog();
    DWORD code = 99;
    ASSERT_TRUE(browser.close(code));
    EXPECT_EQ(code, 0u);
  }
  std::string first;
  std::string second;
  EXPECT_TRUE(testing::readFile(saved() + L"\\vell-fixture.txt", first));
  EXPECT_TRUE(testing::readFile(saved() + L"\\vell-fixture (1).txt", second));
  EXPECT_EQ(first, "Vell fixture download\n");
  EXPECT_EQ(second, "Vell fixture download\n");
  auto rows = storedDownloads(database);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].path, folder_.utf8(L"saved") + "\\vell-fixture.txt");
  EXPECT_EQ(rows[1].path, folder_.utf8(L"saved") + "\\vell-fixture (1).txt");
  for (const StoredDownload& row : rows) {
    EXPECT_EQ(row.state, 2);
    // "Vell fixture download" has 21 characters and the line feed makes 22 bytes.
    EXPECT_EQ(row.received, 22);
    EXPECT_EQ(row.total, 22);
  }

  // Closed while a paced download runs: its row ends interrupted.
  {
    // The second run uses the same profile, so its download is added after the two finished rows
    // and is found at index 2.
    ProgramRun browser;
    standin::test::ControlClient* control = nullptr;
    const std::string page = start(browser, control);
    ASSERT_FALSE(page.empty()) << coreLog();
    const std::size_t before = engineLines("downloadDidReceiveData");
    ASSERT_TRUE(click(page, "/download/paced?size=300000&chunks=3&gap=20000&name=slow.bin"));
    // At least one piece of data has arrived before the window closes, so the close meets a
    // download that is under way.
    ASSERT_TRUE(waitFor([&] { return engineLines("downloadDidReceiveData") > before; }));
    DWORD code = 99;
    ASSERT_TRUE(browser.close(code));
    EXPECT_EQ(code, 0u);
  }
  rows = storedDownloads(database);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].path, folder_.utf8(L"saved") + "\\slow.bin");
  EXPECT_EQ(rows[2].state, 5);
  // The total is the size asked for in the URL. The received count is not compared, since it
  // depends on how far the download got before the close.
  EXPECT_EQ(rows[2].total, 300000);
}

// With the ask flag the save dialog "保存下载" opens; cancelling it cancels
// the engine's download and ends the row cancelled.
TEST_F(ProgramDownloads, TheAskFlagOpensTheSaveDialogAndCancellingItCancels) {
  // Replaces the file SetUp wrote, and must do so before start() launches the program.
  ASSERT_TRUE(testing::writeFile(profile() + L"\\download-preferences.json", R"({"folder":null,"askWhereToSave":true})"));
  {
    ProgramRun browser;
    standin::test::ControlClient* control = nullptr;
    const std::string page = start(browser, control);
    ASSERT_FALSE(page.empty()) << coreLog();
    ASSERT_TRUE(click(page, "/download"));
    HWND dialog = nullptr;
    ASSERT_TRUE(waitFor([&] {
      // #32770 is the window class Windows gives to its standard dialogs, so the title is compared
      // too; a dialog with another title keeps the wait going.
      dialog = testing::findWindowOfProcess(browser.pid(), L"#32770", true);
      return dialog != nullptr && testing::windowText(dialog) == L"保存下载";
    })) << engineSummary();
    // Acts as a press of the Cancel button. Posting returns at once, so the result is awaited in
    // the engine log.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    ASSERT_TRUE(waitFor([&] { return engineLines("downloadDidCancel") == 1; })) << engineSummary();
    EXPECT_EQ(engineLines("downloadDidFinish"), 0u);
    DWORD code = 99;
    ASSERT_TRUE(browser.close(code));
    EXPECT_EQ(code, 0u);
  }
  const auto rows = storedDownloads(folder_.utf8(L"profile") + "\\downloads.sqlite3");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].state, 4);
  EXPECT_EQ(rows[0].path, "");
}

// The site tool's stored notification decisions answer the engine's
// question as a page's content process starts.
TEST_F(ProgramDownloads, StoredNotificationDecisionsReachTheEngineAtStart) {
  const std::wstring built = testing::builtProgramPath();
  const std::wstring shipped = built.substr(0, built.find_last_of(L'\\')) + L"\\plugins\\VellPopups\\plugin.json";
  const std::wstring copy = folder_.join(L"program\\plugins\\VellPopups");
  // The parent folder program\plugins already exists from SetUp, so a single level is enough here.
  ASSERT_TRUE(CreateDirectoryW(copy.c_str(), nullptr));
  ASSERT_TRUE(CopyFileW(shipped.c_str(), (copy + L"\\plugin.json").c_str(), FALSE));
  ASSERT_TRUE(testing::writeFile(profile() + L"\\notification-rules.json",
                                 R"([{"origin":"https://a.test","mode":"allow"},{"origin":"https://b.test","mode":"block"}])"));
  ProgramRun browser;
  standin::test::ControlClient* control = nullptr;
  ASSERT_FALSE(start(browser, control).empty()) << coreLog();
  std::string origins;
  std::string count;
  // Reads the log once without polling, as start() returns a page id only after the page has
  // committed and nothing is loading. If several lines match, the last one counts; if none does,
  // both strings stay empty and the checks below fail.
  for (const auto& line : standin::test::readLog(runs_.back().logPath)) {
    if (line.name != "notificationPermissionsReceived") continue;
    origins = line.member("origins");
    count = line.member("count");
  }
  EXPECT_EQ(count, "2");
  // An "allow" rule arrives as 1 and a "block" rule as 0, in the order of the rules file.
  EXPECT_EQ(origins, "https://a.test=1 https://b.test=0");
  DWORD code = 99;
  ASSERT_TRUE(browser.close(code));
  EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace vell
