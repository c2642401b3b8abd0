// The operations the rest of the browser performs on a view: navigation,
// texts, find, zoom, the responsive viewport, the inspector and its element
// picker, source, session state, mute, media, cookies and website data, the
// content process and the layout inside the content window.
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

#include "common/defect.h"
#include "profile/address.h"
#include "shell/engine/engine_loader.h"
#include "shell/engine/page_clients.h"
#include "shell/engine/page_services.h"
#include "shell/engine/view_rules.h"
#include "shell/engine/web_view.h"

namespace vell {
namespace {

const EngineApi& api() { return engineApi(); }

// Window property on the engine window that mirrors the element picker's state;
// updatePickerProperty sets and removes it.
constexpr wchar_t kPickerProperty[] = L"VellInspectorPickerState";
// 2 MiB, or 2097152 bytes, inclusive. copySessionState returns nothing for a larger state.
constexpr std::size_t kSessionStateLimit = 2 * 1024 * 1024;
// A source longer than this is delivered cut, without a sign that it was cut.
constexpr std::size_t kPageSourceBuffer = 512 * 1024 + 5;
constexpr std::size_t kMainResourceBuffer = 16 * 1024 * 1024 + 5;
// Counts the terminator, so 16777216 bytes of text still pass. The buffer is 4 bytes larger than
// this limit so that an oversized text shows itself: even when the conversion stops before a
// four-byte character, at least 16777217 text bytes plus the terminator are written, which is
// above the limit. Keep the two constants in step.
constexpr std::size_t kMainResourceWrittenLimit = 16 * 1024 * 1024 + 1;
constexpr WKFindOptions kFindOptions = 0xD1;
constexpr unsigned kFindMaxMatches = 999;

// A view without a built-in address shows an ordinary web page. The inspector, the responsive
// viewport and the page source are refused for the others.
bool isWebPageView(const EngineView* view) { return view->builtinUrl == nullptr; }
// The dialog handle doubles as the on/off flag of the responsive viewport, so whoever destroys the
// dialog must also clear the handle.
bool viewportOn(const EngineView* view) { return view->responsiveViewport.dialog != nullptr; }

// The caller owns the returned string and releases it; null text gives null.
WKStringRef makeString(const char* text) { return text != nullptr ? api().WKStringCreateWithUTF8CString(text) : nullptr; }

// The address object's text, cut to fit or whole only; releases the address.
void takeUrlText(WKURLRef url, char* buffer, std::size_t size, bool whole) {
  // Emptied first, so that every early return leaves a valid empty string. The size must be at
  // least 1.
  buffer[0] = '\0';
  if (url == nullptr) return;
  WKStringRef text = api().WKURLCopyString(url);
  api().WKRelease(url);
  if (text == nullptr) return;
  auto copy = [&](char* out, std::size_t capacity) { return api().WKStringGetUTF8CString(text, out, capacity); };
  if (whole) {
    // The comparison with the engine's string is what tells a complete copy from a cut one.
    takeWholeText(copy, [&](const char* copied) { return api().WKStringIsEqualToUTF8CString(text, copied); }, buffer,
                  size);
  } else {
    takeCutText(copy, buffer, size);
  }
  api().WKRelease(text);
}

UINT dpiOf(HWND window) {
  const UINT dpi = GetDpiForWindow(window);
  // GetDpiForWindow gives 0 for an invalid window; 96 is the 100 % scale.
  return dpi < 2 ? 96 : dpi;
}

// On false the two outputs are left as they were, so callers initialise them.
bool hostClientSize(const EngineView* view, int& width, int& height) {
  RECT client;
  if (view->hostWindow == nullptr || !GetClientRect(view->hostWindow, &client)) return false;
  width = client.right - client.left;
  height = client.bottom - client.top;
  return true;
}

void setZoomFactorIfDifferent(EngineView* view, double factor) {
  // Layout runs often and usually arrives at the same factor; the page is then left alone.
  if (api().WKPageGetPageZoomFactor(view->page) != factor) api().WKPageSetPageZoomFactor(view->page, factor);
}

void refreshAttachedState(EngineView* view) {
  // tickInspector compares this cached flag with the engine to notice a change that needs a new
  // layout. Code that detaches the inspector outside the tick refreshes it here, or the next tick
  // would lay the view out once more.
  view->inspectorAttached = api().WKInspectorIsAttached(view->inspector) ? 1 : 0;
}

void detachInspectorIfAttached(EngineView* view) {
  if (view->inspector == nullptr || !api().WKInspectorIsAttached(view->inspector)) return;
  api().WKInspectorDetach(view->inspector);
  refreshAttachedState(view);
}

bool mainWindowInFront(const EngineView* view) {
  HWND main = hostFacts(view).mainWindow();
  return main != nullptr && GetForegroundWindow() == main;
}

bool selectionActive(const EngineView* view) {
  // Needs a non-null inspector. A hidden one counts as not selecting, whatever the engine says
  // about its selection.
  return api().WKInspectorIsVisible(view->inspector) && api().WKInspectorIsElementSelectionActive(view->inspector);
}

// Ends the element picker: one being turned on gets a stop request, a
// requested one is dropped, an active one is toggled off with a grace.
bool endViewPicker(EngineView* view) {
  if (view->inspector == nullptr) return false;
  bool changed = false;
  const PickerStep step =
      endPicker(view->pickerState, view->pickerDeadline, viewClockMs(view), selectionActive(view), &changed);
  if (step.toggleSelection) api().WKInspectorToggleElementSelection(view->inspector);
  view->pickerState = step.state;
  view->pickerDeadline = step.deadline;
  return changed;
}

void updatePickerProperty(EngineView* view) {
  const std::uint32_t value = pickerPropertyValue(view->pickerState, selectionActive(view));
  // The last written value is cached in the view, so that a tick without a change makes no window
  // call. Zero is expressed by the absence of the property.
  if (value == view->pickerProperty) return;
  if (value == 0) {
    RemovePropW(view->engineWindow, kPickerProperty);
  } else {
    // The number itself is stored in place of a handle, so there is nothing to free on removal.
    SetPropW(view->engineWindow, kPickerProperty, reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value)));
  }
  view->pickerProperty = value;
}

