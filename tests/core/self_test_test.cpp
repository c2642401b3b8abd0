// The self-test's stages over the core's fakes and a fake clock: a scripted
// engine answers loads, paints, history moves and the content-process kill;
// the plug-in cases are answered by a table. Every report is also read by the
// one report checker.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "core/self_test.h"
#include "core/tick.h"
#include "tests/core/process_fakes.h"

namespace vell::test {
namespace {

const char* const kReport = "/report.txt";
// Nothing is fetched from this address. The scripted engine compares page addresses with it, and
// startSmoke passes the same text to the core.
const std::string kBase = "http://127.0.0.1:9";

// Paint and kill requests are merely queued here. serveEngine turns them into tab events in a
// later round, so the core gets its answers after the requesting call has returned.
class FakeSelfTestPlatform final : public SelfTestPlatform {
 public:
  std::uint64_t processStartTick() override { return startTick; }
  std::uint32_t runDpiReflowCheck() override { return dpi; }
  void requestPresentationSignal(EngineView* view) override { paintRequests.push_back(view); }
  bool killWebProcess(EngineView* view) override {
    if (!killWorks) return false;
    killed.push_back(view->tabId);
    return true;
  }
  // A path arms the download and restarts the count; null asks how it stands. The first two polls
  // return 0 for still running, and the third and later ones return downloadResult.
  std::int32_t forceDownloadTarget(const char* path) override {
    if (path != nullptr) {
      forcedPath = path;
      polls = 0;
      return 0;
    }
    return ++polls < 3 ? 0 : downloadResult;
  }

  // A start tick of 400 with the clock at 1000 is reported as window_ms=600.
  std::uint64_t startTick = 400;
  std::uint32_t dpi = 144;
  bool killWorks = true;
  std::int32_t downloadResult = 1;
  std::string forcedPath;
  int polls = 0;
  std::vector<EngineView*> paintRequests;
  std::vector<std::uint64_t> killed;
};

struct CaseAnswer {
  RunResult result;
  std::string message;
};

// Runs the core's self-test with both of its partners scripted. In each round serveEngine delivers
// what the engine owes, runTick lets the core move on, and answerRuns answers the plug-in runs
// which that tick started. The tests change the fakes or the answer table to make one stage fail.
class SelfTestRun : public ProcessTest {
 protected:
  SelfTestRun() {
    core->services.selfTest = &selfTestPlatform;
    addPlugin("vell.legacy-contract", {Permission::TabsRead});
    // Slot 0 is the plug-in just added; 0 marks it as having the legacy form.
    host->table.slots[0].currentForm = 0;
    addPlugin("vell.api-contract", {Permission::TabsRead, Permission::LuaScriptsManage});
    addPlugin("vell.example", {Permission::TabsRead}, true);
    // A key is the plug-in id, the command index and the number of the run kind. A trailing plus
    // sign selects the answer given once reading tabs has been granted.
    answers = {{"vell.legacy-contract/0/0", {RunResult::Done, "No access to active tab details"}},
               {"vell.legacy-contract/0/0+", {RunResult::Done, "Vell fixture second"}},
               {"vell.legacy-contract/0/1", {RunResult::Done, "Tab change received"}},
               {"vell.legacy-contract/0/2", {RunResult::TimedOut, "The plugin timed out."}},
               {"vell.legacy-contract/0/3", {RunResult::ExitedUnexpectedly, ""}},
               {"vell.api-contract/0/0", {RunResult::Done, "V2 consent denied"}},
               {"vell.api-contract/1/0", {RunResult::Done, "V2 contract passed"}},
               {"vell.api-contract/0/1", {RunResult::Done, ""}},
               {"vell.example/0/0", {RunResult::Done, "请在插件管理中授予读取标签权限。"}},
               {"vell.example/0/0+", {RunResult::Done, "Vell fixture second"}},
               {"vell.example/0/1", {RunResult::Done, ""}}};
  }

