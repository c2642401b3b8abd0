/* The web engine's entry points: every function of `WebKit2.dll` and
 * `JavaScriptCore.dll` that the browser, the request filter bundle or the
 * stand-in engine uses, with its exact C signature (Windows x64, one calling
 * convention, `extern "C"`, exported undecorated).
 *
 * Each table row is X(name, return type, (parameters)). For every name the
 * header defines the pointer type `<name>Fn`; code that resolves the entry
 * points by name (the browser, the bundle) uses those. The stand-in engine,
 * which defines the functions, declares them too by defining
 * VELL_ENGINE_DECLARE_FUNCTIONS (and VELL_WEBKIT_EXPORTS or
 * VELL_JAVASCRIPTCORE_EXPORTS in the library that exports them).
 *
 * Ownership, as the engine has it: a function named Create or Copy returns a
 * +1 reference that the caller releases once (WKRelease, JSStringRelease);
 * Get functions return +0. WKRelease, WKRetain and WKGetTypeID of null crash
 * the engine. */
#ifndef VELL_ENGINEAPI_ENGINE_ENTRY_POINTS_H
#define VELL_ENGINEAPI_ENGINE_ENTRY_POINTS_H

#include "engineapi/engine_clients.h"
#include "engineapi/engine_types.h"

#ifdef _WIN32
#include <windows.h>
#else
/* Natively (layout and list tests only) the two Windows types get
 * stand-ins of the same size. */
typedef struct HWND__* HWND;
/* WKViewCreate takes a RECT by value, so its size and field order belong to the signature. Windows
   declares the four fields as LONG, which is 32 bits there, giving 4 * 4 = 16 bytes. int32_t keeps
   that size on every host. A plain long would be 8 bytes on 64-bit Linux or macOS and make the
   struct 32 bytes, so layout tests run there would measure something else. Keep the order left,
   top, right, bottom. */
typedef struct tagRECT { int32_t left; int32_t top; int32_t right; int32_t bottom; } RECT;
#endif

/* The 143 entry points the browser cannot run without, in the order it
 * resolves them (the first missing one names the load failure).
 * Notes on single rows:
 *  - WKURLResponseGetExpectedContentLength: 32 bits; "unknown" is 0xFFFFFFFF.
 *  - WKPageCallAsyncJavaScriptWithoutUserGesture: `script` is the body of an
 *    async function; `arguments` must not be null (an empty dictionary will
 *    do): null crashes the content process. `callback` may be null.
 *  - WKPageCopySessionState: a context with its low bit set returns a
 *    session-state object, otherwise a data object. Both are +1.
 *  - WKCompletionListenerComplete: the listener and the reply value.
 *  - WKContextMenuItemSeparatorItem: a shared item at +0, never released.
 *  - The website-data removals (except local storage and IndexedDB),
 *    WKPageGetSourceForFrame and WKPageCallAfterNextPresentationUpdate call
 *    their completion function unconditionally: never pass null. */
