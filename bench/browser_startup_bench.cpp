// Start-up of the browser under Wine, with an empty profile and with full
// files (24 pinned tabs, a 104-tab session restored at start, the four site
// rule files at their size limit, 16 userscripts of the largest size, the
// bookmark bar shown, the 15 plug-ins of the program folder), against a bare
// Win32 program opening one window, runs of all alternating so that all see
// the same load.
// Totals are timed from outside: process start to the main window's
// single-instance mark (set right after the core's start-up), and to the
// bare window's visible window. Each start also writes its start-up trace
// (VELL_STARTUP_TRACE), whose per-step medians are printed beside the
// totals with each step's share, and the time from the process's creation
// to its first painted frame against the bare window's.
//   browser_startup_bench [runs]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_table.h"
#include "core/startup_trace.h"
#include "program_runner.h"
#include "shell_test_support.h"

namespace {

using vell::StartupStep;
using vell::kStartupStepCount;
using vell::bench::median;
using vell::testing::EnvironmentChanges;
using vell::testing::ProgramRun;

constexpr DWORD kTraceWaitMs = 30000;
constexpr int kPinnedTabs = 24;
constexpr int kSessionTabs = 104;
constexpr int kSessionGroups = 24;
constexpr std::size_t kRuleFileLimit = 32768;  // the file must stay below it
constexpr int kUserScripts = 16;
constexpr std::size_t kUserScriptSourceBytes = 16384;

std::wstring besideThisProgram(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
}

// ---- The full profile ----

// Under tests/standin/with_fixture_server.sh the tabs' pages are the
// fixture server's, and the restored active tab loads one; otherwise
// nothing listens on their port and that load fails (a failed tab is not
// saved at shut-down).
std::string pageAddress(const char* path, int number) {
  const char* port = std::getenv("VELL_FIXTURE_PORT");
  return std::string("http://127.0.0.1:") + (port != nullptr ? port : "9") + path + "?n=" + std::to_string(number);
}

std::string pinnedFile() {
  std::string text = "[";
  for (int i = 0; i < kPinnedTabs; ++i) {
    if (i > 0) text += ",";
    text += R"({"url":")" + pageAddress("/page/second", i) + R"(","title":"Pinned )" + std::to_string(i) + "\"}";
  }
  return text + "]";
}

// 104 tabs (beside 24 pinned tabs the table has room for 104), four to a group.
std::string sessionFile() {
  std::string text = R"({"version":1,"tabs":[)";
  for (int i = 0; i < kSessionTabs; ++i) {
    if (i > 0) text += ",";
    const int group = i < 4 * kSessionGroups ? i / 4 + 1 : 0;
    text += R"({"url":")" + pageAddress("/page/initial", i) + R"(","title":"Tab )" + std::to_string(i) +
            R"(","group":)" + std::to_string(group) + "}";
  }
  text += R"(],"selected":0,"groups":[)";
  for (int g = 1; g <= kSessionGroups; ++g) {
    if (g > 1) text += ",";
    text += R"({"id":)" + std::to_string(g) + R"(,"name":"Group )" + std::to_string(g) +
            R"(","color":"teal","collapsed":false})";
  }
  return text + "]}";
}

// Entries in file order until the next would reach the size limit; the
// first 64 distinct origins are loaded, the rest read and parsed.
std::string fullArray(const auto& entry) {
  std::string text = "[";
  for (int i = 0;; ++i) {
    std::string next = (i > 0 ? "," : "") + entry(i);
    if (text.size() + next.size() + 1 >= kRuleFileLimit) break;
    text += next;
  }
  return text + "]";
}

std::string ruleFile(const char* mode) {
  return fullArray([mode](int i) {
    return R"({"origin":"https://site)" + std::to_string(i) + R"(.test","mode":")" + mode + "\"}";
  });
}

std::string mutedFile() {
  return fullArray([](int i) { return "\"https://m" + std::to_string(i) + ".test\""; });
}

