/*
 * Answers page messages by running a script in the page's main frame. A message is converted into
 * one buffer, split there into request text, address and argument, and run after the address is
 * compared with the frame's own. The outcome then takes one of two ways back: a returned string is
 * posted directly, or the script calls a reply function, possibly much later, which finds the
 * bridge through a process-wide pointer. Engine objects and script strings are held by scope
 * guards, so early returns release them.
 */
#include "bundle/page_bridge.h"

#include <cstring>
#include <memory>
#include <new>

#include "bundle/page_scripts.h"
#include "common/bundle_message.h"

namespace vell {
namespace {

// The reply functions get no context of their own from the script engine,
// so they reach the bridge through this; a content process holds one bundle.
PageBridge* activeBridge = nullptr;

// The callback signature has no room for the message kind, so each kind gets its own instance with
// the kind compiled in.
template <PageMessageKind kind>
JSValueRef replyFunction(JSContextRef context, JSObjectRef, JSObjectRef, std::size_t argumentCount,
                         const JSValueRef arguments[], JSValueRef*) {
  return activeBridge != nullptr ? activeBridge->replyFromScript(kind, context, argumentCount, arguments) : nullptr;
}

// Covers the kinds whose call asks for a reply function in runPageScript. A kind that sets
// withReplyFunction there needs a case here, or its script gets a callback of null.
JSObjectCallAsFunctionCallback replyFunctionFor(PageMessageKind kind) {
  switch (kind) {
    case PageMessageKind::InspectCatalog: return replyFunction<PageMessageKind::InspectCatalog>;
    case PageMessageKind::RemoveSiteCache: return replyFunction<PageMessageKind::RemoveSiteCache>;
    case PageMessageKind::InspectDatabase: return replyFunction<PageMessageKind::InspectDatabase>;
    case PageMessageKind::ControlMedia: return replyFunction<PageMessageKind::ControlMedia>;
    case PageMessageKind::ObserveMedia: return replyFunction<PageMessageKind::ObserveMedia>;
    default: return nullptr;
  }
}

// Script strings made for one call, released together.
class ScriptStrings {
 public:
  explicit ScriptStrings(JSStringReleaseFn release) : release_(release) {}
  ~ScriptStrings() {
    for (std::size_t i = 0; i < count_; ++i) release_(items_[i]);
  }
  ScriptStrings(const ScriptStrings&) = delete;
  ScriptStrings& operator=(const ScriptStrings&) = delete;

  // Keeps a string for release; false for null.
  bool keep(JSStringRef string) {
    // A null string is not counted, so the destructor passes only real strings to the engine's
    // release.
    if (string == nullptr) return false;
    items_[checkIndex(count_, kCapacity)] = string;
    ++count_;
    return true;
  }

 private:
  // Room for the script source and the three arguments a ScriptCall can hold.
  static constexpr std::size_t kCapacity = 4;
  JSStringReleaseFn release_;
  JSStringRef items_[kCapacity] = {};
  std::size_t count_ = 0;
};

}  // namespace

// What running one message's script gave: a result string (+1, released by
// the receiver), the mark that the script answers by itself, or an error.
struct PageBridge::RunOutcome {
  // The result is set only for Result, and the error has a meaning only for Error; the other
  // factories fill it with a placeholder.
  enum class Kind { Result, NoDirectReply, Error };
  Kind kind;
  JSStringRef result = nullptr;
  BridgeError error = BridgeError::InvalidResult;

