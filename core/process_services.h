// What start-up, the commands and the tick ask of the main window, the web
// engine and the platform beyond the tab Parts' services. Each is a small
// interface: the Windows build implements it over the real subsystem, native
// tests with the one recording fake per interface in tests/core/.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/developer_extras.h"
#include "core/profile_startup.h"
#include "core/update_check.h"
#include "profile/page_filtering.h"

namespace vell {

struct EngineView;
class PluginRuns;
class DownloadServices;
class UserScriptRegistry;
class SelfTestPlatform;
class StartupTrace;

// The main window as start-up and the commands use it.
class CoreWindow {
 public:
  virtual ~CoreWindow() = default;
  virtual void setGdiChrome(bool on) = 0;
  virtual void refreshBookmarkBar() = 0;
  // A modal message box titled with the program's name.
  virtual void showMessageDialog(std::string_view text) = 0;
  // Cancel and Continue; true only for Continue.
  virtual bool showConfirmDialog(std::string_view title, std::string_view text) = 0;
  // Ends the browser: runs the shut-down command once and leaves the message loop.
  virtual void quitBrowser(int exitCode) = 0;
  virtual bool isFocusMode() = 0;
  // Leaves focus mode, keeping the dark or light theme.
  virtual void leaveFocusMode() = 0;
};

// The web engine as a whole, and the view operations of the commands. It
// also takes the filter plug-in's rules to every content process.
class CoreEngine : public DeveloperExtrasSwitch, public RequestPolicyTarget {
 public:
  // None on success, else the loader's message, reported unchanged.
  virtual const char* loadWebEngine() = 0;
  virtual void shutdownWebEngine() = 0;
  virtual void goBack(EngineView* view) = 0;
  virtual void goForward(EngineView* view) = 0;
  virtual void reloadPage(EngineView* view) = 0;
  virtual void clearMemoryCaches() = 0;
  virtual void tickInspectors() = 0;
  virtual void pollLinkDownload(std::uint64_t nowMs) = 0;
};

// The program's place and the system's state.
class CorePlatform : public ProcessIdentitySource {
 public:
  virtual std::string_view programFolder() = 0;
  virtual std::string_view profileFolder() = 0;  // empty in a private window
  virtual bool isLowMemory() = 0;
  virtual bool appendLine(const char* path, std::string_view line) = 0;
};

// The update check's thread and the verified package (shell/update_thread).
class UpdateStarter {
 public:
  virtual ~UpdateStarter() = default;
  // Runs checkForUpdate for `build` into `check` (whose state the caller has
  // set to Checking) on the update thread; false when it cannot start.
  virtual bool startUpdateCheck(const UpdateBuild& build, UpdateCheck& check) = 0;
  // Verifies the downloaded package of `release` again and opens it.
  virtual bool openUpdatePackage(const PendingUpdate& release, bool portable) = 0;
};

// The market catalog hand-over (shell/https): the catalog thread writes the
// text and length, then the state; the state is read first.
class MarketCatalogSource {
 public:
  virtual ~MarketCatalogSource() = default;
  // 0 not fetched, 1 fetching, 2 ready, 3 failed.
  virtual std::uint8_t catalogState() = 0;
  virtual void setCatalogState(std::uint8_t state) = 0;
  // Starts the catalog thread; false when it cannot start.
  virtual bool startCatalogFetch() = 0;
  // The catalog text; read only in state 2.
  virtual std::string_view catalogText() = 0;
};

struct CoreProcessServices {
  CoreWindow* window = nullptr;
  CoreEngine* engine = nullptr;
  CorePlatform* platform = nullptr;
  UpdateStarter* updates = nullptr;
  PluginRuns* runs = nullptr;
  UserScriptRegistry* userScripts = nullptr;
  DownloadServices* downloads = nullptr;
  MarketCatalogSource* catalog = nullptr;
  SelfTestPlatform* selfTest = nullptr;
  StartupTrace* startupTrace = nullptr;
};

}  // namespace vell