#define VELL_ENGINE_REQUIRED_FUNCTIONS(X) \
  X(WKRelease, void, (WKTypeRef object)) \
  X(WKGetTypeID, WKTypeID, (WKTypeRef object)) \
  X(WKSessionStateGetTypeID, WKTypeID, (void)) \
  X(WKSessionStateCopyData, WKDataRef, (WKSessionStateRef sessionState)) \
  X(WKDataGetSize, size_t, (WKDataRef data)) \
  X(WKStringCreateWithUTF8CString, WKStringRef, (const char* utf8)) \
  X(WKStringGetUTF8CString, size_t, (WKStringRef string, char* buffer, size_t size)) \
  X(WKStringIsEqualToUTF8CString, bool, (WKStringRef string, const char* utf8)) \
  X(WKURLCreateWithUTF8CString, WKURLRef, (const char* utf8)) \
  X(WKURLCopyString, WKStringRef, (WKURLRef url)) \
  X(WKURLCopyScheme, WKStringRef, (WKURLRef url)) \
  X(WKURLRequestCopyURL, WKURLRef, (WKURLRequestRef request)) \
  X(WKURLRequestCopyHTTPMethod, WKStringRef, (WKURLRequestRef request)) \
  X(WKURLResponseIsAttachment, bool, (WKURLResponseRef response)) \
  X(WKURLResponseGetExpectedContentLength, uint32_t, (WKURLResponseRef response)) \
  X(WKURLResponseHTTPStatusCode, int32_t, (WKURLResponseRef response)) \
  X(WKURLResponseCopyURL, WKURLRef, (WKURLResponseRef response)) \
  X(WKContextConfigurationCreate, WKContextConfigurationRef, (void)) \
  X(WKContextConfigurationSetPrewarmsProcessesAutomatically, void, (WKContextConfigurationRef configuration, bool value)) \
  X(WKContextConfigurationSetUsesWebProcessCache, void, (WKContextConfigurationRef configuration, bool value)) \
  X(WKContextConfigurationSetAlwaysKeepAndReuseSwappedProcesses, void, (WKContextConfigurationRef configuration, bool value)) \
  X(WKContextCreateWithConfiguration, WKContextRef, (WKContextConfigurationRef configuration)) \
  X(WKContextSetCacheModel, void, (WKContextRef context, WKCacheModel cacheModel)) \
  X(WKContextSetDownloadClient, void, (WKContextRef context, const WKContextDownloadClientBase* client)) \
  X(WKContextConfigurationSetInjectedBundlePath, void, (WKContextConfigurationRef configuration, WKStringRef bundlePath)) \
  X(WKContextSetInjectedBundleClient, void, (WKContextRef context, const WKContextInjectedBundleClientBase* client)) \
  X(WKContextPostMessageToInjectedBundle, void, (WKContextRef context, WKStringRef messageName, WKTypeRef messageBody)) \
  X(WKRetain, WKTypeRef, (WKTypeRef object)) \
  X(WKWebsiteDataStoreConfigurationCreate, WKWebsiteDataStoreConfigurationRef, (void)) \
  X(WKWebsiteDataStoreConfigurationSetGeneralStorageDirectory, void, (WKWebsiteDataStoreConfigurationRef configuration, WKStringRef path)) \
  X(WKWebsiteDataStoreConfigurationSetNetworkCacheDirectory, void, (WKWebsiteDataStoreConfigurationRef configuration, WKStringRef path)) \
  X(WKWebsiteDataStoreConfigurationSetCookieStorageFile, void, (WKWebsiteDataStoreConfigurationRef configuration, WKStringRef path)) \
  X(WKWebsiteDataStoreConfigurationSetLocalStorageDirectory, void, (WKWebsiteDataStoreConfigurationRef configuration, WKStringRef path)) \
  X(WKWebsiteDataStoreConfigurationSetIndexedDBDatabaseDirectory, void, (WKWebsiteDataStoreConfigurationRef configuration, WKStringRef path)) \
  X(WKWebsiteDataStoreConfigurationSetCacheStorageDirectory, void, (WKWebsiteDataStoreConfigurationRef configuration, WKStringRef path)) \
  X(WKWebsiteDataStoreConfigurationSetServiceWorkerRegistrationDirectory, void, (WKWebsiteDataStoreConfigurationRef configuration, WKStringRef path)) \
  X(WKWebsiteDataStoreCreateWithConfiguration, WKWebsiteDataStoreRef, (WKWebsiteDataStoreConfigurationRef configuration)) \
  X(WKWebsiteDataStoreRemoveMemoryCaches, void, (WKWebsiteDataStoreRef dataStore, void* context, WKWebsiteDataStoreRemoveMemoryCachesRemovalFunction callback)) \
  X(WKWebsiteDataStoreGetHTTPCookieStore, WKHTTPCookieStoreRef, (WKWebsiteDataStoreRef dataStore)) \
  X(WKHTTPCookieStoreDeleteAllCookies, void, (WKHTTPCookieStoreRef cookieStore, void* context, WKHTTPCookieStoreDeleteAllCookiesFunction callback)) \
  X(WKWebsiteDataStoreRemoveLocalStorage, void, (WKWebsiteDataStoreRef dataStore, void* context, WKWebsiteDataStoreRemoveLocalStorageCallback callback)) \
  X(WKWebsiteDataStoreRemoveAllIndexedDatabases, void, (WKWebsiteDataStoreRef dataStore, void* context, WKWebsiteDataStoreRemoveAllIndexedDatabasesCallback callback)) \
  X(WKWebsiteDataStoreRemoveAllServiceWorkerRegistrations, void, (WKWebsiteDataStoreRef dataStore, void* context, WKWebsiteDataStoreRemoveAllServiceWorkerRegistrationsCallback callback)) \
  X(WKWebsiteDataStoreRemoveAllFetchCaches, void, (WKWebsiteDataStoreRef dataStore, void* context, WKWebsiteDataStoreRemoveFetchCacheRemovalFunction callback)) \
  X(WKWebsiteDataStoreRemoveNetworkCache, void, (WKWebsiteDataStoreRef dataStore, void* context, WKWebsiteDataStoreRemoveNetworkCacheCallback callback)) \
  X(WKPageConfigurationCreate, WKPageConfigurationRef, (void)) \
  X(WKPageConfigurationSetContext, void, (WKPageConfigurationRef configuration, WKContextRef context)) \
  X(WKPageConfigurationSetWebsiteDataStore, void, (WKPageConfigurationRef configuration, WKWebsiteDataStoreRef dataStore)) \
  X(WKPageConfigurationSetPreferences, void, (WKPageConfigurationRef configuration, WKPreferencesRef preferences)) \
  X(WKPreferencesCreate, WKPreferencesRef, (void)) \
  X(WKPreferencesSetJavaScriptCanOpenWindowsAutomatically, void, (WKPreferencesRef preferences, bool enabled)) \
  X(WKViewCreate, WKViewRef, (RECT rect, WKPageConfigurationRef configuration, HWND parentWindow)) \
  X(WKViewGetWindow, HWND, (WKViewRef view)) \
  X(WKViewGetPage, WKPageRef, (WKViewRef view)) \
  X(WKViewSetIsInWindow, void, (WKViewRef view, bool isInWindow)) \
  X(WKPageSetPageNavigationClient, void, (WKPageRef page, const WKPageNavigationClientBase* client)) \
  X(WKPageSetPageUIClient, void, (WKPageRef page, const WKPageUIClientBase* client)) \
  X(WKPageSetPageStateClient, void, (WKPageRef page, WKPageStateClientBase* client)) \
  X(WKPageSetPageContextMenuClient, void, (WKPageRef page, const WKPageContextMenuClientBase* client)) \
  X(WKArrayCreate, WKArrayRef, (WKTypeRef* values, size_t numberOfValues)) \
  X(WKArrayGetSize, size_t, (WKArrayRef array)) \
  X(WKArrayGetItemAtIndex, WKTypeRef, (WKArrayRef array, size_t index)) \
  X(WKHitTestResultCopyAbsoluteLinkURL, WKURLRef, (WKHitTestResultRef hitTestResult)) \
  X(WKHitTestResultCopyLinkLabel, WKStringRef, (WKHitTestResultRef hitTestResult)) \
  X(WKContextMenuItemCreateAsAction, WKContextMenuItemRef, (WKContextMenuItemTag tag, WKStringRef title, bool enabled)) \
  X(WKContextMenuItemGetEnabled, bool, (WKContextMenuItemRef item)) \
  X(WKContextMenuItemGetTag, WKContextMenuItemTag, (WKContextMenuItemRef item)) \
  X(WKContextMenuItemSeparatorItem, WKContextMenuItemRef, (void)) \
  X(WKPageLoadURL, void, (WKPageRef page, WKURLRef url)) \
  X(WKPageCopyTitle, WKStringRef, (WKPageRef page)) \
  X(WKPageCopyActiveURL, WKURLRef, (WKPageRef page)) \
  X(WKPageClose, void, (WKPageRef page)) \
  X(WKPageCopyCommittedURL, WKURLRef, (WKPageRef page)) \
  X(WKPageCallAsyncJavaScriptWithoutUserGesture, void, (WKPageRef page, WKStringRef script, WKDictionaryRef arguments, WKFrameInfoRef frame, void* context, WKPageEvaluateJavaScriptFunction callback)) \
  X(WKPageSetPageInjectedBundleClient, void, (WKPageRef page, const WKPageInjectedBundleClientBase* client)) \
  X(WKPagePostMessageToInjectedBundle, void, (WKPageRef page, WKStringRef messageName, WKTypeRef messageBody)) \
  X(WKPageLoadHTMLString, void, (WKPageRef page, WKStringRef htmlString, WKURLRef baseURL)) \
  X(WKStringGetTypeID, WKTypeID, (void)) \
  X(WKFrameInfoGetIsMainFrame, bool, (WKFrameInfoRef frameInfo)) \
  X(WKWebsiteDataStoreCreateNonPersistentDataStore, WKWebsiteDataStoreRef, (void)) \
  X(WKPageConfigurationSetUserContentController, void, (WKPageConfigurationRef configuration, WKUserContentControllerRef controller)) \
  X(WKUserContentControllerCreate, WKUserContentControllerRef, (void)) \
  X(WKUserContentControllerAddScriptMessageHandler, void, (WKUserContentControllerRef controller, WKStringRef name, WKScriptMessageHandlerCallback callback, const void* context)) \
  X(WKUserContentControllerAddUserScript, void, (WKUserContentControllerRef controller, WKUserScriptRef userScript)) \
  X(WKUserContentControllerRemoveAllUserScripts, void, (WKUserContentControllerRef controller)) \
  X(WKUserScriptCreateWithSource, WKUserScriptRef, (WKStringRef source, _WKUserScriptInjectionTime injectionTime, bool forMainFrameOnly)) \
  X(WKUserContentControllerRemoveAllUserMessageHandlers, void, (WKUserContentControllerRef controller)) \
  X(WKScriptMessageGetBody, WKTypeRef, (WKScriptMessageRef message)) \
  X(WKScriptMessageGetFrameInfo, WKFrameInfoRef, (WKScriptMessageRef message)) \
  X(WKCompletionListenerComplete, void, (WKCompletionListenerRef listener, WKTypeRef result)) \
  X(WKPreferencesSetDeveloperExtrasEnabled, void, (WKPreferencesRef preferences, bool enabled)) \
  X(WKPageGetInspector, WKInspectorRef, (WKPageRef page)) \
  X(WKInspectorShow, void, (WKInspectorRef inspector)) \
  X(WKInspectorShowConsole, void, (WKInspectorRef inspector)) \
  X(WKInspectorShowResources, void, (WKInspectorRef inspector)) \
  X(WKInspectorIsVisible, bool, (WKInspectorRef inspector)) \
  X(WKInspectorIsAttached, bool, (WKInspectorRef inspector)) \
  X(WKInspectorAttach, void, (WKInspectorRef inspector)) \
  X(WKInspectorDetach, void, (WKInspectorRef inspector)) \
  X(WKInspectorClose, void, (WKInspectorRef inspector)) \
  X(WKInspectorIsElementSelectionActive, bool, (WKInspectorRef inspector)) \
  X(WKInspectorToggleElementSelection, void, (WKInspectorRef inspector)) \
  X(WKPageGetMainFrame, WKFrameRef, (WKPageRef page)) \
  X(WKPageGetSourceForFrame, void, (WKPageRef page, WKFrameRef frame, void* context, WKPageGetSourceForFrameFunction callback)) \
  X(WKStringGetUTF8CStringNonStrict, size_t, (WKStringRef string, char* buffer, size_t size)) \
  X(WKFrameCopyMIMEType, WKStringRef, (WKFrameRef frame)) \
  X(WKStringGetMaximumUTF8CStringSize, size_t, (WKStringRef string)) \
  X(WKPageGoBack, void, (WKPageRef page)) \
  X(WKPageCanGoBack, bool, (WKPageRef page)) \
  X(WKPageGoForward, void, (WKPageRef page)) \
  X(WKPageCanGoForward, bool, (WKPageRef page)) \
  X(WKPageReload, void, (WKPageRef page)) \
  X(WKPageReloadFromOrigin, void, (WKPageRef page)) \
  X(WKPageSetPageFindClient, void, (WKPageRef page, const WKPageFindClientBase* client)) \
  X(WKPageFindString, void, (WKPageRef page, WKStringRef string, WKFindOptions options, unsigned maxMatchCount)) \
  X(WKPageHideFindUI, void, (WKPageRef page)) \
  X(WKPageGetPageZoomFactor, double, (WKPageRef page)) \
  X(WKPageSetPageZoomFactor, void, (WKPageRef page, double zoomFactor)) \
  X(WKPageCopySessionState, WKTypeRef, (WKPageRef page, void* context, WKPageSessionStateFilterCallback filter)) \
  X(WKPageRestoreFromSessionState, void, (WKPageRef page, WKTypeRef sessionState)) \
  X(WKPageGetProcessIdentifier, WKProcessID, (WKPageRef page)) \
  X(WKPageGetMediaState, WKMediaState, (WKPageRef page)) \
  X(WKPageSetMuted, void, (WKPageRef page, WKMediaMutedState mutedState)) \
  X(WKNavigationActionCopyRequest, WKURLRequestRef, (WKNavigationActionRef action)) \
  X(WKNavigationActionShouldPerformDownload, bool, (WKNavigationActionRef action)) \
  X(WKNavigationActionCopyTargetFrameInfo, WKFrameInfoRef, (WKNavigationActionRef action)) \
  X(WKNavigationActionGetNavigationType, WKFrameNavigationType, (WKNavigationActionRef action)) \
  X(WKNavigationActionHasUnconsumedUserGesture, bool, (WKNavigationActionRef action)) \
  X(WKNavigationResponseCopyResponse, WKURLResponseRef, (WKNavigationResponseRef response)) \
  X(WKNavigationResponseCanShowMIMEType, bool, (WKNavigationResponseRef response)) \
  X(WKFramePolicyListenerUse, void, (WKFramePolicyListenerRef listener)) \
  X(WKFramePolicyListenerIgnore, void, (WKFramePolicyListenerRef listener)) \
  X(WKFramePolicyListenerDownload, void, (WKFramePolicyListenerRef listener)) \
  X(WKFramePolicyListenerUseWithPolicies, void, (WKFramePolicyListenerRef listener, WKWebsitePoliciesRef policies)) \
  X(WKWebsitePoliciesCreate, WKWebsitePoliciesRef, (void)) \
  X(WKWebsitePoliciesSetAutoplayPolicy, void, (WKWebsitePoliciesRef policies, WKWebsiteAutoplayPolicy policy)) \
  X(WKErrorCopyLocalizedDescription, WKStringRef, (WKErrorRef error)) \
  X(WKDownloadGetOriginatingPage, WKPageRef, (WKDownloadRef download)) \
  X(WKDownloadCopyRequest, WKURLRequestRef, (WKDownloadRef download)) \
  X(WKDownloadCancel, void, (WKDownloadRef download, const void* context, WKDownloadCancelCallback callback)) \
  X(WKPageListenForLayoutMilestones, void, (WKPageRef page, WKLayoutMilestones milestones)) \
  X(WKPageCallAfterNextPresentationUpdate, void, (WKPageRef page, void* context, WKPagePostPresentationUpdateFunction callback)) \
  X(WKPageSetCustomUserAgent, void, (WKPageRef page, WKStringRef userAgent))

