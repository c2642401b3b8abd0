// The browser core wired into the program: one core value, one plug-in host
// and its runs, made once by start-up over the real shell, engine binding,
// platform and profile data. The shell's calls into the core (core_calls.h)
// arrive here and go on to the core's behaviour files.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/clock.h"
#include "common/text.h"
#include "common/utf.h"
#include "core/access_withdrawal.h"
#include "core/address_suggestions.h"
#include "core/browser_core.h"
#include "core/command_entries.h"
#include "core/commands.h"
#include "core/downloads.h"
#include "core/handed_over.h"
#include "core/host_access.h"
#include "core/media_tabs.h"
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
#include "core/runs_dispatcher.h"
#include "profile/plugin_settings.h"
#include "profile/site_prompts.h"
#include "profile/site_rules.h"
#include "profile/userscripts/userscript_registry.h"
#include "profile/userscripts/userscript_runner.h"
#include "profile/zoom_store.h"
#include "shell/address_suggestions.h"
#include "shell/bookmark_menus.h"
#include "shell/api_browsing.h"
#include "shell/api_page_tools.h"
#include "shell/api_site_context.h"
#include "shell/core_calls.h"
#include "shell/core_shell.h"
#include "shell/engine/bundle_messages.h"
#include "shell/engine/engine_downloads.h"
#include "shell/engine/engine_loader.h"
#include "shell/engine/engine_tab_views.h"
#include "shell/engine/page_services.h"
#include "shell/engine/web_notifications.h"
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
#include "shell/startup_trace_windows.h"
#include "shell/tab_core_services.h"
#include "shell/market_catalog_source.h"
#include "shell/update_starter.h"
#include "shell/viewport_toolbar.h"

namespace vell {
namespace {

// Adapter from the core's platform interface to the free functions of the same names. The vell::
// qualifier is needed: inside the class an unqualified currentProcessId() would find the member
// first and call itself without end. The folder methods hand out views of text that the shell
// state holds, so no copy is made here.
class WindowsPlatform final : public CorePlatform {
 public:
  std::uint32_t currentProcessId() override { return vell::currentProcessId(); }
  std::uint64_t processStartTime(std::uint32_t pid) override { return vell::processStartTime(pid); }
  std::string_view programFolder() override { return shellState().exeDir.view(); }
  std::string_view profileFolder() override { return shellState().profileDir.view(); }
  bool isLowMemory() override { return vell::isLowMemory(); }
  bool appendLine(const char* path, std::string_view line) override {
    // A string_view need not end in a zero, but appendToFile takes a C string, so the line is
    // copied into a bounded buffer first. When assign refuses the line, nothing is written and the
    // caller gets false, rather than a shortened line reaching the file.
    FixedText<16383> copy;
    return copy.assign(line) && vell::appendToFile(path, copy.c_str());
  }
};

// Passes the core's engine calls to the binding. It holds no state of its own: the view to act on
// comes in with each call that needs one, and the rest act on the engine as a whole.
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
  void pollLinkDownload(std::uint64_t nowMs) override { vell::pollLinkDownload(nowMs); }
};

// Lets the Lua side of the user scripts reach a page. ProfileTabServices receives its address
// while Wiring is being built, so it must be declared before that member.
class LuaBridge final : public LuaPageBridge {
 public:
  void copyCommittedUrl(EngineView* view, char* out, std::size_t capacity) override {
    vell::copyCommittedUrl(view, out, capacity);
  }
  bool applyLuaDom(EngineView* view, const char* operations) override { return vell::applyLuaDom(view, operations); }
};

struct Wiring;
// Null until makeWiring sets it, which happens before the core is created. A non-null pointer
// therefore does not yet mean that gWiring->core is set, and entry points that use the core test
// both. The objects registered at the end of makeWiring can rely on both being there.
Wiring* gWiring = nullptr;

// Downloads between the core's slots, the engine binding and the platform.
class DownloadWiring final : public DownloadServices, public DownloadRecords {
 public:
  // Not owned. The record methods below dereference it without a test, so makeWiring has to set it
  // before it registers this object with setDownloadRecords.
  BrowserCore* core = nullptr;

