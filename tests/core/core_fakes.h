// One recording fake per browser-core service, shared by the core's tests,
// and a fixture that builds a core over them. The fake engine counts
// references: releasing a session state twice, or leaving views or states
// alive at the end, fails the test.
#pragma once

#include <cstdint>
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
  std::uint64_t tabId;
  std::uint32_t pid;
  bool builtin;
  bool shown;
  bool muted;      // the tab's own mute (setSiteMuted)
  bool ruleMuted;  // the muted-sites rule (read by isTabMuted)
  bool mediaActive;
  bool resourceClientOn;
  bool developerTools;
  std::uint32_t zoomPercent;
  std::uint32_t navigationAbility;
  std::string loadedUrl;
  std::string title;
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
  int references;
  std::string page;
};

namespace test {

class FakeViews final : public TabViews {
 public:
  ~FakeViews() override;
  EngineView* createWebPageView(std::uint64_t tabId) override;
  EngineView* createBuiltinPageView(std::uint64_t tabId, const char* pluginId, const char* address) override;
  void destroyWebView(EngineView* view) override;
  void showWebView(EngineView* view, bool show) override;
  bool loadBuiltinPage(EngineView* view, const char* document) override;
  bool loadUrl(EngineView* view, const char* address) override;
  EngineSessionState* copySessionState(EngineView* view) override;
  bool restoreSessionState(EngineView* view, EngineSessionState* state) override;
  void releaseSessionState(EngineSessionState* state) override;
  void copyTitleAndUrl(EngineView* view, ViewTitleAndUrl& out) override;
  bool copyCommittedUrl(EngineView* view, char (&out)[4097]) override;
  std::uint32_t navigationAbility(EngineView* view) override;
  void setSiteMuted(EngineView* view, bool muted) override;
  bool isTabMuted(EngineView* view) override;
  bool isMediaActive(EngineView* view) override;
  std::uint32_t webProcessId(EngineView* view) override;
  void hideFindResults(EngineView* view) override;
  void setZoomPercent(EngineView* view, std::uint32_t percent) override;
  bool setViewResourceClient(EngineView* view, bool on) override;
  bool hasDeveloperToolsOpen(EngineView* view) override { return view->developerTools; }
  bool runScriptInView(EngineView* view, const char* script) override {
    scripts.push_back(std::to_string(view->tabId) + " " + script);
    return true;
  }

  // The engine's side of a page: what the view now shows.
  void commitPage(EngineView* view, const std::string& url, const std::string& title);

  std::size_t liveViews() const { return views_.size(); }
  std::size_t liveStates() const;
  bool isLive(const EngineSessionState* state) const;
  // Views and states still alive (call before the core is destroyed, after shut-down).
  void expectNothingAlive() const;

  // Steering.
  bool failCreate = false;
  bool failCopySession = false;
  bool failRestore = false;
  bool refuseLoad = false;
  bool failBuiltinDocument = false;
  std::uint32_t nextPid = 100;
  bool newViewsShareProcess = false;
  // Titles longer than the engine's limit are cut to 512 bytes, at a character.
  bool cutTitlesAtCharacter = true;

  int created = 0;
  int destroyed = 0;
  int doubleReleases = 0;
  std::vector<std::string> loads;
  std::vector<std::string> scripts;  // tab id and script
  int resourceClientCalls = 0;

 private:
  std::set<EngineView*> views_;
  std::set<EngineSessionState*> states_;
};

class FakeShell final : public TabShell {
 public:
  bool isPrivateWindow() const override { return privateWindow; }
  void showInfoDialog(std::string_view title, std::string_view text) override {
    dialogs.push_back(std::string(title) + "|" + std::string(text));
  }
  void showToast(std::string_view title, std::string_view text) override {
    toasts.push_back(std::string(title) + "|" + std::string(text));
  }
  void refreshTabStrip() override { tabStripRefreshes += 1; }
  void updateTabStrip(bool) override { tabStripUpdates += 1; }
  void focusAddressBox() override { addressFocused += 1; }
  void setAddressText(std::string_view address, bool) override { addressText = std::string(address); }
  void setContentStatusText(std::string_view text) override { statusText = std::string(text); }
  void setBlankTabMode(bool on) override { blankMode = on; }
  bool hideFindBar() override {
    findBarHidden += 1;
    return focusInFindBar;
  }
  std::uint64_t showTabSearchPalette() override { return ++tabSearches; }
  void appendToFile(const char* path, std::string_view line) override {
    appended[path] += std::string(line);
  }

  bool privateWindow = false;
  bool focusInFindBar = false;
  std::vector<std::string> dialogs;
  std::vector<std::string> toasts;
  int tabStripRefreshes = 0;
  int tabStripUpdates = 0;
  int addressFocused = 0;
  int findBarHidden = 0;
  std::uint64_t tabSearches = 0;
  std::string addressText;
  std::string statusText;
  bool blankMode = false;
  std::map<std::string, std::string> appended;
};

class FakeProcesses final : public ProcessWatcher {
 public:
  std::uint64_t openProcessForWait(std::uint32_t pid) override;
  bool hasProcessExited(std::uint64_t handle) override { return exited.count(handlePids[handle]) != 0; }
  void closeProcessHandle(std::uint64_t handle) override;
  std::size_t walkProcessTree(ProcessMemorySampleEntry* samples, std::size_t capacity) override;