/* The 20 entry points whose absence only disables a feature, in the order
 * the browser resolves them. */
#define VELL_ENGINE_OPTIONAL_FUNCTIONS(X) \
  X(WKContextGetNotificationManager, WKNotificationManagerRef, (WKContextRef context)) \
  X(WKNotificationManagerSetProvider, void, (WKNotificationManagerRef manager, const WKNotificationProviderBase* provider)) \
  X(WKNotificationManagerProviderDidShowNotification, void, (WKNotificationManagerRef manager, uint64_t notificationID)) \
  X(WKNotificationManagerProviderDidCloseNotifications, void, (WKNotificationManagerRef manager, WKArrayRef values)) \
  X(WKNotificationManagerProviderDidUpdateNotificationPolicy, void, (WKNotificationManagerRef manager, WKSecurityOriginRef origin, bool allowed)) \
  X(WKNotificationManagerProviderDidRemoveNotificationPolicies, void, (WKNotificationManagerRef manager, WKArrayRef values)) \
  X(WKNotificationPermissionRequestAllow, void, (WKNotificationPermissionRequestRef request)) \
  X(WKNotificationPermissionRequestDeny, void, (WKNotificationPermissionRequestRef request)) \
  X(WKSecurityOriginCopyToString, WKStringRef, (WKSecurityOriginRef origin)) \
  X(WKSecurityOriginCreateFromString, WKSecurityOriginRef, (WKStringRef string)) \
  X(WKNotificationCopyTitle, WKStringRef, (WKNotificationRef notification)) \
  X(WKNotificationCopyBody, WKStringRef, (WKNotificationRef notification)) \
  X(WKNotificationGetSecurityOrigin, WKSecurityOriginRef, (WKNotificationRef notification)) \
  X(WKNotificationGetID, uint64_t, (WKNotificationRef notification)) \
  X(WKNotificationGetIsPersistent, bool, (WKNotificationRef notification)) \
  X(WKBooleanCreate, WKBooleanRef, (bool value)) \
  X(WKUInt64Create, WKUInt64Ref, (uint64_t value)) \
  X(WKDictionaryCreate, WKDictionaryRef, (const WKStringRef* keys, const WKTypeRef* values, size_t numberOfValues)) \
  X(WKWebsiteDataStoreStatisticsDeleteCookiesForTesting, void, (WKWebsiteDataStoreRef dataStore, WKStringRef host, bool includeHttpOnlyCookies, void* context, WKWebsiteDataStoreStatisticsDeleteCookiesForTestingFunction callback)) \
  X(WKPageSetResourceLoadClient, void, (WKPageRef page, WKPageResourceLoadClientBase* client))

