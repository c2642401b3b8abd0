// One recording fake per neighbour of the browser core, shared by the core's
// tests, and a fixture that builds a core over them. The fake engine counts
// references: releasing a session state twice, or leaving views or states
// alive at the end, fails the test.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/clock.h"
#include "core/browser_core.h"
#include "core/core_services.h"
#include "core/tab_events.h"
#include "core/tab_life_cycle.h"
#include "pluginhost/plugin_host.h"
#include "tests/pluginhost/memory_files.h"

namespace vell {

// The fake engine's view.
struct EngineView {
  // Given at creation and written into the recorded calls, so a test can tell which tab a call was
  // for.
  std::uint64_t tabId;
  // Tests name this id in FakePlatform's exited or unopenable sets to end or hide the view's
  // process.
  std::uint32_t pid;
  bool builtin;
  bool shown;
  bool muted;      // the tab's own mute (setSiteMuted)
  bool ruleMuted;  // the muted-sites rule (read by isTabMuted)
  // The fake only reads this; a test sets it to make a tab count as playing.
  bool mediaActive;
  bool resourceClientOn;
  // Set with the inspector. When the inspector closes it takes the value of viewportOn.
  bool developerTools;
  std::uint32_t zoomPercent;
  // Zero on a new view and 1 once a session state has been restored into it.
  std::uint32_t navigationAbility;
  // The last address accepted for loading, or the page of a restored state. It says nothing about
  // a commit: activeUrl and committedUrl change in commitPage.
  std::string loadedUrl;
  std::string title;
  // Read by copyTitleAndUrl, whereas committedUrl serves copyCommittedUrl and copySessionState.
  // commitPage sets both to the same text, but a test can make them differ.
  std::string activeUrl;
  std::string committedUrl;
  std::string document;
  // The tab tools' view state.
  std::uint32_t mediaBits;
  bool inspectorOpen;
  bool pickerActive;
  bool viewportOn;
};

// The fake engine's session state.
struct EngineSessionState {
  // Starts at 1 for the caller of copySessionState; the state is freed when a release brings it to
  // 0.
  int references;
  // The committed address at the time of the copy. Later commits in the view do not change it.
  std::string page;
};

namespace test {

// Calls are recorded and answered at once, without a web process behind them. Results a real page
// would send later, such as page source or an article, have to be fed in by the test as events.
class FakeEngine final : public CoreEngine {
 public:
  ~FakeEngine() override;
  // The engine as a whole.
  const char* loadWebEngine() override {
    // Counted even when the load fails. The returned message points into failure, so it holds only
    // until a test changes that string.
    engineLoads += 1;
    return failure.empty() ? nullptr : failure.c_str();
  }
  void shutdownWebEngine() override { shutdowns += 1; }
  void setDeveloperExtras(bool on) override { developerExtras.push_back(on); }
  bool setRequestPolicy(const char* requestRules, const char* script) override {
    // Recorded even when the policy is refused, so a test can check the text sent as well as the
    // core's reaction. Neither argument may be null, as both are made into strings.
    policies.push_back(std::string(requestRules) + "|" + script);
    return acceptsPolicy;
  }
  void clearMemoryCaches() override { cacheClears += 1; }
  void tickInspectors() override {}
  void pollLinkDownload(std::uint64_t) override {}
  bool hasRequestFilterBundle() override { return bundleLoaded; }
  bool hasResourceLoadClient() override { return resourceLoadClient; }
  bool canDeleteSiteCookies() override { return siteCookieDeletion; }
  std::uint32_t clearWebsiteData(std::uint32_t flags) override {
    calls.push_back("clearWebsiteData " + std::to_string(flags));
    // Hands back the same flags, as if everything asked for had been cleared.
    return flags;
  }
  bool hasNotificationManager() override { return notificationManager; }
  void setNotificationPermission(const char* origin, std::uint32_t decision) override {
    calls.push_back("notificationPermission " + std::string(origin) + " " + std::to_string(decision));
  }