  // The lookup creates an empty entry when nothing was written, so a test that expects no reports
  // at all must not call this first.
  std::string report() { return platform.appended[kReport]; }
  // The report without the diagnostic lines that may come anywhere.
  std::string findings() {
    // These are matched at the start of a line. The last has no closing space because it covers
    // both process_terminated and process_termination_reason.
    static const char* const kDiagnostics[] = {"snapshot ", "evict ", "restoring ", "session_fallback ",
                                               "navigation_failure ", "process_"};
    std::string kept;
    const std::string text = report();
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      // The end includes the line feed, so kept lines stay whole and the loop moves on even over
      // an empty line. A last line without a line feed runs to the end of the text.
      end = end == std::string::npos ? text.size() : end + 1;
      const std::string line = text.substr(start, end - start);
      bool diagnostic = false;
      for (const char* prefix : kDiagnostics) diagnostic = diagnostic || line.rfind(prefix, 0) == 0;
      if (!diagnostic) kept += line;
      start = end;
    }
    return kept;
  }

  bool startSmoke(std::vector<std::u16string> extra = {}) {
    std::vector<std::u16string> arguments = std::move(extra);
    // The address and path repeat kBase and kReport as UTF-16 text, so they must be changed
    // together. Extra options go before them.
    arguments.insert(arguments.end(), {u"--smoke", u"http://127.0.0.1:9", u"/report.txt"});
    return start(arguments);
  }

  // The engine's side of one tick: pages commit, paints arrive, history moves.
  void serveEngine() {
    for (std::uint64_t i = 0; i < core->tabs.count; ++i) {
      TabSlot& slot = tab(i);
      EngineView* view = slot.view;
      // A page is waiting to load as long as its loaded address differs from the committed one.
      if (view == nullptr || view->loadedUrl.empty() || view->loadedUrl == view->committedUrl) continue;
      // A stalled page stays waiting and is passed over again in each round.
      if (stalledPaths.count(pathOf(view->loadedUrl)) != 0) continue;
      if (pathOf(view->loadedUrl) == "/download") {
        // A download commits no page. Putting the old address back ends the wait, or this tab
        // would be handled again in each round.
        view->loadedUrl = view->committedUrl;
        continue;
      }
      std::uint32_t ability = view->navigationAbility;
      // The second page gets the same value as after a forward move below, while the initial page
      // gets 2 after a back move.
      if (pathOf(view->loadedUrl) == "/page/second") ability = 1;
      finishPage(i, view->loadedUrl, ability);
      // Background tabs finish loading without a paint event, so a stage that waits for a paint
      // depends on the active tab.
      if (i == core->tabs.activeIndex) paint(slot, "layout");
    }
    for (const std::string& call : engine.calls) {
      const std::string name = call.substr(0, call.find(' '));  // "back <tab id>"
      // A stalled call is dropped and not postponed, because the whole list is cleared after the
      // loop.
      if (stalledCalls.count(name) != 0) continue;
      TabSlot& active = activeSlot();
      if (name == "back") finishPage(core->tabs.activeIndex, kBase + "/page/initial", 2);
      if (name == "forward") finishPage(core->tabs.activeIndex, kBase + "/page/second", 1);
      if (name == "reload") finishPage(core->tabs.activeIndex, active.view->committedUrl, 0);
    }
    engine.calls.clear();
    for (EngineView* view : selfTestPlatform.paintRequests) {
      // A request for a view that is no longer the active one is dropped and gets no paint.
      if (view->tabId != activeSlot().tabId) continue;
      // Warm switches take 100, 200, ... microseconds, in the order 20, 1, 2, ...
      if (core->selfTest.stage == SmokeStage::Warm) {
        warmSwitches += 1;
        // The clock moves before the paint is sent, so the core measures the delay. The first
        // switch takes 2000 microseconds, the second 100, the third 200 and the twentieth 1900.
        platform.micros += warmSwitches == 1 ? 2000 : (warmSwitches - 1) * 100;
      }
      paint(activeSlot(), "presentation");
    }
    selfTestPlatform.paintRequests.clear();
    // The reason text given here comes back in the report as process_termination_reason=crashed.
    for (std::uint64_t id : selfTestPlatform.killed) event(TabEventKind::WebProcessTerminated, id, "crashed");
    selfTestPlatform.killed.clear();
  }

