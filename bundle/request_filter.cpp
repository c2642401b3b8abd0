/*
 * Connects the engine's callbacks to one set of request rules and answers, for each request the
 * engine asks about, whether it goes out or is cancelled. Static callbacks recover the bundle
 * object from the client info and work on its page list, rules and bridge. Rules arrive as text,
 * first with the initialisation data and later by message; a new set is applied by walking the
 * page list and setting each page's client again. Engine functions may be called only after
 * initialisation has bound them.
 */
#include "bundle/request_filter.h"

#include <cstring>
#include <memory>
#include <new>

namespace vell {
namespace {

constexpr const char kRequestPolicyMessage[] = "VellRequestPolicy";

// The client info is the `this` stored in both client structures; the cast only drops the const
// that the callback signature adds.
RequestFilterBundle* bundleOf(const void* clientInfo) {
  return static_cast<RequestFilterBundle*>(const_cast<void*>(clientInfo));
}

}  // namespace

RequestFilterBundle::RequestFilterBundle(EngineLookup lookup) : lookup_(lookup), bridge_(lookup) {
  filterClient_.base.version = kVellBundlePageResourceLoadClientVersion;
  filterClient_.base.clientInfo = this;
  filterClient_.willSendRequestForFrame = willSendRequestForFrame;
}

// Frees the list nodes only; the page references in them are not retained, so nothing is released.
RequestFilterBundle::~RequestFilterBundle() {
  while (pages_ != nullptr) {
    PageNode* next = pages_->next;
    delete pages_;
    pages_ = next;
  }
}

void RequestFilterBundle::initialize(WKBundleRef bundle, WKTypeRef initializationData) {
  // The flag is set only after binding succeeds, since everything below calls through the bound
  // functions.
  if (active_ || !bindFirstStage(lookup_, wk_)) return;
  active_ = true;
  // Rules come before the bundle client, so the first page created already gets the client that
  // fits them.
  if (initializationData != nullptr) replaceRules(initializationData);
  WKBundleClientV1 client{};
  client.base.version = kVellBundleClientVersion;
  client.base.clientInfo = this;
  client.didCreatePage = didCreatePage;
  client.willDestroyPage = willDestroyPage;
  client.didReceiveMessage = didReceiveMessage;
  client.didReceiveMessageToPage = didReceiveMessageToPage;
  wk_.WKBundleSetClient(bundle, &client.base);
}

void RequestFilterBundle::didCreatePage(WKBundleRef, WKBundlePageRef page, const void* clientInfo) {
  RequestFilterBundle* self = bundleOf(clientInfo);
  // Without a node the page is not listed: it keeps the client it gets now.
  if (auto* node = new (std::nothrow) PageNode{page, self->pages_}) self->pages_ = node;
  self->setFilterClient(page);
}

void RequestFilterBundle::willDestroyPage(WKBundleRef, WKBundlePageRef page, const void* clientInfo) {
  RequestFilterBundle* self = bundleOf(clientInfo);
  // `link` addresses the pointer that leads to the node, so the head and later nodes are unlinked
  // alike.
  for (PageNode** link = &self->pages_; *link != nullptr; link = &(*link)->next) {
    if ((*link)->page == page) {
      PageNode* node = *link;
      *link = node->next;
      delete node;
      return;
    }
  }
}

void RequestFilterBundle::didReceiveMessage(WKBundleRef, WKStringRef name, WKTypeRef body, const void* clientInfo) {
  RequestFilterBundle* self = bundleOf(clientInfo);
  if (name != nullptr && self->wk_.WKStringIsEqualToUTF8CString(name, kRequestPolicyMessage)) self->replaceRules(body);
}

void RequestFilterBundle::didReceiveMessageToPage(WKBundleRef, WKBundlePageRef page, WKStringRef name, WKTypeRef body,
                                                  const void* clientInfo) {
  bundleOf(clientInfo)->bridge_.receive(page, name, body);
}

WKURLRequestRef RequestFilterBundle::willSendRequestForFrame(WKBundlePageRef page, WKBundleFrameRef, uint64_t,
                                                             WKURLRequestRef request, WKURLResponseRef,
                                                             const void* clientInfo) {
  return bundleOf(clientInfo)->filterRequest(page, request);
}

// A rejected text changes nothing: the rules before it, and the clients of
// the pages, stay as they are.
void RequestFilterBundle::replaceRules(WKTypeRef body) {
  // The type is checked first because the cast below checks nothing.
  if (body == nullptr || wk_.WKGetTypeID(body) != wk_.WKStringGetTypeID()) return;
  const auto text = static_cast<WKStringRef>(body);
  const std::size_t maxSize = wk_.WKStringGetMaximumUTF8CStringSize(text);
  if (maxSize < 1 || maxSize > kMaxRulesUtf8Size) return;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[maxSize]);
  if (buffer == nullptr) return;
  const std::size_t written = wk_.WKStringGetUTF8CString(text, buffer.get(), maxSize);
  // `written` includes the terminator: "-a.b" gives 5 and strlen 4, so 4 goes to the parser. A NUL
  // inside makes strlen shorter and the text is refused.
  if (written < 1 || written > kMaxRulesTextBytes + 1 || std::strlen(buffer.get()) + 1 != written) return;
  auto parsed = parseRequestRules(std::move(buffer), written - 1);
  if (!parsed.ok()) return;
  rules_ = std::move(*parsed);
  // New rules can turn blocking on or off, so every listed page is set again.
  for (PageNode* node = pages_; node != nullptr; node = node->next) setFilterClient(node->page);
}

