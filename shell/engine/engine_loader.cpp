/*
 * Loads the packaged engine library, fills the table of its entry points and builds the
 * process-wide engine state: context, content controller, website data store and clients.
 * loadWebEngine runs these steps in order and stops at the first failure with a message. The rest
 * depends on its results: setRequestPolicy needs the context, the controller and a configured
 * bundle, and shutdownWebEngine detaches the clients before it releases what they use. The request
 * policy is kept in the state, so the bundle can be given it by message or as initialization data.
 */
#include "shell/engine/engine_loader.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "common/utf.h"
#include "common/wide_path_windows.h"
#include "shell/engine/context_clients.h"

namespace vell {
namespace {

// Zeroed until resolveEntryPoints fills it, so calls through it are valid only after the library
// has loaded.
EngineApi gApi{};
EngineState gState{};

// The folder that holds the engine: "<program folder>\engine". Longer paths
// break the engine's own helper paths.
constexpr std::size_t kMaxEngineFolderUnits = 233;
constexpr std::size_t kBundlePathBytes = 8192;
constexpr std::size_t kDataStorePathBytes = 8192;
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16 units");
// The values are 0x100, 0x400 and 0x800, which add up to 0xD00. The program's own folder (0x200)
// is left out, and naming search flags at all keeps the current directory and PATH out of the
// search.
constexpr DWORD kEngineSearchFlags =
    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32;
static_assert(kEngineSearchFlags == 0xD00);

// A null message marks an optional entry, whose absence is not an error.
struct EntryPoint {
  const char* name;
  const char* missingMessage;
};

// Joins the message at compile time, so the pointer that resolveEntryPoints returns stays valid
// for the whole run. An entry named X gives "Packaged engine is missing X."
#define VELL_REQUIRED_ENTRY(name, returnType, parameters) {#name, "Packaged engine is missing " #name "."},
constexpr EntryPoint kRequired[] = {VELL_ENGINE_REQUIRED_FUNCTIONS(VELL_REQUIRED_ENTRY)};
#undef VELL_REQUIRED_ENTRY
#define VELL_OPTIONAL_ENTRY(name, returnType, parameters) {#name, nullptr},
constexpr EntryPoint kOptional[] = {VELL_ENGINE_OPTIONAL_FUNCTIONS(VELL_OPTIONAL_ENTRY)};
#undef VELL_OPTIONAL_ENTRY
// Pins the list sizes that the slot numbers follow from: required entries fill slots 0 to 142,
// optional ones 143 to 162. The table's members must be pointers in the same order as the lists,
// or an address lands in the wrong member.
static_assert(std::size(kRequired) == 143 && std::size(kOptional) == 20);

// The table's slots in declaration order (required, then optional).
FARPROC* slotAt(std::size_t index) { return reinterpret_cast<FARPROC*>(&gApi) + index; }

const char* resolveEntryPoints(HMODULE library) {
  for (std::size_t i = 0; i < std::size(kRequired); ++i) {
    FARPROC address = GetProcAddress(library, kRequired[i].name);
    // Stops at the first missing name, so later slots stay null and the engine must not be used.
    if (address == nullptr) return kRequired[i].missingMessage;
    *slotAt(i) = address;
  }
  // An absent optional entry leaves null in its slot, and callers have to test for that before the
  // call, as hasResourceLoadClient does.
  for (std::size_t i = 0; i < std::size(kOptional); ++i) {
    *slotAt(std::size(kRequired) + i) = GetProcAddress(library, kOptional[i].name);
  }
  return nullptr;
}

// All or nothing: one absent function switches the notification provider off as a whole, so its
// code need not test them one by one.
bool hasNotificationEntryPoints() {
  const EngineApi& api = gApi;
  return api.WKContextGetNotificationManager && api.WKNotificationManagerSetProvider &&
         api.WKNotificationManagerProviderDidShowNotification && api.WKNotificationManagerProviderDidCloseNotifications &&
         api.WKNotificationManagerProviderDidUpdateNotificationPolicy &&
         api.WKNotificationManagerProviderDidRemoveNotificationPolicies && api.WKNotificationPermissionRequestAllow &&
         api.WKNotificationPermissionRequestDeny && api.WKSecurityOriginCopyToString &&
         api.WKSecurityOriginCreateFromString && api.WKNotificationCopyTitle && api.WKNotificationCopyBody &&
         api.WKNotificationGetSecurityOrigin && api.WKNotificationGetID && api.WKNotificationGetIsPersistent &&
         api.WKBooleanCreate && api.WKUInt64Create && api.WKDictionaryCreate;
}

// A file (not a directory, not a link) named VellRequestFilter.dll beside
// the program becomes the injected bundle.
void configureBundle(WKContextConfigurationRef configuration, const wchar_t* programFolder) {
  wchar_t widePath[kEngineFolderUnits];
  char path[kBundlePathBytes];
  if (!joinPathWide(widePath, kEngineFolderUnits, programFolder, L"VellRequestFilter.dll")) return;
  const std::u16string_view units(reinterpret_cast<const char16_t*>(widePath), std::wcslen(widePath));
  if (!utf16ToUtf8(units, path, sizeof path)) return;
  const DWORD attributes = GetFileAttributesW(widePath);
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // The attributes are those of the link itself, not of its target, so this test does recognise a
  // link.
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return;
  WKStringRef bundlePath = gApi.WKStringCreateWithUTF8CString(path);
  if (bundlePath == nullptr) return;
  gApi.WKContextConfigurationSetInjectedBundlePath(configuration, bundlePath);
  gApi.WKRelease(bundlePath);
  // Set only once the path has been handed over. The bundle client, setRequestPolicy and the
  // shutdown all go by this flag, so without the file they leave the bundle alone.
  gState.bundleConfigured = 1;
}

void installNotificationProvider(const EngineNeighbours& neighbours) {
  // A private window gets no provider, even when the engine has all the functions.
  if (!hasNotificationEntryPoints() || neighbours.hostFacts().isPrivateWindow()) return;
  WKNotificationManagerRef manager = gApi.WKContextGetNotificationManager(gState.context);
  if (manager == nullptr) return;
  gState.notificationManager = manager;
  WKNotificationProviderV0 provider = notificationProviderRecord(neighbours);
  gApi.WKNotificationManagerSetProvider(manager, &provider.base);
}

void installBundleClient() {
  WKContextInjectedBundleClientV1 client{};
  client.base.version = kVellContextInjectedBundleClientVersion;
  // No client info is needed because getBundleInitData reads the shared engine state.
  client.base.clientInfo = nullptr;
  client.getInjectedBundleInitializationUserData = getBundleInitData;
  gApi.WKContextSetInjectedBundleClient(gState.context, &client.base);
}

// Sets the message only when the configuration cannot be created. A null store without a message
// is left to loadWebEngine, which has its own text for it.
WKWebsiteDataStoreRef createPersistentDataStore(const char* profileFolder, const char** message) {
  WKWebsiteDataStoreConfigurationRef configuration = gApi.WKWebsiteDataStoreConfigurationCreate();
  if (configuration == nullptr) {
    *message = "Could not create profile configuration.";
    return nullptr;
  }
  const auto setFolder = [&](auto setter, const char* name) {
    setDataStoreFolder(configuration, setter, profileFolder, name);
  };
  // These names are the profile's layout on disk; changing one makes the engine start with empty
  // data there and leaves the old files behind.
  setFolder(gApi.WKWebsiteDataStoreConfigurationSetGeneralStorageDirectory, "WebsiteData");
  setFolder(gApi.WKWebsiteDataStoreConfigurationSetNetworkCacheDirectory, "NetworkCache");
  setFolder(gApi.WKWebsiteDataStoreConfigurationSetCookieStorageFile, "Cookies.db");
  setFolder(gApi.WKWebsiteDataStoreConfigurationSetLocalStorageDirectory, "LocalStorage");
  setFolder(gApi.WKWebsiteDataStoreConfigurationSetIndexedDBDatabaseDirectory, "IndexedDB");
  setFolder(gApi.WKWebsiteDataStoreConfigurationSetCacheStorageDirectory, "CacheStorage");
  setFolder(gApi.WKWebsiteDataStoreConfigurationSetServiceWorkerRegistrationDirectory, "ServiceWorkers");
  WKWebsiteDataStoreRef store = gApi.WKWebsiteDataStoreCreateWithConfiguration(configuration);
  gApi.WKRelease(configuration);
  return store;
}

}  // namespace

const EngineApi& engineApi() { return gApi; }
EngineState& engineState() { return gState; }

void setDataStoreFolder(WKWebsiteDataStoreConfigurationRef configuration,
                        void (*setter)(WKWebsiteDataStoreConfigurationRef, WKStringRef), const char* profileFolder,
                        const char* name) {
  char path[kDataStorePathBytes];
  const int length = std::snprintf(path, sizeof path, "%s\\%s", profileFolder, name);
  // snprintf answers the length the full path would need, so 8,192 or more means it was cut. The
  // setter is then not called, and the configuration keeps its own default instead of a wrong
  // folder.
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) return;
  WKStringRef text = gApi.WKStringCreateWithUTF8CString(path);
  if (text == nullptr) return;
  setter(configuration, text);
  gApi.WKRelease(text);
}

