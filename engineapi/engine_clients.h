/* The engine's client records at the versions this program installs.
 *
 * Every record begins with the same base {int version; const void* clientInfo}
 * (16 bytes on x64) followed by one function pointer per slot, in the
 * engine's order. The engine copies exactly the record size of the version
 * given (the whole record for its latest version) and ignores a record whose
 * version is above its latest, so each record here must have exactly the
 * versioned size: the sizes and offsets are checked below. Slots this
 * program never fills are declared as plain pointers and left null.
 *
 * `clientInfo` comes back as the last argument of every callback, except in
 * the page resource-load client, where it comes first. Values that a
 * callback returns are adopted by the engine: return a +1 reference. */
#ifndef VELL_ENGINEAPI_ENGINE_CLIENTS_H
#define VELL_ENGINEAPI_ENGINE_CLIENTS_H

#include "engineapi/engine_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The common head of the records. On x64 four bytes of padding follow `version`, which puts
   `clientInfo` at byte 8 and the first callback at 16. `version` decides how many bytes the engine
   copies, so it must match the struct it is stored in: version 3 written into a V1 navigation
   record would make the engine read beyond its 192 bytes. */
typedef struct WKClientBase {
  int version;
  /* A C callback has no `this`; this pointer is how a handler finds the object it works for. That
     object must stay valid as long as a callback that uses it can still run. */
  const void* clientInfo;
} WKClientBase;

/* These aliases all name one type, so the compiler does not notice when the base of one client is
   used for another. Because the base is the first member of each record, its address is also the
   record's address, and the engine reaches the slots from it. */
typedef WKClientBase WKPageNavigationClientBase;
typedef WKClientBase WKPageUIClientBase;
typedef WKClientBase WKPageStateClientBase;
typedef WKClientBase WKPageFindClientBase;
typedef WKClientBase WKPageContextMenuClientBase;
typedef WKClientBase WKPageInjectedBundleClientBase;
typedef WKClientBase WKPageResourceLoadClientBase;
typedef WKClientBase WKContextDownloadClientBase;
typedef WKClientBase WKContextInjectedBundleClientBase;
typedef WKClientBase WKNotificationProviderBase;
typedef WKClientBase WKBundleClientBase;
typedef WKClientBase WKBundlePageResourceLoadClientBase;

/* Navigation client, version 1. Every callback but the last ones carries a
 * `userData` argument (always null) before the client info. */