  // Views.
  EngineView* createWebPageView(std::uint64_t tabId) override;
  EngineView* createBuiltinPageView(std::uint64_t tabId, const char* pluginId, const char* address) override;
  void destroyWebView(EngineView* view) override;
  void showWebView(EngineView* view, bool show) override;
  bool loadBuiltinPage(EngineView* view, const char* document) override;
  bool runScriptInView(EngineView* view, const char* script) override {
    // The script is kept as text and not run, so its effects on a page have to be imitated by the
    // test.
    scripts.push_back(std::to_string(view->tabId) + " " + script);
    return true;
  }
  std::uint32_t webProcessId(EngineView* view) override;
  bool loadUrl(EngineView* view, const char* address) override;
  void goBack(EngineView* view) override { calls.push_back("back " + std::to_string(view->tabId)); }
  void goForward(EngineView* view) override { calls.push_back("forward " + std::to_string(view->tabId)); }
  void reloadPage(EngineView* view) override { calls.push_back("reload " + std::to_string(view->tabId)); }
  void reloadFromOrigin(EngineView* view) override {
    calls.push_back("reloadFromOrigin " + std::to_string(view->tabId));
  }
  std::uint32_t navigationAbility(EngineView* view) override;
  void copyTitleAndUrl(EngineView* view, ViewTitleAndUrl& out) override;
  bool copyCommittedUrl(EngineView* view, char (&out)[4097]) override;
  EngineSessionState* copySessionState(EngineView* view) override;
  bool restoreSessionState(EngineView* view, EngineSessionState* state) override;
  EngineSessionState* retainSessionState(EngineSessionState* state) override;
  void releaseSessionState(EngineSessionState* state) override;
  void setSiteMuted(EngineView* view, bool muted) override;
  // Writes ruleMuted, the flag isTabMuted reads. setSiteMuted writes the separate muted flag, so
  // the two kinds of mute can be checked apart.
  void setTabMuted(EngineView* view, bool muted) override { view->ruleMuted = muted; }
  bool isTabMuted(EngineView* view) override;
  bool isMediaActive(EngineView* view) override;
  std::uint32_t mediaStateBits(EngineView* view) override { return view->mediaBits; }
  bool controlMedia(EngineView* view, std::uint64_t requestId, std::string_view action) override;
  // True means only that the request was taken; the fake produces no source text for the request
  // number.
  bool requestPageSource(EngineView* view, std::uint64_t requestNumber) override {
    calls.push_back("pageSource " + std::to_string(view->tabId) + " " + std::to_string(requestNumber));
    return true;
  }
  bool isMainResourceHtml(EngineView*) override { return true; }
  bool requestMainResource(EngineView* view, std::uint64_t requestNumber) override {
    calls.push_back("mainResource " + std::to_string(view->tabId) + " " + std::to_string(requestNumber));
    return true;
  }
  bool readArticle(EngineView* view, std::uint64_t requestNumber, const char*) override {
    calls.push_back("readArticle " + std::to_string(view->tabId) + " " + std::to_string(requestNumber));
    return true;
  }
  // The direction shows only as a suffix: a forward search ends with the text itself, a backward
  // one with " back".
  void findInPage(EngineView* view, const char* text, bool backwards) override {
    calls.push_back("find " + std::to_string(view->tabId) + " " + text + (backwards ? " back" : ""));
  }
  void hideFindResults(EngineView* view) override;
  std::uint32_t getZoomPercent(EngineView* view) override { return view->zoomPercent; }
  void setZoomPercent(EngineView* view, std::uint32_t percent) override;
  bool setViewResourceClient(EngineView* view, bool on) override;
  bool hasDeveloperToolsOpen(EngineView* view) override { return view->developerTools; }
  bool stopElementPicker(EngineView* view) override;
  bool closeInspector(EngineView* view) override;
  bool showInspector(EngineView* view, std::uint32_t panel, std::uint32_t placement) override;
  bool isResponsiveViewportOn(EngineView* view) override { return view->viewportOn; }
  std::uint32_t applyResponsiveViewport(EngineView* view, const char* ownerId, std::uint32_t width,
                                        std::uint32_t height, std::int32_t fit) override;
  // Only records the call; viewportOn in the views stays as it was.
  void resetResponsiveViewports() override { calls.push_back("resetViewports"); }