/* Further `WebKit2.dll` functions used only inside the content process by
 * the request filter bundle. */
#define VELL_ENGINE_BUNDLE_FUNCTIONS(X) \
  X(WKURLCopyHostName, WKStringRef, (WKURLRef url)) \
  X(WKURLCopyPath, WKStringRef, (WKURLRef url)) \
  X(WKBundleSetClient, void, (WKBundleRef bundle, WKBundleClientBase* client)) \
  X(WKBundlePageSetResourceLoadClient, void, (WKBundlePageRef page, WKBundlePageResourceLoadClientBase* client)) \
  X(WKBundlePageGetMainFrame, WKBundleFrameRef, (WKBundlePageRef page)) \
  X(WKBundleFrameCopyURL, WKURLRef, (WKBundleFrameRef frame)) \
  X(WKBundleFrameCopyProvisionalURL, WKURLRef, (WKBundleFrameRef frame)) \
  X(WKBundleFrameForJavaScriptContext, WKBundleFrameRef, (JSContextRef context)) \
  X(WKBundleFrameGetPage, WKBundlePageRef, (WKBundleFrameRef frame)) \
  X(WKBundleScriptWorldCreateWorld, WKBundleScriptWorldRef, (void)) \
  X(WKBundleFrameGetJavaScriptContextForWorld, JSGlobalContextRef, (WKBundleFrameRef frame, WKBundleScriptWorldRef world)) \
  X(WKBundlePagePostMessage, void, (WKBundlePageRef page, WKStringRef messageName, WKTypeRef messageBody))

