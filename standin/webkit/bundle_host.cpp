/*
 * Runs the injected bundle inside the content process and turns engine events into calls on the
 * callbacks it installed. Starting creates the bundle, page and frame objects and then calls the
 * library's initialisation export, during which the bundle is expected to install its client
 * records. Later messages and requests look up those records and pass the same objects back.
 * Everything shares one process-wide state, so before a successful start messages are dropped,
 * requests pass unchanged and frame updates do nothing.
 */
#include "standin/webkit/bundle_host.h"

#include <windows.h>

#include "standin/model/text_codec.h"
#include "standin/runtime/engine_log.h"
#include "standin/webkit/message_body.h"
#include "standin/webkit/ui_objects.h"
#include "standin/webkit/values.h"

namespace vell::standin {
namespace {

// The client records start zeroed, so a null callback means the bundle has not installed it. The
// three references are set together, which lets a test of one stand for all.
struct BundleState {
  std::uint64_t pageId = 0;
  Ref<BundleObject> bundle;
  Ref<BundlePageObject> page;
  Ref<BundleFrameObject> frame;
  WKBundleClientV1 client{};
  WKBundlePageResourceLoadClientV0 loadClient{};
  std::uint64_t lastResource = 0;
};

// Held by pointer and never deleted, so no destructor releases the objects while the process is
// shutting down.
BundleState& state() {
  static BundleState* instance = new BundleState();  // lives as long as the process
  return *instance;
}

LogEntry bundleCallback(std::string_view name) { return LogEntry("callback", name).page(state().pageId); }

// The engine loads the library and resolves only the initialisation export.
WKBundleInitializeFunctionPtr loadBundleLibrary(const std::string& path) {
  HMODULE library = LoadLibraryW(wideFromUtf8(path).c_str());
  if (library == nullptr) {
    LogEntry("event", "injectedBundleLoadFailed").page(state().pageId).text("path", path)
        .unsignedNumber("error", GetLastError()).emit();
    return nullptr;
  }
  // The step through a plain void function pointer avoids the compiler warning about casting
  // between unrelated function types.
  auto initialize = reinterpret_cast<WKBundleInitializeFunctionPtr>(
      reinterpret_cast<void (*)()>(GetProcAddress(library, "WKBundleInitialize")));
  if (initialize == nullptr) {
    LogEntry("event", "injectedBundleEntryMissing").page(state().pageId).text("path", path).emit();
  }
  return initialize;
}

}  // namespace

void startInjectedBundle(std::uint64_t pageId, const std::string& path, const json::Value* initialization) {
  BundleState& s = state();
  s.pageId = pageId;
  // The bundle starts at most once. The page id is stored before this test so that log lines carry
  // it even without a bundle; after a failed load the reference is still null, so a later call
  // tries again.
  if (path.empty() || s.bundle) return;
  WKBundleInitializeFunctionPtr initialize = loadBundleLibrary(path);
  if (initialize == nullptr) return;
  // These must exist before the initialisation call, because the bundle may ask for them or use
  // them from inside it. Each adopt takes over the reference that came with creation.
  s.bundle = Ref<BundleObject>::adopt(makeObject<BundleObject>());
  s.page = Ref<BundlePageObject>::adopt(makeObject<BundlePageObject>(pageId));
  s.frame = Ref<BundleFrameObject>::adopt(makeObject<BundleFrameObject>());
  // The initialisation data is lent to the bundle for the call (+0).
  Ref<Object> data;
  if (initialization != nullptr && initialization->isString()) {
    data = Ref<Object>::adopt(makeString(initialization->string(), 0));
  }
  bundleCallback("WKBundleInitialize").flag("initializationData", static_cast<bool>(data)).emit();
  initialize(toRef<WKBundleRef>(s.bundle.get()), toRef<WKTypeRef>(data.get()));
  // Ends the loan: a bundle that wants the data afterwards must have retained it during the call.
  data.reset();
  // Checked only now because the client is installed during initialisation. A bundle that installs
  // it later gets no didCreatePage.
  if (s.client.didCreatePage != nullptr) {
    bundleCallback("didCreatePage").emit();
    s.client.didCreatePage(toRef<WKBundleRef>(s.bundle.get()), toRef<WKBundlePageRef>(s.page.get()),
                           s.client.base.clientInfo);
  }
}

void deliverBundleMessage(const json::Value& message, bool toPage) {
  BundleState& s = state();
  const json::Value* nameValue = message.find("name");
  const std::string_view name = nameValue != nullptr && nameValue->isString() ? nameValue->string() : "";
  const bool heard = toPage ? s.client.didReceiveMessageToPage != nullptr : s.client.didReceiveMessage != nullptr;
  // An unheard message is logged and dropped, not queued for a client installed later.
  if (!s.bundle || !heard) {
    LogEntry("event", "bundleMessageUnheard").page(s.pageId).text("messageName", name).emit();
    return;
  }
  // Name and body live until this function returns, so the callback must retain whatever it keeps.
  Ref<StringObject> nameObject = Ref<StringObject>::adopt(makeString(name, 0));
  Ref<Object> body = Ref<Object>::adopt(readMessageBody(message, 0));
  bundleCallback(toPage ? "didReceiveMessageToPage" : "didReceiveMessage")
      .text("messageName", name)
      .text("body", describeReference(body.get()))
      .emit();
  if (toPage) {
    s.client.didReceiveMessageToPage(toRef<WKBundleRef>(s.bundle.get()), toRef<WKBundlePageRef>(s.page.get()),
                                     toRef<WKStringRef>(nameObject.get()), toRef<WKTypeRef>(body.get()),
                                     s.client.base.clientInfo);
  } else {
    s.client.didReceiveMessage(toRef<WKBundleRef>(s.bundle.get()), toRef<WKStringRef>(nameObject.get()),
                               toRef<WKTypeRef>(body.get()), s.client.base.clientInfo);
  }
}

bool bundleAllowsRequest(std::string& url, const std::string& redirectFrom, int redirectStatus) {
  BundleState& s = state();
  // With no page or no callback there is nobody to ask: the request goes out unchanged and uses up
  // no resource number.
  if (!s.page || s.loadClient.willSendRequestForFrame == nullptr) return true;
  Ref<UrlRequestObject> request = Ref<UrlRequestObject>::adopt(makeObject<UrlRequestObject>(url, "GET", 0));
  Ref<UrlResponseObject> redirect;
  // The callback gets a null response for a first request and a filled one for a redirect, which
  // is how it can tell them apart.
  if (!redirectFrom.empty()) {
    redirect = Ref<UrlResponseObject>::adopt(makeObject<UrlResponseObject>(0));
    redirect->url = redirectFrom;
    redirect->status = redirectStatus;
  }
  // Numbers start at 1 and grow with each question, so a request redirected once is seen as two
  // resources.
  const std::uint64_t resource = ++s.lastResource;
  bundleCallback("willSendRequestForFrame").unsignedNumber("resource", resource).text("url", url).emit();
  WKURLRequestRef sent = s.loadClient.willSendRequestForFrame(
      toRef<WKBundlePageRef>(s.page.get()), toRef<WKBundleFrameRef>(s.frame.get()), resource,
      toRef<WKURLRequestRef>(request.get()), toRef<WKURLResponseRef>(redirect.get()), s.loadClient.base.clientInfo);
  // Null from the callback cancels the request, and url then keeps its old value for the log.
  const bool allowed = sent != nullptr;
  if (allowed) {
    // The engine adopts the returned request and sends that one.
    auto* adopted = expectObject<UrlRequestObject>(sent, "willSendRequestForFrame result");
    url = adopted->url;
    // Releases the reference the callback returned, after the address is read since this may free
    // the object. A callback returning the request it was given must retain it first, because the
    // local reference is released as well.
    releaseObject(adopted);
  }
  LogEntry("event", allowed ? "requestSent" : "requestCancelled").page(s.pageId)
      .unsignedNumber("resource", resource).text("url", url).emit();
  return allowed;
}

void setProvisionalUrl(const std::string& url) {
  if (state().frame) state().frame->provisionalUrl = url;
}

// Moves the frame to its new address and ends the provisional state in one step.
void commitProvisionalUrl(const std::string& url) {
  if (!state().frame) return;
  state().frame->url = url;
  state().frame->provisionalUrl.clear();
}

// For a navigation that ends without a commit: the committed address stays as it was.
void clearProvisionalUrl() {
  if (state().frame) state().frame->provisionalUrl.clear();
}

// These three lend the stored pointers without adding a reference, so a caller that gives one away
// as owned must retain it.
BundleObject* bundleObject() { return state().bundle.get(); }
BundlePageObject* bundlePage() { return state().page.get(); }
BundleFrameObject* bundleMainFrame() { return state().frame.get(); }

// Fills the stored record that the start and message functions read, so it takes effect from the
// next event.
void setBundleClient(const WKBundleClientBase* client) {
  copyClientRecord(client, kVellBundleClientVersion,
                   kVellBundleClientLatestVersion, state().client, "WKBundleSetClient", state().pageId);
}

// Fills the record bundleAllowsRequest consults; requests asked about before this call were let
// through.
void setBundlePageResourceLoadClient(const WKBundlePageResourceLoadClientBase* client) {
  copyClientRecord(client, kVellBundlePageResourceLoadClientVersion,
                   kVellBundlePageResourceLoadClientLatestVersion, state().loadClient,
                   "WKBundlePageSetResourceLoadClient", state().pageId);
}

}  // namespace vell::standin