// Only pages with active blocking carry the filter client.
void RequestFilterBundle::setFilterClient(WKBundlePageRef page) {
  wk_.WKBundlePageSetResourceLoadClient(page, rules_.blockingActive() ? &filterClient_.base : nullptr);
}

// Passing returns the request retained once (the engine adopts it);
// cancelling returns null.
WKURLRequestRef RequestFilterBundle::filterRequest(WKBundlePageRef page, WKURLRequestRef request) {
  if (request == nullptr) return nullptr;
  // Stays Pass when the address or a usable host is missing.
  RequestVerdict verdict = RequestVerdict::Pass;
  {
    const EngineObject url(wk_.WKRelease, wk_.WKURLRequestCopyURL(request));
    char hostBuffer[kRequestHostBuffer];
    const auto host = url ? copyHost(url.as<WKURLRef>(), hostBuffer) : std::nullopt;
    if (host) {
      // Both buffers live outside the callbacks because the views these return point into them.
      char pathBuffer[kRequestPathBuffer];
      char siteBuffer[kRequestHostBuffer];
      // The callbacks run on demand. With "-ads.example" and "!news.example", a request to
      // x.ads.example is blocked by its parent domain without reading the path; the site is then
      // read, and news.example lets it pass.
      verdict = decideRequest(
          rules_, *host,
          [&]() -> std::optional<std::string_view> {
            const EngineObject path(wk_.WKRelease, wk_.WKURLCopyPath(url.as<WKURLRef>()));
            if (!path) return std::nullopt;
            const std::size_t written = wk_.WKStringGetUTF8CString(path.as<WKStringRef>(), pathBuffer, sizeof pathBuffer);
            // A path that is empty or too long gives none, so no path rule matches.
            return convertedText(pathBuffer, written, kMaxRequestPathBytes);
          },
          [&] { return copySiteHost(page, siteBuffer); });
    }
  }
  if (verdict == RequestVerdict::Cancel) return nullptr;
  wk_.WKRetain(request);
  return request;
}

std::optional<std::string_view> RequestFilterBundle::copyHost(WKURLRef url, char (&buffer)[kRequestHostBuffer]) {
  const EngineObject host(wk_.WKRelease, wk_.WKURLCopyHostName(url));
  if (!host) return std::nullopt;
  const std::size_t written = wk_.WKStringGetUTF8CString(host.as<WKStringRef>(), buffer, sizeof buffer);
  const auto text = convertedText(buffer, written, kMaxRequestHostBytes);
  // The view points into the caller's buffer and outlives the engine string. "example.com." (13
  // written) becomes "example.com".
  return text ? comparableHost(*text) : std::nullopt;
}

// The top-level site: the main frame's provisional address while it
// navigates, else its committed one.
std::optional<std::string_view> RequestFilterBundle::copySiteHost(WKBundlePageRef page,
                                                                  char (&buffer)[kRequestHostBuffer]) {
  const WKBundleFrameRef mainFrame = page != nullptr ? wk_.WKBundlePageGetMainFrame(page) : nullptr;
  if (mainFrame == nullptr) return std::nullopt;
  {
    const EngineObject provisional(wk_.WKRelease, wk_.WKBundleFrameCopyProvisionalURL(mainFrame));
    if (provisional) {
      // A provisional address without a usable host falls through to the committed one, which
      // reuses the buffer.
      if (auto host = copyHost(provisional.as<WKURLRef>(), buffer)) return host;
    }
  }
  const EngineObject committed(wk_.WKRelease, wk_.WKBundleFrameCopyURL(mainFrame));
  return committed ? copyHost(committed.as<WKURLRef>(), buffer) : std::nullopt;
}

}  // namespace vell