std::string jsonEscaped(const std::string& raw) {
  std::string text;
  for (char c : raw) {
    if (c == '\n') {
      text += "\\n";
    } else {
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
  }
  return text;
}

// Sixteen scripts of the largest source, each a header and repeated lines.
std::string userScriptFile() {
  std::string text = "[";
  for (int i = 0; i < kUserScripts; ++i) {
    std::string source = "-- ==VellUserScript==\n-- @name Script " + std::to_string(i) +
                         "\n-- @api 1\n-- @match https://site" + std::to_string(i) + ".test/*\n-- ==/VellUserScript==\n";
    const std::string line = "vell.dom.setText(\"h1\", \"hi\")\n";
    while (source.size() + line.size() < kUserScriptSourceBytes) source += line;
    if (i > 0) text += ",";
    text += R"({"source":")" + jsonEscaped(source) + R"(","enabled":true,"approved":true})";
  }
  return text + "]";
}

void writeFullProfile(const std::wstring& profile) {
  CreateDirectoryW(profile.c_str(), nullptr);
  vell::testing::writeFile(profile + L"\\pinned-tabs.json", pinnedFile());
  vell::testing::writeFile(profile + L"\\last-session.json", sessionFile());
  // The session plug-in's settings: restore the last session.
  vell::testing::writeFile(
      profile + L"\\extension-ffc5b937baa687a0f8bf0ae15e852ef68fc3d826d0891e7191b75b2e3e0c8369.json",
      R"({"startupMode":"restore"})");
  // The bookmarks plug-in's settings: the bookmark bar is shown, so its store opens during start-up.
  vell::testing::writeFile(
      profile + L"\\extension-4490b9dff2d98c8e1fcb6fcb01307c2dbc44d8f677bb2c8f125a6fe71726d93b.json",
      R"({"showBar":true})");
  vell::testing::writeFile(profile + L"\\popup-rules.json", ruleFile("allow"));
  vell::testing::writeFile(profile + L"\\autoplay-rules.json", ruleFile("block"));
  vell::testing::writeFile(profile + L"\\notification-rules.json", ruleFile("block"));
  vell::testing::writeFile(profile + L"\\muted-sites.json", mutedFile());
  vell::testing::writeFile(profile + L"\\lua-userscripts.json", userScriptFile());
}

// The tabs of a saved tab file: its "url" members.
int savedTabs(const std::wstring& file) {
  std::string text;
  if (!vell::testing::readFile(file, text)) return 0;
  int count = 0;
  for (std::size_t at = text.find("\"url\""); at != std::string::npos; at = text.find("\"url\"", at + 1)) ++count;
  return count;
}

// ---- Traces ----

struct Trace {
  std::optional<std::int64_t> at[kStartupStepCount];
  bool skipped[kStartupStepCount] = {};
  bool has(StartupStep step) const { return at[static_cast<std::size_t>(step)].has_value(); }
  std::int64_t time(StartupStep step) const { return *at[static_cast<std::size_t>(step)]; }
};

// The first start's lines: a second "process_created" begins another process's.
bool readTrace(const std::wstring& path, Trace& trace) {
  std::string text;
  if (!vell::testing::readFile(path, text)) return false;
  bool any = false;
  for (std::size_t begin = 0; begin < text.size();) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) break;
    vell::StartupTraceLine line;
    if (vell::parseStartupTraceLine(std::string_view(text).substr(begin, end - begin), line)) {
      const auto index = static_cast<std::size_t>(line.step);
      if (line.step == StartupStep::ProcessCreated && any) break;
      trace.at[index] = line.microseconds;
      trace.skipped[index] = line.skipped;
      any = true;
    }
    begin = end + 1;
  }
  return any;
}

bool waitForTraceLines(const std::wstring& path, std::initializer_list<StartupStep> steps, Trace& trace) {
  for (DWORD waited = 0; waited < kTraceWaitMs; waited += 10) {
    trace = Trace{};
    bool complete = readTrace(path, trace);
    for (StartupStep step : steps) complete = complete && trace.has(step);
    if (complete) return true;
    Sleep(10);
  }
  return false;
}