  bool canStartLinkDownload() override { return vell::canStartLinkDownload(); }
  bool startLinkDownload(std::uint32_t rowId, const char* address) override {
    return vell::startLinkDownload(rowId, address);
  }
  bool cancelEngineDownload(std::uint32_t rowId) override { return vell::cancelEngineDownload(rowId); }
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
  // The first argument is left unnamed because the picker gets just the starting folder and the
  // buffer. Taking path as a reference to an array fixes its size at 4096 units at compile time,
  // so no capacity has to be passed.
  bool chooseDownloadPath(const wchar_t*, const wchar_t* folder, wchar_t (&path)[4096]) override {
    return vell::pickDownloadPath(folder, path);
  }
};

class DialogConfirmations final : public ConfirmDialogService {
 public:
  bool showConfirmDialog(const char* title, const char* text) override { return vell::showConfirmDialog(title, text); }
};

// Every toast of the plug-ins and their pages goes through the core's trace,
// as the core's own toasts do.
void showTracedToast(std::string_view title, std::string_view text) {
  // The trace line is written before the toast is asked for, so it is there even when the toast
  // could not be shown. The result of showToast is dropped on purpose: callers of this function
  // have no way to receive it.
  traceCoreCall("showToast", title, text);
  (void)vell::showToast(title, text);
}

// What the plug-in host and its runs need of the shell and the core.
class HostNeighbours final : public HostShell, public RunShell, public RunCore {
 public:
  bool isPrivateWindow() const override { return vell::isPrivateWindow(); }
  void bringMainWindowToFront() override { vell::bringMainWindowToFront(); }
  bool showConfirmDialog(std::string_view title, std::string_view text) override {
    return vell::showConfirmDialog(title, text);
  }

  // The window handle travels through this interface as a plain 64-bit number, which must be cast
  // back to a handle before use. A null handle arrives as 0.
  std::uint64_t browserWindow() override { return reinterpret_cast<std::uint64_t>(getMainWindow()); }
  bool isDarkTheme() override { return vell::isDarkTheme(); }
  void showInfoDialog(std::string_view title, std::string_view text) override { vell::showInfoDialog(title, text); }
  void showToast(std::string_view title, std::string_view text) override { showTracedToast(title, text); }

  // These four are defined further down, after Wiring: they reach into gWiring, and at this point
  // Wiring is only declared, so its members cannot be named yet.
  std::uint64_t selectionGeneration() override;
  bool runTabDropCommand(const TabMove& move) override;
  bool isSelfTestRunning() override;
  void takeSelfTestRunResult(std::size_t slot, RunResult result, std::string_view message) override;
};

// The shell's three answers in the plug-in API's words.
DefaultAppsResult defaultAppsResult(DefaultBrowserSettingsResult result) {
  // Failed leaves the switch and shares the last return. A value that matches no case ends there
  // too, so an answer added to the shell's enum later would read as Unavailable until it gets a
  // case of its own.
  switch (result) {
    case DefaultBrowserSettingsResult::Opened: return DefaultAppsResult::Opened;
    case DefaultBrowserSettingsResult::NotRegistered: return DefaultAppsResult::InstallRequired;
    case DefaultBrowserSettingsResult::Failed: break;
  }
  return DefaultAppsResult::Unavailable;
}

// One object answers for the plug-in API on several sides at once, which is why Wiring passes it
// four times to PluginApiServices. Methods that need nothing from Wiring are written inline. The
// others are defined after it and go through gWiring.
class ApiNeighbours final : public PageToolNeighbours, public HostServices {
 public:
  bool isPrivateWindow() override { return vell::isPrivateWindow(); }
  std::string_view luaVersionString() override { return vell::luaVersionString(); }
  DefaultAppsResult openDefaultBrowserSettings() override {
    return defaultAppsResult(vell::openDefaultBrowserSettings());
  }

  std::string_view browserVersionText() override;
  bool isPluginPageTabActive(std::uint64_t tabId) override;

  Result<const json::Value*> readPluginSettings(Arena& arena, std::string_view pluginId) override {
    return vell::readPluginSettings(arena, windowsFileAccess(), pluginId);
  }
  Status writePluginSettings(Arena& arena, std::string_view pluginId, const json::Value& value) override {
    return vell::writePluginSettings(arena, windowsFileAccess(), pluginId, value);
  }

  bool openPluginPage(std::string_view pluginId) override;
  std::size_t listSettingsContributions(std::uint64_t tabId, std::uint32_t firstSlot, SettingsContribution* entries,
                                        std::size_t capacity, std::uint32_t& next) override;
  bool openSettingsContribution(std::uint64_t tabId, std::string_view pluginId) override;
  CommandSettingResult setCommandMenuPin(std::string_view pluginId, std::string_view commandId, bool pin) override;
  CommandSettingResult setCommandShortcut(std::string_view pluginId, std::string_view commandId,
                                          std::optional<std::string_view> shortcut, ShortcutScope scope,
                                          Liveness liveness) override;
  std::optional<std::string_view> pluginPageUrlById(std::string_view pluginId, char (&buffer)[256]) override;
  std::optional<PermissionMask> enabledPluginMask(std::string_view pluginId) override;

  // The page tools' view operations, the core's tab facts and the dialogs
  // they need come from PageToolNeighbours.
  SavePathChoice pickSavePagePath(std::string_view title, char (&path)[4097]) override;
  void showToast(std::string_view title, std::string_view text) override { showTracedToast(title, text); }
  int toggleFullScreen() override { return vell::toggleFullScreen(); }
  void leaveFullScreen() override { vell::leaveFullScreen(); }
  bool isDarkTheme() override { return vell::isDarkTheme(); }
  bool isFocusMode() override { return vell::isFocusMode(); }
  bool setChromeTheme(bool dark, bool focusMode) override { return vell::setChromeTheme(dark, focusMode); }
  bool showFindBar() override { return vell::showFindBar(); }
  void setFindMatchCount(std::string_view text, std::uint32_t count) override { vell::setFindMatchCount(text, count); }
  bool canDeleteSiteCookies() override { return vell::canDeleteSiteCookies(); }

