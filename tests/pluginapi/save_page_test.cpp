// Save page: the dialog, the waiting save, its answer and its time-out.
#include <gtest/gtest.h>

#include "pluginapi/page_tools.h"
#include "tests/pluginapi/page_tools_fixture.h"

namespace vell {
namespace {

using namespace vell::testing;

// Serves twice: as the path the fake dialog hands back, and as the key under which the written
// file is looked up.
const std::string kPath = "C:\\saved\\page.html";
const std::string kDocument = "<!doctype html><title>x</title>";

void pageShown(FakeServices& fakes, TestContext& test) {
  webPageActive(fakes, test);
  fakes.shell.savePath = kPath;
}

// A save that was started and waits for its document.
void waiting(FakeServices& fakes, TestContext& test) {
  // An ASSERT inside a helper leaves only the helper, so after a failed start the calling test
  // still runs on, without clearRecords.
  pageShown(fakes, test);
  const Liveness liveness{test.context.liveContext, test.context.isLive};
  ASSERT_EQ(savePageAsHtml(fakes.services, "example.plugin", kSourceTab, 1, liveness), SaveHtmlState::Started);
  // Dropping the calls made by the start lets a test compare exactly what happens afterwards. The
  // save itself stays pending.
  clearRecords(fakes);
}

// Runs the answer after the request, then checks the toast and what was written.
struct AnswerCase {
  std::string name;
  // Runs once the save is already waiting, so its change falls between the request and the answer.
  // Null means no change.
  std::function<void(FakeServices&)> before;
  // No value is handed over as a null pointer with length 0.
  std::optional<std::string> document;
  bool tooLarge;
  std::string message;
  // No value means that no file at all may have been written.
  std::optional<std::string> written;
  std::vector<std::string> downloadCalls;
};

TEST(PluginApiSavePage, ConformanceTable) {
  std::vector<Row> rows = {
      {"save", req("page.saveHtml"), pageShown, ok(R"("started")"),
       [](FakeServices& fakes) {
         // Comparing the whole list also fixes the order: the path is chosen first, and the
         // document is requested after that.
         EXPECT_EQ(fakes.shell.calls, (std::vector<std::string>{"pickSavePagePath Initial <b>page</b>",
                                                                 "requestMainResource 20 1"}));
         EXPECT_TRUE(fakes.tools.save.busy);
         // The fake clock stands at 1000 when the save starts, so the deadline is 16000.
         EXPECT_EQ(fakes.tools.save.deadline, 1000u + 15000u);
       }},
      {"save while another waits", req("page.saveHtml"), waiting, ok(R"("busy")"),
       [](FakeServices& fakes) { EXPECT_TRUE(fakes.shell.calls.empty()); }},
      {"after the time-out a new save is accepted", req("page.saveHtml"),
       [](FakeServices& fakes, TestContext& test) {
         waiting(fakes, test);
         // The clock is now at 15999, one short of the deadline of 16000, so the save must still
         // be waiting.
         fakes.clock.advance(14999);
         expirePageToolRequests(fakes.services);
         ASSERT_TRUE(fakes.shell.toasts.empty());
         // At exactly 16000 the save expires: reaching the deadline is enough. The next save is
         // requested under id 2, so a late answer for id 1 can't be taken for it.
         fakes.clock.advance(1);
         expirePageToolRequests(fakes.services);
         ASSERT_EQ(fakes.shell.toasts.size(), 1u);
         EXPECT_EQ(fakes.shell.toasts[0].second, "读取网页超时。请重试。");
         clearRecords(fakes);
       },
       ok(R"("started")"),
       [](FakeServices& fakes) { EXPECT_TRUE(fakes.shell.called("requestMainResource 20 2")); }},
      {"a page that is not HTML", req("page.saveHtml"),
       [](FakeServices& fakes, TestContext& test) {
         pageShown(fakes, test);
         // This is decided before the dialog opens, hence the empty call list.
         fakes.shell.mainResourceHtml = false;
       },
       ok(R"("unsupported")"), [](FakeServices& fakes) { EXPECT_TRUE(fakes.shell.calls.empty()); }},
      {"a name ending in .txt", req("page.saveHtml"),
       [](FakeServices& fakes, TestContext& test) {
         pageShown(fakes, test);
         fakes.shell.saveChoice = {-2, false};
       },
       ok(R"("invalidFilename")")},
      {"the dialog was closed", req("page.saveHtml", "{}"),
       [](FakeServices& fakes, TestContext& test) {
         pageShown(fakes, test);
         // The codes differ by outcome: 0 is a closed dialog, -1 a failed one and -2 a refused
         // name. After a closed dialog busy must be false, or the next save would be answered with
         // "busy".
         fakes.shell.saveChoice = {0, false};
       },
       ok(R"("cancelled")"), [](FakeServices& fakes) { EXPECT_FALSE(fakes.tools.save.busy); }},
      {"the dialog failed", req("page.saveHtml"),
       [](FakeServices& fakes, TestContext& test) {
         pageShown(fakes, test);
         fakes.shell.saveChoice = {-1, false};
       },
       ok(R"("failed")")},
      {"the page navigated while the dialog was open", req("page.saveHtml"),
       [](FakeServices& fakes, TestContext& test) {
         pageShown(fakes, test);
         // The hook changes the tab while the dialog is open, so the page has to be checked again
         // after a path was chosen. Otherwise the document of another page would be requested.
         fakes.shell.whileDialogOpen = [&fakes] { fakes.core.tab(kSourceTab)->navigationCounter = 2; };
       },
       ok(R"("unavailable")"), [](FakeServices& fakes) { EXPECT_FALSE(fakes.shell.called("requestMainResource")); }},
      {"the run ended while the dialog was open", req("page.saveHtml"),
       [](FakeServices& fakes, TestContext& test) {
         pageShown(fakes, test);
         // The same repeated check for the run: it was live when the dialog opened and is not when
         // the dialog returns.
         fakes.shell.whileDialogOpen = [&test] { test.live = false; };
       },
       ok(R"("unavailable")")},
      {"the permission was revoked while the dialog was open", req("page.saveHtml"),
       [](FakeServices& fakes, TestContext& test) {
         pageShown(fakes, test);
         fakes.shell.whileDialogOpen = [&fakes] { fakes.host.enabled["example.plugin"] = 0; };
       },
       ok(R"("unavailable")")},
      {"another tab is active", req("page.saveHtml"),
       [](FakeServices& fakes, TestContext& test) {
         pageShown(fakes, test);
         fakes.core.addInternalTab(5);
         // The source tab still exists but is no longer the active one, which is refused without
         // showing a dialog.
         fakes.core.activate(5);
       },
       ok(R"("unavailable")"), [](FakeServices& fakes) { EXPECT_TRUE(fakes.shell.calls.empty()); }},
      {"the page still loads", req("page.saveHtml"),
       [](FakeServices& fakes, TestContext& test) {
         pageShown(fakes, test);
         fakes.core.tab(kSourceTab)->loading = true;
       },
       ok(R"("unavailable")")},
      {"the document cannot be requested", req("page.saveHtml"),
       [](FakeServices& fakes, TestContext& test) {
         pageShown(fakes, test);
         // The path was already chosen here, so the failure has to release the busy state as well.
         fakes.shell.mainResourceRequests = false;
       },
       ok(R"("failed")"), [](FakeServices& fakes) { EXPECT_FALSE(fakes.tools.save.busy); }},
      {"save with params", req("page.saveHtml", R"({"path":"x"})"), pageShown, kBadParams},
  };
  for (Row& row : gateRows("page.saveHtml", "", Side::UserInitiated)) rows.push_back(std::move(row));
  runRows(rows);
}

TEST(PluginApiSavePage, AnswerTable) {
  const std::string bom = "\xEF\xBB\xBF";
  // kDocument has 31 bytes. The mark adds 3, so the progress calls report 34 of 34, both when the
  // mark is added and when the document brings its own. If insertion yields row 0, the calls stop
  // after insertDownloadRecord, yet the file is written and the toast reports success.
  const std::vector<AnswerCase> cases = {
      {"written with the mark in front and recorded", nullptr, kDocument, false, "已保存网页主文档。", kDocument,
       {"insertDownloadRecord ", "markDownloadSaved 7 " + kPath,
        "addDownloadSlotProgress 7 " + std::to_string(kDocument.size() + 3) + " " + std::to_string(kDocument.size() + 3),
        "setDownloadSlotState 7 2"}},
      {"a document with its own mark keeps its length", nullptr, bom + kDocument, false, "已保存网页主文档。",
       bom + kDocument,
       {"insertDownloadRecord ", "markDownloadSaved 7 " + kPath,
        "addDownloadSlotProgress 7 " + std::to_string(kDocument.size() + 3) + " " + std::to_string(kDocument.size() + 3),
        "setDownloadSlotState 7 2"}},
      {"no downloads plug-in, no row", [](FakeServices& fakes) { fakes.core.activePermission = false; }, kDocument,
       false, "已保存网页主文档。", kDocument, {}},
      {"a private window records no row", [](FakeServices& fakes) { fakes.shell.privateWindow = true; }, kDocument,
       false, "已保存网页主文档。", kDocument, {}},
      {"no free row", [](FakeServices& fakes) { fakes.profile.nextDownloadRow = 0; }, kDocument, false,
       "已保存网页主文档。", kDocument, {"insertDownloadRecord "}},
      {"the document is too large", nullptr, std::nullopt, true, "网页主文档超过 16 MiB。", std::nullopt, {}},
      {"no document", nullptr, std::nullopt, false, "未能读取网页主文档。", std::nullopt, {}},
      {"the write failed", [](FakeServices& fakes) { fakes.shell.fileWrites = false; }, kDocument, false,
       "无法写入所选位置。请检查文件和目录权限。", std::nullopt, {}},
      {"the page navigated after the start",
       [](FakeServices& fakes) { fakes.core.tab(kSourceTab)->navigationCounter = 2; }, kDocument, false,
       "原网页已切换或保存权限已撤销。", std::nullopt, {}},
      {"the plug-in was disabled", [](FakeServices& fakes) { fakes.host.enabled.clear(); }, kDocument, false,
       "原网页已切换或保存权限已撤销。", std::nullopt, {}},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh fakes for each case make the waiting save id 1 again.
    FakeServices fakes;
    TestContext test;
    waiting(fakes, test);
    if (c.before) c.before(fakes);
    // The toast list must stay empty and the save must keep waiting, as the real answer for id 1
    // follows.
    onMainDocumentForSave(fakes.services, 2, "x", 1, false);  // another save id: ignored
    EXPECT_TRUE(fakes.shell.toasts.empty());
    onMainDocumentForSave(fakes.services, 1, c.document ? c.document->c_str() : nullptr,
                          c.document ? c.document->size() : 0, c.tooLarge);
    // Has to be an ASSERT, because the next line reads element 0.
    ASSERT_EQ(fakes.shell.toasts.size(), 1u);
    EXPECT_EQ(fakes.shell.toasts[0], (std::pair<std::string, std::string>{"网页另存为", c.message}));
    if (c.written) {
      // A missing file would be inserted here as an empty string and then fail the comparison,
      // since no case expects empty content.
      EXPECT_EQ(fakes.shell.savedFiles[kPath], *c.written);
    } else {
      EXPECT_TRUE(fakes.shell.savedFiles.empty());
    }
    // The empty lists also prove that a failed save leaves no download record.
    EXPECT_EQ(fakes.profile.calls, c.downloadCalls);
    EXPECT_FALSE(fakes.tools.save.busy);
    onMainDocumentForSave(fakes.services, 1, "y", 1, false);  // a second answer finds nothing waiting
    EXPECT_EQ(fakes.shell.toasts.size(), 1u);
  }
}

}  // namespace
}  // namespace vell