typedef struct WKPageNavigationClientV1 {
  WKPageNavigationClientBase base;
  /* The answer goes through `listener`, not through a return value, so it may be given after the
     callback has returned; the navigation waits for it. A handler that answers later must retain
     the listener until then. */
  void (*decidePolicyForNavigationAction)(WKPageRef page, WKNavigationActionRef navigationAction,
                                          WKFramePolicyListenerRef listener, WKTypeRef userData,
                                          const void* clientInfo);
  void (*decidePolicyForNavigationResponse)(WKPageRef page, WKNavigationResponseRef navigationResponse,
                                            WKFramePolicyListenerRef listener, WKTypeRef userData,
                                            const void* clientInfo);
  /* Unlike the two policy callbacks above, this one answers at once by its return value, takes no
     `userData`, and can hand back a text through `unavailabilityDescription`. It fills byte 32,
     between the checked slots at 24 and 40. */
  WKPluginLoadPolicy (*decidePolicyForPluginLoad)(WKPageRef page, WKPluginLoadPolicy currentPolicy,
                                                  WKDictionaryRef pluginInfo, WKStringRef* unavailabilityDescription,
                                                  const void* clientInfo);
  /* Opens the provisional phase, which lasts until `didCommitNavigation`; during it the page still
     shows the previous document. The same `navigation` object comes with the later callbacks and
     ties them to this start. */
  void (*didStartProvisionalNavigation)(WKPageRef page, WKNavigationRef navigation, WKTypeRef userData,
                                        const void* clientInfo);
  /* May come several times, or not at all, before the commit, once for each server redirect; an
     address noted at the start is out of date after it. */
  void (*didReceiveServerRedirectForProvisionalNavigation)(WKPageRef page, WKNavigationRef navigation,
                                                           WKTypeRef userData, const void* clientInfo);
  /* Covers failures before the commit, when the old document is still in place. A failure after
     the commit arrives in `didFailNavigation`, so a handler that ends a loading state needs both. */
  void (*didFailProvisionalNavigation)(WKPageRef page, WKNavigationRef navigation, WKErrorRef error,
                                       WKTypeRef userData, const void* clientInfo);
  /* From here on the new document has replaced the old one, so state that belongs to the shown
     document changes at this point and not at the provisional start. */
  void (*didCommitNavigation)(WKPageRef page, WKNavigationRef navigation, WKTypeRef userData,
                              const void* clientInfo);
  void (*didFinishNavigation)(WKPageRef page, WKNavigationRef navigation, WKTypeRef userData,
                              const void* clientInfo);
  void (*didFailNavigation)(WKPageRef page, WKNavigationRef navigation, WKErrorRef error, WKTypeRef userData,
                            const void* clientInfo);
  /* Reports a subframe, named by the extra `subframe` argument before the error. The main document
     may be loading normally, so this is not a failure of the whole page. */
  void (*didFailProvisionalLoadInSubframe)(WKPageRef page, WKNavigationRef navigation, WKFrameInfoRef subframe,
                                           WKErrorRef error, WKTypeRef userData, const void* clientInfo);
  /* The main document has been parsed, while images and other subresources may still be loading;
     `didFinishNavigation` marks the end of the load. */
  void (*didFinishDocumentLoad)(WKPageRef page, WKNavigationRef navigation, WKTypeRef userData,
                                const void* clientInfo);
  /* A move within the document, for example from #a to #b, does not pass through the provisional,
     commit and finish callbacks. Code that follows the page's address has to handle this slot as
     well. */
  void (*didSameDocumentNavigation)(WKPageRef page, WKNavigationRef navigation,
                                    WKSameDocumentNavigationType navigationType, WKTypeRef userData,
                                    const void* clientInfo);
  /* `progressEvents` is a set of bits, and one call may report several events, so test single bits
     instead of comparing the whole value. */
  void (*renderingProgressDidChange)(WKPageRef page, WKPageRenderingProgressEvents progressEvents,
                                     WKTypeRef userData, const void* clientInfo);
  /* From this slot to the end of the record no callback takes `userData`; a handler modelled on
     the slots above would have one argument too many. */
  bool (*canAuthenticateAgainstProtectionSpace)(WKPageRef page, WKProtectionSpaceRef protectionSpace,
                                                const void* clientInfo);
  /* Returns nothing: the decision is given through the `challenge` object, and the request waits
     until it is answered. */
  void (*didReceiveAuthenticationChallenge)(WKPageRef page, WKAuthenticationChallengeRef challenge,
                                            const void* clientInfo);
  /* Tells only that the web process is gone. `webProcessDidTerminate`, the last slot, reports the
     loss together with a reason. */
  void (*webProcessDidCrash)(WKPageRef page, const void* clientInfo);
  /* The engine takes over the returned data, so a handler that keeps its own copy must retain it
     before returning it. */
  WKDataRef (*copyWebCryptoMasterKey)(WKPageRef page, const void* clientInfo);
  void (*didBeginNavigationGesture)(WKPageRef page, const void* clientInfo);
  void (*willEndNavigationGesture)(WKPageRef page, WKBackForwardListItemRef item, const void* clientInfo);
  void (*didEndNavigationGesture)(WKPageRef page, WKBackForwardListItemRef item, const void* clientInfo);
  void (*didRemoveNavigationGestureSnapshot)(WKPageRef page, const void* clientInfo);
  /* The slot that version 1 adds. It takes bytes 184 to 191 and brings the record to 192 bytes: 16
     for the base and 22 slots of 8. */
  void (*webProcessDidTerminate)(WKPageRef page, WKProcessTerminationReason reason, const void* clientInfo);
} WKPageNavigationClientV1;

