// The browser core wired into the program: one core value, one plug-in host
// and its runs, made once by start-up over the real shell, engine binding,
// platform and profile data. The shell's calls into the core (core_calls.h)
// arrive here and go on to the core's behaviour files.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "common/clock.h"
#include "common/text.h"
#include "core/browser_core.h"
#include "core/commands.h"
#include "core/handed_over.h"
#include "core/host_access.h"
#include "core/profile_bridge.h"
#include "core/startup.h"
#include "core/tab_events.h"
#include "core/tab_life_cycle.h"
#include "pluginapi/page_tools.h"
#include "pluginapi/services.h"
#include "pluginhost/chords.h"
#include "pluginhost/hotkey_windows.h"
#include "pluginhost/runs.h"
#include "pluginhost/runs_dispatcher.h"
#include "profile/plugin_settings.h"
#include "profile/userscripts/userscript_registry.h"
#include "profile/userscripts/userscript_runner.h"
#include "shell/core_calls.h"
#include "shell/core_shell.h"
#include "shell/engine/engine_loader.h"
#include "shell/engine/engine_tab_views.h"
#include "shell/engine/web_view.h"
#include "shell/lua/lua_sandbox.h"
#include "shell/main_window.h"
#include "shell/platform.h"
#include "shell/process/worker_threads.h"
#include "shell/shell_state.h"
#include "shell/site_data_stand_in.h"
#include "shell/tab_core_services.h"
#include "shell/ui_stand_ins.h"
#include "shell/update_starter.h"

namespace vell {
namespace {

// The least of the main window until its own parts are built.
class WindowShell final : public TabShell, public CoreWindow {
 public:
  bool isPrivateWindow() const override { return vell::isPrivateWindow(); }
  void showInfoDialog(std::string_view title, std::string_view text) override {
    traceCoreCall("showInfoDialog", title, text);
  }
  void showToast(std::string_view title, std::string_view text) override { traceCoreCall("showToast", title, text); }
  void refreshTabStrip() override { repaintChromeInShell(); }
  void updateTabStrip(bool) override { repaintChromeInShell(); }
  void focusAddressBox() override { focusAddressBoxInShell(); }
  void setAddressText(std::string_view address, bool force) override { setAddressTextInShell(address, force); }
  void setContentStatusText(std::string_view text) override { setContentStatusTextInShell(text); }
  void setBlankTabMode(bool on) override { setBlankTabModeInShell(on); }
  bool hideFindBar() override { return false; }
  std::uint64_t showTabSearchPalette() override { return 0; }
  void appendToFile(const char* path, std::string_view line) override {
    FixedText<16383> copy;
    if (copy.assign(line)) vell::appendToFile(path, copy.c_str());
  }