  // The runs pump's side: each started run ends with the table's answer.
  void answerRuns() {
    for (const FakeRuns::Start& run : runs.starts) {
      const PluginSlot& slot = host->table.slots[run.slot];
      std::string key = std::string(slot.id) + "/" + std::to_string(run.command) + "/" +
                        std::to_string(static_cast<int>(run.kind));
      // The grant is read when the answer is given, so the same command answers differently before
      // and after consent.
      bool granted = maskHolds(slot.grantedMask, Permission::TabsRead);
      // Just these two cases depend on the grant; the other keys stay as they are.
      if ((key == "vell.example/0/0" || key == "vell.legacy-contract/0/0") && granted) key += "+";
      auto answer = answers.find(key);
      if (answer == answers.end()) continue;  // never answers
      recordSelfTestRunResult(*core, run.slot, answer->second.result, answer->second.message);
    }
    // Runs without an answer are forgotten as well, so adding their answer later would not
    // complete them.
    runs.starts.clear();
  }

  // Ticks 100 ms apart until the run quits or `limitMs` passes.
  void runUntilQuit(std::uint64_t limitMs = 400000) {
    // The default limit allows 4000 rounds. It must stay above kSelfTestBudgetMs, or the timeout
    // tests would stop before the core gives up. Reaching it raises no failure here; the caller's
    // check of the quits does that.
    for (std::uint64_t elapsed = 0; window.quits.empty() && elapsed < limitMs; elapsed += 100) {
      serveEngine();
      runTick(*core);
      answerRuns();
      clock.advance(100);
    }
  }

  // The report passes the checker with `arguments`.
  int checkReport(const std::string& arguments) {
    // The test's name is part of the file name, so tests running side by side do not overwrite
    // each other's report.
    const std::string path = ::testing::TempDir() + "smoke-report-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    std::ofstream(path, std::ios::binary) << report();
    // The arguments reach the shell as written, so a caller must put its own quotes around a text
    // with spaces. The path is quoted here.
    const std::string command = "python3 " VELL_SMOKE_CHECKER " " + arguments + " '" + path + "' 2>&1";
    int status = std::system(command.c_str());
    // Zero means the checker accepted the report, and -1 that no shell could be started.
    return status == -1 ? -1 : WEXITSTATUS(status);
  }

  static std::string pathOf(const std::string& url) {
    // An address outside the base is returned whole, so it cannot be mistaken for one of the
    // fixture's paths.
    return url.compare(0, kBase.size(), kBase) == 0 ? url.substr(kBase.size()) : url;
  }

  void finishPage(std::uint64_t index, const std::string& url, std::uint32_t ability) {
    // The table is built on each call because tests change initialTitle during a run. A path
    // without an entry gets an empty title.
    const std::map<std::string, std::string> kTitles = {{"/page/initial", initialTitle},
                                                         {"/page/second", "Vell fixture second"},
                                                         {"/page/batch", "Vell fixture batch"}};
    auto title = kTitles.find(pathOf(url));
    // The view is updated before the events go out, so the core's handlers find the new address
    // and title when they look.
    engine.commitPage(tab(index).view, url, title == kTitles.end() ? "" : title->second);
    // Equal loaded and committed addresses keep serveEngine from finishing this page a second
    // time.
    tab(index).view->loadedUrl = url;
    tab(index).view->navigationAbility = ability;
    std::uint64_t id = tab(index).tabId;
    event(TabEventKind::NavigationStarted, id);
    event(TabEventKind::NavigationCommitted, id);
    event(TabEventKind::NavigationFinished, id);
  }