void focusAfterPlacement(EngineView* view) {
  // With a picker requested or active, the page keeps the focus. Otherwise it goes to the first
  // visible child of the host window, in Z-order, that is not the engine window.
  if (view->pickerState != 0) {
    SetFocus(view->engineWindow);
    return;
  }
  for (HWND child = GetWindow(view->hostWindow, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (child != view->engineWindow && IsWindowVisible(child)) {
      SetFocus(child);
      return;
    }
  }
}

// Settles a visible inspector's placement; true when it was settled now.
bool settlePlacement(EngineView* view) {
  // Settling is due when the inspector has just appeared or when a placement was asked for.
  // inspectorWasVisible still holds the previous tick's value here, because tickInspector updates
  // it after this call. In inspectorPlacement 0 means no request, 1 attached and 2 separate.
  const bool settled = view->inspectorWasVisible == 0 || view->inspectorPlacement != 0;
  if (settled) {
    int width = 0;
    int height = 0;
    const bool readable = hostClientSize(view, width, height);
    const UINT dpi = dpiOf(view->hostWindow);
    const bool attached = api().WKInspectorIsAttached(view->inspector);
    // The stored preference is read only when nobody asked for a placement, for example when the
    // inspector was opened without showInspector.
    const bool preferSeparate = view->inspectorPlacement == 0 && pageServices(view).readDevtoolsPlacement();
    if (wantsSeparateInspector(view->inspectorPlacement, preferSeparate, viewportOn(view), readable, width, dpi)) {
      if (attached) api().WKInspectorDetach(view->inspector);
    } else if (height >= scaledPixels(334, dpi)) {
      if (!attached) api().WKInspectorAttach(view->inspector);
    } else if (attached) {
      api().WKInspectorDetach(view->inspector);
    }
  }
  // The request is used up; from now on the user may dock or undock freely until the next request.
  view->inspectorPlacement = 0;
  // Runs on every tick with a visible inspector, settled or not: an inspector docked later, while
  // the responsive viewport is on, is detached again.
  if (viewportOn(view) && api().WKInspectorIsAttached(view->inspector)) api().WKInspectorDetach(view->inspector);
  return settled;
}

void sendSizeToChildren(HWND host) {
  // Walks the direct children only. Each is sent its own current client size, so it lays itself
  // out again even though its size did not change.
  for (HWND child = GetWindow(host, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT client;
    if (!GetClientRect(child, &client)) continue;
    SendMessageW(child, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right - client.left, client.bottom - client.top));
  }
}

// The view whose window `root` (its engine or its host window) is `window`
// or an ancestor of it.
EngineView* viewWithin(HWND window, HWND EngineView::*root) {
  // The member pointer selects which window of each view counts as the root. IsChild accepts
  // descendants at any depth, so windows nested inside the engine's window are found too.
  if (window == nullptr) return nullptr;
  for (EngineView* view = engineState().viewListHead; view != nullptr; view = view->next) {
    HWND top = view->*root;
    if (top != nullptr && (window == top || IsChild(top, window))) return view;
  }
  return nullptr;
}

EngineView* viewOfWindow(HWND window) { return viewWithin(window, &EngineView::engineWindow); }

// ---- Engine completions ----------------------------------------------------------------

// What an engine completion needs when its view may be gone by then: the
// neighbours and the request's number (or tab id). Owned by the request; the
// completion frees it.
struct PendingRequest {
  // Must stay valid until the last outstanding completion has run. The view itself is deliberately
  // absent, since it may be destroyed before then.
  const EngineNeighbours* neighbours;
  std::uint64_t number;
};

void* newPendingRequest(const EngineNeighbours& neighbours, std::uint64_t number) {
  // Returns null when memory runs out, and the callers then refuse the request instead of starting
  // it.
  return new (std::nothrow) PendingRequest{&neighbours, number};
}

// The completion's request, taken over from the engine's context.
std::unique_ptr<PendingRequest> takePending(void* context) {
  // Ownership sits in the smart pointer, so the request is freed on each return path. Taking the
  // same context twice would free it twice.
  return std::unique_ptr<PendingRequest>(static_cast<PendingRequest*>(context));
}

void pageSourceArrived(WKStringRef source, WKErrorRef error, void* context) {
  const std::unique_ptr<PendingRequest> request = takePending(context);
  const std::uint64_t requestNumber = request->number;
  char* buffer = nullptr;
  std::size_t length = 0;
  // The receiver gets an answer in every case. An engine error, an empty source and a failed
  // allocation all arrive as null with length 0.
  if (error == nullptr && source != nullptr) {
    buffer = static_cast<char*>(std::malloc(kPageSourceBuffer));
    if (buffer != nullptr) {
      buffer[0] = '\0';
      const std::size_t written = api().WKStringGetUTF8CStringNonStrict(source, buffer, kPageSourceBuffer);
      // Guarantees an end for strlen, whatever the conversion wrote. The length therefore stops at
      // the first zero character in the source.
      buffer[kPageSourceBuffer - 1] = '\0';
      length = written > 0 ? std::strlen(buffer) : 0;
    }
  }
  request->neighbours->pageServices().onPageSource(requestNumber, length > 0 ? buffer : nullptr, length);
  // The text lives only as long as the call above; a receiver that needs it later has to copy it.
  std::free(buffer);
}

void mainResourceArrived(WKStringRef source, WKErrorRef error, void* context) {
  const std::unique_ptr<PendingRequest> request = takePending(context);
  const std::uint64_t requestNumber = request->number;
  PageServices& services = request->neighbours->pageServices();
  if (error != nullptr || source == nullptr) {
    services.onMainDocumentForSave(requestNumber, nullptr, 0, false);
    return;
  }
  const std::size_t maximum = api().WKStringGetMaximumUTF8CStringSize(source);
  // The maximum includes the terminator, so less than 2 means an empty document.
  if (maximum < 2) {
    services.onMainDocumentForSave(requestNumber, nullptr, 0, false);
    return;
  }
  // Small documents get a buffer of their own worst-case size instead of the full 16 MiB.
  const std::size_t size = maximum < kMainResourceBuffer ? maximum : kMainResourceBuffer;
  char* buffer = static_cast<char*>(std::malloc(size));
  if (buffer == nullptr) {
    services.onMainDocumentForSave(requestNumber, nullptr, 0, false);
    return;
  }
  const std::size_t written = api().WKStringGetUTF8CStringNonStrict(source, buffer, size);
  // The written count includes the terminator: for "abc" it is 4 and the length passed on is 3.
  // Unlike the page source, a text that is too long is dropped as a whole rather than delivered
  // cut.
  if (written >= 2 && written <= kMainResourceWrittenLimit) {
    services.onMainDocumentForSave(requestNumber, buffer, written - 1, false);
  } else {
    // The last argument separates the two failures: true for a document above the limit, false for
    // one that could not be converted.
    services.onMainDocumentForSave(requestNumber, nullptr, 0, written > kMainResourceWrittenLimit);
  }
  std::free(buffer);
}

void presentationDone(WKErrorRef error, void* context) {
  const std::unique_ptr<PendingRequest> request = takePending(context);
  // A failed presentation is reported to nobody, but the request has already been taken over and
  // is freed.
  if (error != nullptr) return;
  request->neighbours->events().onViewEvent(TabEventKind::FirstPaint, request->number, "presentation");
}

void siteCookiesDeleted(void* context) {
  const std::unique_ptr<PendingRequest> request = takePending(context);
  request->neighbours->pageServices().resumeSiteSnapshotAfterLoad(request->number);
}

// The removals' context is the neighbours record, which outlives the engine.
void* contextOf(const EngineNeighbours& neighbours) { return const_cast<EngineNeighbours*>(&neighbours); }

void removalDone(void* context, std::uint32_t& pending, std::uint32_t tag) {
  // Without this check a surplus completion would wrap the unsigned counter to 4294967295 and
  // block later removals.
  if (pending == 0) return;
  // Only the last completion of a group sends the signal. With five cookie removals the counter
  // goes 5, 4, 3, 2, 1, 0 and the signal goes out once, at 0, in whatever order they finish. The
  // tag equals the flag bit of clearWebsiteData: 1 for cookies and site storage, 2 for caches.
  if (--pending == 0) static_cast<const EngineNeighbours*>(context)->pageServices().resetSiteSessionOnSignal(tag);
}
void cookieRemovalDone(void* context) { removalDone(context, engineState().cookieGroupPending, 1); }
void cacheRemovalDone(void* context) { removalDone(context, engineState().cacheGroupPending, 2); }
void nothingToDo(void*) {}

}  // namespace