/* UI client, version 6. Only the slots this program may fill are typed. */
typedef struct WKPageUIClientV6 {
  WKPageUIClientBase base;
  /* The numbers at the right count slots from 1, and slot n sits at byte 8 + 8n: slot 1 at 16,
     slot 42 at 344, slot 58 at 472. Removing or inserting a field moves every slot after it, and
     the engine would then call the wrong function. */
  const void* createNewPage_deprecatedForUseWithV0;           /* 1 */
  /* A plain pointer has the size of a function pointer on x64, so it holds the place without a
     signature. To fill such a slot, give it its function type first; the layout stays the same and
     the compiler can then check the handler. */
  const void* showPage;
  const void* close;
  const void* takeFocus;
  const void* focus;                                          /* 5 */
  const void* unfocus;
  /* Replaced slots keep their place, and their successors are appended further down. The alert
     callback therefore appears three times, at slots 7, 54 and 59, and page creation at slots 1,
     40 and 58. */
  const void* runJavaScriptAlert_deprecatedForUseWithV0;
  const void* runJavaScriptConfirm_deprecatedForUseWithV0;
  const void* runJavaScriptPrompt_deprecatedForUseWithV0;
  const void* setStatusText;                                  /* 10 */
  const void* mouseDidMoveOverElement_deprecatedForUseWithV0;
  const void* missingPluginButtonClicked_deprecatedForUseWithV0;
  const void* didNotHandleKeyEvent;
  const void* didNotHandleWheelEvent;
  const void* toolbarsAreVisible;                             /* 15 */
  const void* setToolbarsAreVisible;
  const void* menuBarIsVisible;
  const void* setMenuBarIsVisible;
  const void* statusBarIsVisible;
  const void* setStatusBarIsVisible;                          /* 20 */
  const void* isResizable;
  const void* setIsResizable;
  const void* getWindowFrame;
  const void* setWindowFrame;
  const void* runBeforeUnloadConfirmPanel;                    /* 25 */
  const void* didDraw;
  const void* pageDidScroll;
  const void* exceededDatabaseQuota;
  const void* runOpenPanel;
  const void* decidePolicyForGeolocationPermissionRequest;    /* 30 */
  const void* headerHeight;
  const void* footerHeight;
  const void* drawHeader;
  const void* drawFooter;
  const void* printFrame;                                     /* 35 */
  const void* runModal;
  /* Reserved slots count as well: without this one `saveDataToFileInDownloadsFolder` would move
     from byte 312 to 304, and so would everything after it by eight bytes. */
  const void* unused1;
  const void* saveDataToFileInDownloadsFolder;
  const void* shouldInterruptJavaScript_unavailable;
  const void* createNewPage_deprecatedForUseWithV1;           /* 40 */
  const void* mouseDidMoveOverElement;
  /* The answer is given through `permissionRequest`, so the handler can return first and let the
     user decide later, provided it retains the request. `origin` names the site that asks. */
  void (*decidePolicyForNotificationPermissionRequest)(WKPageRef page, WKSecurityOriginRef origin,
                                                        WKNotificationPermissionRequestRef permissionRequest,
                                                        const void* clientInfo);
  const void* unavailablePluginButtonClicked_deprecatedForUseWithV1;
  const void* showColorPicker;
  const void* hideColorPicker;                                /* 45 */
  const void* unavailablePluginButtonClicked;
  const void* pinnedStateDidChange;
  const void* unused2;
  const void* unused3;
  const void* unused4;                                        /* 50 */
  const void* isPlayingAudioDidChange;
  const void* decidePolicyForUserMediaPermissionRequest;
  const void* didClickAutoFillButton;
  const void* runJavaScriptAlert_deprecatedForUseWithV5;
  const void* runJavaScriptConfirm_deprecatedForUseWithV5;    /* 55 */
  const void* runJavaScriptPrompt_deprecatedForUseWithV5;
  const void* unused5;
  /* The returned page is adopted by the engine (+1); null opens nothing. */
  WKPageRef (*createNewPage)(WKPageRef page, WKPageConfigurationRef configuration,
                             WKNavigationActionRef navigationAction, WKWindowFeaturesRef windowFeatures,
                             const void* clientInfo);
  const void* runJavaScriptAlert;
  const void* runJavaScriptConfirm;                           /* 60 */
  const void* runJavaScriptPrompt;
  /* Must stay although nothing uses it: it fills bytes 504 to 511. Without it the record would
     have 504 bytes, and the engine, copying the 512 of version 6, would read eight bytes of
     foreign memory. */
  const void* unused6;
} WKPageUIClientV6;

/* State client, version 0: will/did pairs around each observable change. */
typedef struct WKPageStateClientV0 {
  /* None of these callbacks receives the page. `clientInfo` is the only argument, so it has to
     lead to the page concerned; one value shared by several pages could not tell them apart. */
  WKPageStateClientBase base;
  /* The ten pairs lie 16 bytes apart. Counting pairs from 0, `will` sits at 16 + 16k and `did` at
     24 + 16k: the title is pair 1, so its `did` slot is at 40. */
  void (*willChangeIsLoading)(const void* clientInfo);
  /* The callback carries no new value; the handler asks the page for it. That belongs in the `did`
     half, because during `will` the page still reports the old one. */
  void (*didChangeIsLoading)(const void* clientInfo);
  void (*willChangeTitle)(const void* clientInfo);
  void (*didChangeTitle)(const void* clientInfo);
  void (*willChangeActiveURL)(const void* clientInfo);
  void (*didChangeActiveURL)(const void* clientInfo);
  void (*willChangeHasOnlySecureContent)(const void* clientInfo);
  void (*didChangeHasOnlySecureContent)(const void* clientInfo);
  void (*willChangeEstimatedProgress)(const void* clientInfo);
  void (*didChangeEstimatedProgress)(const void* clientInfo);
  /* Back and forward are reported separately, so a handler that refreshes both buttons has to fill
     both `did` slots, at 104 and 120. */
  void (*willChangeCanGoBack)(const void* clientInfo);
  void (*didChangeCanGoBack)(const void* clientInfo);
  void (*willChangeCanGoForward)(const void* clientInfo);
  void (*didChangeCanGoForward)(const void* clientInfo);
  void (*willChangeNetworkRequestsInProgress)(const void* clientInfo);
  void (*didChangeNetworkRequestsInProgress)(const void* clientInfo);
  void (*willChangeCertificateInfo)(const void* clientInfo);
  void (*didChangeCertificateInfo)(const void* clientInfo);
  void (*willChangeWebProcessIsResponsive)(const void* clientInfo);
  void (*didChangeWebProcessIsResponsive)(const void* clientInfo);
  /* The one slot without a `will` partner. It follows the ten pairs at byte 176 and completes the
     184 bytes. */
  void (*didSwapWebProcesses)(const void* clientInfo);
} WKPageStateClientV0;