// ---- Runs ----

double millisecondsSince(const LARGE_INTEGER& begin) {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return 1000.0 * static_cast<double>(now.QuadPart - begin.QuadPart) / static_cast<double>(frequency.QuadPart);
}

struct BrowserRun {
  double toMark = -1;  // ms, process start to the single-instance mark
  Trace trace;
  bool traced = false;
};

// Under the fixture server, how often the restored active tab's page was requested so far.
std::size_t activePageRequests() {
  const char* log = std::getenv("VELL_FIXTURE_REQUEST_LOG");
  std::string text;
  if (log == nullptr || !vell::testing::readFile(vell::testing::widen(log), text)) return 0;
  const std::string page = "/page/initial?n=0\"";
  std::size_t count = 0;
  for (std::size_t at = text.find(page); at != std::string::npos; at = text.find(page, at + 1)) ++count;
  return count;
}

// Before the browser is closed after a start that restored the session:
// its active tab's page has been requested and has had time to load, so
// that the shut-down saves that tab too (a tab whose load failed is not
// saved). Outside the measured times.
void letTheActiveTabLoad(std::size_t requestsBefore) {
  if (std::getenv("VELL_FIXTURE_PORT") == nullptr) return;
  for (DWORD waited = 0; waited < kTraceWaitMs && activePageRequests() == requestsBefore; waited += 10) Sleep(10);
  Sleep(500);
}

BrowserRun browserStart(const std::wstring& profile, const std::wstring& tracePath, bool restoresSession = false) {
  BrowserRun run;
  ProgramRun browser;
  const std::size_t requestsBefore = activePageRequests();
  std::wstring mark = vell::testing::activationNameOf(profile);
  LARGE_INTEGER begin;
  QueryPerformanceCounter(&begin);
  if (!browser.start({}, EnvironmentChanges{{L"VELL_BROWSER_PROFILE_DIR", profile}, {L"VELL_STARTUP_TRACE", tracePath}})) {
    return run;
  }
  for (int i = 0; i < 60000; ++i) {
    HWND main = vell::testing::findWindowOfProcess(browser.pid(), L"VellBrowserWindow");
    if (main != nullptr && GetPropW(main, mark.c_str()) != nullptr) {
      run.toMark = millisecondsSince(begin);
      break;
    }
    Sleep(1);
  }
  run.traced = waitForTraceLines(tracePath, {StartupStep::CoreStarted, StartupStep::FirstChromeFrame,
                                             StartupStep::FirstEngineView}, run.trace);
  if (restoresSession) letTheActiveTabLoad(requestsBefore);
  DWORD code = 0;
  browser.close(code);
  return run;
}

struct BareRun {
  double toVisible = -1;
  Trace trace;
  bool traced = false;
  std::optional<double> storeOpen;  // ms, the platform program's SQLite load and store open
};

// The value of the first line "<name>\t<number>" of a file, waited for (bounded).
std::optional<std::int64_t> waitForNumberLine(const std::wstring& path, const std::string& name) {
  for (DWORD waited = 0; waited < kTraceWaitMs; waited += 10) {
    std::string text;
    vell::testing::readFile(path, text);
    const std::size_t at = text.find(name + "\t");
    const std::size_t end = at == std::string::npos ? at : text.find('\n', at);
    if (end != std::string::npos) return std::atoll(text.c_str() + at + name.size() + 1);
    Sleep(10);
  }
  return std::nullopt;
}

