// Exported functions of the context, its configuration and clients, the
// website data stores, page configurations, preferences, user content,
// script messages, completion listeners, website policies and the
// notification manager.
#include "standin/webkit/api_support.h"
#include "standin/webkit/control_server.h"
#include "standin/webkit/cookie_file.h"
#include "standin/webkit/dispatcher.h"
#include "standin/webkit/page.h"

using namespace vell;
using namespace vell::standin;

namespace {

// Shared body of the data store path setters. The member pointer picks which path is written, so
// &DataStorePaths::cookieStorageFile stores the text in `paths.cookieStorageFile`. The exported
// function's name is passed along so that the checks and the log line name the real entry point.
void setDataStorePath(WKWebsiteDataStoreConfigurationRef configuration, WKStringRef path, std::string_view function,
                      std::string DataStorePaths::*field) {
  auto* object = expectObject<WebsiteDataStoreConfigurationObject>(configuration, function);
  const std::string text = stringArgument(path, function);
  apiCall(function).text("path", text).emit();
  object->paths.*field = text;
}

// The engine calls these completion functions unconditionally, later.
template <typename Function>
void completeLater(std::string_view function, Function callback, void* context, bool nullTolerated) {
  // A null callback has two outcomes: functions that tolerate it return with nothing scheduled and
  // no completion line, the others end the process through engineFault.
  if (callback == nullptr) {
    if (nullTolerated) return;
    engineFault(function, "null completion function: the engine calls it unconditionally");
  }
  // The name is copied into a std::string because the lambda runs after this call has returned.
  // The callback and its context are kept as plain pointers, so the caller must keep the context
  // valid until the completion has run.
  completeDataRemoval([callback, context, name = std::string(function)] {
    LogEntry("callback", name + " completion").emit();
    callback(context);
  });
}

// Checks the store on behalf of the removal functions, which ignore the result, and of
// WKWebsiteDataStoreGetHTTPCookieStore, which uses it.
WebsiteDataStoreObject* dataStoreArgument(WKWebsiteDataStoreRef store, std::string_view function) {
  return expectObject<WebsiteDataStoreObject>(store, function);
}

}  // namespace

namespace vell::standin {

// Runs on each WKContextCreateWithConfiguration call, so both start functions have to accept being
// called again. The dispatcher is started ahead of the control server.
void startBrowserSide() {
  startDispatcher();
  startControlServer();
}

// The manager is a plain pointer that holds the reference from its creation in
// WKContextGetNotificationManager. It is released here, and stays null if nobody asked for the
// manager.
ContextObject::~ContextObject() {
  if (notificationManager != nullptr) releaseObject(notificationManager);
}

// Letting go of the last reference without a decision leaves the navigation unanswered, so that is
// recorded with its page and navigation id. A decided listener goes silently.
FramePolicyListenerObject::~FramePolicyListenerObject() {
  if (!decided) {
    LogEntry("event", "policyListenerReleasedUndecided")
        .page(pageId)
        .unsignedNumber("navigation", navigationId)
        .emit();
  }
}

// A listener dropped without an answer still ends its request: the reply carries false with an
// empty type and value. The flag keeps a completed listener from replying a second time.
CompletionListenerObject::~CompletionListenerObject() {
  if (!completed) completeScriptMessage(requestId, false, "", "");
}

// One separator serves all callers. It is made on the first call and the static pointer keeps its
// creation reference, so callers get a borrowed pointer and must not release it without retaining
// it first.
ContextMenuItemObject* sharedSeparatorItem() {
  static ContextMenuItemObject* item =
      makeObject<ContextMenuItemObject>(kWKContextMenuItemTagNoAction, "", true, kWKContextMenuItemTypeSeparator, 0);
  return item;
}

}  // namespace vell::standin

