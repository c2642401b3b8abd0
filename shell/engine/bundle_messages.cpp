/*
 * Sends text requests about a view's page to the injected bundle and takes its answers back
 * asynchronously. The request functions differ in message name and argument and share
 * postToBundle, whose true result means only that the message was handed to the engine. Answers
 * arrive in onBundleMessage, which finds the reply's entry by name, copies and checks the body,
 * and lets routeReply pass it on. The request number travels with both directions and is what ties
 * an answer to its request.
 */
#include "shell/engine/bundle_messages.h"

#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "common/bundle_message.h"
#include "shell/engine/bundle_replies.h"
#include "shell/engine/engine_loader.h"
#include "shell/engine/page_services.h"

namespace vell {
namespace {

constexpr std::size_t kAddressBuffer = 4096;

const EngineApi& api() { return engineApi(); }

// Expects a reply that acceptBundleReply has already accepted. Site snapshots and catalogs share
// one receiver, and the final flag is true for a catalog.
void routeReply(EngineView* view, BundleReplyKind kind, const BundleReply& reply) {
  PageServices& services = pageServices(view);
  const std::uint64_t tabId = view->tabId;
  switch (kind) {
    case BundleReplyKind::SiteSnapshot:
      services.onSiteSnapshot(tabId, reply.requestNumber, reply.payload, false);
      break;
    case BundleReplyKind::SiteCatalog:
      services.onSiteSnapshot(tabId, reply.requestNumber, reply.payload, true);
      break;
    case BundleReplyKind::StoragePage:
      services.onStoragePage(tabId, reply.requestNumber, reply.payload);
      break;
    case BundleReplyKind::ArticleSnapshot:
      services.onArticleSnapshot(tabId, reply.requestNumber, reply.payload);
      break;
    case BundleReplyKind::SiteCacheRemoval:
      services.onCacheRemovalMessage(view, tabId, reply.requestNumber, reply.payload);
      break;
    case BundleReplyKind::SiteDatabase:
      services.onDatabaseReply(view, tabId, reply.requestNumber, reply.payload);
      break;
    case BundleReplyKind::MediaResult:
      services.applyMediaResult(tabId, reply.requestNumber, reply.payload);
      break;
    case BundleReplyKind::MediaActivity:
      // observeMedia sends the navigation counter as its request number, so a report from an
      // earlier page no longer matches and leaves mediaActivity unchanged.
      if (auto playing = acceptMediaActivity(reply, view->navigationCounter)) view->mediaActivity = *playing;
      break;
  }
}

}  // namespace

bool postToBundle(EngineView* view, std::uint64_t requestNumber, const char* argument, const char* messageName) {
  if (view == nullptr || argument == nullptr || messageName == nullptr) return false;
  if (!hasRequestFilterBundle() || view->builtinUrl != nullptr) return false;
  char address[kAddressBuffer];
  copyCommittedUrl(view, address, sizeof address);
  const std::size_t addressLength = std::strlen(address);
  // An address of 4,095 bytes fills the buffer together with its NUL and could be a cut one, so it
  // is refused; 4,094 is the longest that passes.
  if (addressLength == 0 || addressLength + 1 >= sizeof address) return false;
  const std::size_t argumentLength = std::strlen(argument);
  // The 32 spare bytes cover the longest request number of 20 digits, two line feeds and the NUL,
  // 23 in all.
  const std::size_t capacity = argumentLength + addressLength + 32;
  std::unique_ptr<char[]> body(new (std::nothrow) char[capacity]);
  if (body == nullptr) return false;
  if (!formatBundleRequest(requestNumber, address, argument, body.get(), capacity)) return false;
  WKStringRef name = api().WKStringCreateWithUTF8CString(messageName);
  WKStringRef text = api().WKStringCreateWithUTF8CString(body.get());
  // Either string may fail on its own. Each one that was made is released below, even when nothing
  // is posted, since the create calls hand over a reference.
  const bool made = name != nullptr && text != nullptr;
  if (made) api().WKPagePostMessageToInjectedBundle(view->page, name, text);
  if (name != nullptr) api().WKRelease(name);
  if (text != nullptr) api().WKRelease(text);
  return made;
}

bool inspectSite(EngineView* view, std::uint64_t requestNumber) {
  // Passes the word null as text, because postToBundle refuses a null pointer. inspectSiteWith
  // uses the same message name with a change in this place.
  return postToBundle(view, requestNumber, "null", "VellInspectSite");
}
bool inspectSiteWith(EngineView* view, std::uint64_t requestNumber, const char* change) {
  return postToBundle(view, requestNumber, change, "VellInspectSite");
}
bool inspectStoragePage(EngineView* view, std::uint64_t requestNumber, const char* query) {
  return postToBundle(view, requestNumber, query, "VellInspectStoragePage");
}
bool inspectStorageCatalog(EngineView* view, std::uint64_t requestNumber) {
  return postToBundle(view, requestNumber, "null", "VellInspectCatalog");
}
bool readArticle(EngineView* view, std::uint64_t requestNumber, const char* script) {
  return postToBundle(view, requestNumber, script, "VellReadArticle");
}
bool removeSiteCache(EngineView* view, std::uint64_t requestNumber, const char* argument) {
  return postToBundle(view, requestNumber, argument, "VellRemoveSiteCache");
}
bool inspectDatabase(EngineView* view, std::uint64_t requestNumber, const char* argument) {
  return postToBundle(view, requestNumber, argument, "VellInspectDatabase");
}
bool applyLuaDom(EngineView* view, const char* operations) {
  // The caller supplies no request number, so 0 goes out and there is no number of its own to
  // match an answer with.
  return postToBundle(view, 0, operations, "VellApplyLuaDOM");
}
bool controlMedia(EngineView* view, std::uint64_t requestNumber, const char* action) {
  return postToBundle(view, requestNumber, action, "VellControlMedia");
}
bool observeMedia(EngineView* view) {
  // The view is tested here first because its counter is read before postToBundle can make its own
  // null test.
  return view != nullptr && postToBundle(view, view->navigationCounter, "null", "VellObserveMedia");
}

// The client info arrives as const, but the view must be writable for routeReply to store the
// media activity.
void onBundleMessage(WKPageRef, WKStringRef messageName, WKTypeRef messageBody, const void* clientInfo) {
  auto* view = static_cast<EngineView*>(const_cast<void*>(clientInfo));
  if (view == nullptr || messageName == nullptr) return;
  const BundleReplyName* reply = nullptr;
  // The engine compares the names, so the incoming one needs no copy. This list and the table in
  // bundle_replies.cpp must hold the same names: one missing here is never recognised, and one
  // missing there finds no entry and is dropped.
  for (const char* candidate : {"VellSiteSnapshot", "VellSiteCatalog", "VellStoragePage", "VellArticleSnapshot",
                                "VellSiteCacheRemoval", "VellSiteDatabase", "VellMediaResult", "VellMediaActivity"}) {
    if (api().WKStringIsEqualToUTF8CString(messageName, candidate)) {
      reply = findBundleReplyName(candidate);
      break;
    }
  }
  if (reply == nullptr) return;
  // The type test has to come before the cast to a string below, as a body can be another engine
  // type.
  if (messageBody == nullptr || api().WKGetTypeID(messageBody) != api().WKStringGetTypeID()) return;
  // The size depends on the reply and reaches 524,320 bytes, too much for the stack. The checked
  // text is a view into this buffer, which therefore stays alive until routing is done.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[reply->bufferSize]);
  if (buffer == nullptr) return;
  const std::size_t written =
      api().WKStringGetUTF8CString(static_cast<WKStringRef>(messageBody), buffer.get(), reply->bufferSize);
  auto accepted = acceptBundleReply(buffer.get(), written, reply->bufferSize);
  if (!accepted) return;
  routeReply(view, reply->kind, *accepted);
}

}  // namespace vell