// ---- Neighbours of a view -----------------------------------------------------------------

PageServices& pageServices(const EngineView* view) { return view->neighbours->pageServices(); }
std::uint64_t viewClockMs(const EngineView* view) { return view->neighbours->nowMs(); }
const HostFacts& hostFacts(const EngineView* view) { return view->neighbours->hostFacts(); }

// ---- Navigation and texts -------------------------------------------------------------------

bool loadUrl(EngineView* view, const char* url) {
  if (view == nullptr || url == nullptr) return false;
  WKURLRef address = api().WKURLCreateWithUTF8CString(url);
  if (address == nullptr) return false;
  // True means that the load was handed to the engine, not that it succeeded.
  api().WKPageLoadURL(view->page, address);
  api().WKRelease(address);
  return true;
}

void goBack(EngineView* view) {
  if (view != nullptr && api().WKPageCanGoBack(view->page)) api().WKPageGoBack(view->page);
}

void goForward(EngineView* view) {
  if (view != nullptr && api().WKPageCanGoForward(view->page)) api().WKPageGoForward(view->page);
}

void reloadPage(EngineView* view) {
  if (view != nullptr) api().WKPageReload(view->page);
}

void reloadFromOrigin(EngineView* view) {
  if (view != nullptr) api().WKPageReloadFromOrigin(view->page);
}

std::uint8_t navigationAbility(EngineView* view) {
  if (view == nullptr) return 0;
  // Bit 0 stands for back and bit 1 for forward, so 3 means that both are possible.
  return static_cast<std::uint8_t>((api().WKPageCanGoBack(view->page) ? 1 : 0) |
                                   (api().WKPageCanGoForward(view->page) ? 2 : 0));
}

void copyCommittedUrl(EngineView* view, char* out, std::size_t capacity) {
  if (out == nullptr || capacity == 0) return;
  out[0] = '\0';
  if (view == nullptr) return;
  takeUrlText(api().WKPageCopyCommittedURL(view->page), out, capacity, true);
  // A text that reaches the end of the buffer counts as not fitting. With a capacity of 10, an
  // address of 8 bytes is returned, while one of 9 bytes, which would just fit with its
  // terminator, becomes empty.
  if (std::strlen(out) + 1 >= capacity) out[0] = '\0';
}