  bool isShuttingDown() override;
  bool hasActivePermission(Permission permission) override;

  UserScriptRegistry& userScripts() override;
  SearchConfigRequest getSearchConfig(std::span<SearchEngineText, kCustomEngineLimit> engines) override {
    // The core pointer used here is not declared in this class but inherited, and makeWiring sets
    // it right after the core is created. Search settings cannot be read or written before that.
    return vell::getSearchConfig(core->profileTables.search, engines);
  }
  SearchConfigResult setSearchConfig(Arena& arena, const SearchConfigRequest& request,
                                     const json::Value& params) override {
    return vell::setSearchConfig(core->profileTables.search, arena, windowsFileAccess(), request, params);
  }
  std::uint64_t insertDownloadRecord(std::string_view source) override;
  void markDownloadSaved(std::uint64_t rowId, std::string_view path) override;
  void addDownloadSlotProgress(std::uint64_t rowId, std::uint64_t bytes, std::uint64_t total) override;
  void setDownloadSlotState(std::uint64_t rowId, DownloadState state) override;
};

// The engine binding's one set of services in the program: the site rules
// and prompts, the plug-in host's pages and menus, the viewport toolbar,
// bundle replies and the site-notification toast.
class ProgramPageServices final : public PageToolPageServices {
 public:
  // Takes references throughout, so every object named here must exist first and outlive this one.
  // That is why Wiring holds it by pointer and makeWiring creates it late, once there is a core to
  // refer to.
  ProgramPageServices(PluginHost& host, PluginRuns& runs, PluginManager& manager, PluginApiServices& api,
                      BrowserCore& core)
      : PageToolPageServices(host, runs, manager, api, core), core_(core) {}

  // The navigation policy's look-ups of a main-frame load.
  bool isAutoplayControlActive() override { return vell::isAutoplayControlActive(programSiteContext()); }
  bool isSiteSoundControlActive() override { return vell::isSiteSoundControlActive(programSiteContext()); }
  bool isOriginMuted(const char* address) override { return vell::isOriginMuted(programSiteContext(), address); }
  // Unlike the neighbouring look-ups, this one reads the site rules table directly and takes no
  // site context. The policy is returned as its plain number, since the engine side of the
  // interface does not use the enum.
  std::uint32_t autoplayPolicyForUrl(const char* address) override {
    return static_cast<std::uint32_t>(vell::autoplayPolicyForUrl(core_.profileTables.siteRules, address));
  }

  // A page's pop-up: opened at the next tick, recorded as blocked, or dropped.
  void noteBlockedPopup(std::uint64_t tabId, const char* opener, const char* target, bool userGesture) override {
    vell::noteBlockedPopup(programSiteContext(), tabId, opener, target, userGesture);
  }
  bool onNotificationRequest(std::uint64_t tabId, const char* origin) override {
    return vell::onNotificationRequest(programSiteContext(), tabId, origin);
  }
  bool notificationAllowedForPage(std::uint64_t tabId, const char* origin) override {
    return notificationModeForPage(programSiteContext(), tabId, origin);
  }

  bool isPrivateWindow() override { return vell::isPrivateWindow(); }
  HWND mainWindow() override { return getMainWindow(); }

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
    // The replies for the site-data inspector are routed by tab id and request number. Where the
    // interface also supplies the view, it is left unnamed and unused. The catalog flag travels
    // along because both kinds of snapshot reply come in through this one method.
    routeSiteSnapshot(tabId, number, payload, catalog);
  }
  void onStoragePage(std::uint64_t tabId, std::uint64_t number, std::string_view payload) override {
    routeStoragePage(tabId, number, payload);
  }
  void onCacheRemovalMessage(EngineView*, std::uint64_t tabId, std::uint64_t number, std::string_view payload) override {
    routeCacheRemoval(tabId, number, payload);
  }
  void onDatabaseReply(EngineView*, std::uint64_t tabId, std::uint64_t number, std::string_view payload) override {
    routeDatabaseReply(tabId, number, payload);
  }
  void resumeSiteSnapshotAfterLoad(std::uint64_t number) override { routeSiteCookiesDeleted(number); }
  void resetSiteSessionOnSignal(std::uint32_t tag) override {
    // This override adds to the base class and does not replace it. The base handles the tag
    // first, then the same tag goes to the site-data side. Without the qualified call the base's
    // own handling of the signal would be lost without any error.
    PageToolPageServices::resetSiteSessionOnSignal(tag);
    routeWebsiteDataRemoved(tag);
  }

  bool showSiteNotification(const char* origin, const char* text) override {
    // The close handler is passed with the toast, so what has to happen when it closes is settled
    // at the moment it is shown.
    return vell::showSiteNotification(origin, text, onSiteNotificationToastClosed);
  }

