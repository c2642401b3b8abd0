// The neighbours the browser core talks to, one interface each: the main
// window, the web engine binding, the platform, the profile data, the
// plug-in runs and the plug-in API that answers their requests; and the
// threads, downloads and self-test services of their own parts. The Windows
// build wires the real ones once at start-up, native tests the one recording
// fake per interface in tests/core/.
#pragma once

#include "common/clock.h"
#include "common/file_access.h"
#include "core/core_engine.h"
#include "core/core_platform.h"
#include "core/core_profile.h"
#include "core/core_runs.h"
#include "core/core_window.h"

namespace vell {

class UpdateStarter;
class MarketCatalogSource;
class DownloadServices;
class UserScriptRegistry;
class SelfTestPlatform;
class StartupTrace;
struct PluginApiServices;

struct BrowserCoreServices {
  const Clock* clock = nullptr;
  FileAccess* files = nullptr;
  CoreWindow* window = nullptr;
  CoreEngine* engine = nullptr;
  CorePlatform* platform = nullptr;
  CoreProfile* profile = nullptr;
  CoreRuns* runs = nullptr;
  // What the tick dispatches the runs' requests to (pluginapi/services.h);
  // set together with `runs`.
  PluginApiServices* pluginApi = nullptr;
  // The update check's thread (core/update_requests.h).
  UpdateStarter* updates = nullptr;
  // The market catalog's thread (core/market_page_loading.h).
  MarketCatalogSource* catalog = nullptr;
  // The downloads' engine and platform calls (core/downloads.h).
  DownloadServices* downloads = nullptr;
  UserScriptRegistry* userScripts = nullptr;
  // The self-test's platform calls (core/self_test.h).
  SelfTestPlatform* selfTest = nullptr;
  // Start-up's step reports (core/startup_trace.h).
  StartupTrace* startupTrace = nullptr;
};

}  // namespace vell
