/*
 * Creates, links, themes, shows and destroys the engine views. createWebView gathers what it makes
 * in a Creation record, so any failing step can hand everything back, and links the view into the
 * list headed by engineState().viewListHead once nothing more can fail. A null built-in address is
 * what marks a web page: such a view gets the engine state's shared data store and content
 * controller, while a built-in page gets a store of its own in memory. The engine state's context
 * must exist before the first view. destroyWebView undoes the work in a fixed order, starting with
 * the list, which applyPageTheme walks.
 */
#include "shell/engine/web_view.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/engine/engine_loader.h"
#include "shell/engine/page_clients.h"
#include "shell/engine/page_services.h"
#include "shell/engine/script_messages.h"

namespace vell {

// Two meta tags, 256 bytes: the charset and a content security policy that
// keeps built-in pages off the network.
#define VELL_BUILTIN_META                                                                                          \
  "<meta charset=utf-8><meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src "   \
  "'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; connect-src 'none'; frame-src 'none'; base-uri "  \
  "'none'; form-action 'none'; object-src 'none'\">"
// sizeof counts the terminator, hence the minus one. loadBuiltinPage sizes its buffer with 257,
// these 256 bytes and a terminator, so a change of the text must change both numbers.
static_assert(sizeof(VELL_BUILTIN_META) - 1 == 256, "the fixed text is 256 bytes");
const char kBuiltinPageMeta[] = VELL_BUILTIN_META;

namespace {

constexpr char kPluginManagerUrl[] = "vell://plugins/";

const EngineApi& api() { return engineApi(); }

// The newest view becomes the head, so a walk of the list meets views from newest to oldest.
void pushView(EngineView* view) {
  view->next = engineState().viewListHead;
  engineState().viewListHead = view;
}

void unlinkView(EngineView* view) {
  // `link` is the address of the pointer that leads to the current view, so the head and a later
  // view are removed by the same assignment. A view that is not in the list leaves the list as it
  // was.
  for (EngineView** link = &engineState().viewListHead; *link != nullptr; link = &(*link)->next) {
    if (*link == view) {
      *link = view->next;
      break;
    }
  }
  view->next = nullptr;
}

// The copy includes the terminator and comes from malloc, so its owner releases it with std::free.
// Null when the memory runs out.
char* copyText(const char* text) {
  const std::size_t length = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

// What a failed creation made, released in reverse.
struct Creation {
  // Must be set before fail() is called, which reads its fields without a check.
  EngineView* view = nullptr;
  // Set back to null once createWebView has released it, so that fail() cannot release it a second
  // time.
  WKPageConfigurationRef configuration = nullptr;

  // Works at any stage of creation because the view starts zeroed: a field that is still null was
  // not made yet and is skipped. Returns null so that a caller can write `return creation.fail()`.
  EngineView* fail() {
    if (configuration != nullptr) api().WKRelease(configuration);
    if (view->view != nullptr) api().WKRelease(view->view);
    if (view->hostWindow != nullptr) DestroyWindow(view->hostWindow);
    if (view->ownContentController != nullptr) {
      api().WKUserContentControllerRemoveAllUserMessageHandlers(view->ownContentController);
      api().WKRelease(view->ownContentController);
    }
    if (view->preferences != nullptr) api().WKRelease(view->preferences);
    std::free(view->builtinUrl);
    std::free(view);
    return nullptr;
  }
};

// On false the controller may already exist in the view; it is left there for Creation::fail() to
// release.
bool setUpOwnController(EngineView* view, const char* pluginPageId) {
  view->ownContentController = api().WKUserContentControllerCreate();
  if (view->ownContentController == nullptr) return false;
  // The counter is raised before use, so the first id is 1 and 0 means a view without its own
  // controller. An id taken by a creation that later fails is not given again.
  view->handlerId = static_cast<std::int64_t>(++engineState().nextHandlerId);
  if (pluginPageId != nullptr) {
    const std::size_t length = std::strlen(pluginPageId);
    // An id of 95 bytes still fits with its terminator; one of 96 is refused rather than cut.
    if (length >= kPluginIdBytes) return false;
    std::memcpy(view->pluginPageId, pluginPageId, length + 1);
  }
  // Comes last, when the handler id and the plug-in id are already in the view.
  return addBuiltinPageHandlers(view);
}

// Makes the child window that will hold the engine's own window, as large as the content window's
// client area. It has no WS_VISIBLE, so it stays hidden until showWebView. Without a content
// window the creation fails, since a child window needs a parent.
bool createHostWindow(EngineView* view) {
  RECT client = {};
  HWND content = hostFacts(view).contentWindow();
  if (content != nullptr) GetClientRect(content, &client);
  view->hostWindow = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                                     client.right - client.left, client.bottom - client.top, content, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
  return view->hostWindow != nullptr;
}

void noScriptResult(WKTypeRef, WKErrorRef, void*) {}

// True means the script was handed to the engine, not that it ran without error: the result goes
// to noScriptResult, which drops it. False when the engine lacks WKDictionaryCreate or an argument
// could not be made.
bool runScript(WKPageRef page, const char* script) {
  if (api().WKDictionaryCreate == nullptr) return false;
  WKStringRef text = api().WKStringCreateWithUTF8CString(script);
  if (text == nullptr) return false;
  // An empty arguments dictionary: a null one crashes the content process.
  WKDictionaryRef arguments = api().WKDictionaryCreate(nullptr, nullptr, 0);
  if (arguments == nullptr) {
    api().WKRelease(text);
    return false;
  }
  api().WKPageCallAsyncJavaScriptWithoutUserGesture(page, text, arguments, nullptr, nullptr, noScriptResult);
  api().WKRelease(arguments);
  api().WKRelease(text);
  return true;
}

}  // namespace

std::uint64_t lastHandlerId() { return engineState().nextHandlerId; }

EngineView* createWebView(const EngineNeighbours& neighbours, std::uint64_t tabId, const char* pluginPageId,
                          const char* builtinUrl) {
  EngineState& state = engineState();
  if (state.context == nullptr) return nullptr;
  Creation creation;
  // Zeroed memory runs no member initialisers. Those of ResponsiveViewportState are all null or
  // zero, so the result is the same, but a non-zero default added there would have no effect here.
  creation.view = static_cast<EngineView*>(std::calloc(1, sizeof(EngineView)));
  if (creation.view == nullptr) return nullptr;
  EngineView* view = creation.view;
  view->tabId = tabId;
  view->neighbours = &neighbours;

  creation.configuration = api().WKPageConfigurationCreate();
  if (creation.configuration == nullptr) return creation.fail();
  api().WKPageConfigurationSetContext(creation.configuration, state.context);

  const bool webPage = builtinUrl == nullptr;
  if (webPage) {
    api().WKPageConfigurationSetWebsiteDataStore(creation.configuration, state.dataStore);
    api().WKPageConfigurationSetUserContentController(creation.configuration, state.contentController);
  } else {
    view->builtinUrl = copyText(builtinUrl);
    if (view->builtinUrl == nullptr) return creation.fail();
    // Each built-in view gets a separate store that is not written to disk, so it shares no
    // cookies or storage with web pages.
    WKWebsiteDataStoreRef store = api().WKWebsiteDataStoreCreateNonPersistentDataStore();
    if (store == nullptr) return creation.fail();
    api().WKPageConfigurationSetWebsiteDataStore(creation.configuration, store);
    api().WKRelease(store);
    if (pluginPageId != nullptr || std::strcmp(builtinUrl, kPluginManagerUrl) == 0) {
      if (!setUpOwnController(view, pluginPageId)) return creation.fail();
      api().WKPageConfigurationSetUserContentController(creation.configuration, view->ownContentController);
    }
  }

  view->preferences = api().WKPreferencesCreate();
  if (view->preferences == nullptr) return creation.fail();
  api().WKPreferencesSetJavaScriptCanOpenWindowsAutomatically(view->preferences, webPage);
  if (webPage && state.developerExtras != 0) api().WKPreferencesSetDeveloperExtrasEnabled(view->preferences, true);
  api().WKPageConfigurationSetPreferences(creation.configuration, view->preferences);

  // The host window has to exist first: it is the parent of the engine's view and its client area
  // gives the view's size.
  if (!createHostWindow(view)) return creation.fail();
  RECT rect = {};
  GetClientRect(view->hostWindow, &rect);
  view->view = api().WKViewCreate(rect, creation.configuration, view->hostWindow);
  if (view->view == nullptr) return creation.fail();
  // The page is borrowed from the view, which is why destroyWebView closes it but releases the
  // view alone.
  view->page = api().WKViewGetPage(view->view);
  view->engineWindow = api().WKViewGetWindow(view->view);
  if (view->page == nullptr || view->engineWindow == nullptr) return creation.fail();

  api().WKRelease(creation.configuration);
  creation.configuration = nullptr;
  if (webPage) {
    WKStringRef userAgent = api().WKStringCreateWithUTF8CString(kWebPageUserAgent);
    // A missing user agent string does not fail the creation; the page then keeps the engine's
    // default one.
    if (userAgent != nullptr) {
      api().WKPageSetCustomUserAgent(view->page, userAgent);
      api().WKRelease(userAgent);
    }
  }
  // No step after this one fails, so fail() never has to take a view out of the list.
  pushView(view);
  installPageClients(view);
  api().WKPageListenForLayoutMilestones(view->page, kWKDidFirstVisuallyNonEmptyLayout);
  api().WKViewSetIsInWindow(view->view, true);
  // SW_SHOWNA shows without activating, so a new view does not take the focus.
  ShowWindow(view->engineWindow, IsWindowVisible(view->hostWindow) ? SW_SHOWNA : SW_HIDE);
  return view;
}

EngineView* createWebPageView(const EngineNeighbours& neighbours, std::uint64_t tabId) {
  return createWebView(neighbours, tabId, nullptr, nullptr);
}

EngineView* createBuiltinPageView(const EngineNeighbours& neighbours, std::uint64_t tabId, const char* pluginPageId,
                                  const char* builtinUrl) {
  // createWebView would take a null address for a web page and give the view the shared store and
  // controller.
  if (builtinUrl == nullptr) return nullptr;
  return createWebView(neighbours, tabId, pluginPageId, builtinUrl);
}

void destroyWebView(EngineView* view) {
  if (view == nullptr) return;
  // Done first, so that a walk of the list during the steps below no longer meets a half-destroyed
  // view.
  unlinkView(view);
  if (view->ownContentController != nullptr) {
    api().WKUserContentControllerRemoveAllUserMessageHandlers(view->ownContentController);
    api().WKRelease(view->ownContentController);
    view->ownContentController = nullptr;
  }
  removePageClients(view);
  if (view->inspector != nullptr) api().WKInspectorClose(view->inspector);
  // A window property has to be removed while its window exists, so this comes before
  // DestroyWindow.
  if (view->pickerProperty != 0) RemovePropW(view->engineWindow, L"VellInspectorPickerState");
  if (view->responsiveViewport.dialog != nullptr) {
    pageServices(view).destroyResponsiveViewportDialog(view);
    view->responsiveViewport.dialog = nullptr;
  }
  api().WKPageClose(view->page);
  // Takes the engine window down too, as a child of the host window. The page was closed before,
  // and the view's memory goes last because the steps above read it.
  DestroyWindow(view->hostWindow);
  api().WKRelease(view->view);
  api().WKRelease(view->preferences);
  std::free(view->builtinUrl);
  std::free(view);
}

bool loadBuiltinPage(EngineView* view, const char* body) {
  if (view == nullptr || view->builtinUrl == nullptr || body == nullptr) return false;
  const HostFacts& host = hostFacts(view);
  char head[80];
  const int headLength =
      std::snprintf(head, sizeof head, "<!doctype html><html data-vell-theme=%s data-vell-focus-mode=%s>",
                    host.isDarkTheme() ? "dark" : "light", host.isFocusMode() ? "true" : "false");
  // The longest head, with "light" and "false", is 70 characters and fits; the check guards later
  // changes of the format, since a cut tag would spoil the document.
  if (headLength < 0 || static_cast<std::size_t>(headLength) >= sizeof head) return false;
  // For example, a 70-byte head and a 1,000-byte body need 70 + 1,000 + 257 = 1,327 bytes.
  const std::size_t size = static_cast<std::size_t>(headLength) + std::strlen(body) + 257;
  char* document = static_cast<char*>(std::malloc(size));
  if (document == nullptr) return false;
  std::snprintf(document, size, "%s%s%s", head, kBuiltinPageMeta, body);
  WKStringRef html = api().WKStringCreateWithUTF8CString(document);
  std::free(document);
  WKURLRef base = api().WKURLCreateWithUTF8CString(view->builtinUrl);
  // Either object may be missing, so each is released under its own check. True means the load was
  // started, not that it finished.
  const bool made = html != nullptr && base != nullptr;
  if (made) api().WKPageLoadHTMLString(view->page, html, base);
  if (html != nullptr) api().WKRelease(html);
  if (base != nullptr) api().WKRelease(base);
  return made;
}

void applyPageTheme() {
  for (EngineView* view = engineState().viewListHead; view != nullptr; view = view->next) {
    if (view->responsiveViewport.dialog != nullptr) {
      RedrawWindow(view->hostWindow, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
    }
    if (view->builtinUrl == nullptr) continue;
    const HostFacts& host = hostFacts(view);
    char script[160];
    // The dataset names vellTheme and vellFocusMode are the attributes data-vell-theme and
    // data-vell-focus-mode that loadBuiltinPage writes. Changing them in place avoids a reload,
    // which would lose the page's state. The longest script is 89 characters.
    std::snprintf(script, sizeof script,
                  "Object.assign(document.documentElement.dataset,{vellTheme:'%s',vellFocusMode:'%s'})",
                  host.isDarkTheme() ? "dark" : "light", host.isFocusMode() ? "true" : "false");
    runScript(view->page, script);
  }
}

bool runScriptInView(EngineView* view, const char* script) {
  if (view == nullptr || script == nullptr) return false;
  return runScript(view->page, script);
}

void showWebView(EngineView* view, bool show) {
  if (view == nullptr) return;
  if (!show) {
    // The element picker must not go on running in a page the user can no longer see.
    if (view->inspector != nullptr) stopElementPicker(view);
    ShowWindow(view->engineWindow, SW_HIDE);
  }
  ShowWindow(view->hostWindow, show ? SW_SHOWNA : SW_HIDE);
  if (show) {
    ShowWindow(view->engineWindow, SW_SHOWNA);
    HWND main = hostFacts(view).mainWindow();
    // The focus moves only while the main window is in the foreground, so showing a tab does not
    // pull the keyboard from another program.
    if (main != nullptr && GetForegroundWindow() == main) SetFocus(view->engineWindow);
  }
}

}  // namespace vell
