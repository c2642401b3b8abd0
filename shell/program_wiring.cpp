// The browser core wired into the program: one core value, one plug-in host
// and its runs, made by start-up over the real shell, engine binding,
// platform and profile data, all owned by the one ProgramWiring value. The
// shell's calls into the core (shell_wiring.h) arrive here and go on to the
// core's behaviour files.
#include "shell/program_wiring.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/clock.h"
#include "common/text.h"
#include "common/utf.h"
#include "core/api/access_withdrawal.h"
#include "core/api/plugin_api.h"
#include "core/address_suggestions.h"
#include "core/browser_core.h"
#include "core/command_entries.h"
#include "core/commands.h"
#include "core/downloads.h"
#include "core/handed_over.h"
#include "core/host_access.h"
#include "core/media_tabs.h"
#include "core/plugin_runs_for_core.h"
#include "core/profile_bridge.h"
#include "core/self_test.h"
#include "core/startup.h"
#include "core/tab_events.h"
#include "core/tab_life_cycle.h"
#include "core/tab_moves.h"
#include "pluginapi/bookmark_bar.h"
#include "pluginapi/page_tools.h"
#include "pluginapi/services.h"
#include "pluginhost/chords.h"
#include "pluginhost/hotkey_windows.h"
#include "pluginhost/menu_context.h"
#include "pluginhost/menu_pins.h"
#include "pluginhost/plugin_manager.h"
#include "pluginhost/plugin_pages.h"
#include "pluginhost/runs.h"
#include "profile/plugin_settings.h"
#include "profile/site_prompts.h"
#include "profile/site_rules.h"
#include "profile/userscripts/userscript_registry.h"
#include "profile/userscripts/userscript_runner.h"
#include "profile/zoom_store.h"
#include "shell/address_suggestions.h"
#include "shell/bookmark_menus.h"
#include "shell/shell_answers.h"
#include "shell/shell_wiring.h"
#include "shell/core_shell.h"
#include "shell/engine/bundle_messages.h"
#include "shell/engine/engine_downloads.h"
#include "shell/engine/engine_loader.h"
#include "shell/engine/engine_tab_views.h"
#include "shell/engine/page_services.h"
#include "shell/engine/web_notifications.h"
#include "shell/chrome/chrome_device.h"
#include "shell/engine/web_view.h"
#include "shell/file_dialogs.h"
#include "shell/find_bar.h"
#include "luasandbox/lua_sandbox.h"
#include "shell/main_window.h"
#include "shell/main_window_state.h"
#include "shell/message_dialog.h"
#include "shell/palette.h"
#include "shell/plugin_pages_wiring.h"
#include "shell/self_test_platform.h"
#include "shell/platform.h"
#include "shell/process/worker_threads.h"
#include "shell/shell_state.h"
#include "shell/single_instance.h"
#include "shell/site_data_wiring.h"
#include "shell/tab_core_services.h"
#include "shell/market_catalog_source.h"
#include "shell/update_starter.h"
#include "shell/viewport_toolbar.h"

namespace vell {
namespace {

class LuaBridge final : public LuaPageBridge {
 public:
  void copyCommittedUrl(EngineView* view, char* out, std::size_t capacity) override {
    // The `vell::` prefix is needed: inside the class the plain name finds this method, which
    // would call itself without end. Forwarding methods below that share the name of the function
    // they call need it likewise.
    vell::copyCommittedUrl(view, out, capacity);
  }
  bool applyLuaDom(EngineView* view, const char* operations) override { return vell::applyLuaDom(view, operations); }
};

// Downloads between the core's slots, the engine binding and the platform.
class DownloadWiring final : public DownloadServices, public DownloadRecords {
 public:
  // Only a reference is kept. The neighbours are still empty at this point and get their fields in
  // startBrowserCore, so a copy taken here would stay empty.
  explicit DownloadWiring(const EngineNeighbours& engine) : engine_(engine) {}

  // Set by startBrowserCore before the core starts. The recording methods below and
  // readDownloadPreferences use it unchecked, so no download may be reported earlier.
  BrowserCore* core = nullptr;

