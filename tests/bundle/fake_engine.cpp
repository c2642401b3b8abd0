/*
 * Plays WebKit2.dll and JavaScriptCore.dll for tests of the bundle. The code under test gets its
 * engine functions from FakeEngine::lookup, which finds them in kFunctions; tests act as the
 * engine through FakeEngine's methods, which call the clients that the bundle installed. The
 * opaque handles are plain pointers to the Fake structs, cast back and forth by small helpers. The
 * free functions reach the engine through currentEngine, so exactly one FakeEngine has to be
 * alive. WK objects are reference counted and kept in live_, so a wrong release fails the test and
 * leaked copies can be counted.
 */
#include "tests/bundle/fake_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace vell::test {

// Numbering starts at 1, so the 0 that fakeWKGetTypeID gives for null matches none of the types.
enum FakeType : WKTypeID { kStringType = 1, kUrlType, kRequestType, kWorldType, kBundleType, kNumberType };

// Base of the reference-counted WK objects. refs starts at 1, the reference of whoever made it, as
// the engine's Create and Copy functions hand one to the caller. The destructor is virtual because
// release deletes through this type. heldByTest marks objects that the test side owns, which
// unreleasedCopies leaves out.
struct FakeObject {
  explicit FakeObject(WKTypeID type) : type(type) {}
  virtual ~FakeObject() = default;
  WKTypeID type;
  int refs = 1;
  bool heldByTest = false;
};

struct FakeString : FakeObject {
  explicit FakeString(std::string text) : FakeObject(kStringType), text(std::move(text)) {}
  std::string text;
};

// An address with the host and path the engine would give for it.
struct FakeUrlParts {
  std::string text;
  // Absent and empty differ: an absent host makes fakeWKURLCopyHostName return null, an empty one
  // gives an empty string object. The path works the same way.
  std::optional<std::string> host;
  std::optional<std::string> path;
};

struct FakeUrl : FakeObject {
  explicit FakeUrl(FakeUrlParts parts) : FakeObject(kUrlType), parts(std::move(parts)) {}
  FakeUrlParts parts;
};

struct FakeRequest : FakeObject {
  explicit FakeRequest(FakeUrlParts parts) : FakeObject(kRequestType), parts(std::move(parts)) {}
  FakeUrlParts parts;
};

struct FakeFrame {
  FakePage* page;
  bool isMain;
  std::optional<std::string> committed;
  std::optional<std::string> provisional;
  // Points at the frame being built. createPage and addChildFrame move the frame to the heap, so
  // they have to set context.frame again afterwards.
  FakeContext context{this};
};

struct FakePage {
  std::vector<std::unique_ptr<FakeFrame>> frames;
  // Points into frames, or is null after removeMainFrame; the frame itself stays in frames.
  FakeFrame* mainFrame = nullptr;
  std::optional<WKBundlePageResourceLoadClientV0> filterClient;
  std::vector<std::pair<std::string, std::string>> posted;
};

// A script value. Only a few fields count for each kind: text for String, number for Number, and
// for Function either callback (a native function) or script (a test's double).
struct FakeValue {
  enum class Kind { Undefined, String, Number, Function, Object, Unconvertible };
  Kind kind = Kind::Undefined;
  std::string text;
  double number = 0;
  const FakeEngine::ScriptDouble* script = nullptr;
  JSObjectCallAsFunctionCallback callback = nullptr;
  FakeContext* context = nullptr;
};

// JavaScriptCore strings have a count of their own, apart from FakeObject, and liveScriptStrings_
// tells how many are left.
struct FakeScriptString {
  int refs = 1;
  std::string text;
};

