// In-memory stand-ins for the subsystems the plug-in API calls, for the
// dispatcher's tests, its fuzz target and its benchmark. Each records what
// it was asked and answers what the test set.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/plugin_run.h"
#include "pluginapi/dispatcher.h"
#include "pluginapi/page_tools.h"
#include "pluginapi/services.h"
#include "pluginapi/site_data_services.h"
#include "tests/pluginapi/browsing_fakes.h"
#include "tests/profile/userscripts/userscript_fakes.h"
#include "tests/common/shell_answers_fake.h"

namespace vell::testing {

// Stands in for the window and its web views. Actions are logged in `calls`, toasts and zoom have
// containers of their own, and plain reads such as the theme or the committed address leave no
// trace, so a test comparing the whole log need not account for them.
struct FakeShell final : ShellServices, RecordingShellAnswers {
  bool privateWindow = false;
  std::string luaVersion = "5.4.4";
  DefaultAppsResult defaultApps = DefaultAppsResult::Opened;
  int defaultAppsCalls = 0;

  bool isPrivateWindow() const override { return privateWindow; }
  // The view points into `luaVersion`, so it holds only until a test assigns that field again.
  std::string_view luaVersionString() override { return luaVersion; }
  // Counted in `defaultAppsCalls` instead of logged, so a test checks the counter and not `calls`.
  DefaultAppsResult openDefaultBrowserSettings() override {
    ++defaultAppsCalls;
    return defaultApps;
  }

  // Every operation below appends one line to `calls`; answers come from the fields.
  std::vector<std::string> calls;
  // A view without an entry reads as an empty address, the same answer as an address too long for
  // the caller's buffer.
  std::map<ViewHandle, std::string> committedUrls;
  bool privateWindowStarts = true;
  bool sourceRequests = true;
  bool resourceLoadClient = true;
  bool resourceClientSwitches = true;
  bool clipboardWorks = true;
  bool mainResourceHtml = true;
  // Handed back by pickSavePagePath as it stands. `savePath` is copied out whatever this holds, so
  // the two have to be set to agree with each other.
  SavePathChoice saveChoice{1, false};
  std::string savePath = "C:\\saved\\page.html";
  bool mainResourceRequests = true;
  bool fileWrites = true;
  // Keyed by path and filled only by saves that succeed; a second save to the same path replaces
  // the bytes.
  std::map<std::string, std::string> savedFiles;
  std::vector<std::pair<std::string, std::string>> toasts;
  bool articlePosts = true;
  int fullScreenAnswer = 1;
  bool dark = false;
  bool focusMode = false;
  // Consulted only when the dark setting would change, as setChromeTheme shows.
  bool themeWrites = true;
  bool findBarShows = true;
  std::map<ViewHandle, std::uint16_t> zoom;

  void record(std::string line) { calls.push_back(std::move(line)); }
  // Compares beginnings, not whole words: called("requestPageSource 1") is also true for the line
  // "requestPageSource 10 5". Add the trailing space or the next argument to pin down a view.
  bool called(std::string_view prefix) const {
    for (const auto& line : calls) {
      if (line.starts_with(prefix)) return true;
    }
    return false;
  }