  bool canStartLinkDownload() override { return vell::canStartLinkDownload(); }
  bool startLinkDownload(std::uint32_t rowId, const char* address) override {
    return vell::startLinkDownload(engine_, rowId, address);
  }
  bool cancelEngineDownload(std::uint32_t rowId) override { return vell::cancelEngineDownload(engine_, rowId); }
  std::uint32_t checkDownloadedFile(const char* path) override {
    return static_cast<std::uint32_t>(vell::checkDownloadedFile(path));
  }
  std::uint32_t executeDownloadedFile(const char* path, bool promptExpected) override {
    return static_cast<std::uint32_t>(vell::executeDownloadedFile(path, promptExpected ? 1 : 0));
  }
  bool knownDownloadsFolder(char* folder, std::size_t capacity) override {
    return vell::getKnownDownloadsFolder(folder, capacity);
  }
  bool revealInFolder(const char* path) override { return vell::revealInFolder(path); }

  std::uint32_t recordDownloadStart(const char* source) override { return vell::recordDownloadStart(*core, source); }
  void recordDownloadPath(std::uint32_t rowId, const char* path) override {
    vell::recordDownloadPath(*core, rowId, path);
  }
  void addDownloadProgress(std::uint32_t rowId, std::uint64_t bytes, std::uint64_t total) override {
    vell::addDownloadProgress(*core, rowId, bytes, total);
  }
  void setDownloadFinalState(std::uint32_t rowId, std::uint32_t outcome) override {
    vell::setDownloadFinalState(*core, rowId, outcome);
  }
  bool readDownloadPreferences(char* folder, std::size_t capacity, bool& ask) override {
    return vell::readDownloadPreferences(*core, folder, capacity, ask);
  }
  bool chooseDownloadPath(const wchar_t*, const wchar_t* folder, wchar_t (&path)[4096]) override {
    return vell::pickDownloadPath(folder, path);
  }

 private:
  const EngineNeighbours& engine_;
};

// What the plug-in host and its runs need of the shell and the core (the
// core once start-up made it).
class HostNeighbours final : public HostShell, public RunShell, public RunCore, public WindowsShellAnswers {
 public:
  // One object answers for both the shell and the core, and is handed to the host and the runs
  // before this pointer is set. The four methods defined further down dereference it unchecked, so
  // they may be called only once startBrowserCore has stored the core.
  BrowserCore* core = nullptr;

  void bringMainWindowToFront() override { vell::bringMainWindowToFront(); }

  std::uint64_t browserWindow() override { return reinterpret_cast<std::uint64_t>(getMainWindow()); }
  bool isDarkTheme() override { return vell::isDarkTheme(); }
  void showInfoDialog(std::string_view title, std::string_view text) override { vell::showInfoDialog(title, text); }

  std::uint64_t selectionGeneration() override;
  bool runTabDropCommand(const TabMove& move) override;
  bool isSelfTestRunning() override;
  void takeSelfTestRunResult(std::size_t slot, RunResult result, std::string_view message) override;
};

// The engine binding's one set of services in the program: the site rules
// and prompts, the plug-in host's pages and menus, the viewport toolbar,
// bundle replies and the site-notification toast.
class ProgramPageServices final : public PageToolPageServices {
 public:
  // Keeps references to the core, the site data and the API's site part, and so must be destroyed
  // before the latter two; its place as the last member of Parts sees to that.
  ProgramPageServices(PluginHost& host, PluginRuns& runs, CorePluginApi& api, BrowserCore& core,
                      SiteDataWiring& siteData)
      : PageToolPageServices(host, runs, api.services(), core),
        core_(core),
        site_(api.site()),
        siteData_(siteData) {}

  // The navigation policy's look-ups of a main-frame load.
  bool isAutoplayControlActive() override { return vell::isAutoplayControlActive(siteContext()); }
  bool isSiteSoundControlActive() override { return vell::isSiteSoundControlActive(siteContext()); }
  bool isOriginMuted(const char* address) override { return vell::isOriginMuted(siteContext(), address); }
  std::uint32_t autoplayPolicyForUrl(const char* address) override {
    return static_cast<std::uint32_t>(vell::autoplayPolicyForUrl(core_.profileTables.siteRules, address));
  }