/* `JavaScriptCore.dll`, used by the bundle's page scripts. */
#define VELL_JAVASCRIPTCORE_FUNCTIONS(X) \
  X(JSStringCreateWithUTF8CString, JSStringRef, (const char* utf8)) \
  X(JSEvaluateScript, JSValueRef, (JSContextRef context, JSStringRef script, JSObjectRef thisObject, JSStringRef sourceURL, int startingLineNumber, JSValueRef* exception)) \
  X(JSValueToObject, JSObjectRef, (JSContextRef context, JSValueRef value, JSValueRef* exception)) \
  X(JSValueMakeString, JSValueRef, (JSContextRef context, JSStringRef string)) \
  X(JSValueMakeUndefined, JSValueRef, (JSContextRef context)) \
  X(JSObjectMakeFunctionWithCallback, JSObjectRef, (JSContextRef context, JSStringRef name, JSObjectCallAsFunctionCallback callback)) \
  X(JSObjectCallAsFunction, JSValueRef, (JSContextRef context, JSObjectRef function, JSObjectRef thisObject, size_t argumentCount, const JSValueRef* arguments, JSValueRef* exception)) \
  X(JSValueToStringCopy, JSStringRef, (JSContextRef context, JSValueRef value, JSValueRef* exception)) \
  X(JSStringGetMaximumUTF8CStringSize, size_t, (JSStringRef string)) \
  X(JSStringGetUTF8CString, size_t, (JSStringRef string, char* buffer, size_t size)) \
  X(JSStringRelease, void, (JSStringRef string))