  std::set<std::uint32_t> exited;
  std::set<std::uint32_t> unopenable;
  std::map<std::uint64_t, std::uint32_t> handlePids;  // open handles
  std::vector<ProcessMemorySampleEntry> tree;
  int closed = 0;

 private:
  std::uint64_t nextHandle_ = 0x40;
};

class FakeWallClock final : public WallClock {
 public:
  std::int64_t unixTimeMs() const override { return now; }
  std::uint64_t monotonicMicros() const override { return micros; }
  std::int64_t now = 1760000000000;
  std::uint64_t micros = 5000000;
};

class FakeProfile final : public TabProfile {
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
    siteMuteApplied += 1;
    siteMuteViews.push_back({view, internalPage});
  }
  void reportNotificationRules(bool storedDecisions) override { notificationReports.push_back(storedDecisions); }
  void runUserScriptsAtFinish(EngineView*) override { userScriptRuns += 1; }

  std::vector<Visit> visits;
  std::vector<std::string> renames;
  std::vector<std::string> searches;  // text and the provider flag
  std::map<std::string, std::uint32_t> zoom;
  int siteMuteApplied = 0;
  std::vector<std::pair<EngineView*, bool>> siteMuteViews;  // view, internal page
  std::vector<bool> notificationReports;                     // stored decisions or deny
  int userScriptRuns = 0;
};

class FakeSettings final : public PluginSettingsAccess {
 public:
  Result<const json::Value*> readPluginSettings(Arena& arena, std::string_view pluginId) override;
  Status writePluginSettings(Arena& arena, std::string_view pluginId, const json::Value& value) override;
  std::map<std::string, std::string> objects;
  bool failWrites = false;
};

class FakeRuns final : public RunStarter, public UserCommandStarter {
 public:
  bool startPluginRun(std::size_t slot, std::size_t command, RunKind kind, const CommandTabContext& tab) override;
  bool startUserPluginCommand(std::size_t slot, std::size_t command, const CommandTabContext& tab) override;
  struct Start {
    std::size_t slot;
    std::size_t command;
    RunKind kind;
    std::uint64_t tabId;
  };
  std::vector<Start> starts;
  std::vector<Start> userCommands;
  bool refuse = false;
};

class FakeTabTools final : public TabToolViews {
 public:
  EngineSessionState* retainSessionState(EngineSessionState* state) override;
  bool copyTextToClipboard(std::string_view text) override;
  std::uint32_t mediaStateBits(EngineView* view) override { return view->mediaBits; }
  bool hasRequestFilterBundle() override { return bundleLoaded; }
  bool controlMedia(EngineView* view, std::uint64_t requestId, std::string_view action) override;
  bool stopElementPicker(EngineView* view) override;
  bool closeInspector(EngineView* view) override;
  bool showInspector(EngineView* view, std::uint32_t panel, std::uint32_t placement) override;
  void reloadPage(EngineView* view) override { calls.push_back("reload " + std::to_string(view->tabId)); }
  void reloadFromOrigin(EngineView* view) override {
    calls.push_back("reloadFromOrigin " + std::to_string(view->tabId));
  }
  bool isResponsiveViewportOn(EngineView* view) override { return view->viewportOn; }
  std::uint32_t applyResponsiveViewport(EngineView* view, const char* ownerId, std::uint32_t width,
                                        std::uint32_t height, std::int32_t fit) override;

  std::string clipboard;
  bool clipboardFails = false;
  bool bundleLoaded = true;
  bool refuseMediaMessages = false;
  bool refuseInspector = false;
  int retained = 0;
  // "<tab id> <request id> <action>" per posted media action; other view calls by name.
  std::vector<std::string> mediaMessages;
  std::vector<std::string> calls;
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

  TabSlot& tab(std::uint64_t index) { return tabAt(core->tabs, index); }
  TabSlot& activeSlot() { return *activeTab(core->tabs); }
  // Opens a tab on `url` and lets the engine commit and finish it with `title`.
  std::uint64_t openLoadedTab(const std::string& url, const std::string& title);
  void commitAndFinish(std::uint64_t index, const std::string& url, const std::string& title);
  void event(TabEventKind kind, std::uint64_t tabId, const char* text = nullptr) {
    handleViewEvent(*core, static_cast<std::int32_t>(kind), tabId, text);
  }

  ManualClock clock;
  FakeWallClock wallClock;
  test::MemoryFiles files;
  FakeViews views;
  FakeShell shell;
  FakeProcesses processes;
  FakeProfile profile;
  FakeSettings settings;
  FakeRuns runs;
  FakeTabTools tools;
  std::unique_ptr<PluginHost> host;
  BrowserCore* core = nullptr;
};

}  // namespace test
}  // namespace vell