  bool restartAsPrivateWindow() override {
    record("restartAsPrivateWindow");
    return privateWindowStarts;
  }
  // Fills the caller's buffer and returns a view of it. The address needs one byte more for the
  // terminator, so a capacity of 8 takes at most 7 characters. A longer one is not cut but
  // answered with an empty view. The capacity must be at least 1, because the refusal still writes
  // a terminator.
  std::string_view copyCommittedUrl(ViewHandle view, char* buffer, std::size_t capacity) override {
    const auto found = committedUrls.find(view);
    const std::string url = found == committedUrls.end() ? std::string() : found->second;
    if (url.size() >= capacity) {
      buffer[0] = '\0';
      return {};
    }
    url.copy(buffer, url.size());
    buffer[url.size()] = '\0';
    return {buffer, url.size()};
  }
  bool requestPageSource(ViewHandle view, std::uint64_t requestId) override {
    record("requestPageSource " + std::to_string(view) + " " + std::to_string(requestId));
    return sourceRequests;
  }
  bool hasResourceLoadClient() override { return resourceLoadClient; }
  bool setViewResourceClient(ViewHandle view, bool on) override {
    record("setViewResourceClient " + std::to_string(view) + (on ? " on" : " off"));
    return resourceClientSwitches;
  }
  void reloadFromOrigin(ViewHandle view) override { record("reloadFromOrigin " + std::to_string(view)); }
  bool copyTextToClipboard(std::string_view text) override {
    record("copyTextToClipboard " + std::string(text));
    return clipboardWorks;
  }
  bool isMainResourceHtml(ViewHandle) override { return mainResourceHtml; }
  SavePathChoice pickSavePagePath(std::string_view title, char (&path)[4097]) override {
    record("pickSavePagePath " + std::string(title));
    // std::string::copy writes no terminator. At most 4096 bytes go in, the last byte of `path` is
    // left alone, and the text ends where the caller's buffer already held a zero.
    savePath.copy(path, sizeof path - 1);
    // Runs after the path is filled in and before the answer is read, so a test can close a tab,
    // end the run or even change `saveChoice` as if it happened while the dialog was up.
    if (whileDialogOpen) whileDialogOpen();
    return saveChoice;
  }
  // Empty by default, in which case the dialog answers at once.
  std::function<void()> whileDialogOpen;
  bool requestMainResource(ViewHandle view, std::uint64_t saveId) override {
    record("requestMainResource " + std::to_string(view) + " " + std::to_string(saveId));
    return mainResourceRequests;
  }
  // The request is logged before the outcome is decided, so a failed write shows in `calls` but
  // not in `savedFiles`. `replace` only adds a word to the log; an existing entry is overwritten
  // with or without it.
  bool saveFileAtomic(std::string_view path, std::string_view bytes, bool replace) override {
    record("saveFileAtomic " + std::string(path) + (replace ? " replace" : ""));
    if (!fileWrites) return false;
    savedFiles[std::string(path)] = std::string(bytes);
    return true;
  }
  // Goes to `toasts` and not to `calls`, which keeps title and message apart for comparison.
  void showToast(std::string_view title, std::string_view message) override {
    toasts.emplace_back(std::string(title), std::string(message));
  }
  bool readArticle(ViewHandle view, std::uint64_t requestNumber, std::string_view script) override {
    record("readArticle " + std::to_string(view) + " " + std::to_string(requestNumber) + " " + std::string(script));
    return articlePosts;
  }
  int toggleFullScreen() override {
    record("toggleFullScreen");
    return fullScreenAnswer;
  }
  void leaveFullScreen() override { record("leaveFullScreen"); }
  void showWebView(ViewHandle view, bool show) override {
    record("showWebView " + std::to_string(view) + (show ? " show" : " hide"));
  }
  bool isDarkTheme() override { return dark; }
  bool isFocusMode() override { return focusMode; }
  // Only a change of the dark setting can fail. With `dark` and `themeWrites` both false,
  // setChromeTheme(false, true) succeeds and turns focus mode on, while setChromeTheme(true, true)
  // returns false and leaves both fields as they were.
  bool setChromeTheme(bool newDark, bool newFocusMode) override {
    record(std::string("setChromeTheme ") + (newDark ? "dark" : "light") + (newFocusMode ? " focus" : ""));
    if (newDark != dark && !themeWrites) return false;
    dark = newDark;
    focusMode = newFocusMode;
    return true;
  }
  bool showFindBar() override {
    record("showFindBar");
    return findBarShows;
  }
  void setFindMatchCount(std::string_view text, std::uint32_t count) override {
    record("setFindMatchCount " + std::string(text) + " " + std::to_string(count));
  }
  void findInPage(ViewHandle view, std::string_view text, bool backwards) override {
    record("findInPage " + std::to_string(view) + " " + std::string(text) + (backwards ? " backwards" : ""));
  }
  void hideFindResults(ViewHandle view) override { record("hideFindResults " + std::to_string(view)); }
  // A view that was never zoomed reports 100 and gets no entry in `zoom` from being asked.
  std::uint16_t getZoomPercent(ViewHandle view) override {
    const auto found = zoom.find(view);
    return found == zoom.end() ? 100 : found->second;
  }
  // Not logged; a test reads `zoom` itself. Setting 100 stores an entry here, unlike
  // FakeProfile::setZoomForOrigin, which erases the row.
  void setZoomPercent(ViewHandle view, std::uint16_t percent) override { zoom[view] = percent; }
  bool cookiesDeletable = true;
  // Derived from two fields: a private window refuses even while `cookiesDeletable` is true.
  bool canDeleteSiteCookies() override { return cookiesDeletable && !privateWindow; }
};

// Models the browser core around a small tab table. Tests build the table with the add helpers,
// and openBuiltinPage and activateTab change it as requests run, so later lookups in the same
// request see the new active tab. The other operations log their arguments and return a field.
struct FakeCore final : CoreServices {
  std::string version = "0.1.0-preview.103";
  std::uint64_t activeInternalTab = 0;  // 0: no active internal page
  bool barSetting = false;

  bool bookmarkBarSetting() override { return barSetting; }
  void setBookmarkBarSetting(bool shown) override { barSetting = shown; }

  std::string_view browserVersionText() override { return version; }
  // Tab 0 is never active. `activeInternalTab` answers first, so a test can do without a table.
  // Otherwise the first row that is both active and internal decides: if tab 4 is that row, asking
  // for 4 gives true and asking for 5 gives false. An active web tab does not count.
  bool isPluginPageTabActive(std::uint64_t tabId) override {
    if (tabId == 0) return false;
    if (tabId == activeInternalTab) return true;
    for (const auto& tab : table) {
      if (tab.active && tab.internalPage) return tab.id == tabId;
    }
    return false;
  }

  // The tab table; addresses and titles point into `texts`.
  std::vector<TabFacts> table;
  // Map nodes stay where they are when others are added, so the text views held by existing rows
  // survive new tabs. Only setTexts for the same id moves the text, and it points the rows at the
  // new strings itself.
  std::map<std::uint64_t, std::pair<std::string, std::string>> texts;
  bool shuttingDown = false;
  std::vector<std::string> calls;
  // What openBuiltinPage does: activates this tab (adding it when new), or fails when 0.
  std::uint64_t builtinPageTab = 0;
  // One answer for whichever permission is asked about; hasActivePermission ignores its argument.
  bool activePermission = true;
  ScriptReloadResult scriptReload = ScriptReloadResult::Reloaded;
  BrowserCounters counters;
  std::vector<TaskTabRow> taskTabs;
  std::vector<TaskProcessRow> taskProcesses;
  TaskActionResult tabAction = TaskActionResult::Done;
  bool inspectorOpens = true;
  // Passed through as it is, so a test can script three answers: true, false and no value.
  std::optional<bool> inspectorToggle = true;
  HardReloadState hardReload = HardReloadState::Started;
  ViewportResult viewport = ViewportResult::Enabled;
  // The core's find bar binding: reading.find sets it; the core's tests clear it.
  FindSession find;