  void setGdiChrome(bool on) override { setGdiChromeInShell(on); }
  void refreshBookmarkBar() override { repaintChromeInShell(); }
  void showMessageDialog(std::string_view text) override { showMessageBoxInShell(text); }
  bool showConfirmDialog(std::string_view title, std::string_view text) override {
    traceCoreCall("showConfirmDialog", title, text);
    return false;
  }
  void quitBrowser(int exitCode) override { vell::quitBrowser(exitCode); }
  bool isFocusMode() override { return vell::isFocusMode(); }
  void leaveFocusMode() override {}
};

class WindowsPlatform final : public CorePlatform {
 public:
  std::uint32_t currentProcessId() override { return vell::currentProcessId(); }
  std::uint64_t processStartTime(std::uint32_t pid) override { return vell::processStartTime(pid); }
  std::string_view programFolder() override { return shellState().exeDir.view(); }
  std::string_view profileFolder() override { return shellState().profileDir.view(); }
  bool isLowMemory() override { return vell::isLowMemory(); }
  bool appendLine(const char* path, std::string_view line) override {
    FixedText<16383> copy;
    return copy.assign(line) && vell::appendToFile(path, copy.c_str());
  }
};

class EngineBinding final : public CoreEngine {
 public:
  const char* loadWebEngine() override { return vell::loadWebEngine(); }
  void shutdownWebEngine() override { vell::shutdownWebEngine(); }
  void setDeveloperExtras(bool on) override { vell::setDeveloperExtras(on); }
  bool setRequestPolicy(const char* requestRules, const char* script) override {
    return vell::setRequestPolicy(requestRules, script);
  }
  void goBack(EngineView* view) override { vell::goBack(view); }
  void goForward(EngineView* view) override { vell::goForward(view); }
  void reloadPage(EngineView* view) override { vell::reloadPage(view); }
  void clearMemoryCaches() override { vell::clearMemoryCaches(); }
  void tickInspectors() override { vell::tickInspectors(); }
  void pollLinkDownload(std::uint64_t) override {}
};

class LuaBridge final : public LuaPageBridge {
 public:
  void copyCommittedUrl(EngineView* view, char* out, std::size_t capacity) override {
    vell::copyCommittedUrl(view, out, capacity);
  }
  bool applyLuaDom(EngineView*, const char*) override { return false; }
};

struct Wiring;
Wiring* gWiring = nullptr;

class TracedConfirmations final : public ConfirmDialogService {
 public:
  bool showConfirmDialog(const char* title, const char* text) override {
    traceCoreCall("showConfirmDialog", title, text);
    return false;
  }
};

// What the plug-in host and its runs need of the shell and the core.
class HostNeighbours final : public HostShell, public RunShell, public RunCore {
 public:
  bool isPrivateWindow() const override { return vell::isPrivateWindow(); }
  void bringMainWindowToFront() override {
    HWND main = getMainWindow();
    if (main == nullptr) return;
    if (IsIconic(main)) ShowWindow(main, SW_RESTORE);
    SetForegroundWindow(main);
  }
  bool showConfirmDialog(std::string_view title, std::string_view text) override {
    traceCoreCall("showConfirmDialog", title, text);
    return false;
  }

  std::uint64_t browserWindow() override { return reinterpret_cast<std::uint64_t>(getMainWindow()); }
  bool isDarkTheme() override { return vell::isDarkTheme(); }
  void showInfoDialog(std::string_view title, std::string_view text) override {
    traceCoreCall("showInfoDialog", title, text);
  }
  void showToast(std::string_view title, std::string_view text) override { traceCoreCall("showToast", title, text); }

  std::uint64_t selectionGeneration() override;
  bool runTabDropCommand(const TabMove&) override { return false; }
  bool isSelfTestRunning() override;
  void takeSelfTestRunResult(std::size_t, RunResult, std::string_view) override {}
};

class ApiNeighbours final : public ShellServices, public CoreServices, public ProfileServices, public HostServices {
 public:
  bool isPrivateWindow() override { return vell::isPrivateWindow(); }
  std::string_view luaVersionString() override { return vell::luaVersionString(); }
  DefaultAppsResult openDefaultBrowserSettings() override { return DefaultAppsResult::Unavailable; }

  std::string_view browserVersionText() override;
  bool isPluginPageTabActive(std::uint64_t tabId) override;

  Result<const json::Value*> readPluginSettings(Arena& arena, std::string_view pluginId) override {
    return vell::readPluginSettings(arena, windowsFileAccess(), pluginId);
  }
  Status writePluginSettings(Arena& arena, std::string_view pluginId, const json::Value& value) override {
    return vell::writePluginSettings(arena, windowsFileAccess(), pluginId, value);
  }

