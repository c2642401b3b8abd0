// Pages and views of the stand-in engine (browser side).
//
// A page owns at most one content process at a time and at most one
// navigation in flight. A navigation goes through the steps a real engine
// takes, each raised as a callback on the browser thread: the navigation
// action policy, the provisional start, the response policy, the commit, the
// state changes, the first paint milestone and the finish; a failure before
// the commit raises the provisional failure with an English description.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engineapi/engine_clients.h"
#include "standin/model/document.h"
#include "standin/model/session_history.h"
#include "standin/webkit/ui_objects.h"
#include "standin/webkit/values.h"

namespace vell::standin {

class WebProcessHost;

// Why a content process ended, as the engine reports it.
enum class TerminationCause { Crash, MemoryLimit, CpuLimit };

struct NavigationRequest {
  std::string url;           // the address to load (the base address for an HTML string)
  bool isHtmlString = false;
  std::string html;
  WKFrameNavigationType type = kWKFrameNavigationTypeOther;
  bool userGesture = false;
  std::optional<std::size_t> historyIndex;  // back/forward/reload/restore: the entry it lands on
  std::string method = "GET";
  bool mainFrame = true;        // false: a child frame's navigation (decided, never loaded)
  bool shouldDownload = false;  // the action asks for a download (an <a download>)
};

class PageObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::Page;
  PageObject(std::uint64_t id, PageConfigurationObject& configuration);
  ~PageObject() override;

  const std::uint64_t id;
  Ref<ContextObject> context;
  Ref<WebsiteDataStoreObject> dataStore;
  Ref<PreferencesObject> preferences;
  Ref<UserContentControllerObject> userContentController;

  WKPageNavigationClientV1 navigationClient{};
  WKPageUIClientV6 uiClient{};
  WKPageStateClientV0 stateClient{};
  WKPageFindClientV0 findClient{};
  WKPageContextMenuClientV2 contextMenuClient{};
  WKPageInjectedBundleClientV0 injectedBundleClient{};
  WKPageResourceLoadClientV0 resourceLoadClient{};

  std::string customUserAgent;  // "" means the engine's own
  WKLayoutMilestones layoutMilestones = 0;
  double zoomFactor = 1.0;
  WKMediaMutedState mutedState = kWKMediaNoneMuted;
  WKMediaState mediaState = 0;
  bool isInWindow = false;
  bool closed = false;
  HWND window = nullptr;  // the view's window

  SessionHistory history;
  std::string committedUrl;
  std::string activeUrl;
  std::string title;
  std::string mimeType;
  std::string source;  // the committed document's bytes
  std::string lastHtmlString;  // the last document handed over as a string
  Document document;
  bool loading = false;

  Ref<FrameObject> mainFrame;  // returned at +0
  Ref<InspectorObject> inspector;

  std::shared_ptr<WebProcessHost> process;
  std::uint64_t processGeneration = 0;
  std::optional<TerminationCause> pendingTermination;  // set by the control port before it kills
  std::optional<std::uint32_t> terminationReason;     // reported instead of the cause's reason
  std::optional<std::size_t> sessionStateSize;        // serialized session state padded or cut to this
  std::optional<DWORD> reportedProcessId;             // answered instead of the content process's id

  struct Navigation {
    std::uint64_t id = 0;
    NavigationRequest request;
    Ref<NavigationObject> object;
    enum class Stage { ActionPolicy, Provisional, ResponsePolicy, Committing, Committed } stage = Stage::ActionPolicy;
    std::string responseUrl;
    Ref<UrlResponseObject> response;  // of a network load, for the resource-load client
  };
  std::optional<Navigation> navigation;
  std::optional<std::string> failNextNavigation;  // set by the control port

  // Starts a navigation (replacing one in flight).
  void navigate(NavigationRequest request);
  void close();
  void ensureProcess();
  void terminateProcess(TerminationCause cause);
  DWORD processId() const;
  std::string userAgent() const;
  void repaint() const;
};

class ViewObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::View;
  ViewObject(std::uint64_t pageId) : Object(kType, pageId) {}
  ~ViewObject() override;
  // The window is the page's (`page->window`): its destruction clears it, so
  // a stale handle is never used.
  Ref<PageObject> page;
};

// Pages by id (browser thread only); nullptr when gone or closed.
PageObject* findPage(std::uint64_t pageId);
std::uint64_t newPageId();
void forEachPage(void (*visit)(PageObject& page, void* context), void* context);

// Delivered on the browser thread by the content process hosts.
void onWebProcessMessage(std::uint64_t pageId, std::uint64_t generation, const std::string& json);
void onWebProcessExit(std::uint64_t pageId, std::uint64_t generation, unsigned long exitCode);

// A message for the page's injected bundle (`toPage`) or for the bundle as a
// whole, sent to the page's content process; dropped when it has none.
void postToInjectedBundle(PageObject& page, std::string_view name, const void* body, bool toPage);
// A message as if the page's bundle had posted it (any bytes, any size): for
// tests of late, oversize or NUL-holding replies. False when the page's
// client does not listen.
bool deliverPageReply(PageObject& page, std::string_view name, std::string_view body);
// The same with any body object (a number, a dictionary); `bodyBytes` for the log.
bool deliverPageReplyObject(PageObject& page, std::string_view name, const Object& body, std::size_t bodyBytes);

// Listener decisions and script-message replies, on the browser thread.
void onPolicyDecision(FramePolicyListenerObject& listener, PolicyDecision decision, int autoplayPolicy);

// A click on the page's link `index` (as a user would: link-clicked, with a
// user gesture). False when there is no such link or its address is unusable.
bool clickLink(PageObject& page, std::size_t index);

// A same-document navigation to the anchor `fragment` of the committed
// page, as a click on an in-page link makes it: the address gains the
// fragment, the back/forward list a new entry, and the navigation client
// hears of it. False while the page is closed, has no committed page or a
// navigation is in flight.
bool navigateToAnchor(PageObject& page, std::string_view fragment);

// The page's media elements start (or stop) playing in its content
// process; its media bits follow when the process reports them. False
// without a content process.
bool setPageMediaPlaying(PageObject& page, bool playing);

// Creates the view's window (a child of `parent`).
HWND createViewWindow(std::uint64_t pageId, const RECT& rect, HWND parent);

// The engine's default user agent.
inline constexpr const char* kStandinUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/605.1.15 (KHTML, like Gecko)";

}  // namespace vell::standin
