#include "core/startup.h"

#include <string_view>

#include "common/permission.h"
#include "core/browser_core.h"
#include "core/folder_paths.h"
#include "core/memory_policy.h"
#include "core/plugin_startup.h"
#include "core/profile_startup.h"
#include "core/request_filter_binding.h"
#include "core/self_test.h"
#include "core/startup_options.h"
#include "core/tab_life_cycle.h"
#include "core/tab_loading.h"
#include "core/version_record.h"
#include "pluginhost/plugin_host.h"

namespace vell {
namespace {

bool selfTestIsRunning(const BrowserCore& core) { return selfTestRuns(core.selfTest); }

// Steps 2 to 5: never in a private window.
void readProgramAndProfileFiles(BrowserCore& core, std::string_view programFolder, std::string_view profileFolder) {
  CoreProcessState& process = core.process;
  applyBuildIdentity(process.release, *core.services.files, programFolder, coreNowMs(core));
  readMemoryPolicy(process.memoryPolicy, *core.services.files, profileFolder);
  readProfileData(process.profile, *core.services.files, profileFolder, *core.services.platform,
                  *core.services.userScripts);
}

// The self-test's stage and report path live with the rest of its state.
void takeSelfTestOptions(BrowserCore& core) {
  const SelfTestSettings& options = core.process.selfTestOptions;
  if (options.stage == 0) return;
  core.selfTest.stage = static_cast<SmokeStage>(options.stage);
  core.selfTest.reportPath.assign(options.reportPath.view());
  core.selfTest.baseAddress.assign(options.baseAddress.view());
  core.selfTest.quick = options.quick;
}

// Step 9; false when the engine did not load.
bool loadEngine(BrowserCore& core) {
  const char* message = core.services.engine->loadWebEngine();
  if (message == nullptr) {
    bindRequestFilterPlugin(core);
    return true;
  }
  if (selfTestIsRunning(core)) {
    writeEngineFailureLine(core, message);
  } else {
    core.services.window->showMessageDialog(message);
  }
  return false;
}

// Step 10: the session plug-in's start-up preferences.
void readStartupPreferences(BrowserCore& core, std::string_view profileFolder) {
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

void loadIntoActiveTab(BrowserCore& core, std::string_view address) {
  TabSlot* active = activeTab(core.tabs);
  if (active != nullptr) loadInTab(core, *active, address);
}

// Step 12.5, mode 2: pages 2 and following as dormant tabs, then page 1.
void openStartupPages(BrowserCore& core) {
  std::string_view pages[kStartupPageCount];
  std::size_t count = getStartupPages(core, pages);
  if (count == 0) return;
  for (std::size_t i = 1; i < count; ++i) {
    if (appendDormantTab(core, pages[i], "") != 0) break;
    core.services.window->refreshTabStrip();
  }
  loadIntoActiveTab(core, pages[0]);
}

void openStartPage(BrowserCore& core, const CommandLineOptions& options) {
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
  if (privateWindow) profileFolder = {};

  if (!privateWindow) readProgramAndProfileFiles(core, programFolder, profileFolder);
  registerPlugins(*core.host, programFolder, profileFolder, *services.engine);

  CommandLineOptions options;
  OptionsOutcome outcome = readCommandLineOptions(argc, argv, privateWindow, options, core.process.release,
                                                  core.process.probe, core.process.selfTestOptions);
  if (options.gdiChrome) services.window->setGdiChrome(true);
  if (outcome == OptionsOutcome::Fail) return false;
  takeSelfTestOptions(core);
  if (outcome == OptionsOutcome::ProbeReady) {
    openTab(core, "", false);
    return true;
  }
  if (!writeSelfTestStartLines(core)) return false;
  if (!loadEngine(core)) return false;

  bool selfTest = selfTestIsRunning(core);
  if (!privateWindow && !selfTest && !profileFolder.empty()) readStartupPreferences(core, profileFolder);
  if (!privateWindow && !selfTest) readPinnedTabs(core, profileFolder);

  openTab(core, "", false);
  if (selfTest) return openSelfTestFirstPage(core);
  services.window->refreshBookmarkBar();
  openStartPage(core, options);
  return true;
}

}  // namespace vell