// A bare program beside this one, timed to its visible window of
// `windowClass`, then closed; `storeFile` (when not empty) is the store that
// the platform program opens after its first frame.
BareRun bareStart(const wchar_t* program, const wchar_t* windowClass, const std::wstring& tracePath,
                  const std::wstring& storeFile = {}) {
  BareRun run;
  ProgramRun bare;
  LARGE_INTEGER begin;
  QueryPerformanceCounter(&begin);
  EnvironmentChanges changes{{L"VELL_STARTUP_TRACE", tracePath}};
  if (!storeFile.empty()) changes[L"VELL_PLATFORM_STORE"] = storeFile;
  if (!bare.start({}, changes, besideThisProgram(program))) return run;
  for (int i = 0; i < 60000; ++i) {
    if (vell::testing::findWindowOfProcess(bare.pid(), windowClass, true) != nullptr) {
      run.toVisible = millisecondsSince(begin);
      break;
    }
    Sleep(1);
  }
  run.traced = waitForTraceLines(tracePath, {StartupStep::ProcessCreated, StartupStep::FirstChromeFrame}, run.trace);
  if (!storeFile.empty()) {
    if (auto microseconds = waitForNumberLine(tracePath, "bookmark_store_open")) run.storeOpen = *microseconds / 1000.0;
  }
  HWND window = vell::testing::findWindowOfProcess(bare.pid(), windowClass);
  if (window != nullptr) PostMessageW(window, WM_CLOSE, 0, 0);
  DWORD code = 0;
  bare.waitForExit(code);
  return run;
}

// ---- The per-step table ----

// Who spends a step's time. The platform's steps are its own calls with
// nothing of ours around them but their arguments (the loader, the
// libraries, the font collection, the windows and the first paint of the
// Direct2D render target); the engine's is its loading and, in the core's
// last step, its first view with the content process launch.
enum class Owner { Ours, Platform, Engine };

Owner ownerOf(StartupStep step) {
  switch (step) {
    case StartupStep::ProcessCreated:
    case StartupStep::ShellLibraries:
    case StartupStep::TextFormats:
    case StartupStep::LowMemoryNotification:
    case StartupStep::WindowClasses:
    case StartupStep::MainWindow:
    case StartupStep::ChildWindows:
    case StartupStep::WindowShown:
      return Owner::Platform;
    case StartupStep::WebEngine:
      return Owner::Engine;
    default:
      return Owner::Ours;
  }
}

const char* ownerName(Owner owner) {
  switch (owner) {
    case Owner::Platform: return "platform";
    case Owner::Engine: return "engine";
    case Owner::Ours: return "ours";
  }
  return "?";
}

// The steps of one start in the order they run; each one's time is from
// the end of the one before (the process entry for the first shell step).
std::vector<StartupStep> sequence() {
  std::vector<StartupStep> steps;
  for (std::size_t i = 0; i <= static_cast<std::size_t>(StartupStep::CoreStarted); ++i) {
    steps.push_back(static_cast<StartupStep>(i));
  }
  return steps;
}

// Milliseconds each step took in one start; the core's last step is split
// at its first engine view (the part before it is counted as the engine's).
struct StepTimes {
  std::vector<std::optional<double>> duration = std::vector<std::optional<double>>(kStartupStepCount);
  double total = 0;  // process creation to the end of the shell's last step
  double ours = 0;
  std::optional<double> engineView;  // from the end of the pinned tabs to the first view
};

StepTimes stepTimesOf(const Trace& trace) {
  StepTimes times;
  std::int64_t previous = 0;
  for (StartupStep step : sequence()) {
    if (!trace.has(step)) continue;
    const std::int64_t end = trace.time(step);
    const double milliseconds = step == StartupStep::ProcessCreated ? -end / 1000.0 : (end - previous) / 1000.0;
    times.duration[static_cast<std::size_t>(step)] = milliseconds;
    if (step != StartupStep::ProcessCreated) previous = end;
  }
  if (trace.has(StartupStep::ProcessCreated) && trace.has(StartupStep::CoreStarted)) {
    times.total = (trace.time(StartupStep::CoreStarted) - trace.time(StartupStep::ProcessCreated)) / 1000.0;
  }
  for (StartupStep step : sequence()) {
    const auto& duration = times.duration[static_cast<std::size_t>(step)];
    if (duration && ownerOf(step) == Owner::Ours) times.ours += *duration;
  }
  const StartupStep view = StartupStep::FirstEngineView;
  if (trace.has(view) && !trace.skipped[static_cast<std::size_t>(view)] && trace.has(StartupStep::PinnedTabs)) {
    times.engineView = (trace.time(view) - trace.time(StartupStep::PinnedTabs)) / 1000.0;
    times.ours -= *times.engineView;
  }
  return times;
}