/* Find results arrive through these callbacks some time after the request. Each one repeats the
   searched `string`, by which a handler can drop a late answer to a text the user has since
   changed. */
typedef struct WKPageFindClientV0 {
  WKPageFindClientBase base;
  /* `matchCount` is unsigned, so the engine's -1 for more matches than the given limit arrives as
     4294967295 and must not be shown as a number. */
  void (*didFindString)(WKPageRef page, WKStringRef string, unsigned matchCount, const void* clientInfo);
  void (*didFailToFindString)(WKPageRef page, WKStringRef string, const void* clientInfo);
  /* Answers a request that only counts; a find itself ends in one of the two slots above. */
  void (*didCountStringMatches)(WKPageRef page, WKStringRef string, unsigned matchCount, const void* clientInfo);
} WKPageFindClientV0;

/* Context-menu client, version 2. `*newMenu` is adopted by the engine (+1);
 * a null menu shows no items at all. */
typedef struct WKPageContextMenuClientV2 {
  WKPageContextMenuClientBase base;
  /* The older form, without the hit test result. It keeps byte 16 occupied so that the newer form
     stays at byte 40. */
  void (*getContextMenuFromProposedMenu_deprecatedForUseWithV0)(WKPageRef page, WKArrayRef proposedMenu,
                                                                 WKArrayRef* newMenu, WKTypeRef userData,
                                                                 const void* clientInfo);
  /* Concerns items that the client itself added to the menu; the engine carries out its own
     standard items. */
  void (*customContextMenuItemSelected)(WKPageRef page, WKContextMenuItemRef item, const void* clientInfo);
  void (*contextMenuDismissed)(WKPageRef page, const void* clientInfo);
  /* To leave the menu as proposed, a handler stores `proposedMenu` in `*newMenu` after retaining
     it: the engine releases what it adopts, and without the extra reference the array would be
     released once too often. */
  void (*getContextMenuFromProposedMenu)(WKPageRef page, WKArrayRef proposedMenu, WKArrayRef* newMenu,
                                         WKHitTestResultRef hitTestResult, WKTypeRef userData,
                                         const void* clientInfo);
} WKPageContextMenuClientV2;

typedef struct WKPageInjectedBundleClientV0 {
  WKPageInjectedBundleClientBase base;
  /* One-way message from the content process: the sender does not wait, and there is no way to
     answer in this call. */
  void (*didReceiveMessageFromInjectedBundle)(WKPageRef page, WKStringRef messageName, WKTypeRef messageBody,
                                              const void* clientInfo);
  /* The sending content process stands still until this returns, so a slow handler freezes its
     pages. The answer goes into `*returnData` with a +1 reference, which the engine takes over. */
  void (*didReceiveSynchronousMessageFromInjectedBundle)(WKPageRef page, WKStringRef messageName,
                                                         WKTypeRef messageBody, WKTypeRef* returnData,
                                                         const void* clientInfo);
} WKPageInjectedBundleClientV0;

/* Page resource-load client, version 0: the client info comes FIRST. */
typedef struct WKPageResourceLoadClientV0 {
  WKPageResourceLoadClientBase base;
  /* A handler written for another record's argument order and forced in with a cast would take the
     client info for the page and the page for its own object. */
  void (*didSendRequest)(const void* clientInfo, WKPageRef page, WKURLRequestRef request);
  /* Carries both sides of the redirect: `response` is the answer that caused it, `request` is the
     one that follows. */
  void (*didPerformRedirect)(const void* clientInfo, WKPageRef page, WKURLResponseRef response,
                             WKURLRequestRef request);
  void (*didReceiveResponse)(const void* clientInfo, WKPageRef page, WKURLRef url, WKURLResponseRef response);
  /* The record has no separate slot for success, so this is the only place that reports the end of
     a load. */
  void (*didCompleteWithError)(const void* clientInfo, WKPageRef page, WKURLRef url, WKURLResponseRef response,
                               WKErrorRef error);
} WKPageResourceLoadClientV0;

/* Context download client, version 0: every callback begins with the
 * context. The destination string is adopted (+1); null cancels. */