  // A page's pop-up: opened at the next tick, recorded as blocked, or dropped.
  void noteBlockedPopup(std::uint64_t tabId, const char* opener, const char* target, bool userGesture) override {
    vell::noteBlockedPopup(siteContext(), tabId, opener, target, userGesture);
  }
  bool onNotificationRequest(std::uint64_t tabId, const char* origin) override {
    return vell::onNotificationRequest(siteContext(), tabId, origin);
  }
  bool notificationAllowedForPage(std::uint64_t tabId, const char* origin) override {
    return notificationModeForPage(siteContext(), tabId, origin);
  }

  bool showResponsiveViewportDialog(EngineView* view, HWND host, HWND engine) override {
    return vell::showResponsiveViewportDialog(view, host, engine);
  }
  void destroyResponsiveViewportDialog(EngineView* view) override { vell::destroyResponsiveViewportDialog(view); }
  int layoutResponsiveViewportDialog(EngineView* view, int width) override {
    return vell::layoutResponsiveViewportDialog(view, width);
  }
  void setViewportFields(EngineView* view, std::uint32_t width, std::uint32_t height) override {
    vell::setViewportFields(view, width, height);
  }
  void setViewportStatus(EngineView* view, std::uint32_t width, std::uint32_t height,
                         std::uint32_t scalePercent) override {
    vell::setViewportStatus(view, width, height, scalePercent);
  }

  void applyMediaResult(std::uint64_t tabId, std::uint64_t requestNumber, std::string_view payload) override {
    vell::applyMediaResult(core_, tabId, requestNumber, payload);
  }

  void onSiteSnapshot(std::uint64_t tabId, std::uint64_t number, std::string_view payload, bool catalog) override {
    siteData_.routeSiteSnapshot(tabId, number, payload, catalog);
  }
  void onStoragePage(std::uint64_t tabId, std::uint64_t number, std::string_view payload) override {
    siteData_.routeStoragePage(tabId, number, payload);
  }
  void onCacheRemovalMessage(EngineView*, std::uint64_t tabId, std::uint64_t number, std::string_view payload) override {
    siteData_.routeCacheRemoval(tabId, number, payload);
  }
  void onDatabaseReply(EngineView*, std::uint64_t tabId, std::uint64_t number, std::string_view payload) override {
    siteData_.routeDatabaseReply(tabId, number, payload);
  }
  void resumeSiteSnapshotAfterLoad(std::uint64_t number) override { siteData_.routeSiteCookiesDeleted(number); }
  void resetSiteSessionOnSignal(std::uint32_t tag) override {
    // An override replaces the base version, so the base is called by name first; the page tools
    // and the site data then both get the same signal tag.
    PageToolPageServices::resetSiteSessionOnSignal(tag);
    siteData_.routeWebsiteDataRemoved(tag);
  }

  bool showSiteNotification(const char* origin, const char* text) override {
    return vell::showSiteNotification(origin, text, onSiteNotificationToastClosed);
  }

  // The stored notification decisions, which the engine asks for as each
  // content process starts; only while the site tool may hold them (not
  // shutting down, not private, its plug-in granted site notifications).
  // Later changes reach the engine through setNotificationPermission.
  bool collectNotificationPermission(std::uint32_t index, char (&origin)[320], bool& allowed) override {
    // Any result but 0 becomes true. `origin` is a reference to an array, so `sizeof origin` is
    // its full 320 bytes and not the size of a pointer.
    return collectNotificationPermissions(siteContext(), index, origin, sizeof origin, allowed) != 0;
  }
  void closeSiteNotification() override { vell::closeSiteNotification(); }

 private:
  const SiteContext& siteContext() const { return site_.context(); }

  BrowserCore& core_;
  CoreSiteContext& site_;
  SiteDataWiring& siteData_;
};

// The palette's rows from the core's tab table and command entries (none
// before start-up made the core).
class CorePalette final : public PaletteCore {
 public:
  // startBrowserCore sets this and then `host`. Until then the counts are 0 and the palette has no
  // rows to ask about.
  BrowserCore* core = nullptr;
  PluginHost* host = nullptr;

