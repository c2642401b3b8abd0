/*
 * Drives the browser through a scripted smoke test and writes the findings to a report file.
 * SelfTestMode receives the browser's hooks, and a tick runs the step of the current stage, which
 * returns while its page, paint or plug-in result is missing and otherwise starts the next action
 * and moves the stage on. Between ticks, other hooks and recordSelfTestRunResult fill in what the
 * steps wait for. They share core.selfTest, so a flag must be cleared before the action that sets
 * it again. A failed check or the deadline quits with exit code 1, the last stage with 0.
 */
#include "core/self_test.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "common/display_text.h"
#include "common/permission.h"
#include "core/browser_core.h"
#include "core/commands.h"
#include "core/folder_paths.h"
#include "core/tab_life_cycle.h"
#include "core/tab_loading.h"
#include "core/tab_sleep.h"
#include "core/tab_teardown.h"
#include "pluginhost/plugin_host.h"
#include "profile/userscripts/userscript_registry.h"

namespace vell {
namespace {

constexpr std::size_t kLineCapacity = 4096;
// The stress run opens 49 tabs beside the first one, which gives the 50 of kStressTabs. The warm
// pair, indexes 48 and 49, is the last two of them, so these numbers change together.
constexpr std::uint64_t kBatchTabs = 49;
// With 50 tabs open, 42 dormant ones leave at most eight that are not asleep.
constexpr std::uint64_t kSettledDormantTabs = 42;
constexpr std::uint64_t kStressTabs = 50;
constexpr std::uint64_t kWarmTabA = 48;
constexpr std::uint64_t kWarmTabB = 49;
// Zero-based place in the ascending samples: 18 picks the nineteenth smallest. It is fixed, so it
// has to stay below kWarmSwitchSamples and be chosen anew when that count changes.
constexpr std::size_t kWarmP95Index = 18;
// Marks a case whose plug-in was still held by a cancelled run: started next tick.
constexpr std::uint64_t kCaseWaitingBit = std::uint64_t{1} << 63;

constexpr std::string_view kBudgetScriptName = "Vell Lua smoke budget";
constexpr std::string_view kInitialTitle = "Vell fixture initial";
constexpr std::string_view kInitialLuaTitle = "Vell fixture initial Lua \xE2\x9C\x93";
constexpr std::string_view kSecondTitle = "Vell fixture second";
constexpr std::string_view kBatchTitle = "Vell fixture batch";


// ---- Report lines -----------------------------------------------------------------------

// One whole line, below kLineCapacity bytes; nothing without a report path.
void appendReportLine(BrowserCore& core, std::string_view line) {
  if (core.selfTest.reportPath.empty() || line.size() >= kLineCapacity) return;
  core.services.platform->appendLine(core.selfTest.reportPath.c_str(), line);
}

// One report line built piece by piece; a line that does not fit is dropped.
class ReportLine {
 public:
  ReportLine& text(std::string_view part) {
    // fits_ stays false after the first piece that does not fit, so later pieces are skipped and
    // write cannot put out a line with a gap in it.
    fits_ = fits_ && appendPlainText(bytes_, sizeof bytes_, length_, part);
    return *this;
  }
  // Page and plug-in texts: nothing in them can end the line.
  ReportLine& freeText(std::string_view part) {
    fits_ = fits_ && appendDisplayText(bytes_, sizeof bytes_, length_, part);
    return *this;
  }
  ReportLine& number(std::uint64_t value) {
    // The largest 64-bit value has 20 digits, so 24 bytes hold it with its terminator.
    char digits[24];
    int written = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
    return text(std::string_view(digits, static_cast<std::size_t>(written)));
  }
  void write(BrowserCore& core) {
    // The line feed needs room as well: a line that fits without it is still dropped.
    if (fits_ && appendPlainText(bytes_, sizeof bytes_, length_, "\n")) {
      appendReportLine(core, std::string_view(bytes_, length_));
    }
  }