namespace {

FakeEngine* currentEngine = nullptr;

FakeObject* object(WKTypeRef ref) { return static_cast<FakeObject*>(const_cast<void*>(ref)); }
template <typename T>
T* objectAs(WKTypeRef ref, WKTypeID type) {
  // A handle of the wrong type is recorded as a test failure here, at the call that passed it.
  FakeObject* found = object(ref);
  EXPECT_EQ(found->type, type) << "the engine would crash on an object of another type";
  return static_cast<T*>(found);
}
WKTypeRef refOf(FakeObject* value) { return static_cast<const void*>(value); }
FakePage* pageOf(WKBundlePageRef page) { return reinterpret_cast<FakePage*>(const_cast<OpaqueWKBundlePage*>(page)); }
WKBundlePageRef pageRef(FakePage* page) { return reinterpret_cast<WKBundlePageRef>(page); }
FakeFrame* frameOf(WKBundleFrameRef frame) { return reinterpret_cast<FakeFrame*>(const_cast<OpaqueWKBundleFrame*>(frame)); }
WKBundleFrameRef frameRef(FakeFrame* frame) { return reinterpret_cast<WKBundleFrameRef>(frame); }
FakeContext* contextOf(JSContextRef context) { return reinterpret_cast<FakeContext*>(const_cast<OpaqueJSContext*>(context)); }
FakeValue* valueOf(JSValueRef value) { return reinterpret_cast<FakeValue*>(const_cast<OpaqueJSValue*>(value)); }
JSValueRef valueRef(FakeValue* value) { return reinterpret_cast<JSValueRef>(value); }
FakeScriptString* scriptStringOf(JSStringRef string) { return reinterpret_cast<FakeScriptString*>(string); }

// Splits an address into host and path. With :8080/a/b?q=1 after the host name, the host ends at
// the colon and the path is /a/b. Without a scheme separator both are empty, not absent; with a
// host and no slash the path is a single slash.
FakeUrlParts partsOf(std::string_view url) {
  FakeUrlParts parts{std::string(url), std::string(), std::string()};
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return parts;
  const std::size_t hostStart = scheme + 3;
  const std::size_t hostEnd = std::min(url.find_first_of("/?#:", hostStart), url.size());
  parts.host = std::string(url.substr(hostStart, hostEnd - hostStart));
  const std::size_t pathStart = std::min(url.find('/', hostStart), url.size());
  const std::size_t pathEnd = std::min(url.find_first_of("?#", pathStart), url.size());
  parts.path = pathStart < url.size() ? std::string(url.substr(pathStart, pathEnd - pathStart)) : "/";
  return parts;
}

// The engine's conversion: at most size - 1 bytes, cut at a character
// boundary, and a terminator; the count includes the terminator.
std::size_t copyUtf8(const std::string& text, char* buffer, std::size_t size) {
  if (size == 0) return 0;
  // For the bytes 61 C3 A9 62 and size 3, length starts at 2; byte 2 is a continuation byte, so it
  // drops to 1, and the result is one letter with a count of 2. A text that fits whole is not
  // shortened.
  std::size_t length = std::min(text.size(), size - 1);
  while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return length + 1;
}

// Three bytes for every UTF-16 unit, and the terminator.
std::size_t maximumUtf8Size(const std::string& text) {
  // Lead bytes are counted, not continuation bytes. A lead byte from F0 up stands for a character
  // outside the basic plane, which takes two UTF-16 units: one such character gives 2 * 3 + 1 = 7.
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units * 3 + 1;
}

// Registers the string with its first reference, which the caller now owns and must release or
// hand on.
FakeString* newString(std::string text) {
  return static_cast<FakeString*>(FakeEngine::current().adopt(new FakeString(std::move(text))));
}

// ---- WebKit2.dll
WKTypeRef fakeWKRetain(WKTypeRef value) {
  // Recorded as a failure with a plain return, so the test program goes on where the engine would
  // crash.
  if (value == nullptr) { ADD_FAILURE() << "WKRetain(null) crashes the engine"; return nullptr; }
  ++object(value)->refs;
  return value;
}
void fakeWKRelease(WKTypeRef value) {
  if (value == nullptr) { ADD_FAILURE() << "WKRelease(null) crashes the engine"; return; }
  FakeEngine::current().release(object(value));
}
WKTypeID fakeWKGetTypeID(WKTypeRef value) {
  if (value == nullptr) { ADD_FAILURE() << "WKGetTypeID(null) crashes the engine"; return 0; }
  return object(value)->type;
}
WKTypeID fakeWKStringGetTypeID() { return kStringType; }
size_t fakeWKStringGetMaximumUTF8CStringSize(WKStringRef string) {
  return maximumUtf8Size(objectAs<FakeString>(string, kStringType)->text);
}
size_t fakeWKStringGetUTF8CString(WKStringRef string, char* buffer, size_t size) {
  return copyUtf8(objectAs<FakeString>(string, kStringType)->text, buffer, size);
}
bool fakeWKStringIsEqualToUTF8CString(WKStringRef string, const char* text) {
  return objectAs<FakeString>(string, kStringType)->text == text;
}
WKStringRef fakeWKStringCreateWithUTF8CString(const char* text) {
  return static_cast<WKStringRef>(refOf(newString(text)));
}
// Makes a new object on every call, so each copy needs a release of its own.
WKURLRef fakeWKURLRequestCopyURL(WKURLRequestRef request) {
  auto* fake = objectAs<FakeRequest>(request, kRequestType);
  return static_cast<WKURLRef>(refOf(FakeEngine::current().adopt(new FakeUrl(fake->parts))));
}
WKStringRef fakeWKURLCopyHostName(WKURLRef url) {
  const auto& host = objectAs<FakeUrl>(url, kUrlType)->parts.host;
  return host ? static_cast<WKStringRef>(refOf(newString(*host))) : nullptr;
}
WKStringRef fakeWKURLCopyPath(WKURLRef url) {
  const auto& path = objectAs<FakeUrl>(url, kUrlType)->parts.path;
  return path ? static_cast<WKStringRef>(refOf(newString(*path))) : nullptr;
}
WKStringRef fakeWKURLCopyString(WKURLRef url) {
  return static_cast<WKStringRef>(refOf(newString(objectAs<FakeUrl>(url, kUrlType)->parts.text)));
}
void fakeWKBundleSetClient(WKBundleRef, WKBundleClientBase* client) {
  FakeEngine& engine = FakeEngine::current();
  if (client == nullptr) { engine.bundleClient_.reset(); return; }
  EXPECT_EQ(client->version, 1) << "the bundle client is installed at version 1";
  WKBundleClientV1 copy;
  // The caller passes the base at the start of a full version 1 struct, so the whole struct is
  // read. The copy kept here lets the caller's struct go out of scope.
  std::memcpy(&copy, client, sizeof copy);
  engine.bundleClient_ = copy;
}
void fakeWKBundlePageSetResourceLoadClient(WKBundlePageRef page, WKBundlePageResourceLoadClientBase* client) {
  FakePage* fake = pageOf(page);
  if (client == nullptr) { fake->filterClient.reset(); return; }
  EXPECT_EQ(client->version, 0) << "the filter client is installed at version 0";
  WKBundlePageResourceLoadClientV0 copy;
  std::memcpy(&copy, client, sizeof copy);
  // The load callbacks checked here must be null; willSendRequestForFrame is the one that
  // sendRequestTo calls.
  EXPECT_EQ(copy.didInitiateLoadForResource, nullptr);
  EXPECT_EQ(copy.didReceiveResponseForResource, nullptr);
  EXPECT_EQ(copy.didReceiveContentLengthForResource, nullptr);
  EXPECT_EQ(copy.didFinishLoadForResource, nullptr);
  EXPECT_EQ(copy.didFailLoadForResource, nullptr);
  fake->filterClient = copy;
}
WKBundleFrameRef fakeWKBundlePageGetMainFrame(WKBundlePageRef page) { return frameRef(pageOf(page)->mainFrame); }
WKURLRef copyUrl(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return static_cast<WKURLRef>(refOf(FakeEngine::current().adopt(new FakeUrl(partsOf(*text)))));
}
WKURLRef fakeWKBundleFrameCopyURL(WKBundleFrameRef frame) { return copyUrl(frameOf(frame)->committed); }
WKURLRef fakeWKBundleFrameCopyProvisionalURL(WKBundleFrameRef frame) { return copyUrl(frameOf(frame)->provisional); }
WKBundleFrameRef fakeWKBundleFrameForJavaScriptContext(JSContextRef context) { return frameRef(contextOf(context)->frame); }
WKBundlePageRef fakeWKBundleFrameGetPage(WKBundleFrameRef frame) { return pageRef(frameOf(frame)->page); }
WKBundleScriptWorldRef fakeWKBundleScriptWorldCreateWorld() {
  FakeEngine& engine = FakeEngine::current();
  if (engine.failWorldCreation) return nullptr;
  ++engine.worldsCreated;
  auto* world = engine.adopt(new FakeObject(kWorldType));
  // Remembered so that asking for a context in any other world fails the test.
  engine.world_ = static_cast<WKBundleScriptWorldRef>(refOf(world));
  return engine.world_;
}
JSGlobalContextRef fakeWKBundleFrameGetJavaScriptContextForWorld(WKBundleFrameRef frame, WKBundleScriptWorldRef world) {
  FakeEngine& engine = FakeEngine::current();
  EXPECT_EQ(world, engine.world_);
  if (engine.failContext) return nullptr;
  // The context is part of the frame, which stays in place on the heap, so repeated calls give the
  // same handle.
  return reinterpret_cast<JSGlobalContextRef>(&frameOf(frame)->context);
}
// Keeps copies of both texts, so the bundle may release its strings right after the call. A body
// that is not a string fails the test.
void fakeWKBundlePagePostMessage(WKBundlePageRef page, WKStringRef name, WKTypeRef body) {
  pageOf(page)->posted.emplace_back(objectAs<FakeString>(name, kStringType)->text,
                                    objectAs<FakeString>(body, kStringType)->text);
}

// ---- JavaScriptCore.dll
JSStringRef newScriptString(std::string text) {
  ++FakeEngine::current().liveScriptStrings_;
  return reinterpret_cast<JSStringRef>(new FakeScriptString{1, std::move(text)});
}
JSStringRef fakeJSStringCreateWithUTF8CString(const char* text) { return newScriptString(text); }
void fakeJSStringRelease(JSStringRef string) {
  FakeScriptString* fake = scriptStringOf(string);
  if (--fake->refs == 0) {
    --FakeEngine::current().liveScriptStrings_;
    delete fake;
  }
}
size_t fakeJSStringGetMaximumUTF8CStringSize(JSStringRef string) { return maximumUtf8Size(scriptStringOf(string)->text); }
size_t fakeJSStringGetUTF8CString(JSStringRef string, char* buffer, size_t size) {
  return copyUtf8(scriptStringOf(string)->text, buffer, size);
}
// Runs no script: the text is looked up as a whole, first in programs_, then in functionScripts_,
// so it must match what the test registered character for character. Other text gives a
// SyntaxError exception and null.
JSValueRef fakeJSEvaluateScript(JSContextRef context, JSStringRef script, JSObjectRef thisObject, JSStringRef sourceURL,
                                int startingLineNumber, JSValueRef* exception) {
  FakeEngine& engine = FakeEngine::current();
  EXPECT_EQ(thisObject, nullptr);
  EXPECT_EQ(sourceURL, nullptr);
  EXPECT_EQ(startingLineNumber, 1);
  const std::string& text = scriptStringOf(script)->text;
  // Recorded before the lookup, so unknown scripts are listed too.
  engine.evaluatedScripts.push_back(text);
  FakeContext& fakeContext = *contextOf(context);
  if (auto program = engine.programs_.find(text); program != engine.programs_.end()) {
    if (program->second.throws) {
      *exception = engine.makeString(fakeContext, "thrown");
      return nullptr;
    }
    return program->second.completion ? engine.makeString(fakeContext, *program->second.completion)
                                      : engine.makeNumber(fakeContext, 42);
  }
  if (auto function = engine.functionScripts_.find(text); function != engine.functionScripts_.end()) {
    JSValueRef value = engine.makeUndefined(fakeContext);
    // A fresh undefined value is turned into a function that carries the test's double;
    // fakeJSObjectCallAsFunction runs it later.
    valueOf(value)->kind = FakeValue::Kind::Function;
    valueOf(value)->script = &function->second;
    return value;
  }
  *exception = engine.makeString(fakeContext, "SyntaxError: unknown script");
  return nullptr;
}
JSObjectRef fakeJSValueToObject(JSContextRef context, JSValueRef value, JSValueRef* exception) {
  // Only undefined is refused. The object is the same FakeValue under another handle type, so
  // valueOf reads it back.
  FakeValue* fake = valueOf(value);
  if (fake->kind == FakeValue::Kind::Undefined) {
    *exception = FakeEngine::current().makeString(*contextOf(context), "TypeError");
    return nullptr;
  }
  return reinterpret_cast<JSObjectRef>(fake);
}
JSValueRef fakeJSValueMakeString(JSContextRef context, JSStringRef string) {
  return FakeEngine::current().makeString(*contextOf(context), scriptStringOf(string)->text);
}
JSValueRef fakeJSValueMakeUndefined(JSContextRef context) { return FakeEngine::current().makeUndefined(*contextOf(context)); }
JSObjectRef fakeJSObjectMakeFunctionWithCallback(JSContextRef context, JSStringRef name,
                                                 JSObjectCallAsFunctionCallback callback) {
  EXPECT_EQ(name, nullptr) << "reply functions have no name";
  JSValueRef value = FakeEngine::current().makeUndefined(*contextOf(context));
  valueOf(value)->kind = FakeValue::Kind::Function;
  valueOf(value)->callback = callback;
  return reinterpret_cast<JSObjectRef>(valueOf(value));
}
// Native callbacks are called straight through with the caller's arguments. Anything that is not a
// function sets a TypeError. A test's double gets the arguments as a vector, and its outcome
// becomes an exception, a value, or undefined if it gave none.
JSValueRef fakeJSObjectCallAsFunction(JSContextRef context, JSObjectRef function, JSObjectRef thisObject,
                                      size_t argumentCount, const JSValueRef* arguments, JSValueRef* exception) {
  FakeEngine& engine = FakeEngine::current();
  FakeValue* fake = valueOf(function);
  if (fake->kind == FakeValue::Kind::Function && fake->callback != nullptr) {
    return fake->callback(context, function, thisObject, argumentCount, arguments, exception);
  }
  if (fake->kind != FakeValue::Kind::Function || fake->script == nullptr) {
    *exception = engine.makeString(*contextOf(context), "TypeError: not a function");
    return nullptr;
  }
  EXPECT_EQ(thisObject, nullptr);
  const CallOutcome outcome =
      (*fake->script)(*contextOf(context), std::vector<JSValueRef>(arguments, arguments + argumentCount));
  if (outcome.threw) {
    *exception = engine.makeString(*contextOf(context), "Error");
    return nullptr;
  }
  return outcome.value != nullptr ? outcome.value : engine.makeUndefined(*contextOf(context));
}
JSStringRef fakeJSValueToStringCopy(JSContextRef context, JSValueRef value, JSValueRef* exception) {
  FakeValue* fake = valueOf(value);
  if (fake->kind == FakeValue::Kind::Unconvertible) {
    if (exception != nullptr) *exception = FakeEngine::current().makeString(*contextOf(context), "TypeError");
    return nullptr;
  }
  // A new script string with one reference, which the caller must release.
  return newScriptString(FakeEngine::textOf(value));
}

struct NamedFunction {
  const char* name;
  EngineLibrary library;
  EngineFunction function;
};

#define VELL_FAKE_WEBKIT(name) {#name, EngineLibrary::WebKit, reinterpret_cast<EngineFunction>(&fake##name)},
#define VELL_FAKE_JAVASCRIPTCORE(name) {#name, EngineLibrary::JavaScriptCore, reinterpret_cast<EngineFunction>(&fake##name)},
// The name lists expand to one entry for each name, so a name added to a list does not compile
// until a function with that name after the prefix fake exists here.
const NamedFunction kFunctions[] = {
    VELL_BUNDLE_FIRST_STAGE_NAMES(VELL_FAKE_WEBKIT)
    VELL_BUNDLE_SECOND_STAGE_WEBKIT_NAMES(VELL_FAKE_WEBKIT)
    VELL_BUNDLE_SECOND_STAGE_JAVASCRIPTCORE_NAMES(VELL_FAKE_JAVASCRIPTCORE)
};
#undef VELL_FAKE_WEBKIT
#undef VELL_FAKE_JAVASCRIPTCORE

}  // namespace