  // A live, loaded web page tab; its view handle is its id times 10.
  TabFacts& addWebTab(std::uint64_t id, std::string address, std::string title = "Page") {
    // The new tab is not made active, and an id already in the table is not refused. The reference
    // returned points into `table`, so a later add or remove can invalidate it; look the tab up
    // again with tab(id).
    TabFacts tab;
    tab.id = id;
    tab.navigationCounter = 1;
    tab.view = id * 10;
    tab.state = TabState::Live;
    tab.committed = true;
    tab.finishedLoading = true;
    // The row has to be in the table before setTexts runs, because setTexts finds it there by id
    // and fills in its address and title.
    table.push_back(tab);
    setTexts(id, std::move(address), std::move(title));
    return table.back();
  }
  // Built on a web tab, so it is live and loaded as well, with an empty title. It still has to be
  // activated before isPluginPageTabActive finds it in the table.
  TabFacts& addInternalTab(std::uint64_t id) {
    TabFacts& tab = addWebTab(id, "vell://plugin/page", "");
    tab.internalPage = true;
    return tab;
  }
  // Assigning new strings can free or overwrite the old characters, so each row with this id is
  // pointed at the new text in the same call. Writing to `texts` directly would leave those rows
  // with stale views.
  void setTexts(std::uint64_t id, std::string address, std::string title) {
    texts[id] = {std::move(address), std::move(title)};
    for (auto& tab : table) {
      if (tab.id != id) continue;
      // Taken from the map entry and not from the parameters, which have been moved from and end
      // with the call.
      tab.address = texts[id].first;
      tab.title = texts[id].second;
    }
  }
  // Gives nullptr for an unknown id. The pointer goes into `table` and is subject to the same
  // invalidation as the reference from addWebTab.
  TabFacts* tab(std::uint64_t id) {
    for (auto& tab : table) {
      if (tab.id == id) return &tab;
    }
    return nullptr;
  }
  // Sets the flag on every row, so at most one id is active afterwards. An id that is not in the
  // table leaves no tab active.
  void activate(std::uint64_t id) {
    for (auto& tab : table) tab.active = tab.id == id;
  }
  // The entry in `texts` stays, so address and title views copied from the row earlier remain
  // readable after the tab is gone.
  void remove(std::uint64_t id) {
    std::erase_if(table, [&](const TabFacts& tab) { return tab.id == id; });
  }

  bool isShuttingDown() override { return shuttingDown; }
  // A span over `table` itself, not a snapshot. After openBuiltinPage has added a tab the old span
  // may point at freed storage, so it has to be asked for again.
  std::span<const TabFacts> tabs() override { return table; }
  // The address is only logged: a tab added here gets the fixed address from addInternalTab. A tab
  // that already has the id is activated as it is and is not turned into an internal page.
  bool openBuiltinPage(std::string_view address) override {
    calls.push_back("openBuiltinPage " + std::string(address));
    if (builtinPageTab == 0) return false;
    if (tab(builtinPageTab) == nullptr) addInternalTab(builtinPageTab);
    activate(builtinPageTab);
    return true;
  }
  bool activateTab(std::uint64_t tabId) override {
    calls.push_back("activateTab " + std::to_string(tabId));
    // Checked before activating, because activate with an unknown id would clear the active flag
    // on all rows. A failed call leaves the current tab active.
    if (tab(tabId) == nullptr) return false;
    activate(tabId);
    return true;
  }
  bool hasActivePermission(Permission) override { return activePermission; }
  FindSession& findBar() override { return find; }
  ScriptReloadResult reloadActiveForScript(std::string_view scriptId) override {
    calls.push_back("reloadActiveForScript " + std::string(scriptId));
    return scriptReload;
  }
  BrowserCounters readBrowserCounters() override { return counters; }
  // Copies one page of rows and returns the full count. With 5 rows, offset 3 and room for 4, it
  // writes rows 3 and 4, sets `written` to 2 and returns 5. An offset past the end writes nothing
  // and still returns 5. The query is logged but does not filter.
  std::size_t listTaskTabs(std::string_view query, std::uint32_t offset, std::span<TaskTabRow> rows,
                           std::size_t& written) override {
    calls.push_back("listTaskTabs " + std::string(query) + " " + std::to_string(offset));
    written = 0;
    for (std::size_t i = offset; i < taskTabs.size() && written < rows.size(); ++i) rows[written++] = taskTabs[i];
    return taskTabs.size();
  }
  // Pages like listTaskTabs. The order is logged as its number and the rows are not sorted, so a
  // test checks that the order was passed on, not its effect.
  std::size_t listTaskProcesses(TaskOrder order, std::uint32_t offset, std::span<TaskProcessRow> rows,
                                std::size_t& written) override {
    calls.push_back("listTaskProcesses " + std::to_string(static_cast<int>(order)) + " " + std::to_string(offset));
    written = 0;
    for (std::size_t i = offset; i < taskProcesses.size() && written < rows.size(); ++i) {
      rows[written++] = taskProcesses[i];
    }
    return taskProcesses.size();
  }
  // The flag picks the first word of the log line: "discard 3 8" or "focus 3 8", command tab first
  // and target tab second.
  TaskActionResult focusOrDiscardTab(std::uint64_t commandTabId, std::uint64_t tabId, bool discard) override {
    calls.push_back(std::string(discard ? "discard " : "focus ") + std::to_string(commandTabId) + " " +
                    std::to_string(tabId));
    return tabAction;
  }
  bool openInspector(DevToolsPanel panel, DevToolsPlacement placement, std::uint64_t tabId,
                     std::uint64_t navigation) override {
    calls.push_back("openInspector " + std::to_string(static_cast<int>(panel)) + " " +
                    std::to_string(static_cast<int>(placement)) + " " + std::to_string(tabId) + " " +
                    std::to_string(navigation));
    return inspectorOpens;
  }
  // Both ids are logged whatever the scripted answer, including when it has no value.
  std::optional<bool> ensureInspectorOpen(std::uint64_t tabId, std::uint64_t navigation) override {
    calls.push_back("ensureInspectorOpen " + std::to_string(tabId) + " " + std::to_string(navigation));
    return inspectorToggle;
  }
  HardReloadState hardReloadActivePage(std::uint64_t tabId, std::uint64_t navigation) override {
    calls.push_back("hardReloadActivePage " + std::to_string(tabId) + " " + std::to_string(navigation));
    return hardReload;
  }
  // Logged in one line, for example "setResponsiveViewport example.plugin 3 1 390x844 fit 1" for
  // tab 3 at navigation 1.
  ViewportResult setResponsiveViewport(std::string_view pluginId, std::uint64_t tabId, std::uint64_t navigation,
                                       std::uint32_t width, std::uint32_t height, int fit) override {
    calls.push_back("setResponsiveViewport " + std::string(pluginId) + " " + std::to_string(tabId) + " " +
                    std::to_string(navigation) + " " + std::to_string(width) + "x" + std::to_string(height) +
                    " fit " + std::to_string(fit));
    return viewport;
  }
};

// Settings objects kept as JSON text per plug-in id, with the write rules of the real store.
struct FakeProfile final : ProfileServices {
  // The transparent comparison lets a string_view be looked up without building a std::string
  // first.
  std::map<std::string, std::string, std::less<>> settings;
  std::optional<Error> readError;
  std::optional<Error> writeError;  // a failed file write