  // The engine's side of a page: what the view now shows.
  void commitPage(EngineView* view, const std::string& url, const std::string& title);

  std::size_t liveViews() const { return views_.size(); }
  std::size_t liveStates() const;
  bool isLive(const EngineSessionState* state) const;
  // Views and states still alive (call before the core is destroyed, after shut-down).
  void expectNothingAlive() const;

  // Steering.
  std::string failure;  // the loader's message; empty loads
  bool acceptsPolicy = true;
  // These four answer questions about what the engine can do. They start as true, so a test
  // switches one off to reach the core's fallback.
  bool bundleLoaded = true;
  bool resourceLoadClient = true;
  bool siteCookieDeletion = true;
  bool notificationManager = true;
  // Makes both kinds of view creation return null.
  bool failCreate = false;
  // Makes copying a state return null even for a view with a committed page.
  bool failCopySession = false;
  // The state stays alive after the refused restore, so the core must still release it.
  bool failRestore = false;
  bool refuseLoad = false;
  // The document is then not stored in the view, which keeps the one it had.
  bool failBuiltinDocument = false;
  // The id the next view gets. A test can set it to choose a view's process.
  std::uint32_t nextPid = 100;
  bool newViewsShareProcess = false;
  // Titles longer than the engine's limit are cut to 512 bytes, at a character.
  bool cutTitlesAtCharacter = true;
  bool refuseMediaMessages = false;
  bool refuseInspector = false;

  int engineLoads = 0;
  int shutdowns = 0;
  int cacheClears = 0;
  std::vector<bool> developerExtras;
  std::vector<std::string> policies;  // request rules text, "|", script
  // Counts web pages and built-in pages alike. Created minus destroyed equals liveViews().
  int created = 0;
  int destroyed = 0;
  // Any value other than 0 also fails expectNothingAlive at the end of the test.
  int doubleReleases = 0;
  int retained = 0;
  // Holds refused loads too, in the order they were asked for.
  std::vector<std::string> loads;
  std::vector<std::string> scripts;  // tab id and script
  // Counts every call, including one that sets the value the view already has.
  int resourceClientCalls = 0;
  // "<tab id> <request id> <action>" per posted media action.
  std::vector<std::string> mediaMessages;
  // Navigation, reload, inspector, find and viewport calls by name ("back <tab id>", ...).
  std::vector<std::string> calls;
  // The tabs whose view was shown, in order: a view shown in the foreground takes the focus.
  std::vector<std::uint64_t> shownTabs;