  std::uint64_t tabCount() override { return core != nullptr ? coreTabCount(*core) : 0; }
  // No null check: an index is valid only below tabCount, which is 0 without a core, so a caller
  // that keeps to it does not get here too early.
  std::string_view tabTitle(std::uint64_t index) override { return tabDisplayTitle(core->tabs, index); }
  std::string_view tabUrl(std::uint64_t index) override { return tabUrlAt(core->tabs, index); }
  std::uint64_t tabId(std::uint64_t index) override { return core != nullptr ? coreTabIdAt(*core, index) : 0; }
  std::uint64_t tabIndexOfId(std::uint64_t tabId) override {
    return core != nullptr ? vell::tabIndexOfId(core->tabs, tabId) : 0;
  }
  std::uint64_t activeTabIndex() override { return core != nullptr ? coreActiveIndex(*core) : 0; }
  std::uint64_t commandEntryCount() override {
    // Tests `host` but also uses the core, which holds because startBrowserCore stores the core
    // first. The last argument 0 picks the palette's list; count, label and run must pass the same
    // one, or a row number would mean a different command in each.
    return host != nullptr ? countCommandEntries(host->table, isPrivateWindow(*core), 0) : 0;
  }
  std::string_view commandEntryLabel(std::uint64_t row) override {
    if (host == nullptr) return {};
    const CommandEntry entry = resolveCommandEntry(host->table, isPrivateWindow(*core), row, 0);
    if (entry.found == 0) return {};
    // A built-in command carries its own label. A plug-in's is looked up by slot and command
    // index, and the returned view refers to text in the plug-in table, so use it before that
    // entry changes.
    if (entry.kind == CommandEntryKind::Builtin) return entry.label;
    const PluginSlot& slot = pluginSlot(host->table, entry.pluginSlot);
    return fieldText(slot.commands[entry.commandIndex].label);
  }
  void runCommandEntry(std::uint64_t row) override {
    if (core != nullptr) vell::runCommandEntry(*core, row, 0);
  }
};

// The bookmark bar's folder menus over the bookmarks plug-in's operations.
class ApiBookmarkFolders final : public BookmarkFolderSource {
 public:
  explicit ApiBookmarkFolders(ShellWiring& wiring) : wiring_(wiring) {}
  // The plug-in API over the core, once start-up made it.
  CorePluginApi* api = nullptr;

  bool isBookmarkBarShown() override { return api != nullptr && vell::isBookmarkBarShown(api->services()); }
  std::size_t listBookmarkFolder(std::string_view path, std::uint64_t skip, BookmarkFolderItem* items,
                                 std::size_t capacity, bool& more) override {
    // Set first, so that both early outs leave it defined: no API yet, or a path that the fixed
    // buffer does not accept.
    more = false;
    FixedText<kBookmarkFolderPathBytes> folder;
    if (api == nullptr || !folder.assign(path)) return 0;
    std::array<BookmarkBarItem, kBookmarkMenuPage> listed;
    // The API fills its own item type, so the rows pass through a local page. At most the smaller
    // of `capacity` and kBookmarkMenuPage is fetched; a longer folder is read on with a larger
    // `skip` while `more` is true.
    const std::size_t count = vell::listBookmarkFolder(api->services(), folder.c_str(), skip, listed.data(),
                                                       std::min(capacity, listed.size()), more);
    for (std::size_t i = 0; i < count; ++i) {
      // The size comes from the destination, so the source fields must be at least as long as the
      // menu's. The whole array is copied, terminator included.
      std::memcpy(items[i].title, listed[i].title, sizeof items[i].title);
      std::memcpy(items[i].path, listed[i].folderPath, sizeof items[i].path);
      items[i].bookmarkId = listed[i].bookmarkId;
    }
    return count;
  }
  void openBookmarkInBackground(std::uint32_t bookmarkId, bool ctrlHeld) override {
    wiring_.openBookmarkInBackground(bookmarkId, ctrlHeld);
  }
  void openBookmarksPage() override { (void)wiring_.openPluginPage("vell.bookmarks"); }