  // A plug-in with nothing stored reads as an empty object, not as an error. The stored text is
  // parsed again on each call, so JSON that a test placed in `settings` goes through the parser
  // too.
  Result<const json::Value*> readPluginSettings(Arena& arena, std::string_view pluginId) override {
    if (readError.has_value()) return fail(*readError);
    const auto found = settings.find(pluginId);
    return json::parse(found == settings.end() ? std::string_view("{}") : std::string_view(found->second), arena);
  }

  // The checks run in a fixed order: wrong type, then size, then the scripted file error. A value
  // that is no object therefore reports InvalidObject even while `writeError` is set. On each
  // failure the earlier settings stay untouched.
  Status writePluginSettings(Arena& arena, std::string_view pluginId, const json::Value& value) override {
    if (!value.isObject()) return fail(Error::InvalidObject);
    // One byte more than the 4096-byte limit.
    char text[4097];
    json::Writer writer(text, sizeof text);
    writer.value(value);
    const Result<std::size_t> size = writer.finish();
    // Running out of buffer and finishing just over the limit are the same error to the caller, so
    // both are reported as TooLarge.
    if (!size.ok() || *size > 4096) return fail(Error::TooLarge);
    if (writeError.has_value()) return fail(*writeError);
    settings[std::string(pluginId)] = std::string(text, *size);
    return {};
  }

  // The real userscript registry over files in memory and scripted dialog answers.
  MemoryFiles files;
  ScriptedDialogs dialogs;
  // Declared after `files` and `dialogs` because members are built in declaration order and
  // destroyed in reverse: both exist for the whole life of the registry that was given them.
  UserScriptRegistry registry{files, dialogs};
  std::vector<std::string> calls;
  PrivacyClearResult clearResult = PrivacyClearResult::Started;
  PrivacyStatus privacy;
  SearchConfigResult searchResult = SearchConfigResult::Saved;
  // Only a test changes this; setSearchConfig logs its request and leaves it alone, so a read
  // after a write still reports the old configuration.
  SearchConfig search;  // what getSearchConfig reports
  std::size_t lastSearchEngines = 0;
  bool zoomStores = true;
  // Holds only zoom levels other than 100, because storing 100 removes the row.
  std::map<std::string, std::uint16_t> zoomRows;
  std::uint64_t nextDownloadRow = 7;

  FakeProfile() { registry.setFilePath("/profile/lua-userscripts.json"); }

  UserScriptRegistry& userScripts() override { return registry; }
  // The liveness callback is asked during the call, and a missing callback counts as not live.
  // History and cache for tab 5 log as "clearBrowsingData hc 5 example.plugin live". With no part
  // chosen the letters are missing and two spaces stand in a row.
  PrivacyClearResult clearBrowsingData(PrivacyParts parts, std::uint64_t commandTabId, std::string_view pluginId,
                                       Liveness liveness) override {
    const bool live = liveness.isLive != nullptr && liveness.isLive(liveness.context);
    // The id is read through data() up to its terminator, so an id passed as an unterminated slice
    // would show up as extra characters in the log.
    calls.push_back(std::string("clearBrowsingData ") + (parts.history ? "h" : "") + (parts.siteData ? "s" : "") +
                    (parts.cache ? "c" : "") + " " + std::to_string(commandTabId) + " " + pluginId.data() +
                    (live ? " live" : ""));
    return clearResult;
  }
  PrivacyStatus getPrivacyStatus(std::string_view pluginId) override {
    calls.push_back("getPrivacyStatus " + std::string(pluginId));
    return privacy;
  }
  SearchConfigRequest getSearchConfig(std::span<SearchEngineText, kCustomEngineLimit> engines) override {
    // The qualified name is needed: inside this class a plain getSearchConfig would find the
    // member and hide the free function. The free function fills `engines` from `search`, so tests
    // run its code and not an imitation.
    return vell::getSearchConfig(search, engines);
  }
  // Logs the preferred engine and the number of engines only; the engines' own texts do not
  // appear.
  SearchConfigResult setSearchConfig(Arena&, const SearchConfigRequest& request, const json::Value&) override {
    calls.push_back("setSearchConfig " + std::string(request.preferred) + " " +
                    std::to_string(request.engines.size()));
    return searchResult;
  }
  // The call is logged even when `zoomStores` makes it fail, and then the rows are unchanged.
  // Otherwise 100 erases the site's row and another value replaces it, so 150 followed by 100
  // leaves no row.
  bool setZoomForOrigin(std::string_view siteKey, std::uint16_t percent) override {
    calls.push_back("setZoomForOrigin " + std::string(siteKey) + " " + std::to_string(percent));
    if (!zoomStores) return false;
    if (percent == 100) zoomRows.erase(std::string(siteKey)); else zoomRows[std::string(siteKey)] = percent;
    return true;
  }
  // Answers `nextDownloadRow` without advancing it, so each insert gives 7 until the test sets
  // another number.
  std::uint64_t insertDownloadRecord(std::string_view source) override {
    calls.push_back("insertDownloadRecord " + std::string(source));
    return nextDownloadRow;
  }
  void markDownloadSaved(std::uint64_t rowId, std::string_view path) override {
    calls.push_back("markDownloadSaved " + std::to_string(rowId) + " " + std::string(path));
  }
  void addDownloadSlotProgress(std::uint64_t rowId, std::uint64_t bytes, std::uint64_t total) override {
    calls.push_back("addDownloadSlotProgress " + std::to_string(rowId) + " " + std::to_string(bytes) + " " +
                    std::to_string(total));
  }
  // The state is logged as its enum number, so an expected line in a test depends on the order of
  // the DownloadState values.
  void setDownloadSlotState(std::uint64_t rowId, DownloadState state) override {
    calls.push_back("setDownloadSlotState " + std::to_string(rowId) + " " + std::to_string(static_cast<int>(state)));
  }
};

// Stands in for the plug-in host: pages, settings contributions, command menu pins and shortcuts.
// Several methods read plug-in and command ids through data() as C strings, so callers must pass
// terminated text; a cut slice would give the wrong record.
struct FakeHost : HostServices {
  struct ShortcutCall {
    std::string pluginId;
    std::string commandId;
    std::optional<std::string> shortcut;
    ShortcutScope scope;
    // What the liveness callback said inside setCommandShortcut; false as well when no callback
    // was given.
    bool liveAfterDialog;
  };