  // The stored notification decisions, which the engine asks for as each
  // content process starts; only while the site tool may hold them (not
  // shutting down, not private, its plug-in granted site notifications).
  // Later changes reach the engine through setNotificationPermission.
  bool collectNotificationPermission(std::uint32_t index, char (&origin)[320], bool& allowed) override {
    // One call yields one decision, picked by index. The helper's number is narrowed to a bool
    // here: nonzero means that there was an entry. Because origin is a reference to an array,
    // sizeof gives its full 320 bytes and not the size of a pointer.
    return collectNotificationPermissions(programSiteContext(), index, origin, sizeof origin, allowed) != 0;
  }
  void closeSiteNotification() override { vell::closeSiteNotification(); }

 private:
  BrowserCore& core_;
};

// Owns nearly all the long-lived objects. The order of members matters: they are built from top to
// bottom, and several take a reference or address of an earlier one, such as userScripts of
// confirmations and dispatcher of apiServices. They are destroyed from bottom to top, so pages
// goes before the manager, runs and host it refers to, and runs goes before host. Put a new member
// below everything it uses.
struct Wiring {
  EngineTabViews views;
  EngineTabTools tools;
  WindowsTabShell window;
  WindowsPlatform platform;
  WindowsProcessWatcher processes;
  SystemWallClock wallClock;
  EngineBinding engine;
  LuaBridge luaBridge;
  DownloadWiring downloads;
  DialogConfirmations confirmations;
  UserScriptRegistry userScripts{windowsFileAccess(), confirmations};
  // The address of the function programSiteContext is passed, not its result, so the site context
  // is not asked for while Wiring is still under construction.
  ProfileTabServices profile{&userScripts, &luaBridge, &programSiteContext};
  ProfilePluginSettings settings{windowsFileAccess()};
  HostNeighbours neighbours;
  ApiNeighbours api;
  PageTools pageTools;
  // The same api object fills the first four places, each seen through the interface that place
  // needs. This is not the complete set: makeWiring puts in siteRules, tabOps and library later,
  // because they come from the core's profile tables.
  PluginApiServices apiServices{api, api, api, api, pageTools, systemClock(), siteDataServices()};
  PageToolCoreEvents pageToolEvents{apiServices};
  ApiRequestDispatcher dispatcher{apiServices};
  WindowHotkeyRegistrar hotkeys;
  std::unique_ptr<PluginHost> host = std::make_unique<PluginHost>();
  std::unique_ptr<PluginRuns> runs;
  // A plain pointer that stays null until createBrowserCore returns. Unlike the unique_ptr members
  // around it, Wiring's destructor does not delete it.
  BrowserCore* core = nullptr;
  // This member and the two below it, like pages, are pointers because their constructors need a
  // core to refer to, and there is none while Wiring itself is being built. The order keeps
  // withdrawal, which refers to coreWithdrawal, the first of the two to be destroyed.
  std::unique_ptr<CoreHostAccess> coreAccess;
  std::unique_ptr<CoreAccessWithdrawal> coreWithdrawal;
  std::unique_ptr<ProgramAccessWithdrawal> withdrawal;
  PluginManager manager;
  std::unique_ptr<ProgramPageServices> pages;
};

// The palette's rows from the core's tab table and command entries.
class CorePalette final : public PaletteCore {
 public:
  std::uint64_t tabCount() override { return core().tabs.count; }
  std::string_view tabTitle(std::uint64_t index) override { return tabDisplayTitle(core().tabs, index); }
  std::string_view tabUrl(std::uint64_t index) override { return tabUrlAt(core().tabs, index); }
  std::uint64_t tabId(std::uint64_t index) override { return tabIdAt(core().tabs, index); }
  std::uint64_t tabIndexOfId(std::uint64_t tabId) override { return vell::tabIndexOfId(core().tabs, tabId); }
  std::uint64_t activeTabIndex() override { return core().tabs.activeIndex; }
  std::uint64_t commandEntryCount() override {
    // The count, the label and the run must agree on what a row number means. All three therefore
    // use list 0, and the count and the label pass the same private-window flag. Changing one of
    // them alone would make the palette show one command and run another.
    return countCommandEntries(gWiring->host->table, vell::isPrivateWindow(), 0);
  }
  std::string_view commandEntryLabel(std::uint64_t row) override {
    // The row is resolved anew at each call instead of being remembered, so it follows the plug-in
    // table as it is now. A row that no longer exists gives found 0 and an empty label. A built-in
    // entry carries its own label, while a plug-in's is read from its slot.
    const CommandEntry entry = resolveCommandEntry(gWiring->host->table, vell::isPrivateWindow(), row, 0);
    if (entry.found == 0) return {};
    if (entry.kind == CommandEntryKind::Builtin) return entry.label;
    const PluginSlot& slot = pluginSlot(gWiring->host->table, entry.pluginSlot);
    return fieldText(slot.commands[entry.commandIndex].label);
  }
  void runCommandEntry(std::uint64_t row) override { vell::runCommandEntry(core(), row, 0); }

