// The web engine loader: loads WebKit2.dll from the `engine` folder beside the
// program, resolves its entry points into one process-wide table, creates the
// engine context, the website data store and the shared user content
// controller, installs the context-level clients, hands the request-filter
// policy to the injected bundle and releases the engine at shut-down.
//
// Everything here runs on the user-interface thread.
#pragma once

#include <windows.h>

#include <cstdint>

#include "engineapi/engine_entry_points.h"
#include "shell/engine/engine_downloads.h"
#include "shell/engine/engine_neighbours.h"
#include "shell/engine/view_rules.h"
#include "shell/engine/web_notifications.h"

namespace vell {

struct EngineView;

// One pointer per entry point, filled once by loadWebEngine: the required
// ones in their order, then the optional ones (null when the engine lacks
// them).
struct EngineApi {
#define VELL_ENGINE_API_SLOT(name, returnType, parameters) name##Fn name;
  VELL_ENGINE_REQUIRED_FUNCTIONS(VELL_ENGINE_API_SLOT)
  VELL_ENGINE_OPTIONAL_FUNCTIONS(VELL_ENGINE_API_SLOT)
#undef VELL_ENGINE_API_SLOT
};
static_assert(sizeof(EngineApi) == 163 * sizeof(void*), "one slot per entry point");

const EngineApi& engineApi();

inline constexpr std::size_t kEngineFolderUnits = 2048;

// The process-wide engine objects and the engine binding's process-wide
// records. Each object held here keeps one reference until shut-down.
struct EngineState {
  HMODULE library = nullptr;
  DLL_DIRECTORY_COOKIE dllDirectoryCookie = nullptr;
  wchar_t engineFolder[kEngineFolderUnits] = {};
  WKContextRef context = nullptr;
  std::uint8_t bundleConfigured = 0;
  WKUserContentControllerRef contentController = nullptr;
  WKWebsiteDataStoreRef dataStore = nullptr;
  WKStringRef requestPolicy = nullptr;
  WKNotificationManagerRef notificationManager = nullptr;
  EngineView* viewListHead = nullptr;
  std::uint8_t developerExtras = 0;
  // The text of a failed library load, returned by loadWebEngine.
  char loadMessage[256] = {};
  // The last handler id given to a view with its own content controller;
  // the first id is 1.
  std::uint64_t nextHandlerId = 0;
  // Website-data clearing: the pending removals of each group, from
  // clearWebsiteData until their last completion.
  std::uint32_t cookieGroupPending = 0;
  std::uint32_t cacheGroupPending = 0;
  // The pending page context menu and its generations.
  MenuGenerations pageMenus{};
  // The notification shown as a toast.
  ShownNotification shownNotification;
  // The download table, the link download and the self-test's forcing.
  EngineDownloads downloads;
};

EngineState& engineState();

// Null on success, else an English message that the caller reports
// unchanged. Reads the program folder, the profile folder and the private
// flag of the neighbours' host facts. The context-level clients (downloads,
// notifications) get `neighbours`, which must outlive the engine.
const char* loadWebEngine(const EngineNeighbours& neighbours);

// Detaches the context clients and releases the engine objects. Views must
// be destroyed before.
void shutdownWebEngine();

// Hands a new request-filter policy to the injected bundle and replaces the
// element-hiding user script of web pages (none when `pageScript` is null or
// empty). False, with nothing changed, when the engine or the bundle is not
// there or an engine object cannot be made.
bool setRequestPolicy(const char* policy, const char* pageScript);

// The context's injected-bundle client: the current policy (+1) or null.
WKTypeRef getBundleInitData(WKContextRef context, const void* clientInfo);

bool hasResourceLoadClient();
bool hasRequestFilterBundle();

// Sets one location of the persistent data store to "<profile>\<name>";
// skipped (the engine keeps its default) when the path does not fit.
void setDataStoreFolder(WKWebsiteDataStoreConfigurationRef configuration,
                        void (*setter)(WKWebsiteDataStoreConfigurationRef, WKStringRef), const char* profileFolder,
                        const char* name);

// The user agent of web pages.
inline constexpr char kWebPageUserAgent[] =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.4 "
    "Safari/605.1.15";

}  // namespace vell
