/* The web engine's C API as this program uses it: reference types, value
 * types, constants and the completion callback types.
 *
 * Written for this program from the engine's documented ABI (Windows x64):
 * every reference is an opaque pointer, every enumeration a 32-bit integer
 * unless noted, `bool` is one byte. The same header serves the browser, the
 * request filter bundle and the stand-in engine. */
#ifndef VELL_ENGINEAPI_ENGINE_TYPES_H
#define VELL_ENGINEAPI_ENGINE_TYPES_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Engine objects ------------------------------------------------------ */

typedef uint32_t WKTypeID;
typedef const void* WKTypeRef;

#define VELL_ENGINE_CONST_REF(name) typedef const struct Opaque##name* name##Ref;

/* Arrays and dictionaries come in a const and a mutable form over one type. */
typedef const struct OpaqueWKArray* WKArrayRef;
typedef struct OpaqueWKArray* WKMutableArrayRef;
typedef const struct OpaqueWKDictionary* WKDictionaryRef;
typedef struct OpaqueWKDictionary* WKMutableDictionaryRef;

VELL_ENGINE_CONST_REF(WKBoolean)
VELL_ENGINE_CONST_REF(WKUInt64)
VELL_ENGINE_CONST_REF(WKString)
VELL_ENGINE_CONST_REF(WKURL)
VELL_ENGINE_CONST_REF(WKURLRequest)
VELL_ENGINE_CONST_REF(WKURLResponse)
VELL_ENGINE_CONST_REF(WKData)
VELL_ENGINE_CONST_REF(WKError)
VELL_ENGINE_CONST_REF(WKSecurityOrigin)
VELL_ENGINE_CONST_REF(WKContextMenuItem)
VELL_ENGINE_CONST_REF(WKContext)
VELL_ENGINE_CONST_REF(WKContextConfiguration)
VELL_ENGINE_CONST_REF(WKWebsiteDataStore)
/* The data-store configuration's tag differs from its name in the engine. */
typedef const struct OpaqueWKWebsiteDataConfigurationStore* WKWebsiteDataStoreConfigurationRef;
VELL_ENGINE_CONST_REF(WKHTTPCookieStore)
VELL_ENGINE_CONST_REF(WKPage)
VELL_ENGINE_CONST_REF(WKPageConfiguration)
VELL_ENGINE_CONST_REF(WKPreferences)
VELL_ENGINE_CONST_REF(WKFrame)
VELL_ENGINE_CONST_REF(WKFrameInfo)
VELL_ENGINE_CONST_REF(WKFramePolicyListener)
VELL_ENGINE_CONST_REF(WKNavigation)
VELL_ENGINE_CONST_REF(WKNavigationAction)
VELL_ENGINE_CONST_REF(WKNavigationResponse)
VELL_ENGINE_CONST_REF(WKWebsitePolicies)
VELL_ENGINE_CONST_REF(WKWindowFeatures)
VELL_ENGINE_CONST_REF(WKHitTestResult)
VELL_ENGINE_CONST_REF(WKInspector)
VELL_ENGINE_CONST_REF(WKSessionState)
VELL_ENGINE_CONST_REF(WKUserContentController)
VELL_ENGINE_CONST_REF(WKUserScript)
VELL_ENGINE_CONST_REF(WKDownload)
VELL_ENGINE_CONST_REF(WKNotification)
VELL_ENGINE_CONST_REF(WKNotificationManager)
VELL_ENGINE_CONST_REF(WKNotificationPermissionRequest)
VELL_ENGINE_CONST_REF(WKCompletionListener)
VELL_ENGINE_CONST_REF(WKMessageListener)
VELL_ENGINE_CONST_REF(WKContextMenuListener)
VELL_ENGINE_CONST_REF(WKScriptMessage)
VELL_ENGINE_CONST_REF(WKView)
/* Types that appear only in record slots this program leaves empty. */
VELL_ENGINE_CONST_REF(WKProtectionSpace)
VELL_ENGINE_CONST_REF(WKAuthenticationChallenge)
VELL_ENGINE_CONST_REF(WKBackForwardListItem)
/* The content process side (request filter bundle). */
VELL_ENGINE_CONST_REF(WKBundle)
VELL_ENGINE_CONST_REF(WKBundlePage)
VELL_ENGINE_CONST_REF(WKBundlePageGroup)
VELL_ENGINE_CONST_REF(WKBundleFrame)
VELL_ENGINE_CONST_REF(WKBundleScriptWorld)

#undef VELL_ENGINE_CONST_REF

/* The engine's process id type on Windows. */
typedef int WKProcessID;