// Answers null on success, otherwise a message that is a literal or lies in the shared state, so
// the caller need not free it. What was set up before a failure stays in the state, and
// shutdownWebEngine tests for null before releasing.
const char* loadWebEngine(const EngineNeighbours& neighbours) {
  const HostFacts& host = neighbours.hostFacts();
  // 1-2. The engine folder and the library's path.
  wchar_t programFolder[kEngineFolderUnits];
  wchar_t libraryPath[kEngineFolderUnits];
  if (!utf8ToUtf16(host.programFolder(), reinterpret_cast<char16_t*>(programFolder), kEngineFolderUnits) ||
      programFolder[0] == L'\0' ||
      !joinPathWide(gState.engineFolder, kEngineFolderUnits, programFolder, L"engine") ||
      !joinPathWide(libraryPath, kEngineFolderUnits, gState.engineFolder, L"WebKit2.dll")) {
    return "Invalid engine path.";
  }
  // Counts the folder with "\engine", which takes 7 units: a program folder of 226 units without a
  // trailing backslash gives 233 and passes, one of 227 does not.
  if (std::wcslen(gState.engineFolder) > kMaxEngineFolderUnits) {
    return "Move the Vell Browser folder to a shorter Windows path.";
  }

  // 3-4. The engine's own DLLs come from its folder and the system folder only.
  gState.dllDirectoryCookie = AddDllDirectory(gState.engineFolder);
  if (gState.dllDirectoryCookie == nullptr) return "Could not register the packaged engine directory.";
  // The folder must be registered by now, because the user-directories flag searches only folders
  // added through AddDllDirectory.
  gState.library = LoadLibraryExW(libraryPath, nullptr, kEngineSearchFlags);
  if (gState.library == nullptr) {
    char (&message)[sizeof gState.loadMessage] = gState.loadMessage;
    // The error code is read as an argument, before snprintf runs and could change it. The text
    // goes into the shared state because a local buffer would end with this call.
    std::snprintf(message, sizeof message, "Could not load packaged WebKit2.dll (Windows error %lu).",
                  static_cast<unsigned long>(GetLastError()));
    return message;
  }

  // 5-6.
  if (const char* missing = resolveEntryPoints(gState.library)) return missing;

  // 7-9. The context, without process prewarming or reuse.
  WKContextConfigurationRef configuration = gApi.WKContextConfigurationCreate();
  if (configuration == nullptr) return "Could not create process configuration.";
  gApi.WKContextConfigurationSetPrewarmsProcessesAutomatically(configuration, false);
  gApi.WKContextConfigurationSetUsesWebProcessCache(configuration, false);
  gApi.WKContextConfigurationSetAlwaysKeepAndReuseSwappedProcesses(configuration, false);
  // The bundle path has to be in the configuration before the context is created from it.
  configureBundle(configuration, programFolder);
  gState.context = gApi.WKContextCreateWithConfiguration(configuration);
  gApi.WKRelease(configuration);
  if (gState.context == nullptr) return "Could not create WebKit context.";

  // 10-12.
  installNotificationProvider(neighbours);
  // Needs both the context and the flag that configureBundle set, hence its place after the two.
  if (gState.bundleConfigured == 1) installBundleClient();
  gApi.WKContextSetCacheModel(gState.context, kWKCacheModelDocumentBrowser);

  // 13-14.
  gState.contentController = gApi.WKUserContentControllerCreate();
  if (gState.contentController == nullptr) return "Could not create content controller.";
  const char* message = nullptr;
  // A private window gets a store that keeps nothing on disk, and the profile folder is not even
  // asked for.
  gState.dataStore = host.isPrivateWindow() ? gApi.WKWebsiteDataStoreCreateNonPersistentDataStore()
                                            : createPersistentDataStore(host.profileFolder(), &message);
  // Tested before the null store, so the more exact message wins.
  if (message != nullptr) return message;
  if (gState.dataStore == nullptr) return "Could not open website data.";

  // 15.
  WKContextDownloadClientV0 downloads = downloadClientRecord(neighbours);
  // Comes last, so the download callbacks are connected only when everything before them has
  // succeeded.
  gApi.WKContextSetDownloadClient(gState.context, &downloads.base);
  return nullptr;
}