void copyTitleAndUrl(EngineView* view, char* title, std::size_t titleCapacity, char* url, std::size_t urlCapacity) {
  // Both outputs are emptied before anything can fail, so the caller can read them even for a null
  // view. Either one may be null or have no capacity and is then skipped.
  if (title != nullptr && titleCapacity > 0) title[0] = '\0';
  if (url != nullptr && urlCapacity > 0) url[0] = '\0';
  if (view == nullptr) return;
  if (title != nullptr && titleCapacity > 0) {
    WKStringRef text = api().WKPageCopyTitle(view->page);
    if (text != nullptr) {
      takeCutText([&](char* buffer, std::size_t size) { return api().WKStringGetUTF8CString(text, buffer, size); },
                  title, titleCapacity);
      api().WKRelease(text);
    }
  }
  // An address that does not fit whole is absent: a cut one names another page.
  if (url != nullptr && urlCapacity > 0) takeUrlText(api().WKPageCopyActiveURL(view->page), url, urlCapacity, true);
}

void findInPage(EngineView* view, const char* text, bool backwards) {
  if (view == nullptr) return;
  WKStringRef string = makeString(text);
  // Null text, or text the engine cannot turn into a string, leaves the current search untouched.
  if (string == nullptr) return;
  api().WKPageFindString(view->page, string, kFindOptions | (backwards ? kWKFindOptionsBackwards : 0),
                         kFindMaxMatches);
  api().WKRelease(string);
}

void hideFindResults(EngineView* view) {
  if (view != nullptr) api().WKPageHideFindUI(view->page);
}

// ---- Zoom and the responsive viewport ------------------------------------------------------

std::uint32_t getZoomPercent(EngineView* view) {
  if (view == nullptr) return 100;
  // While the responsive viewport is on, the engine's factor is the one computed by
  // layoutViewport, so the user's zoom has to come from the view.
  if (viewportOn(view)) return view->viewportZoomPercent;
  return zoomFactorPercent(api().WKPageGetPageZoomFactor(view->page));
}

void setZoomPercent(EngineView* view, std::uint32_t percent) {
  if (view == nullptr) return;
  if (viewportOn(view)) {
    // Here the percentage is only an input of the layout, which derives the page's actual factor
    // from it. Without the viewport it is set directly: 125 becomes 1.25.
    if (view->viewportZoomPercent != percent) {
      view->viewportZoomPercent = percent;
      layoutWebView(view, false);
    }
    return;
  }
  setZoomFactorIfDifferent(view, percent / 100.0);
}

bool isResponsiveViewportOn(EngineView* view) { return view != nullptr && viewportOn(view); }

void layoutWebView(EngineView* view, bool sendSize) {
  if (view == nullptr) return;
  int width = 0;
  int height = 0;
  // Without a readable host window nothing is moved, and the children get no size message.
  if (!hostClientSize(view, width, height)) return;
  const UINT dpi = dpiOf(view->hostWindow);
  // Detaching comes before the engine window is placed. The cached flag is refreshed at once, so
  // that the next tick does not take this for a change and lay out again.
  if (view->inspector != nullptr && view->inspectorAttached != 0 &&
      mustDetachInspector(viewportOn(view), true, width, height, dpi)) {
    api().WKInspectorDetach(view->inspector);
    refreshAttachedState(view);
  }
  if (!viewportOn(view)) {
    MoveWindow(view->engineWindow, 0, 0, width, height, TRUE);
  } else {
    ViewportLayoutInput input{};
    input.hostWidth = width;
    input.hostHeight = height;
    input.dpi = dpi;
    // The dialog is laid out first, because the height of its bar is an input of the viewport's
    // geometry.
    input.barHeight = pageServices(view).layoutResponsiveViewportDialog(view, width);
    input.emulatedWidth = view->responsiveViewport.width;
    input.emulatedHeight = view->responsiveViewport.height;
    input.zoomPercent = view->viewportZoomPercent;
    input.fit = view->viewportFit != 0;
    const ViewportLayout layout = layoutViewport(input);
    setZoomFactorIfDifferent(view, layout.zoom);
    // In client coordinates of the host window, the same ones used to place the engine window
    // below.
    view->responsiveViewport.viewportRect = {layout.left, layout.top, layout.left + layout.width,
                                             layout.top + layout.height};
    MoveWindow(view->engineWindow, layout.left, layout.top, layout.width, layout.height, TRUE);
    pageServices(view).setViewportStatus(view, layout.shownWidth, layout.shownHeight, layout.fitPercent);
    // The engine window covers just part of the host now, and the area it left has to be
    // repainted.
    InvalidateRect(view->hostWindow, nullptr, TRUE);
  }
  if (sendSize) sendSizeToChildren(view->hostWindow);
}

void layoutAllWebViews(bool sendSize) {
  for (EngineView* view = engineState().viewListHead; view != nullptr; view = view->next) {
    // Zeroed, so that a missing content window gives the host a size of 0 by 0 instead of random
    // numbers.
    RECT client{};
    HWND content = hostFacts(view).contentWindow();
    if (content != nullptr) GetClientRect(content, &client);
    // The host is resized first, since layoutWebView reads its client size.
    MoveWindow(view->hostWindow, 0, 0, client.right - client.left, client.bottom - client.top, TRUE);
    layoutWebView(view, sendSize);
  }
}

