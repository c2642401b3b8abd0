/*
 * Turns the engine's page callbacks into tab events, policy answers and calls of the page
 * services. installPageClients registers the callbacks with the view as client info; a callback
 * gets the view back from that pointer, and the policy callbacks copy facts into plain structs,
 * let a rule function decide and then apply the decision. Context menus take two steps:
 * composeContextMenu stores the link in the process-wide pageMenus(), and onContextMenuItem takes
 * it out again when an entry is chosen. removePageClients has to run while the view still exists,
 * because the engine holds its raw pointer.
 */
#include "shell/engine/page_clients.h"

#include <cstring>
#include <string_view>

#include "common/text.h"
#include "core/download_source.h"
#include "shell/engine/bundle_messages.h"
#include "shell/engine/engine_loader.h"
#include "shell/engine/page_services.h"

namespace vell {

namespace {

// Holds 4,095 bytes of address and the terminator.
constexpr std::size_t kAddressBuffer = 4096;

const EngineApi& api() { return engineApi(); }

// The const comes from the engine's callback signature. The view was registered as a mutable
// object, so casting it away is valid.
EngineView* viewOf(const void* clientInfo) { return static_cast<EngineView*>(const_cast<void*>(clientInfo)); }

// Looks at the built-in address alone and so knows nothing of the link download; code that must
// tell that view apart uses kindOf.
bool isWebPage(const EngineView* view) { return view->builtinUrl == nullptr; }

void tabEvent(const void* clientInfo, TabEventKind kind, const char* text = nullptr) {
  sendTabEvent(viewOf(clientInfo), kind, text);
}

// An engine string as UTF-8, cut to fit ("" without one). Releases the string.
void takeStringCut(WKStringRef string, char* buffer, std::size_t size, bool lenient = false) {
  buffer[0] = '\0';
  if (string == nullptr) return;
  // `lenient` picks the engine's non-strict conversion, which copes with ill-formed text such as a
  // lone surrogate. Within this file only link labels ask for it.
  takeCutText(
      [&](char* out, std::size_t capacity) {
        return lenient ? api().WKStringGetUTF8CStringNonStrict(string, out, capacity)
                       : api().WKStringGetUTF8CString(string, out, capacity);
      },
      buffer, size);
  api().WKRelease(string);
}

// An engine string as UTF-8 only when it arrives whole ("" otherwise).
// Releases the string.
void takeStringWhole(WKStringRef string, char* buffer, std::size_t size) {
  buffer[0] = '\0';
  if (string == nullptr) return;
  // The second callback compares the copy with the engine's string. That comparison is what
  // reveals a cut, since a shortened copy is no longer equal to its source.
  takeWholeText([&](char* out, std::size_t capacity) { return api().WKStringGetUTF8CString(string, out, capacity); },
                [&](const char* copied) { return api().WKStringIsEqualToUTF8CString(string, copied); }, buffer, size);
  api().WKRelease(string);
}

// An address object's text: cut at 4,095 bytes, or whole only. Releases the address.
void takeAddress(WKURLRef url, char* buffer, std::size_t size, bool whole) {
  buffer[0] = '\0';
  if (url == nullptr) return;
  WKStringRef text = api().WKURLCopyString(url);
  // The string is an object of its own, so the address can go at once. The string's reference is
  // then dropped by whichever helper runs below.
  api().WKRelease(url);
  if (whole) {
    takeStringWhole(text, buffer, size);
  } else {
    takeStringCut(text, buffer, size);
  }
}

// The take-whole helpers leave an empty text for an address that is absent or too long, and the
// length test refuses it before the source rules are asked.
bool isValidSource(const char* address) { return std::strlen(address) >= 1 && isValidDownloadSource(address); }

ViewKind kindOf(const EngineView* view) {
  // Tested first, because the link-download view would otherwise be classed by its built-in
  // address like any other view.
  if (view == engineDownloads().linkDownloadView) return ViewKind::LinkDownload;
  return isWebPage(view) ? ViewKind::WebPage : ViewKind::BuiltinPage;
}

// Answers the listener exactly once on each path; the engine holds the navigation until it hears.
// `autoplayPolicy` counts only for UseWithPolicies.
void answer(WKFramePolicyListenerRef listener, PolicyAnswer decision, std::uint32_t autoplayPolicy = 0) {
  switch (decision) {
    case PolicyAnswer::Use: api().WKFramePolicyListenerUse(listener); return;
    case PolicyAnswer::Ignore: api().WKFramePolicyListenerIgnore(listener); return;
    case PolicyAnswer::Download: api().WKFramePolicyListenerDownload(listener); return;
    case PolicyAnswer::UseWithPolicies: break;
  }
  WKWebsitePoliciesRef policies = api().WKWebsitePoliciesCreate();
  if (policies == nullptr) {
    // Without a policies object the page still loads, only without the chosen autoplay policy,
    // rather than leaving the navigation unanswered.
    api().WKFramePolicyListenerUse(listener);
    return;
  }
  api().WKWebsitePoliciesSetAutoplayPolicy(policies, static_cast<WKWebsiteAutoplayPolicy>(autoplayPolicy));
  api().WKFramePolicyListenerUseWithPolicies(listener, policies);
  api().WKRelease(policies);
}

// ---- Navigation client ------------------------------------------------------------

// The request's method and address. Returns false without a request.
struct RequestText {
  // Read whole or not at all: a method of 16 bytes or more becomes empty and can never pass for a
  // shorter one.
  char method[16];
  char target[kAddressBuffer];
  // False when `target` was cut to fit or there was no address. The cut text is still kept for the
  // decision and for the tab event.
  bool targetWhole;
};

// True means only that there was a request. Its method and its target can each still be empty.
bool readRequest(WKURLRequestRef request, RequestText& text) {
  text.method[0] = '\0';
  text.target[0] = '\0';
  text.targetWhole = false;
  if (request == nullptr) return false;
  takeStringWhole(api().WKURLRequestCopyHTTPMethod(request), text.method, sizeof text.method);
  WKURLRef url = api().WKURLRequestCopyURL(request);
  if (url != nullptr) {
    WKStringRef string = api().WKURLCopyString(url);
    api().WKRelease(url);
    if (string != nullptr) {
      // takeStringCut releases the string it is given, so it gets an extra reference; the
      // comparison on the next line still needs the string.
      takeStringCut(static_cast<WKStringRef>(api().WKRetain(string)), text.target, sizeof text.target);
      // An address of 5,000 bytes leaves at most 4,095 in `target`, compares unequal and so is
      // marked as not whole.
      text.targetWhole = api().WKStringIsEqualToUTF8CString(string, text.target);
      api().WKRelease(string);
    }
  }
  return true;
}

bool targetsMainFrame(WKNavigationActionRef action) {
  WKFrameInfoRef frame = api().WKNavigationActionCopyTargetFrameInfo(action);
  // A navigation without a target frame, such as a link that opens a new window, counts as one of
  // the main frame.
  if (frame == nullptr) return true;
  const bool main = api().WKFrameInfoGetIsMainFrame(frame);
  api().WKRelease(frame);
  return main;
}

void decideNavigationPolicy(WKPageRef, WKNavigationActionRef action, WKFramePolicyListenerRef listener, WKTypeRef,
                            const void* clientInfo) {
  EngineView* view = viewOf(clientInfo);
  WKURLRequestRef request = api().WKNavigationActionCopyRequest(action);
  RequestText text;
  NavigationFacts facts{};
  facts.kind = kindOf(view);
  facts.builtinUrl = cStringView(view->builtinUrl);
  facts.pluginPage = view->pluginPageId[0] != '\0';
  facts.hasRequest = readRequest(request, text);
  facts.method = text.method;
  facts.target = text.target;
  // The start of an address could pass the source rules although the full address would not, so a
  // cut one never counts as valid.
  facts.targetValidSource = text.targetWhole && isValidSource(text.target);
  facts.navigationType = static_cast<std::uint32_t>(api().WKNavigationActionGetNavigationType(action));
  facts.userGesture = api().WKNavigationActionHasUnconsumedUserGesture(action);
  facts.wantsDownload = api().WKNavigationActionShouldPerformDownload(action);
  facts.mainFrame = targetsMainFrame(action);
  facts.tabMuted = view->tabMuted != 0;
  facts.docsHost = documentationHost();
  // Site settings are looked up only for main-frame navigations of ordinary web pages. Inner
  // frames, built-in pages and the link-download view keep the zero values that `facts{}` gave
  // them.
  if (facts.kind == ViewKind::WebPage && facts.mainFrame) {
    PageServices& services = pageServices(view);
    facts.autoplayControl = services.isAutoplayControlActive();
    facts.soundControl = services.isSiteSoundControlActive();
    // Asked only while sound control is active; otherwise originMuted stays false, whatever is
    // stored for the site. The autoplay lookup below follows the same pattern.
    if (facts.soundControl) facts.originMuted = services.isOriginMuted(text.target);
    if (facts.autoplayControl) facts.autoplayPolicy = services.autoplayPolicyForUrl(text.target);
  }
  const NavigationDecision decision = decideNavigation(facts);
  if (decision.linkDownloadFailed) engineDownloads().linkDownloadState = 4;
  if (decision.nonGetEvent) sendTabEvent(view, TabEventKind::NonGetNavigation, nullptr);
  // Muting comes before the answer at the end, so the page is not allowed to load while its tab is
  // still audible.
  if (decision.muteTab) setTabMuted(view, true);
  if (decision.openInNewTab) sendTabEvent(view, TabEventKind::OpenInNewTab, text.target);
  answer(listener, decision.answer, decision.autoplayPolicy);
  if (request != nullptr) api().WKRelease(request);
}

void decideResponsePolicy(WKPageRef, WKNavigationResponseRef navigationResponse, WKFramePolicyListenerRef listener,
                          WKTypeRef, const void* clientInfo) {
  EngineView* view = viewOf(clientInfo);
  WKURLResponseRef response = api().WKNavigationResponseCopyResponse(navigationResponse);
  ResponseFacts facts{};
  facts.kind = kindOf(view);
  facts.hasResponse = response != nullptr;
  facts.canShowType = api().WKNavigationResponseCanShowMIMEType(navigationResponse);
  if (response != nullptr) {
    facts.attachment = api().WKURLResponseIsAttachment(response);
    facts.status = api().WKURLResponseHTTPStatusCode(response);
    // Only the link download is judged by its response address. For the other kinds
    // addressValidSource stays false and the address is not copied.
    if (facts.kind == ViewKind::LinkDownload) {
      char address[kAddressBuffer];
      takeAddress(api().WKURLResponseCopyURL(response), address, sizeof address, true);
      facts.addressValidSource = isValidSource(address);
    }
    api().WKRelease(response);
  }
  const ResponseDecision decision = decideResponse(facts);
  // Zero from the rules means no change, so an ordinary page's response cannot overwrite the state
  // of a running link download.
  if (decision.linkDownloadState != 0) engineDownloads().linkDownloadState = decision.linkDownloadState;
  answer(listener, decision.answer);
}

void onNavigationStart(WKPageRef, WKNavigationRef, WKTypeRef, const void* clientInfo) {
  EngineView* view = viewOf(clientInfo);
  // A picker started on the old page is stopped before the tab hears of the new navigation. The
  // inspector pointer is null until something has asked for it, and then there is no picker to
  // stop.
  if (view->inspector != nullptr) stopElementPicker(view);
  tabEvent(clientInfo, TabEventKind::NavigationStarted);
}

void reportFailure(WKErrorRef error, const void* clientInfo) {
  EngineView* view = viewOf(clientInfo);
  EngineDownloads& downloads = engineDownloads();
  // Only state 0 turns into a failure. A response turned into a download also ends its navigation
  // with an error, and that must not overwrite the state already recorded.
  if (view == downloads.linkDownloadView && downloads.linkDownloadState == 0) downloads.linkDownloadState = 4;
  char text[512];
  // Without an error object the event still goes out, with an empty text.
  takeStringCut(error != nullptr ? api().WKErrorCopyLocalizedDescription(error) : nullptr, text, sizeof text);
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
  // The counter goes up before observeMedia runs, so the new page is observed under its own number
  // and reports from the previous page no longer match.
  ++view->navigationCounter;
  if (view->tabId != 0) observeMedia(view);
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
  // `events` is a bit mask that can carry several milestones in one call, so the bit is tested and
  // not the whole value.
  if ((events & WKPageRenderingProgressEventFirstVisuallyNonEmptyLayout) != 0) {
    tabEvent(clientInfo, TabEventKind::FirstPaint, "layout");
  }
}

void onWebProcessTerminated(WKPageRef, WKProcessTerminationReason reason, const void* clientInfo) {
  EngineView* view = viewOf(clientInfo);
  view->mediaActivity = 0;
  // Late media reports of the dead page carry the old counter and are dropped.
  ++view->navigationCounter;
  EngineDownloads& downloads = engineDownloads();
  // Wider than the test in reportFailure: losing the process also ends a link download in state 1.
  // States from 2 up are kept.
  if (view == downloads.linkDownloadView && downloads.linkDownloadState <= 1) downloads.linkDownloadState = 4;
  tabEvent(clientInfo, TabEventKind::WebProcessTerminated, terminationReasonWord(static_cast<std::uint32_t>(reason)));
}

// ---- State, find, UI ----------------------------------------------------------------

void onPageStateChange(const void* clientInfo) { tabEvent(clientInfo, TabEventKind::TitleChanged); }

// The string is borrowed from the callback, so unlike the take helpers this one does not release
// it. An empty text after the copy is not relayed.
void relayFind(WKStringRef string, unsigned matches, const void* clientInfo) {
  if (string == nullptr) return;
  char text[kFindTextBuffer];
  takeFindText([&](char* out, std::size_t capacity) { return api().WKStringGetUTF8CString(string, out, capacity); },
               [&](const char* copied) { return api().WKStringIsEqualToUTF8CString(string, copied); }, text);
  if (text[0] == '\0') return;
  const EngineView* view = viewOf(clientInfo);
  pageServices(view).relayFindResult(view->tabId, text, matches);
}

void onFindStringFound(WKPageRef, WKStringRef string, unsigned matches, const void* clientInfo) {
  relayFind(string, matches, clientInfo);
}

// A failed search is relayed as a result with zero matches, so the receiver has one path for both
// outcomes.
void onFindStringFailed(WKPageRef, WKStringRef string, const void* clientInfo) { relayFind(string, 0, clientInfo); }

// Pages never get a new page of their own (the engine adopts the answer:
// none). A web page's attempt is noted as a blocked pop-up.
WKPageRef createNewPage(WKPageRef, WKPageConfigurationRef, WKNavigationActionRef action, WKWindowFeaturesRef,
                        const void* clientInfo) {
  EngineView* view = viewOf(clientInfo);
  if (!isWebPage(view) || action == nullptr) return nullptr;
  WKURLRequestRef request = api().WKNavigationActionCopyRequest(action);
  if (request == nullptr) return nullptr;
  char method[16];
  takeStringWhole(api().WKURLRequestCopyHTTPMethod(request), method, sizeof method);
  // Slightly larger than the limit tested below. An address of 4,096 to 4,099 bytes arrives whole
  // and is refused by its length; a longer one arrives empty and is refused as well.
  char target[4100];
  takeAddress(api().WKURLRequestCopyURL(request), target, sizeof target, true);
  api().WKRelease(request);
  const std::size_t targetLength = std::strlen(target);
  const std::string_view scheme = addressScheme(target);
  // Content no site owns is never offered as a page to open.
  if (!isAllowedWebScheme(scheme) || scheme == "data" || std::strcmp(method, "GET") != 0 || targetLength == 0 ||
      targetLength > 4095) {
    return nullptr;
  }
  char opener[4097];
  copyCommittedUrl(view, opener, sizeof opener);
  // A view that has not committed an address has no opener to report, so its attempt is dropped
  // without a note.
  if (opener[0] == '\0') return nullptr;
  const bool gesture = api().WKNavigationActionHasUnconsumedUserGesture(action);
  pageServices(view).noteBlockedPopup(view->tabId, opener, target, gesture);
  return nullptr;
}

// True only when the user can see the page that asks: its view is visible, the main window is not
// minimised and the program is in front. `originText` is written only once those tests have
// passed, so the caller may read it only on true.
bool mayAskForNotifications(EngineView* view, WKSecurityOriginRef origin, char* originText, std::size_t size) {
  if (view == nullptr || !isWebPage(view) || view->hostWindow == nullptr || !IsWindowVisible(view->hostWindow)) {
    return false;
  }
  HWND main = hostFacts(view).mainWindow();
  if (main == nullptr || IsIconic(main) || origin == nullptr) return false;
  HWND foreground = GetForegroundWindow();
  // GA_ROOTOWNER follows parents and owners up to the top, so a dialog owned by the main window
  // also counts as the program being in front.
  if (foreground == nullptr || GetAncestor(foreground, GA_ROOTOWNER) != main) return false;
  takeStringWhole(api().WKSecurityOriginCopyToString(origin), originText, size);
  const std::size_t length = std::strlen(originText);
  // An origin of 319 bytes fits the caller's 320-byte buffer but is refused here. A longer one
  // arrives empty and fails the lower bound.
  return length >= 1 && length <= 318;
}

void decideNotificationPermission(WKPageRef, WKSecurityOriginRef origin, WKNotificationPermissionRequestRef request,
                                  const void* clientInfo) {
  if (request == nullptr) return;
  // Asking may run a nested loop that destroys the view: keep the request.
  api().WKRetain(request);
  EngineView* view = viewOf(clientInfo);
  char originText[320];
  // Refusal is the default: each failed test leads to a deny, so a request that is there always
  // gets an answer.
  bool allow = false;
  if (mayAskForNotifications(view, origin, originText, sizeof originText)) {
    allow = pageServices(view).onNotificationRequest(view->tabId, originText);
  }
  // From here on only the retained request is used, not the view, which may be gone by now.
  if (allow) {
    api().WKNotificationPermissionRequestAllow(request);
  } else {
    api().WKNotificationPermissionRequestDeny(request);
  }
  api().WKRelease(request);
}

// ---- Context menu -------------------------------------------------------------------

// The items of a new menu: borrowed ones (proposed items, the separator) and
// the ones made here, released once the array holds its own references.
struct MenuBuild {
  WKTypeRef items[kMenuItemLimit];
  std::size_t count = 0;
  WKTypeRef made[kMenuItemLimit];
  std::size_t madeCount = 0;