 private:
  // No test for null: the palette object is registered at the end of makeWiring, when both gWiring
  // and its core are set. Registering it earlier would break this.
  static BrowserCore& core() { return *gWiring->core; }
};
CorePalette gPalette;

// The engine binding's page services that the shell's own windows answer:
// the responsive-viewport toolbar.
// The bookmark bar's folder menus over the bookmarks plug-in's operations.
class ApiBookmarkFolders final : public BookmarkFolderSource {
 public:
  bool isBookmarkBarShown() override { return gWiring != nullptr && vell::isBookmarkBarShown(gWiring->apiServices); }
  std::size_t listBookmarkFolder(std::string_view path, std::uint64_t skip, BookmarkFolderItem* items,
                                 std::size_t capacity, bool& more) override {
    // Set before anything can fail, so that the early return below leaves the caller with a
    // definite answer and not whatever the variable held before.
    more = false;
    FixedText<kBookmarkFolderPathBytes> folder;
    // The path is copied because the listing call needs a zero-terminated string. A path that does
    // not fit is treated like an empty folder, since listing a shortened path could show the
    // contents of a different folder.
    if (gWiring == nullptr || !folder.assign(path)) return 0;
    std::array<BookmarkBarItem, kBookmarkMenuPage> listed;
    // At most one page is fetched, however much room the caller has. With a capacity of twice
    // kBookmarkMenuPage the request is still for kBookmarkMenuPage items. The caller sees from
    // more whether others follow and asks again with a larger skip.
    const std::size_t count = vell::listBookmarkFolder(gWiring->apiServices, folder.c_str(), skip, listed.data(),
                                                       std::min(capacity, listed.size()), more);
    for (std::size_t i = 0; i < count; ++i) {
      // The byte counts come from the destination fields, so the matching source fields must be at
      // least as large, and of equal size for the terminating zero to be sure to arrive. Change
      // the text sizes of BookmarkFolderItem and BookmarkBarItem together.
      std::memcpy(items[i].title, listed[i].title, sizeof items[i].title);
      std::memcpy(items[i].path, listed[i].folderPath, sizeof items[i].path);
      items[i].bookmarkId = listed[i].bookmarkId;
    }
    return count;
  }
  void openBookmarkInBackground(std::uint32_t bookmarkId, bool ctrlHeld) override {
    vell::openBookmarkInBackground(bookmarkId, ctrlHeld);
  }
  void openBookmarksPage() override { (void)openPluginPageFromShell("vell.bookmarks"); }
};
ApiBookmarkFolders gBookmarkFolders;

// The core's address suggestions from the bookmarks and history stores.
class CoreSuggestions final : public SuggestionSource {
 public:
  std::size_t collectAddressSuggestions(const char* text, SuggestionRow* rows, std::size_t capacity) override {
    // Typing in the address box before the core exists simply finds no suggestions.
    if (gWiring == nullptr || gWiring->core == nullptr) return 0;
    return vell::collectAddressSuggestions(*gWiring->core, text, rows, capacity);
  }
};
CoreSuggestions gSuggestions;

// Starts a plug-in command on behalf of the core, which knows just the UserCommandStarter
// interface. The runs are looked up through gWiring at the time of the call, so this global object
// needs no set-up.
class RunsAsUserCommands final : public UserCommandStarter {
 public:
  bool startUserPluginCommand(std::size_t slot, std::size_t command, const CommandTabContext& tab) override {
    return gWiring->runs->startUserPluginCommand(slot, command, tab);
  }
};
RunsAsUserCommands gUserCommands;

std::uint64_t HostNeighbours::selectionGeneration() {
  const BrowserCore& core = *gWiring->core;
  // 0 stands for no selection, whatever the stored generation is. With two tabs selected and
  // generation 7 the answer is 7; once the selection is empty it is 0, although the stored value
  // may still be 7.
  return core.selection.selectedCount > 0 ? core.selection.generation : 0;
}
bool HostNeighbours::runTabDropCommand(const TabMove& move) { return vell::runTabDropCommand(*gWiring->core, move); }
bool HostNeighbours::isSelfTestRunning() { return selfTestRuns(gWiring->core->selfTest); }
void HostNeighbours::takeSelfTestRunResult(std::size_t slot, RunResult result, std::string_view message) {
  recordSelfTestRunResult(*gWiring->core, slot, result, message);
}