FakeEngine::FakeEngine() {
  EXPECT_EQ(currentEngine, nullptr);
  currentEngine = this;
}

FakeEngine::~FakeEngine() {
  // The test's own references go first, through release, so one that the bundle released too often
  // is reported. What is left was leaked, and is deleted without a further check.
  for (FakeObject* held : heldByTest_) release(held);
  for (FakeObject* left : live_) delete left;
  currentEngine = nullptr;
}

FakeEngine& FakeEngine::current() { return *currentEngine; }

EngineFunction FakeEngine::lookup(EngineLibrary library, const char* name) {
  FakeEngine& engine = current();
  // Recorded first, so lookups that fail are listed as well.
  engine.lookedUp.emplace_back(name);
  if (!(library == EngineLibrary::WebKit ? engine.webKitLoaded : engine.javaScriptCoreLoaded)) return nullptr;
  if (engine.missingNames.count(name) != 0) return nullptr;
  for (const NamedFunction& entry : kFunctions) {
    if (entry.library == library && std::strcmp(entry.name, name) == 0) return entry.function;
  }
  return nullptr;
}

FakeObject* FakeEngine::adopt(FakeObject* made) {
  live_.insert(made);
  return made;
}

void FakeEngine::release(FakeObject* released) {
  EXPECT_EQ(live_.count(released), 1u) << "released an object that is gone";
  // The pointer is compared but not followed until it is known to be live, so a double release is
  // reported without touching freed memory.
  if (live_.count(released) == 0) return;
  if (--released->refs == 0) {
    live_.erase(released);
    delete released;
  }
}