  bool pageOpens = true;
  std::vector<std::string> openedPages;
  // The index is the slot number. Empty slots are skipped in listings but keep their place, so the
  // numbers handed out as `next` stay stable.
  std::vector<SettingsContribution> contributions;  // one per plug-in slot; empty id: none
  std::vector<std::string> openedContributions;
  // Shared by setCommandMenuPin and setCommandShortcut; a test that needs different answers has to
  // change it between the calls.
  CommandSettingResult settingResult = CommandSettingResult::Saved;
  std::vector<std::string> menuCalls;  // "+plugin/command" pins, "-plugin/command" unpins
  std::vector<ShortcutCall> shortcutCalls;

  std::function<void()> pageOpened;  // shows the page in the fake tab table
  bool openPluginPage(std::string_view pluginId) override {
    openedPages.emplace_back(pluginId.data());  // read as a C string: proves the terminator
    // The hook runs before the answer goes back, so the caller finds the page's tab already in the
    // table. It is skipped when the page is scripted not to open, and its outcome does not alter
    // the answer.
    if (pageOpens && pageOpened) pageOpened();
    return pageOpens;
  }

  // Lists filled slots from `firstSlot` on and sets `next` to the slot to resume at, or 0 when
  // finished. With slots a, empty, b, c and room for 2, the first call returns a and b with `next`
  // 3, and a call from slot 3 returns c with `next` 0. The capacity must be at least 1 for paging
  // to advance.
  std::size_t listSettingsContributions(std::uint64_t, std::uint32_t firstSlot, SettingsContribution* entries,
                                        std::size_t capacity, std::uint32_t& next) override {
    next = 0;
    std::size_t count = 0;
    for (std::size_t slot = firstSlot; slot < contributions.size(); ++slot) {
      // Tested before the capacity, so empty slots at the end do not announce a further page that
      // would turn out to hold nothing.
      if (contributions[slot].pluginId[0] == '\0') continue;
      if (count == capacity) {
        next = static_cast<std::uint32_t>(slot);
        break;
      }
      entries[count++] = contributions[slot];
    }
    return count;
  }

  // The request is recorded before the lookup, so an unknown id appears in `openedContributions`
  // although the answer is false.
  bool openSettingsContribution(std::uint64_t, std::string_view pluginId) override {
    openedContributions.emplace_back(pluginId.data());
    for (const auto& entry : contributions) {
      if (pluginId == entry.pluginId) return true;
    }
    return false;
  }

  CommandSettingResult setCommandMenuPin(std::string_view pluginId, std::string_view commandId, bool pin) override {
    menuCalls.push_back(std::string(pin ? "+" : "-") + pluginId.data() + "/" + commandId.data());
    return settingResult;
  }

  CommandSettingResult setCommandShortcut(std::string_view pluginId, std::string_view commandId,
                                          std::optional<std::string_view> shortcut, ShortcutScope scope,
                                          Liveness liveness) override {
    const bool live = liveness.isLive != nullptr && liveness.isLive(liveness.context);
    // All texts are copied, since the views belong to the caller. A missing shortcut stays
    // distinct from an empty one in the record.
    shortcutCalls.push_back({std::string(pluginId.data()), std::string(commandId.data()),
                             shortcut ? std::optional<std::string>(std::string(*shortcut)) : std::nullopt, scope,
                             live});
    return settingResult;
  }

  // Plug-ins that are enabled, with their granted masks.
  std::map<std::string, PermissionMask, std::less<>> enabled;
  // Only an enabled plug-in has an address. The fixed parts take 24 characters and the terminator
  // one, so an id of up to 231 characters fits in the 256 bytes and one of 232 gives no value. The
  // view returned points into the caller's buffer.
  std::optional<std::string_view> pluginPageUrlById(std::string_view pluginId, char (&buffer)[256]) override {
    if (enabled.find(pluginId) == enabled.end()) return std::nullopt;
    const std::string url = "vell://plugin/" + std::string(pluginId) + "/page.html";
    if (url.size() >= sizeof buffer) return std::nullopt;
    url.copy(buffer, url.size());
    buffer[url.size()] = '\0';
    return std::string_view(buffer, url.size());
  }
  // No value means the plug-in is not enabled, which differs from an enabled plug-in whose mask
  // grants nothing.
  std::optional<PermissionMask> enabledPluginMask(std::string_view pluginId) override {
    const auto found = enabled.find(pluginId);
    if (found == enabled.end()) return std::nullopt;
    return found->second;
  }
};

// A site-data session bound to one plug-in page: answers come from the
// fields for the bound caller; every operation appends one line to `calls`.
struct FakeSiteData final : SiteDataServices {
  // This tab together with `owner` is the one caller the session knows. Both must match for
  // `bound` to be true, so a test of a foreign caller changes either one.
  std::uint64_t bridgeTab = 9;
  std::string owner = "vell.site-data";
  // Copied into each status answer; its own origin is overwritten there, so a test sets the
  // separate `origin` string instead.
  SiteDataStatus status;  // origin points into `origin`
  std::string origin;
  bool opens = true;
  bool refreshes = true;
  std::vector<std::string> names;  // the snapshot list of every group
  // Paired with `names` by index. Where this list is shorter, the remaining names are listed with
  // size 0 and have no value to read.
  std::vector<std::string> values;
  bool groupAvailable = true;
  bool requestAnswer = true;
  // A template: the generation and offset are replaced by those asked for, while the count and the
  // rest come from the test.
  StoragePageView storagePage;
  std::string address;  // the inspected page's address; empty: refused
  CookieRowList cookieRows;
  CookiePageView cookiePage;
  std::optional<std::string> cookieValue;
  // The one answer for clearing storage, object stores and site cookies and for removing cookies,
  // records and caches. It is given without looking at the caller or the state, so a test of a
  // refusal sets it here.
  ChangeOutcome change = ChangeOutcome::Started;
  SiteCatalogView catalog;
  DatabaseView database;
  RecordPageView records;
  std::vector<std::string> calls;