std::string_view ApiNeighbours::browserVersionText() { return vell::browserVersionText(gWiring->core->process.release); }
bool ApiNeighbours::isShuttingDown() { return gWiring->core->tabs.shuttingDown; }
bool ApiNeighbours::hasActivePermission(Permission permission) {
  return vell::hasActivePermission(gWiring->host->table, permission);
}
UserScriptRegistry& ApiNeighbours::userScripts() { return gWiring->userScripts; }
std::uint64_t ApiNeighbours::insertDownloadRecord(std::string_view source) {
  return vell::insertDownloadRecord(*gWiring->core, source);
}
void ApiNeighbours::markDownloadSaved(std::uint64_t rowId, std::string_view path) {
  // The plug-in API uses 64-bit row ids and the core 32-bit ones. A larger id is ignored, because
  // cutting it down could hit another download: 4294967297 would become 1. The methods for
  // progress and state apply the same test.
  if (rowId <= UINT32_MAX) vell::markDownloadSaved(*gWiring->core, static_cast<std::uint32_t>(rowId), path);
}
void ApiNeighbours::addDownloadSlotProgress(std::uint64_t rowId, std::uint64_t bytes, std::uint64_t total) {
  if (rowId <= UINT32_MAX) addDownloadProgress(*gWiring->core, static_cast<std::uint32_t>(rowId), bytes, total);
}
void ApiNeighbours::setDownloadSlotState(std::uint64_t rowId, DownloadState state) {
  DownloadSlot* slot = rowId <= UINT32_MAX ? findDownloadSlot(*gWiring->core, static_cast<std::uint32_t>(rowId)) : nullptr;
  if (slot == nullptr) return;
  // Only the low three bits are kept, so the stored state lies between 0 and 7.
  slot->state = static_cast<std::uint8_t>(state) & 7;
  // In state 2 both figures are set to the larger of the two, so that they agree. With 500 bytes
  // received and a total of 0 both become 500; with 300 of 1000 both become 1000. The larger value
  // is worked out before either field is assigned.
  if (slot->state == 2) slot->received = slot->total = slot->received > slot->total ? slot->received : slot->total;
  // Comes last so that what is written already has the new state and the adjusted figures.
  writeDownloadProgress(*slot);
}
std::optional<PermissionMask> ApiNeighbours::enabledPluginMask(std::string_view pluginId) {
  const PluginTable& table = gWiring->host->table;
  const std::optional<std::size_t> index = findEnabledPlugin(table, pluginId);
  // An empty optional means that no enabled plug-in has this id. That differs from a mask of 0,
  // which belongs to an enabled plug-in that has been granted nothing.
  if (!index) return std::nullopt;
  return table.slots[*index].grantedMask;
}
bool ApiNeighbours::isPluginPageTabActive(std::uint64_t tabId) {
  BrowserCore& core = *gWiring->core;
  // The check for an empty table must come before the look-up of the active tab, since with no
  // tabs there is no slot that activeIndex could point to. During shutdown no page counts as
  // active.
  if (core.tabs.shuttingDown || core.tabs.count == 0) return false;
  const TabSlot& active = tabAt(core.tabs, core.tabs.activeIndex);
  // Both conditions are needed. A plug-in page in a background tab fails the first, and an
  // ordinary web page in the active tab fails the second.
  return active.tabId == tabId && active.internalPage;
}
CommandSettingResult ApiNeighbours::setCommandShortcut(std::string_view pluginId, std::string_view commandId,
                                                       std::optional<std::string_view> shortcut, ShortcutScope scope,
                                                       Liveness liveness) {
  // The scope becomes a yes or no for global. The optional shortcut is passed on as it is, so the
  // host can still tell no value from an empty text.
  return vell::setCommandShortcut(*gWiring->host, pluginId, commandId, shortcut, scope == ShortcutScope::Global,
                                  liveness);
}

bool ApiNeighbours::openPluginPage(std::string_view pluginId) { return vell::openPluginPage(*gWiring->host, pluginId); }
std::size_t ApiNeighbours::listSettingsContributions(std::uint64_t tabId, std::uint32_t firstSlot,
                                                     SettingsContribution* entries, std::size_t capacity,
                                                     std::uint32_t& next) {
  return vell::listSettingsContributions(*gWiring->host, tabId, firstSlot, entries, capacity, next);
}
bool ApiNeighbours::openSettingsContribution(std::uint64_t tabId, std::string_view pluginId) {
  return vell::openSettingsContribution(*gWiring->host, tabId, pluginId);
}
CommandSettingResult ApiNeighbours::setCommandMenuPin(std::string_view pluginId, std::string_view commandId,
                                                      bool pin) {
  return vell::setCommandMenuPin(*gWiring->host, pluginId, commandId, pin);
}
std::optional<std::string_view> ApiNeighbours::pluginPageUrlById(std::string_view pluginId, char (&buffer)[256]) {
  return vell::pluginPageUrlById(gWiring->host->table, pluginId, buffer);
}

SavePathChoice ApiNeighbours::pickSavePagePath(std::string_view title, char (&path)[4097]) {
  // Makes path an empty string from the start, so the caller can read it even if the dialog ends
  // without a choice.
  path[0] = '\0';
  FixedText<4096> titleText;
  std::uint8_t exists = 0;
  SavePathChoice choice;
  // A title that does not fit the buffer is passed as null and not cut short. The file dialog
  // reports through exists whether the chosen file is already there, and that becomes the replace
  // flag for the caller.
  choice.result = vell::pickSavePagePath(titleText.assign(title) ? titleText.c_str() : nullptr, path, sizeof path, exists);
  choice.replace = exists != 0;
  return choice;
}