WKBundleRef FakeEngine::bundle() {
  // Made on first use and then shared, so the bundle sees the same handle in each callback.
  if (bundle_ == nullptr) {
    bundle_ = adopt(new FakeObject(kBundleType));
    bundle_->heldByTest = true;
    heldByTest_.push_back(bundle_);
  }
  return static_cast<WKBundleRef>(refOf(bundle_));
}

// The test's reference is kept until the engine is destroyed, so the test need not release the
// string.
WKTypeRef FakeEngine::string(std::string_view text) {
  FakeObject* made = adopt(new FakeString(std::string(text)));
  made->heldByTest = true;
  heldByTest_.push_back(made);
  return refOf(made);
}

WKTypeRef FakeEngine::number() {
  FakeObject* made = adopt(new FakeObject(kNumberType));
  made->heldByTest = true;
  heldByTest_.push_back(made);
  return refOf(made);
}

FakePage* FakeEngine::createPage(std::optional<std::string> committedUrl) {
  auto page = std::make_unique<FakePage>();
  page->frames.push_back(std::make_unique<FakeFrame>(FakeFrame{page.get(), true, std::move(committedUrl), std::nullopt}));
  page->frames.back()->context.frame = page->frames.back().get();
  page->mainFrame = page->frames.back().get();
  FakePage* made = page.get();
  // The page is stored before the callback, so didCreatePage may already use it.
  pages_.push_back(std::move(page));
  if (bundleClient_ && bundleClient_->didCreatePage) {
    bundleClient_->didCreatePage(bundle(), pageRef(made), bundleClient_->base.clientInfo);
  }
  return made;
}

