/*
 * Brings the browser core up in a fixed order, from folders and profile files through plug-ins,
 * options and the web engine to the first page. Steps are reported to the start-up trace as ended
 * or skipped, and a path that leaves steps out reports them as skipped. Later steps lean on
 * earlier ones: the plug-in table decides whether a session may be restored, and the options
 * decide whether an engine is loaded at all. Private windows, probes and self-tests each leave the
 * common path at their own point.
 */
#include "core/startup.h"

#include <string_view>

#include "common/permission.h"
#include "core/browser_core.h"
#include "core/folder_paths.h"
#include "core/memory_policy.h"
#include "core/plugin_startup.h"
#include "core/profile_startup.h"
#include "core/request_filter_binding.h"
#include "core/startup_options.h"
#include "core/startup_trace.h"
#include "core/tab_life_cycle.h"
#include "core/tab_loading.h"
#include "core/version_record.h"
#include "pluginhost/plugin_host.h"

namespace vell {
namespace {

StartupTrace& traceOf(BrowserCore& core) { return *core.services.startupTrace; }

void endStep(BrowserCore& core, StartupStep step, bool ran) {
  if (ran) {
    traceOf(core).stepEnded(step);
  } else {
    traceOf(core).stepSkipped(step);
  }
}

// Both ends are included, and the steps between are reached by counting, so the enum must keep its
// values consecutive and in start-up order.
void skipSteps(BrowserCore& core, StartupStep first, StartupStep last) {
  for (auto step = static_cast<int>(first); step <= static_cast<int>(last); ++step) {
    traceOf(core).stepSkipped(static_cast<StartupStep>(step));
  }
}

// A start that loads no page creates no view: the first view's line, unless
// one was created in this step, is written as skipped.
void endFirstTab(BrowserCore& core, bool ran) {
  endStep(core, StartupStep::FirstTab, ran);
  traceOf(core).stepSkipped(StartupStep::FirstEngineView);
}

// Steps 2 to 5: never in a private window.
void readProgramAndProfileFiles(BrowserCore& core, std::string_view programFolder, std::string_view profileFolder) {
  CoreProcessState& process = core.process;
  FileAccess& files = *core.services.files;
  applyBuildIdentity(process.release, files, programFolder, coreNowMs(core));
  endStep(core, StartupStep::VersionRecord, true);
  readMemoryPolicy(process.memoryPolicy, files, profileFolder);
  endStep(core, StartupStep::MemoryPolicy, true);
  readProfileData(process.profile, core.profileTables, core.profileStores, files, profileFolder,
                  *core.services.platform, *core.services.userScripts);
  endStep(core, StartupStep::ProfileData, true);
  // Uses the tables and stores that readProfileData was given, so it comes after it.
  readSearchConfiguration(core.profileTables.search, core.profileStores, files);
  endStep(core, StartupStep::SearchConfig, true);
}

// Step 9; false when the engine did not load.
bool loadEngine(BrowserCore& core) {
  const char* message = core.services.engine->loadWebEngine();
  // A null message means that the engine loaded, and the request filter is bound only then. A
  // self-test shows no dialog, so its failure message goes to the hooks.
  if (message == nullptr) {
    bindRequestFilterPlugin(core);
    return true;
  }
  if (core.selfTestHooks->isRunning()) {
    core.selfTestHooks->onEngineLoadFailed(message);
  } else {
    core.services.window->showMessageDialog(message);
  }
  return false;
}

// Step 10: the session plug-in's start-up preferences.
void readStartupPreferences(BrowserCore& core, std::string_view profileFolder) {
  // Private windows and self-tests do not come here, so this path is not set for them; with an
  // empty path the session file is neither read nor written.
  core.sessionFile.path.assign(composeFolderPath(profileFolder, "last-session.json").view());
  if (core.sessionFile.path.empty()) return;
  Arena arena;
  loadStartupPreferences(core, arena);
}

// Step 11: the pinned tabs, dormant, before the first blank tab.
void readPinnedTabs(BrowserCore& core, std::string_view profileFolder) {
  core.pinnedFile.path.assign(composeFolderPath(profileFolder, "pinned-tabs.json").view());
  if (!core.pinnedFile.path.empty()) restorePinnedTabs(core);
}

// Steps 10 and 11: never in a private window or a self-test.
void readPreferencesAndPinnedTabs(BrowserCore& core, std::string_view profileFolder) {
  if (!profileFolder.empty()) readStartupPreferences(core, profileFolder);
  endStep(core, StartupStep::StartupPreferences, !profileFolder.empty());
  readPinnedTabs(core, profileFolder);
  endStep(core, StartupStep::PinnedTabs, true);
}

void loadIntoActiveTab(BrowserCore& core, std::string_view address) {
  TabSlot* active = activeTab(core.tabs);
  if (active != nullptr) loadInTab(core, *active, address);
}

// Step 12.5, mode 2: pages 2 and following as dormant tabs, then page 1.
void openStartupPages(BrowserCore& core) {
  std::string_view pages[kStartupPageCount];
  std::size_t count = getStartupPages(core, pages);
  if (count == 0) return;
  // With three pages, the second and third are appended as dormant tabs and the first loads into
  // the active blank tab, which stands before them. A page that cannot be appended ends the loop,
  // but the first page still loads.
  for (std::size_t i = 1; i < count; ++i) {
    if (appendDormantTab(core, pages[i], "") != 0) break;
    core.services.window->refreshTabStrip();
  }
  loadIntoActiveTab(core, pages[0]);
}

void openStartPage(BrowserCore& core, const CommandLineOptions& options) {
  // A start address overrides the start-up mode even when it cannot be turned into an address;
  // then the tab stays blank.
  if (options.hasStartAddress) {
    char address[kTypedAddressCapacity];
    auto typed = addressFromTypedText(core, options.startAddress.view(), address);
    if (typed) loadIntoActiveTab(core, *typed);
    return;
  }
  if (!hasActivePermission(core.host->table, Permission::TabsSessionManage)) return;
  switch (core.startup.mode) {
    case StartupMode::Restore:
      restoreLastSession(core);
      break;
    case StartupMode::Pages:
      openStartupPages(core);
      break;
    default:
      break;
  }
}

}  // namespace

bool startBrowserCore(BrowserCore& core, int argc, const char16_t* const* argv) {
  BrowserCoreServices& services = core.services;
  std::string_view programFolder = services.platform->programFolder();
  std::string_view profileFolder = services.platform->profileFolder();
  bool privateWindow = isPrivateWindow(core);
  // Emptied once here, so the later steps, plug-in registration among them, get no profile folder
  // in a private window.
  if (privateWindow) profileFolder = {};
  endStep(core, StartupStep::CoreFolders, true);

  if (privateWindow) {
    skipSteps(core, StartupStep::VersionRecord, StartupStep::SearchConfig);
  } else {
    readProgramAndProfileFiles(core, programFolder, profileFolder);
  }
  // Comes before the start page, which asks the host's table for the session permission.
  registerPlugins(*core.host, programFolder, profileFolder, *services.engine);
  endStep(core, StartupStep::Plugins, true);

  CommandLineOptions options;
  OptionsOutcome outcome = readCommandLineOptions(argc, argv, privateWindow, options, core.process.release,
                                                  core.process.probe, core.process.selfTestOptions);
  // Applied before the outcome is judged, so it holds for a probe too.
  if (options.gdiChrome) services.window->setGdiChrome(true);
  if (outcome == OptionsOutcome::Fail) return false;
  core.selfTestHooks->onOptionsRead();
  // A probe gets one blank tab and counts as a successful start without loading the web engine.
  // The steps it passes over are still written to the trace.
  if (outcome == OptionsOutcome::ProbeReady) {
    openTab(core, "", false);
    endStep(core, StartupStep::CommandLineOptions, true);
    skipSteps(core, StartupStep::SelfTestStart, StartupStep::PinnedTabs);
    endFirstTab(core, false);
    return true;
  }
  endStep(core, StartupStep::CommandLineOptions, true);
  // Asked after the hooks have seen the options, and kept for the remaining steps.
  bool selfTest = core.selfTestHooks->isRunning();
  if (!core.selfTestHooks->onEngineLoading()) return false;
  endStep(core, StartupStep::SelfTestStart, selfTest);
  if (!loadEngine(core)) return false;
  endStep(core, StartupStep::WebEngine, true);

  if (!privateWindow && !selfTest) {
    readPreferencesAndPinnedTabs(core, profileFolder);
  } else {
    skipSteps(core, StartupStep::StartupPreferences, StartupStep::PinnedTabs);
  }

  // Opened after the pinned tabs so that it can be the last slot, which restoreLastSession
  // requires before it takes over a blank tab.
  openTab(core, "", false);
  // The self-test decides itself what to load, so bookmark bar and start page are passed over. If
  // it refuses, start-up fails and the first-tab step is not reported.
  if (selfTest) {
    const bool opened = core.selfTestHooks->onFirstTabOpened();
    if (opened) endFirstTab(core, true);
    return opened;
  }
  services.window->refreshBookmarkBar();
  openStartPage(core, options);
  endFirstTab(core, true);
  return true;
}

}  // namespace vell