 private:
  ShellWiring& wiring_;
};

// The core's address suggestions from the bookmarks and history stores.
class CoreSuggestions final : public SuggestionSource {
 public:
  BrowserCore* core = nullptr;  // once start-up made it
  std::size_t collectAddressSuggestions(const char* text, SuggestionRow* rows, std::size_t capacity) override {
    return core != nullptr ? vell::collectAddressSuggestions(*core, text, rows, capacity) : 0;
  }
};

std::uint64_t HostNeighbours::selectionGeneration() {
  return vell::selectionGeneration(*core);
}
bool HostNeighbours::runTabDropCommand(const TabMove& move) { return vell::runTabDropCommand(*core, move); }
bool HostNeighbours::isSelfTestRunning() { return selfTestRuns(core->selfTest); }
void HostNeighbours::takeSelfTestRunResult(std::size_t slot, RunResult result, std::string_view message) {
  recordSelfTestRunResult(*core, slot, result, message);
}

}  // namespace

// What exists from the start (the shell's sources and the core's real
// services), and what start-up makes (the core, the host, the runs and the
// plug-in API over the core).
struct ProgramWiring::Parts {
  // Members are built in the order of their declaration, not of this list. `wiring` is still under
  // construction and its `parts_` is not set, so what receives it here may store the reference but
  // not call through it. Null `seams` selects the ones held in this value.
  Parts(ProgramWiring& wiring, StartupTrace& trace, ChromeDeviceSeams* seams)
      : trace(trace),
        chromeSeams(seams != nullptr ? *seams : programChromeSeams),
        engine(trace, engineNeighbours),
        window(wiring),
        downloads(engineNeighbours),
        bookmarkFolders(wiring),
        bookmarkMenus(bookmarkFolders) {}

  StartupTrace& trace;
  ChromeDeviceSeams programChromeSeams;  // a composition surface, no faults
  ChromeDeviceSeams& chromeSeams;