// Only tells the bundle. The page stays in pages_, so the test can still look at what it holds.
void FakeEngine::destroyPage(FakePage* page) {
  if (bundleClient_ && bundleClient_->willDestroyPage) {
    bundleClient_->willDestroyPage(bundle(), pageRef(page), bundleClient_->base.clientInfo);
  }
}

// The new frame starts with the main frame's committed address, so the main frame must not have
// been removed.
FakeFrame* FakeEngine::addChildFrame(FakePage* page) {
  page->frames.push_back(std::make_unique<FakeFrame>(FakeFrame{page, false, page->mainFrame->committed, std::nullopt}));
  page->frames.back()->context.frame = page->frames.back().get();
  return page->frames.back().get();
}

WKBundlePageRef FakeEngine::ref(FakePage* page) { return pageRef(page); }

void FakeEngine::setCommittedUrl(FakePage* page, std::optional<std::string> url) { page->mainFrame->committed = std::move(url); }

void FakeEngine::setProvisionalUrl(FakePage* page, std::optional<std::string> url) {
  page->mainFrame->provisional = std::move(url);
}

void FakeEngine::removeMainFrame(FakePage* page) { page->mainFrame = nullptr; }

// Uses the first frame, not mainFrame, so it works after removeMainFrame as well.
FakeContext& FakeEngine::mainContext(FakePage* page) { return page->frames.front()->context; }