 private:
  char bytes_[kLineCapacity];
  std::size_t length_ = 0;
  bool fits_ = true;
};

void writeLine(BrowserCore& core, std::string_view line) { ReportLine().text(line).write(core); }

SelfTestPlatform& platform(BrowserCore& core) { return *core.services.selfTest; }
std::uint64_t nowMs(const BrowserCore& core) { return coreNowMs(core); }

void quit(BrowserCore& core, int exitCode) {
  // Set so that runStep does nothing on a tick that still comes after the quit request.
  core.selfTest.ended = 1;
  core.services.window->quitBrowser(exitCode);
}

// The line names the stage current at the call, so a step that has already called setStage reports
// the new one: a download address that does not fit shows up under Download.
void smokeFail(BrowserCore& core, std::string_view reason) {
  SelfTestState& test = core.selfTest;
  ReportLine()
      .text("FAIL ")
      .text(reason)
      .text(" stage=")
      .text(smokeStageName(test.stage))
      .text(" last_error=")
      .freeText(fieldText(test.lastError))
      .write(core);
  quit(core, 1);
}

// ---- Tabs and pages ---------------------------------------------------------------------

TabSlot* tabAtIndex(BrowserCore& core, std::uint64_t index) {
  return index < core.tabs.count ? &tabAt(core.tabs, index) : nullptr;
}

// Starts a fixture page and a fresh paint measurement with it. An address that does not fit fails
// the test; with a null tab nothing is loaded.
void loadFixture(BrowserCore& core, TabSlot* tab, std::string_view path) {
  SelfTestState& test = core.selfTest;
  FixedText<4095> address;
  if (!address.assign(test.baseAddress.view()) || !address.append(path)) {
    smokeFail(core, "fixture URL");
    return;
  }
  // Cleared before the load, so a paint already counted for the previous page does not stand for
  // this one.
  test.firstPaintSeen = 0;
  test.paintRequested = 0;
  test.startMs = nowMs(core);
  if (tab != nullptr) loadInTab(core, *tab, address.view());
}

// Asks once per load or switch: loadFixture and warmSwitch clear both flags, and further ticks of
// the same wait return early. The paint itself arrives later through measureFirstPaint.
void requestPaintSignal(BrowserCore& core) {
  SelfTestState& test = core.selfTest;
  if (test.firstPaintSeen || test.paintRequested) return;
  test.paintRequested = 1;
  TabSlot* active = activeTab(core.tabs);
  if (active != nullptr && active->view != nullptr) platform(core).requestPresentationSignal(active->view);
}

// The condition that the page stages wait on. The title alone is not enough: the tab must be live,
// have a view and have finished loading, so a title that arrives early does not move the stage on.
bool activeTabTitleIs(BrowserCore& core, std::string_view title) {
  const TabSlot* active = activeTab(core.tabs);
  return active != nullptr && active->state == TabState::Live && active->view != nullptr && active->finished &&
         slotTitle(*active) == title;
}

void activate(BrowserCore& core, std::uint64_t index) {
  if (index < core.tabs.count) activateTab(core, index, false, false);
}

void command(BrowserCore& core, BrowserCommand id) {
  runBrowserCommand(core, static_cast<std::uint32_t>(id), 0, nullptr);
}

// ---- Userscripts ------------------------------------------------------------------------

bool budgetScriptInstalled(BrowserCore& core) {
  // Looks at the first registry slot alone, so the budget script counts just when it stands there.
  // The answer also decides which title the initial page must show.
  const UserScriptRegistry* scripts = core.services.userScripts;
  return scripts != nullptr && scripts->count() > 0 && scripts->slot(0).nameText() == kBudgetScriptName;
}

// Reads slot 0 unchecked, so budgetScriptInstalled must have returned true before; runStep asks
// that in the same tick and passes the answer to stepSecond.
bool budgetScriptHitItsLimit(BrowserCore& core) {
  std::string_view error = fieldText(core.services.userScripts->slot(0).lastError);
  return error.find("instruction limit exceeded") != std::string_view::npos;
}

// ---- Plug-in cases ----------------------------------------------------------------------

enum class ExpectedMessage : std::uint8_t { Any, Text, ActiveTitle };

// One plug-in run and what must come of it: the access to grant, the run to start, the result code
// to expect and how to compare the message.
struct SmokeCase {
  std::string_view pluginId;
  bool currentForm;
  PermissionMask granted;
  RunKind kind;
  std::size_t command;
  RunResult code;
  ExpectedMessage expect;
  // Compared under ExpectedMessage::Text alone; ActiveTitle takes its text from the active tab
  // when the result is checked.
  std::string_view message;
};

constexpr PermissionMask kTabsRead = permissionBit(Permission::TabsRead);
constexpr PermissionMask kTabsReadAndScripts = kTabsRead | permissionBit(Permission::LuaScriptsManage);
constexpr std::string_view kLegacyPlugin = "vell.legacy-contract";
constexpr std::string_view kApiPlugin = "vell.api-contract";
constexpr std::string_view kExamplePlugin = "vell.example";

// Cases run in table order, and stepPlugin knows numbers 8 and 11 as the ends of the API and
// example groups, so adding or moving a row can mean changing those numbers too. Cases 3 and 4
// pass when the run times out or exits unexpectedly. Case 8 repeats case 5 after the granted runs
// 6 and 7, to show that the plug-in is refused again once the grant is taken back.
constexpr SmokeCase kSmokeCases[] = {
    {kLegacyPlugin, false, 0, RunKind::Command, 0, RunResult::Done, ExpectedMessage::Text,
     "No access to active tab details"},
    {kLegacyPlugin, false, kTabsRead, RunKind::Command, 0, RunResult::Done, ExpectedMessage::ActiveTitle, ""},
    {kLegacyPlugin, false, kTabsRead, RunKind::TabsChanged, 0, RunResult::Done, ExpectedMessage::Text,
     "Tab change received"},
    {kLegacyPlugin, false, kTabsRead, RunKind::TestTimeout, 0, RunResult::TimedOut, ExpectedMessage::Any, ""},
    {kLegacyPlugin, false, kTabsRead, RunKind::TestCrash, 0, RunResult::ExitedUnexpectedly, ExpectedMessage::Any, ""},
    {kApiPlugin, true, 0, RunKind::Command, 0, RunResult::Done, ExpectedMessage::Text, "V2 consent denied"},
    {kApiPlugin, true, kTabsReadAndScripts, RunKind::Command, 1, RunResult::Done, ExpectedMessage::Text,
     "V2 contract passed"},
    {kApiPlugin, true, kTabsReadAndScripts, RunKind::TabsChanged, 0, RunResult::Done, ExpectedMessage::Any, ""},
    {kApiPlugin, true, 0, RunKind::Command, 0, RunResult::Done, ExpectedMessage::Text, "V2 consent denied"},
    {kExamplePlugin, true, 0, RunKind::Command, 0, RunResult::Done, ExpectedMessage::Text,
     "\xE8\xAF\xB7\xE5\x9C\xA8\xE6\x8F\x92\xE4\xBB\xB6\xE7\xAE\xA1\xE7\x90\x86\xE4\xB8\xAD\xE6\x8E\x88\xE4\xBA\x88"
     "\xE8\xAF\xBB\xE5\x8F\x96\xE6\xA0\x87\xE7\xAD\xBE\xE6\x9D\x83\xE9\x99\x90\xE3\x80\x82"},
    {kExamplePlugin, true, kTabsRead, RunKind::Command, 0, RunResult::Done, ExpectedMessage::ActiveTitle, ""},
    {kExamplePlugin, true, kTabsRead, RunKind::TabsChanged, 0, RunResult::Done, ExpectedMessage::Any, ""},
};
constexpr std::uint64_t kSmokeCaseCount = std::size(kSmokeCases);

// The case's plug-in, registered in the case's manifest form.
std::optional<std::size_t> findCasePlugin(BrowserCore& core, std::uint64_t number) {
  if (core.host == nullptr || number >= kSmokeCaseCount) return std::nullopt;
  const SmokeCase& c = kSmokeCases[number];
  auto index = findPluginIndex(core.host->table, c.pluginId);
  if (!index || (pluginSlot(core.host->table, *index).currentForm == 1) != c.currentForm) return std::nullopt;
  return index;
}

// Passes over cases whose plug-in is not registered in the wanted form. With just the example
// plug-in present, a search from 0 returns 9, the first of its rows. An empty answer means that no
// case is left to run.
std::optional<std::uint64_t> findSmokeCase(BrowserCore& core, std::uint64_t first) {
  for (std::uint64_t number = first; number < kSmokeCaseCount; ++number) {
    if (findCasePlugin(core, number)) return number;
  }
  return std::nullopt;
}

// Busy and Failed are kept apart because beginCase retries a busy plug-in on the next tick, while
// a failed start ends the test.
enum class CaseStart : std::uint8_t { Started, Busy, Failed };

// The access changes are made in memory only: the plug-in state file keeps the user's.
CaseStart startSmokeCase(BrowserCore& core, std::uint64_t number, const CommandTabContext& context) {
  auto index = findCasePlugin(core, number);
  if (!index || core.services.runs == nullptr) return CaseStart::Failed;
  const SmokeCase& c = kSmokeCases[number];
  PluginSlot& slot = pluginSlot(core.host->table, *index);
  // Comes before the new mask is set, so that a run begun under the old access is cancelled
  // instead of carrying on under the new one.
  advancePluginGeneration(slot);
  slot.enabled = 1;
  slot.grantedMask = c.granted;
  SelfTestState& test = core.selfTest;
  test.pluginCase = number;
  // recordSelfTestRunResult accepts results from this slot alone, so it has to be in place before
  // the run starts.
  test.pluginCaseSlot = *index;
  // Cleared before the start, since stepPlugin takes a present record as this case's answer; the
  // previous case's record would otherwise be judged again.
  test.run.present = 0;
  test.run.code = 0;
  if (core.services.runs->startPluginRun(*index, c.command, c.kind, context)) return CaseStart::Started;
  // A run the generation change cancelled still holds the plug-in for a moment.
  return slotIsBusy(slot) ? CaseStart::Busy : CaseStart::Failed;
}

// The result code is compared first, so a matching message cannot rescue a run that ended the
// wrong way. ExpectedMessage::Any leaves it at the code.
bool casePassed(BrowserCore& core, std::uint64_t number) {
  if (number >= kSmokeCaseCount) return false;
  const SmokeCase& c = kSmokeCases[number];
  const SelfTestRunRecord& run = core.selfTest.run;
  if (run.code != static_cast<std::uint8_t>(c.code)) return false;
  std::string_view message = fieldText(run.message);
  switch (c.expect) {
    case ExpectedMessage::Text: return message == c.message;
    // Compared with the title at checking time, so the same page has to stay active from the start
    // of the run until its result is judged.
    case ExpectedMessage::ActiveTitle: {
      const TabSlot* active = activeTab(core.tabs);
      return active != nullptr && message == slotTitle(*active);
    }
    case ExpectedMessage::Any: return true;
  }
  return false;
}

std::string_view resultWord(const SelfTestRunRecord& run) {
  if (!run.present) return "pending";
  static constexpr std::string_view kWords[] = {"ok", "failed", "timed_out", "crashed"};
  // The mask keeps the index within the four words whatever the code holds.
  return kWords[run.code & 3];
}

// Starts `number` or, while its plug-in is still held, tries again next tick.
void beginCase(BrowserCore& core, std::uint64_t number) {
  SelfTestState& test = core.selfTest;
  switch (startSmokeCase(core, number, buildActiveTabContext(core))) {
    case CaseStart::Started: test.pluginCase = number; break;
    // Written after startSmokeCase, which stores the plain number itself; without the bit,
    // stepPlugin would wait for the result of a run that has not started.
    case CaseStart::Busy: test.pluginCase = number | kCaseWaitingBit; break;
    case CaseStart::Failed: smokeFail(core, "sample plugin launch"); break;
  }
}

// ---- Stages -----------------------------------------------------------------------------

void setStage(BrowserCore& core, SmokeStage stage) { core.selfTest.stage = stage; }

// The first page counts once its title (retitled by the userscript when the
// budget script is installed) is shown and painted.
void stepFirst(BrowserCore& core, std::string_view initialTitle) {
  if (!activeTabTitleIs(core, initialTitle)) return;
  // The paint is reported through a hook, so the step may come back here over several ticks before
  // the flag below is set.
  requestPaintSignal(core);
  if (!core.selfTest.firstPaintSeen) return;
  setStage(core, SmokeStage::Second);
  // Loaded in the same tab, so the first page becomes the back entry that stepSecond checks and
  // stepBack returns to.
  loadFixture(core, tabAtIndex(core, 0), "/page/second");
}

// Puts the first tab through sleep and restore by hand, for the quick run, which opens no further
// tabs that could push it out.
void sleepAndRestoreFirstTab(BrowserCore& core) {
  TabSlot* first = tabAtIndex(core, 0);
  if (first == nullptr) return;
  // The snapshot has to be taken while the view still exists; once destroyTabView has run, the
  // stored session is what the history can come back from.
  takeSessionSnapshot(core, *first);
  first->state = TabState::Dormant;
  destroyTabView(core, *first);
  restoreTab(core, *first);
}

// Loads the page through the active tab, so it relies on openTab making the new tab the active
// one.
void openBatchTab(BrowserCore& core) {
  openTab(core, "", false);
  loadFixture(core, activeTab(core.tabs), "/page/batch");
}

void stepSecond(BrowserCore& core, bool budgetScript) {
  if (!activeTabTitleIs(core, kSecondTitle)) return;
  if (budgetScript) {
    if (!budgetScriptHitItsLimit(core)) return smokeFail(core, "Lua instruction budget");
    writeLine(core, "lua_userscripts=ok");
  }
  // Value 1 of these flags is tested for back and value 2, in stepBack, for forward. The initial
  // page was loaded earlier in this tab, so going back has to be possible.
  if ((activeTabHistoryFlags(core) & 1) == 0) return smokeFail(core, "initial back history missing");
  ReportLine().text("navigation_ok=1 baseline_commit=").number(sampleProcessMemory(core, core.process.processes)).write(core);
  SelfTestState& test = core.selfTest;
  // The quick run goes straight to Restore and leaves out the 50-tab, settling and warm-switch
  // stages.
  if (test.quick) {
    setStage(core, SmokeStage::Restore);
    sleepAndRestoreFirstTab(core);
    return;
  }
  setStage(core, SmokeStage::LoadTabs);
  // Counts the batch tabs opened so far, including the one opened on the next line.
  test.batchCounter = 1;
  openBatchTab(core);
}

void stepLoadTabs(BrowserCore& core) {
  if (!activeTabTitleIs(core, kBatchTitle)) return;
  SelfTestState& test = core.selfTest;
  // Sent while the first batch tab is still active; stepSettle requires the tab at index 1 to
  // carry the input mark and to be awake after others have gone to sleep.
  if (test.batchCounter == 1) command(core, BrowserCommand::InputSeen);
  // The next tab opens once the last one has loaded. From 1 the counter reaches 49 after 48 more
  // tabs, and when that last page shows its title the stage ends.
  if (test.batchCounter < kBatchTabs) {
    test.batchCounter += 1;
    openBatchTab(core);
    return;
  }
  setStage(core, SmokeStage::Settle);
}

void stepSettle(BrowserCore& core) {
  TabViewCounts counts = countTabViews(core);
  const SleepRecord& sleeping = core.sleeping;
  // Waits until enough tabs sleep and no after-measurement is due; earlier, the memory reading
  // after the sleep might still be missing from the report line.
  if (counts.dormant < kSettledDormantTabs || sleeping.afterMeasurementDeadline != 0) return;
  const TabSlot* protectedTab = tabAtIndex(core, 1);
  const TabSlot* firstTab = tabAtIndex(core, 0);
  // Checks which tabs went to sleep, not just how many: the first tab has to be dormant, while the
  // tab with input has to keep its view.
  if (core.tabs.count != kStressTabs || protectedTab == nullptr || !protectedTab->inputSeen ||
      protectedTab->view == nullptr || firstTab == nullptr || firstTab->state != TabState::Dormant) {
    return smokeFail(core, "unexpected eviction set");
  }
  ReportLine()
      .text("tab_stress open=").number(kStressTabs)
      .text(" live=").number(counts.withView)
      .text(" sleeping=").number(counts.dormant)
      .text(" protected=").number(counts.keptAwake)
      .text(" before=").number(sleeping.beforeBytes)
      .text(" after=").number(sleeping.afterBytes)
      .text(" current=").number(sampleProcessMemory(core, core.process.processes))
      .text(" peak=").number(core.process.memory.peakBytes)
      .text(" snapshots=").number(sleeping.snapshotCount)
      .write(core);
  setStage(core, SmokeStage::WarmPrepare);
  activate(core, kWarmTabA);
}

void warmSwitch(BrowserCore& core) {
  SelfTestState& test = core.selfTest;
  test.firstPaintSeen = 0;
  test.paintRequested = 0;
  // The clock starts before the activation, so the sample covers the whole switch up to the paint.
  test.warmSwitchStartMicros = core.services.platform->monotonicMicros();
  // Goes from index 48 to 49, and from anywhere else to 48, so repeated calls alternate between
  // the pair.
  activate(core, core.tabs.activeIndex == kWarmTabA ? kWarmTabB : kWarmTabA);
  // Asked after the activation, because the signal is requested from the view of the tab that is
  // active at that moment.
  requestPaintSignal(core);
}

void stepWarmPrepare(BrowserCore& core) {
  if (!activeTabTitleIs(core, kBatchTitle)) return;
  // Shows both tabs once, untimed, so that loading or waking them does not fall into a sample.
  // stepSettle activated 48, this moves on to 49, and the first timed switch then goes back to 48.
  if (core.tabs.activeIndex == kWarmTabA) {
    activate(core, kWarmTabB);
    return;
  }
  setStage(core, SmokeStage::Warm);
  warmSwitch(core);
}

// measureFirstPaint stores a sample when the paint arrives, and the following tick sees the flag
// and switches again until the array is full.
void stepWarm(BrowserCore& core) {
  SelfTestState& test = core.selfTest;
  if (!test.firstPaintSeen) return;
  if (test.warmSampleCount < kWarmSwitchSamples) {
    warmSwitch(core);
    return;
  }
  std::uint64_t sorted[kWarmSwitchSamples];
  // Sorted as a copy, which leaves warmSamples in the order measured.
  std::copy(test.warmSamples, test.warmSamples + kWarmSwitchSamples, sorted);
  std::sort(sorted, sorted + kWarmSwitchSamples);
  ReportLine()
      .text("warm_switch_p95_us=").number(sorted[kWarmP95Index])
      .text(" samples=").number(kWarmSwitchSamples)
      .write(core);
  setStage(core, SmokeStage::Restore);
  // The first tab was dormant in stepSettle, so showing it again puts its stored session to use;
  // stepRestore waits for the outcome.
  activate(core, 0);
}

void stepRestore(BrowserCore& core) {
  if (!activeTabTitleIs(core, kSecondTitle)) return;
  // The title alone could also come from a plain load of the address; a back entry shows that the
  // history came back with it.
  if ((activeTabHistoryFlags(core) & 1) == 0) return smokeFail(core, "session history did not round-trip");
  writeLine(core, "session_roundtrip=1");
  setStage(core, SmokeStage::Back);
  command(core, BrowserCommand::Back);
}

void stepBack(BrowserCore& core, std::string_view initialTitle) {
  if (!activeTabTitleIs(core, initialTitle)) return;
  // The tab has just gone back from the second page, so that page must now be on offer as forward.
  if ((activeTabHistoryFlags(core) & 2) == 0) return smokeFail(core, "forward navigation unavailable");
  setStage(core, SmokeStage::Forward);
  command(core, BrowserCommand::Forward);
}

void stepForward(BrowserCore& core) {
  if (!activeTabTitleIs(core, kSecondTitle)) return;
  writeLine(core, "history_navigation=ok");
  setStage(core, SmokeStage::Plugin);
  auto first = findSmokeCase(core, 0);
  // Single missing plug-ins are passed over, but with none of them present the test fails rather
  // than skipping the stage.
  if (!first) return smokeFail(core, "sample plugin unavailable");
  beginCase(core, *first);
}

void startSelfTestDownload(BrowserCore& core) {
  SelfTestState& test = core.selfTest;
  setStage(core, SmokeStage::Download);
  // Set before the address is loaded, so that the target is in place when the download begins.
  platform(core).forceDownloadTarget(test.downloadPath.c_str());
  FixedText<4095> address;
  if (!address.assign(test.baseAddress.view()) || !address.append("/download")) {
    return smokeFail(core, "download URL");
  }
  TabSlot* active = activeTab(core.tabs);
  // Goes to the engine directly instead of through loadFixture: this stage waits on the download
  // state, not on a title or a paint, so there is no measurement to reset.
  if (active == nullptr || active->view == nullptr || !core.services.engine->loadUrl(active->view, address.c_str())) {
    smokeFail(core, "download start");
  }
}

void stepPlugin(BrowserCore& core) {
  SelfTestState& test = core.selfTest;
  // A waiting case has no run yet, so its start is tried again before any result is looked at. The
  // bit has to come off first, because the number is an index into kSmokeCases.
  if ((test.pluginCase & kCaseWaitingBit) != 0) {
    beginCase(core, test.pluginCase & ~kCaseWaitingBit);
    return;
  }
  if (!test.run.present) return;
  std::uint64_t number = test.pluginCase;
  if (!casePassed(core, number)) {
    ReportLine()
        .text("plugin_case_").number(number)
        .text("=").text(resultWord(test.run))
        .text(" message=").freeText(fieldText(test.run.message))
        .write(core);
    return smokeFail(core, "plugin protocol check");
  }
  ReportLine().text("plugin_case_").number(number).text("=ok").write(core);
  // A failure in an earlier row has already ended the test, so the summary line stands for the
  // rows of the group that were run before it.
  if (number == 8) writeLine(core, "plugin_api_v2=ok");
  if (number == 11) writeLine(core, "active_tab_example=ok");
  auto next = findSmokeCase(core, number + 1);
  if (next) {
    beginCase(core, *next);
    return;
  }
  startSelfTestDownload(core);
}

void stepDownload(BrowserCore& core) {
  // Called with null to read the state: 0 keeps the stage waiting, 1 is success and any other
  // value fails the test.
  std::int32_t state = platform(core).forceDownloadTarget(nullptr);
  if (state == 0) return;
  if (state != 1) return smokeFail(core, "download failed");
  writeLine(core, "download=ok");
  setStage(core, SmokeStage::Crash);
  // Puts a page with a known title into the active tab, which stepCrash waits for before it ends
  // the web process.
  loadFixture(core, activeTab(core.tabs), "/page/initial");
}

void stepCrash(BrowserCore& core, std::string_view initialTitle) {
  if (!activeTabTitleIs(core, initialTitle)) return;
  writeLine(core, "fixture_crash_requested=1");
  TabSlot* active = activeTab(core.tabs);
  if (active == nullptr || active->view == nullptr || !platform(core).killWebProcess(active->view)) {
    return smokeFail(core, "could not terminate fixture web process");
  }
  setStage(core, SmokeStage::Recover);
}

void stepRecover(BrowserCore& core, std::string_view initialTitle) {
  SelfTestState& test = core.selfTest;
  const TabSlot* active = activeTab(core.tabs);
  if (active != nullptr && active->state == TabState::Crashed) {
    test.crashSeen = 1;
    command(core, BrowserCommand::Reload);
    return;
  }
  // Until the crash is noticed, the title of the page that was killed can still match. crashSeen
  // rules that out, so the match counts after the reload alone.
  if (!test.crashSeen || !activeTabTitleIs(core, initialTitle)) return;
  writeLine(core, "crash_recovery=ok");
  writeLine(core, "PASS");
  quit(core, 0);
}

// ---- Start-up and the tick -------------------------------------------------------------

// The self-test's stage and report path live with the rest of its state.
void takeOptions(BrowserCore& core) {
  const SelfTestSettings& options = core.process.selfTestOptions;
  // With stage 0 nothing is copied and the self-test state stays as it was.
  if (options.stage == 0) return;
  core.selfTest.stage = static_cast<SmokeStage>(options.stage);
  core.selfTest.reportPath.assign(options.reportPath.view());
  core.selfTest.baseAddress.assign(options.baseAddress.view());
  core.selfTest.quick = options.quick;
}

// Returns false for a failed DPI check alone; a start without the self-test answers true and
// writes nothing.
bool writeStartLines(BrowserCore& core) {
  SelfTestState& test = core.selfTest;
  if (!selfTestRuns(test) || core.services.selfTest == nullptr) return true;
  std::uint64_t now = nowMs(core);
  std::uint64_t started = platform(core).processStartTick();
  // A start tick later than now gives 0 instead of wrapping round to a huge unsigned number.
  ReportLine().text("window_ms=").number(now >= started ? now - started : 0).write(core);
  std::uint32_t dpi = platform(core).runDpiReflowCheck();
  if (dpi == 0) {
    writeLine(core, "FAIL DPI relayout");
    return false;
  }
  ReportLine().text("dpi_reflow=ok simulated_dpi=").number(dpi).write(core);
  return true;
}

bool openFirstPage(BrowserCore& core) {
  SelfTestState& test = core.selfTest;
  // One deadline covers the whole run; the steps do not extend it.
  test.deadlineMs = nowMs(core) + kSelfTestBudgetMs;
  FolderPath download = composeFolderPath(core.services.platform->profileFolder(), kSelfTestDownloadName);
  // Worked out now, although the download is a late stage, so that an empty or overlong path is
  // reported before the first page loads.
  if (download.empty() || !test.downloadPath.assign(download.view())) return false;
  loadFixture(core, tabAtIndex(core, 0), "/page/initial");
  return true;
}

void runStep(BrowserCore& core) {
  SelfTestState& test = core.selfTest;
  if (!selfTestRuns(test) || test.ended || core.services.selfTest == nullptr) return;
  // Checked ahead of the stage, so a step whose page, paint or result does not come ends here
  // instead of waiting for ever.
  if (nowMs(core) >= test.deadlineMs) return smokeFail(core, "timeout");
  bool budgetScript = budgetScriptInstalled(core);
  // Asked afresh on each tick and handed to the steps that expect the initial page, so they agree
  // on which of the two titles counts.
  std::string_view initialTitle = budgetScript ? kInitialLuaTitle : kInitialTitle;
  switch (test.stage) {
    case SmokeStage::First: stepFirst(core, initialTitle); break;
    case SmokeStage::Second: stepSecond(core, budgetScript); break;
    case SmokeStage::LoadTabs: stepLoadTabs(core); break;
    case SmokeStage::Settle: stepSettle(core); break;
    case SmokeStage::WarmPrepare: stepWarmPrepare(core); break;
    case SmokeStage::Warm: stepWarm(core); break;
    case SmokeStage::Restore: stepRestore(core); break;
    case SmokeStage::Back: stepBack(core, initialTitle); break;
    case SmokeStage::Forward: stepForward(core); break;
    case SmokeStage::Plugin: stepPlugin(core); break;
    case SmokeStage::Download: stepDownload(core); break;
    case SmokeStage::Crash: stepCrash(core, initialTitle); break;
    case SmokeStage::Recover: stepRecover(core, initialTitle); break;
    case SmokeStage::Off: break;
  }
}

void noteNavigationError(BrowserCore& core, std::string_view text) {
  SelfTestState& test = core.selfTest;
  // Longer text is cut by bytes, and the terminator goes at lastError[length], so the buffer needs
  // one byte more than kSelfTestTextCapacity.
  std::size_t length = std::min(text.size(), kSelfTestTextCapacity);
  std::memcpy(test.lastError, text.data(), length);
  test.lastError[length] = '\0';
}

// ---- Lines of the browser's own events --------------------------------------------------

void writeProcessEndedLines(BrowserCore& core, const TabSlot& tab, std::string_view reason) {
  ReportLine().text("process_terminated tab=").number(tab.tabId).write(core);
  ReportLine()
      .text("process_termination_reason=").text(reason)
      .text(" stage=").text(smokeStageName(core.selfTest.stage))
      .write(core);
}

// The active tab's paint ends a first-page or a warm-switch measurement.
void measureFirstPaint(BrowserCore& core, const TabSlot& tab, const char* signal) {
  SelfTestState& test = core.selfTest;
  // A background tab's paint does not count, nor does a second paint of the same load or switch.
  if (activeTab(core.tabs) != &tab || test.firstPaintSeen) return;
  test.firstPaintSeen = 1;
  if (test.stage == SmokeStage::First) {
    ReportLine()
        .text("first_page_paint_ms=").number(nowMs(core) - test.startMs)
        .text(" signal=").text(signal != nullptr ? signal : "unknown")
        .write(core);
  }
  // The count check keeps a further paint from writing past the end of warmSamples.
  if (test.stage == SmokeStage::Warm && test.warmSampleCount < kWarmSwitchSamples) {
    std::uint64_t now = core.services.platform->monotonicMicros();
    // A clock that has not moved on gives a sample of 0, not a wrapped difference.
    test.warmSamples[test.warmSampleCount++] = now > test.warmSwitchStartMicros ? now - test.warmSwitchStartMicros : 0;
  }
}

void writeEvictionLine(BrowserCore& core, const TabSlot& tab, std::uint32_t pid) {
  const SleepRecord& record = core.sleeping;
  ReportLine()
      .text("evict tab=").number(tab.tabId)
      .text(" pid=").number(pid)
      .text(" pressure=").number(record.memoryPressure ? 1 : 0)
      .text(" commit=").number(record.currentTotal)
      .write(core);
}

// The first tab's history controls as its snapshot was taken or given back.
void writeFirstTabControlsLine(BrowserCore& core, const TabSlot& tab, std::string_view what) {
  // Limited to one tab, so the snapshot and restoring lines in the report can be compared as a
  // pair: equal numbers mean equal controls.
  if (tab.tabId != 1) return;
  ReportLine()
      .text(what).text(" tab=1 controls=")
      .number(core.services.engine->navigationAbility(tab.view))
      .write(core);
}

// ---- The hooks --------------------------------------------------------------------------

class SelfTestMode final : public SelfTestHooks {
 public:
  // Keeps a reference, so the core has to outlive this object.
  explicit SelfTestMode(BrowserCore& core) : core_(core) {}