typedef struct WKContextDownloadClientV0 {
  WKContextDownloadClientBase base;
  /* The first sight of a download, and the place to set up what is kept for it. The same
     `download` comes with the later callbacks and serves as the key. */
  void (*didStart)(WKContextRef context, WKDownloadRef download, const void* clientInfo);
  void (*didReceiveAuthenticationChallenge)(WKContextRef context, WKDownloadRef download,
                                            WKAuthenticationChallengeRef challenge, const void* clientInfo);
  void (*didReceiveResponse)(WKContextRef context, WKDownloadRef download, WKURLResponseRef response,
                             const void* clientInfo);
  /* `length` is the size of the piece just received, not the total. Progress is the sum: pieces of
     4096 and 1024 bytes make 5120. */
  void (*didReceiveData)(WKContextRef context, WKDownloadRef download, uint64_t length, const void* clientInfo);
  bool (*shouldDecodeSourceDataOfMIMEType)(WKContextRef context, WKDownloadRef download, WKStringRef mimeType,
                                           const void* clientInfo);
  /* The path is the return value, so it must be known when the callback returns. `*allowOverwrite`
     is a second result and decides whether an existing file at that path may be replaced. */
  WKStringRef (*decideDestinationWithSuggestedFilename)(WKContextRef context, WKDownloadRef download,
                                                        WKStringRef filename, bool* allowOverwrite,
                                                        const void* clientInfo);
  /* Comes after the destination was decided and the file was created, so `path` is the place where
     the data really goes. */
  void (*didCreateDestination)(WKContextRef context, WKDownloadRef download, WKStringRef path,
                               const void* clientInfo);
  /* A download ends in one of several slots: finished, failed, cancelled, or by the loss of its
     process. What is kept per download has to be released in each of them. */
  void (*didFinish)(WKContextRef context, WKDownloadRef download, const void* clientInfo);
  void (*didFail)(WKContextRef context, WKDownloadRef download, WKErrorRef error, const void* clientInfo);
  void (*didCancel)(WKContextRef context, WKDownloadRef download, const void* clientInfo);
  void (*processDidCrash)(WKContextRef context, WKDownloadRef download, const void* clientInfo);
} WKContextDownloadClientV0;

/* Context injected-bundle client, version 1. The initialization data is
 * adopted (+1). */
typedef struct WKContextInjectedBundleClientV1 {
  WKContextInjectedBundleClientBase base;
  /* Like the page-level message slot, but the first argument is the context. The call does not
     name a page, so a message about one has to identify it in its body. */
  void (*didReceiveMessageFromInjectedBundle)(WKContextRef context, WKStringRef messageName, WKTypeRef messageBody,
                                              const void* clientInfo);
  void (*didReceiveSynchronousMessageFromInjectedBundle)(WKContextRef context, WKStringRef messageName,
                                                         WKTypeRef messageBody, WKTypeRef* returnData,
                                                         const void* clientInfo);
  /* The slot version 1 adds, at byte 32. It can be asked again for each new content process, so a
     handler that returns one stored object must retain it every time; otherwise the second call
     would hand over a reference it no longer owns. */
  WKTypeRef (*getInjectedBundleInitializationUserData)(WKContextRef context, const void* clientInfo);
} WKContextInjectedBundleClientV1;

/* Notification provider, version 0. The permissions dictionary is adopted
 * (+1); its values must be booleans. */
typedef struct WKNotificationProviderV0 {
  WKNotificationProviderBase base;
  /* The only slot here that names the page; `cancel` and `didDestroyNotification` bring just the
     notification, so a handler that needs the page later has to remember it now. */
  void (*show)(WKPageRef page, WKNotificationRef notification, const void* clientInfo);
  void (*cancel)(WKNotificationRef notification, const void* clientInfo);
  /* The engine's object is going away. Pointers kept to `notification` must be dropped here. */
  void (*didDestroyNotification)(WKNotificationRef notification, const void* clientInfo);
  /* `manager` is the object through which shown, clicked and closed notifications are reported
     back, so it has to be remembered until `removeNotificationManager` names it. */
  void (*addNotificationManager)(WKNotificationManagerRef manager, const void* clientInfo);
  void (*removeNotificationManager)(WKNotificationManagerRef manager, const void* clientInfo);
  /* Receives no origin: it asks for the stored decisions of all sites at once, not for a single
     one. */
  WKDictionaryRef (*notificationPermissions)(const void* clientInfo);
  /* The array holds notification ids, not notification objects, so the handler needs its own way
     from an id to what it has shown. */
  void (*clearNotifications)(WKArrayRef notificationIDs, const void* clientInfo);
} WKNotificationProviderV0;