FakeContext& FakeEngine::contextOf(FakeFrame* frame) { return frame->context; }

bool FakeEngine::hasFilterClient(FakePage* page) const { return page->filterClient.has_value(); }

void FakeEngine::postBundleMessage(std::string_view name, WKTypeRef body) {
  // ASSERT_TRUE returns from the method when it fails, so no missing callback is called.
  ASSERT_TRUE(bundleClient_ && bundleClient_->didReceiveMessage);
  FakeString* nameString = newString(std::string(name));
  bundleClient_->didReceiveMessage(bundle(), static_cast<WKStringRef>(refOf(nameString)), body,
                                   bundleClient_->base.clientInfo);
  // Gives up the engine's reference; a bundle that wants to keep the name has to retain it.
  release(nameString);
}

void FakeEngine::postPageMessage(FakePage* page, std::string_view name, std::string_view body) {
  FakeString* bodyString = newString(std::string(body));
  postPageMessageBody(page, name, refOf(bodyString));
  release(bodyString);
}

// Takes a body of any type, and leaves its reference with the caller.
void FakeEngine::postPageMessageBody(FakePage* page, std::string_view name, WKTypeRef body) {
  ASSERT_TRUE(bundleClient_ && bundleClient_->didReceiveMessageToPage);
  FakeString* nameString = newString(std::string(name));
  bundleClient_->didReceiveMessageToPage(bundle(), pageRef(page), static_cast<WKStringRef>(refOf(nameString)), body,
                                         bundleClient_->base.clientInfo);
  release(nameString);
}