 private:
  // These sets own their contents: an entry leaves when its view is destroyed or its state loses
  // the last reference, and the destructor deletes the rest.
  std::set<EngineView*> views_;
  std::set<EngineSessionState*> states_;
};

// Keeps just enough window state to answer the core's questions: theme, focus mode and full screen
// read back what was last set. Dialogs and toasts are stored as "title|text".
class FakeWindow final : public CoreWindow {
 public:
  bool isPrivateWindow() const override { return privateWindow; }
  void showInfoDialog(std::string_view title, std::string_view text) override {
    dialogs.push_back(std::string(title) + "|" + std::string(text));
  }
  void showToast(std::string_view title, std::string_view text) override {
    toasts.push_back(std::string(title) + "|" + std::string(text));
  }
  void showMessageDialog(std::string_view text) override { messages.emplace_back(text); }
  bool showConfirmDialog(std::string_view title, std::string_view text) override {
    confirmations.push_back(std::string(title) + "|" + std::string(text));
    // Runs before the answer is read, so a test can close tabs while the dialog is up, or even
    // change confirmAnswer from inside the callback.
    if (duringConfirm) duringConfirm();  // the dialog's nested loop
    return confirmAnswer;
  }
  void refreshTabStrip() override { tabStripRefreshes += 1; }
  void updateTabStrip(bool) override { tabStripUpdates += 1; }
  void refreshBookmarkBar() override { bookmarkBarRefreshes += 1; }
  void focusAddressBox() override {
    // Focusing the address box ends full screen, as does turning blank-tab mode on; turning
    // blank-tab mode off leaves full screen alone.
    fullScreen = false;
    addressFocused += 1;
  }
  void setAddressText(std::string_view address, bool) override { addressText = std::string(address); }
  void setContentStatusText(std::string_view text) override { statusText = std::string(text); }
  void setBlankTabMode(bool on) override {
    if (on) fullScreen = false;
    blankMode = on;
  }
  // Returns whether the find bar had the focus, which the test decides through focusInFindBar. It
  // counts the call but does not change findBarShown.
  bool hideFindBar() override {
    findBarHidden += 1;
    return focusInFindBar;
  }
  // Counts first and then returns, so the first call gives 1 and no call gives 0.
  std::uint64_t showTabSearchPalette() override { return ++tabSearches; }
  bool showFindBar() override { return findBarShown = true; }
  void setFindMatchCount(std::string_view text, std::uint32_t count) override {
    findMatches = std::string(text) + " " + std::to_string(count);
  }
  // The pickers answer with `pickedPath` (1), or 0 when it is empty.
  int pickSavePagePath(std::string_view, char (&path)[4097], bool& replace) override;
  int pickDownloadFolder(std::string_view, char (&folder)[4097]) override;
  int pickBookmarksHtmlFile(bool, char* path, std::size_t capacity) override;
  void setGdiChrome(bool on) override { gdiChrome = on; }
  bool isDarkTheme() override { return darkTheme; }
  bool isFocusMode() override { return focusMode; }
  bool setChromeTheme(bool dark, bool focus) override {
    // Leaving focus mode in the dark theme is recorded as "dark", entering it as "dark focus". The
    // call is listed even when nothing changes.
    themeChanges.push_back(std::string(dark ? "dark" : "light") + (focus ? " focus" : ""));
    darkTheme = dark;
    focusMode = focus;
    return true;
  }
  // Returns the state after the switch: 1 when full screen is now on, 0 when it is now off.
  int toggleFullScreen() override { return (fullScreen = !fullScreen) ? 1 : 0; }
  void leaveFullScreen() override { fullScreen = false; }
  // The request is only noted, so the test keeps running and can check the exit code.
  void quitBrowser(int exitCode) override { quits.push_back(exitCode); }

  bool privateWindow = false;
  bool focusInFindBar = false;
  bool confirmAnswer = false;
  std::function<void()> duringConfirm;
  bool focusMode = false;
  bool darkTheme = false;
  bool fullScreen = false;
  // One path serves all three pickers. Left empty, it acts as a cancelled dialog.
  std::string pickedPath;