// Returns 0 when the viewport was applied, 1 when the call closed it and 2 when it was refused: no
// view, a built-in page, an owner id that is missing or too long, or a dialog that did not open.
std::uint32_t applyResponsiveViewport(EngineView* view, const char* ownerId, std::uint32_t width,
                                      std::uint32_t height, std::int32_t fit) {
  if (view == nullptr || !isWebPageView(view) || ownerId == nullptr || std::strlen(ownerId) >= kPluginIdBytes) {
    return 2;
  }
  // Width 0 with a negative fit means toggle: it closes an open viewport, whoever owns it, and
  // opens a closed one through the steps below.
  if (width == 0 && fit < 0 && viewportOn(view)) {
    closeResponsiveViewport(view, true);
    return 1;
  }
  if (!viewportOn(view)) {
    // The page's zoom is saved before the first viewport layout overwrites the engine's factor;
    // closeResponsiveViewport restores it from here.
    view->viewportZoomPercent = zoomFactorPercent(api().WKPageGetPageZoomFactor(view->page));
    // The second check makes sure that the dialog handle really is set, since the rest of the code
    // takes it as the sign that the viewport is on.
    if (!pageServices(view).showResponsiveViewportDialog(view, view->hostWindow, view->engineWindow) || !viewportOn(view)) {
      return 2;
    }
  }
  if (fit >= 0) view->viewportFit = fit != 0 ? 1 : 0;
  // The length check above leaves room for the terminator. The owner is replaced even when the
  // viewport was already on, so the latest caller holds it.
  std::memcpy(view->viewportOwner, ownerId, std::strlen(ownerId) + 1);
  detachInspectorIfAttached(view);
  // A zero side keeps its present value: 0 by 800 on a viewport of 390 by 844 gives 390 by 800.
  setResponsiveViewportSize(view, width != 0 ? width : view->responsiveViewport.width,
                            height != 0 ? height : view->responsiveViewport.height);
  return 0;
}

void setResponsiveViewportSize(EngineView* view, std::uint32_t width, std::uint32_t height) {
  if (view == nullptr) return;
  view->responsiveViewport.width = width;
  view->responsiveViewport.height = height;
  // The fields are updated along with the stored size, so the dialog shows what the layout uses,
  // even when the size came from a plug-in.
  pageServices(view).setViewportFields(view, width, height);
  layoutWebView(view, false);
}

void setResponsiveViewportFit(EngineView* view, bool fit) {
  // An unchanged setting returns early and causes no layout.
  if (view == nullptr || !viewportOn(view) || (view->viewportFit != 0) == fit) return;
  view->viewportFit = fit ? 1 : 0;
  layoutWebView(view, false);
}

void closeResponsiveViewport(EngineView* view, bool focus) {
  if (view == nullptr || !viewportOn(view)) return;
  pageServices(view).destroyResponsiveViewportDialog(view);
  // Must be cleared before the layout below: with the handle still set, layoutWebView would ask
  // the destroyed dialog for its bar height instead of filling the host with the page.
  view->responsiveViewport.dialog = nullptr;
  view->responsiveViewport.viewportRect = {};
  // Puts back the user's zoom, including changes made while the viewport was on, in place of the
  // fitted factor.
  setZoomFactorIfDifferent(view, view->viewportZoomPercent / 100.0);
  view->viewportOwner[0] = '\0';
  layoutWebView(view, false);
  if (focus && IsWindowVisible(view->hostWindow)) SetFocus(view->engineWindow);
}

void resetResponsiveViewports(const EngineNeighbours& neighbours) {
  for (EngineView* view = engineState().viewListHead; view != nullptr; view = view->next) {
    // Ownership is tested again for each open viewport. One whose owner may no longer inspect
    // pages is closed without moving the focus.
    if (viewportOn(view) && !neighbours.pageServices().canPluginInspect(view->viewportOwner)) {
      closeResponsiveViewport(view, false);
    }
  }
}

// ---- Inspector and element picker -----------------------------------------------------------

bool showInspector(EngineView* view, std::uint32_t panel, std::uint32_t placement) {
  // Panels: 0 opens the inspector as it is, 1 the console, 2 the resources, 3 starts the element
  // picker. Placement 1 asks for a separate window, 2 keeps the current state or the stored
  // preference, and other values ask for docking.
  if (view == nullptr || panel > 3 || !isWebPageView(view)) return false;
  // Switched on for this view even when the global setting is off; setDeveloperExtras leaves it on
  // while the inspector is open or opening.
  api().WKPreferencesSetDeveloperExtrasEnabled(view->preferences, true);
  WKInspectorRef inspector = api().WKPageGetInspector(view->page);
  if (inspector == nullptr) return false;
  view->inspector = inspector;
  const std::uint64_t now = viewClockMs(view);
  bool separate = placement == 1;
  if (placement == 2) {
    // A visible inspector stays as it is. The stored preference decides only when it has to be
    // opened first.
    separate = api().WKInspectorIsVisible(inspector) ? !api().WKInspectorIsAttached(inspector)
                                                      : pageServices(view).readDevtoolsPlacement();
  }
  view->inspectorPlacement = separate ? 2 : 1;
  // The inspector may become visible later than this call. Until the deadline the ticks keep the
  // placement request waiting; after it, a request whose inspector is still hidden is dropped.
  view->inspectorOpenDeadline = now + kInspectorOpenMs;
  if (panel == 3) {
    // A picker already requested or active keeps its state and deadline, so repeating the command
    // does not extend the time.
    if (view->pickerState == 0) {
      view->pickerState = 1;
      view->pickerDeadline = now + kPickerRequestMs;
    }
    api().WKInspectorShow(inspector);
  } else {
    // Asking for another panel ends a running picker before that panel is shown.
    endViewPicker(view);
    if (panel == 1) {
      api().WKInspectorShowConsole(inspector);
    } else if (panel == 2) {
      api().WKInspectorShowResources(inspector);
    } else {
      api().WKInspectorShow(inspector);
    }
  }
  // An inspector that is already visible is placed now rather than at the next periodic tick.
  tickInspector(view, now);
  return true;
}

