// Web views: one EngineView per tab that shows a page, created and destroyed
// at the browser core's request, with its page configuration, preferences,
// user agent, script message handlers and page clients; built-in page
// documents, their theme, scripts in a page, showing and hiding.
//
// Everything here runs on the user-interface thread.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "engineapi/engine_entry_points.h"
#include "shell/engine/engine_neighbours.h"

namespace vell {

struct EngineView;

// The responsive-viewport state of a view: what the engine binding uses,
// then the toolbar's own fields.
struct ResponsiveViewportState {
  HWND dialog = nullptr;  // the toolbar; null while the responsive viewport is off
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  RECT viewportRect = {};
  EngineView* owner = nullptr;
  HWND engineWindow = nullptr;  // subclassed while the toolbar exists
  HFONT font = nullptr;
  std::int32_t fontDpi = 0;
};

inline constexpr std::size_t kPluginIdBytes = 96;  // 95 bytes and the terminator

struct EngineView {
  WKViewRef view;
  WKPageRef page;
  WKPreferencesRef preferences;
  HWND hostWindow;
  HWND engineWindow;
  ResponsiveViewportState responsiveViewport;
  std::uint32_t viewportZoomPercent;
  std::uint8_t viewportFit;
  char viewportOwner[kPluginIdBytes];
  WKInspectorRef inspector;
  std::int32_t inspectorPlacement;
  std::uint64_t inspectorOpenDeadline;
  std::uint32_t pickerState;
  std::uint64_t pickerDeadline;
  std::uint32_t pickerProperty;
  std::uint8_t clickSwallowed;
  std::uint8_t inspectorAttached;
  std::uint8_t inspectorWasVisible;
  std::uint8_t siteMuted;  // the tab's own mute (setSiteMuted)
  std::uint8_t tabMuted;   // the muted-sites rule (setTabMuted)
  std::uint8_t resourceClientOn;
  std::uint32_t mediaActivity;
  std::uint64_t navigationCounter;
  std::uint64_t tabId;
  std::int64_t handlerId;
  WKUserContentControllerRef ownContentController;
  char pluginPageId[kPluginIdBytes];
  char* builtinUrl;  // owned; null for a web page
  const EngineNeighbours* neighbours;  // the record given at creation; outlives the view
  EngineView* next;
};

// The view keeps `neighbours`, which must outlive it.
EngineView* createWebView(const EngineNeighbours& neighbours, std::uint64_t tabId, const char* pluginPageId,
                          const char* builtinUrl);
EngineView* createWebPageView(const EngineNeighbours& neighbours, std::uint64_t tabId);
EngineView* createBuiltinPageView(const EngineNeighbours& neighbours, std::uint64_t tabId, const char* pluginPageId,
                                  const char* builtinUrl);
void destroyWebView(EngineView* view);
bool loadBuiltinPage(EngineView* view, const char* body);
void applyPageTheme();
bool runScriptInView(EngineView* view, const char* script);
void showWebView(EngineView* view, bool show);

// ---- View operations -----------------------------------------------------------------
// Each takes the view pointer the browser core keeps in the tab's slot and
// returns at once; results the engine delivers later arrive as callbacks on
// this thread. A null view does nothing and answers false, 0 or "".

bool loadUrl(EngineView* view, const char* url);
void goBack(EngineView* view);
void goForward(EngineView* view);
void reloadPage(EngineView* view);
void reloadFromOrigin(EngineView* view);
// Bit 0 can go back, bit 1 can go forward.
std::uint8_t navigationAbility(EngineView* view);
// "" when there is none or it does not fit whole; capacity 0 writes nothing.
void copyCommittedUrl(EngineView* view, char* out, std::size_t capacity);
// The title cut at a character boundary; the active address "" unless it fits whole.
void copyTitleAndUrl(EngineView* view, char* title, std::size_t titleCapacity, char* url, std::size_t urlCapacity);
void findInPage(EngineView* view, const char* text, bool backwards);
void hideFindResults(EngineView* view);
std::uint32_t getZoomPercent(EngineView* view);
void setZoomPercent(EngineView* view, std::uint32_t percent);
bool isResponsiveViewportOn(EngineView* view);
// +1 session-state object of 1 byte to 2 MiB serialized, else null.
WKTypeRef copySessionState(EngineView* view);
bool restoreSessionState(EngineView* view, WKTypeRef sessionState);
WKTypeRef retainEngineObject(WKTypeRef object);
void releaseEngineObject(WKTypeRef object);
std::uint32_t webProcessId(EngineView* view);
// Ends the view's content process with exit code 31, only when its image is
// the engine's web content process.
bool killWebProcess(EngineView* view);
// The view's two mute flags; the page is muted while either is on. The two
// names are easily read the other way round, so here is which is whose:
// setSiteMuted is the tab's own mute, the user's (the tab and media actions,
// restored with the tab); setTabMuted is the muted-sites rule's flag, set by
// the navigation policy and by the rule when a page commits or the rule or
// its plug-in changes. Nothing but the user's own actions touches the user's
// flag. isTabMuted reads the rule's flag.
void setSiteMuted(EngineView* view, bool muted);
void setTabMuted(EngineView* view, bool muted);
bool isTabMuted(EngineView* view);
std::uint32_t mediaStateBits(EngineView* view);
bool isMediaActive(EngineView* view);
bool requestPageSource(EngineView* view, std::uint64_t requestNumber);
bool isMainResourceHtml(EngineView* view);
bool requestMainResource(EngineView* view, std::uint64_t requestNumber);
// Tab event 11 with "presentation" after the next presentation update.
void callAfterNextPresentation(EngineView* view);
bool canDeleteSiteCookies(const EngineNeighbours& neighbours);
// `address` is the page's absolute address; the engine clears its
// registrable domain with subdomains. False for anything else.
bool deleteSiteCookies(const EngineNeighbours& neighbours, const char* address, std::uint64_t requestNumber);
// Flags 1 cookies and storage, 2 caches; bits of the groups started.
std::uint32_t clearWebsiteData(const EngineNeighbours& neighbours, std::uint32_t flags);
void clearMemoryCaches();
void setDeveloperExtras(bool on);
void layoutWebView(EngineView* view, bool sendSize);
void layoutAllWebViews(bool sendSize);
// The window is a view's engine window or lies inside it: the page itself.
bool isWebViewWindow(HWND window);
// The window is a view's host window or lies inside it: the page, its docked
// inspector and its responsive-viewport toolbar.
bool isInWebViewHost(HWND window);
// Asked for left-button presses, releases and double clicks aimed at a view:
// true withholds the message from the page while the element picker runs.
bool filterPickerClick(HWND window, UINT message);
void tickInspectors(const EngineNeighbours& neighbours);
void tickInspector(EngineView* view, std::uint64_t now);

// Responsive viewport: 0 applied, 1 turned off, 2 refused. A negative fit
// keeps the current one.
std::uint32_t applyResponsiveViewport(EngineView* view, const char* ownerId, std::uint32_t width,
                                      std::uint32_t height, std::int32_t fit);
void setResponsiveViewportSize(EngineView* view, std::uint32_t width, std::uint32_t height);
void setResponsiveViewportFit(EngineView* view, bool fit);
void closeResponsiveViewport(EngineView* view, bool focus);
void resetResponsiveViewports(const EngineNeighbours& neighbours);

// Inspector: panel 0 main, 1 console, 2 resources, 3 element picker;
// placement 0 attached, 1 separate window, 2 current or the preference.
bool showInspector(EngineView* view, std::uint32_t panel, std::uint32_t placement);
bool closeInspector(EngineView* view);
bool isInspectorVisible(EngineView* view);
bool stopElementPicker(EngineView* view);

// The fixed text between a built-in page's head and its body (256 bytes).
extern const char kBuiltinPageMeta[];

// The last handler id given (0 before the first).
std::uint64_t lastHandlerId();

}  // namespace vell
