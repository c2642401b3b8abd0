// Browser-side objects of the stand-in engine other than pages and views:
// context and data stores, configurations, preferences, user content,
// navigation records, listeners, menus, the inspector and session state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engineapi/engine_clients.h"
#include "standin/webkit/values.h"

namespace vell::standin {

// ContextObject below stores a pointer to this class before its definition is reached. A pointer
// member needs just the name; code that touches the members has to come after the full definition.
class NotificationManagerObject;

// A plain value held by both the configuration and the context, so one assignment hands the
// settings over and later changes to either copy leave the other as it was.
struct ContextSettings {
  bool prewarmsProcessesAutomatically = true;
  bool usesWebProcessCache = true;
  bool alwaysKeepAndReuseSwappedProcesses = false;
  std::string injectedBundlePath;  // "" when none
};

class ContextConfigurationObject : public Object {
 public:
  // The same constant goes to the base constructor, which makes it the answer of type(). Code such
  // as describeReference picks its static_cast from that answer, so a class passing another
  // class's constant would be read as the wrong type.
  static constexpr ObjectType kType = ObjectType::ContextConfiguration;
  ContextConfigurationObject() : Object(kType, 0) {}
  ContextSettings settings;
};

class ContextObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::Context;
  ContextObject() : Object(kType, 0) {}
  // Destroying the members does not give up the reference behind notificationManager, since it is
  // a raw pointer and not a Ref; that has to be done explicitly.
  ~ContextObject() override;
  ContextSettings settings;  // copied: the configuration may be released
  WKCacheModel cacheModel = kWKCacheModelDocumentViewer;
  // The empty braces set every slot to null, the same state copyClientRecord leaves for a detached
  // client. Without them the function pointers would hold indeterminate values until a client is
  // installed.
  WKContextDownloadClientV0 downloadClient{};
  WKContextInjectedBundleClientV1 injectedBundleClient{};
  NotificationManagerObject* notificationManager = nullptr;  // one reference, made on first request
};

// Shared by the configuration and the data store, so the whole set can be copied in one
// assignment. Each path starts as an empty string.
struct DataStorePaths {
  std::string generalStorageDirectory, networkCacheDirectory, cookieStorageFile, localStorageDirectory,
      indexedDBDatabaseDirectory, cacheStorageDirectory, serviceWorkerRegistrationDirectory;
};

class WebsiteDataStoreConfigurationObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::WebsiteDataStoreConfiguration;
  WebsiteDataStoreConfigurationObject() : Object(kType, 0) {}
  DataStorePaths paths;
};

class HttpCookieStoreObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::HTTPCookieStore;
  HttpCookieStoreObject() : Object(kType, 0) {}
};

class WebsiteDataStoreObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::WebsiteDataStore;
  explicit WebsiteDataStoreObject(bool persistent) : Object(kType, 0), persistent(persistent) {}
  const bool persistent;
  DataStorePaths paths;
  // A caller given this at +0 owns no reference: the store's own Ref keeps the object alive, so
  // whoever needs it for longer than the store must retain it.
  Ref<HttpCookieStoreObject> cookieStore;  // made on first request, returned at +0
  bool storageCreated = false;
};

class PreferencesObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::Preferences;
  PreferencesObject() : Object(kType, 0) {}
  bool javaScriptCanOpenWindowsAutomatically = false;
  bool developerExtrasEnabled = false;
};

class UserScriptObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::UserScript;
  // In the initialiser list the name in parentheses is the parameter, not the member, so the text
  // is moved in from the by-value argument and the object owns its own copy.
  UserScriptObject(std::string source, int injectionTime, bool forMainFrameOnly)
      : Object(kType, 0), source(std::move(source)), injectionTime(injectionTime), forMainFrameOnly(forMainFrameOnly) {}
  std::string source;
  int injectionTime;
  bool forMainFrameOnly;
};

// The name is owned, but the context is a bare pointer that is neither retained nor freed here; it
// has to stay valid for as long as the callback can run. The callback and context have no default
// values, so both must be given when a record is made.
struct ScriptMessageHandler {
  std::string name;
  WKScriptMessageHandlerCallback callback;
  const void* context;
};

class UserContentControllerObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::UserContentController;
  UserContentControllerObject() : Object(kType, 0) {}
  // Each element holds a reference, so a script stays alive while it is listed, and erasing it or
  // clearing the vector gives that reference up.
  std::vector<Ref<UserScriptObject>> userScripts;
  std::vector<ScriptMessageHandler> handlers;
};

class PageConfigurationObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::PageConfiguration;
  // The tag defaults to 0, as for the other objects here that belong to no particular page.
  explicit PageConfigurationObject(std::uint64_t pageTag = 0) : Object(kType, pageTag) {}
  Ref<ContextObject> context;
  Ref<WebsiteDataStoreObject> dataStore;
  Ref<PreferencesObject> preferences;
  Ref<UserContentControllerObject> userContentController;
};

class FrameObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::Frame;
  // The page is remembered by number, not by pointer, so a frame that outlives its page holds
  // nothing dangling. The number is also passed to the base as the page tag.
  explicit FrameObject(std::uint64_t pageId) : Object(kType, pageId), pageId(pageId) {}
  const std::uint64_t pageId;
};

class FrameInfoObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::FrameInfo;
  FrameInfoObject(std::uint64_t pageId, bool isMainFrame) : Object(kType, pageId), isMainFrame(isMainFrame) {}
  bool isMainFrame;
};

class NavigationObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::Navigation;
  NavigationObject(std::uint64_t pageId, std::uint64_t navigationId) : Object(kType, pageId), navigationId(navigationId) {}
  const std::uint64_t navigationId;
};

class NavigationActionObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::NavigationAction;
  // The constructor sets just the page tag. The request and target frame are filled in afterwards,
  // and until then the action reads as type Other, with no user gesture and no download.
  explicit NavigationActionObject(std::uint64_t pageId) : Object(kType, pageId) {}
  Ref<UrlRequestObject> request;
  Ref<FrameInfoObject> targetFrame;
  WKFrameNavigationType navigationType = kWKFrameNavigationTypeOther;
  bool userGesture = false;
  bool shouldPerformDownload = false;
};

class NavigationResponseObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::NavigationResponse;
  explicit NavigationResponseObject(std::uint64_t pageId) : Object(kType, pageId) {}
  Ref<UrlResponseObject> response;
  bool canShowMimeType = false;
};

// Tells which of the two policy questions a listener answers, so one listener class serves both. A
// listener built with (7, 3, NavigationResponse) stands for the response question of navigation 3
// in page 7.
enum class PolicyStage { NavigationAction, NavigationResponse };
enum class PolicyDecision { Use, Ignore, Download };

class FramePolicyListenerObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::FramePolicyListener;
  FramePolicyListenerObject(std::uint64_t pageId, std::uint64_t navigationId, PolicyStage stage)
      : Object(kType, pageId), pageId(pageId), navigationId(navigationId), stage(stage) {}
  ~FramePolicyListenerObject() override;
  const std::uint64_t pageId;
  const std::uint64_t navigationId;
  const PolicyStage stage;
  // The one member that can change: the page, navigation and stage are const, so a listener cannot
  // be moved to another question once it exists.
  bool decided = false;
};

class WebsitePoliciesObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::WebsitePolicies;
  WebsitePoliciesObject() : Object(kType, 0) {}
  int autoplayPolicy = kWKWebsiteAutoplayPolicyDefault;
};

class WindowFeaturesObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::WindowFeatures;
  explicit WindowFeaturesObject(std::uint64_t pageId) : Object(kType, pageId) {}
};

class HitTestResultObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::HitTestResult;
  explicit HitTestResultObject(std::uint64_t pageId) : Object(kType, pageId) {}
  std::string absoluteLinkUrl;  // "" when the point is not on a link
  std::string linkLabel;
};

class ContextMenuItemObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::ContextMenuItem;
  ContextMenuItemObject(WKContextMenuItemTag tag, std::string title, bool enabled, WKContextMenuItemType itemType,
                        std::uint64_t pageTag)
      : Object(kType, pageTag), tag(tag), title(std::move(title)), enabled(enabled), itemType(itemType) {}
  // These four are declared in the order the constructor initialises them; members are initialised
  // in declaration order whatever the list says, so keep the two in step.
  WKContextMenuItemTag tag;
  std::string title;
  bool enabled;
  WKContextMenuItemType itemType;
};

class InspectorObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::Inspector;
  explicit InspectorObject(std::uint64_t pageId) : Object(kType, pageId) {}
  ~InspectorObject() override;
  bool visible = false;
  bool attached = false;
  bool elementSelectionActive = false;
  std::uint64_t pendingChanges = 0;  // delayed changes not yet applied (bumped to cancel)
  // A plain handle: destroying this object does not by itself destroy the window.
  HWND window = nullptr;  // attached: a child of the view's host window; separate: top-level
};

class SessionStateObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::SessionState;
  SessionStateObject(std::string bytes, std::uint64_t pageTag) : Object(kType, pageTag), bytes(std::move(bytes)) {}
  // Used as a byte buffer. A std::string keeps its length, so zero bytes inside are preserved, but
  // readers must go by size() and not stop at the first zero.
  std::string bytes;
};

class ScriptMessageObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::ScriptMessage;
  explicit ScriptMessageObject(std::uint64_t pageId) : Object(kType, pageId) {}
  // Held as the base type because the kind of value varies, so check type() before casting to a
  // concrete class.
  Ref<Object> body;  // a string, or a number or array for a non-string post
  Ref<FrameInfoObject> frameInfo;
};

class CompletionListenerObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::CompletionListener;
  CompletionListenerObject(std::uint64_t pageId, std::uint64_t requestId)
      : Object(kType, pageId), requestId(requestId) {}
  ~CompletionListenerObject() override;
  const std::uint64_t requestId;
  bool completed = false;
};

class DownloadObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::Download;
  explicit DownloadObject(std::uint64_t pageId) : Object(kType, pageId), pageId(pageId) {}
  const std::uint64_t pageId;
  Ref<UrlRequestObject> request;
  bool cancelled = false;  // WKDownloadCancel: the next step ends it
};

class NotificationManagerObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::NotificationManager;
  NotificationManagerObject() : Object(kType, 0) {}
  // Starts with every slot null, so a provider function has to be tested before it is called until
  // a provider has been set.
  WKNotificationProviderV0 provider{};
};

class NotificationObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::Notification;
  explicit NotificationObject(std::uint64_t pageId) : Object(kType, pageId) {}
  std::string title, body;
  Ref<SecurityOriginObject> origin;
  std::uint64_t notificationId = 0;
  bool persistent = false;
};

class NotificationPermissionRequestObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::NotificationPermissionRequest;
  explicit NotificationPermissionRequestObject(std::uint64_t pageId) : Object(kType, pageId) {}
  // Read this before allowed. False and false means no answer yet, while decided true with allowed
  // false is a refusal; allowed alone cannot tell the two apart.
  bool decided = false;
  bool allowed = false;
};

// The separator item shared by every menu (returned at +0).
ContextMenuItemObject* sharedSeparatorItem();

// Copies a client record the way the engine does. Null detaches (all slots
// null). A record whose version is above the engine's latest is ignored (all
// null). A record of the version this program uses is copied at exactly its
// size. Other versions exist in the engine, but the stand-in models only the
// one the program uses: it treats them as detached and says so in the log.
template <typename Record>
void copyClientRecord(const WKClientBase* base, int usedVersion, int latestVersion, Record& out,
                      std::string_view function, std::uint64_t pageId) {
  // Cleared before any check, so every early return below leaves the client detached. A rejected
  // record therefore also removes the client that was installed before it.
  out = Record{};
  if (base == nullptr) return;
  // Tested before the mismatch below so that the log gives the right reason. With used version 1
  // and latest 3, a record of version 5 stops here, version 2 stops at the next test, and version
  // 1 is copied.
  if (base->version > latestVersion) {
    LogEntry("event", "clientIgnored")
        .page(pageId)
        .text("function", function)
        .number("version", base->version)
        .number("latestVersion", latestVersion)
        .text("reason", "version above the engine's latest: the engine ignores the record")
        .emit();
    return;
  }
  if (base->version != usedVersion) {
    LogEntry("event", "clientIgnored")
        .page(pageId)
        .text("function", function)
        .number("version", base->version)
        .text("reason", "the stand-in models only the version this program installs")
        .emit();
    return;
  }
  // Reads sizeof(Record) bytes starting at the base, which is why the version must match exactly:
  // an older, shorter record would be read past its end. The compiler cannot check that Record is
  // the struct for usedVersion; each caller must pair them correctly. Pointers inside the record
  // are copied as they are, so what they point to stays the client's.
  out = *reinterpret_cast<const Record*>(base);
}

}  // namespace vell::standin