/* Every `WebKit2.dll` function above, once. */
#define VELL_WEBKIT_FUNCTIONS(X)       \
  VELL_ENGINE_REQUIRED_FUNCTIONS(X)    \
  VELL_ENGINE_OPTIONAL_FUNCTIONS(X)    \
  VELL_ENGINE_BUNDLE_FUNCTIONS(X)

/* The bundle's bindings, by name, in the order it resolves them: first at
 * its initialisation (all from WebKit2.dll), then, at the first page
 * message, 15 from WebKit2.dll followed by 11 from JavaScriptCore.dll. */
#define VELL_BUNDLE_FIRST_STAGE_NAMES(X)                                          \
  X(WKRetain) X(WKRelease) X(WKGetTypeID) X(WKStringGetTypeID)                    \
  X(WKStringGetMaximumUTF8CStringSize) X(WKStringGetUTF8CString)                 \
  X(WKStringIsEqualToUTF8CString) X(WKURLRequestCopyURL) X(WKURLCopyHostName)     \
  X(WKURLCopyPath) X(WKBundleSetClient) X(WKBundlePageSetResourceLoadClient)      \
  X(WKBundlePageGetMainFrame) X(WKBundleFrameCopyURL) X(WKBundleFrameCopyProvisionalURL)
/* Eight of these 15 names are also bound in the first stage: WKBundlePageGetMainFrame,
   WKBundleFrameCopyURL, WKGetTypeID, WKStringGetTypeID, WKStringIsEqualToUTF8CString,
   WKStringGetUTF8CString, WKStringGetMaximumUTF8CStringSize and WKRelease. The repeats are part of
   the binding sequence, so do not remove them as duplicates. The other seven appear only in this
   stage. The list carries names without signatures. A name added here therefore also needs a row
   in one of the WebKit2.dll tables, or it has no `<name>Fn` type, and the expected second-stage
   count has to rise with it. */
#define VELL_BUNDLE_SECOND_STAGE_WEBKIT_NAMES(X)                                  \
  X(WKBundlePageGetMainFrame) X(WKBundleFrameForJavaScriptContext)                \
  X(WKBundleFrameGetPage) X(WKBundleFrameCopyURL) X(WKBundleScriptWorldCreateWorld) \
  X(WKBundleFrameGetJavaScriptContextForWorld) X(WKBundlePagePostMessage)         \
  X(WKGetTypeID) X(WKStringGetTypeID) X(WKStringCreateWithUTF8CString)            \
  X(WKStringIsEqualToUTF8CString) X(WKStringGetUTF8CString)                       \
  X(WKStringGetMaximumUTF8CStringSize) X(WKURLCopyString) X(WKRelease)