  bool isRunning() const override { return selfTestRuns(core_.selfTest); }
  // Includes the preparation, when the two tabs are brought up, and not just the timed switches.
  bool isTimingTabSwitches() const override {
    return core_.selfTest.stage == SmokeStage::WarmPrepare || core_.selfTest.stage == SmokeStage::Warm;
  }

  // Not held back by isRunning, because this call is what puts the stage and the report path in
  // place.
  void onOptionsRead() override { takeOptions(core_); }
  bool onEngineLoading() override { return writeStartLines(core_); }
  void onEngineLoadFailed(std::string_view message) override {
    if (isRunning()) ReportLine().text("FAIL engine: ").freeText(message).write(core_);
  }
  // Without a self-test the answer is true and the first tab is left alone.
  bool onFirstTabOpened() override { return !isRunning() || openFirstPage(core_); }
  void onTick() override {
    if (isRunning()) runStep(core_);
  }

  void onNavigationFailed(const TabSlot& tab, std::string_view error) override {
    if (!isRunning()) return;
    // Kept for any tab, because a later smokeFail prints it; the report line below is for tab id 1
    // alone.
    noteNavigationError(core_, error);
    if (tab.tabId == 1) {
      writeNavigationFailureLine(core_, smokeStageName(core_.selfTest.stage), tabStateWord(tab.state), error);
    }
  }
  void onProcessEnded(const TabSlot& tab, std::string_view reason) override {
    if (isRunning()) writeProcessEndedLines(core_, tab, reason);
  }
  void onFirstPaint(const TabSlot& tab, const char* signal) override {
    if (isRunning()) measureFirstPaint(core_, tab, signal);
  }