/* Bundle client (content process), version 1. */
typedef struct WKBundleClientV1 {
  /* This client is installed in the content process. Its `clientInfo` points into that process's
     memory and means nothing to the clients on the user-interface side. */
  WKBundleClientBase base;
  /* Together with `willDestroyPage` it frames the life of a page, which makes it the place to
     create per-page state and install per-page clients; the other slot is where they are given up. */
  void (*didCreatePage)(WKBundleRef bundle, WKBundlePageRef page, const void* clientInfo);
  void (*willDestroyPage)(WKBundleRef bundle, WKBundlePageRef page, const void* clientInfo);
  void (*didInitializePageGroup)(WKBundleRef bundle, WKBundlePageGroupRef pageGroup, const void* clientInfo);
  /* For messages sent to the bundle as a whole. Those aimed at one page come through
     `didReceiveMessageToPage`, which has the extra `page` argument. */
  void (*didReceiveMessage)(WKBundleRef bundle, WKStringRef name, WKTypeRef messageBody, const void* clientInfo);
  void (*didReceiveMessageToPage)(WKBundleRef bundle, WKBundlePageRef page, WKStringRef name,
                                  WKTypeRef messageBody, const void* clientInfo);
} WKBundleClientV1;

/* Bundle page resource-load client, version 0. The request returned by
 * willSendRequestForFrame is adopted (+1); null cancels the request. */
typedef struct WKBundlePageResourceLoadClientV0 {
  WKBundlePageResourceLoadClientBase base;
  /* `resourceIdentifier` stays the same through the callbacks of one load, so data noted here can
     be found again in the later ones. */
  void (*didInitiateLoadForResource)(WKBundlePageRef page, WKBundleFrameRef frame, uint64_t resourceIdentifier,
                                     WKURLRequestRef request, bool pageIsProvisionallyLoading,
                                     const void* clientInfo);
  /* To let a request pass unchanged, retain `request` and return it; returned without the extra
     reference it would be released too often. `redirectResponse` is null for the first request and
     set when a redirect led to this one, so one load can come here repeatedly. */
  WKURLRequestRef (*willSendRequestForFrame)(WKBundlePageRef page, WKBundleFrameRef frame,
                                             uint64_t resourceIdentifier, WKURLRequestRef request,
                                             WKURLResponseRef redirectResponse, const void* clientInfo);
  void (*didReceiveResponseForResource)(WKBundlePageRef page, WKBundleFrameRef frame, uint64_t resourceIdentifier,
                                        WKURLResponseRef response, const void* clientInfo);
  /* Despite its name, `contentLength` is the size of the data that has just arrived; the total is
     the sum over the calls for one identifier. */
  void (*didReceiveContentLengthForResource)(WKBundlePageRef page, WKBundleFrameRef frame,
                                             uint64_t resourceIdentifier, uint64_t contentLength,
                                             const void* clientInfo);
  /* A load ends either here or in `didFailLoadForResource`, so what is kept under the identifier
     has to be dropped in both. */
  void (*didFinishLoadForResource)(WKBundlePageRef page, WKBundleFrameRef frame, uint64_t resourceIdentifier,
                                   const void* clientInfo);
  void (*didFailLoadForResource)(WKBundlePageRef page, WKBundleFrameRef frame, uint64_t resourceIdentifier,
                                 WKErrorRef error, const void* clientInfo);
} WKBundlePageResourceLoadClientV0;

/* The versions this program installs, and the engine's latest version of
 * each record (a record above the latest is ignored by the engine). */
enum {
  /* The installed version must change together with the struct and its size check. Raising the
     number alone makes the engine copy more bytes than the record has; raising it above the latest
     makes the engine ignore the record, and no callback arrives. */
  kVellNavigationClientVersion = 1, kVellNavigationClientLatestVersion = 3,
  kVellUIClientVersion = 6, kVellUIClientLatestVersion = 19,
  /* Already at the engine's latest: a 1 here would silently switch off every state callback. */
  kVellStateClientVersion = 0, kVellStateClientLatestVersion = 0,
  kVellFindClientVersion = 0, kVellFindClientLatestVersion = 0,
  kVellContextMenuClientVersion = 2, kVellContextMenuClientLatestVersion = 4,
  kVellPageInjectedBundleClientVersion = 0, kVellPageInjectedBundleClientLatestVersion = 1,
  kVellPageResourceLoadClientVersion = 0, kVellPageResourceLoadClientLatestVersion = 0,
  kVellDownloadClientVersion = 0, kVellDownloadClientLatestVersion = 1,
  kVellContextInjectedBundleClientVersion = 1, kVellContextInjectedBundleClientLatestVersion = 2,
  kVellNotificationProviderVersion = 0, kVellNotificationProviderLatestVersion = 0,
  kVellBundleClientVersion = 1, kVellBundleClientLatestVersion = 1,
  kVellBundlePageResourceLoadClientVersion = 0, kVellBundlePageResourceLoadClientLatestVersion = 1
};