/* These names are kept apart from the WebKit2.dll ones because they come from another library, and
   a merged list would no longer say which library to ask for a name. They are the same 11
   functions, in the same order, as the rows of VELL_JAVASCRIPTCORE_FUNCTIONS, so change both lists
   together. JSStringCreateWithUTF8CString and JSValueToStringCopy return strings the caller owns,
   which is why JSStringRelease has to be bound along with them. */
#define VELL_BUNDLE_SECOND_STAGE_JAVASCRIPTCORE_NAMES(X)                          \
  X(JSStringCreateWithUTF8CString) X(JSEvaluateScript) X(JSValueToObject)         \
  X(JSValueMakeString) X(JSValueMakeUndefined) X(JSObjectMakeFunctionWithCallback) \
  X(JSObjectCallAsFunction) X(JSValueToStringCopy) X(JSStringGetMaximumUTF8CStringSize) \
  X(JSStringGetUTF8CString) X(JSStringRelease)

#ifdef __cplusplus
extern "C" {
#endif

/* Pasting `Fn` onto the name gives the type, and the row's third field already has its own
   parentheses, so it reaches the macro as one argument despite the commas inside and can follow
   the declarator unchanged. The row for WKPageGoBack becomes `typedef
   void(*WKPageGoBackFn)(WKPageRef page);`. The semicolon is part of the macro because the rows in
   a table stand next to each other with nothing between them. For the same reason the uses below
   carry no semicolon. */
#define VELL_ENGINE_POINTER_TYPE(name, returnType, parameters) typedef returnType(*name##Fn) parameters;
/* This line expands to 143 + 20 + 12 = 175 typedefs. They sit inside the extern "C" block so that
   in C++ the pointer types have C language linkage, like the functions they point to. The types
   named in the rows must be declared by now, which is why the client and type headers are included
   first. C++ accepts an identical typedef twice, so a row entered twice compiles here and shows
   only as a changed count. WKBundleInitialize gets its pointer type separately, since it is the
   function a bundle exports for the engine to call and belongs to no table. */
VELL_WEBKIT_FUNCTIONS(VELL_ENGINE_POINTER_TYPE)
VELL_JAVASCRIPTCORE_FUNCTIONS(VELL_ENGINE_POINTER_TYPE)
VELL_ENGINE_POINTER_TYPE(WKBundleInitialize, void, (WKBundleRef bundle, WKTypeRef initializationUserData))
#undef VELL_ENGINE_POINTER_TYPE

#ifdef VELL_ENGINE_DECLARE_FUNCTIONS
#ifdef VELL_WEBKIT_EXPORTS
#define VELL_WEBKIT_API __declspec(dllexport)
#else
#define VELL_WEBKIT_API
#endif
#ifdef VELL_JAVASCRIPTCORE_EXPORTS
#define VELL_JAVASCRIPTCORE_API __declspec(dllexport)
#elif defined(_WIN32)
#define VELL_JAVASCRIPTCORE_API __declspec(dllimport)
#else
#define VELL_JAVASCRIPTCORE_API
#endif
#define VELL_ENGINE_DECLARE_WEBKIT(name, returnType, parameters) VELL_WEBKIT_API returnType name parameters;
#define VELL_ENGINE_DECLARE_JAVASCRIPTCORE(name, returnType, parameters) \
  VELL_JAVASCRIPTCORE_API returnType name parameters;
VELL_WEBKIT_FUNCTIONS(VELL_ENGINE_DECLARE_WEBKIT)
VELL_JAVASCRIPTCORE_FUNCTIONS(VELL_ENGINE_DECLARE_JAVASCRIPTCORE)
#undef VELL_ENGINE_DECLARE_WEBKIT
#undef VELL_ENGINE_DECLARE_JAVASCRIPTCORE
#endif

#ifdef __cplusplus
}  /* extern "C" */
#endif

/* How many rows each list has; checked where the lists are used. */
#define VELL_ENGINE_COUNT_ROW(name, returnType, parameters) +1
/* A second counting macro is needed because the bundle's name lists call X with one argument,
   while the signature tables call it with three. Both turn an entry into `+1` and discard its
   arguments, so a list of three names becomes `0 +1 +1 +1`, which is 3. Since the name is thrown
   away, a misspelt name is counted like a correct one, and the count alone does not prove that the
   name exists in a table. */
#define VELL_ENGINE_COUNT_NAME(name) +1
/* Enumerators are constant expressions in both C and C++, so these counts can size arrays or be
   checked at compile time, and they need no storage or definition even though many source files
   may include the header. The leading 0 in each expression keeps it valid if a list is ever empty.
   The values come from the lists themselves, so they follow an edit without further work, whereas
   the literal numbers in the assertions below do not. */