  void onSnapshotTaken(const TabSlot& tab) override {
    if (isRunning()) writeFirstTabControlsLine(core_, tab, "snapshot");
  }
  void onTabSlept(const TabSlot& tab, std::uint32_t pid) override {
    if (isRunning()) writeEvictionLine(core_, tab, pid);
  }
  void onSessionRestoring(const TabSlot& tab) override {
    if (isRunning()) writeFirstTabControlsLine(core_, tab, "restoring");
  }
  void onRestoreFellBackToLoad(const TabSlot& tab) override {
    const SelfTestState& test = core_.selfTest;
    if (!isRunning() || tab.tabId != 1 || test.reportPath.empty()) return;
    // Written without ReportLine, so the text has to bring its own line feed.
    core_.services.platform->appendLine(test.reportPath.c_str(), "session_fallback tab=1\n");
  }

 private:
  BrowserCore& core_;
};

}  // namespace

std::unique_ptr<SelfTestHooks> createSelfTestHooks(BrowserCore& core) { return std::make_unique<SelfTestMode>(core); }

void recordSelfTestRunResult(BrowserCore& core, std::size_t slot, RunResult result, std::string_view message) {
  SelfTestState& test = core.selfTest;
  // Only the current case's plug-in answers it: a late tab-change run of another must not.
  if (test.stage != SmokeStage::Plugin || slot != test.pluginCaseSlot) return;
  SelfTestRunRecord& run = test.run;
  // Two bits are kept, the range that resultWord has words for.
  run.code = static_cast<std::uint8_t>(static_cast<std::uint8_t>(result) & 3);
  std::size_t length = std::min(message.size(), kSelfTestTextCapacity);
  std::memcpy(run.message, message.data(), length);
  run.message[length] = '\0';
  // Marks the record as complete; stepPlugin looks at the code and the message once this is set.
  run.present = 1;
}

// Does not ask whether the self-test runs: a report path is enough for the line to be written.
void writeNavigationFailureLine(BrowserCore& core, std::string_view stage, std::string_view stateWord,
                                std::string_view detail) {
  // The detail is the engine's or the page's text: a line feed in it would
  // forge report lines of its own.
  ReportLine()
      .text("navigation_failure stage=").text(stage)
      .text(" phase=").text(stateWord)
      .text(" detail=").freeText(detail)
      .write(core);
}

}  // namespace vell