  std::vector<std::string> dialogs;
  std::vector<std::string> toasts;
  std::vector<std::string> messages;
  std::vector<std::string> confirmations;
  std::vector<std::string> themeChanges;  // "dark" or "light", then " focus" in focus mode
  int tabStripRefreshes = 0;
  int tabStripUpdates = 0;
  int bookmarkBarRefreshes = 0;
  int addressFocused = 0;
  int findBarHidden = 0;
  std::uint64_t tabSearches = 0;
  std::string addressText;
  std::string statusText;
  bool blankMode = false;
  bool gdiChrome = false;
  bool findBarShown = false;
  std::string findMatches;  // text and count
  std::vector<int> quits;
};

// Time, processes and files are plain members. The clocks stand still until a test moves them, so
// checks on elapsed time do not depend on how fast the test runs.
class FakePlatform final : public CorePlatform {
 public:
  std::uint32_t currentProcessId() override { return 77; }
  std::uint64_t processStartTime(std::uint32_t) override { return 5; }
  std::string_view programFolder() override { return program; }
  std::string_view profileFolder() override { return profile; }
  bool isLowMemory() override { return lowMemory; }
  bool appendLine(const char* path, std::string_view line) override {
    // Lines are joined as they come with no separator added, so the caller has to supply line
    // ends.
    appended[path] += std::string(line);
    return true;
  }
  bool copyTextToClipboard(std::string_view text) override;
  bool saveFileAtomic(std::string_view path, std::string_view bytes, bool) override {
    // Saving to the same path again replaces the bytes, so the map shows the last save and not how
    // many there were.
    saved[std::string(path)] = std::string(bytes);
    return true;
  }
  bool restartAsPrivateWindow() override {
    privateRestarts += 1;
    return true;
  }
  DefaultBrowserSettingsResult openDefaultBrowserSettings() override { return DefaultBrowserSettingsResult::Opened; }
  std::int64_t unixTimeMs() override { return now; }
  std::uint64_t monotonicMicros() override { return micros; }
  std::uint64_t openProcessForWait(std::uint32_t pid) override;
  // Goes from handle to process id to the exited set: if handle 0x40 was opened for process 100,
  // it reports an exit once the test puts 100 into exited.
  bool hasProcessExited(std::uint64_t handle) override { return exited.count(handlePids[handle]) != 0; }
  void closeProcessHandle(std::uint64_t handle) override;
  std::size_t walkProcessTree(ProcessMemorySampleEntry* samples, std::size_t capacity) override;

  std::string program = "/app";
  std::string profile = "/profile";
  bool lowMemory = false;
  std::map<std::string, std::string> appended;
  std::string clipboard;
  bool clipboardFails = false;
  std::map<std::string, std::string> saved;  // path, bytes
  int privateRestarts = 0;
  std::int64_t now = 1760000000000;
  std::uint64_t micros = 5000000;
  std::set<std::uint32_t> exited;
  // Processes in this set get handle 0, as if they could not be opened.
  std::set<std::uint32_t> unopenable;
  std::map<std::uint64_t, std::uint32_t> handlePids;  // open handles
  // The samples walkProcessTree hands out, cut to the caller's capacity when there are more.
  std::vector<ProcessMemorySampleEntry> tree;
  int closed = 0;

 private:
  // Starts above 0 because 0 means failure, and is never reused, so a closed handle cannot match a
  // newer one.
  std::uint64_t nextHandle_ = 0x40;
};

// Stores visits and plug-in settings in memory. Settings written through it can be read back,
// while a rename is only listed and leaves the stored visit as it was.
class FakeProfile final : public CoreProfile {
 public:
  struct Visit {
    std::string url;
    std::string title;
    std::int64_t at;
  };
  std::optional<std::uint32_t> recordVisit(std::string_view address, std::string_view title,
                                           std::int64_t visitedAtMs) override;
  void renameVisit(std::uint32_t id, std::string_view address, std::string_view title) override;
  std::optional<std::size_t> buildSearchUrl(const SearchConfig& config, std::string_view text,
                                            char (&out)[kSearchAddressCapacity], bool useConfiguration) override;
  std::uint32_t zoomPercentForOrigin(std::string_view origin) override;
  void applySiteMuteToView(EngineView* view, bool internalPage) override {
    // Records the request without muting the view, so tests check that the rule was asked for, not
    // its result.
    siteMuteApplied += 1;
    siteMuteViews.push_back({view, internalPage});
  }
  void reportNotificationRules(bool storedDecisions) override { notificationReports.push_back(storedDecisions); }
  void runUserScriptsAtFinish(EngineView*) override { userScriptRuns += 1; }
  Result<const json::Value*> readPluginSettings(Arena& arena, std::string_view pluginId) override;
  Status writePluginSettings(Arena& arena, std::string_view pluginId, const json::Value& value) override;