bool closeInspector(EngineView* view) {
  if (view == nullptr || view->inspector == nullptr) return false;
  // A pending placement counts as open, so an inspector that is still on its way can be closed
  // too.
  if (!api().WKInspectorIsVisible(view->inspector) && view->inspectorPlacement == 0) return false;
  // Cleared first, or the tick below could still act on the old request.
  view->inspectorPlacement = 0;
  // The picker ends before the inspector closes, because selectionActive reports nothing for a
  // hidden inspector and the selection would not be toggled off.
  endViewPicker(view);
  api().WKInspectorClose(view->inspector);
  // Ending the picker may leave a waiting state behind; with the inspector closed there is nothing
  // left to wait for.
  view->pickerState = 0;
  tickInspector(view, viewClockMs(view));
  // The focus goes back to the page only if the browser is in front, so that closing does not take
  // it from another program.
  if (mainWindowInFront(view) && IsWindowVisible(view->hostWindow)) SetFocus(view->engineWindow);
  return true;
}

bool isInspectorVisible(EngineView* view) {
  if (view == nullptr || view->inspector == nullptr) return false;
  // Also true while the inspector is still opening, not just once it can be seen.
  return view->inspectorPlacement != 0 || api().WKInspectorIsVisible(view->inspector);
}

bool stopElementPicker(EngineView* view) {
  if (view == nullptr || view->inspector == nullptr) return false;
  const bool changed = endViewPicker(view);
  // Written at once, so that readers of the window property do not see the old state until the
  // next tick.
  updatePickerProperty(view);
  return changed;
}

void setDeveloperExtras(bool on) {
  EngineState& state = engineState();
  // The loop below runs only when the setting changes; a repeated call does not correct individual
  // views.
  if ((state.developerExtras != 0) == on) return;
  state.developerExtras = on ? 1 : 0;
  for (EngineView* view = state.viewListHead; view != nullptr; view = view->next) {
    if (!isWebPageView(view)) continue;
    // A view whose inspector is open or opening keeps what it needs.
    if (!on && isInspectorVisible(view)) continue;
    api().WKPreferencesSetDeveloperExtrasEnabled(view->preferences, on);
  }
}

// Brings the view in line with the inspector, which the user can show, dock or close without going
// through these functions. The order is placement, layout, focus, then picker, and each step reads
// what the one before left. It is called periodically for all views and directly after opening and
// closing.
void tickInspector(EngineView* view, std::uint64_t now) {
  if (view == nullptr || view->inspector == nullptr) return;
  const bool visible = api().WKInspectorIsVisible(view->inspector);
  bool settled = false;
  if (visible) {
    settled = settlePlacement(view);
  } else if (now >= view->inspectorOpenDeadline) {
    view->inspectorPlacement = 0;
  }
  // Stored after settlePlacement, which needs the previous value to recognise an inspector that
  // has just appeared.
  view->inspectorWasVisible = visible ? 1 : 0;

  // Read again after the placement, which may have docked or detached it.
  const std::uint8_t attached = api().WKInspectorIsAttached(view->inspector) ? 1 : 0;
  if (attached != view->inspectorAttached) {
    view->inspectorAttached = attached;
    layoutWebView(view, false);
  }
  const bool hostVisible = IsWindowVisible(view->hostWindow) != FALSE;
  // Focus moves only on the tick that settled a docked inspector and only in the front window;
  // otherwise each tick would pull it away from the user.
  if (settled && attached != 0 && mainWindowInFront(view) && hostVisible) focusAfterPlacement(view);
  // A view that is no longer shown, such as a tab in the background, does not keep a picker
  // running.
  if (!hostVisible) endViewPicker(view);

  // Visibility is asked for again instead of reusing the earlier answer, since the steps above may
  // have changed it.
  const PickerStep step = tickPicker(view->pickerState, view->pickerDeadline, now, api().WKInspectorIsVisible(view->inspector),
                                     api().WKInspectorIsElementSelectionActive(view->inspector));
  if (step.toggleSelection) api().WKInspectorToggleElementSelection(view->inspector);
  view->pickerState = step.state;
  view->pickerDeadline = step.deadline;
  // Only after the new state is stored, because endViewPicker starts from the state in the view.
  if (step.stopAfter) endViewPicker(view);
  // Last, so that the property shows the final state of this tick.
  updatePickerProperty(view);
}

void tickInspectors(const EngineNeighbours& neighbours) {
  // One clock reading serves all views, so their deadlines are judged at the same moment.
  const std::uint64_t now = neighbours.nowMs();
  for (EngineView* view = engineState().viewListHead; view != nullptr; view = view->next) tickInspector(view, now);
}

bool isWebViewWindow(HWND window) { return viewOfWindow(window) != nullptr; }

bool isInWebViewHost(HWND window) { return viewWithin(window, &EngineView::hostWindow) != nullptr; }