typedef uint32_t WKCacheModel;
typedef uint32_t WKFindOptions;
typedef uint32_t WKLayoutMilestones;
typedef uint32_t WKPageRenderingProgressEvents;
typedef uint32_t WKFrameNavigationType;
typedef uint32_t WKSameDocumentNavigationType;
typedef uint32_t WKProcessTerminationReason;
typedef uint32_t WKMediaState;
typedef uint32_t WKMediaMutedState;
typedef uint32_t WKContextMenuItemTag;
typedef uint32_t WKContextMenuItemType;
typedef uint32_t WKEventModifiers;
typedef uint32_t WKFocusDirection;
typedef uint32_t WKPluginLoadPolicy;
typedef uint32_t WKPluginUnavailabilityReason;
typedef int32_t WKEventMouseButton;

/* Plain C enumerations in the engine: four bytes on x64. */
typedef enum WKWebsiteAutoplayPolicy {
  kWKWebsiteAutoplayPolicyDefault = 0,
  kWKWebsiteAutoplayPolicyAllow = 1,
  kWKWebsiteAutoplayPolicyAllowWithoutSound = 2,
  kWKWebsiteAutoplayPolicyDeny = 3
} WKWebsiteAutoplayPolicy;

typedef enum _WKUserScriptInjectionTime {
  kWKInjectAtDocumentStart = 0,
  kWKInjectAtDocumentEnd = 1
} _WKUserScriptInjectionTime;

typedef struct WKPoint { double x; double y; } WKPoint;
typedef struct WKSize { double width; double height; } WKSize;
typedef struct WKRect { WKPoint origin; WKSize size; } WKRect;

/* A native message (pointer to the Windows MSG record). */
struct tagMSG;
typedef const struct tagMSG* WKNativeEventPtr;

/* ---- Script engine (second library) ------------------------------------- */

typedef const struct OpaqueJSContext* JSContextRef;
typedef struct OpaqueJSContext* JSGlobalContextRef;
typedef const struct OpaqueJSValue* JSValueRef;
typedef struct OpaqueJSValue* JSObjectRef;
typedef struct OpaqueJSString* JSStringRef;
typedef struct OpaqueJSClass* JSClassRef;

typedef JSValueRef (*JSObjectCallAsFunctionCallback)(JSContextRef context, JSObjectRef function,
                                                      JSObjectRef thisObject, size_t argumentCount,
                                                      const JSValueRef arguments[], JSValueRef* exception);

/* ---- Constants ----------------------------------------------------------- */

enum {
  kWKCacheModelDocumentViewer = 0,
  kWKCacheModelDocumentBrowser = 1,
  kWKCacheModelPrimaryWebBrowser = 2
};

enum {
  kWKUserContentInjectedFramesAllFrames = 0,
  kWKUserContentInjectedFramesTopFrameOnly = 1
};

enum {
  kWKDidFirstLayout = 0x1,
  kWKDidFirstVisuallyNonEmptyLayout = 0x2,
  kWKDidHitRelevantRepaintedObjectsAreaThreshold = 0x4,
  kWKDidFirstLayoutAfterSuppressedIncrementalRendering = 0x10,
  kWKDidFirstPaintAfterSuppressedIncrementalRendering = 0x20,
  kWKDidRenderSignificantAmountOfText = 0x80,
  kWKDidFirstMeaningfulPaint = 0x100
};

enum {
  WKPageRenderingProgressEventFirstLayout = 0x1,
  WKPageRenderingProgressEventFirstVisuallyNonEmptyLayout = 0x2,
  WKPageRenderingProgressEventFirstPaintWithSignificantArea = 0x4,
  WKPageRenderingProgressEventReachedSessionRestorationRenderTreeSizeThreshold = 0x8,
  WKPageRenderingProgressEventFirstLayoutAfterSuppressedIncrementalRendering = 0x10,
  WKPageRenderingProgressEventFirstPaintAfterSuppressedIncrementalRendering = 0x20,
  WKPageRenderingProgressEventFirstMeaningfulPaint = 0x100
};

enum {
  kWKFrameNavigationTypeLinkClicked = 0,
  kWKFrameNavigationTypeFormSubmitted = 1,
  kWKFrameNavigationTypeBackForward = 2,
  kWKFrameNavigationTypeReload = 3,
  kWKFrameNavigationTypeFormResubmitted = 4,
  kWKFrameNavigationTypeOther = 5
};

enum {
  kWKSameDocumentNavigationAnchorNavigation = 0,
  kWKSameDocumentNavigationSessionStatePush = 1,
  kWKSameDocumentNavigationSessionStateReplace = 2,
  kWKSameDocumentNavigationSessionStatePop = 3
};

enum {
  kWKProcessTerminationReasonExceededMemoryLimit = 0,
  kWKProcessTerminationReasonExceededCPULimit = 1,
  kWKProcessTerminationReasonRequestedByClient = 2,
  kWKProcessTerminationReasonCrash = 3
};