  void paint(TabSlot& slot, const char* signal) { event(TabEventKind::FirstPaint, slot.tabId, signal); }

  FakeSelfTestPlatform selfTestPlatform;
  std::map<std::string, CaseAnswer> answers;
  std::set<std::string> stalledPaths;
  std::set<std::string> stalledCalls;
  std::string initialTitle = "Vell fixture initial";
  std::uint64_t warmSwitches = 0;
};

// The budget script first, then the one that retitles the initial page.
std::string userScriptFile() {
  auto entry = [](const std::string& name, const std::string& match, const std::string& body) {
    // The doubled backslashes leave \n escapes in the JSON text, which become line breaks when it
    // is parsed. A body must therefore hold no double quotes, which is why the Lua strings use
    // single ones.
    return "{\"source\":\"-- ==VellUserScript==\\n-- @name " + name + "\\n-- @api 1\\n-- @match " + match +
           "\\n-- ==/VellUserScript==\\n" + body + "\\n\",\"enabled\":true,\"approved\":true}";
  };
  return "[" + entry("Vell Lua smoke budget", "http://127.0.0.1:9/*", "while true do end") + "," +
         entry("Vell fixture initial title", "http://127.0.0.1:9/page/initial",
               "vell.dom.setText('title', 'x')") + "]";
}

TEST_F(SelfTestRun, AQuickRunPassesEveryStageAndTheChecker) {
  // The deadline is counted from this time, and window_ms=600 is this time less the start tick of
  // 400.
  clock.set(1000);
  ASSERT_TRUE(startSmoke({u"--smoke-quick"}));
  EXPECT_EQ(engine.loads, std::vector<std::string>{kBase + "/page/initial"});
  EXPECT_EQ(core->selfTest.deadlineMs, 1000 + kSelfTestBudgetMs);
  EXPECT_EQ(window.bookmarkBarRefreshes, 0);
  runUntilQuit();
  ASSERT_EQ(window.quits, std::vector<int>{0}) << report();
  EXPECT_EQ(selfTestPlatform.forcedPath, "/profile/smoke-download.txt");
  const std::string text = findings();
  EXPECT_EQ(text,
            "window_ms=600\ndpi_reflow=ok simulated_dpi=144\nfirst_page_paint_ms=0 signal=layout\n"
            "navigation_ok=1 baseline_commit=0\nsession_roundtrip=1\nhistory_navigation=ok\n"
            "plugin_case_0=ok\nplugin_case_1=ok\nplugin_case_2=ok\nplugin_case_3=ok\nplugin_case_4=ok\n"
            "plugin_case_5=ok\nplugin_case_6=ok\nplugin_case_7=ok\nplugin_case_8=ok\nplugin_api_v2=ok\n"
            "plugin_case_9=ok\nplugin_case_10=ok\nplugin_case_11=ok\nactive_tab_example=ok\ndownload=ok\n"
            "fixture_crash_requested=1\ncrash_recovery=ok\nPASS\n");
  // findings() removes these lines, so their place right after the kill request is checked in the
  // full report.
  EXPECT_NE(report().find("fixture_crash_requested=1\nprocess_terminated tab=1\n"
                          "process_termination_reason=crashed stage=recover\n"),
            std::string::npos);
  EXPECT_EQ(checkReport("--quick"), 0) << text;
  EXPECT_NE(checkReport(""), 0) << "a quick run lacks the tab-stress lines of a full run";
  // Quitting ends the steps: nothing is written after PASS.
  const std::string whole = report();
  // One more tick after the quit must leave the report as it was.
  runTick(*core);
  EXPECT_EQ(report(), whole);
}

TEST_F(SelfTestRun, AFullRunStressesFiftyTabsAndMeasuresWarmSwitches) {
  platform.tree = {{77, 1000}, {100, 2000}};
  ASSERT_TRUE(startSmoke());
  runUntilQuit();
  ASSERT_EQ(window.quits, std::vector<int>{0}) << report();
  const std::string text = findings();
  // The 50 open tabs are the 8 live and 42 sleeping ones together.
  const std::size_t stress = text.find("tab_stress open=50 live=8 sleeping=42 protected=2 ");
  EXPECT_NE(stress, std::string::npos) << text;
  // The 20 samples are 100 to 1900 in steps of 100, and the first switch's 2000. In order, the
  // 19th of 20 is 1900, which is the 95th percentile. Searching from the stress line also proves
  // the order of the lines.
  EXPECT_NE(text.find("\nwarm_switch_p95_us=1900 samples=20\nsession_roundtrip=1\n", stress), std::string::npos) << text;
  EXPECT_NE(report().find("evict tab="), std::string::npos);
  EXPECT_EQ(checkReport(""), 0) << report();
}

TEST_F(SelfTestRun, WithTheBudgetScriptTheFirstPageWaitsForItsLuaTitle) {
  addProfileFile("lua-userscripts.json", userScriptFile());
  ASSERT_TRUE(startSmoke({u"--smoke-quick"}));
  ASSERT_EQ(userScripts.count(), 2u);
  // Twenty rounds are two seconds of fake time, enough for the page to load and paint, so the
  // title is what holds the stage back.
  for (int i = 0; i < 20; ++i) {
    serveEngine();
    runTick(*core);
    clock.advance(100);
  }
  EXPECT_EQ(core->selfTest.stage, SmokeStage::First) << "the plain title is not the Lua title";
  initialTitle = "Vell fixture initial Lua \xE2\x9C\x93";
  // The page is already committed and will not be finished again at this stage, so the view's
  // title is changed by hand and the event tells the core.
  tab(0).view->title = initialTitle;
  event(TabEventKind::TitleChanged, tab(0).tabId);
  // No Lua runs here. Slot 0 is the budget script, as it comes first in the file, and this text
  // stands for the engine having stopped it.
  std::snprintf(userScripts.slot(0).lastError, sizeof userScripts.slot(0).lastError, "Lua instruction limit exceeded");
  runUntilQuit();
  ASSERT_EQ(window.quits, std::vector<int>{0}) << report();
  EXPECT_NE(findings().find("\nlua_userscripts=ok\nnavigation_ok=1 "), std::string::npos) << report();
  EXPECT_EQ(checkReport("--quick --lua"), 0) << report();
}

TEST_F(SelfTestRun, ABudgetScriptThatWasNotStoppedFailsTheSecondStage) {
  addProfileFile("lua-userscripts.json", userScriptFile());
  // With the right title from the start the first stage passes, and the missing error text of the
  // budget script is found in the second.
  initialTitle = "Vell fixture initial Lua \xE2\x9C\x93";
  ASSERT_TRUE(startSmoke({u"--smoke-quick"}));
  runUntilQuit();
  // Comparing from the last FAIL to the end also proves that nothing was written after it.
  EXPECT_EQ(report().substr(report().rfind("FAIL")), "FAIL Lua instruction budget stage=second last_error=\n");
}

TEST_F(SelfTestRun, OnlyTheExamplePluginRunsCasesNineToEleven) {
  // This drops the three plug-ins of the constructor, so the example is added again as slot 0.
  host->table.count = 0;
  addPlugin("vell.example", {Permission::TabsRead}, true);
  ASSERT_TRUE(startSmoke({u"--smoke-quick"}));
  runUntilQuit();
  ASSERT_EQ(window.quits, std::vector<int>{0}) << report();
  const std::string text = findings();
  EXPECT_EQ(text.find("plugin_case_8"), std::string::npos);
  EXPECT_EQ(text.find("plugin_api_v2"), std::string::npos);
  EXPECT_NE(text.find("history_navigation=ok\nplugin_case_9=ok\nplugin_case_10=ok\nplugin_case_11=ok\n"
                      "active_tab_example=ok\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(checkReport("--quick --cases 9-11"), 0) << text;
}

TEST_F(SelfTestRun, ALegacyFormPluginUnderTheCurrentIdIsSkipped) {
  host->table.slots[1].currentForm = 0;  // "vell.api-contract" in the legacy form
  ASSERT_TRUE(startSmoke({u"--smoke-quick"}));
  runUntilQuit();
  ASSERT_EQ(window.quits, std::vector<int>{0}) << report();
  // Cases 5 to 8 belong to the skipped plug-in. Leaving them out does not fail the run.
  EXPECT_EQ(checkReport("--quick --cases 0,1,2,3,4,9,10,11"), 0) << report();
}

TEST_F(SelfTestRun, AForgedPassInACaseMessageStaysInsideItsLine) {
  // The message is wrong for case 5, so the case fails and its text is copied into the report.
  answers["vell.api-contract/0/0"] = {RunResult::Done, "x\nPASS"};
  ASSERT_TRUE(startSmoke({u"--smoke-quick"}));
  runUntilQuit();
  ASSERT_EQ(window.quits, std::vector<int>{1});
  const std::string text = report();
  // The line break became a space, which keeps the forged word from standing on a line of its own.
  EXPECT_NE(text.find("\nplugin_case_5=ok message=x PASS\nFAIL plugin protocol check stage=plugin last_error=\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("\nPASS\n"), std::string::npos);
  EXPECT_EQ(checkReport("--quick --expect-fail 'plugin protocol check' --stage plugin "
                        "--failed-case 5 'x PASS'"),
            0)
      << text;
}

TEST_F(SelfTestRun, AWrongResultCodeNamesItsWord) {
  // Case 3 expects a timeout, so a normal answer is the wrong result here.
  answers["vell.legacy-contract/0/2"] = {RunResult::Done, "answered"};
  ASSERT_TRUE(startSmoke({u"--smoke-quick"}));
  runUntilQuit();
  // The word after the equals sign names the result that arrived, not the verdict, so ok can stand
  // right before a FAIL line.
  EXPECT_NE(report().find("\nplugin_case_3=ok message=answered\nFAIL plugin protocol check"), std::string::npos)
      << report();
  answers.clear();
}

TEST_F(SelfTestRun, ACaseThatNeverAnswersIsPendingAtTheDeadline) {
  // Without an entry answerRuns skips the run, and the stage waits until the time is used up.
  answers.erase("vell.legacy-contract/0/0");
  ASSERT_TRUE(startSmoke({u"--smoke-quick"}));
  runUntilQuit();
  ASSERT_EQ(window.quits, std::vector<int>{1});
  EXPECT_EQ(report().substr(report().rfind("FAIL")), "FAIL timeout stage=plugin last_error=\n");
}

TEST_F(SelfTestRun, ARunStalledInStageBackEndsAtTheDeadline) {
  clock.set(5000);
  stalledCalls.insert("back");
  ASSERT_TRUE(startSmoke({u"--smoke-quick"}));
  std::uint64_t quitAt = 0;
  // This repeats runUntilQuit in order to keep the time of the tick that quits, which is read
  // before the clock moves on.
  for (int i = 0; i < 4000 && window.quits.empty(); ++i) {
    serveEngine();
    quitAt = clock.tickMs();
    runTick(*core);
    answerRuns();
    clock.advance(100);
  }
  ASSERT_EQ(window.quits, std::vector<int>{1});
  EXPECT_EQ(core->selfTest.stage, SmokeStage::Back);
  // The tick exactly at the deadline already ends the run. Ticks fall 100 ms apart from 5000, so
  // this equality needs a budget that is a multiple of 100.
  EXPECT_EQ(quitAt, 5000 + kSelfTestBudgetMs);
  const std::string text = report();
  EXPECT_EQ(text.substr(text.rfind("FAIL")), "FAIL timeout stage=back last_error=\n");
  EXPECT_EQ(checkReport("--quick --expect-fail timeout --stage back"), 0) << text;
}

TEST_F(SelfTestRun, NavigationFailureTextsStayOnTheirLines) {
  ASSERT_TRUE(startSmoke({u"--smoke-quick"}));
  event(TabEventKind::NavigationFailed, tab(0).tabId, "x\nPASS");
  const std::string line = report().substr(report().find("navigation_failure"));
  EXPECT_EQ(line.rfind("navigation_failure stage=first phase=", 0), 0u) << line;
  EXPECT_NE(line.find(" detail=x PASS\n"), std::string::npos) << line;
  // Moving the deadline to the present saves running through the whole budget, since a tick at the
  // deadline counts as too late.
  core->selfTest.deadlineMs = clock.tickMs();
  runTick(*core);
  // The text of the failed navigation is kept as the last error, with its line break again shown
  // as a space.
  EXPECT_EQ(report().substr(report().rfind("FAIL")), "FAIL timeout stage=first last_error=x PASS\n");
  EXPECT_EQ(checkReport("--quick --expect-fail timeout --stage first"), 0) << report();
}

TEST_F(SelfTestRun, StartFailuresEndStartUp) {
  // The check runs inside start-up, so its result must be set before startSmoke. A result of 0
  // fails it, and the engine is not loaded afterwards.
  selfTestPlatform.dpi = 0;
  EXPECT_FALSE(startSmoke());
  EXPECT_EQ(engine.engineLoads, 0);
  EXPECT_EQ(report(), "window_ms=600\nFAIL DPI relayout\n");
}

TEST_F(SelfTestRun, TheEngineMessageIsShownText) {
  // A failure text makes the engine's load fail, and start-up returns false after writing it on
  // one line.
  engine.failure = "bad\nPASS";
  EXPECT_FALSE(startSmoke());
  EXPECT_EQ(report(), "window_ms=600\ndpi_reflow=ok simulated_dpi=144\nFAIL engine: bad PASS\n");
}

TEST_F(SelfTestRun, WithoutAReportPathTheRunStillEnds) {
  // The report path is present but empty, so the stages run and quit with 0 while nothing is
  // written.
  ASSERT_TRUE(start({u"--smoke-quick", u"--smoke", u"http://127.0.0.1:9", u""}));
  runUntilQuit();
  EXPECT_EQ(window.quits, std::vector<int>{0});
  EXPECT_TRUE(platform.appended.empty());
}

TEST_F(SelfTestRun, AFailedDownloadFails) {
  // The third poll returns this value; the two before it still say that the download is running.
  selfTestPlatform.downloadResult = -1;
  ASSERT_TRUE(startSmoke({u"--smoke-quick"}));
  runUntilQuit();
  EXPECT_EQ(report().substr(report().rfind("FAIL")), "FAIL download failed stage=download last_error=\n");
}

TEST_F(SelfTestRun, AProcessThatCannotBeKilledFails) {
  // The refused kill is not queued, so no termination event follows and the core must fail on the
  // returned value.
  selfTestPlatform.killWorks = false;
  ASSERT_TRUE(startSmoke({u"--smoke-quick"}));
  runUntilQuit();
  EXPECT_EQ(report().substr(report().rfind("FAIL")),
            "FAIL could not terminate fixture web process stage=crash last_error=\n");
}

TEST_F(SelfTestRun, NoCasePluginFailsThePluginStage) {
  // Single missing plug-ins are passed over, as the tests above show, but a table with none of
  // them fails the stage.
  host->table.count = 0;
  ASSERT_TRUE(startSmoke({u"--smoke-quick"}));
  runUntilQuit();
  EXPECT_EQ(report().substr(report().rfind("FAIL")), "FAIL sample plugin unavailable stage=plugin last_error=\n");
}

}  // namespace
}  // namespace vell::test