void shutdownWebEngine() {
  forgetShownNotification();
  if (gState.context != nullptr) {
    // The clients are detached first, so the engine does not call into download rows that
    // shutDownDownloads is about to clear.
    gApi.WKContextSetDownloadClient(gState.context, nullptr);
    if (gState.bundleConfigured == 1) gApi.WKContextSetInjectedBundleClient(gState.context, nullptr);
  }
  shutDownDownloads();
  if (gState.requestPolicy != nullptr) {
    gApi.WKRelease(gState.requestPolicy);
    gState.requestPolicy = nullptr;
  }
  if (gState.dataStore != nullptr) gApi.WKRelease(gState.dataStore);
  if (gState.context != nullptr) gApi.WKRelease(gState.context);
  // Cleared after the release, so a second call finds null and does not release twice.
  gState.dataStore = nullptr;
  gState.context = nullptr;
  // Only forgotten, not released: it came from a Get function, which hands over no reference.
  gState.notificationManager = nullptr;
}

// Creates the new objects before it touches the old ones, so a false answer leaves the earlier
// policy and page script in force.
bool setRequestPolicy(const char* policy, const char* pageScript) {
  if (gState.context == nullptr || gState.contentController == nullptr || gState.bundleConfigured != 1) return false;
  if (policy == nullptr) return false;
  WKStringRef policyText = gApi.WKStringCreateWithUTF8CString(policy);
  WKStringRef messageName = gApi.WKStringCreateWithUTF8CString("VellRequestPolicy");
  WKUserScriptRef userScript = nullptr;
  bool scriptFailed = false;
  // A null or empty script is no failure: it means that the policy comes without one, and the
  // earlier script is still removed below.
  if (pageScript != nullptr && pageScript[0] != '\0') {
    WKStringRef source = gApi.WKStringCreateWithUTF8CString(pageScript);
    if (source != nullptr) {
      // The last argument limits the script to the main frame.
      userScript = gApi.WKUserScriptCreateWithSource(source, kWKInjectAtDocumentStart, true);
      gApi.WKRelease(source);
    }
    scriptFailed = userScript == nullptr;
  }
  if (scriptFailed || policyText == nullptr || messageName == nullptr) {
    if (policyText != nullptr) gApi.WKRelease(policyText);
    if (messageName != nullptr) gApi.WKRelease(messageName);
    if (userScript != nullptr) gApi.WKRelease(userScript);
    return false;
  }
  if (gState.requestPolicy != nullptr) gApi.WKRelease(gState.requestPolicy);
  // The state takes over the reference from the create call, which is why the text is not released
  // at the end like the message name.
  gState.requestPolicy = policyText;
  // Reaches bundles that are already running; one that initializes later gets the same text
  // through getBundleInitData.
  gApi.WKContextPostMessageToInjectedBundle(gState.context, messageName, policyText);
  gApi.WKRelease(messageName);
  // Clears all scripts on the shared controller, not just the one set here, so repeated calls do
  // not pile scripts up.
  gApi.WKUserContentControllerRemoveAllUserScripts(gState.contentController);
  if (userScript != nullptr) {
    gApi.WKUserContentControllerAddUserScript(gState.contentController, userScript);
    gApi.WKRelease(userScript);
  }
  return true;
}

WKTypeRef getBundleInitData(WKContextRef, const void*) {
  if (gState.requestPolicy == nullptr) return nullptr;
  // The extra reference goes to the caller, so a later setRequestPolicy can release its own
  // without pulling the text away. Before the first policy the answer is null.
  return gApi.WKRetain(gState.requestPolicy);
}

// The setter is tested for presence because an engine without it still loads; the answer is false
// before loading too.
bool hasResourceLoadClient() { return gApi.WKPageSetResourceLoadClient != nullptr; }
bool hasRequestFilterBundle() { return gState.bundleConfigured == 1; }

}  // namespace vell