struct Column {
  std::vector<StepTimes> runs;
  std::vector<Trace> traces;

  std::optional<double> medianDuration(StartupStep step) const {
    std::vector<double> values;
    for (const StepTimes& run : runs) {
      if (const auto& d = run.duration[static_cast<std::size_t>(step)]) values.push_back(*d);
    }
    if (values.empty()) return std::nullopt;
    return median(values);
  }
  std::optional<double> medianEnd(StartupStep step) const {
    std::vector<double> values;
    for (const Trace& trace : traces) {
      if (trace.has(step)) values.push_back(trace.time(step) / 1000.0);
    }
    if (values.empty()) return std::nullopt;
    return median(values);
  }
  bool skippedInAll(StartupStep step) const {
    for (const Trace& trace : traces) {
      if (!trace.skipped[static_cast<std::size_t>(step)]) return false;
    }
    return !traces.empty();
  }
  double medianOf(double StepTimes::*field) const {
    std::vector<double> values;
    for (const StepTimes& run : runs) values.push_back(run.*field);
    return median(values);
  }
  std::optional<double> medianEngineView() const {
    std::vector<double> values;
    for (const StepTimes& run : runs) {
      if (run.engineView) values.push_back(*run.engineView);
    }
    if (values.empty()) return std::nullopt;
    return median(values);
  }
  // The first painted frame, from the process's creation.
  std::optional<double> medianFirstFrame() const {
    std::vector<double> values;
    for (const Trace& trace : traces) {
      if (trace.has(StartupStep::FirstChromeFrame) && trace.has(StartupStep::ProcessCreated)) {
        values.push_back((trace.time(StartupStep::FirstChromeFrame) - trace.time(StartupStep::ProcessCreated)) / 1000.0);
      }
    }
    if (values.empty()) return std::nullopt;
    return median(values);
  }
};

void printCell(const Column& column, StartupStep step) {
  const auto duration = column.medianDuration(step);
  const double total = column.medianOf(&StepTimes::total);
  if (column.skippedInAll(step)) {
    std::printf(" %9s %8s %6s", "skipped", "", "");
  } else if (duration && total > 0) {
    std::printf(" %9.1f %8.2f %5.1f%%", *column.medianEnd(step), *duration, 100.0 * *duration / total);
  } else if (duration) {
    std::printf(" %9.1f %8.2f %6s", *column.medianEnd(step), *duration, "");
  } else {
    std::printf(" %9s %8s %6s", "-", "", "");
  }
}

void printEvent(const Column& column, StartupStep step) {
  const auto end = column.medianEnd(step);
  if (column.skippedInAll(step)) {
    std::printf(" %9s %8s %6s", "skipped", "", "");
  } else if (end) {
    std::printf(" %9.1f %8s %6s", *end, "", "");
  } else {
    std::printf(" %9s %8s %6s", "-", "", "");
  }
}

void printStepTable(const std::vector<std::pair<const char*, const Column*>>& columns) {
  std::printf("\nper step (medians; end: ms from process entry; step: ms since the step before; share: of the time\n"
              "from process creation to the end of the shell's last step; \"platform calls\": the bare program\n"
              "making the same platform calls, under the names of the browser's steps that make them):\n");
  std::printf("%-34s %-8s", "", "");
  for (const auto& column : columns) std::printf(" %-25s", column.first);
  std::printf("\n%-34s %-8s", "step", "owner");
  for (std::size_t i = 0; i < columns.size(); ++i) std::printf(" %9s %8s %6s", "end", "step", "share");
  std::printf("\n");
  for (StartupStep step : sequence()) {
    const std::string label = step == StartupStep::ProcessCreated ? "process creation to entry (loader)"
                                                                  : std::string(vell::startupStepName(step));
    std::printf("%-34s %-8s", label.c_str(), ownerName(ownerOf(step)));
    for (const auto& column : columns) printCell(*column.second, step);
    std::printf("\n");
  }
  for (StartupStep step : {StartupStep::FirstEngineView, StartupStep::FirstChromeFrame}) {
    std::printf("%-34s %-8s", std::string(vell::startupStepName(step)).c_str(), "event");
    for (const auto& column : columns) printEvent(*column.second, step);
    std::printf("\n");
  }
}