bool filterPickerClick(HWND window, UINT message) {
  // The three left-button messages, down, up and double click, have consecutive numbers;
  // everything else passes.
  if (message < WM_LBUTTONDOWN || message > WM_LBUTTONDBLCLK) return false;
  EngineView* view = viewOfWindow(window);
  if (view == nullptr) return false;
  // A release follows the fate of its press, even if the picker ended in between. Otherwise the
  // page would receive a release without the press. The flag is cleared, so one press swallows one
  // release.
  if (message == WM_LBUTTONUP) {
    const bool swallowed = view->clickSwallowed != 0;
    view->clickSwallowed = 0;
    return swallowed;
  }
  // A press with no picker also clears a flag left over from a press whose release did not come
  // here.
  view->clickSwallowed = view->pickerState != 0 ? 1 : 0;
  return view->clickSwallowed != 0;
}

// ---- Source, session state, objects -------------------------------------------------------

bool requestPageSource(EngineView* view, std::uint64_t requestNumber) {
  if (view == nullptr || !isWebPageView(view)) return false;
  WKFrameRef frame = api().WKPageGetMainFrame(view->page);
  if (frame == nullptr) return false;
  void* request = newPendingRequest(*view->neighbours, requestNumber);
  if (request == nullptr) return false;
  // From here the completion owns the request. The checks come before the allocation, so no
  // refusal has anything to free.
  api().WKPageGetSourceForFrame(view->page, frame, request, pageSourceArrived);
  return true;
}

bool isMainResourceHtml(EngineView* view) {
  if (view == nullptr || !isWebPageView(view)) return false;
  WKFrameRef frame = api().WKPageGetMainFrame(view->page);
  if (frame == nullptr) return false;
  WKStringRef type = api().WKFrameCopyMIMEType(frame);
  if (type == nullptr) return false;
  // An exact comparison: application/xhtml+xml, for example, is not accepted.
  const bool html = api().WKStringIsEqualToUTF8CString(type, "text/html");
  api().WKRelease(type);
  return html;
}

bool requestMainResource(EngineView* view, std::uint64_t requestNumber) {
  // Unlike requestPageSource, this also accepts built-in pages. The same engine call is used; the
  // difference lies in the completion, with its larger limit and its separate sign for too much
  // text.
  if (view == nullptr) return false;
  WKFrameRef frame = api().WKPageGetMainFrame(view->page);
  if (frame == nullptr) return false;
  void* request = newPendingRequest(*view->neighbours, requestNumber);
  if (request == nullptr) return false;
  api().WKPageGetSourceForFrame(view->page, frame, request, mainResourceArrived);
  return true;
}

void callAfterNextPresentation(EngineView* view) {
  if (view == nullptr) return;
  // The tab id takes the place of a request number and names the tab in the first-paint event. If
  // memory runs out, the event is simply not sent.
  void* request = newPendingRequest(*view->neighbours, view->tabId);
  if (request != nullptr) api().WKPageCallAfterNextPresentationUpdate(view->page, request, presentationDone);
}

WKTypeRef copySessionState(EngineView* view) {
  if (view == nullptr) return nullptr;
  // Context 1 asks for a session-state object; no filter.
  WKTypeRef state = api().WKPageCopySessionState(view->page, reinterpret_cast<void*>(1), nullptr);
  if (state == nullptr) return nullptr;
  std::size_t size = 0;
  // An object of another type, or one without data, keeps size 0 and is released below. The data
  // is copied merely to learn its size.
  if (api().WKGetTypeID(state) == api().WKSessionStateGetTypeID()) {
    WKDataRef data = api().WKSessionStateCopyData(static_cast<WKSessionStateRef>(state));
    if (data != nullptr) {
      size = api().WKDataGetSize(data);
      api().WKRelease(data);
    }
  }
  // The caller takes over the reference and gives it back with releaseEngineObject.
  if (size >= 1 && size <= kSessionStateLimit) return state;
  api().WKRelease(state);
  return nullptr;
}

bool restoreSessionState(EngineView* view, WKTypeRef sessionState) {
  if (view == nullptr || sessionState == nullptr) return false;
  // The engine reports no result, so true means only that the state was handed over.
  api().WKPageRestoreFromSessionState(view->page, sessionState);
  return true;
}

WKTypeRef retainEngineObject(WKTypeRef object) { return object != nullptr ? api().WKRetain(object) : nullptr; }

void releaseEngineObject(WKTypeRef object) {
  if (object != nullptr) api().WKRelease(object);
}

// ---- Content process, mute, media ----------------------------------------------------------

std::uint32_t webProcessId(EngineView* view) {
  if (view == nullptr) return 0;
  const WKProcessID id = api().WKPageGetProcessIdentifier(view->page);
  // Zero and negative identifiers both become 0, which stands for no process.
  return id > 0 ? static_cast<std::uint32_t>(id) : 0;
}

bool killWebProcess(EngineView* view) {
  const std::uint32_t id = webProcessId(view);
  if (id == 0) return false;
  // The process is opened before its image is checked. Windows reuses process numbers, and the
  // handle keeps the check and the termination on the same process.
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, id);
  if (process == nullptr) return false;
  wchar_t expected[kEngineFolderUnits];
  const int formed =
      std::swprintf(expected, kEngineFolderUnits, L"%ls\\WebKitWebProcess.exe", engineState().engineFolder);
  wchar_t image[kEngineFolderUnits];
  DWORD imageUnits = kEngineFolderUnits;
  bool terminated = false;
  // The program ends only if its full path is the engine folder's WebKitWebProcess.exe, compared
  // without regard to case. A path that does not fit makes swprintf return a negative number, and
  // nothing is terminated.
  if (formed > 0 && QueryFullProcessImageNameW(process, 0, image, &imageUnits) &&
      CompareStringOrdinal(image, -1, expected, -1, TRUE) == CSTR_EQUAL) {
    // TerminateProcess does not wait: true means that the end was started, and the process may
    // exist a little longer.
    terminated = TerminateProcess(process, 31) != FALSE;
  }
  CloseHandle(process);
  return terminated;
}