extern "C" {

// The new object's first reference belongs to the caller, as with the other Create functions here.
WKContextConfigurationRef WKContextConfigurationCreate(void) {
  apiCall("WKContextConfigurationCreate").emit();
  return toRef<WKContextConfigurationRef>(makeObject<ContextConfigurationObject>());
}

void WKContextConfigurationSetPrewarmsProcessesAutomatically(WKContextConfigurationRef configuration, bool value) {
  apiCall("WKContextConfigurationSetPrewarmsProcessesAutomatically").flag("value", value).emit();
  // Only the configuration changes. A context copies these settings when it is created, so a value
  // set afterwards does not reach contexts that already exist.
  expectObject<ContextConfigurationObject>(configuration, "WKContextConfigurationSetPrewarmsProcessesAutomatically")
      ->settings.prewarmsProcessesAutomatically = value;
}

void WKContextConfigurationSetUsesWebProcessCache(WKContextConfigurationRef configuration, bool value) {
  apiCall("WKContextConfigurationSetUsesWebProcessCache").flag("value", value).emit();
  expectObject<ContextConfigurationObject>(configuration, "WKContextConfigurationSetUsesWebProcessCache")
      ->settings.usesWebProcessCache = value;
}

void WKContextConfigurationSetAlwaysKeepAndReuseSwappedProcesses(WKContextConfigurationRef configuration, bool value) {
  apiCall("WKContextConfigurationSetAlwaysKeepAndReuseSwappedProcesses").flag("value", value).emit();
  expectObject<ContextConfigurationObject>(configuration, "WKContextConfigurationSetAlwaysKeepAndReuseSwappedProcesses")
      ->settings.alwaysKeepAndReuseSwappedProcesses = value;
}

void WKContextConfigurationSetInjectedBundlePath(WKContextConfigurationRef configuration, WKStringRef bundlePath) {
  // Object and path are both resolved before the log line because the line quotes the path; the
  // setters that take a bool can log first.
  auto* object = expectObject<ContextConfigurationObject>(configuration, "WKContextConfigurationSetInjectedBundlePath");
  const std::string path = stringArgument(bundlePath, "WKContextConfigurationSetInjectedBundlePath");
  apiCall("WKContextConfigurationSetInjectedBundlePath").text("path", path).emit();
  object->settings.injectedBundlePath = path;
}

WKContextRef WKContextCreateWithConfiguration(WKContextConfigurationRef configuration) {
  // Comes before the log line so that the dispatcher and control server are already started when
  // the first context creation is logged.
  startBrowserSide();
  apiCall("WKContextCreateWithConfiguration").emit();
  // A null configuration is accepted; the context then keeps the default settings it was
  // constructed with.
  auto* settings = expectObjectOrNull<ContextConfigurationObject>(configuration, "WKContextCreateWithConfiguration");
  auto* context = makeObject<ContextObject>();
  // Copied by value, so the configuration can be changed or released afterwards without affecting
  // this context.
  if (settings != nullptr) context->settings = settings->settings;
  return toRef<WKContextRef>(context);
}

void WKContextSetCacheModel(WKContextRef context, WKCacheModel cacheModel) {
  apiCall("WKContextSetCacheModel").unsignedNumber("cacheModel", cacheModel).emit();
  expectObject<ContextObject>(context, "WKContextSetCacheModel")->cacheModel = cacheModel;
}

// A null client is accepted and logged as attached false with version -1. The record ends up in
// the context's own `downloadClient`, with the accepted version bounds passed along for the copy.
void WKContextSetDownloadClient(WKContextRef context, const WKContextDownloadClientBase* client) {
  apiCall("WKContextSetDownloadClient").flag("attached", client != nullptr).number("version", client ? client->version : -1).emit();
  auto* object = expectObject<ContextObject>(context, "WKContextSetDownloadClient");
  copyClientRecord(client, kVellDownloadClientVersion, kVellDownloadClientLatestVersion, object->downloadClient,
                   "WKContextSetDownloadClient", 0);
}

// Same steps as the download client, with the bounds and destination of the injected bundle
// client.
void WKContextSetInjectedBundleClient(WKContextRef context, const WKContextInjectedBundleClientBase* client) {
  apiCall("WKContextSetInjectedBundleClient").flag("attached", client != nullptr).number("version", client ? client->version : -1).emit();
  auto* object = expectObject<ContextObject>(context, "WKContextSetInjectedBundleClient");
  copyClientRecord(client, kVellContextInjectedBundleClientVersion, kVellContextInjectedBundleClientLatestVersion,
                   object->injectedBundleClient, "WKContextSetInjectedBundleClient", 0);
}

// Sends one message to the injected bundle of each live page in this context. The arguments are
// resolved ahead of the log line, which quotes the name and describes the body; a null body is
// allowed.
void WKContextPostMessageToInjectedBundle(WKContextRef context, WKStringRef messageName, WKTypeRef messageBody) {
  expectObject<ContextObject>(context, "WKContextPostMessageToInjectedBundle");
  const std::string name = stringArgument(messageName, "WKContextPostMessageToInjectedBundle");
  if (messageBody != nullptr) expectAnyObject(messageBody, "WKContextPostMessageToInjectedBundle");
  apiCall("WKContextPostMessageToInjectedBundle")
      .text("messageName", name)
      .text("body", describeReference(messageBody))
      .emit();
  // Every content process of the context gets it; later ones start with the
  // initialisation data instead.
  struct Post {
    // The lambda below captures nothing, so its inputs travel through the void pointer in this
    // struct. It refers to locals of this call and must not be kept beyond it.
    const ContextObject* context;
    const std::string& name;
    WKTypeRef body;
  } post{expectObject<ContextObject>(context, "WKContextPostMessageToInjectedBundle"), name, messageBody};
  forEachPage(
      [](PageObject& page, void* data) {
        auto& post = *static_cast<Post*>(data);
        // Pages of other contexts, closed pages and pages without a content process are passed
        // over. If a context has three pages, one closed and one without a process, a single post
        // is made.
        if (page.context.get() == post.context && !page.closed && page.process) {
          postToInjectedBundle(page, post.name, post.body, false);
        }
      },
      &post);
}

WKNotificationManagerRef WKContextGetNotificationManager(WKContextRef context) {
  apiCall("WKContextGetNotificationManager").emit();
  auto* object = expectObject<ContextObject>(context, "WKContextGetNotificationManager");
  // Made on first request and kept by the context, so later calls return the same manager. The
  // caller gets a borrowed reference that lasts as long as the context unless retained.
  if (object->notificationManager == nullptr) object->notificationManager = makeObject<NotificationManagerObject>();
  return toRef<WKNotificationManagerRef>(object->notificationManager);
}

// The provider's record is kept in the manager itself, so it stays with the context that owns the
// manager. A null provider is accepted and logged as not attached.
void WKNotificationManagerSetProvider(WKNotificationManagerRef manager, const WKNotificationProviderBase* provider) {
  apiCall("WKNotificationManagerSetProvider").flag("attached", provider != nullptr).emit();
  auto* object = expectObject<NotificationManagerObject>(manager, "WKNotificationManagerSetProvider");
  copyClientRecord(provider, kVellNotificationProviderVersion, kVellNotificationProviderLatestVersion,
                   object->provider, "WKNotificationManagerSetProvider", 0);
}

// Only logs the id and checks the manager; no state changes, and the id is not compared with known
// notifications.
void WKNotificationManagerProviderDidShowNotification(WKNotificationManagerRef manager, uint64_t notificationID) {
  apiCall("WKNotificationManagerProviderDidShowNotification").unsignedNumber("notification", notificationID).emit();
  expectObject<NotificationManagerObject>(manager, "WKNotificationManagerProviderDidShowNotification");
}

// Logged last, unlike most calls here, because the line lists the ids gathered from the array.
void WKNotificationManagerProviderDidCloseNotifications(WKNotificationManagerRef manager, WKArrayRef values) {
  expectObject<NotificationManagerObject>(manager, "WKNotificationManagerProviderDidCloseNotifications");
  auto* ids = expectObject<ArrayObject>(values, "WKNotificationManagerProviderDidCloseNotifications");
  std::string closed;
  for (const Object* item : ids->items) {
    // Null items and items of other types are skipped instead of being treated as errors.
    if (item != nullptr && item->type() == ObjectType::UInt64) {
      // The comma is added only once something is in the list: ids 3 and 7 give "3" and then
      // "3,7". An empty array leaves the text empty.
      closed += (closed.empty() ? "" : ",") + std::to_string(static_cast<const UInt64Object*>(item)->value);
    }
  }
  apiCall("WKNotificationManagerProviderDidCloseNotifications").text("notifications", closed).emit();
}

// The decision is recorded in the log and nowhere else. The origin is checked first because its
// text is part of the line.
void WKNotificationManagerProviderDidUpdateNotificationPolicy(WKNotificationManagerRef manager,
                                                               WKSecurityOriginRef origin, bool allowed) {
  expectObject<NotificationManagerObject>(manager, "WKNotificationManagerProviderDidUpdateNotificationPolicy");
  const auto* object = expectObject<SecurityOriginObject>(origin, "WKNotificationManagerProviderDidUpdateNotificationPolicy");
  apiCall("WKNotificationManagerProviderDidUpdateNotificationPolicy")
      .text("origin", object->text)
      .flag("allowed", allowed)
      .emit();
}

// Checks that it was given a manager and an array, but does not look at the array's items.
void WKNotificationManagerProviderDidRemoveNotificationPolicies(WKNotificationManagerRef manager, WKArrayRef values) {
  apiCall("WKNotificationManagerProviderDidRemoveNotificationPolicies").emit();
  expectObject<NotificationManagerObject>(manager, "WKNotificationManagerProviderDidRemoveNotificationPolicies");
  expectObject<ArrayObject>(values, "WKNotificationManagerProviderDidRemoveNotificationPolicies");
}

WKWebsiteDataStoreConfigurationRef WKWebsiteDataStoreConfigurationCreate(void) {
  apiCall("WKWebsiteDataStoreConfigurationCreate").emit();
  return toRef<WKWebsiteDataStoreConfigurationRef>(makeObject<WebsiteDataStoreConfigurationObject>());
}

// Like the six path setters after it, this only chooses the field and passes its own name to
// setDataStorePath. A path reaches a data store when the store is created from the configuration.
void WKWebsiteDataStoreConfigurationSetGeneralStorageDirectory(WKWebsiteDataStoreConfigurationRef configuration,
                                                              WKStringRef path) {
  setDataStorePath(configuration, path, "WKWebsiteDataStoreConfigurationSetGeneralStorageDirectory",
                   &DataStorePaths::generalStorageDirectory);
}

void WKWebsiteDataStoreConfigurationSetNetworkCacheDirectory(WKWebsiteDataStoreConfigurationRef configuration,
                                                            WKStringRef path) {
  setDataStorePath(configuration, path, "WKWebsiteDataStoreConfigurationSetNetworkCacheDirectory",
                   &DataStorePaths::networkCacheDirectory);
}

void WKWebsiteDataStoreConfigurationSetCookieStorageFile(WKWebsiteDataStoreConfigurationRef configuration,
                                                        WKStringRef path) {
  setDataStorePath(configuration, path, "WKWebsiteDataStoreConfigurationSetCookieStorageFile",
                   &DataStorePaths::cookieStorageFile);
}

void WKWebsiteDataStoreConfigurationSetLocalStorageDirectory(WKWebsiteDataStoreConfigurationRef configuration,
                                                            WKStringRef path) {
  setDataStorePath(configuration, path, "WKWebsiteDataStoreConfigurationSetLocalStorageDirectory",
                   &DataStorePaths::localStorageDirectory);
}

void WKWebsiteDataStoreConfigurationSetIndexedDBDatabaseDirectory(WKWebsiteDataStoreConfigurationRef configuration,
                                                                 WKStringRef path) {
  setDataStorePath(configuration, path, "WKWebsiteDataStoreConfigurationSetIndexedDBDatabaseDirectory",
                   &DataStorePaths::indexedDBDatabaseDirectory);
}

void WKWebsiteDataStoreConfigurationSetCacheStorageDirectory(WKWebsiteDataStoreConfigurationRef configuration,
                                                            WKStringRef path) {
  setDataStorePath(configuration, path, "WKWebsiteDataStoreConfigurationSetCacheStorageDirectory",
                   &DataStorePaths::cacheStorageDirectory);
}

void WKWebsiteDataStoreConfigurationSetServiceWorkerRegistrationDirectory(
    WKWebsiteDataStoreConfigurationRef configuration, WKStringRef path) {
  setDataStorePath(configuration, path, "WKWebsiteDataStoreConfigurationSetServiceWorkerRegistrationDirectory",
                   &DataStorePaths::serviceWorkerRegistrationDirectory);
}

// The configuration is required here, whereas WKContextCreateWithConfiguration goes on without
// one.
WKWebsiteDataStoreRef WKWebsiteDataStoreCreateWithConfiguration(WKWebsiteDataStoreConfigurationRef configuration) {
  apiCall("WKWebsiteDataStoreCreateWithConfiguration").emit();
  auto* settings =
      expectObject<WebsiteDataStoreConfigurationObject>(configuration, "WKWebsiteDataStoreCreateWithConfiguration");
  // The argument marks the store as persistent; WKPageConfigurationSetWebsiteDataStore reports
  // that flag in its log line.
  auto* store = makeObject<WebsiteDataStoreObject>(true);
  // A copy of the paths, so setters called on the configuration later do not move this store.
  store->paths = settings->paths;
  return toRef<WKWebsiteDataStoreRef>(store);
}

// Made without a configuration, so no caller-supplied path is attached to it.
WKWebsiteDataStoreRef WKWebsiteDataStoreCreateNonPersistentDataStore(void) {
  apiCall("WKWebsiteDataStoreCreateNonPersistentDataStore").emit();
  return toRef<WKWebsiteDataStoreRef>(makeObject<WebsiteDataStoreObject>(false));
}

// The store is checked but nothing in it is touched; the visible effect is the completion that
// follows later. A null callback ends the process here.
void WKWebsiteDataStoreRemoveMemoryCaches(WKWebsiteDataStoreRef dataStore, void* context,
                                          WKWebsiteDataStoreRemoveMemoryCachesRemovalFunction callback) {
  apiCall("WKWebsiteDataStoreRemoveMemoryCaches").flag("callback", callback != nullptr).emit();
  dataStoreArgument(dataStore, "WKWebsiteDataStoreRemoveMemoryCaches");
  completeLater("WKWebsiteDataStoreRemoveMemoryCaches", callback, context, false);
}

WKHTTPCookieStoreRef WKWebsiteDataStoreGetHTTPCookieStore(WKWebsiteDataStoreRef dataStore) {
  apiCall("WKWebsiteDataStoreGetHTTPCookieStore").emit();
  auto* store = dataStoreArgument(dataStore, "WKWebsiteDataStoreGetHTTPCookieStore");
  // Created on first use. `adopt` takes over the creation reference without adding another, so the
  // data store is the sole owner at first and the store is freed with it unless someone else
  // retains it.
  if (!store->cookieStore) store->cookieStore = Ref<HttpCookieStoreObject>::adopt(makeObject<HttpCookieStoreObject>());
  // Borrowed: a caller that needs the cookie store for longer than the data store must retain it.
  return toRef<WKHTTPCookieStoreRef>(store->cookieStore.get());
}

void WKHTTPCookieStoreDeleteAllCookies(WKHTTPCookieStoreRef cookieStore, void* context,
                                       WKHTTPCookieStoreDeleteAllCookiesFunction callback) {
  apiCall("WKHTTPCookieStoreDeleteAllCookies").flag("callback", callback != nullptr).emit();
  expectObject<HttpCookieStoreObject>(cookieStore, "WKHTTPCookieStoreDeleteAllCookies");
  // The last argument lets callers pass a null callback, in which case the call ends here with no
  // completion.
  completeLater("WKHTTPCookieStoreDeleteAllCookies", callback, context, true);
}

void WKWebsiteDataStoreRemoveLocalStorage(WKWebsiteDataStoreRef dataStore, void* context,
                                          WKWebsiteDataStoreRemoveLocalStorageCallback callback) {
  apiCall("WKWebsiteDataStoreRemoveLocalStorage").flag("callback", callback != nullptr).emit();
  dataStoreArgument(dataStore, "WKWebsiteDataStoreRemoveLocalStorage");
  // A null callback is tolerated, as for cookies and indexed databases.
  completeLater("WKWebsiteDataStoreRemoveLocalStorage", callback, context, true);
}

void WKWebsiteDataStoreRemoveAllIndexedDatabases(WKWebsiteDataStoreRef dataStore, void* context,
                                                 WKWebsiteDataStoreRemoveAllIndexedDatabasesCallback callback) {
  apiCall("WKWebsiteDataStoreRemoveAllIndexedDatabases").flag("callback", callback != nullptr).emit();
  dataStoreArgument(dataStore, "WKWebsiteDataStoreRemoveAllIndexedDatabases");
  // The context pointer is handed back unchanged to the callback, and is dropped unused when the
  // callback is null.
  completeLater("WKWebsiteDataStoreRemoveAllIndexedDatabases", callback, context, true);
}

void WKWebsiteDataStoreRemoveAllServiceWorkerRegistrations(
    WKWebsiteDataStoreRef dataStore, void* context, WKWebsiteDataStoreRemoveAllServiceWorkerRegistrationsCallback callback) {
  apiCall("WKWebsiteDataStoreRemoveAllServiceWorkerRegistrations").flag("callback", callback != nullptr).emit();
  dataStoreArgument(dataStore, "WKWebsiteDataStoreRemoveAllServiceWorkerRegistrations");
  // A null callback is a fault here; the log line above is written first, so the log shows
  // `callback` false before the fault.
  completeLater("WKWebsiteDataStoreRemoveAllServiceWorkerRegistrations", callback, context, false);
}

void WKWebsiteDataStoreRemoveAllFetchCaches(WKWebsiteDataStoreRef dataStore, void* context,
                                            WKWebsiteDataStoreRemoveFetchCacheRemovalFunction callback) {
  apiCall("WKWebsiteDataStoreRemoveAllFetchCaches").flag("callback", callback != nullptr).emit();
  dataStoreArgument(dataStore, "WKWebsiteDataStoreRemoveAllFetchCaches");
  // Requires a callback, like the removal of memory caches, service worker registrations and the
  // network cache.
  completeLater("WKWebsiteDataStoreRemoveAllFetchCaches", callback, context, false);
}

void WKWebsiteDataStoreRemoveNetworkCache(WKWebsiteDataStoreRef dataStore, void* context,
                                          WKWebsiteDataStoreRemoveNetworkCacheCallback callback) {
  apiCall("WKWebsiteDataStoreRemoveNetworkCache").flag("callback", callback != nullptr).emit();
  dataStoreArgument(dataStore, "WKWebsiteDataStoreRemoveNetworkCache");
  // Nothing is awaited here: the function returns once the completion is queued, so callers must
  // not treat its return as the end of the removal.
  completeLater("WKWebsiteDataStoreRemoveNetworkCache", callback, context, false);
}

WKPageConfigurationRef WKPageConfigurationCreate(void) {
  apiCall("WKPageConfigurationCreate").emit();
  return toRef<WKPageConfigurationRef>(makeObject<PageConfigurationObject>());
}

void WKPageConfigurationSetContext(WKPageConfigurationRef configuration, WKContextRef context) {
  apiCall("WKPageConfigurationSetContext").emit();
  // The configuration takes its own reference, so the caller may release the context right after
  // this. Passing null clears an earlier choice.
  expectObject<PageConfigurationObject>(configuration, "WKPageConfigurationSetContext")->context =
      Ref<ContextObject>::retain(expectObjectOrNull<ContextObject>(context, "WKPageConfigurationSetContext"));
}

void WKPageConfigurationSetWebsiteDataStore(WKPageConfigurationRef configuration, WKWebsiteDataStoreRef dataStore) {
  // Resolved before logging because the line reports whether the store is persistent. A null store
  // is accepted, logs false and clears the field.
  auto* store = expectObjectOrNull<WebsiteDataStoreObject>(dataStore, "WKPageConfigurationSetWebsiteDataStore");
  apiCall("WKPageConfigurationSetWebsiteDataStore").flag("persistent", store != nullptr && store->persistent).emit();
  expectObject<PageConfigurationObject>(configuration, "WKPageConfigurationSetWebsiteDataStore")->dataStore =
      Ref<WebsiteDataStoreObject>::retain(store);
}

void WKPageConfigurationSetPreferences(WKPageConfigurationRef configuration, WKPreferencesRef preferences) {
  apiCall("WKPageConfigurationSetPreferences").emit();
  // Retains the same preferences object, not a copy, so later changes made through the caller's
  // reference are seen here too.
  expectObject<PageConfigurationObject>(configuration, "WKPageConfigurationSetPreferences")->preferences =
      Ref<PreferencesObject>::retain(expectObjectOrNull<PreferencesObject>(preferences, "WKPageConfigurationSetPreferences"));
}

void WKPageConfigurationSetUserContentController(WKPageConfigurationRef configuration,
                                                 WKUserContentControllerRef controller) {
  apiCall("WKPageConfigurationSetUserContentController").emit();
  expectObject<PageConfigurationObject>(configuration, "WKPageConfigurationSetUserContentController")
      ->userContentController = Ref<UserContentControllerObject>::retain(
      expectObjectOrNull<UserContentControllerObject>(controller, "WKPageConfigurationSetUserContentController"));
}

WKPreferencesRef WKPreferencesCreate(void) {
  apiCall("WKPreferencesCreate").emit();
  return toRef<WKPreferencesRef>(makeObject<PreferencesObject>());
}

void WKPreferencesSetJavaScriptCanOpenWindowsAutomatically(WKPreferencesRef preferences, bool enabled) {
  apiCall("WKPreferencesSetJavaScriptCanOpenWindowsAutomatically").flag("value", enabled).emit();
  // Writes to the preferences object itself, so each page configuration that holds a reference to
  // it sees the new value.
  expectObject<PreferencesObject>(preferences, "WKPreferencesSetJavaScriptCanOpenWindowsAutomatically")
      ->javaScriptCanOpenWindowsAutomatically = enabled;
}

void WKPreferencesSetDeveloperExtrasEnabled(WKPreferencesRef preferences, bool enabled) {
  apiCall("WKPreferencesSetDeveloperExtrasEnabled").flag("value", enabled).emit();
  expectObject<PreferencesObject>(preferences, "WKPreferencesSetDeveloperExtrasEnabled")->developerExtrasEnabled =
      enabled;
}

WKUserContentControllerRef WKUserContentControllerCreate(void) {
  apiCall("WKUserContentControllerCreate").emit();
  return toRef<WKUserContentControllerRef>(makeObject<UserContentControllerObject>());
}

// The handler name is read first because the log line quotes it. The context pointer is logged as
// a number, which lets a reader match it with the one the callback later gets.
void WKUserContentControllerAddScriptMessageHandler(WKUserContentControllerRef controller, WKStringRef name,
                                                    WKScriptMessageHandlerCallback callback, const void* context) {
  const std::string handler = stringArgument(name, "WKUserContentControllerAddScriptMessageHandler");
  apiCall("WKUserContentControllerAddScriptMessageHandler")
      .text("handler", handler)
      .unsignedNumber("context", reinterpret_cast<std::uintptr_t>(context))
      .emit();
  auto* object = expectObject<UserContentControllerObject>(controller, "WKUserContentControllerAddScriptMessageHandler");
  // Refused at registration, so a null function never enters the handler list through this call.
  if (callback == nullptr) engineFault("WKUserContentControllerAddScriptMessageHandler", "null handler function");
  // Appended in call order with no check for a name already in the list. The context is stored as
  // a plain pointer, so its owner must keep it valid while the handler is registered.
  object->handlers.push_back({handler, callback, context});
}

void WKUserContentControllerRemoveAllUserMessageHandlers(WKUserContentControllerRef controller) {
  apiCall("WKUserContentControllerRemoveAllUserMessageHandlers").emit();
  // Removes the handlers of all names at once. The context pointers are simply forgotten; freeing
  // what they point to stays with the caller.
  expectObject<UserContentControllerObject>(controller, "WKUserContentControllerRemoveAllUserMessageHandlers")
      ->handlers.clear();
}

// The script is checked before the controller, since its source goes into the log line.
void WKUserContentControllerAddUserScript(WKUserContentControllerRef controller, WKUserScriptRef userScript) {
  auto* script = expectObject<UserScriptObject>(userScript, "WKUserContentControllerAddUserScript");
  apiCall("WKUserContentControllerAddUserScript").text("source", script->source).emit();
  // The list holds its own reference, so the caller may release the script afterwards. Scripts
  // stay in the order they were added.
  expectObject<UserContentControllerObject>(controller, "WKUserContentControllerAddUserScript")
      ->userScripts.push_back(Ref<UserScriptObject>::retain(script));
}

void WKUserContentControllerRemoveAllUserScripts(WKUserContentControllerRef controller) {
  apiCall("WKUserContentControllerRemoveAllUserScripts").emit();
  // Drops the list's references; a script that the caller still holds survives and can be added
  // again.
  expectObject<UserContentControllerObject>(controller, "WKUserContentControllerRemoveAllUserScripts")
      ->userScripts.clear();
}

// Source, injection time and frame choice are all fixed at creation. The source is converted once
// here, so the script does not depend on the caller's string object.
WKUserScriptRef WKUserScriptCreateWithSource(WKStringRef source, _WKUserScriptInjectionTime injectionTime,
                                             bool forMainFrameOnly) {
  const std::string text = stringArgument(source, "WKUserScriptCreateWithSource");
  apiCall("WKUserScriptCreateWithSource")
      .text("source", text)
      .number("injectionTime", injectionTime)
      .flag("forMainFrameOnly", forMainFrameOnly)
      .emit();
  return toRef<WKUserScriptRef>(makeObject<UserScriptObject>(text, injectionTime, forMainFrameOnly));
}

// The body is borrowed from the message. A handler that wants it after the message is gone must
// retain it.
WKTypeRef WKScriptMessageGetBody(WKScriptMessageRef message) {
  apiCall("WKScriptMessageGetBody").emit();
  return expectObject<ScriptMessageObject>(message, "WKScriptMessageGetBody")->body.get();
}

// Borrowed from the message in the same way as the body.
WKFrameInfoRef WKScriptMessageGetFrameInfo(WKScriptMessageRef message) {
  apiCall("WKScriptMessageGetFrameInfo").emit();
  return toRef<WKFrameInfoRef>(expectObject<ScriptMessageObject>(message, "WKScriptMessageGetFrameInfo")->frameInfo.get());
}

// Answers the script message that this listener was made for. The reply is flattened to a type
// name and a text, so it can be passed on without the result object.
void WKCompletionListenerComplete(WKCompletionListenerRef listener, WKTypeRef result) {
  apiCall("WKCompletionListenerComplete").text("result", describeReference(result)).emit();
  auto* object = expectObject<CompletionListenerObject>(listener, "WKCompletionListenerComplete");
  // A listener takes one answer; a second one ends the process, even if it carries the same
  // result.
  if (object->completed) engineFault("WKCompletionListenerComplete", "the listener was completed already");
  // Set before the reply goes out so that the destructor does not send its own negative reply as
  // well.
  object->completed = true;
  // These starting values are the reply for a null result: type "null" with an empty text.
  std::string type = "null";
  std::string value;
  if (result != nullptr) {
    Object* reply = expectAnyObject(result, "WKCompletionListenerComplete");
    type = std::string(objectTypeName(reply->type()));
    // Only three types carry a text: a string gives its UTF-8, a boolean "true" or "false", and an
    // integer its decimal digits, so 42 becomes "42". Any other type sends its type name with an
    // empty value.
    if (reply->type() == ObjectType::String) value = static_cast<StringObject*>(reply)->utf8();
    if (reply->type() == ObjectType::Boolean) value = static_cast<BooleanObject*>(reply)->value ? "true" : "false";
    if (reply->type() == ObjectType::UInt64) value = std::to_string(static_cast<UInt64Object*>(reply)->value);
  }
  // The true here tells a real answer from the false that the destructor sends for an abandoned
  // listener.
  completeScriptMessage(object->requestId, true, std::move(type), std::move(value));
}

WKWebsitePoliciesRef WKWebsitePoliciesCreate(void) {
  apiCall("WKWebsitePoliciesCreate").emit();
  return toRef<WKWebsitePoliciesRef>(makeObject<WebsitePoliciesObject>());
}

// The policy is stored as given, with no range check, and logged as a number.
void WKWebsitePoliciesSetAutoplayPolicy(WKWebsitePoliciesRef policies, WKWebsiteAutoplayPolicy policy) {
  apiCall("WKWebsitePoliciesSetAutoplayPolicy").number("policy", policy).emit();
  expectObject<WebsitePoliciesObject>(policies, "WKWebsitePoliciesSetAutoplayPolicy")->autoplayPolicy = policy;
}

// Records the decision on the request object and calls nothing else, so whoever raised the request
// has to read the fields. `decided` is what tells a refusal from no answer yet.
void WKNotificationPermissionRequestAllow(WKNotificationPermissionRequestRef request) {
  apiCall("WKNotificationPermissionRequestAllow").emit();
  auto* object = expectObject<NotificationPermissionRequestObject>(request, "WKNotificationPermissionRequestAllow");
  object->decided = true;
  object->allowed = true;
}

// Differs from allowing only in `allowed`. Neither function checks `decided`, so the last call
// wins.
void WKNotificationPermissionRequestDeny(WKNotificationPermissionRequestRef request) {
  apiCall("WKNotificationPermissionRequestDeny").emit();
  auto* object = expectObject<NotificationPermissionRequestObject>(request, "WKNotificationPermissionRequestDeny");
  object->decided = true;
  object->allowed = false;
}

// Makes a new string on each call and the caller must release it. The notification's page tag is
// passed along to the new string.
WKStringRef WKNotificationCopyBody(WKNotificationRef notification) {
  apiCall("WKNotificationCopyBody").emit();
  auto* object = expectObject<NotificationObject>(notification, "WKNotificationCopyBody");
  return toRef<WKStringRef>(makeString(object->body, object->pageTag()));
}

// Returns the notification's own origin object without adding a reference, so it must be retained
// to outlive the notification.
WKSecurityOriginRef WKNotificationGetSecurityOrigin(WKNotificationRef notification) {
  apiCall("WKNotificationGetSecurityOrigin").emit();
  return toRef<WKSecurityOriginRef>(
      expectObject<NotificationObject>(notification, "WKNotificationGetSecurityOrigin")->origin.get());
}

// The id is the number a provider passes back in WKNotificationManagerProviderDidShowNotification
// and, wrapped in UInt64 objects, in the list of closed notifications.
uint64_t WKNotificationGetID(WKNotificationRef notification) {
  apiCall("WKNotificationGetID").emit();
  return expectObject<NotificationObject>(notification, "WKNotificationGetID")->notificationId;
}

bool WKNotificationGetIsPersistent(WKNotificationRef notification) {
  apiCall("WKNotificationGetIsPersistent").emit();
  return expectObject<NotificationObject>(notification, "WKNotificationGetIsPersistent")->persistent;
}

}  // extern "C"