  // A null item and a full menu give the same answer, so callers handle a failed create and a lack
  // of room alike.
  bool add(WKTypeRef item) {
    if (item == nullptr || count == kMenuItemLimit) return false;
    items[count++] = item;
    return true;
  }
  bool addMade(WKTypeRef item) {
    if (item == nullptr) return false;
    made[madeCount++] = item;
    return add(item);
  }
  void releaseMade() {
    for (std::size_t i = 0; i < madeCount; ++i) api().WKRelease(made[i]);
    madeCount = 0;
  }
};

// Returns a new reference that the caller must release, or null when there is no label, the label
// cannot be shown or the engine cannot make the item.
WKTypeRef makeActionItem(WKContextMenuItemTag tag, const char* label, bool enabled) {
  char shown[1024];
  if (label == nullptr || !menuLabel(label, shown, sizeof shown)) return nullptr;
  WKStringRef title = api().WKStringCreateWithUTF8CString(shown);
  if (title == nullptr) return nullptr;
  WKContextMenuItemRef item = api().WKContextMenuItemCreateAsAction(tag, title, enabled);
  // The item has taken the title by now, so the reference from the create call is dropped whether
  // or not the item was made.
  api().WKRelease(title);
  return item;
}

// The link under the pointer captured for the view's tab.
bool captureLink(EngineView* view, WKHitTestResultRef hitTest, LinkMenuContext& context) {
  if (!isWebPage(view) || hitTest == nullptr) return false;
  // Cleared first, so no field holds leftover stack bytes when the record is later copied whole
  // into the pending menu.
  std::memset(&context, 0, sizeof context);
  takeAddress(api().WKHitTestResultCopyAbsoluteLinkURL(hitTest), context.address, sizeof context.address, true);
  const std::size_t length = std::strlen(context.address);
  if (length < 1 || length > 4094) return false;
  // The page services may refuse the link, and the label is read only for an accepted one. A
  // shortened label is still usable, which is why it may be cut while the address may not.
  if (!pageServices(view).captureLinkMenuContext(context, view->tabId)) return false;
  takeStringCut(api().WKHitTestResultCopyLinkLabel(hitTest), context.label, sizeof context.label, true);
  return true;
}

// What addPluginEntries really placed in the menu. Kind 3 has no flag of its own and shows only in
// `any`.
struct PluginEntries {
  bool any = false;
  bool kind1 = false;
  bool kind2 = false;
};

PluginEntries addPluginEntries(PageServices& services, MenuGenerations& menus, MenuBuild& build) {
  PluginEntries added;
  const std::uint32_t plugins = services.pluginCount();
  if (plugins == 0) return added;
  // Kind is the outer loop, so the entries are grouped by kind and, within a kind, follow plugin
  // slot and command order.
  for (std::uint8_t kind = 1; kind <= 3; ++kind) {
    for (std::uint32_t slot = 0; slot < plugins && slot < kMenuPluginSlots; ++slot) {
      const std::uint32_t commands = services.pluginCommandCount(slot);
      for (std::uint32_t command = 0; command < commands && command < kMenuCommandsPerPlugin; ++command) {
        if (services.contextCommandKind(slot, command) != kind) continue;
        // The number depends on slot and command and not on the position in the menu, so a chosen
        // tag leads back to both. With 10 commands per plugin, for example, slot 2 and command 3
        // would give 23.
        const std::uint32_t entry = slot * kMenuCommandsPerPlugin + command;
        if (!build.addMade(makeActionItem(menus.tagBase + entry, services.commandLabel(slot, command), true))) continue;
        // Marked only after the item is in the menu, so a command whose label or item failed
        // leaves no mark behind.
        menus.marks[entry] = 1;
        added.any = true;
        added.kind1 = added.kind1 || kind == 1;
        added.kind2 = added.kind2 || kind == 2;
      }
    }
  }
  return added;
}

void buildContextMenu(WKPageRef, WKArrayRef proposedMenu, WKArrayRef* newMenu, WKHitTestResultRef hitTest, WKTypeRef,
                      const void* clientInfo) {
  EngineView* view = viewOf(clientInfo);
  pageMenus().pending.tabId = 0;
  const std::size_t proposedCount = proposedMenu != nullptr ? api().WKArrayGetSize(proposedMenu) : 0;
  // An overlong proposal goes back unchanged before the link is captured. It is retained because
  // the engine adopts the array it receives.
  if (proposedCount > kMenuProposedLimit) {
    *newMenu = proposedMenu != nullptr ? static_cast<WKArrayRef>(api().WKRetain(proposedMenu)) : nullptr;
    return;
  }
  LinkMenuContext context;
  const bool captured = captureLink(view, hitTest, context);
  composeContextMenu(view, proposedMenu, newMenu, captured ? &context : nullptr);
}

}  // namespace

// Leaves in `*newMenu` either a new array or the retained proposal, and null only when there was
// no proposal to fall back on. A null `link` means that no plugin entries are added.
void composeContextMenu(EngineView* view, WKArrayRef proposedMenu, WKArrayRef* newMenu, const LinkMenuContext* link) {
  MenuGenerations& menus = pageMenus();
  // Forgets the previous menu's link before any early return, so an old choice cannot act on it.
  // Repeated from buildContextMenu because this function can also be called on its own.
  menus.pending.tabId = 0;
  const std::size_t proposedCount = proposedMenu != nullptr ? api().WKArrayGetSize(proposedMenu) : 0;
  auto answerProposed = [&] {
    *newMenu = proposedMenu != nullptr ? static_cast<WKArrayRef>(api().WKRetain(proposedMenu)) : nullptr;
  };
  // This limit also keeps the loop below inside the `tags` array.
  if (proposedCount > kMenuProposedLimit) return answerProposed();

  MenuBuild build;
  PluginEntries plugins;
  if (link != nullptr) {
    // Must come before the entries are added, because their tags are counted from this
    // generation's tagBase and recorded in its marks.
    startMenuGeneration(menus);
    plugins = addPluginEntries(pageServices(view), menus, build);
  }
  // Without developer extras no label is looked up, and the null keeps the inspect replacement out
  // of the walk.
  const char* inspectLabel =
      engineState().developerExtras != 0 ? pageServices(view).findInspectMenuCommand(view->tabId) : nullptr;
  const char* linkLabel = pageServices(view).findLinkMenuCommand(view->tabId);

  std::uint32_t tags[kMenuProposedLimit];
  for (std::size_t i = 0; i < proposedCount; ++i) {
    tags[i] = api().WKContextMenuItemGetTag(
        static_cast<WKContextMenuItemRef>(api().WKArrayGetItemAtIndex(proposedMenu, i)));
  }
  const ProposedWalk walk{plugins.any, plugins.kind1, plugins.kind2, linkLabel != nullptr, inspectLabel != nullptr};
  // The walk decides the order from tags and flags alone, and the callback places the engine
  // objects in `build`. The callback's false tells the walk that an item could not be placed.
  const bool changed = walkProposedMenu(walk, tags, proposedCount, [&](MenuEmit what, std::size_t index) {
    switch (what) {
      case MenuEmit::Separator:
        // A shared item the engine lends (+0): never released here.
        return build.add(api().WKContextMenuItemSeparatorItem());
      case MenuEmit::Proposed: return build.add(api().WKArrayGetItemAtIndex(proposedMenu, index));
      case MenuEmit::LinkReplacement: {
        auto proposed = static_cast<WKContextMenuItemRef>(api().WKArrayGetItemAtIndex(proposedMenu, index));
        // The replacement takes over the enabled state of the item it stands for, so a greyed-out
        // entry stays greyed out.
        return build.addMade(
            makeActionItem(kMenuTagLinkMenu, linkLabel, api().WKContextMenuItemGetEnabled(proposed)));
      }
      case MenuEmit::InspectReplacement: {
        WKTypeRef item = makeActionItem(kMenuTagInspectElement, inspectLabel, true);
        if (item == nullptr) return false;
        WKInspectorRef inspector = api().WKPageGetInspector(view->page);
        if (inspector == nullptr) {
          // The item has not been given to `build` yet, so releaseMade would miss it and it has to
          // be released by hand.
          api().WKRelease(item);
          return false;
        }
        // Kept in the view, where other code such as onNavigationStart tests it before stopping a
        // picker.
        view->inspector = inspector;
        return build.addMade(item);
      }
    }
    return false;
  });
  WKArrayRef made = nullptr;
  // An array is made only when plugin entries were added or the walk changed something; otherwise
  // the proposal serves as it is.
  if (plugins.any || changed) made = api().WKArrayCreate(build.items, build.count);
  build.releaseMade();
  if (made == nullptr) return answerProposed();
  *newMenu = made;  // adopted by the engine
  // Stored only once the new menu is handed over, so a menu that fell back to the proposal leaves
  // no link pending. plugins.any implies a non-null `link`, as entries are added only with one.
  if (plugins.any) menus.pending = *link;
}

namespace {

void onContextMenuItem(WKPageRef, WKContextMenuItemRef item, const void* clientInfo) {
  EngineView* view = viewOf(clientInfo);
  LinkMenuContext context;
  std::uint32_t slot = 0;
  std::uint32_t command = 0;
  // A tag that does not match a plugin entry pending for this tab ends here. On success `context`
  // is a local copy, so the command does not depend on the shared record while it runs.
  if (!takeMenuChoice(pageMenus(), view->tabId, api().WKContextMenuItemGetTag(item), context, slot, command)) return;
  // May run a nested loop that destroys the view: nothing of it is touched after.
  pageServices(view).runContextMenuCommand(context, slot, command);
}

// ---- Resource-load client ---------------------------------------------------------

void onResponseReceived(const void* clientInfo, WKPageRef, WKURLRef url, WKURLResponseRef response) {
  onResourceLoad(viewOf(clientInfo), response, url, 1);
}

void onLoadCompleted(const void* clientInfo, WKPageRef, WKURLRef url, WKURLResponseRef response, WKErrorRef error) {
  onResourceLoad(viewOf(clientInfo), response, url, error != nullptr ? 2 : 0);
}

}  // namespace

// A null view is ignored. `text` is borrowed by the receiver for the length of the call.
void sendTabEvent(EngineView* view, TabEventKind kind, const char* text) {
  if (view != nullptr) view->neighbours->events().onViewEvent(kind, view->tabId, text);
}

MenuGenerations& pageMenus() { return engineState().pageMenus; }

// A tab id of 0 marks that nothing is pending. The comparison keeps one closing tab from
// discarding a menu that belongs to another.
void forgetPendingMenuContext(std::uint64_t tabId) {
  if (pageMenus().pending.tabId == tabId) pageMenus().pending.tabId = 0;
}

const char* documentationHost() { return VELL_DOCS_HOST; }

bool setViewResourceClient(EngineView* view, bool on) {
  if (view == nullptr || api().WKPageSetResourceLoadClient == nullptr || !isWebPage(view)) return false;
  // Already in the requested state, so the engine is not called and the client is not installed
  // twice.
  if ((view->resourceClientOn != 0) == on) return true;
  view->resourceClientOn = on ? 1 : 0;
  if (!on) {
    api().WKPageSetResourceLoadClient(view->page, nullptr);
    return true;
  }
  WKPageResourceLoadClientV0 client{};
  client.base.version = kVellPageResourceLoadClientVersion;
  client.base.clientInfo = view;
  client.didReceiveResponse = onResponseReceived;
  client.didCompleteWithError = onLoadCompleted;
  api().WKPageSetResourceLoadClient(view->page, &client.base);
  return true;
}

// Reports one step of a load: kind 1 is a response received, 0 a completed load and 2 a load that
// ended with an error. Calls that arrive after the client was switched off are dropped by the
// flag.
void onResourceLoad(EngineView* view, WKURLResponseRef response, WKURLRef address, std::uint32_t kind) {
  if (view == nullptr || view->resourceClientOn != 1) return;
  char text[kAddressBuffer];
  text[0] = '\0';
  // The response's own address is preferred, as it is the one that answered. The callback's
  // address serves only when there is no response or its address is empty or too long.
  if (response != nullptr) takeAddress(api().WKURLResponseCopyURL(response), text, sizeof text, true);
  if (text[0] == '\0' && address != nullptr) {
    // The callback only lends this address while takeAddress releases what it gets, so a reference
    // is added to balance that.
    takeAddress(static_cast<WKURLRef>(api().WKRetain(address)), text, sizeof text, true);
  }
  const std::size_t length = std::strlen(text);
  if (length < 1 || length > 4094) return;
  std::int32_t status = response != nullptr ? api().WKURLResponseHTTPStatusCode(response) : 0;
  // Anything outside the HTTP range is reported as 0, the same as no response: 404 stays, 999 and
  // negative values become 0. The cast to unsigned below relies on this.
  if (status < 100 || status > 599) status = 0;
  pageServices(view).onCapturedRequest(view, view->tabId, text, static_cast<std::uint32_t>(status), kind);
}

// The client structs can be locals because the engine copies them during each set call. What must
// stay alive is the view behind clientInfo.
void installPageClients(EngineView* view) {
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
  api().WKPageSetPageNavigationClient(view->page, &navigation.base);

  WKPageStateClientV0 state{};
  state.base.version = kVellStateClientVersion;
  state.base.clientInfo = view;
  // Four changes share one callback and arrive as the same event without a text, so the receiver
  // has to read title, address and history state back from the view.
  state.didChangeTitle = onPageStateChange;
  state.didChangeActiveURL = onPageStateChange;
  state.didChangeCanGoBack = onPageStateChange;
  state.didChangeCanGoForward = onPageStateChange;
  api().WKPageSetPageStateClient(view->page, &state.base);

  WKPageFindClientV0 find{};
  find.base.version = kVellFindClientVersion;
  find.base.clientInfo = view;
  find.didFindString = onFindStringFound;
  find.didFailToFindString = onFindStringFailed;
  api().WKPageSetPageFindClient(view->page, &find.base);

  WKPageUIClientV6 ui{};
  ui.base.version = kVellUIClientVersion;
  ui.base.clientInfo = view;
  ui.createNewPage = createNewPage;
  // Built-in pages stop here with navigation, state, find and the basic UI client. They get no
  // bundle messages, notification requests or custom context menu.
  if (!isWebPage(view)) {
    api().WKPageSetPageUIClient(view->page, &ui.base);
    return;
  }
  if (engineState().bundleConfigured == 1) {
    WKPageInjectedBundleClientV0 bundle{};
    bundle.base.version = kVellPageInjectedBundleClientVersion;
    bundle.base.clientInfo = view;
    bundle.didReceiveMessageFromInjectedBundle = onBundleMessage;
    api().WKPageSetPageInjectedBundleClient(view->page, &bundle.base);
  }
  if (engineState().notificationManager != nullptr) {
    // Filled in before the UI client is handed over below, because a change to `ui` after that
    // call would not reach the engine.
    ui.decidePolicyForNotificationPermissionRequest = decideNotificationPermission;
  }
  api().WKPageSetPageUIClient(view->page, &ui.base);

  WKPageContextMenuClientV2 menu{};
  menu.base.version = kVellContextMenuClientVersion;
  menu.base.clientInfo = view;
  menu.customContextMenuItemSelected = onContextMenuItem;
  menu.getContextMenuFromProposedMenu = buildContextMenu;
  api().WKPageSetPageContextMenuClient(view->page, &menu.base);
}

// Undoes installPageClients under the same conditions, so a client that was never set for a
// built-in page is not cleared either. It also drops the shared records that still name this view
// or its tab.
void removePageClients(EngineView* view) {
  if (view->resourceClientOn == 1 && api().WKPageSetResourceLoadClient != nullptr && isWebPage(view)) {
    // Switched off before the engine call, so onResourceLoad ignores anything that still arrives.
    view->resourceClientOn = 0;
    api().WKPageSetResourceLoadClient(view->page, nullptr);
  }
  api().WKPageSetPageStateClient(view->page, nullptr);
  api().WKPageSetPageNavigationClient(view->page, nullptr);
  api().WKPageSetPageUIClient(view->page, nullptr);
  forgetPendingMenuContext(view->tabId);
  if (isWebPage(view)) api().WKPageSetPageContextMenuClient(view->page, nullptr);
  api().WKPageSetPageFindClient(view->page, nullptr);
  if (isWebPage(view) && engineState().bundleConfigured == 1) api().WKPageSetPageInjectedBundleClient(view->page, nullptr);
  EngineView*& linkDownloadView = engineDownloads().linkDownloadView;
  // Clears the process-wide pointer through the reference. Left in place, it could match a later
  // view allocated at the same address, and kindOf would take that view for the link download.
  if (view == linkDownloadView) linkDownloadView = nullptr;
}

}  // namespace vell