enum {
  /* Adding a row raises this value and makes the matching assertion fail until its literal is
     updated too. A new row belongs at the position where the browser should resolve it, because
     the order decides which missing function gets reported. */
  kVellEngineRequiredCount = 0 VELL_ENGINE_REQUIRED_FUNCTIONS(VELL_ENGINE_COUNT_ROW),
  /* This counts the functions the browser can do without. It is a separate constant so that code
     walking the browser's functions can tell where the required ones end: with the required rows
     first, indexes 0 to 142 are required and 143 to 162 optional. */
  kVellEngineOptionalCount = 0 VELL_ENGINE_OPTIONAL_FUNCTIONS(VELL_ENGINE_COUNT_ROW),
  /* The value is 12, and these rows are not part of the browser's 163. The bundle binds all
     twelve: seven in its first stage, from WKBundleSetClient to the URL helpers, and five more in
     its second, such as WKBundleFrameGetPage and WKBundlePagePostMessage. The bundle also uses
     functions from the required table, so this is not the number of functions it binds. */
  kVellEngineBundleOnlyCount = 0 VELL_ENGINE_BUNDLE_FUNCTIONS(VELL_ENGINE_COUNT_ROW),
  /* These rows are left out of VELL_WEBKIT_FUNCTIONS and have to be expanded separately, as the
     typedefs and declarations above do, because another library exports them. */
  kVellJavaScriptCoreCount = 0 VELL_JAVASCRIPTCORE_FUNCTIONS(VELL_ENGINE_COUNT_ROW),
  /* Eight of the names counted here have their signature in the required table, among them
     WKRetain and WKURLRequestCopyURL, and seven have it in the bundle table, which gives 8 + 7 =
     15. */
  kVellBundleFirstStageCount = 0 VELL_BUNDLE_FIRST_STAGE_NAMES(VELL_ENGINE_COUNT_NAME),
  /* The expression runs over two lists, 15 names from WebKit2.dll and then 11 from
     JavaScriptCore.dll, so it gives 15 + 11 = 26. The comma comes after the second list, and one
     placed between them would break the enumerator. This is a number of bindings and not of new
     functions: because eight names repeat from the first stage, both stages together make 15 + 26
     = 41 bindings of 33 different functions. */
  kVellBundleSecondStageCount = 0 VELL_BUNDLE_SECOND_STAGE_WEBKIT_NAMES(VELL_ENGINE_COUNT_NAME)
      VELL_BUNDLE_SECOND_STAGE_JAVASCRIPTCORE_NAMES(VELL_ENGINE_COUNT_NAME)
};
#undef VELL_ENGINE_COUNT_ROW
#undef VELL_ENGINE_COUNT_NAME

#ifdef __cplusplus
/* The checks are for C++ only, since C before C23 has no static_assert keyword without assert.h. A
   C source file still gets the counts but does not test them. A count catches a row that was
   added, lost or entered twice, but not two rows that changed places or one function put in place
   of another, so the order has to be compared by hand after an edit. */
static_assert(kVellEngineRequiredCount == 143, "143 required entry points");
/* Together with the check above, this one catches a function moved between the two tables. Making
   one optional function required gives 144 and 19, so both assertions fail although the sum is
   still 163. Such a move changes what happens when the function is absent, from a disabled feature
   to a failed load. */
static_assert(kVellEngineOptionalCount == 20, "20 optional entry points");
/* This follows from the two checks above, 143 + 20 = 163, but it states the total as a number of
   its own. Someone who adds a function and updates only that table's literal is stopped here too,
   and reminded that the browser's table grows by one slot. Bundle and JavaScriptCore rows do not
   enter the sum. */
static_assert(kVellEngineRequiredCount + kVellEngineOptionalCount == 163, "the browser's table has 163 slots");
/* All 15 are WebKit2.dll functions, so this stage needs nothing from JavaScriptCore.dll. A
   function wanted only by the page scripts belongs in the second stage, where it leaves this
   number alone. */
static_assert(kVellBundleFirstStageCount == 15, "the bundle binds 15 functions at initialisation");
/* Only the sum is tested. A name moved from the WebKit2.dll list to the JavaScriptCore.dll list
   leaves it at 26, for example as 14 + 12, so keep an eye on which list a name is in as well as on
   the total. */
static_assert(kVellBundleSecondStageCount == 26, "and 26 at its first page message");
/* This tests the signature table, while the 11 script-engine names in the second stage are tested
   only through the total of 26. A new script function therefore needs a row in the table and a
   name in the stage list, and raises both literals, to 12 and 27. */
static_assert(kVellJavaScriptCoreCount == 11, "11 script-engine functions");
#endif

#endif  /* VELL_ENGINEAPI_ENGINE_ENTRY_POINTS_H */