  // Plug-in pages and menu pins come with the plug-in host's second half.
  bool openPluginPage(std::string_view) override { return false; }
  std::size_t listSettingsContributions(std::uint64_t, std::uint32_t, SettingsContribution*, std::size_t,
                                        std::uint32_t& next) override {
    next = 0;
    return 0;
  }
  bool openSettingsContribution(std::uint64_t, std::string_view) override { return false; }
  CommandSettingResult setCommandMenuPin(std::string_view, std::string_view, bool) override {
    return static_cast<CommandSettingResult>(0);
  }
  CommandSettingResult setCommandShortcut(std::string_view pluginId, std::string_view commandId,
                                          std::optional<std::string_view> shortcut, ShortcutScope scope,
                                          Liveness liveness) override;
  std::optional<std::string_view> pluginPageUrlById(std::string_view, char (&)[256]) override { return std::nullopt; }
  std::optional<PermissionMask> enabledPluginMask(std::string_view pluginId) override;

  // The page tools' view operations, the core's tab facts and the dialogs
  // they need are wired with the plug-in API's core services; until then
  // every such request finds no tab or answers unavailable.
  bool restartAsPrivateWindow() override { return false; }
  std::string_view copyCommittedUrl(ViewHandle, char* buffer, std::size_t capacity) override {
    if (capacity > 0) buffer[0] = '\0';
    return {};
  }
  bool requestPageSource(ViewHandle, std::uint64_t) override { return false; }
  bool hasResourceLoadClient() override { return false; }
  bool setViewResourceClient(ViewHandle, bool) override { return false; }
  void reloadFromOrigin(ViewHandle) override {}
  bool copyTextToClipboard(std::string_view) override { return false; }
  bool isMainResourceHtml(ViewHandle) override { return false; }
  SavePathChoice pickSavePagePath(std::string_view, char (&path)[4097]) override {
    path[0] = '\0';
    return SavePathChoice{};
  }
  bool requestMainResource(ViewHandle, std::uint64_t) override { return false; }
  bool saveFileAtomic(std::string_view, std::string_view, bool) override { return false; }
  void showToast(std::string_view, std::string_view) override {}
  bool readArticle(ViewHandle, std::uint64_t, std::string_view) override { return false; }
  int toggleFullScreen() override { return -1; }
  void leaveFullScreen() override {}
  void showWebView(ViewHandle, bool) override {}
  bool isDarkTheme() override { return false; }
  bool isFocusMode() override { return false; }
  bool setChromeTheme(bool, bool) override { return false; }
  bool showFindBar() override { return false; }
  void setFindMatchCount(std::string_view, std::uint32_t) override {}
  void findInPage(ViewHandle, std::string_view, bool) override {}
  void hideFindResults(ViewHandle) override {}
  std::uint16_t getZoomPercent(ViewHandle) override { return 100; }
  void setZoomPercent(ViewHandle, std::uint16_t) override {}
  bool canDeleteSiteCookies() override { return false; }

  bool isShuttingDown() override;
  std::span<const TabFacts> tabs() override { return {}; }
  bool openBuiltinPage(std::string_view) override { return false; }
  bool activateTab(std::uint64_t) override { return false; }
  bool hasActivePermission(Permission permission) override;
  ScriptReloadResult reloadActiveForScript(std::string_view) override { return ScriptReloadResult::NoMatchingPage; }
  BrowserCounters readBrowserCounters() override { return BrowserCounters{}; }
  std::size_t listTaskTabs(std::string_view, std::uint32_t, std::span<TaskTabRow>, std::size_t& written) override {
    written = 0;
    return 0;
  }
  std::size_t listTaskProcesses(TaskOrder, std::uint32_t, std::span<TaskProcessRow>, std::size_t& written) override {
    written = 0;
    return 0;
  }
  TabActionResult focusOrDiscardTab(std::uint64_t, std::uint64_t, bool) override { return TabActionResult::NotFound; }
  bool openInspector(DevToolsPanel, DevToolsPlacement, std::uint64_t, std::uint64_t) override { return false; }
  std::optional<bool> ensureInspectorOpen(std::uint64_t, std::uint64_t) override { return std::nullopt; }
  HardReloadState hardReloadActivePage(std::uint64_t, std::uint64_t) override { return HardReloadState::Unavailable; }
  ViewportResult setResponsiveViewport(std::string_view, std::uint64_t, std::uint64_t, std::uint32_t, std::uint32_t,
                                       int) override {
    return ViewportResult::Unavailable;
  }

