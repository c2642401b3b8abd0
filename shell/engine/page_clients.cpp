#include "shell/engine/page_clients.h"

#include <cstring>
#include <string_view>

#include "common/text.h"
#include "shell/engine/engine_loader.h"

namespace vell {
namespace {

ViewEventHandler gViewEventHandler = nullptr;

EngineView* viewOf(const void* clientInfo) { return static_cast<EngineView*>(const_cast<void*>(clientInfo)); }

void tabEvent(const void* clientInfo, TabEventKind kind, const char* text = nullptr) {
  EngineView* view = viewOf(clientInfo);
  if (view == nullptr || gViewEventHandler == nullptr) return;
  gViewEventHandler(kind, view->tabId, text);
}

// An engine string as UTF-8 in `buffer`, cut at a character boundary when
// longer; "" without a string. Releases the string.
void takeCutText(WKStringRef string, char* buffer, std::size_t size) {
  buffer[0] = '\0';
  if (string == nullptr) return;
  const EngineApi& api = engineApi();
  api.WKStringGetUTF8CStringNonStrict(string, buffer, size);
  api.WKRelease(string);
  buffer[size - 1] = '\0';
  const std::string_view text(buffer);
  buffer[utf8PrefixLength(text, text.size())] = '\0';
}

// ---- Navigation client ------------------------------------------------------------

void decideNavigationPolicy(WKPageRef, WKNavigationActionRef, WKFramePolicyListenerRef listener, WKTypeRef,
                            const void*) {
  engineApi().WKFramePolicyListenerUse(listener);
}

void decideResponsePolicy(WKPageRef, WKNavigationResponseRef navigationResponse, WKFramePolicyListenerRef listener,
                          WKTypeRef, const void*) {
  const EngineApi& api = engineApi();
  WKURLResponseRef response = api.WKNavigationResponseCopyResponse(navigationResponse);
  const bool attachment = response != nullptr && api.WKURLResponseIsAttachment(response);
  if (response != nullptr) api.WKRelease(response);
  if (attachment || !api.WKNavigationResponseCanShowMIMEType(navigationResponse)) {
    api.WKFramePolicyListenerDownload(listener);
  } else {
    api.WKFramePolicyListenerUse(listener);
  }
}

void onNavigationStart(WKPageRef, WKNavigationRef, WKTypeRef, const void* clientInfo) {
  tabEvent(clientInfo, TabEventKind::NavigationStarted);
}

void reportFailure(WKErrorRef error, const void* clientInfo) {
  char text[512];
  takeCutText(error != nullptr ? engineApi().WKErrorCopyLocalizedDescription(error) : nullptr, text, sizeof text);
  tabEvent(clientInfo, TabEventKind::NavigationFailed, text);
}

void onProvisionalFail(WKPageRef, WKNavigationRef, WKErrorRef error, WKTypeRef, const void* clientInfo) {
  reportFailure(error, clientInfo);
}

void onNavigationFail(WKPageRef, WKNavigationRef, WKErrorRef error, WKTypeRef, const void* clientInfo) {
  reportFailure(error, clientInfo);
}

void onNavigationCommit(WKPageRef, WKNavigationRef, WKTypeRef, const void* clientInfo) {
  EngineView* view = viewOf(clientInfo);
  view->mediaActivity = 0;
  ++view->navigationCounter;
  tabEvent(clientInfo, TabEventKind::NavigationCommitted);
}

void onNavigationFinish(WKPageRef, WKNavigationRef, WKTypeRef, const void* clientInfo) {
  tabEvent(clientInfo, TabEventKind::NavigationFinished);
}

void onSameDocumentNavigation(WKPageRef, WKNavigationRef, WKSameDocumentNavigationType, WKTypeRef,
                              const void* clientInfo) {
  tabEvent(clientInfo, TabEventKind::SameDocumentNavigation);
}

void onRenderingProgress(WKPageRef, WKPageRenderingProgressEvents events, WKTypeRef, const void* clientInfo) {
  if ((events & WKPageRenderingProgressEventFirstVisuallyNonEmptyLayout) != 0) {
    tabEvent(clientInfo, TabEventKind::FirstPaint, "layout");
  }
}

const char* terminationWord(WKProcessTerminationReason reason) {
  switch (reason) {
    case kWKProcessTerminationReasonExceededMemoryLimit: return "memory_limit";
    case kWKProcessTerminationReasonExceededCPULimit: return "cpu_limit";
    case kWKProcessTerminationReasonRequestedByClient: return "client_request";
    case kWKProcessTerminationReasonCrash: return "crash";
    default: return "unknown";
  }
}

void onWebProcessTerminated(WKPageRef, WKProcessTerminationReason reason, const void* clientInfo) {
  EngineView* view = viewOf(clientInfo);
  view->mediaActivity = 0;
  ++view->navigationCounter;
  tabEvent(clientInfo, TabEventKind::WebProcessTerminated, terminationWord(reason));
}

// ---- State, find, UI, context menu, page bundle -----------------------------------

void onPageStateChange(const void* clientInfo) { tabEvent(clientInfo, TabEventKind::TitleChanged); }

void onFindStringFound(WKPageRef, WKStringRef, unsigned, const void*) {}
void onFindStringFailed(WKPageRef, WKStringRef, const void*) {}

// Pages never get a new page of their own; the engine adopts the answer.
WKPageRef createNewPage(WKPageRef, WKPageConfigurationRef, WKNavigationActionRef, WKWindowFeaturesRef,
                        const void*) {
  return nullptr;
}

void decideNotificationPermission(WKPageRef, WKSecurityOriginRef, WKNotificationPermissionRequestRef request,
                                  const void*) {
  if (request != nullptr) engineApi().WKNotificationPermissionRequestDeny(request);
}

// The engine adopts the new menu (null would show no items): the proposed
// menu unchanged, with one more reference.
void buildContextMenu(WKPageRef, WKArrayRef proposedMenu, WKArrayRef* newMenu, WKHitTestResultRef, WKTypeRef,
                      const void*) {
  *newMenu = proposedMenu != nullptr ? static_cast<WKArrayRef>(engineApi().WKRetain(proposedMenu)) : nullptr;
}

void onContextMenuItem(WKPageRef, WKContextMenuItemRef, const void*) {}

void onBundleMessage(WKPageRef, WKStringRef, WKTypeRef, const void*) {}

bool isWebPage(const EngineView* view) { return view->builtinUrl == nullptr; }

}  // namespace

EngineView* linkDownloadView = nullptr;
std::uint8_t linkDownloadState = 0;

void setViewEventHandler(ViewEventHandler handler) { gViewEventHandler = handler; }

void sendTabEvent(std::uint64_t tabId, TabEventKind kind, const char* text) {
  if (gViewEventHandler != nullptr) gViewEventHandler(kind, tabId, text);
}

void sendTabEvent(EngineView* view, TabEventKind kind, const char* text) {
  if (view != nullptr) sendTabEvent(view->tabId, kind, text);
}

MenuGenerations& pageMenus() {
  static MenuGenerations menus{};
  return menus;
}

void forgetPendingMenuContext(std::uint64_t tabId) {
  if (pageMenus().pending.tabId == tabId) pageMenus().pending.tabId = 0;
}

const char* documentationHost() { return VELL_DOCS_HOST; }

bool setViewResourceClient(EngineView* view, bool on) {
  if (view == nullptr || engineApi().WKPageSetResourceLoadClient == nullptr || !isWebPage(view)) return false;
  return (view->resourceClientOn != 0) == on;
}

void onResourceLoad(EngineView*, WKURLResponseRef, WKURLRequestRef, std::uint32_t) {}

void installPageClients(EngineView* view) {
  const EngineApi& api = engineApi();

  WKPageNavigationClientV1 navigation{};
  navigation.base.version = kVellNavigationClientVersion;
  navigation.base.clientInfo = view;
  navigation.decidePolicyForNavigationAction = decideNavigationPolicy;
  navigation.decidePolicyForNavigationResponse = decideResponsePolicy;
  navigation.didStartProvisionalNavigation = onNavigationStart;
  navigation.didFailProvisionalNavigation = onProvisionalFail;
  navigation.didFailNavigation = onNavigationFail;
  navigation.didCommitNavigation = onNavigationCommit;
  navigation.didFinishNavigation = onNavigationFinish;
  navigation.didSameDocumentNavigation = onSameDocumentNavigation;
  navigation.renderingProgressDidChange = onRenderingProgress;
  navigation.webProcessDidTerminate = onWebProcessTerminated;
  api.WKPageSetPageNavigationClient(view->page, &navigation.base);

  WKPageStateClientV0 state{};
  state.base.version = kVellStateClientVersion;
  state.base.clientInfo = view;
  state.didChangeTitle = onPageStateChange;
  state.didChangeActiveURL = onPageStateChange;
  state.didChangeCanGoBack = onPageStateChange;
  state.didChangeCanGoForward = onPageStateChange;
  api.WKPageSetPageStateClient(view->page, &state.base);

  WKPageFindClientV0 find{};
  find.base.version = kVellFindClientVersion;
  find.base.clientInfo = view;
  find.didFindString = onFindStringFound;
  find.didFailToFindString = onFindStringFailed;
  api.WKPageSetPageFindClient(view->page, &find.base);

  WKPageUIClientV6 ui{};
  ui.base.version = kVellUIClientVersion;
  ui.base.clientInfo = view;
  ui.createNewPage = createNewPage;
  if (!isWebPage(view)) {
    api.WKPageSetPageUIClient(view->page, &ui.base);
    return;
  }
  if (engineState().bundleConfigured == 1) {
    WKPageInjectedBundleClientV0 bundle{};
    bundle.base.version = kVellPageInjectedBundleClientVersion;
    bundle.base.clientInfo = view;
    bundle.didReceiveMessageFromInjectedBundle = onBundleMessage;
    api.WKPageSetPageInjectedBundleClient(view->page, &bundle.base);
  }
  if (engineState().notificationManager != nullptr) {
    ui.decidePolicyForNotificationPermissionRequest = decideNotificationPermission;
  }
  api.WKPageSetPageUIClient(view->page, &ui.base);

  WKPageContextMenuClientV2 menu{};
  menu.base.version = kVellContextMenuClientVersion;
  menu.base.clientInfo = view;
  menu.customContextMenuItemSelected = onContextMenuItem;
  menu.getContextMenuFromProposedMenu = buildContextMenu;
  api.WKPageSetPageContextMenuClient(view->page, &menu.base);
}

void removePageClients(EngineView* view) {
  const EngineApi& api = engineApi();
  if (view->resourceClientOn == 1 && api.WKPageSetResourceLoadClient != nullptr && isWebPage(view)) {
    view->resourceClientOn = 0;
    api.WKPageSetResourceLoadClient(view->page, nullptr);
  }
  api.WKPageSetPageStateClient(view->page, nullptr);
  api.WKPageSetPageNavigationClient(view->page, nullptr);
  api.WKPageSetPageUIClient(view->page, nullptr);
  forgetPendingMenuContext(view->tabId);
  if (isWebPage(view)) api.WKPageSetPageContextMenuClient(view->page, nullptr);
  api.WKPageSetPageFindClient(view->page, nullptr);
  if (isWebPage(view) && engineState().bundleConfigured == 1) api.WKPageSetPageInjectedBundleClient(view->page, nullptr);
}

}  // namespace vell