  // Tab 0 is refused even if a test sets `bridgeTab` to 0.
  bool bound(std::uint64_t tab, std::string_view id) const { return tab != 0 && tab == bridgeTab && id == owner; }
  // Stricter than `bound`: the session must also have finished loading its state. Reads of site
  // data use this one, while status and refresh need only the binding.
  bool ready(std::uint64_t tab, std::string_view id) const { return bound(tab, id) && status.state == SiteDataState::Ready; }
  void record(std::string line) { calls.push_back(std::move(line)); }
  static std::string caller(std::uint64_t tab, std::string_view id) {
    return std::to_string(tab) + " " + id.data();  // read as a C string: proves the terminator
  }

  // Does not rebind the session: `bridgeTab` and `owner` stay as the test set them, whichever tab
  // was asked for.
  bool openSiteDataForTab(std::string_view ownerId, std::uint64_t tabId, std::string_view tabAddress) override {
    record("open " + caller(tabId, ownerId) + " " + std::string(tabAddress));
    return opens;
  }
  bool refreshSiteData(std::uint64_t tab, std::string_view id, SiteRefreshMode mode) override {
    record("refresh " + caller(tab, id) + " " + std::to_string(static_cast<int>(mode)));
    return bound(tab, id) && refreshes;
  }
  // An unknown caller gets a default status with none of the scripted details. For the bound
  // caller the four permission flags are echoed from the arguments, so the reply shows which ones
  // were passed in.
  SiteDataStatus getSiteDataStatus(std::uint64_t tab, std::string_view id, bool writable, bool cookieDetails,
                                   bool cacheWritable, bool recordPreview) override {
    record("status " + caller(tab, id));
    if (!bound(tab, id)) return SiteDataStatus{};
    // A copy, so the flags of one call do not leak into the next answer.
    SiteDataStatus answer = status;
    answer.origin = origin;
    answer.writable = writable;
    answer.cookieDetails = cookieDetails;
    answer.cacheWritable = cacheWritable;
    answer.recordPreview = recordPreview;
    return answer;
  }
  // Has three outcomes: a caller that is not ready gets the untouched list, an unavailable group
  // is present but holds no entries, and otherwise `names` is listed up to the limit. The group is
  // only logged, so all groups show the same names.
  SiteEntryList listSiteDataEntries(std::uint64_t tab, std::string_view id, StorageGroup group,
                                    EntrySummary (&summaries)[kGroupEntryLimit]) override {
    record("list " + caller(tab, id) + " " + std::to_string(static_cast<int>(group)));
    SiteEntryList list;
    if (!ready(tab, id)) return list;
    list.present = true;
    list.generation = status.generation;
    list.available = groupAvailable;
    if (!groupAvailable) return list;
    for (std::size_t i = 0; i < names.size() && i < kGroupEntryLimit; ++i) {
      // The position is also the index into `values` that getStorageValue takes as
      // `reference.index`.
      summaries[i] = EntrySummary{names[i], i < values.size() ? values[i].size() : 0, static_cast<std::uint32_t>(i),
                                  false};
      list.count = i + 1;
    }
    return list;
  }
  // Only accepts or refuses; the page itself is read afterwards through getStoragePageResult. The
  // query is logged in brackets so that an empty one still shows, as "[]".
  bool requestStoragePage(std::uint64_t tab, std::string_view id, bool session, std::uint64_t generation,
                          std::string_view query, std::uint32_t offset, std::uint32_t order, bool refresh) override {
    record("storagePage " + caller(tab, id) + (session ? " session " : " local ") + std::to_string(generation) + " [" +
           std::string(query) + "] " + std::to_string(offset) + " " + std::to_string(order) + (refresh ? " refresh" : ""));
    return ready(tab, id) && requestAnswer;
  }
  StoragePageView getStoragePageResult(std::uint64_t generation, std::uint32_t offset,
                                       EntrySummary (&summaries)[kGroupEntryLimit]) override {
    StoragePageView view = storagePage;
    view.generation = generation;
    view.offset = offset;
    // Writes no more summaries than there are names, but the count in the answer stays as
    // scripted. That count must not exceed kGroupEntryLimit, the size of the array. Filling starts
    // at the first name whatever the offset is.
    for (std::size_t i = 0; i < view.count && i < names.size(); ++i) {
      summaries[i] = EntrySummary{names[i], i < values.size() ? values[i].size() : 0, static_cast<std::uint32_t>(i),
                                  false};
    }
    return view;
  }
  // Refused for a caller that is not ready, a generation other than the current one, or an index
  // past the end: with 3 values, index 2 is the last that works. The page revision is logged but
  // not compared. The view points into `values`.
  std::optional<std::string_view> getStorageValue(std::uint64_t tab, std::string_view id,
                                                  const StorageValueReference& reference) override {
    record("value " + caller(tab, id) + " " + std::to_string(reference.index) +
           (reference.fromPage ? " page " + std::to_string(reference.pageRevision) : ""));
    if (!ready(tab, id) || reference.generation != status.generation || reference.index >= values.size()) {
      return std::nullopt;
    }
    return std::string_view(values[reference.index]);
  }
  // Optional arguments keep their place in the log: "update 9 vell.site-data local 2 5 - new null"
  // is entry 2 of generation 5 with no page revision, the value "new" and no new key. `names` and
  // `values` are not changed.
  bool updateStorageEntry(std::uint64_t tab, std::string_view id, bool session, std::uint32_t index,
                          std::uint64_t generation, std::optional<std::uint64_t> pageRevision,
                          std::optional<std::string_view> newValue, std::optional<std::string_view> newKey) override {
    record("update " + caller(tab, id) + (session ? " session " : " local ") + std::to_string(index) + " " +
           std::to_string(generation) + " " + (pageRevision ? std::to_string(*pageRevision) : "-") + " " +
           (newValue ? std::string(*newValue) : "null") + " " + (newKey ? std::string(*newKey) : "null"));
    return ready(tab, id) && requestAnswer;
  }
  // The new entry is logged as key=value and not added to `names`, so a listing afterwards looks
  // the same as before.
  bool createStorageEntry(std::uint64_t tab, std::string_view id, bool session, std::uint64_t generation,
                          std::string_view key, std::string_view value) override {
    record("create " + caller(tab, id) + (session ? " session " : " local ") + std::to_string(generation) + " " +
           std::string(key) + "=" + std::string(value));
    return ready(tab, id) && requestAnswer;
  }
  ChangeOutcome clearStorageWithConfirmation(std::uint64_t tab, std::string_view id, bool session,
                                             std::uint64_t generation) override {
    record("clear " + caller(tab, id) + (session ? " session " : " local ") + std::to_string(generation));
    return change;
  }
  // Not logged. An unbound caller, an empty address and one that leaves no room for the terminator
  // all give the same empty view, and the buffer is then left unwritten.
  std::string_view inspectedPageAddress(std::uint64_t tab, std::string_view id, char* buffer,
                                        std::size_t capacity) override {
    if (!bound(tab, id) || address.empty() || address.size() >= capacity) return {};
    address.copy(buffer, address.size());
    buffer[address.size()] = '\0';
    return {buffer, address.size()};
  }
  // Logged under the word "cookieDetails", while getCookieDetails logs "cookiePage"; expected
  // lines in tests must use these words and not the method names. A generation other than the
  // current one gives an empty list.
  CookieRowList getCookiePage(std::uint64_t tab, std::string_view id, std::uint64_t generation,
                              std::string_view pageAddress) override {
    record("cookieDetails " + caller(tab, id) + " " + std::to_string(generation) + " " + std::string(pageAddress));
    if (!ready(tab, id) || generation != status.generation) return CookieRowList{};
    return cookieRows;
  }
  // The filter stands in brackets and " desc " appears only for descending order. Filter, sort key
  // and offset do not shape the answer, which is `cookiePage` as scripted.
  CookiePageView getCookieDetails(std::uint64_t tab, std::string_view id, std::uint64_t generation,
                                  const CookieQuery& query, std::string_view pageAddress) override {
    record("cookiePage " + caller(tab, id) + " " + std::to_string(generation) + " " + std::to_string(query.sortKey) +
           " [" + std::string(query.filter) + "] " + std::to_string(query.offset) + (query.descending ? " desc " : " ") +
           std::string(pageAddress));
    if (!ready(tab, id) || generation != status.generation) return CookiePageView{};
    return cookiePage;
  }
  // The same value is given for whichever row is asked for. The page revision is logged only for a
  // reference from the details page, and otherwise a "-" takes its place. The view points into
  // `cookieValue`, not into the arena.
  std::optional<std::string_view> getCookieValue(std::uint64_t tab, std::string_view id,
                                                 const CookieValueReference& reference, std::string_view pageAddress,
                                                 Arena&) override {
    record("cookieValue " + caller(tab, id) + " " + std::to_string(reference.row) + " " +
           (reference.fromDetailsPage ? std::to_string(reference.pageRevision) : "-") + " " + std::string(pageAddress));
    if (!ready(tab, id) || !cookieValue) return std::nullopt;
    return std::string_view(*cookieValue);
  }
  // Appears in the log as "removeCookie", with the row, the generation and the page revision in
  // that order.
  ChangeOutcome deleteCookie(std::uint64_t tab, std::string_view id, std::uint32_t row, std::uint64_t generation,
                             std::uint64_t pageRevision) override {
    record("removeCookie " + caller(tab, id) + " " + std::to_string(row) + " " + std::to_string(generation) + " " +
           std::to_string(pageRevision));
    return change;
  }
  ChangeOutcome clearSiteCookies(std::uint64_t tab, std::string_view id, std::uint64_t generation) override {
    record("clearCookies " + caller(tab, id) + " " + std::to_string(generation));
    return change;
  }
  // The flag changes only the last word of the log line; one scripted catalog serves both
  // databases and caches.
  SiteCatalogView getSiteCatalog(std::uint64_t tab, std::string_view id, bool cacheStorageWanted) override {
    record("catalog " + caller(tab, id) + (cacheStorageWanted ? " caches" : " databases"));
    if (!ready(tab, id)) return SiteCatalogView{};
    return catalog;
  }
  bool requestDatabase(std::uint64_t tab, std::string_view id, std::uint32_t databaseIndex, std::uint64_t generation,
                       bool refresh) override {
    record("database " + caller(tab, id) + " " + std::to_string(databaseIndex) + " " + std::to_string(generation) +
           (refresh ? " refresh" : ""));
    return ready(tab, id) && requestAnswer;
  }
  // Neither logged nor checked against the caller, so polling for a result adds no lines to
  // `calls`. The ids belong in the check of the preceding requestDatabase line.
  DatabaseView getDatabaseResult(std::uint64_t, std::string_view, std::uint64_t, std::uint32_t) override {
    return database;
  }
  bool requestRecordPage(std::uint64_t tab, std::string_view id, std::uint32_t databaseIndex, std::uint64_t generation,
                         std::uint64_t structureRevision, std::uint32_t storeIndex, std::uint16_t offset,
                         bool refresh) override {
    record("records " + caller(tab, id) + " " + std::to_string(databaseIndex) + " " + std::to_string(generation) + " " +
           std::to_string(structureRevision) + " " + std::to_string(storeIndex) + " " + std::to_string(offset) +
           (refresh ? " refresh" : ""));
    return ready(tab, id) && requestAnswer;
  }
  // Like getDatabaseResult, gives the scripted answer for whatever store and offset are asked for,
  // without a log line.
  RecordPageView getRecordPageResult(std::uint32_t, std::uint16_t) override { return records; }
  ChangeOutcome clearObjectStore(std::uint64_t tab, std::string_view id, std::uint32_t databaseIndex,
                                 std::uint64_t generation, std::uint64_t structureRevision,
                                 std::uint32_t storeIndex) override {
    record("clearObjectStore " + caller(tab, id) + " " + std::to_string(databaseIndex) + " " +
           std::to_string(generation) + " " + std::to_string(structureRevision) + " " + std::to_string(storeIndex));
    return change;
  }
  // The numbers are logged in parameter order: database, generation, structure revision, store,
  // page revision, row. Two of them swapped by the caller would show as a different line.
  ChangeOutcome removeIndexedDbRecord(std::uint64_t tab, std::string_view id, std::uint32_t databaseIndex,
                                      std::uint64_t generation, std::uint64_t structureRevision,
                                      std::uint32_t storeIndex, std::uint64_t pageRevision, std::uint32_t row) override {
    record("removeRecord " + caller(tab, id) + " " + std::to_string(databaseIndex) + " " + std::to_string(generation) +
           " " + std::to_string(structureRevision) + " " + std::to_string(storeIndex) + " " +
           std::to_string(pageRevision) + " " + std::to_string(row));
    return change;
  }
  ChangeOutcome removeCacheWithConfirmation(std::uint64_t tab, std::string_view id, std::uint32_t entryIndex,
                                            std::uint64_t generation) override {
    record("cacheRemove " + caller(tab, id) + " " + std::to_string(entryIndex) + " " + std::to_string(generation));
    return change;
  }
};

// Bundles the fakes and wires them into the one PluginApiServices that dispatchPluginRequest
// takes. Tests script and inspect the fakes directly, then send requests through `services`.
struct FakeServices {
  FakeShell shell;
  FakeCore core;
  FakeProfile profile;
  FakeHost host;
  PageTools tools;
  ManualClock clock;
  FakeSiteData siteData;
  // Declared after the seven members it is built from, so they are constructed before it.
  PluginApiServices services{shell, core, profile, host, tools, clock, siteData};
  FakeSiteRules siteRules;
  FakeTabOps tabOps;
  FakeLibrary library;