  // Filled at start-up, before the core loads the engine.
  ShellHostFacts hostFacts;
  // Declared ahead of the engine and the downloads, which are built over it while it is empty.
  // Filling its fields later is enough to connect both.
  EngineNeighbours engineNeighbours;
  SiteDataWiring siteData;
  CoreViewEvents viewEvents;
  EngineTabViews engine;
  WindowsTabShell window;
  WindowsPlatform platform;
  LuaBridge luaBridge;
  DownloadWiring downloads;
  WindowsShellAnswers answers;
  // Built from `answers`, so it has to stay below it in this list.
  UserScriptRegistry userScripts{windowsFileAccess(), answers};
  HostNeighbours neighbours;
  ApiBookmarkFolders bookmarkFolders;
  BookmarkMenus bookmarkMenus;
  CoreSuggestions suggestions;
  CorePalette palette;
  WindowHotkeyRegistrar hotkeys;
  // The owned objects from here on are empty until startBrowserCore makes them. Destruction runs
  // from the bottom up: the page services go first, then the adapters over the core, the runs, the
  // profile and the API, and the host after them, so that a user goes before what it refers to.
  std::unique_ptr<PluginHost> host;
  // Not owned: destroying Parts leaves the core alone. Not null means that startBrowserCore has
  // made it, not that the start succeeded.
  BrowserCore* core = nullptr;  // lives as long as the process
  std::unique_ptr<CorePluginApi> api;
  std::unique_ptr<ProfileBridge> profile;
  std::unique_ptr<PluginRuns> runs;
  std::unique_ptr<PluginRunsForCore> coreRuns;
  std::unique_ptr<CoreHostAccess> coreAccess;
  std::unique_ptr<CoreAccessWithdrawal> withdrawal;
  std::unique_ptr<ProgramPageServices> pages;
};

// Null asks Parts for its own seams; the other constructor passes in the caller's, which must
// outlive the wiring.
ProgramWiring::ProgramWiring(StartupTrace& trace) : parts_(std::make_unique<Parts>(*this, trace, nullptr)) {}
ProgramWiring::ProgramWiring(StartupTrace& trace, ChromeDeviceSeams& chromeSeams)
    : parts_(std::make_unique<Parts>(*this, trace, &chromeSeams)) {}
// Defaulted here, where Parts is complete, because unique_ptr has to know the type to delete it.
ProgramWiring::~ProgramWiring() = default;

// Makes the objects in the order of their needs and closes the circles afterwards. Host and core
// come first with some service pointers still empty, and these are filled in as the API, the
// profile and the runs come into being. Nothing may rely on the missing services before the final
// vell::startBrowserCore, which sets the core going. Call this once: a second call would destroy
// the host that the first core points to.
bool ProgramWiring::startBrowserCore(int argc, wchar_t** argv) {
  Parts& w = *parts_;
  w.hotkeys.setWindow(getMainWindow());
  w.host = std::make_unique<PluginHost>();
  PluginHostServices hostServices;
  hostServices.files = &windowsFileAccess();
  hostServices.shell = &w.neighbours;
  hostServices.hotkeys = &w.hotkeys;
  // The host gets a copy. Its runs, core and withdrawal are added further down directly in
  // `host->services`, as changes to the local value would no longer reach it.
  w.host->services = hostServices;

  // The core first, then the plug-in API over it, the profile's services
  // that reach the API's site context, and the runs; the core reaches the
  // profile, the runs and the API their requests go to once they exist.
  BrowserCoreServices services;
  services.clock = &systemClock();
  services.files = &windowsFileAccess();
  services.window = &w.window;
  services.engine = &w.engine;
  services.platform = &w.platform;
  services.updates = &windowsUpdateStarter();
  services.catalog = &windowsMarketCatalog();
  services.userScripts = &w.userScripts;
  services.downloads = &w.downloads;
  services.selfTest = &windowsSelfTestPlatform();
  services.startupTrace = &w.trace;
  w.core = createBrowserCore(w.host.get(), services);
  // Done before the next line asks the site data for its services; it needs the core and the host,
  // both made by now.
  w.siteData.wire(*w.core, *w.host, w.engineNeighbours);
  w.api = std::make_unique<CorePluginApi>(*w.core, systemClock(), w.siteData.services());
  // Takes the core's stores and the address of the API's site context, so it can only follow both.
  // The core, made earlier, learns of it through the assignment below.
  w.profile = std::make_unique<ProfileBridge>(windowsFileAccess(), w.core->profileStores, &w.userScripts, &w.luaBridge,
                                              &w.api->site().context());
  w.core->services.profile = w.profile.get();
  RunServices runServices;
  runServices.threads = &pluginWorkerThreads();
  runServices.shell = &w.neighbours;
  runServices.core = &w.neighbours;
  runServices.clock = &systemClock();
  // Runs and host need each other: the runs take the host by reference, then the host gets a
  // pointer back. The core reaches the runs through a separate adapter.
  w.runs = std::make_unique<PluginRuns>(*w.host, runServices);
  w.host->services.runs = w.runs.get();
  w.coreRuns = std::make_unique<PluginRunsForCore>(*w.runs);
  w.core->services.runs = w.coreRuns.get();
  w.core->services.pluginApi = &w.api->services();
  w.neighbours.core = w.core;
  w.coreAccess = std::make_unique<CoreHostAccess>(*w.core);
  w.host->services.core = w.coreAccess.get();
  w.withdrawal = std::make_unique<CoreAccessWithdrawal>(*w.core, w.api->services());
  w.host->services.withdrawal = w.withdrawal.get();
  // Made last of the owned objects, as it refers to the host, the runs, the API, the core and the
  // site data together.
  w.pages = std::make_unique<ProgramPageServices>(*w.host, *w.runs, *w.api, *w.core, w.siteData);
  w.downloads.core = w.core;
  w.viewEvents.core = w.core;
  // The engine was built over these neighbours while they were empty. The fields must be in place
  // before the core starts, because that start loads the engine.
  w.engineNeighbours.pages = w.pages.get();
  w.engineNeighbours.downloads = &w.downloads;
  w.engineNeighbours.viewEvents = &w.viewEvents;
  w.engineNeighbours.clock = &systemClock();
  w.engineNeighbours.viewportActions = &engineViewportActions();
  w.engineNeighbours.host = &w.hostFacts;
  w.palette.core = w.core;
  w.palette.host = w.host.get();
  w.bookmarkFolders.api = w.api.get();
  w.suggestions.core = w.core;

  // The cast relies on wchar_t and char16_t both being 16 bits wide on Windows. The bookmark bar
  // is refreshed only after a successful start; after a failed one the pointers set above stay
  // set.
  const bool started = vell::startBrowserCore(*w.core, argc, reinterpret_cast<const char16_t* const*>(argv));
  if (started) vell::refreshBookmarkBar(*this);
  return started;
}

// Null until startBrowserCore has made the core; `host` below is null until then in the same way.
BrowserCore* ProgramWiring::core() { return parts_->core; }
StartupTrace& ProgramWiring::startupTrace() { return parts_->trace; }
PluginHost* ProgramWiring::host() { return parts_->host.get(); }

void ProgramWiring::runBrowserCommand(BrowserCommand command, std::uint64_t argument, const char* text) {
  // Traced before the null check, so commands that arrive too early show up in the trace although
  // they are dropped.
  traceBrowserCommand(command, argument, text);
  if (parts_->core == nullptr) return;
  vell::runBrowserCommand(*parts_->core, static_cast<std::uint32_t>(command), argument, text);
}

bool ProgramWiring::openHandedOverUrl(const char* text) {
  traceCoreCall("openHandedOverUrl", cStringView(text));
  return parts_->core != nullptr && vell::openHandedOverUrl(*parts_->core, text);
}

bool ProgramWiring::forwardCapturedChord(std::uint32_t modifiers, std::uint32_t key) {
  // Testing the core is enough for the host too, since startBrowserCore makes the host first.
  return parts_->core != nullptr && vell::forwardCapturedChord(*parts_->host, modifiers, key);
}

// List 1 is the blank-tab page's short list of quick actions, 0 the palette's.
std::uint64_t ProgramWiring::countMenuCommandEntries(std::uint8_t list) {
  return parts_->host != nullptr ? vell::countMenuCommandEntries(*parts_->host, list == 1) : 0;
}

std::size_t ProgramWiring::commandEntryLabel(std::uint64_t row, std::uint8_t list, char16_t* out,
                                             std::size_t capacity) {
  // With no room even for the terminator nothing is written. Otherwise the text is made empty
  // first, so the caller gets a valid string even when there is no host.
  if (capacity == 0) return 0;
  out[0] = u'\0';
  if (parts_->host == nullptr) return 0;
  return utf16PrefixOf(vell::commandEntryLabel(*parts_->host, row, list == 1), out, capacity);
}

bool ProgramWiring::openPluginPage(const char* pluginId) {
  return parts_->api != nullptr && parts_->api->services().host.openPluginPage(pluginId);
}

// With Ctrl held a bookmark of the bar opens as a dormant tab.
void ProgramWiring::openBookmarkInBackground(std::uint32_t bookmarkId, bool background) {
  if (parts_->api != nullptr) (void)vell::openBookmarkInBackground(parts_->api->services(), bookmarkId, background);
}

bool ProgramWiring::captureSiteMenu(SiteMenuContext& context) {
  return parts_->host != nullptr && captureSiteMenuContext(*parts_->host, context);
}

void ProgramWiring::runSiteMenuCommand(const SiteMenuContext& context, std::size_t slot, std::size_t command) {
  // Only the host is tested. The runs are made later in the same startBrowserCore call, so no menu
  // command may arrive before that has returned.
  if (parts_->host != nullptr) vell::runSiteMenuCommand(*parts_->host, *parts_->runs, context, slot, command);
}

void ProgramWiring::relayFindText(std::string_view text, bool backwards) {
  traceCoreCall("relayFindText", text, backwards ? "1" : "0");
  if (parts_->api != nullptr) vell::relayFindText(parts_->api->services(), text, backwards);
}

void ProgramWiring::closeFindBar(bool refocus) {
  traceCoreCall("closeFindBar", refocus ? "1" : "0");
  if (parts_->core != nullptr) vell::closeFindBar(*parts_->core, refocus);
}

// No plug-in owns full screen any more.
void ProgramWiring::onFullScreenLeft() {
  if (parts_->api != nullptr) vell::onFullScreenLeft(parts_->api->tools());
}

bool ProgramWiring::paintChrome(const ChromePaintInput& input) {
  return parts_->core != nullptr && paintChromeOverCore(*parts_->core, input, parts_->chromeSeams);
}

// This and the next two may be handed out before start-up: they live as long as the wiring, and
// the palette and the suggestions answer with nothing until their pointers are set.
PaletteCore& ProgramWiring::paletteCore() { return parts_->palette; }
SuggestionSource& ProgramWiring::suggestionSource() { return parts_->suggestions; }
BookmarkMenus& ProgramWiring::bookmarkMenus() { return parts_->bookmarkMenus; }

bool normalizeStartupUrl(char* text) {
  char address[4096];
  // Two arguments choose the other overload, so this is no recursion. The result goes to a local
  // buffer first, which leaves `text` as it was on failure.
  if (!normalizeStartupUrl(text, address)) return false;
  // Copies the terminator too: an address of 20 bytes takes 21. The result may be longer than the
  // input, so the caller's buffer needs room for it, up to 4,096 bytes.
  std::memcpy(text, address, std::strlen(address) + 1);
  return true;
}

}  // namespace vell