enum {
  kWKFindOptionsCaseInsensitive = 0x1,
  kWKFindOptionsAtWordStarts = 0x2,
  kWKFindOptionsTreatMedialCapitalAsWordStart = 0x4,
  kWKFindOptionsBackwards = 0x8,
  kWKFindOptionsWrapAround = 0x10,
  kWKFindOptionsShowOverlay = 0x20,
  kWKFindOptionsShowFindIndicator = 0x40,
  kWKFindOptionsShowHighlight = 0x80
};

enum {
  kWKMediaIsNotPlaying = 0,
  kWKMediaIsPlayingAudio = 0x1,
  kWKMediaIsPlayingVideo = 0x2,
  kWKMediaHasActiveAudioCaptureDevice = 0x4,
  kWKMediaHasActiveVideoCaptureDevice = 0x8,
  kWKMediaHasMutedAudioCaptureDevice = 0x10,
  kWKMediaHasMutedVideoCaptureDevice = 0x20,
  kWKMediaHasActiveScreenCaptureDevice = 0x40,
  kWKMediaHasMutedScreenCaptureDevice = 0x80,
  kWKMediaHasActiveWindowCaptureDevice = 0x100,
  kWKMediaHasMutedWindowCaptureDevice = 0x200
};

enum {
  kWKMediaNoneMuted = 0,
  kWKMediaAudioMuted = 0x1,
  kWKMediaCaptureDevicesMuted = 0x2,
  kWKMediaScreenCaptureMuted = 0x4,
  kWKMediaCameraCaptureMuted = 0x8,
  kWKMediaMicrophoneCaptureMuted = 0x10,
  kWKMediaScreenCaptureUnmuted = 0x20,
  kWKMediaCameraCaptureUnmuted = 0x40,
  kWKMediaMicrophoneCaptureUnmuted = 0x80
};

enum {
  kWKContextMenuItemTagNoAction = 0,
  kWKContextMenuItemTagOpenLinkInNewWindow = 1,
  kWKContextMenuItemTagDownloadLinkToDisk = 2,
  kWKContextMenuItemTagCopyLinkToClipboard = 3,
  kWKContextMenuItemTagCopy = 8,
  kWKContextMenuItemTagOpenLink = 33,
  kWKContextMenuItemTagInspectElement = 57,
  kWKContextMenuItemTagOpenLinkInThisWindow = 90,
  kWKContextMenuItemTagCopyLinkWithHighlight = 101,
  kWKContextMenuItemBaseApplicationTag = 10000
};

enum {
  kWKContextMenuItemTypeAction = 0,
  kWKContextMenuItemTypeCheckableAction = 1,
  kWKContextMenuItemTypeSeparator = 2,
  kWKContextMenuItemTypeSubmenu = 3
};

/* ---- Completion and standalone callback types ---------------------------- */

/* Optional: the engine skips a null function. In current engines the error is
 * always null and a failure is a null result. */
typedef void (*WKPageEvaluateJavaScriptFunction)(WKTypeRef result, WKErrorRef error, void* context);
/* Called unconditionally: never pass null. */
typedef void (*WKPageGetSourceForFrameFunction)(WKStringRef source, WKErrorRef error, void* context);
typedef void (*WKPagePostPresentationUpdateFunction)(WKErrorRef error, void* context);
typedef bool (*WKPageSessionStateFilterCallback)(WKPageRef page, WKStringRef valueType, WKTypeRef value,
                                                 void* context);
typedef void (*WKHTTPCookieStoreDeleteAllCookiesFunction)(void* context);
/* The first two tolerate null; the other five are called unconditionally. */
typedef void (*WKWebsiteDataStoreRemoveLocalStorageCallback)(void* functionContext);
typedef void (*WKWebsiteDataStoreRemoveAllIndexedDatabasesCallback)(void* functionContext);
typedef void (*WKWebsiteDataStoreRemoveAllServiceWorkerRegistrationsCallback)(void* functionContext);
typedef void (*WKWebsiteDataStoreRemoveFetchCacheRemovalFunction)(void* functionContext);
typedef void (*WKWebsiteDataStoreRemoveNetworkCacheCallback)(void* functionContext);
typedef void (*WKWebsiteDataStoreRemoveMemoryCachesRemovalFunction)(void* functionContext);
typedef void (*WKWebsiteDataStoreStatisticsDeleteCookiesForTestingFunction)(void* functionContext);
/* The context comes second. Null tolerated. */
typedef void (*WKDownloadCancelCallback)(WKDataRef resumeData, const void* functionContext);
/* The listener is never null; complete it with the two-argument
 * WKCompletionListenerComplete. */
typedef void (*WKScriptMessageHandlerCallback)(WKScriptMessageRef message, WKCompletionListenerRef reply,
                                               const void* context);
/* The bundle's export, looked up by the exact name "WKBundleInitialize". */
typedef void (*WKBundleInitializeFunctionPtr)(WKBundleRef bundle, WKTypeRef initializationUserData);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif  /* VELL_ENGINEAPI_ENGINE_TYPES_H */