  FakeServices() {
    // These three fakes are declared after `services`, so they are attached by address once all
    // members exist.
    services.siteRules = &siteRules;
    services.tabOps = &tabOps;
    services.library = &library;
    // Links host and core: opening a plug-in page also logs an openBuiltinPage line in
    // `core.calls`. The tab appears and becomes active only if the test set `core.builtinPageTab`;
    // with 0 the host still reports success and the tab table stays as it was.
    host.pageOpened = [this] { core.openBuiltinPage("vell://plugin/page"); };
  }
  // `services` and the hook refer to this very object, so a copy would go on driving the fakes of
  // the original. Deleting the copy constructor also means there is no implicit move.
  FakeServices(const FakeServices&) = delete;
};

// Fits the context's isLive callback: the opaque pointer must point at a bool that is still alive
// when the callback runs.
inline bool liveFlag(const void* flag) { return *static_cast<const bool*>(flag); }

// A request context for tests: a live command run with nothing granted.
struct TestContext {
  // Read through its address each time liveness is asked, so a test can set it to false halfway
  // through a request, for instance from FakeShell::whileDialogOpen.
  bool live = true;
  CommandTabContext tab{};
  PluginRequestContext context{};

  explicit TestContext(std::string_view pluginId = "example.plugin") {
    context.pluginId = pluginId;
    context.liveContext = &live;
    context.isLive = liveFlag;
    context.userInitiated = 1;
  }
  TestContext(const TestContext&) = delete;  // the context points into this record

