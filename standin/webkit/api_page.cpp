// Exported functions of views, pages, frames, navigation records, policy
// listeners, the inspector, menus, hit tests, session state and downloads.
#include <thread>

#include "common/json.h"
#include "common/text.h"
#include "standin/model/json_build.h"
#include "standin/model/text_codec.h"
#include "standin/webkit/api_support.h"
#include "standin/webkit/control_server.h"
#include "standin/webkit/dispatcher.h"
#include "standin/webkit/downloads.h"
#include "standin/webkit/page.h"

using namespace vell;
using namespace vell::standin;

namespace {

// A page argument; calls on a closed page do nothing (but are logged).
PageObject* pageArgument(WKPageRef page, std::string_view function) {
  // The page is returned even when it is closed, so each caller decides what to skip. The client
  // setters return early, while getters such as WKPageCopyTitle go on to read the stored fields.
  auto* object = expectObject<PageObject>(page, function);
  if (object->closed) LogEntry("event", "callOnClosedPage").page(object->id).text("function", function).emit();
  return object;
}

// Starts a call line that already carries the page id and hands it back by value, so that the
// caller can chain its own fields and finish with emit().
LogEntry pageCall(std::string_view name, const PageObject& page) {
  LogEntry line("call", name);
  line.page(page.id);
  return line;
}

// Common end of the four listener functions. An autoplayPolicy of -1 stands for "no policy given":
// the plain answers pass it, and so does WKFramePolicyListenerUseWithPolicies when its policies
// are null.
void decide(WKFramePolicyListenerRef listener, PolicyDecision decision, int autoplayPolicy, std::string_view function) {
  auto* object = expectObject<FramePolicyListenerObject>(listener, function);
  // The flag is only read here, not set. The caller has already logged its call line, so a
  // repeated answer shows up as that call followed by the event.
  if (object->decided) {
    // The engine answers a listener once; later answers do nothing.
    LogEntry("event", "policyListenerAlreadyDecided").page(object->pageId).text("function", function).emit();
    return;
  }
  onPolicyDecision(*object, decision, autoplayPolicy);
}

// The stand-in's answer to a script: a value a test set for it, or a known
// script's effect on the document; otherwise no result (undefined).
Object* evaluateScriptDouble(PageObject& page, const std::string& script) {
  // The prefix ends with the opening quote of the theme value, so its length is also the offset of
  // the value's first character.
  static constexpr std::string_view kThemePrefix = "Object.assign(document.documentElement.dataset,{vellTheme:'";
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // starts-with test.
  if (script.rfind(kThemePrefix, 0) == 0) {
    const std::size_t themeEnd = script.find('\'', kThemePrefix.size());
    // With no closing quote after the theme, themeEnd is npos. A search from npos finds nothing,
    // so focusStart is npos too and the check below rejects the script.
    const std::size_t focusStart = script.find("vellFocusMode:'", themeEnd);
    if (themeEnd != std::string::npos && focusStart != std::string::npos) {
      // The 15 characters of vellFocusMode:' are skipped, so valueStart is the first character of
      // the value. For a script going on with dark',vellFocusMode:'on'}) the theme is the 4
      // characters dark and the focus mode the 2 characters on.
      const std::size_t valueStart = focusStart + 15;
      const std::size_t focusEnd = script.find('\'', valueStart);
      if (focusEnd != std::string::npos) {
        // Both attributes are written only after all the quotes have been found, so a script that
        // breaks off halfway changes neither. The names are the attribute forms of
        // dataset.vellTheme and dataset.vellFocusMode.
        setRootAttribute(page.document, "data-vell-theme", script.substr(kThemePrefix.size(), themeEnd - kThemePrefix.size()));
        setRootAttribute(page.document, "data-vell-focus-mode", script.substr(valueStart, focusEnd - valueStart));
        // One repaint after both attributes, so no repaint is requested from here with only the
        // theme changed.
        page.repaint();
      }
    }
  }
  // The theme script comes through here as well, so a test can set a result for it in addition to
  // its effect on the document.
  std::optional<std::string> result = scriptResultFor(script);
  if (!result) return nullptr;
  // The arena lives until the function returns, because the parsed value is still read after the
  // parse.
  Arena arena;
  auto parsed = json::parse(*result, arena);
  // A set result that is not valid JSON counts as no result; the raw text is not passed on.
  if (!parsed) return nullptr;
  const json::Value& value = **parsed;
  // A JSON string arrives without its quotes and escapes. The other kinds are tried in turn, and
  // whatever matches none of them reaches the last line.
  if (value.isString()) return makeString(value.string(), page.id);
  if (value.isBool()) return makeObject<BooleanObject>(value.boolean(), page.id);
  if (value.isNumber()) {
    // Only a number that can be read as an unsigned 64-bit integer becomes a number object, so 42
    // does. A fraction such as 1.5 is not one and falls through to be returned as text.
    if (auto number = json::readInteger<std::uint64_t>(value)) return makeObject<UInt64Object>(*number, page.id);
  }
  // Objects, arrays, null and the remaining numbers come back as a string holding the JSON text
  // itself: {"a":1} is returned as those seven characters.
  return makeString(*result, page.id);
}

}  // namespace