Wiring& makeWiring() {
  // Static, so the members keep their addresses for the rest of the process. The steps below hand
  // out plain pointers to them. The object is built once, but the steps after it run at every call
  // and would create a second core, so this function must be called a single time.
  static Wiring wiring;
  Wiring& w = wiring;
  gWiring = &w;
  // The registrar takes the window handle as it is now, so the main window has to exist before the
  // core is started.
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
  // The host and the runs need each other. The host already exists, so the runs are built on it
  // first, and their pointer is then entered in the host's services.
  w.runs = std::make_unique<PluginRuns>(*w.host, runServices);
  hostServices.runs = w.runs.get();
  // Assigns the whole structure. Its core and withdrawal fields are filled in further down, once
  // there is a core, and moving this line below them would wipe them out again.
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
  services.tools = &w.tools;
  // Everything above can be prepared without a core, and everything below needs one. The host is
  // passed with its core services still missing, so they have to be added before any plug-in work
  // starts.
  w.core = createBrowserCore(w.host.get(), services);
  // The site rules, tab operations and library work on the core's own profile tables, so this
  // cannot be done while apiServices is being constructed.
  const ApiBrowsingNeighbours browsing = apiBrowsingNeighbours(w.core->profileTables);
  w.apiServices.siteRules = browsing.siteRules;
  w.apiServices.tabOps = browsing.tabs;
  w.apiServices.library = browsing.library;
  wireSiteDataInspector(*w.core, *w.host);
  w.api.core = w.core;
  w.core->pageSessions.events = &w.pageToolEvents;
  w.coreAccess = std::make_unique<CoreHostAccess>(*w.core);
  w.host->services.core = w.coreAccess.get();
  w.coreWithdrawal = std::make_unique<CoreAccessWithdrawal>(*w.core);
  // Built on top of coreWithdrawal, so that one comes first. The host gets just this outer object,
  // which has the core's withdrawal, the host and the plug-in API to work with.
  w.withdrawal = std::make_unique<ProgramAccessWithdrawal>(*w.coreWithdrawal, *w.host, w.apiServices);
  w.host->services.withdrawal = w.withdrawal.get();
  w.pages = std::make_unique<ProgramPageServices>(*w.host, *w.runs, w.manager, w.apiServices, *w.core);
  setPageServices(w.pages.get());
  // A reference into the core, so the assignments below take effect there directly. They must be
  // finished before the core's own start-up runs, which is the case because startBrowserCore calls
  // it after this function has returned.
  CoreProcessServices& process = w.core->process.services;
  process.window = &w.window;
  process.engine = &w.engine;
  process.platform = &w.platform;
  process.updates = &windowsUpdateStarter();
  process.catalog = &windowsMarketCatalog();
  process.runs = w.runs.get();
  process.userScripts = &w.userScripts;
  process.downloads = &w.downloads;
  process.selfTest = &windowsSelfTestPlatform();
  process.startupTrace = &startupTrace();
  // Must stay ahead of the next line, which makes the object available to others: its record
  // methods use this pointer without testing it.
  w.downloads.core = w.core;
  setDownloadRecords(&w.downloads);
  forwardViewEventsTo(w.core);
  FindBarServices findBar;
  // The two handlers capture nothing and find their objects through gWiring when called. The trace
  // comes first in each, so a call is on record even if the work after it fails. The flag is
  // written as 1 or 0.
  findBar.relayFindText = [](std::string_view text, bool backwards) {
    traceCoreCall("relayFindText", text, backwards ? "1" : "0");
    vell::relayFindText(gWiring->apiServices, text, backwards);
  };
  findBar.closeFindBar = [](bool refocus) {
    traceCoreCall("closeFindBar", refocus ? "1" : "0");
    closeFindBar(*gWiring->core, refocus);
  };
  setFindBarServices(findBar);
  // Full screen left by Esc, the exit button or the address box: no plug-in owns it any more.
  setFullScreenLeftHandler([] { onFullScreenLeft(gWiring->pageTools); });
  // The shell's windows get their sources last, when the core and the host are in place. The
  // palette source in particular does no tests of its own.
  setPaletteCore(&gPalette);
  setSuggestionSource(&gSuggestions);
  setBookmarkFolderSource(&gBookmarkFolders);
  return w;
}

}  // namespace

bool startBrowserCore(int argc, wchar_t** argv) {
  Wiring& wiring = makeWiring();
  // The extra first argument selects the core's function of the same name, so this is not a call
  // to itself. On Windows wchar_t and char16_t are both 16 bits wide, which is what lets the
  // argument list be cast instead of copied.
  const bool started = startBrowserCore(*wiring.core, argc, reinterpret_cast<const char16_t* const*>(argv));
  // The bookmark bar starts as the bookmarks plug-in's "showBar" left it.
  wiring.pageTools.bookmarkBarShown = wiring.core->process.profile.bookmarkBarSetting != 0;
  if (started) vell::refreshBookmarkBar();
  return started;
}