  static RunOutcome failed(BridgeError error) { return {Kind::Error, nullptr, error}; }
  static RunOutcome answeredByScript() { return {Kind::NoDirectReply, nullptr, BridgeError::InvalidResult}; }
  static RunOutcome withResult(JSStringRef result) { return {Kind::Result, result, BridgeError::InvalidResult}; }
};

// A built-in or carried function expression and its string arguments.
struct PageBridge::ScriptCall {
  // These pointers are borrowed, either from the built-in script texts or from the message buffer
  // in receive, and must be NUL-terminated because the engine reads them as C strings.
  const char* script = nullptr;
  const char* arguments[3] = {};
  std::size_t argumentCount = 0;
  bool withReplyFunction = false;
};

// Scripts can still hold reply functions when the bridge goes away; clearing the pointer makes
// those calls return null instead of reaching a dead object. The comparison leaves a different
// active bridge in place.
PageBridge::~PageBridge() {
  if (activeBridge == this) activeBridge = nullptr;
}

bool PageBridge::bind() {
  // On failure ready_ stays false, so the next message tries the whole binding again.
  if (!bindSecondStage(lookup_, fn_)) return false;
  ready_ = true;
  activeBridge = this;
  return true;
}

void PageBridge::receive(WKBundlePageRef page, WKStringRef name, WKTypeRef body) {
  if (!ready_ && !bind()) return;
  // The type is checked before the body is cast to a string below; a body of another type is
  // dropped.
  if (page == nullptr || name == nullptr || body == nullptr || fn_.WKGetTypeID(body) != fn_.WKStringGetTypeID()) return;
  const auto kind = findPageMessageKind([&](const char* candidate) {
    return fn_.WKStringIsEqualToUTF8CString(name, candidate);
  });
  if (!kind) return;

  const auto text = static_cast<WKStringRef>(body);
  // Only the Lua DOM kind is sized from its text. The others have a fixed buffer, and a text that
  // does not fit is refused by acceptedBody.
  const std::size_t size =
      bodyBufferSize(*kind, *kind == PageMessageKind::ApplyLuaDom ? fn_.WKStringGetMaximumUTF8CStringSize(text) : 0);
  // A failed allocation drops the message instead of throwing through the engine's callback.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
  if (buffer == nullptr) return;
  const std::size_t written = fn_.WKStringGetUTF8CString(text, buffer.get(), size);
  const auto accepted = acceptedBody(buffer.get(), size, written);
  if (!accepted) return;
  // The split writes terminators into the buffer, and the parts of the request point into it, so
  // the buffer must stay alive until the reply is posted.
  const auto request = splitBodyInPlace(buffer.get(), accepted->size());
  if (!request) return;

  // The argument lies in the writable buffer above, which is why the const can be cast away; the
  // database kind splits it further in place.
  const RunOutcome outcome = runPageScript(page, *request, const_cast<char*>(request->argument.data()), *kind);
  // Takes over the reference that the outcome carries, so the string is released after posting
  // even when no reply could be built. For an error it is null.
  const ScriptString result(fn_.JSStringRelease, outcome.result);
  postDirectReply(page, *kind, request->requestText, outcome);
}

PageBridge::RunOutcome PageBridge::runPageScript(WKBundlePageRef page, const BundleRequest& request, char* payload,
                                                 PageMessageKind kind) {
  const WKBundleFrameRef frame = fn_.WKBundlePageGetMainFrame(page);
  if (frame == nullptr) return RunOutcome::failed(BridgeError::FrameUnavailable);
  const EngineObject url(fn_.WKRelease, fn_.WKBundleFrameCopyURL(frame));
  if (!url) return RunOutcome::failed(BridgeError::FrameUnavailable);
  const EngineObject shown(fn_.WKRelease, fn_.WKURLCopyString(url.as<WKURLRef>()));
  if (!shown) return RunOutcome::failed(BridgeError::FrameUnavailable);
  // The page may have moved on since the browser sent the message. Comparing addresses first keeps
  // a script meant for one page from running on another.
  if (!fn_.WKStringIsEqualToUTF8CString(shown.as<WKStringRef>(), request.address.data())) {
    return RunOutcome::failed(BridgeError::SourceChanged);
  }
  // The world is made once and reused, so later scripts in the same page see the globals that
  // earlier ones left in it.
  if (world_ == nullptr) world_ = fn_.WKBundleScriptWorldCreateWorld();
  if (world_ == nullptr) return RunOutcome::failed(BridgeError::WorldUnavailable);
  const JSGlobalContextRef context = fn_.WKBundleFrameGetJavaScriptContextForWorld(frame, world_);
  if (context == nullptr) return RunOutcome::failed(BridgeError::ContextUnavailable);

  // Using data() as a C string works here because splitBodyInPlace put a NUL after both parts.
  const char* requestText = request.requestText.data();
  const char* address = request.address.data();
  ScriptCall call;
  switch (kind) {
    case PageMessageKind::ReadArticle:
      // For an article the payload is the program itself, not an argument to a built-in function.
      return evaluateProgram(context, payload);
    case PageMessageKind::InspectSite:
    case PageMessageKind::InspectStoragePage:
      call = {pageScriptText(kind == PageMessageKind::InspectSite ? PageScript::SiteSnapshot : PageScript::StoragePage)
                  .data(),
              {requestText, payload}, 2, false};
      break;
    case PageMessageKind::ApplyLuaDom:
      // This kind posts no reply, so its script gets the address and no request text.
      call = {pageScriptText(PageScript::DomOperations).data(), {address, payload}, 2, false};
      break;
    case PageMessageKind::InspectCatalog:
      call = {pageScriptText(PageScript::StorageCatalog).data(), {requestText, address}, 2, true};
      break;
    case PageMessageKind::InspectDatabase: {
      // The database payload carries its own script after the first line. The script goes in as
      // the function expression and the first line becomes its third argument.
      const auto split = splitDatabasePayloadInPlace(payload, std::strlen(payload));
      if (!split) return RunOutcome::failed(BridgeError::EvaluationFailed);
      call = {split->script.data(), {requestText, address, split->argument.data()}, 3, true};
      break;
    }
    case PageMessageKind::RemoveSiteCache:
    case PageMessageKind::ControlMedia:
    case PageMessageKind::ObserveMedia: {
      const PageScript script = kind == PageMessageKind::RemoveSiteCache ? PageScript::CacheRemoval
                                : kind == PageMessageKind::ControlMedia  ? PageScript::MediaControl
                                                                         : PageScript::MediaObserver;
      call = {pageScriptText(script).data(), {requestText, address, payload}, 3, true};
      break;
    }
  }
  return callScript(context, call, kind);
}

// Runs the text as a program and takes the value of its last statement as the result. Converting
// that value can run page script and throw, so the exception is checked a second time.
PageBridge::RunOutcome PageBridge::evaluateProgram(JSContextRef context, const char* text) {
  const ScriptString source(fn_.JSStringRelease, fn_.JSStringCreateWithUTF8CString(text));
  if (!source) return RunOutcome::failed(BridgeError::EvaluationFailed);
  JSValueRef exception = nullptr;
  const JSValueRef value = fn_.JSEvaluateScript(context, source.get(), nullptr, nullptr, 1, &exception);
  if (exception != nullptr || value == nullptr) return RunOutcome::failed(BridgeError::EvaluationFailed);
  ScriptString result(fn_.JSStringRelease, fn_.JSValueToStringCopy(context, value, &exception));
  if (exception != nullptr || !result) return RunOutcome::failed(BridgeError::EvaluationFailed);
  return RunOutcome::withResult(result.release());
}

// The script text must evaluate to a function, which is then called with the strings in order and,
// if asked for, the reply function last. Failures up to the call count as EvaluationFailed; an
// exception from the call itself or from converting its result counts as ConversionFailed.
PageBridge::RunOutcome PageBridge::callScript(JSContextRef context, const ScriptCall& call, PageMessageKind kind) {
  ScriptStrings strings(fn_.JSStringRelease);
  const JSStringRef source = fn_.JSStringCreateWithUTF8CString(call.script);
  if (!strings.keep(source)) return RunOutcome::failed(BridgeError::EvaluationFailed);
  JSValueRef exception = nullptr;
  const JSValueRef value = fn_.JSEvaluateScript(context, source, nullptr, nullptr, 1, &exception);
  if (exception != nullptr || value == nullptr) return RunOutcome::failed(BridgeError::EvaluationFailed);
  const JSObjectRef function = fn_.JSValueToObject(context, value, &exception);
  if (exception != nullptr || function == nullptr) return RunOutcome::failed(BridgeError::EvaluationFailed);

  // Three strings and a reply function are the most a call can pass.
  JSValueRef arguments[4] = {};
  std::size_t count = 0;
  for (std::size_t i = 0; i < call.argumentCount; ++i) {
    const JSStringRef argument = fn_.JSStringCreateWithUTF8CString(call.arguments[i]);
    // Kept before it is used, so the string is released on whichever path leaves this function.
    if (!strings.keep(argument)) return RunOutcome::failed(BridgeError::EvaluationFailed);
    arguments[count++] = fn_.JSValueMakeString(context, argument);
  }
  if (call.withReplyFunction) {
    const JSObjectRef reply = fn_.JSObjectMakeFunctionWithCallback(context, nullptr, replyFunctionFor(kind));
    if (reply == nullptr) return RunOutcome::failed(BridgeError::EvaluationFailed);
    arguments[count++] = reply;
  }

  const JSValueRef returned = fn_.JSObjectCallAsFunction(context, function, nullptr, count, arguments, &exception);
  if (exception != nullptr || returned == nullptr) return RunOutcome::failed(BridgeError::ConversionFailed);
  // Only these two kinds hand their answer back as the return value. For the rest the value is
  // ignored, and an answer comes through the reply function if there is one.
  if (kind != PageMessageKind::InspectSite && kind != PageMessageKind::InspectStoragePage) {
    return RunOutcome::answeredByScript();
  }
  ScriptString result(fn_.JSStringRelease, fn_.JSValueToStringCopy(context, returned, &exception));
  if (exception != nullptr || !result) return RunOutcome::failed(BridgeError::ConversionFailed);
  return RunOutcome::withResult(result.release());
}

void PageBridge::postDirectReply(WKBundlePageRef page, PageMessageKind kind, std::string_view requestText,
                                 const RunOutcome& outcome) {
  const PageMessageLimits& entry = pageMessageLimits(kind);
  // For these reply paths errors are dropped too: a failed media observer or Lua DOM run sends the
  // browser nothing.
  if (entry.replyPath == ReplyPath::None || entry.replyPath == ReplyPath::ScriptOnly) return;
  if (outcome.kind == RunOutcome::Kind::NoDirectReply) return;
  if (outcome.kind == RunOutcome::Kind::Error) {
    // An error reply is the request text and a short literal. If the two cannot be formatted into
    // this buffer, nothing is posted.
    char reply[64];
    if (formatBundleReply(requestText, bridgeErrorLiteral(outcome.error), reply, sizeof reply).ok()) {
      postToPage(page, entry.replyName, reply);
    }
    return;
  }
  // The result goes straight into the reply after the request text and LF.
  const std::size_t prefix = requestText.size() + 1;
  // A request text of 3 bytes gives a prefix of 4: the text, then LF at index 3, with the result
  // converted in place from index 4. This saves a second copy of a large result.
  std::unique_ptr<char[]> reply(new (std::nothrow) char[prefix + entry.directReplyCap]);
  if (reply == nullptr) return;
  std::memcpy(reply.get(), requestText.data(), requestText.size());
  reply[requestText.size()] = '\n';
  char* payload = reply.get() + prefix;
  const std::size_t written = fn_.JSStringGetUTF8CString(outcome.result, payload, entry.directReplyCap);
  const std::string_view checked = directReplyPayload(payload, written);
  // A different pointer means that the result was refused and the view is the invalidResult
  // literal. It is copied over the rejected text with a new terminator, so none of that text is
  // sent.
  if (checked.data() != payload) {
    std::memcpy(payload, checked.data(), checked.size());
    payload[checked.size()] = '\0';
  }
  postToPage(page, entry.replyName, reply.get());
}

// Finds the page from the calling script's context, not from the original message, so an answer
// that comes late still goes to the page that holds the script. The script gets undefined whether
// or not its reply was posted.
JSValueRef PageBridge::replyFromScript(PageMessageKind kind, JSContextRef context, std::size_t argumentCount,
                                       const JSValueRef arguments[]) {
  const JSValueRef undefined = fn_.JSValueMakeUndefined(context);
  const WKBundleFrameRef frame = fn_.WKBundleFrameForJavaScriptContext(context);
  if (frame == nullptr || argumentCount != 1) return undefined;
  const WKBundlePageRef page = fn_.WKBundleFrameGetPage(frame);
  // Replies are taken from the page's main frame only, the same frame runPageScript uses.
  if (page == nullptr || fn_.WKBundlePageGetMainFrame(page) != frame) return undefined;
  JSValueRef exception = nullptr;
  const ScriptString text(fn_.JSStringRelease, fn_.JSValueToStringCopy(context, arguments[0], &exception));
  if (exception != nullptr || !text) return undefined;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kScriptReplyCap]);
  if (buffer == nullptr) return undefined;
  const std::size_t written = fn_.JSStringGetUTF8CString(text.get(), buffer.get(), kScriptReplyCap);
  // A reply that is empty, contains a NUL or does not end in a closing brace is dropped without an
  // error message.
  if (acceptableScriptReply(buffer.get(), written)) postToPage(page, pageMessageLimits(kind).replyName, buffer.get());
  return undefined;
}

// Posts only if both engine strings could be made; they are released when the function returns,
// after the post.
void PageBridge::postToPage(WKBundlePageRef page, const char* name, const char* text) {
  const EngineObject nameString(fn_.WKRelease, fn_.WKStringCreateWithUTF8CString(name));
  const EngineObject bodyString(fn_.WKRelease, fn_.WKStringCreateWithUTF8CString(text));
  if (nameString && bodyString) fn_.WKBundlePagePostMessage(page, nameString.as<WKStringRef>(), bodyString.as<WKTypeRef>());
}

}  // namespace vell