#ifdef __cplusplus
}  /* extern "C" */
#endif

/* ---- Layout checks (x64) ------------------------------------------------- */
#if defined(__cplusplus) && (defined(_WIN64) || defined(__x86_64__) || defined(__aarch64__))
#include <cstddef>

/* The macro contains its own semicolon, so the lines that use it have none. `#` turns the
   arguments into text, and a failed check reads "WKClientBase.version must sit at byte 0". */
#define VELL_RECORD_SLOT(record, field, offset) \
  static_assert(offsetof(record, field) == (offset), #record "." #field " must sit at byte " #offset);
/* The size check notices a missing or extra slot. Two exchanged slots leave the size as it is, and
   only the offset checks can find those. */
#define VELL_RECORD_SIZE(record, size) \
  static_assert(sizeof(record) == (size), #record " must be " #size " bytes");

/* The engine writes and reads `bool` through pointers such as `allowOverwrite` and as return
   values, so both sides must agree on one byte. */
static_assert(sizeof(bool) == 1, "the engine's bool is one byte");
static_assert(sizeof(WKTypeID) == 4 && sizeof(WKProcessID) == 4, "32-bit ids");
/* C++ leaves the size of a plain enumeration to the compiler, and a different choice would change
   the values exchanged with the engine. */
static_assert(sizeof(WKWebsiteAutoplayPolicy) == 4 && sizeof(_WKUserScriptInjectionTime) == 4,
              "the engine's plain enumerations are four bytes");
/* Two eight-byte coordinates make 16 bytes for a point or a size, and a rectangle joins one of
   each to 32. */
static_assert(sizeof(WKPoint) == 16 && sizeof(WKSize) == 16 && sizeof(WKRect) == 32, "geometry records");

/* The checks work at compile time and cost nothing in the program. A slot that is not listed is
   held in place by its listed neighbours and the total size: the plug-in slot at 32, for instance,
   by those at 24 and 40. */
VELL_RECORD_SLOT(WKClientBase, version, 0)
VELL_RECORD_SLOT(WKClientBase, clientInfo, 8)
VELL_RECORD_SIZE(WKClientBase, 16)

VELL_RECORD_SLOT(WKPageNavigationClientV1, decidePolicyForNavigationAction, 16)
VELL_RECORD_SLOT(WKPageNavigationClientV1, decidePolicyForNavigationResponse, 24)
VELL_RECORD_SLOT(WKPageNavigationClientV1, didStartProvisionalNavigation, 40)
VELL_RECORD_SLOT(WKPageNavigationClientV1, didReceiveServerRedirectForProvisionalNavigation, 48)
VELL_RECORD_SLOT(WKPageNavigationClientV1, didFailProvisionalNavigation, 56)
VELL_RECORD_SLOT(WKPageNavigationClientV1, didCommitNavigation, 64)
VELL_RECORD_SLOT(WKPageNavigationClientV1, didFinishNavigation, 72)
VELL_RECORD_SLOT(WKPageNavigationClientV1, didFailNavigation, 80)
VELL_RECORD_SLOT(WKPageNavigationClientV1, didFinishDocumentLoad, 96)
VELL_RECORD_SLOT(WKPageNavigationClientV1, didSameDocumentNavigation, 104)
VELL_RECORD_SLOT(WKPageNavigationClientV1, renderingProgressDidChange, 112)
VELL_RECORD_SLOT(WKPageNavigationClientV1, webProcessDidCrash, 136)
VELL_RECORD_SLOT(WKPageNavigationClientV1, webProcessDidTerminate, 184)
VELL_RECORD_SIZE(WKPageNavigationClientV1, 192)

VELL_RECORD_SLOT(WKPageUIClientV6, createNewPage_deprecatedForUseWithV0, 16)
VELL_RECORD_SLOT(WKPageUIClientV6, runModal, 296)
VELL_RECORD_SLOT(WKPageUIClientV6, createNewPage_deprecatedForUseWithV1, 328)
VELL_RECORD_SLOT(WKPageUIClientV6, decidePolicyForNotificationPermissionRequest, 344)
VELL_RECORD_SLOT(WKPageUIClientV6, isPlayingAudioDidChange, 416)
VELL_RECORD_SLOT(WKPageUIClientV6, createNewPage, 472)
VELL_RECORD_SLOT(WKPageUIClientV6, runJavaScriptAlert, 480)
VELL_RECORD_SLOT(WKPageUIClientV6, unused6, 504)
VELL_RECORD_SIZE(WKPageUIClientV6, 512)

VELL_RECORD_SLOT(WKPageStateClientV0, willChangeIsLoading, 16)
VELL_RECORD_SLOT(WKPageStateClientV0, didChangeTitle, 40)
VELL_RECORD_SLOT(WKPageStateClientV0, didChangeActiveURL, 56)
VELL_RECORD_SLOT(WKPageStateClientV0, didChangeCanGoBack, 104)
VELL_RECORD_SLOT(WKPageStateClientV0, didChangeCanGoForward, 120)
VELL_RECORD_SLOT(WKPageStateClientV0, didSwapWebProcesses, 176)
VELL_RECORD_SIZE(WKPageStateClientV0, 184)

VELL_RECORD_SLOT(WKPageFindClientV0, didFindString, 16)
VELL_RECORD_SLOT(WKPageFindClientV0, didFailToFindString, 24)
VELL_RECORD_SLOT(WKPageFindClientV0, didCountStringMatches, 32)
VELL_RECORD_SIZE(WKPageFindClientV0, 40)

VELL_RECORD_SLOT(WKPageContextMenuClientV2, customContextMenuItemSelected, 24)
VELL_RECORD_SLOT(WKPageContextMenuClientV2, getContextMenuFromProposedMenu, 40)
VELL_RECORD_SIZE(WKPageContextMenuClientV2, 48)

VELL_RECORD_SLOT(WKPageInjectedBundleClientV0, didReceiveMessageFromInjectedBundle, 16)
VELL_RECORD_SLOT(WKPageInjectedBundleClientV0, didReceiveSynchronousMessageFromInjectedBundle, 24)
VELL_RECORD_SIZE(WKPageInjectedBundleClientV0, 32)

VELL_RECORD_SLOT(WKPageResourceLoadClientV0, didSendRequest, 16)
VELL_RECORD_SLOT(WKPageResourceLoadClientV0, didReceiveResponse, 32)
VELL_RECORD_SLOT(WKPageResourceLoadClientV0, didCompleteWithError, 40)
VELL_RECORD_SIZE(WKPageResourceLoadClientV0, 48)

VELL_RECORD_SLOT(WKContextDownloadClientV0, didStart, 16)
VELL_RECORD_SLOT(WKContextDownloadClientV0, didReceiveResponse, 32)
VELL_RECORD_SLOT(WKContextDownloadClientV0, didReceiveData, 40)
VELL_RECORD_SLOT(WKContextDownloadClientV0, decideDestinationWithSuggestedFilename, 56)
VELL_RECORD_SLOT(WKContextDownloadClientV0, didFinish, 72)
VELL_RECORD_SLOT(WKContextDownloadClientV0, didFail, 80)
VELL_RECORD_SLOT(WKContextDownloadClientV0, didCancel, 88)
VELL_RECORD_SLOT(WKContextDownloadClientV0, processDidCrash, 96)
VELL_RECORD_SIZE(WKContextDownloadClientV0, 104)

VELL_RECORD_SLOT(WKContextInjectedBundleClientV1, getInjectedBundleInitializationUserData, 32)
VELL_RECORD_SIZE(WKContextInjectedBundleClientV1, 40)

VELL_RECORD_SLOT(WKNotificationProviderV0, show, 16)
VELL_RECORD_SLOT(WKNotificationProviderV0, cancel, 24)
VELL_RECORD_SLOT(WKNotificationProviderV0, didDestroyNotification, 32)
VELL_RECORD_SLOT(WKNotificationProviderV0, notificationPermissions, 56)
VELL_RECORD_SLOT(WKNotificationProviderV0, clearNotifications, 64)
VELL_RECORD_SIZE(WKNotificationProviderV0, 72)

VELL_RECORD_SLOT(WKBundleClientV1, didCreatePage, 16)
VELL_RECORD_SLOT(WKBundleClientV1, willDestroyPage, 24)
VELL_RECORD_SLOT(WKBundleClientV1, didInitializePageGroup, 32)
VELL_RECORD_SLOT(WKBundleClientV1, didReceiveMessage, 40)
VELL_RECORD_SLOT(WKBundleClientV1, didReceiveMessageToPage, 48)
VELL_RECORD_SIZE(WKBundleClientV1, 56)

VELL_RECORD_SLOT(WKBundlePageResourceLoadClientV0, didInitiateLoadForResource, 16)
VELL_RECORD_SLOT(WKBundlePageResourceLoadClientV0, willSendRequestForFrame, 24)
VELL_RECORD_SLOT(WKBundlePageResourceLoadClientV0, didFailLoadForResource, 56)
VELL_RECORD_SIZE(WKBundlePageResourceLoadClientV0, 64)

#undef VELL_RECORD_SLOT
#undef VELL_RECORD_SIZE
#endif

#endif  /* VELL_ENGINEAPI_ENGINE_CLIENTS_H */