  UserScriptRegistry& userScripts() override;
  PrivacyClearResult clearBrowsingData(PrivacyParts, std::uint64_t, std::string_view, Liveness) override {
    return PrivacyClearResult::Unavailable;
  }
  PrivacyStatus getPrivacyStatus(std::string_view) override { return PrivacyStatus{}; }
  SearchConfigRequest getSearchConfig(std::span<SearchEngineText, kCustomEngineLimit> engines) override {
    return vell::getSearchConfig(engines);
  }
  SearchConfigResult setSearchConfig(Arena& arena, const SearchConfigRequest& request,
                                     const json::Value& params) override {
    return vell::setSearchConfig(arena, windowsFileAccess(), request, params);
  }
  bool setZoomForOrigin(std::string_view, std::uint16_t) override { return false; }
  std::uint64_t insertDownloadRecord(std::string_view) override { return 0; }
  void markDownloadSaved(std::uint64_t, std::string_view) override {}
  void addDownloadSlotProgress(std::uint64_t, std::uint64_t, std::uint64_t) override {}
  void setDownloadSlotState(std::uint64_t, DownloadState) override {}
};

struct Wiring {
  EngineTabViews views;
  WindowShell window;
  WindowsPlatform platform;
  WindowsProcessWatcher processes;
  SystemWallClock wallClock;
  EngineBinding engine;
  LuaBridge luaBridge;
  TracedConfirmations confirmations;
  UserScriptRegistry userScripts{windowsFileAccess(), confirmations};
  ProfileTabServices profile{&userScripts, &luaBridge};
  ProfilePluginSettings settings{windowsFileAccess()};
  HostNeighbours neighbours;
  ApiNeighbours api;
  PageTools pageTools;
  PluginApiServices apiServices{api, api, api, api, pageTools, systemClock(), siteDataStandIn()};
  ApiRequestDispatcher dispatcher{apiServices};
  WindowHotkeyRegistrar hotkeys;
  std::unique_ptr<PluginHost> host = std::make_unique<PluginHost>();
  std::unique_ptr<PluginRuns> runs;
  BrowserCore* core = nullptr;
  std::unique_ptr<CoreHostAccess> coreAccess;
};

class RunsAsUserCommands final : public UserCommandStarter {
 public:
  bool startUserPluginCommand(std::size_t slot, std::size_t command, const CommandTabContext& tab) override {
    return gWiring->runs->startUserPluginCommand(slot, command, tab);
  }
};
RunsAsUserCommands gUserCommands;

std::uint64_t HostNeighbours::selectionGeneration() {
  const BrowserCore& core = *gWiring->core;
  return core.selection.selectedCount > 0 ? core.selection.generation : 0;
}
bool HostNeighbours::isSelfTestRunning() { return selfTestRuns(gWiring->core->selfTest); }

std::string_view ApiNeighbours::browserVersionText() { return vell::browserVersionText(gWiring->core->process.release); }
bool ApiNeighbours::isShuttingDown() { return gWiring->core->tabs.shuttingDown; }
bool ApiNeighbours::hasActivePermission(Permission permission) {
  return vell::hasActivePermission(gWiring->host->table, permission);
}
UserScriptRegistry& ApiNeighbours::userScripts() { return gWiring->userScripts; }
std::optional<PermissionMask> ApiNeighbours::enabledPluginMask(std::string_view pluginId) {
  const PluginTable& table = gWiring->host->table;
  const std::optional<std::size_t> index = findEnabledPlugin(table, pluginId);
  if (!index) return std::nullopt;
  return table.slots[*index].grantedMask;
}
bool ApiNeighbours::isPluginPageTabActive(std::uint64_t tabId) {
  BrowserCore& core = *gWiring->core;
  if (core.tabs.shuttingDown || core.tabs.count == 0) return false;
  const TabSlot& active = tabAt(core.tabs, core.tabs.activeIndex);
  return active.tabId == tabId && active.internalPage;
}
CommandSettingResult ApiNeighbours::setCommandShortcut(std::string_view pluginId, std::string_view commandId,
                                                       std::optional<std::string_view> shortcut, ShortcutScope scope,
                                                       Liveness liveness) {
  return vell::setCommandShortcut(*gWiring->host, pluginId, commandId, shortcut, scope == ShortcutScope::Global,
                                  liveness);
}

Wiring& makeWiring() {
  static Wiring wiring;
  Wiring& w = wiring;
  gWiring = &w;
  w.hotkeys.setWindow(getMainWindow());
  PluginHostServices hostServices;
  hostServices.files = &windowsFileAccess();
  hostServices.shell = &w.neighbours;
  hostServices.hotkeys = &w.hotkeys;
  RunServices runServices;
  runServices.threads = &pluginWorkerThreads();
  runServices.shell = &w.neighbours;
  runServices.core = &w.neighbours;
  runServices.dispatcher = &w.dispatcher;
  runServices.clock = &systemClock();
  w.runs = std::make_unique<PluginRuns>(*w.host, runServices);
  hostServices.runs = w.runs.get();
  w.host->services = hostServices;

  BrowserCoreServices services;
  services.clock = &systemClock();
  services.wallClock = &w.wallClock;
  services.files = &windowsFileAccess();
  services.views = &w.views;
  services.shell = &w.window;
  services.processes = &w.processes;
  services.profile = &w.profile;
  services.settings = &w.settings;
  services.runs = w.runs.get();
  services.userCommands = &gUserCommands;
  w.core = createBrowserCore(w.host.get(), services);
  w.coreAccess = std::make_unique<CoreHostAccess>(*w.core);
  w.host->services.core = w.coreAccess.get();
  CoreProcessServices& process = w.core->process.services;
  process.window = &w.window;
  process.engine = &w.engine;
  process.platform = &w.platform;
  process.updates = &windowsUpdateStarter();
  process.runs = w.runs.get();
  process.userScripts = &w.userScripts;
  forwardViewEventsTo(w.core);
  return w;
}

}  // namespace

bool startBrowserCore(int argc, wchar_t** argv) {
  Wiring& wiring = makeWiring();
  return startBrowserCore(*wiring.core, argc, reinterpret_cast<const char16_t* const*>(argv));
}

void runBrowserCommand(BrowserCommand command, std::uint64_t argument, const char* text) {
  char numbers[48];
  std::snprintf(numbers, sizeof numbers, "%u\t%llu", static_cast<unsigned>(command),
                static_cast<unsigned long long>(argument));
  traceCoreCall("runBrowserCommand", numbers, text == nullptr ? "" : text);
  if (gWiring == nullptr || gWiring->core == nullptr) return;
  runBrowserCommand(*gWiring->core, static_cast<std::uint32_t>(command), argument, text);
}

bool openHandedOverUrl(const char* text) {
  traceCoreCall("openHandedOverUrl", text == nullptr ? "" : text);
  return gWiring != nullptr && gWiring->core != nullptr && openHandedOverUrl(*gWiring->core, text);
}

bool normalizeStartupUrl(char* text) {
  char address[4096];
  if (!normalizeStartupUrl(text, address)) return false;
  std::memcpy(text, address, std::strlen(address) + 1);
  return true;
}

std::uint64_t coreActiveTabIndex() {
  return gWiring == nullptr || gWiring->core == nullptr ? 0 : gWiring->core->tabs.activeIndex;
}

}  // namespace vell