void runBrowserCommand(BrowserCommand command, std::uint64_t argument, const char* text) {
  // Large enough for the longest case: 10 digits for the command, a tab, 20 digits for the
  // argument and the terminating zero make 32 characters. The tab inside the text gives the trace
  // line separate fields for the two numbers.
  char numbers[48];
  std::snprintf(numbers, sizeof numbers, "%u\t%llu", static_cast<unsigned>(command),
                static_cast<unsigned long long>(argument));
  // Traced before the test for a core, so a command that comes too early and is dropped still
  // shows in the log. The trace gets an empty string for a null text, while the core receives the
  // null itself.
  traceCoreCall("runBrowserCommand", numbers, text == nullptr ? "" : text);
  if (gWiring == nullptr || gWiring->core == nullptr) return;
  runBrowserCommand(*gWiring->core, static_cast<std::uint32_t>(command), argument, text);
}

bool openHandedOverUrl(const char* text) {
  traceCoreCall("openHandedOverUrl", text == nullptr ? "" : text);
  // A false answer can also mean that no core is there yet to take the address.
  return gWiring != nullptr && gWiring->core != nullptr && openHandedOverUrl(*gWiring->core, text);
}

bool normalizeStartupUrl(char* text) {
  char address[4096];
  // The two-argument call is the core's version, which writes to a separate buffer. On failure the
  // caller's text therefore stays as it was.
  if (!normalizeStartupUrl(text, address)) return false;
  // The result replaces the input in place, with its terminating zero: an address of 20 characters
  // copies 21 bytes. The normalized form may be longer than what was passed in, so the caller's
  // buffer needs room for up to 4096 bytes.
  std::memcpy(text, address, std::strlen(address) + 1);
  return true;
}

bool forwardCapturedChord(std::uint32_t modifiers, std::uint32_t key) {
  // The core is tested although only the host and the manager are used, so that no chord reaches a
  // plug-in while the wiring is half done.
  return gWiring != nullptr && gWiring->core != nullptr &&
         forwardCapturedChord(*gWiring->host, gWiring->manager, modifiers, key);
}

std::uint64_t coreActiveTabIndex() {
  // Without a core the answer is 0, which is also the index of the first tab. Callers cannot tell
  // the two apart from this value.
  return gWiring == nullptr || gWiring->core == nullptr ? 0 : gWiring->core->tabs.activeIndex;
}

// These three lend out pointers that Wiring keeps, so callers must not delete them. Each can be
// null early on: the core and the runs are created during makeWiring, a little after gWiring is
// set.
BrowserCore* wiredBrowserCore() { return gWiring == nullptr ? nullptr : gWiring->core; }
PluginHost* wiredPluginHost() { return gWiring == nullptr ? nullptr : gWiring->host.get(); }
PluginRuns* wiredPluginRuns() { return gWiring == nullptr ? nullptr : gWiring->runs.get(); }

// List 1 is the blank-tab page's short list of quick actions, 0 the palette's.
std::uint64_t countMenuCommandEntries(std::uint8_t list) {
  if (gWiring == nullptr) return 0;
  // Any list number other than 1 counts as the palette's. commandEntryLabel below makes the same
  // choice, so a row below this count names the same entry there.
  return countMenuCommandEntries(*gWiring->host, list == 1);
}

bool captureSiteMenuFromShell(SiteMenuContext& context) {
  // Fills the context that runSiteMenuCommandFromShell later takes back together with the chosen
  // slot and command. On false there is nothing to build a site menu from.
  return gWiring != nullptr && captureSiteMenuContext(*gWiring->host, context);
}

void runSiteMenuCommandFromShell(const SiteMenuContext& context, std::size_t slot, std::size_t command) {
  if (gWiring != nullptr) runSiteMenuCommand(*gWiring->host, *gWiring->runs, context, slot, command);
}

bool openPluginPageFromShell(const char* pluginId) {
  return gWiring != nullptr && gWiring->api.openPluginPage(pluginId);
}

// With Ctrl held a bookmark of the bar opens as a dormant tab.
void openBookmarkInBackground(std::uint32_t bookmarkId, bool background) {
  if (gWiring != nullptr) (void)vell::openBookmarkInBackground(gWiring->apiServices, bookmarkId, background);
}

std::size_t commandEntryLabel(std::uint64_t row, std::uint8_t list, char16_t* out, std::size_t capacity) {
  // With no room at all not even a terminator can be written, so this test comes before out is
  // touched. In every other case out holds a terminated string, which is empty when nothing is
  // wired yet.
  if (capacity == 0) return 0;
  out[0] = u'\0';
  if (gWiring == nullptr) return 0;
  // The label is converted to UTF-16 and cut to what fits in capacity, so a long label is
  // shortened and not refused.
  return utf16PrefixOf(commandEntryLabel(*gWiring->host, row, list == 1), out, capacity);
}

}  // namespace vell