  std::vector<Visit> visits;
  // Each entry is the visit id, the address and the new title, parted by spaces.
  std::vector<std::string> renames;
  std::vector<std::string> searches;  // text and the provider flag
  // Keyed by origin text. An origin without an entry reads as 0, which stands for no stored zoom.
  std::map<std::string, std::uint32_t> zoom;
  int siteMuteApplied = 0;
  std::vector<std::pair<EngineView*, bool>> siteMuteViews;  // view, internal page
  std::vector<bool> notificationReports;                     // stored decisions or deny
  int userScriptRuns = 0;
  std::map<std::string, std::string> objects;  // the plug-ins' settings objects
  // Makes a settings write fail before the stored object is touched.
  bool failWrites = false;
};

// Notes which plug-in commands the core wanted to start. No plug-in code runs, so a recorded run
// has no effect on tabs or window.
class FakeRuns final : public CoreRuns {
 public:
  bool startPluginRun(std::size_t slot, std::size_t command, RunKind kind, const CommandTabContext& tab) override;
  bool startTabMoveRun(std::size_t slot, std::size_t command, const CommandTabContext& tab,
                       const TabMove& move) override;
  bool startUserPluginCommand(std::size_t slot, std::size_t command, const CommandTabContext& tab) override;
  bool runPluginCommandForTab(std::string_view pluginId, std::string_view commandId, const CommandTabContext& tab,
                              const RunOptions& options) override;
  // No plug-in slots stand behind the fake, so the tick's pump has nothing to serve.
  std::size_t pluginSlotCount() override { return 0; }
  std::optional<ReadyRequest> takeReadyRequest(std::size_t slot) override;
  void answerRequest(const ReadyRequest&, std::optional<std::string_view>) override {}
  void finishEndedRun(std::size_t, const CommandTabContext&) override {}
  // Only the tab id is kept from the context; slot and command are indexes into the plug-in table
  // and the slot's commands.
  struct Start {
    std::size_t slot;
    std::size_t command;
    RunKind kind;
    std::uint64_t tabId;
  };
  std::vector<Start> starts;
  // Filled by startUserPluginCommand alone. These runs do not appear in starts.
  std::vector<Start> userCommands;
  std::vector<TabMove> tabMoves;           // of the drop runs, also in starts
  std::vector<std::string> namedCommands;  // "<plug-in id> <command id> <tab id>"
  // Turns away plug-in runs, tab move runs and named commands before they are recorded.
  // startUserPluginCommand does not look at it.
  bool refuse = false;
};

// A core over the fakes, with a plug-in table of its own.
class CoreTest : public ::testing::Test {
 protected:
  CoreTest();
  ~CoreTest() override;

  // A program-folder plug-in that provides and holds `permissions`.
  std::size_t addPlugin(const std::string& id, std::initializer_list<Permission> permissions,
                        bool subscribesTabsChanged = false);
  // The usual providers: closed tabs, session, history, tabs.read listener.
  void addStandardPlugins();

  // Takes a position in the table, not a tab id. Positions can shift when tabs close, so keep the
  // id rather than the reference across such steps.
  TabSlot& tab(std::uint64_t index) { return tabAt(core->tabs, index); }
  // There must be an active tab, since the pointer is followed without a check.
  TabSlot& activeSlot() { return *activeTab(core->tabs); }
  // Opens a tab on `url` and lets the engine commit and finish it with `title`.
  std::uint64_t openLoadedTab(const std::string& url, const std::string& title);
  void commitAndFinish(std::uint64_t index, const std::string& url, const std::string& title);
  // Sends the event the way the engine would, as a plain number with the tab id. Events reach the
  // core only when a test calls this.
  void event(TabEventKind kind, std::uint64_t tabId, const char* text = nullptr) {
    handleViewEvent(*core, static_cast<std::int32_t>(kind), tabId, text);
  }

  ManualClock clock;
  test::MemoryFiles files;
  FakeEngine engine;
  FakeWindow window;
  FakePlatform platform;
  FakeProfile profile;
  FakeRuns runs;
  // The core gets a bare pointer to this host, so the host has to outlive it. The destructor's
  // body destroys the core before any member goes.
  std::unique_ptr<PluginHost> host;
  // Created in the constructor and given back through destroyBrowserCore, so a test must not
  // destroy it itself.
  BrowserCore* core = nullptr;
};

}  // namespace test
}  // namespace vell