// The user's flag and the muted-sites rule's flag: which is whose is told
// beside their declarations, since the names are easily swapped.
void setSiteMuted(EngineView* view, bool muted) {
  if (view == nullptr || (view->siteMuted != 0) == muted) return;
  view->siteMuted = muted ? 1 : 0;
  // Either flag alone keeps the page silent. With both set, clearing the site's flag leaves it
  // muted until the tab's flag is cleared too; setTabMuted mirrors this.
  api().WKPageSetMuted(view->page, (muted || view->tabMuted != 0) ? kWKMediaAudioMuted : kWKMediaNoneMuted);
}

void setTabMuted(EngineView* view, bool muted) {
  if (view == nullptr || (view->tabMuted != 0) == muted) return;
  view->tabMuted = muted ? 1 : 0;
  api().WKPageSetMuted(view->page, (muted || view->siteMuted != 0) ? kWKMediaAudioMuted : kWKMediaNoneMuted);
}

bool isTabMuted(EngineView* view) { return view != nullptr && view->tabMuted != 0; }

std::uint32_t mediaStateBits(EngineView* view) {
  if (view == nullptr) return 0;
  // The activity kept in the view is added without a mask, so its bits may lie outside the
  // engine's two.
  return (api().WKPageGetMediaState(view->page) & 0x3u) | view->mediaActivity;
}

bool isMediaActive(EngineView* view) {
  if (view == nullptr) return false;
  // The mask is wider than in mediaStateBits: an engine state of 0x4 alone makes the view active
  // here, while it adds no bit there.
  return ((api().WKPageGetMediaState(view->page) & 0x14Fu) | view->mediaActivity) != 0;
}

// ---- Cookies and website data ---------------------------------------------------------------

bool canDeleteSiteCookies(const EngineNeighbours& neighbours) {
  // The engine function is looked up at run time and may be absent, so its pointer is tested
  // before anything depends on it.
  return engineState().dataStore != nullptr && api().WKWebsiteDataStoreStatisticsDeleteCookiesForTesting != nullptr &&
         !neighbours.hostFacts().isPrivateWindow();
}

bool deleteSiteCookies(const EngineNeighbours& neighbours, const char* address, std::uint64_t requestNumber) {
  // Refused while a general cookie removal is running. On false no completion follows, so the
  // caller must not wait for one.
  if (!canDeleteSiteCookies(neighbours) || engineState().cookieGroupPending != 0 || address == nullptr) return false;
  // The engine reduces an absolute address to its registrable domain; a bare
  // host would delete nothing and still complete.
  if (!isAcceptableAddress(address)) return false;
  WKStringRef text = makeString(address);
  if (text == nullptr) return false;
  void* request = newPendingRequest(neighbours, requestNumber);
  if (request == nullptr) {
    api().WKRelease(text);
    return false;
  }
  // The completion frees the request and resumes the site snapshot under this request number.
  api().WKWebsiteDataStoreStatisticsDeleteCookiesForTesting(engineState().dataStore, text, true, request,
                                                            siteCookiesDeleted);
  api().WKRelease(text);
  return true;
}

std::uint32_t clearWebsiteData(const EngineNeighbours& neighbours, std::uint32_t flags) {
  WKWebsiteDataStoreRef store = engineState().dataStore;
  // Each group has a single counter, so a second run would mix its completions with the first. One
  // busy group refuses the whole call, even if only the other was asked for.
  if (store == nullptr || engineState().cookieGroupPending != 0 || engineState().cacheGroupPending != 0) return 0;
  std::uint32_t started = 0;
  if ((flags & 1) != 0) {
    WKHTTPCookieStoreRef cookies = api().WKWebsiteDataStoreGetHTTPCookieStore(store);
    if (cookies != nullptr) {
      // Must equal the number of removals started below, and is set before them so that an early
      // completion finds it ready. A larger number would not reach 0, the signal would stay out
      // and later calls would be refused.
      engineState().cookieGroupPending = 5;
      started |= 1;
      api().WKHTTPCookieStoreDeleteAllCookies(cookies, contextOf(neighbours), cookieRemovalDone);
      api().WKWebsiteDataStoreRemoveLocalStorage(store, contextOf(neighbours), cookieRemovalDone);
      api().WKWebsiteDataStoreRemoveAllIndexedDatabases(store, contextOf(neighbours), cookieRemovalDone);
      api().WKWebsiteDataStoreRemoveAllServiceWorkerRegistrations(store, contextOf(neighbours), cookieRemovalDone);
      api().WKWebsiteDataStoreRemoveAllFetchCaches(store, contextOf(neighbours), cookieRemovalDone);
    }
  }
  if ((flags & 2) != 0) {
    // One for each of the two cache removals below, under the same rule as the cookie counter.
    engineState().cacheGroupPending = 2;
    started |= 2;
    api().WKWebsiteDataStoreRemoveNetworkCache(store, contextOf(neighbours), cacheRemovalDone);
    api().WKWebsiteDataStoreRemoveMemoryCaches(store, contextOf(neighbours), cacheRemovalDone);
  }
  // The groups really started, which may be fewer than asked for: flags 3 without a cookie store
  // gives 2. A signal follows for each bit returned.
  return started;
}

void clearMemoryCaches() {
  WKWebsiteDataStoreRef store = engineState().dataStore;
  // The engine calls the completion unconditionally: it must not be null.
  if (store != nullptr) api().WKWebsiteDataStoreRemoveMemoryCaches(store, nullptr, nothingToDo);
}

}  // namespace vell