// The platform's steps of the browser against the same calls alone.
void printPlatformShare(const Column& browser, const Column& calls) {
  double steps = 0;
  double alone = 0;
  for (StartupStep step : sequence()) {
    const auto mine = browser.medianDuration(step);
    const auto theirs = calls.medianDuration(step);
    if (ownerOf(step) != Owner::Platform || !mine || !theirs) continue;
    steps += *mine;
    alone += *theirs;
  }
  std::printf("the platform's steps, empty profile: %.1f ms; the same calls in the bare program: %.1f ms\n", steps,
              alone);
}

void printOwnTime(const char* label, const Column& column) {
  const auto view = column.medianEngineView();
  std::printf("%s: creation to the end of the shell's last step %.1f ms; the steps that are ours %.1f ms", label,
              column.medianOf(&StepTimes::total), column.medianOf(&StepTimes::ours));
  if (view) std::printf(" (not counted: the engine's first view, %.1f ms)", *view);
  std::printf("\n");
}

}  // namespace

// Under Wine the first paints start Direct3D on a software OpenGL: the
// shown window's paint (the shell's 18th step), and the paint after the
// core's start that tries the chrome device and then paints through the
// render target. Left out here, with the loader's time beyond the bare
// window's: what remains is the time a platform whose drawing starts as
// fast as the bare window's would show, at this machine's speed.
void printWithoutWinesDrawingStart(const Column& empty, double toMark, double bareVisible, double bareLoader,
                                   double bareFirstPaint) {
  const auto shown = empty.medianDuration(StartupStep::WindowShown);
  const auto loader = empty.medianDuration(StartupStep::ProcessCreated);
  const auto frame = empty.medianFirstFrame();
  const auto coreStarted = empty.medianEnd(StartupStep::CoreStarted);
  const auto frameEnd = empty.medianEnd(StartupStep::FirstChromeFrame);
  if (!shown || !loader || !frame || !coreStarted || !frameEnd) return;
  const double loaderBeyondBare = *loader - bareLoader;
  const double mark = toMark - *shown - loaderBeyondBare;
  const double firstFrame = *frame - *shown - (*frameEnd - *coreStarted) - loaderBeyondBare;
  std::printf("empty profile without the first paints' Direct2D/Direct3D start and the loader's time beyond the bare\n"
              "window's: to the single-instance mark %.1f ms (ratio %.2f), to the first chrome frame %.1f ms (ratio %.2f)\n",
              mark, mark / bareVisible, firstFrame, firstFrame / bareFirstPaint);
}