bool FakeEngine::sendRequest(FakePage* page, std::string_view url) {
  const FakeUrlParts parts = partsOf(url);
  return sendRequestTo(page, parts.host, parts.path, url);
}

// Lets a test pick host and path apart from the address, including absent ones that partsOf does
// not produce.
bool FakeEngine::sendRequestTo(FakePage* page, std::optional<std::string> host, std::optional<std::string> path,
                               std::string_view url) {
  // Without a filter the request passes and is not counted in filterCalls.
  if (!page->filterClient) return true;
  ++filterCalls;
  auto* request = static_cast<FakeRequest*>(adopt(new FakeRequest(FakeUrlParts{std::string(url), host, path})));
  const WKBundlePageResourceLoadClientV0& client = *page->filterClient;
  const WKURLRequestRef returned = client.willSendRequestForFrame(
      pageRef(page), frameRef(page->mainFrame), 7, static_cast<WKURLRequestRef>(refOf(request)), nullptr,
      client.base.clientInfo);
  // Null blocks the request. To pass it, the filter retains the request and returns it, so refs
  // goes from 1 to 2; the release below brings it back to 1, and the last release frees it. When
  // the request is blocked, refs has to be 1 already.
  const bool passed = returned != nullptr;
  if (passed) {
    EXPECT_EQ(static_cast<WKTypeRef>(returned), refOf(request)) << "a passed request is the same request";
    release(request);  // the engine adopts the returned reference
  }
  EXPECT_EQ(request->refs, 1) << "the filter leaves exactly the engine's own reference";
  release(request);
  return passed;
}

