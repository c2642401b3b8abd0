#include "standin/webkit/page.h"

#include <map>

#include "common/json.h"
#include "common/text.h"
#include "standin/model/document_json.h"
#include "standin/model/json_build.h"
#include "standin/model/text_codec.h"
#include "standin/model/url.h"
#include "standin/webkit/control_server.h"
#include "standin/webkit/dispatcher.h"
#include "standin/webkit/downloads.h"
#include "standin/webkit/message_body.h"
#include "standin/webkit/web_process_host.h"

namespace vell::standin {
namespace {

std::map<std::uint64_t, PageObject*> gPages;  // browser thread only
std::uint64_t gLastPageId = 0;
std::uint64_t gLastNavigationId = 0;

constexpr UINT kCrashExitCode = 0xC0000005;
constexpr UINT kOutOfMemoryExitCode = 0xC0000017;
constexpr UINT kCpuLimitExitCode = 0xC000012D;
constexpr int kCancelledCode = -999;
constexpr int kFrameLoadInterruptedCode = 102;
constexpr std::size_t kMaxFrameArena = 512u << 20;

// ---- Callbacks -------------------------------------------------------------

LogEntry callbackLine(const PageObject& page, std::string_view name, std::uint64_t navigationId = 0) {
  LogEntry line("callback", name);
  line.page(page.id);
  if (navigationId != 0) line.unsignedNumber("navigation", navigationId);
  return line;
}

WKPageRef pageRef(const PageObject& page) { return toRef<WKPageRef>(&page); }

// The navigation in flight, when it is still `navigationId`.
PageObject::Navigation* currentNavigation(PageObject& page, std::uint64_t navigationId) {
  if (page.closed || !page.navigation || page.navigation->id != navigationId) return nullptr;
  return &*page.navigation;
}

enum class StateField { IsLoading, Title, ActiveUrl, CanGoBack, CanGoForward, EstimatedProgress };

void stateCallback(PageObject& page, StateField field, bool did) {
  const WKPageStateClientV0& client = page.stateClient;
  void (*callback)(const void*) = nullptr;
  std::string_view name;
  switch (field) {
    case StateField::IsLoading:
      callback = did ? client.didChangeIsLoading : client.willChangeIsLoading;
      name = did ? "didChangeIsLoading" : "willChangeIsLoading";
      break;
    case StateField::Title:
      callback = did ? client.didChangeTitle : client.willChangeTitle;
      name = did ? "didChangeTitle" : "willChangeTitle";
      break;
    case StateField::ActiveUrl:
      callback = did ? client.didChangeActiveURL : client.willChangeActiveURL;
      name = did ? "didChangeActiveURL" : "willChangeActiveURL";
      break;
    case StateField::CanGoBack:
      callback = did ? client.didChangeCanGoBack : client.willChangeCanGoBack;
      name = did ? "didChangeCanGoBack" : "willChangeCanGoBack";
      break;
    case StateField::CanGoForward:
      callback = did ? client.didChangeCanGoForward : client.willChangeCanGoForward;
      name = did ? "didChangeCanGoForward" : "willChangeCanGoForward";
      break;
    case StateField::EstimatedProgress:
      callback = did ? client.didChangeEstimatedProgress : client.willChangeEstimatedProgress;
      name = did ? "didChangeEstimatedProgress" : "willChangeEstimatedProgress";
      break;
  }
  if (page.closed || callback == nullptr) return;
  callbackLine(page, name).emit();
  callback(client.base.clientInfo);
}

// Raises the will/did pair around `change` when `changes` is true.
template <typename Change>
void changeState(PageObject& page, StateField field, bool changes, Change&& change) {
  if (!changes) return;
  stateCallback(page, field, false);
  change();
  stateCallback(page, field, true);
}

void setLoading(PageObject& page, bool loading) {
  changeState(page, StateField::IsLoading, page.loading != loading, [&] { page.loading = loading; });
}

void setActiveUrl(PageObject& page, const std::string& url) {
  changeState(page, StateField::ActiveUrl, page.activeUrl != url, [&] { page.activeUrl = url; });
}

// ---- The page's resource-load client (its client info comes first) -------------

void resourceRequestSent(PageObject& page, const std::string& url) {
  const WKPageResourceLoadClientV0& client = page.resourceLoadClient;
  if (page.closed || client.didSendRequest == nullptr) return;
  Ref<UrlRequestObject> request = Ref<UrlRequestObject>::adopt(makeObject<UrlRequestObject>(url, "GET", page.id));
  callbackLine(page, "resourceDidSendRequest").text("url", url).emit();
  client.didSendRequest(client.base.clientInfo, pageRef(page), toRef<WKURLRequestRef>(request.get()));
}

Ref<UrlResponseObject> resourceResponseObject(const PageObject& page, const std::string& url, int status,
                                              const std::string& mimeType) {
  Ref<UrlResponseObject> response = Ref<UrlResponseObject>::adopt(makeObject<UrlResponseObject>(page.id));
  response->url = url;
  response->status = status;
  response->mimeType = mimeType;
  return response;
}

void resourceResponseReceived(PageObject& page, const UrlResponseObject& response) {
  const WKPageResourceLoadClientV0& client = page.resourceLoadClient;
  if (page.closed || client.didReceiveResponse == nullptr) return;
  Ref<UrlObject> url = Ref<UrlObject>::adopt(makeUrl(response.url, page.id));
  callbackLine(page, "resourceDidReceiveResponse").text("url", response.url).number("status", response.status).emit();
  client.didReceiveResponse(client.base.clientInfo, pageRef(page), toRef<WKURLRef>(url.get()),
                            toRef<WKURLResponseRef>(&response));
}

// `response` may be null (nothing came back); `errorDescription` empty for success.
void resourceCompleted(PageObject& page, const std::string& url, const UrlResponseObject* response,
                       const std::string& errorDescription) {
  const WKPageResourceLoadClientV0& client = page.resourceLoadClient;
  if (page.closed || client.didCompleteWithError == nullptr) return;
  Ref<UrlObject> address = Ref<UrlObject>::adopt(makeUrl(url, page.id));
  Ref<ErrorObject> error;
  if (!errorDescription.empty()) {
    error = Ref<ErrorObject>::adopt(makeObject<ErrorObject>("NSURLErrorDomain", -1004, errorDescription, url, page.id));
  }
  callbackLine(page, "resourceDidComplete").text("url", url).flag("error", static_cast<bool>(error)).emit();
  client.didCompleteWithError(client.base.clientInfo, pageRef(page), toRef<WKURLRef>(address.get()),
                              toRef<WKURLResponseRef>(response), toRef<WKErrorRef>(error.get()));
}

// ---- Navigation steps -------------------------------------------------------

void sendToProcess(PageObject& page, std::string json) {
  if (page.process) page.process->send(std::move(json));
}

std::string navigationMessage(std::string_view type, std::uint64_t navigationId) {
  return buildJson([&](json::Writer& writer) {
    writer.beginObject();
    writer.key("type");
    writer.string(type);
    writer.key("navigation");
    writer.unsignedInteger(navigationId);
    writer.endObject();
  });
}

void raiseProvisionalFailure(PageObject& page, std::uint64_t navigationId, Ref<NavigationObject> navigation,
                             std::string description, int code, std::string url) {
  Ref<PageObject> keep = Ref<PageObject>::retain(&page);
  LogEntry("event", "provisionalNavigationFailed")
      .page(page.id)
      .unsignedNumber("navigation", navigationId)
      .number("code", code)
      .text("description", description)
      .text("url", url)
      .emit();
  setLoading(page, false);
  setActiveUrl(page, page.committedUrl);
  if (page.navigationClient.didFailProvisionalNavigation != nullptr && !page.closed) {
    Ref<ErrorObject> error = Ref<ErrorObject>::adopt(
        makeObject<ErrorObject>(code == kCancelledCode ? "NSURLErrorDomain" : "WebKitErrorDomain", code,
                                description, url, page.id));
    callbackLine(page, "didFailProvisionalNavigation", navigationId).text("description", description).emit();
    page.navigationClient.didFailProvisionalNavigation(pageRef(page), toRef<WKNavigationRef>(navigation.get()),
                                                       toRef<WKErrorRef>(error.get()), nullptr,
                                                       page.navigationClient.base.clientInfo);
  }
}

// Fails the navigation in flight before its commit.
void failProvisional(PageObject& page, std::uint64_t navigationId, std::string description, int code) {
  PageObject::Navigation* navigation = currentNavigation(page, navigationId);
  if (navigation == nullptr) return;
  Ref<NavigationObject> object = navigation->object;
  std::string url = navigation->request.url;
  const bool requestSent = !navigation->request.isHtmlString && navigation->stage != PageObject::Navigation::Stage::ActionPolicy;
  page.navigation.reset();
  if (requestSent) resourceCompleted(page, url, nullptr, description);
  sendToProcess(page, navigationMessage("cancel", navigationId));
  raiseProvisionalFailure(page, navigationId, std::move(object), std::move(description), code, std::move(url));
}

bool canShowMimeType(std::string_view mimeType) {
  return mimeType == "text/html" || mimeType == "text/plain" || mimeType == "application/xhtml+xml" ||
         mimeType.substr(0, 6) == "image/" || mimeType == "text/css" || mimeType == "text/javascript";
}

Ref<FramePolicyListenerObject> makeListener(PageObject& page, std::uint64_t navigationId, PolicyStage stage) {
  return Ref<FramePolicyListenerObject>::adopt(makeObject<FramePolicyListenerObject>(page.id, navigationId, stage));
}

void raiseActionPolicy(std::uint64_t pageId, std::uint64_t navigationId) {
  PageObject* page = findPage(pageId);
  if (page == nullptr) return;
  PageObject::Navigation* navigation = currentNavigation(*page, navigationId);
  if (navigation == nullptr || navigation->stage != PageObject::Navigation::Stage::ActionPolicy) return;
  Ref<PageObject> keep = Ref<PageObject>::retain(page);
  Ref<NavigationActionObject> action = Ref<NavigationActionObject>::adopt(makeObject<NavigationActionObject>(pageId));
  action->request = Ref<UrlRequestObject>::adopt(
      makeObject<UrlRequestObject>(navigation->request.url, navigation->request.method, pageId));
  action->targetFrame =
      Ref<FrameInfoObject>::adopt(makeObject<FrameInfoObject>(pageId, navigation->request.mainFrame));
  action->navigationType = navigation->request.type;
  action->userGesture = navigation->request.userGesture;
  action->shouldPerformDownload = navigation->request.shouldDownload;
  Ref<FramePolicyListenerObject> listener = makeListener(*page, navigationId, PolicyStage::NavigationAction);
  if (page->navigationClient.decidePolicyForNavigationAction == nullptr) {
    onPolicyDecision(*listener, PolicyDecision::Use, -1);
    return;
  }
  callbackLine(*page, "decidePolicyForNavigationAction", navigationId)
      .text("url", navigation->request.url)
      .unsignedNumber("navigationType", navigation->request.type)
      .flag("userGesture", navigation->request.userGesture)
      .flag("mainFrame", navigation->request.mainFrame)
      .flag("download", navigation->request.shouldDownload)
      .text("method", navigation->request.method)
      .emit();
  page->navigationClient.decidePolicyForNavigationAction(
      pageRef(*page), toRef<WKNavigationActionRef>(action.get()), toRef<WKFramePolicyListenerRef>(listener.get()),
      nullptr, page->navigationClient.base.clientInfo);
}

void beginProvisional(PageObject& page, std::uint64_t navigationId) {
  PageObject::Navigation* navigation = currentNavigation(page, navigationId);
  if (navigation == nullptr) return;
  navigation->stage = PageObject::Navigation::Stage::Provisional;
  Ref<PageObject> keep = Ref<PageObject>::retain(&page);
  page.ensureProcess();
  setLoading(page, true);
  setActiveUrl(page, navigation->request.url);
  if (currentNavigation(page, navigationId) == nullptr) return;
  if (page.navigationClient.didStartProvisionalNavigation != nullptr) {
    callbackLine(page, "didStartProvisionalNavigation", navigationId).text("url", navigation->request.url).emit();
    page.navigationClient.didStartProvisionalNavigation(pageRef(page), toRef<WKNavigationRef>(navigation->object.get()),
                                                        nullptr, page.navigationClient.base.clientInfo);
  }
  navigation = currentNavigation(page, navigationId);
  if (navigation == nullptr) return;
  if (page.failNextNavigation) {
    std::string description = std::move(*page.failNextNavigation);
    page.failNextNavigation.reset();
    postTask([pageId = page.id, navigationId, description] {
      if (PageObject* target = findPage(pageId)) failProvisional(*target, navigationId, description, -1);
    });
    return;
  }
  if (!page.process) {
    postTask([pageId = page.id, navigationId] {
      if (PageObject* target = findPage(pageId)) {
        failProvisional(*target, navigationId, "The web content process could not be started.", -1);
      }
    });
    return;
  }
  if (!navigation->request.isHtmlString) {
    resourceRequestSent(page, navigation->request.url);
    navigation = currentNavigation(page, navigationId);
    if (navigation == nullptr) return;
  }
  const NavigationRequest& request = navigation->request;
  sendToProcess(page, buildJson([&](json::Writer& writer) {
    writer.beginObject();
    writer.key("type");
    writer.string(request.isHtmlString ? "loadHtml" : "load");
    writer.key("navigation");
    writer.unsignedInteger(navigationId);
    writer.key("url");
    writer.string(wellFormedUtf8(request.url));
    writer.key("userAgent");
    writer.string(wellFormedUtf8(page.userAgent()));
    if (request.isHtmlString) {
      writer.key("html");
      writer.string(wellFormedUtf8(request.html));
    }
    writer.endObject();
  }));
}

void raiseResponsePolicy(PageObject& page, std::uint64_t navigationId, Ref<UrlResponseObject> response) {
  PageObject::Navigation* navigation = currentNavigation(page, navigationId);
  if (navigation == nullptr) return;
  navigation->stage = PageObject::Navigation::Stage::ResponsePolicy;
  navigation->responseUrl = response->url;
  Ref<PageObject> keep = Ref<PageObject>::retain(&page);
  Ref<NavigationResponseObject> navigationResponse =
      Ref<NavigationResponseObject>::adopt(makeObject<NavigationResponseObject>(page.id));
  navigationResponse->canShowMimeType = canShowMimeType(response->mimeType);
  navigationResponse->response = response;
  Ref<FramePolicyListenerObject> listener = makeListener(page, navigationId, PolicyStage::NavigationResponse);
  if (page.navigationClient.decidePolicyForNavigationResponse == nullptr) {
    onPolicyDecision(*listener, response->attachment ? PolicyDecision::Download : PolicyDecision::Use, -1);
    return;
  }
  callbackLine(page, "decidePolicyForNavigationResponse", navigationId)
      .text("url", response->url)
      .number("status", response->status)
      .text("mimeType", response->mimeType)
      .flag("attachment", response->attachment)
      .emit();
  page.navigationClient.decidePolicyForNavigationResponse(
      pageRef(page), toRef<WKNavigationResponseRef>(navigationResponse.get()),
      toRef<WKFramePolicyListenerRef>(listener.get()), nullptr, page.navigationClient.base.clientInfo);
}

void createStorageFolder(WebsiteDataStoreObject& store) {
  if (!store.persistent || store.storageCreated || store.paths.generalStorageDirectory.empty()) return;
  store.storageCreated = true;
  std::u16string path;
  if (!utf16FromUtf8(store.paths.generalStorageDirectory, path)) return;
  const BOOL created = CreateDirectoryW(reinterpret_cast<const wchar_t*>(path.c_str()), nullptr);
  LogEntry("event", "websiteDataFolderCreated")
      .text("path", store.paths.generalStorageDirectory)
      .flag("created", created != FALSE)
      .emit();
}

void commitNavigation(PageObject& page, std::uint64_t navigationId, Document document, std::string source,
                      std::string mimeType) {
  PageObject::Navigation* navigation = currentNavigation(page, navigationId);
  if (navigation == nullptr || navigation->stage != PageObject::Navigation::Stage::Committing) return;
  navigation->stage = PageObject::Navigation::Stage::Committed;
  Ref<PageObject> keep = Ref<PageObject>::retain(&page);
  Ref<NavigationObject> object = navigation->object;
  const NavigationRequest request = navigation->request;
  const std::string url = navigation->responseUrl.empty() ? request.url : navigation->responseUrl;

  if (navigation->response) {
    Ref<UrlResponseObject> response = navigation->response;
    resourceCompleted(page, url, response.get(), "");
    navigation = currentNavigation(page, navigationId);
    if (navigation == nullptr) return;
  }
  page.committedUrl = url;
  page.mimeType = std::move(mimeType);
  page.source = std::move(source);
  page.document = std::move(document);
  if (page.dataStore) createStorageFolder(*page.dataStore);
  page.repaint();
  LogEntry("event", "navigationCommitted").page(page.id).unsignedNumber("navigation", navigationId).text("url", url).emit();
  if (page.navigationClient.didCommitNavigation != nullptr) {
    callbackLine(page, "didCommitNavigation", navigationId).text("url", url).emit();
    page.navigationClient.didCommitNavigation(pageRef(page), toRef<WKNavigationRef>(object.get()), nullptr,
                                              page.navigationClient.base.clientInfo);
  }
  if (currentNavigation(page, navigationId) == nullptr) return;

  // The state the commit changed: title, active address, back/forward list.
  const std::string newTitle = page.document.title;
  changeState(page, StateField::Title, page.title != newTitle, [&] { page.title = newTitle; });
  setActiveUrl(page, url);
  SessionHistory history = page.history;
  if (request.historyIndex && *request.historyIndex < history.entries.size()) {
    history.current = *request.historyIndex;
    history.entries[history.current] = {url, newTitle};
  } else {
    history.push({url, newTitle});
  }
  const bool backChanges = history.canGoBack() != page.history.canGoBack();
  const bool forwardChanges = history.canGoForward() != page.history.canGoForward();
  if (backChanges) stateCallback(page, StateField::CanGoBack, false);
  if (forwardChanges) stateCallback(page, StateField::CanGoForward, false);
  page.history = std::move(history);
  if (backChanges) stateCallback(page, StateField::CanGoBack, true);
  if (forwardChanges) stateCallback(page, StateField::CanGoForward, true);
  if (currentNavigation(page, navigationId) == nullptr) return;

  // First paint.
  WKPageRenderingProgressEvents events = page.layoutMilestones & kWKDidFirstLayout;
  const bool visuallyNonEmpty = !page.document.text.empty() || !page.document.title.empty() ||
                                !page.document.links.empty() || !page.document.media.empty();
  if (visuallyNonEmpty) events |= page.layoutMilestones & kWKDidFirstVisuallyNonEmptyLayout;
  if (events != 0 && page.navigationClient.renderingProgressDidChange != nullptr) {
    callbackLine(page, "renderingProgressDidChange", navigationId).unsignedNumber("events", events).emit();
    page.navigationClient.renderingProgressDidChange(pageRef(page), events, nullptr,
                                                     page.navigationClient.base.clientInfo);
  }
}

void finishNavigation(PageObject& page, std::uint64_t navigationId) {
  PageObject::Navigation* navigation = currentNavigation(page, navigationId);
  if (navigation == nullptr || navigation->stage != PageObject::Navigation::Stage::Committed) return;
  Ref<PageObject> keep = Ref<PageObject>::retain(&page);
  Ref<NavigationObject> object = navigation->object;
  if (page.navigationClient.didFinishDocumentLoad != nullptr) {
    callbackLine(page, "didFinishDocumentLoad", navigationId).emit();
    page.navigationClient.didFinishDocumentLoad(pageRef(page), toRef<WKNavigationRef>(object.get()), nullptr,
                                                page.navigationClient.base.clientInfo);
  }
  if (currentNavigation(page, navigationId) == nullptr) return;
  page.navigation.reset();
  LogEntry("event", "navigationFinished").page(page.id).unsignedNumber("navigation", navigationId).emit();
  setLoading(page, false);
  if (page.navigationClient.didFinishNavigation != nullptr && !page.closed) {
    callbackLine(page, "didFinishNavigation", navigationId).text("url", page.committedUrl).emit();
    page.navigationClient.didFinishNavigation(pageRef(page), toRef<WKNavigationRef>(object.get()), nullptr,
                                              page.navigationClient.base.clientInfo);
  }
}

std::string_view textMember(const json::Value& message, std::string_view name) {
  const json::Value* value = message.find(name);
  return value != nullptr && value->isString() ? value->string() : std::string_view{};
}

std::int64_t numberMember(const json::Value& message, std::string_view name, std::int64_t fallback) {
  const json::Value* value = message.find(name);
  if (value == nullptr) return fallback;
  auto read = json::readInteger<std::int64_t>(*value);
  return read ? *read : fallback;
}

bool flagMember(const json::Value& message, std::string_view name) {
  const json::Value* value = message.find(name);
  return value != nullptr && value->isBool() && value->boolean();
}

// A message the bundle posted to its page: the page's injected-bundle client
// gets the name and body at +0.
void deliverBundlePageMessage(PageObject& page, const json::Value& message) {
  const std::string_view name = textMember(message, "name");
  Ref<StringObject> nameObject = Ref<StringObject>::adopt(makeString(name, page.id));
  Ref<Object> body = Ref<Object>::adopt(readMessageBody(message, page.id));
  if (page.injectedBundleClient.didReceiveMessageFromInjectedBundle == nullptr) {
    LogEntry("event", "bundlePageMessageUnheard").page(page.id).text("messageName", name).emit();
    return;
  }
  callbackLine(page, "didReceiveMessageFromInjectedBundle")
      .text("messageName", name)
      .text("body", describeReference(body.get()))
      .emit();
  page.injectedBundleClient.didReceiveMessageFromInjectedBundle(
      pageRef(page), toRef<WKStringRef>(nameObject.get()), toRef<WKTypeRef>(body.get()),
      page.injectedBundleClient.base.clientInfo);
}

}  // namespace

bool deliverPageReply(PageObject& page, std::string_view name, std::string_view body) {
  Ref<StringObject> bodyObject = Ref<StringObject>::adopt(makeString(body, page.id));
  return deliverPageReplyObject(page, name, *bodyObject, body.size());
}

bool deliverPageReplyObject(PageObject& page, std::string_view name, const Object& body, std::size_t bodyBytes) {
  if (page.injectedBundleClient.didReceiveMessageFromInjectedBundle == nullptr) return false;
  Ref<StringObject> nameObject = Ref<StringObject>::adopt(makeString(name, page.id));
  callbackLine(page, "didReceiveMessageFromInjectedBundle")
      .text("messageName", name)
      .text("bodyType", objectTypeName(body.type()))
      .unsignedNumber("bodyBytes", bodyBytes)
      .flag("fromControl", true)
      .emit();
  page.injectedBundleClient.didReceiveMessageFromInjectedBundle(
      pageRef(page), toRef<WKStringRef>(nameObject.get()), toRef<WKTypeRef>(&body),
      page.injectedBundleClient.base.clientInfo);
  return true;
}

void postToInjectedBundle(PageObject& page, std::string_view name, const void* body, bool toPage) {
  if (!page.process) {
    LogEntry("event", "bundleMessageDropped").page(page.id).text("messageName", name)
        .text("reason", "no content process").emit();
    return;
  }
  // Taken once, outside the writer: the JSON may be written again in a larger buffer.
  const auto onceResults = toPage ? takeOnceScriptResults() : std::vector<std::pair<std::string, std::string>>{};
  page.process->send(buildJson([&](json::Writer& writer) {
    writer.beginObject();
    writer.key("type");
    writer.string(toPage ? "pageMessage" : "bundleMessage");
    writer.key("name");
    writer.string(wellFormedUtf8(name));
    writeMessageBody(writer, body);
    if (toPage) {
      // The content process answers scripts with the results a test set.
      writer.key("scriptResults");
      writer.beginArray();
      for (const auto& [needle, value] : scriptResults()) {
        writer.beginArray();
        writer.string(wellFormedUtf8(needle));
        writer.string(wellFormedUtf8(value));
        writer.endArray();
      }
      writer.endArray();
      writer.key("onceResults");
      writer.beginArray();
      for (const auto& [needle, value] : onceResults) {
        writer.beginArray();
        writer.string(wellFormedUtf8(needle));
        writer.string(wellFormedUtf8(value));
        writer.endArray();
      }
      writer.endArray();
    }
    writer.endObject();
  }));
}

// ---- Pages -------------------------------------------------------------------

PageObject::PageObject(std::uint64_t id, PageConfigurationObject& configuration)
    : Object(kType, id), id(id), context(configuration.context), dataStore(configuration.dataStore),
      preferences(configuration.preferences), userContentController(configuration.userContentController) {
  mainFrame = Ref<FrameObject>::adopt(makeObject<FrameObject>(id));
  gPages[id] = this;
}

PageObject::~PageObject() {
  if (!closed) close();
  gPages.erase(id);
}

void PageObject::navigate(NavigationRequest request) {
  if (closed) return;
  if (navigation) {
    // A navigation that had started is reported as cancelled, later, as the
    // engine does.
    const bool started = navigation->stage != Navigation::Stage::ActionPolicy &&
                         navigation->stage != Navigation::Stage::Committed;
    const std::uint64_t oldId = navigation->id;
    Ref<NavigationObject> oldObject = navigation->object;
    std::string oldUrl = navigation->request.url;
    navigation.reset();
    sendToProcess(*this, navigationMessage("cancel", oldId));
    if (started) {
      postTask([pageId = id, oldId, oldObject, oldUrl] {
        if (PageObject* page = findPage(pageId)) {
          raiseProvisionalFailure(*page, oldId, oldObject, "cancelled", kCancelledCode, oldUrl);
        }
      });
    }
  }
  Navigation next;
  next.id = ++gLastNavigationId;
  next.request = std::move(request);
  next.object = Ref<NavigationObject>::adopt(makeObject<NavigationObject>(id, next.id));
  LogEntry("event", "navigationRequested")
      .page(id)
      .unsignedNumber("navigation", next.id)
      .text("url", next.request.url)
      .unsignedNumber("navigationType", next.request.type)
      .flag("userGesture", next.request.userGesture)
      .emit();
  const std::uint64_t navigationId = next.id;
  navigation = std::move(next);
  postTask([pageId = id, navigationId] { raiseActionPolicy(pageId, navigationId); });
}

void PageObject::close() {
  if (closed) return;
  destroyPageNotifications(*this);
  closed = true;
  navigation.reset();
  navigationClient = {};
  uiClient = {};
  stateClient = {};
  findClient = {};
  contextMenuClient = {};
  injectedBundleClient = {};
  resourceLoadClient = {};
  if (process) {
    ++processGeneration;  // its exit is not reported
    process->terminate(0);
    process.reset();
  }
  LogEntry("event", "pageClosed").page(id).emit();
}

namespace {

// A new content process learns the stored notification decisions, as the
// engine's does: the provider answers a dictionary (adopted) of origins and
// booleans.
void askNotificationPermissions(PageObject& page) {
  NotificationManagerObject* manager = page.context ? page.context->notificationManager : nullptr;
  if (manager == nullptr || manager->provider.notificationPermissions == nullptr) return;
  callbackLine(page, "notificationPermissions").emit();
  WKDictionaryRef answer = manager->provider.notificationPermissions(manager->provider.base.clientInfo);
  Ref<DictionaryObject> dictionary =
      Ref<DictionaryObject>::adopt(expectObjectOrNull<DictionaryObject>(answer, "notificationPermissions result"));
  std::string origins;
  std::size_t allowed = 0;
  const std::size_t count = dictionary ? dictionary->entries.size() : 0;
  if (dictionary) {
    for (const auto& [key, value] : dictionary->entries) {
      if (value == nullptr || value->type() != ObjectType::Boolean) {
        engineFault("notificationPermissions", "every value must be a WKBooleanRef");
      }
      const bool allows = static_cast<const BooleanObject*>(value)->value;
      allowed += allows ? 1 : 0;
      if (!origins.empty()) origins += ' ';
      origins += utf8FromUtf16(key) + (allows ? "=1" : "=0");
    }
  }
  LogEntry("event", "notificationPermissionsReceived")
      .page(page.id)
      .unsignedNumber("count", count)
      .unsignedNumber("allowed", allowed)
      .text("origins", origins)
      .emit();
}

}  // namespace

void PageObject::ensureProcess() {
  if (process || closed) return;
  ++processGeneration;
  std::string error;
  process = WebProcessHost::launch(id, processGeneration, error);
  if (!process) {
    LogEntry("event", "contentProcessLaunchFailed").page(id).text("error", error).emit();
    return;
  }
  LogEntry("event", "contentProcessLaunched").page(id).unsignedNumber("processId", process->processId()).emit();
  askNotificationPermissions(*this);
  std::string bundlePath = context ? context->settings.injectedBundlePath : std::string();
  std::string initialization;
  bool hasInitialization = false;
  if (!bundlePath.empty() && context && context->injectedBundleClient.getInjectedBundleInitializationUserData) {
    callbackLine(*this, "getInjectedBundleInitializationUserData").emit();
    WKTypeRef data = context->injectedBundleClient.getInjectedBundleInitializationUserData(
        toRef<WKContextRef>(context.get()), context->injectedBundleClient.base.clientInfo);
    if (data != nullptr) {
      // The engine adopts the returned reference.
      Object* object = expectAnyObject(data, "getInjectedBundleInitializationUserData result");
      if (object->type() == ObjectType::String) {
        initialization = static_cast<StringObject*>(object)->utf8();
        hasInitialization = true;
      }
      LogEntry("event", "bundleInitializationData")
          .page(id)
          .text("type", objectTypeName(object->type()))
          .text("value", initialization)
          .emit();
      releaseObject(object);
    }
  }
  process->send(buildJson([&](json::Writer& writer) {
    writer.beginObject();
    writer.key("type");
    writer.string("init");
    writer.key("page");
    writer.unsignedInteger(id);
    writer.key("bundlePath");
    writer.string(wellFormedUtf8(bundlePath));
    writer.key("initializationData");
    if (hasInitialization) writer.string(wellFormedUtf8(initialization)); else writer.null();
    writer.endObject();
  }));
}

void PageObject::terminateProcess(TerminationCause cause) {
  if (!process) return;
  pendingTermination = cause;
  process->terminate(cause == TerminationCause::MemoryLimit ? kOutOfMemoryExitCode
                     : cause == TerminationCause::CpuLimit  ? kCpuLimitExitCode
                                                            : kCrashExitCode);
}

DWORD PageObject::processId() const { return process ? process->processId() : 0; }

std::string PageObject::userAgent() const { return customUserAgent.empty() ? kStandinUserAgent : customUserAgent; }

void PageObject::repaint() const {
  if (window != nullptr) InvalidateRect(window, nullptr, TRUE);
}

ViewObject::~ViewObject() {
  if (page && page->window != nullptr) DestroyWindow(page->window);
}

PageObject* findPage(std::uint64_t pageId) {
  auto found = gPages.find(pageId);
  return found == gPages.end() ? nullptr : found->second;
}

std::uint64_t newPageId() { return ++gLastPageId; }

void forEachPage(void (*visit)(PageObject& page, void* context), void* context) {
  for (auto& [id, page] : gPages) visit(*page, context);
}

// ---- Decisions and process messages ------------------------------------------

void onPolicyDecision(FramePolicyListenerObject& listener, PolicyDecision decision, int autoplayPolicy) {
  listener.decided = true;
  const char* word = decision == PolicyDecision::Use ? "use" : decision == PolicyDecision::Ignore ? "ignore" : "download";
  LogEntry("event", listener.stage == PolicyStage::NavigationAction ? "navigationActionDecided"
                                                                    : "navigationResponseDecided")
      .page(listener.pageId)
      .unsignedNumber("navigation", listener.navigationId)
      .text("decision", word)
      .number("autoplayPolicy", autoplayPolicy)
      .emit();
  // The engine acts on the decision after the callback returns.
  postTask([pageId = listener.pageId, navigationId = listener.navigationId, stage = listener.stage, decision] {
    PageObject* page = findPage(pageId);
    if (page == nullptr) return;
    PageObject::Navigation* navigation = currentNavigation(*page, navigationId);
    if (navigation == nullptr) return;
    if (stage == PolicyStage::NavigationAction) {
      if (navigation->stage != PageObject::Navigation::Stage::ActionPolicy) return;
      if (!navigation->request.mainFrame) {
        // The document has no frames of its own: a child frame's load ends at its decision.
        LogEntry("event", "childFrameNavigation").page(pageId).text("url", navigation->request.url)
            .flag("loaded", decision == PolicyDecision::Use).emit();
        page->navigation.reset();
        return;
      }
      if (decision == PolicyDecision::Use) {
        beginProvisional(*page, navigationId);
      } else {
        if (decision == PolicyDecision::Download) {
          startDownload(*page, navigation->request.url, navigation->request.method);
        }
        page->navigation.reset();
      }
      return;
    }
    if (navigation->stage != PageObject::Navigation::Stage::ResponsePolicy) return;
    if (decision == PolicyDecision::Use) {
      navigation->stage = PageObject::Navigation::Stage::Committing;
      sendToProcess(*page, navigationMessage("commit", navigationId));
    } else {
      if (decision == PolicyDecision::Download) {
        startDownload(*page, navigation->responseUrl, navigation->request.method);
      }
      failProvisional(*page, navigationId, "Frame load interrupted", kFrameLoadInterruptedCode);
    }
  });
}

// A script set the title element's text while the page showed `url`.
void retitleDocument(PageObject& page, const std::string& url, const std::string& title) {
  if (page.committedUrl != url) return;
  Ref<PageObject> keep = Ref<PageObject>::retain(&page);
  page.document.title = title;
  changeState(page, StateField::Title, page.title != title, [&] { page.title = title; });
  if (page.history.current < page.history.entries.size() && page.history.entries[page.history.current].url == url) {
    page.history.entries[page.history.current].title = title;
  }
}

void onWebProcessMessage(std::uint64_t pageId, std::uint64_t generation, const std::string& json) {
  PageObject* page = findPage(pageId);
  if (page == nullptr || page->closed || generation != page->processGeneration) return;
  Arena arena(kMaxFrameArena);
  auto parsed = json::parse(json, arena);
  if (!parsed || !(*parsed)->isObject()) {
    LogEntry("event", "badContentProcessMessage").page(pageId).emit();
    return;
  }
  const json::Value& message = **parsed;
  const std::string_view type = textMember(message, "type");
  const std::uint64_t navigationId = static_cast<std::uint64_t>(numberMember(message, "navigation", 0));
  if (type == "ready") {
    LogEntry("event", "contentProcessReady").page(pageId).number("processId", numberMember(message, "pid", 0)).emit();
  } else if (type == "redirect") {
    PageObject::Navigation* navigation = currentNavigation(*page, navigationId);
    if (navigation == nullptr) return;
    navigation->request.url = std::string(textMember(message, "url"));
    setActiveUrl(*page, navigation->request.url);
    if (page->navigationClient.didReceiveServerRedirectForProvisionalNavigation != nullptr &&
        currentNavigation(*page, navigationId) != nullptr) {
      callbackLine(*page, "didReceiveServerRedirectForProvisionalNavigation", navigationId)
          .text("url", navigation->request.url)
          .emit();
      page->navigationClient.didReceiveServerRedirectForProvisionalNavigation(
          pageRef(*page), toRef<WKNavigationRef>(navigation->object.get()), nullptr,
          page->navigationClient.base.clientInfo);
    }
  } else if (type == "response") {
    Ref<UrlResponseObject> response = Ref<UrlResponseObject>::adopt(makeObject<UrlResponseObject>(pageId));
    response->url = std::string(textMember(message, "url"));
    response->status = static_cast<std::int32_t>(numberMember(message, "status", 0));
    response->mimeType = std::string(textMember(message, "mimeType"));
    response->expectedLength = numberMember(message, "expectedLength", -1);
    response->attachment = flagMember(message, "attachment");
    response->suggestedFilename = std::string(textMember(message, "suggestedFilename"));
    if (!currentNavigation(*page, navigationId)) return;
    const bool network = !page->navigation->request.isHtmlString;
    if (network) {
      resourceResponseReceived(*page, *response);
      if (!currentNavigation(*page, navigationId)) return;
      page->navigation->response = response;
    }
    raiseResponsePolicy(*page, navigationId, std::move(response));
  } else if (type == "failed") {
    failProvisional(*page, navigationId, std::string(textMember(message, "description")),
                    static_cast<int>(numberMember(message, "code", -1)));
  } else if (type == "committed") {
    Document document;
    const json::Value* documentValue = message.find("document");
    if (documentValue == nullptr || !readDocument(*documentValue, document)) {
      LogEntry("event", "badContentProcessMessage").page(pageId).text("type", type).emit();
      return;
    }
    commitNavigation(*page, navigationId, std::move(document), std::string(textMember(message, "source")),
                     std::string(textMember(message, "mimeType")));
  } else if (type == "bundlePageMessage") {
    deliverBundlePageMessage(*page, message);
  } else if (type == "resource") {
    const std::string url(textMember(message, "url"));
    const std::string outcome(textMember(message, "outcome"));
    const int status = static_cast<int>(numberMember(message, "status", 0));
    LogEntry("event", "subresource")
        .page(pageId)
        .unsignedNumber("navigation", navigationId)
        .text("resourceKind", textMember(message, "kind"))
        .text("url", url)
        .text("outcome", outcome)
        .number("status", status)
        .emit();
    // A request that the bundle cancelled never reaches the network.
    if (outcome == "inline" || outcome == "invalid" || outcome == "cancelled") return;
    Ref<PageObject> keep = Ref<PageObject>::retain(page);
    resourceRequestSent(*page, url);
    if (outcome == "loaded") {
      Ref<UrlResponseObject> response =
          resourceResponseObject(*page, url, status, std::string(textMember(message, "mimeType")));
      resourceResponseReceived(*page, *response);
      resourceCompleted(*page, url, response.get(), "");
    } else {
      resourceCompleted(*page, url, nullptr,
                        outcome == "refused" ? refusalDescription(FetchRefusal::NotLoopback) : "Could not load the resource.");
    }
  } else if (type == "finished") {
    finishNavigation(*page, navigationId);
  } else if (type == "title") {
    retitleDocument(*page, std::string(textMember(message, "url")), std::string(textMember(message, "title")));
  } else if (type == "mediaState") {
    const auto bits = static_cast<WKMediaState>(numberMember(message, "bits", 0)) & 0x3u;
    page->mediaState = (page->mediaState & ~static_cast<WKMediaState>(0x3u)) | bits;
    LogEntry("event", "mediaStateChanged").page(pageId).unsignedNumber("state", page->mediaState).emit();
  }
}

bool setPageMediaPlaying(PageObject& page, bool playing) {
  if (!page.process) return false;
  sendToProcess(page, buildJson([&](json::Writer& writer) {
    writer.beginObject();
    writer.key("type");
    writer.string("media");
    writer.key("action");
    writer.string(playing ? "play" : "stop");
    writer.endObject();
  }));
  return true;
}

void onWebProcessExit(std::uint64_t pageId, std::uint64_t generation, unsigned long exitCode) {
  PageObject* page = findPage(pageId);
  if (page == nullptr || page->closed || generation != page->processGeneration) return;
  Ref<PageObject> keep = Ref<PageObject>::retain(page);
  const TerminationCause cause = page->pendingTermination.value_or(TerminationCause::Crash);
  page->pendingTermination.reset();
  page->process.reset();
  page->navigation.reset();
  page->document = Document{};
  page->repaint();
  WKProcessTerminationReason reason = cause == TerminationCause::MemoryLimit
                                          ? kWKProcessTerminationReasonExceededMemoryLimit
                                      : cause == TerminationCause::CpuLimit
                                          ? kWKProcessTerminationReasonExceededCPULimit
                                          : kWKProcessTerminationReasonCrash;
  if (page->terminationReason) reason = static_cast<WKProcessTerminationReason>(*page->terminationReason);
  page->terminationReason.reset();
  LogEntry("event", "contentProcessExited")
      .page(pageId)
      .unsignedNumber("exitCode", exitCode)
      .unsignedNumber("reason", reason)
      .emit();
  setLoading(*page, false);
  if (page->closed) return;
  if (page->navigationClient.webProcessDidTerminate != nullptr) {
    callbackLine(*page, "webProcessDidTerminate").unsignedNumber("reason", reason).emit();
    page->navigationClient.webProcessDidTerminate(pageRef(*page), reason, page->navigationClient.base.clientInfo);
  } else if (reason == kWKProcessTerminationReasonCrash && page->navigationClient.webProcessDidCrash != nullptr) {
    callbackLine(*page, "webProcessDidCrash").emit();
    page->navigationClient.webProcessDidCrash(pageRef(*page), page->navigationClient.base.clientInfo);
  }
}

bool navigateToAnchor(PageObject& page, std::string_view fragment) {
  if (page.closed || page.committedUrl.empty() || page.navigation) return false;
  Ref<PageObject> keep = Ref<PageObject>::retain(&page);
  const std::string url = page.committedUrl.substr(0, page.committedUrl.find('#')) + "#" + std::string(fragment);
  page.committedUrl = url;
  LogEntry("event", "sameDocumentNavigation").page(page.id).text("url", url).emit();
  setActiveUrl(page, url);
  SessionHistory history = page.history;
  history.push({url, page.title});
  const bool backChanges = history.canGoBack() != page.history.canGoBack();
  const bool forwardChanges = history.canGoForward() != page.history.canGoForward();
  if (backChanges) stateCallback(page, StateField::CanGoBack, false);
  if (forwardChanges) stateCallback(page, StateField::CanGoForward, false);
  page.history = std::move(history);
  if (backChanges) stateCallback(page, StateField::CanGoBack, true);
  if (forwardChanges) stateCallback(page, StateField::CanGoForward, true);
  if (page.closed || page.navigationClient.didSameDocumentNavigation == nullptr) return true;
  callbackLine(page, "didSameDocumentNavigation").text("url", url).emit();
  page.navigationClient.didSameDocumentNavigation(pageRef(page), nullptr, kWKSameDocumentNavigationAnchorNavigation,
                                                  nullptr, page.navigationClient.base.clientInfo);
  return true;
}

}  // namespace vell::standin