  // Clearing the record first removes longer texts from an earlier call and supplies the
  // terminators, since copy writes none. Longer texts are cut to leave the last byte zero.
  // Navigation 1 matches the tabs made by FakeCore::addWebTab.
  void withCommandTab(std::uint64_t tabId, std::string_view title, std::string_view address) {
    tab = {};
    tab.tabId = tabId;
    tab.navigationCounter = 1;
    title.copy(tab.title, sizeof tab.title - 1);
    address.copy(tab.address, sizeof tab.address - 1);
    tab.ready = 1;
    tab.valid = 1;
    context.commandTab = &tab;
  }
  // Turns the context into a call from a plug-in's own page: no user action, and a tab id in place
  // of the command tab record. A later withCommandTab would attach that record again.
  void asPageBridge(std::uint64_t pageTabId) {
    context.pageBridge = 1;
    context.userInitiated = 0;
    context.commandTabId = pageTabId;
    context.commandTab = nullptr;
  }
  // Clears only the user action; a command tab set earlier stays attached.
  void asEventRun() { context.userInitiated = 0; }
};

inline SettingsContribution contribution(std::string_view pluginId, std::uint32_t section, std::string_view title,
                                         std::string_view description) {
  // Starts zeroed, so the copies below, each cut one short of its array, always end in a
  // terminator. An empty plug-in id makes an entry that listSettingsContributions treats as a free
  // slot.
  SettingsContribution entry{};
  pluginId.copy(entry.pluginId, sizeof entry.pluginId - 1);
  title.copy(entry.title, sizeof entry.title - 1);
  description.copy(entry.description, sizeof entry.description - 1);
  entry.section = static_cast<SettingsSection>(section);
  return entry;
}

// The reply text, or "<FrameTooLarge>" / "<OutOfMemory>" when there is none.
inline std::string dispatchText(FakeServices& fakes, const TestContext& test, std::string_view request) {
  const RpcReply reply = dispatchPluginRequest(fakes.services, request, test.context);
  // The angle brackets keep this apart from a JSON reply, so one string comparison covers both
  // cases.
  if (!reply.ok()) return "<" + std::string(errorName(reply.error())) + ">";
  // Copied out so that the text outlives the reply, which ends with this function.
  return std::string(reply.text());
}

// The error reply, written out by hand: id is the JSON text of the id ("null" or a quoted string).
inline std::string errorReply(std::string_view idJson, int code, std::string_view name) {
  // Nothing is escaped, so the name must be plain text and a string id must bring its own quotes.
  // The name is used twice, as the message and as the reason: code 5 and "Busy" give
  // "message":"Busy" and "reason":"Busy".
  return "{\"jsonrpc\":\"2.0\",\"id\":" + std::string(idJson) + ",\"error\":{\"code\":" + std::to_string(code) +
         ",\"message\":\"" + std::string(name) + "\",\"data\":{\"reason\":\"" + std::string(name) + "\"}}}";
}

}  // namespace vell::testing