void FakeEngine::setFunctionScript(std::string_view text, ScriptDouble call) {
  functionScripts_[std::string(text)] = std::move(call);
}

void FakeEngine::setProgram(std::string_view text, std::optional<std::string> completionString, bool throws) {
  programs_[std::string(text)] = Program{std::move(completionString), throws};
}

// values_ owns the values and nothing here removes one, so a JSValueRef stays usable without any
// protection from collection.
FakeValue* FakeEngine::newValue(FakeContext* context) {
  values_.push_back(std::make_unique<FakeValue>());
  values_.back()->context = context;
  return values_.back().get();
}

JSValueRef FakeEngine::makeString(FakeContext& context, std::string_view text) {
  FakeValue* value = newValue(&context);
  value->kind = FakeValue::Kind::String;
  value->text = std::string(text);
  return valueRef(value);
}

JSValueRef FakeEngine::makeUndefined(FakeContext& context) { return valueRef(newValue(&context)); }

JSValueRef FakeEngine::makeNumber(FakeContext& context, double number) {
  FakeValue* value = newValue(&context);
  value->kind = FakeValue::Kind::Number;
  value->number = number;
  return valueRef(value);
}

JSValueRef FakeEngine::makeUnconvertible(FakeContext& context) {
  FakeValue* value = newValue(&context);
  value->kind = FakeValue::Kind::Unconvertible;
  return valueRef(value);
}

// Calls a function value the way page script would, by the same route as the bundle's own calls;
// an exception fails the test.
JSValueRef FakeEngine::call(FakeContext& context, JSValueRef function, const std::vector<JSValueRef>& arguments) {
  JSValueRef exception = nullptr;
  JSValueRef result = fakeJSObjectCallAsFunction(reinterpret_cast<JSContextRef>(&context),
                                                 reinterpret_cast<JSObjectRef>(valueOf(function)), nullptr,
                                                 arguments.size(), arguments.data(), &exception);
  EXPECT_EQ(exception, nullptr) << "a reply function never throws";
  return result;
}

std::string FakeEngine::textOf(JSValueRef value) {
  const FakeValue* fake = valueOf(value);
  switch (fake->kind) {
    case FakeValue::Kind::String: return fake->text;
    case FakeValue::Kind::Number: {
      char text[32];
      // %g drops trailing zeros, so 42 gives 42 and 1.5 gives 1.5; beyond six significant digits
      // it rounds, and 1234567 gives 1.23457e+06.
      std::snprintf(text, sizeof text, "%g", fake->number);
      return text;
    }
    case FakeValue::Kind::Function: return "function () {}";
    case FakeValue::Kind::Object: return "[object Object]";
    case FakeValue::Kind::Undefined:
    case FakeValue::Kind::Unconvertible: return "undefined";
  }
  return "";
}

std::vector<std::pair<std::string, std::string>> FakeEngine::postedMessages(FakePage* page) const {
  return page->posted;
}

// Counts what the bundle copied and has not released. Objects held by the test and script worlds
// are left out, so 0 means that no copy is outstanding.
int FakeEngine::unreleasedCopies() const {
  return static_cast<int>(std::count_if(live_.begin(), live_.end(), [](const FakeObject* left) {
    return !left->heldByTest && left->type != kWorldType;
  }));
}

}  // namespace vell::test