void addRun(Column& column, const Trace& trace) {
  column.runs.push_back(stepTimesOf(trace));
  column.traces.push_back(trace);
}

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 9;
  vell::testing::TemporaryFolder folder;
  std::vector<double> bareVisible, bareFirstPaint, bareLoader, emptyMark, fullMark;
  Column empty, full, calls;
  std::vector<double> restoredTabs, storeOpen;
  const std::wstring fullProfile = folder.join(L"full");
  CreateDirectoryW(fullProfile.c_str(), nullptr);
  for (int i = 0; i < runs; ++i) {
    const std::wstring n = std::to_wstring(i);
    BareRun bare = bareStart(L"bare_window.exe", L"VellBareWindow", folder.join(L"bare" + n + L".trace"));
    bareVisible.push_back(bare.toVisible);
    if (bare.traced) {
      bareLoader.push_back(-bare.trace.time(StartupStep::ProcessCreated) / 1000.0);
      bareFirstPaint.push_back(
          (bare.trace.time(StartupStep::FirstChromeFrame) - bare.trace.time(StartupStep::ProcessCreated)) / 1000.0);
    }
    BareRun platform = bareStart(L"startup_platform_calls.exe", L"VellPlatformWindow",
                                 folder.join(L"calls" + n + L".trace"), fullProfile + L"\\bookmarks.sqlite3");
    if (platform.traced) addRun(calls, platform.trace);
    if (platform.storeOpen) storeOpen.push_back(*platform.storeOpen);

    BrowserRun emptyRun = browserStart(folder.join(L"empty" + n), folder.join(L"empty" + n + L".trace"));
    emptyMark.push_back(emptyRun.toMark);
    if (emptyRun.traced) addRun(empty, emptyRun.trace);

    // The files are written anew for each start (its shut-down rewrites the
    // session); the stores that the first start created stay, as for a user.
    writeFullProfile(fullProfile);
    BrowserRun fullRun = browserStart(fullProfile, folder.join(L"full" + n + L".trace"), true);
    fullMark.push_back(fullRun.toMark);
    if (fullRun.traced) addRun(full, fullRun.trace);
    // The tabs the browser held after start-up, as its shut-down saved them.
    restoredTabs.push_back(savedTabs(fullProfile + L"\\last-session.json"));
  }
  const double baseline = median(bareVisible);
  std::printf("runs: %d (traced: empty %zu, full %zu, platform calls %zu)\n", runs, empty.traces.size(),
              full.traces.size(), calls.traces.size());
  std::printf("bare window:   median %.1f ms to its visible window (%.1f ms of it from process creation to entry)\n",
              baseline, median(bareLoader));
  std::printf("empty profile: median %.1f ms to the single-instance mark (ratio %.2f)\n", median(emptyMark),
              median(emptyMark) / baseline);
  std::printf("full files:    median %.1f ms to the single-instance mark (ratio %.2f)\n", median(fullMark),
              median(fullMark) / baseline);
  std::printf("full files: %.0f of the session's %d tabs saved at shut-down beside the pinned ones (median; %s)\n",
              median(restoredTabs), kSessionTabs,
              std::getenv("VELL_FIXTURE_PORT") != nullptr ? "the fixture server answered the active tab's load"
                                                          : "no fixture server: the active tab's load failed");
  const auto firstFrame = empty.medianFirstFrame();
  if (firstFrame && !bareFirstPaint.empty()) {
    std::printf("first painted frame from process creation: empty profile %.1f ms, bare window %.1f ms (ratio %.2f)\n",
                *firstFrame, median(bareFirstPaint), *firstFrame / median(bareFirstPaint));
  }
  if (const auto callsFrame = calls.medianFirstFrame()) {
    std::printf("the bare program's first frame through a Direct2D device-context render target: %.1f ms\n",
                *callsFrame);
  }
  printStepTable({{"empty profile", &empty}, {"full files", &full}, {"platform calls alone", &calls}});
  if (!storeOpen.empty()) {
    std::printf("SQLite's load and the bookmarks store's open alone (the bare program): %.1f ms; the browser's last\n"
                "shell step, which holds the bookmark bar's first read with full files: %.1f ms\n",
                median(storeOpen), full.medianDuration(StartupStep::CoreStarted).value_or(-1));
  }
  printOwnTime("empty profile", empty);
  printOwnTime("full files", full);
  if (!storeOpen.empty()) {
    std::printf("full files, the steps that are ours without SQLite's load and the store's open: %.1f ms\n",
                full.medianOf(&StepTimes::ours) - median(storeOpen));
  }
  printPlatformShare(empty, calls);
  printWithoutWinesDrawingStart(empty, median(emptyMark), baseline, median(bareLoader), median(bareFirstPaint));
  return 0;
}