extern "C" {

// ---- Views -------------------------------------------------------------------------

WKViewRef WKViewCreate(RECT rect, WKPageConfigurationRef configuration, HWND parentWindow) {
  startBrowserSide();
  auto* settings = expectObject<PageConfigurationObject>(configuration, "WKViewCreate");
  // The id is drawn before any object exists, because the log line, the view, the page and the
  // window are all tagged with the same one.
  const std::uint64_t pageId = newPageId();
  apiCall("WKViewCreate")
      .page(pageId)
      .number("left", rect.left)
      .number("top", rect.top)
      .number("right", rect.right)
      .number("bottom", rect.bottom)
      .flag("parent", parentWindow != nullptr)
      .flag("persistentDataStore", settings->dataStore && settings->dataStore->persistent)
      .flag("ownContentController", static_cast<bool>(settings->userContentController))
      .emit();
  // A configuration without a context is only noted; the view is still created.
  if (!settings->context) LogEntry("event", "pageWithoutContext").page(pageId).emit();
  auto* view = makeObject<ViewObject>(pageId);
  // The view holds the page through a Ref that takes over the reference from makeObject. The page
  // must exist before the next line, which stores the window in it.
  view->page = Ref<PageObject>::adopt(makeObject<PageObject>(pageId, *settings));
  view->page->window = createViewWindow(pageId, rect, parentWindow);
  // The engine starts the page's content process with the page.
  view->page->ensureProcess();
  // The view goes to the caller as a new object, following the naming rule of the C API: Create
  // and Copy functions hand over a reference, Get functions do not.
  return toRef<WKViewRef>(view);
}

HWND WKViewGetWindow(WKViewRef view) {
  // The call is logged before the handle is checked, so the line is written first whatever the
  // check finds. The price is a line without a page id, since the id is known only from the
  // object.
  apiCall("WKViewGetWindow").emit();
  return expectObject<ViewObject>(view, "WKViewGetWindow")->page->window;
}

WKPageRef WKViewGetPage(WKViewRef view) {
  apiCall("WKViewGetPage").emit();
  // The pointer is borrowed from the view's Ref. A caller that wants the page to outlive the view
  // has to retain it.
  return toRef<WKPageRef>(expectObject<ViewObject>(view, "WKViewGetPage")->page.get());
}

void WKViewSetIsInWindow(WKViewRef view, bool isInWindow) {
  auto* object = expectObject<ViewObject>(view, "WKViewSetIsInWindow");
  apiCall("WKViewSetIsInWindow").page(object->page->id).flag("value", isInWindow).emit();
  // Only the flag is stored; the window itself is neither shown nor hidden here.
  object->page->isInWindow = isInWindow;
}

// ---- Page clients ----------------------------------------------------------------

void WKPageSetPageNavigationClient(WKPageRef page, const WKPageNavigationClientBase* client) {
  auto* object = pageArgument(page, "WKPageSetPageNavigationClient");
  // Version -1 in the log means that a null client was passed. The line is written before the
  // closed check, so a call on a closed page is logged as well.
  pageCall("WKPageSetPageNavigationClient", *object).number("version", client ? client->version : -1).emit();
  // A closed page keeps the client record it had.
  if (object->closed) return;
  // The two version constants and the page's own field go to a helper that all six setters share.
  // A new client kind needs its own pair of constants and its own field, passed in the same order.
  copyClientRecord(client, kVellNavigationClientVersion, kVellNavigationClientLatestVersion, object->navigationClient,
                   "WKPageSetPageNavigationClient", object->id);
}

void WKPageSetPageUIClient(WKPageRef page, const WKPageUIClientBase* client) {
  auto* object = pageArgument(page, "WKPageSetPageUIClient");
  pageCall("WKPageSetPageUIClient", *object).number("version", client ? client->version : -1).emit();
  if (object->closed) return;
  copyClientRecord(client, kVellUIClientVersion, kVellUIClientLatestVersion, object->uiClient, "WKPageSetPageUIClient",
                   object->id);
}

// The client pointer is not const here, unlike in the other five setters, as the C API declares
// it.
void WKPageSetPageStateClient(WKPageRef page, WKPageStateClientBase* client) {
  auto* object = pageArgument(page, "WKPageSetPageStateClient");
  pageCall("WKPageSetPageStateClient", *object).number("version", client ? client->version : -1).emit();
  if (object->closed) return;
  copyClientRecord(client, kVellStateClientVersion, kVellStateClientLatestVersion, object->stateClient,
                   "WKPageSetPageStateClient", object->id);
}

void WKPageSetPageContextMenuClient(WKPageRef page, const WKPageContextMenuClientBase* client) {
  auto* object = pageArgument(page, "WKPageSetPageContextMenuClient");
  pageCall("WKPageSetPageContextMenuClient", *object).number("version", client ? client->version : -1).emit();
  if (object->closed) return;
  copyClientRecord(client, kVellContextMenuClientVersion, kVellContextMenuClientLatestVersion,
                   object->contextMenuClient, "WKPageSetPageContextMenuClient", object->id);
}

void WKPageSetPageFindClient(WKPageRef page, const WKPageFindClientBase* client) {
  auto* object = pageArgument(page, "WKPageSetPageFindClient");
  pageCall("WKPageSetPageFindClient", *object).number("version", client ? client->version : -1).emit();
  if (object->closed) return;
  // WKPageFindString reads this field when its search task runs, so a client installed between the
  // call and the task is the one that hears the result.
  copyClientRecord(client, kVellFindClientVersion, kVellFindClientLatestVersion, object->findClient,
                   "WKPageSetPageFindClient", object->id);
}

void WKPageSetPageInjectedBundleClient(WKPageRef page, const WKPageInjectedBundleClientBase* client) {
  auto* object = pageArgument(page, "WKPageSetPageInjectedBundleClient");
  pageCall("WKPageSetPageInjectedBundleClient", *object).number("version", client ? client->version : -1).emit();
  if (object->closed) return;
  copyClientRecord(client, kVellPageInjectedBundleClientVersion, kVellPageInjectedBundleClientLatestVersion,
                   object->injectedBundleClient, "WKPageSetPageInjectedBundleClient", object->id);
}

// ---- Loading and navigation --------------------------------------------------------

void WKPageLoadURL(WKPageRef page, WKURLRef url) {
  auto* object = pageArgument(page, "WKPageLoadURL");
  // The URL is required: expectObject is used here, where WKPageLoadHTMLString accepts a null base
  // URL through expectObjectOrNull.
  const std::string address = expectObject<UrlObject>(url, "WKPageLoadURL")->text;
  pageCall("WKPageLoadURL", *object).text("url", address).emit();
  // Only the URL is filled in. With no historyIndex set, the request differs from those of the
  // back, forward, reload and restore functions, which name an existing entry.
  NavigationRequest request;
  request.url = address;
  object->navigate(std::move(request));
}

void WKPageLoadHTMLString(WKPageRef page, WKStringRef htmlString, WKURLRef baseURL) {
  auto* object = pageArgument(page, "WKPageLoadHTMLString");
  const std::string html = stringArgument(htmlString, "WKPageLoadHTMLString");
  auto* base = expectObjectOrNull<UrlObject>(baseURL, "WKPageLoadHTMLString");
  pageCall("WKPageLoadHTMLString", *object).text("html", html).text("baseUrl", base ? base->text : "").emit();
  if (object->closed) return;
  // Stored after the closed check, so a closed page keeps the markup of its last accepted call.
  // The request gets its own copy because it is moved into navigate.
  object->lastHtmlString = html;
  NavigationRequest request;
  // A null base and an empty base are treated alike, and both load under about:blank.
  request.url = base != nullptr && !base->text.empty() ? base->text : "about:blank";
  request.isHtmlString = true;
  request.html = html;
  object->navigate(std::move(request));
}

void WKPageGoBack(WKPageRef page) {
  auto* object = pageArgument(page, "WKPageGoBack");
  pageCall("WKPageGoBack", *object).emit();
  // At the oldest entry the call is logged and then has no effect. This check also keeps the
  // subtraction below from going under the first index.
  if (!object->history.canGoBack()) return;
  NavigationRequest request;
  // The current index is not changed here; the wanted index travels in the request. With current
  // at 2 the request carries index 1 and the URL of entry 1.
  request.historyIndex = object->history.current - 1;
  request.url = object->history.entries[*request.historyIndex].url;
  request.type = kWKFrameNavigationTypeBackForward;
  object->navigate(std::move(request));
}

void WKPageGoForward(WKPageRef page) {
  auto* object = pageArgument(page, "WKPageGoForward");
  pageCall("WKPageGoForward", *object).emit();
  if (!object->history.canGoForward()) return;
  NavigationRequest request;
  // The mirror image of WKPageGoBack: with three entries and current at 1, the request carries
  // index 2. The check above keeps the index inside the list.
  request.historyIndex = object->history.current + 1;
  request.url = object->history.entries[*request.historyIndex].url;
  request.type = kWKFrameNavigationTypeBackForward;
  object->navigate(std::move(request));
}

bool WKPageCanGoBack(WKPageRef page) {
  auto* object = pageArgument(page, "WKPageCanGoBack");
  pageCall("WKPageCanGoBack", *object).emit();
  return object->history.canGoBack();
}

bool WKPageCanGoForward(WKPageRef page) {
  auto* object = pageArgument(page, "WKPageCanGoForward");
  pageCall("WKPageCanGoForward", *object).emit();
  return object->history.canGoForward();
}

// Shared body of both reload functions, which differ only in the name they log.
static void reload(WKPageRef page, std::string_view function) {
  auto* object = pageArgument(page, function);
  pageCall(function, *object).emit();
  // A page that has no history yet has nothing to reload, and the current index could not be used
  // on an empty list.
  if (object->history.entries.empty()) return;
  NavigationRequest request;
  // The request names the current entry itself, so a reload targets the place in the history where
  // the page already is.
  request.historyIndex = object->history.current;
  request.url = object->history.entries[object->history.current].url;
  request.type = kWKFrameNavigationTypeReload;
  object->navigate(std::move(request));
}

void WKPageReload(WKPageRef page) { reload(page, "WKPageReload"); }
void WKPageReloadFromOrigin(WKPageRef page) { reload(page, "WKPageReloadFromOrigin"); }

void WKPageClose(WKPageRef page) {
  // The page is fetched without pageArgument, so closing a closed page is not reported as a call
  // on a closed page. close() is reached on each call, also on a repeated one.
  auto* object = expectObject<PageObject>(page, "WKPageClose");
  pageCall("WKPageClose", *object).emit();
  object->close();
}

WKStringRef WKPageCopyTitle(WKPageRef page) {
  auto* object = pageArgument(page, "WKPageCopyTitle");
  pageCall("WKPageCopyTitle", *object).text("title", object->title).emit();
  // A page without a title gives an empty string object, whereas the two URL functions below give
  // null for an empty value.
  return toRef<WKStringRef>(makeString(object->title, object->id));
}

WKURLRef WKPageCopyActiveURL(WKPageRef page) {
  auto* object = pageArgument(page, "WKPageCopyActiveURL");
  pageCall("WKPageCopyActiveURL", *object).text("url", object->activeUrl).emit();
  // Callers have to expect null: an empty address is reported as "no URL" and not as a URL object
  // with empty text.
  return object->activeUrl.empty() ? nullptr : toRef<WKURLRef>(makeUrl(object->activeUrl, object->id));
}

WKURLRef WKPageCopyCommittedURL(WKPageRef page) {
  auto* object = pageArgument(page, "WKPageCopyCommittedURL");
  pageCall("WKPageCopyCommittedURL", *object).text("url", object->committedUrl).emit();
  return object->committedUrl.empty() ? nullptr : toRef<WKURLRef>(makeUrl(object->committedUrl, object->id));
}

void WKPageSetCustomUserAgent(WKPageRef page, WKStringRef userAgent);  // variant_exports.cpp

void WKPageListenForLayoutMilestones(WKPageRef page, WKLayoutMilestones milestones) {
  auto* object = pageArgument(page, "WKPageListenForLayoutMilestones");
  pageCall("WKPageListenForLayoutMilestones", *object).unsignedNumber("milestones", milestones).emit();
  // The new mask replaces the earlier one; the bits are not added together.
  object->layoutMilestones = milestones;
}

void WKPageCallAfterNextPresentationUpdate(WKPageRef page, void* context, WKPagePostPresentationUpdateFunction callback) {
  auto* object = pageArgument(page, "WKPageCallAfterNextPresentationUpdate");
  pageCall("WKPageCallAfterNextPresentationUpdate", *object).flag("callback", callback != nullptr).emit();
  if (callback == nullptr) {
    engineFault("WKPageCallAfterNextPresentationUpdate", "null completion function: the engine calls it unconditionally");
  }
  // The callback runs from a posted task, not inside this call. The task carries the page id
  // instead of a pointer, so it needs no living page and still calls back if the page has been
  // closed in the meantime.
  postTask([pageId = object->id, callback, context] {
    LogEntry("callback", "presentationUpdate").page(pageId).emit();
    callback(nullptr, context);
  });
}

void WKPageCallAsyncJavaScriptWithoutUserGesture(WKPageRef page, WKStringRef script, WKDictionaryRef arguments,
                                                 WKFrameInfoRef frame, void* context,
                                                 WKPageEvaluateJavaScriptFunction callback) {
  auto* object = pageArgument(page, "WKPageCallAsyncJavaScriptWithoutUserGesture");
  const std::string text = stringArgument(script, "WKPageCallAsyncJavaScriptWithoutUserGesture");
  auto* argumentDictionary = expectObjectOrNull<DictionaryObject>(arguments, "WKPageCallAsyncJavaScriptWithoutUserGesture");
  // The frame is only checked for its type. The script is evaluated against the page, whichever
  // frame was named.
  expectObjectOrNull<FrameInfoObject>(frame, "WKPageCallAsyncJavaScriptWithoutUserGesture");
  pageCall("WKPageCallAsyncJavaScriptWithoutUserGesture", *object)
      .text("script", text)
      .flag("arguments", argumentDictionary != nullptr)
      .unsignedNumber("argumentCount", argumentDictionary ? argumentDictionary->entries.size() : 0)
      .flag("callback", callback != nullptr)
      .emit();
  // On a closed page the script has no effect and the callback is not called, so a caller must not
  // wait for it.
  if (object->closed) return;
  if (argumentDictionary == nullptr) {
    // The engine hands the missing arguments on to the content process,
    // which dereferences them and crashes.
    LogEntry("event", "contentProcessCrashOnNullArguments").page(object->id).emit();
    object->terminateProcess(TerminationCause::Crash);
    return;
  }
  // The script is evaluated at once, so its effect on the document is in place when this function
  // returns; only the result is delivered later. Without a result the Ref is empty and the
  // callback receives null.
  Ref<Object> result = Ref<Object>::adopt(evaluateScriptDouble(*object, text));
  // This check follows the evaluation so that a script sent without a callback still takes effect.
  if (callback == nullptr) return;
  // The task captures its own Ref to the result, which keeps the object alive until the callback
  // has returned. The callback only borrows it, and the null second argument says that there was
  // no error.
  postTask([pageId = object->id, result, callback, context] {
    LogEntry("callback", "evaluateJavaScriptResult").page(pageId).text("result", describeReference(result.get())).emit();
    callback(result.get(), nullptr, context);
  });
}

void WKPagePostMessageToInjectedBundle(WKPageRef page, WKStringRef messageName, WKTypeRef messageBody) {
  auto* object = pageArgument(page, "WKPagePostMessageToInjectedBundle");
  const std::string name = stringArgument(messageName, "WKPagePostMessageToInjectedBundle");
  // The body is optional, so only a non-null one is checked to be an object.
  if (messageBody != nullptr) expectAnyObject(messageBody, "WKPagePostMessageToInjectedBundle");
  pageCall("WKPagePostMessageToInjectedBundle", *object)
      .text("messageName", name)
      .text("body", describeReference(messageBody))
      .emit();
  postToInjectedBundle(*object, name, messageBody, true);
}

WKFrameRef WKPageGetMainFrame(WKPageRef page) {
  auto* object = pageArgument(page, "WKPageGetMainFrame");
  pageCall("WKPageGetMainFrame", *object).emit();
  // A borrowed pointer: the page holds the frame, and the caller gets no reference of its own.
  return toRef<WKFrameRef>(object->mainFrame.get());
}

WKStringRef WKFrameCopyMIMEType(WKFrameRef frame) {
  auto* object = expectObject<FrameObject>(frame, "WKFrameCopyMIMEType");
  // A frame knows its page only by id, so the page is looked up on each call. If it is gone the
  // MIME type is empty, but a string object is still returned.
  PageObject* page = findPage(object->pageId);
  const std::string mimeType = page != nullptr ? page->mimeType : std::string();
  apiCall("WKFrameCopyMIMEType").page(object->pageId).text("mimeType", mimeType).emit();
  return toRef<WKStringRef>(makeString(mimeType, object->pageId));
}

void WKPageGetSourceForFrame(WKPageRef page, WKFrameRef frame, void* context, WKPageGetSourceForFrameFunction callback) {
  auto* object = pageArgument(page, "WKPageGetSourceForFrame");
  // The frame's type is checked, but the text delivered is the page's source.
  expectObject<FrameObject>(frame, "WKPageGetSourceForFrame");
  pageCall("WKPageGetSourceForFrame", *object).flag("callback", callback != nullptr).emit();
  if (callback == nullptr) {
    engineFault("WKPageGetSourceForFrame", "null completion function: the engine calls it unconditionally");
  }
  // The source is captured at the time of the call. A navigation that happens before the task runs
  // does not change what the callback receives.
  Ref<StringObject> source = Ref<StringObject>::adopt(makeString(object->source, object->id));
  postTask([pageId = object->id, source, callback, context] {
    LogEntry("callback", "sourceForFrame").page(pageId).unsignedNumber("length", source->text.size()).emit();
    callback(toRef<WKStringRef>(source.get()), nullptr, context);
  });
}

void WKPageFindString(WKPageRef page, WKStringRef string, WKFindOptions options, unsigned maxMatchCount) {
  auto* object = pageArgument(page, "WKPageFindString");
  const std::string needle = stringArgument(string, "WKPageFindString");
  pageCall("WKPageFindString", *object)
      .text("string", needle)
      .unsignedNumber("options", options)
      .unsignedNumber("maxMatchCount", maxMatchCount)
      .emit();
  // The search runs in a task and looks the page up again by id, since the page may have been
  // destroyed or closed since the call. In that case neither find callback is made.
  postTask([pageId = object->id, needle, maxMatchCount] {
    PageObject* target = findPage(pageId);
    if (target == nullptr || target->closed) return;
    unsigned count = 0;
    const std::string& text = target->document.text;
    // The position moves on by one, so overlapping matches count: "aa" in "aaaa" gives 3. Counting
    // stops as soon as the limit is exceeded by one, which is enough to know that there are too
    // many. With a limit of 2 the loop ends at 3 and the count becomes 0xFFFFFFFF; with a limit of
    // 3 it is reported as 3. An empty needle never enters the loop and counts as not found.
    for (std::size_t at = 0; !needle.empty() && at + needle.size() <= text.size() && count <= maxMatchCount; ++at) {
      // The comparison folds ASCII letters only, so other letters have to match exactly.
      if (asciiEqualsIgnoreCase(std::string_view(text).substr(at, needle.size()), needle)) ++count;
    }
    // More matches than asked for arrive as the largest count.
    if (count > maxMatchCount) count = 0xFFFFFFFFu;
    Ref<StringObject> found = Ref<StringObject>::adopt(makeString(needle, pageId));
    // Both callbacks are optional. If the one that fits the outcome is not set, nothing is called
    // and no callback line is logged.
    const WKPageFindClientV0& client = target->findClient;
    if (count > 0 && client.didFindString != nullptr) {
      LogEntry("callback", "didFindString").page(pageId).unsignedNumber("matches", count).emit();
      client.didFindString(toRef<WKPageRef>(target), toRef<WKStringRef>(found.get()), count, client.base.clientInfo);
    } else if (count == 0 && client.didFailToFindString != nullptr) {
      LogEntry("callback", "didFailToFindString").page(pageId).emit();
      client.didFailToFindString(toRef<WKPageRef>(target), toRef<WKStringRef>(found.get()), client.base.clientInfo);
    }
  });
}

void WKPageHideFindUI(WKPageRef page) {
  auto* object = pageArgument(page, "WKPageHideFindUI");
  // The call is only logged; it changes nothing on the page.
  pageCall("WKPageHideFindUI", *object).emit();
}

double WKPageGetPageZoomFactor(WKPageRef page) {
  auto* object = pageArgument(page, "WKPageGetPageZoomFactor");
  pageCall("WKPageGetPageZoomFactor", *object).emit();
  return object->zoomFactor;
}

void WKPageSetPageZoomFactor(WKPageRef page, double zoomFactor) {
  auto* object = pageArgument(page, "WKPageSetPageZoomFactor");
  // The log takes whole numbers, so the factor is written as a rounded percentage: 1.25 becomes
  // 125.5 after adding the half and is cut to 125. The unrounded factor is what gets stored.
  pageCall("WKPageSetPageZoomFactor", *object).number("percent", static_cast<std::int64_t>(zoomFactor * 100.0 + 0.5)).emit();
  object->zoomFactor = zoomFactor;
}

WKTypeRef WKPageCopySessionState(WKPageRef page, void* context, WKPageSessionStateFilterCallback filter) {
  auto* object = pageArgument(page, "WKPageCopySessionState");
  // Only the lowest bit of the context is looked at. The pointer is never followed, so a caller
  // may pass the plain number 1 as a context.
  const bool asSessionState = (reinterpret_cast<std::uintptr_t>(context) & 1) != 0;
  pageCall("WKPageCopySessionState", *object)
      .flag("sessionStateObject", asSessionState)
      .flag("filter", filter != nullptr)
      .emit();
  std::string bytes = encodeSessionHistory(object->history);
  // A size set for this page wins over the size set for all pages; with neither, the encoded
  // length stays. The resize works both ways: 20 bytes brought to 32 gain 12 spaces, while 20
  // brought to 8 keep only the first 8.
  if (const auto size = object->sessionStateSize ? object->sessionStateSize : sessionStateSizeOfAll()) {
    bytes.resize(*size, ' ');
  }
  // The low bit of the context chooses the result type, as in the engine.
  if (asSessionState) return toRef<WKTypeRef>(makeObject<SessionStateObject>(std::move(bytes), object->id));
  return toRef<WKTypeRef>(makeObject<DataObject>(std::move(bytes), object->id));
}

void WKPageRestoreFromSessionState(WKPageRef page, WKTypeRef sessionState) {
  auto* object = pageArgument(page, "WKPageRestoreFromSessionState");
  Object* state = expectAnyObject(sessionState, "WKPageRestoreFromSessionState");
  std::string bytes;
  // Both result types of WKPageCopySessionState are accepted, so either can be handed back here.
  // An object of another type is an engine fault.
  if (state->type() == ObjectType::SessionState) bytes = static_cast<SessionStateObject*>(state)->bytes;
  else if (state->type() == ObjectType::Data) bytes = static_cast<DataObject*>(state)->bytes;
  else engineFault("WKPageRestoreFromSessionState", "neither a session state nor data");
  // Decoding goes into a local history, so a failure leaves the page's own history as it was.
  SessionHistory history;
  const bool decoded = decodeSessionHistory(bytes, history);
  pageCall("WKPageRestoreFromSessionState", *object).flag("decoded", decoded).emit();
  if (!decoded || history.entries.empty() || object->closed) return;
  // The history is replaced before the navigation starts, because the index in the request refers
  // to the restored list.
  object->history = history;
  NavigationRequest request;
  request.historyIndex = history.current;
  request.url = history.entries[history.current].url;
  request.type = kWKFrameNavigationTypeBackForward;
  object->navigate(std::move(request));
}

WKProcessID WKPageGetProcessIdentifier(WKPageRef page) {
  auto* object = pageArgument(page, "WKPageGetProcessIdentifier");
  // An id set to be reported takes the place of the real process id. processId() is evaluated in
  // both cases, since it is an argument of value_or.
  const DWORD pid = object->reportedProcessId.value_or(object->processId());
  pageCall("WKPageGetProcessIdentifier", *object).unsignedNumber("processId", pid).emit();
  return static_cast<WKProcessID>(pid);
}

WKMediaState WKPageGetMediaState(WKPageRef page) {
  auto* object = pageArgument(page, "WKPageGetMediaState");
  pageCall("WKPageGetMediaState", *object).unsignedNumber("state", object->mediaState).emit();
  return object->mediaState;
}

void WKPageSetMuted(WKPageRef page, WKMediaMutedState mutedState) {
  auto* object = pageArgument(page, "WKPageSetMuted");
  pageCall("WKPageSetMuted", *object).unsignedNumber("mutedState", mutedState).emit();
  object->mutedState = mutedState;
}

// ---- Navigation records and listeners --------------------------------------------

WKURLRequestRef WKNavigationActionCopyRequest(WKNavigationActionRef action) {
  auto* object = expectObject<NavigationActionObject>(action, "WKNavigationActionCopyRequest");
  apiCall("WKNavigationActionCopyRequest").page(object->pageTag()).emit();
  // Each call makes a new request object with the URL and method of the action's request, and the
  // caller owns it. The action is taken to have a request; there is no null check as in
  // WKDownloadCopyRequest.
  return toRef<WKURLRequestRef>(makeObject<UrlRequestObject>(object->request->url, object->request->method, object->pageTag()));
}

bool WKNavigationActionShouldPerformDownload(WKNavigationActionRef action) {
  apiCall("WKNavigationActionShouldPerformDownload").emit();
  return expectObject<NavigationActionObject>(action, "WKNavigationActionShouldPerformDownload")->shouldPerformDownload;
}

WKFrameInfoRef WKNavigationActionCopyTargetFrameInfo(WKNavigationActionRef action) {
  auto* object = expectObject<NavigationActionObject>(action, "WKNavigationActionCopyTargetFrameInfo");
  apiCall("WKNavigationActionCopyTargetFrameInfo").page(object->pageTag()).emit();
  // An action without a target frame gives null, which callers must tell apart from a frame that
  // is not the main one.
  if (!object->targetFrame) return nullptr;
  return toRef<WKFrameInfoRef>(makeObject<FrameInfoObject>(object->pageTag(), object->targetFrame->isMainFrame));
}

WKFrameNavigationType WKNavigationActionGetNavigationType(WKNavigationActionRef action) {
  apiCall("WKNavigationActionGetNavigationType").emit();
  return expectObject<NavigationActionObject>(action, "WKNavigationActionGetNavigationType")->navigationType;
}

bool WKNavigationActionHasUnconsumedUserGesture(WKNavigationActionRef action) {
  apiCall("WKNavigationActionHasUnconsumedUserGesture").emit();
  return expectObject<NavigationActionObject>(action, "WKNavigationActionHasUnconsumedUserGesture")->userGesture;
}

WKURLResponseRef WKNavigationResponseCopyResponse(WKNavigationResponseRef response) {
  auto* object = expectObject<NavigationResponseObject>(response, "WKNavigationResponseCopyResponse");
  apiCall("WKNavigationResponseCopyResponse").page(object->pageTag()).emit();
  // The copy is filled field by field. A field added to UrlResponseObject must be added here too,
  // or callers will see its default value.
  auto* copy = makeObject<UrlResponseObject>(object->pageTag());
  copy->url = object->response->url;
  copy->status = object->response->status;
  copy->mimeType = object->response->mimeType;
  copy->expectedLength = object->response->expectedLength;
  copy->attachment = object->response->attachment;
  copy->suggestedFilename = object->response->suggestedFilename;
  return toRef<WKURLResponseRef>(copy);
}

bool WKNavigationResponseCanShowMIMEType(WKNavigationResponseRef response) {
  apiCall("WKNavigationResponseCanShowMIMEType").emit();
  return expectObject<NavigationResponseObject>(response, "WKNavigationResponseCanShowMIMEType")->canShowMimeType;
}

bool WKFrameInfoGetIsMainFrame(WKFrameInfoRef frameInfo) {
  apiCall("WKFrameInfoGetIsMainFrame").emit();
  return expectObject<FrameInfoObject>(frameInfo, "WKFrameInfoGetIsMainFrame")->isMainFrame;
}

void WKFramePolicyListenerUse(WKFramePolicyListenerRef listener) {
  apiCall("WKFramePolicyListenerUse").emit();
  // The call line comes first and carries no page id; the page id appears only in the event that
  // decide() logs for a repeated answer.
  decide(listener, PolicyDecision::Use, -1, "WKFramePolicyListenerUse");
}

void WKFramePolicyListenerIgnore(WKFramePolicyListenerRef listener) {
  apiCall("WKFramePolicyListenerIgnore").emit();
  decide(listener, PolicyDecision::Ignore, -1, "WKFramePolicyListenerIgnore");
}

void WKFramePolicyListenerDownload(WKFramePolicyListenerRef listener) {
  apiCall("WKFramePolicyListenerDownload").emit();
  decide(listener, PolicyDecision::Download, -1, "WKFramePolicyListenerDownload");
}

void WKFramePolicyListenerUseWithPolicies(WKFramePolicyListenerRef listener, WKWebsitePoliciesRef policies) {
  auto* object = expectObjectOrNull<WebsitePoliciesObject>(policies, "WKFramePolicyListenerUseWithPolicies");
  apiCall("WKFramePolicyListenerUseWithPolicies").number("autoplayPolicy", object ? object->autoplayPolicy : -1).emit();
  // Null policies make this the same answer as WKFramePolicyListenerUse: the decision is Use and
  // the policy is -1.
  decide(listener, PolicyDecision::Use, object ? object->autoplayPolicy : -1, "WKFramePolicyListenerUseWithPolicies");
}

// ---- Inspector -------------------------------------------------------------------

WKInspectorRef WKPageGetInspector(WKPageRef page) {
  auto* object = pageArgument(page, "WKPageGetInspector");
  pageCall("WKPageGetInspector", *object).emit();
  // The inspector is made on the first request and then kept by the page, so later calls return
  // the same object with its state. The caller gets a borrowed pointer.
  if (!object->inspector) object->inspector = Ref<InspectorObject>::adopt(makeObject<InspectorObject>(object->id));
  return toRef<WKInspectorRef>(object->inspector.get());
}

// Checks the handle and logs the call under the exported function's name. The inspector's getters
// go through here too, so queries appear in the log like commands.
static InspectorObject* inspectorArgument(WKInspectorRef inspector, std::string_view function) {
  auto* object = expectObject<InspectorObject>(inspector, function);
  apiCall(function).page(object->pageTag()).emit();
  return object;
}

// The inspector's window follows its state: none while hidden, a child of
// the view's host window while attached, a top-level window otherwise.
static void placeInspectorWindow(InspectorObject& inspector) {
  PageObject* page = findPage(inspector.pageTag());
  // The host is the parent of the page's window. Without a page, a window or a parent there is
  // none, and even an attached inspector then gets a top-level window.
  HWND host = page != nullptr && page->window != nullptr ? GetParent(page->window) : nullptr;
  const bool wantChild = inspector.attached && host != nullptr;
  if (inspector.window != nullptr) {
    // What the window is now is read from its style, not from the attached flag, because the flag
    // may already have changed while the window has not.
    const bool isChild = (GetWindowLongPtrW(inspector.window, GWL_STYLE) & WS_CHILD) != 0;
    // A hidden inspector loses its window, and one of the wrong kind is destroyed and made anew
    // below instead of being given a new parent. A window of the right kind stays, so repeated
    // calls are harmless.
    if (!inspector.visible || isChild != wantChild) {
      DestroyWindow(inspector.window);
      inspector.window = nullptr;
    }
  }
  // Past this point the inspector is visible and has no window.
  if (!inspector.visible || inspector.window != nullptr) return;
  if (wantChild) {
    RECT client{};
    GetClientRect(host, &client);
    // The child takes the lower half of the host at full width. The height is the total minus the
    // halved top, so an odd size loses no row: 601 gives a top of 300 and a height of 301.
    inspector.window = CreateWindowExW(0, L"Static", L"Inspector", WS_CHILD | WS_VISIBLE, 0, client.bottom / 2,
                                       client.right, client.bottom - client.bottom / 2, host, nullptr, nullptr, nullptr);
  } else {
    // Shown without activation: Wine activates a window created visible
    // despite WS_EX_NOACTIVATE, which would take the foreground (and the
    // keys) from another test's program on the shared display.
    inspector.window = CreateWindowExW(WS_EX_NOACTIVATE, L"Static", L"Inspector", WS_POPUP, 0, 0, 400, 300, nullptr,
                                       nullptr, nullptr, nullptr);
    if (inspector.window != nullptr) ShowWindow(inspector.window, SW_SHOWNOACTIVATE);
  }
  // Logged only when a window was to be created, not when one was destroyed or kept. childOfHost
  // asks the system for the actual parent, so it is false when the creation failed.
  LogEntry("event", "inspectorWindow")
      .page(inspector.pageTag())
      .flag("attached", wantChild)
      .flag("childOfHost", inspector.window != nullptr && GetParent(inspector.window) == host && host != nullptr)
      .emit();
}

namespace vell::standin {
// Windows lets only the thread that created a window destroy it, so the last reference to an
// inspector with an open window has to be dropped on that thread.
InspectorObject::~InspectorObject() {
  if (window != nullptr) DestroyWindow(window);
}
}  // namespace vell::standin

// A change of visibility or element selection, at once or after the
// delay the control port set (never with "never").
static void changeInspectorLater(InspectorObject& inspector, std::function<void(InspectorObject&)> change) {
  // The delay has three cases: zero applies the change before returning, a positive value applies
  // it that many milliseconds later, and a negative one drops it, leaving state and window as they
  // are.
  const long delay = inspectorDelayMs();
  if (delay == 0) {
    change(inspector);
    placeInspectorWindow(inspector);
    return;
  }
  if (delay < 0) return;
  const std::uint64_t pageId = inspector.pageTag();
  // The count is remembered so that a close can cancel the change. If a show starts at count 3 and
  // WKInspectorClose raises it to 4 during the delay, the task finds 4 instead of 3 and does
  // nothing. Starting another change does not raise it, so several can be pending at once.
  const std::uint64_t generation = inspector.pendingChanges;
  // The thread only sleeps and then posts a task; it does not touch the inspector. It captures ids
  // and counts, not the object, because the page and its inspector may be gone by the time the
  // delay ends.
  std::thread([pageId, generation, delay, change = std::move(change)] {
    Sleep(static_cast<DWORD>(delay));
    postTask([pageId, generation, change] {
      PageObject* page = findPage(pageId);
      if (page == nullptr || !page->inspector || page->inspector->pendingChanges != generation) return;
      change(*page->inspector);
      // Placement follows the change because it reads the flags that the change has just set.
      placeInspectorWindow(*page->inspector);
      LogEntry("event", "inspectorChanged")
          .page(pageId)
          .flag("visible", page->inspector->visible)
          .flag("selecting", page->inspector->elementSelectionActive)
          .emit();
    });
  }).detach();
}

static void showInspector(WKInspectorRef inspector, std::string_view function) {
  InspectorObject* object = inspectorArgument(inspector, function);
  // With a delay, visible stays false until the change has run, so a second show in that time
  // starts another change. It sets the same flag again, and the placement then keeps the existing
  // window.
  if (object->visible) return;
  changeInspectorLater(*object, [](InspectorObject& target) { target.visible = true; });
}

// The three show functions differ only in the name they log; no panel is remembered.
void WKInspectorShow(WKInspectorRef inspector) { showInspector(inspector, "WKInspectorShow"); }
void WKInspectorShowConsole(WKInspectorRef inspector) { showInspector(inspector, "WKInspectorShowConsole"); }
void WKInspectorShowResources(WKInspectorRef inspector) { showInspector(inspector, "WKInspectorShowResources"); }
bool WKInspectorIsVisible(WKInspectorRef inspector) { return inspectorArgument(inspector, "WKInspectorIsVisible")->visible; }
bool WKInspectorIsAttached(WKInspectorRef inspector) { return inspectorArgument(inspector, "WKInspectorIsAttached")->attached; }
void WKInspectorAttach(WKInspectorRef inspector) {
  InspectorObject* object = inspectorArgument(inspector, "WKInspectorAttach");
  // Attaching and detaching ignore the delay. While the inspector is hidden only the flag changes,
  // and it decides which kind of window the next show creates.
  object->attached = true;
  placeInspectorWindow(*object);
}
void WKInspectorDetach(WKInspectorRef inspector) {
  InspectorObject* object = inspectorArgument(inspector, "WKInspectorDetach");
  object->attached = false;
  placeInspectorWindow(*object);
}
void WKInspectorClose(WKInspectorRef inspector) {
  auto* object = inspectorArgument(inspector, "WKInspectorClose");
  // Raising the count makes delayed changes that are still waiting invalid. Without it, a show
  // requested before the close would reopen the inspector after it.
  ++object->pendingChanges;
  object->visible = false;
  // Element selection ends with the window, so a later show starts with it off.
  object->elementSelectionActive = false;
  placeInspectorWindow(*object);
}
bool WKInspectorIsElementSelectionActive(WKInspectorRef inspector) {
  return inspectorArgument(inspector, "WKInspectorIsElementSelectionActive")->elementSelectionActive;
}
void WKInspectorToggleElementSelection(WKInspectorRef inspector) {
  auto* object = inspectorArgument(inspector, "WKInspectorToggleElementSelection");
  // The target is fixed at the time of the call, not when the change runs. Two toggles within one
  // delay therefore both aim for the same value: starting from off, both set it to on.
  const bool target = !object->elementSelectionActive;
  changeInspectorLater(*object, [target](InspectorObject& inspector) {
    // Visibility is checked when the change is applied, so a toggle on a hidden inspector has no
    // effect, but one that follows a pending show works if the show has been applied by then.
    if (inspector.visible) inspector.elementSelectionActive = target;
  });
}

// ---- Menus and hit tests -----------------------------------------------------------

WKURLRef WKHitTestResultCopyAbsoluteLinkURL(WKHitTestResultRef hitTestResult) {
  auto* object = expectObject<HitTestResultObject>(hitTestResult, "WKHitTestResultCopyAbsoluteLinkURL");
  apiCall("WKHitTestResultCopyAbsoluteLinkURL").page(object->pageTag()).emit();
  // A hit outside a link has an empty URL and gives null. The label function below returns a
  // string object in either case.
  return object->absoluteLinkUrl.empty() ? nullptr : toRef<WKURLRef>(makeUrl(object->absoluteLinkUrl, object->pageTag()));
}

WKStringRef WKHitTestResultCopyLinkLabel(WKHitTestResultRef hitTestResult) {
  auto* object = expectObject<HitTestResultObject>(hitTestResult, "WKHitTestResultCopyLinkLabel");
  apiCall("WKHitTestResultCopyLinkLabel").page(object->pageTag()).emit();
  return toRef<WKStringRef>(makeString(object->linkLabel, object->pageTag()));
}

WKContextMenuItemRef WKContextMenuItemCreateAsAction(WKContextMenuItemTag tag, WKStringRef title, bool enabled) {
  const std::string text = stringArgument(title, "WKContextMenuItemCreateAsAction");
  apiCall("WKContextMenuItemCreateAsAction").unsignedNumber("tag", tag).text("title", text).flag("enabled", enabled).emit();
  // Makes a new item of the action type on each call, which the caller owns; the separator
  // function below creates nothing itself and passes on a shared item.
  return toRef<WKContextMenuItemRef>(makeObject<ContextMenuItemObject>(tag, text, enabled, kWKContextMenuItemTypeAction, 0));
}

bool WKContextMenuItemGetEnabled(WKContextMenuItemRef item) {
  apiCall("WKContextMenuItemGetEnabled").emit();
  return expectObject<ContextMenuItemObject>(item, "WKContextMenuItemGetEnabled")->enabled;
}

WKContextMenuItemTag WKContextMenuItemGetTag(WKContextMenuItemRef item) {
  apiCall("WKContextMenuItemGetTag").emit();
  return expectObject<ContextMenuItemObject>(item, "WKContextMenuItemGetTag")->tag;
}

WKContextMenuItemRef WKContextMenuItemSeparatorItem(void) {
  apiCall("WKContextMenuItemSeparatorItem").emit();
  return toRef<WKContextMenuItemRef>(sharedSeparatorItem());
}

// ---- Downloads (standin/webkit/downloads.cpp runs them) ---------------------------

WKPageRef WKDownloadGetOriginatingPage(WKDownloadRef download) {
  auto* object = expectObject<DownloadObject>(download, "WKDownloadGetOriginatingPage");
  apiCall("WKDownloadGetOriginatingPage").page(object->pageId).emit();
  // The download keeps only the page's id, so the page is looked up on each call and may no longer
  // be found. A page that is found is borrowed, not handed over.
  return toRef<WKPageRef>(findPage(object->pageId));
}

WKURLRequestRef WKDownloadCopyRequest(WKDownloadRef download) {
  auto* object = expectObject<DownloadObject>(download, "WKDownloadCopyRequest");
  apiCall("WKDownloadCopyRequest").page(object->pageId).emit();
  // A download may have no request, and callers then get null. Otherwise each call makes a new
  // object with the URL and method.
  if (!object->request) return nullptr;
  return toRef<WKURLRequestRef>(makeObject<UrlRequestObject>(object->request->url, object->request->method, object->pageId));
}

void WKDownloadCancel(WKDownloadRef download, const void* context, WKDownloadCancelCallback callback) {
  auto* object = expectObject<DownloadObject>(download, "WKDownloadCancel");
  apiCall("WKDownloadCancel").page(object->pageId).flag("callback", callback != nullptr).emit();
  // The context and the callback are handed on untouched, and this function does not call back
  // itself. Whether a callback was given is visible in the log line above.
  cancelDownload(*object, context, callback);
}

}  // extern "C"
