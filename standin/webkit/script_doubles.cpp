/*
 * Answers script-engine calls without running any script. The functions in the host table hand out
 * handles that are really the addresses of contexts, values and strings kept in one process-wide
 * registry, and look a handle up there before using it. Evaluating a text gives either a built-in
 * double, when the text equals one of three page scripts, or a scripted value backed by a stored
 * result; calling that value acts the result out. Replies to the page's native functions are
 * posted as later tasks. The shared state has no lock, so calls must not overlap on several
 * threads.
 */
#include "standin/webkit/script_doubles.h"

#include <windows.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bundle/page_scripts.h"
#include "common/arena.h"
#include "common/text.h"
#include "standin/javascriptcore/script_engine.h"
#include "standin/model/text_codec.h"
#include "standin/model/url.h"
#include "standin/runtime/engine_log.h"
#include "standin/webkit/content_process.h"

namespace vell::standin {
namespace {

// ---- Values ------------------------------------------------------------------

struct ScriptString {
  std::string utf8;
  // The creator's reference; releaseString takes it away again and frees the string at zero.
  int references = 1;
};

// BuiltIn is a recognised page script acted out in C++; Scripted is any other evaluated text,
// whose outcome comes from a stored result.
enum class ValueKind { Undefined, Null, Boolean, Number, String, Object, NativeFunction, BuiltIn, Scripted };
enum class BuiltIn { DomOperations, MediaControl, MediaObserver };
// OnEvaluate ends evaluateScript before a value exists; OnCall lets the evaluation succeed and
// raises when the resulting value is called.
enum class ThrowMode { Never, OnEvaluate, OnCall };

struct ScriptContext;

// One struct serves all kinds, and `kind` tells which of the other fields mean something. Its
// address is the handle the caller holds, so a value must never move once handed out.
struct ScriptValue {
  ValueKind kind = ValueKind::Undefined;
  ScriptContext* context = nullptr;
  bool boolean = false;
  double number = 0;
  std::string text;                                    // String; Scripted: the result's JSON text
  std::string script;                                  // Scripted: the evaluated text
  JSObjectCallAsFunctionCallback callback = nullptr;   // NativeFunction
  BuiltIn builtIn = BuiltIn::DomOperations;            // BuiltIn
  ThrowMode throwMode = ThrowMode::Never;              // Scripted
};

// One document's global object in one world. Values live as long as their
// context; contexts live as long as the process (a script may keep a reply
// function past its document, and calling it must not touch freed memory).
struct ScriptContext {
  BundleFrameObject* frame = nullptr;
  const void* world = nullptr;
  // The document the context was made for. Once another document is committed, showsUrl fails for
  // this context and its pending address-bound replies are dropped.
  std::uint64_t generation = 0;
  // A deque, because appending to it leaves the addresses of existing elements valid; a vector
  // would move them and break the handles already given out.
  std::deque<ScriptValue> values;
  bool observingMedia = false;
  // The media observer's reply function, request and address, and the mask it answered last.
  JSValueRef observerReply = nullptr;
  // Put on the first line of each observer answer, so the receiver can match it to its request.
  std::string observerRequest;
  std::string observerUrl;
  // Starts at 0, so an observer of a silent page hears nothing until something plays.
  unsigned observedMask = 0;
};

// The committed document's <audio> and <video> elements: which play, and
// which the media control paused (those a resume plays again).
struct MediaElement {
  bool video = false;
  bool playing = false;
  bool pausedByControl = false;
};
struct PageMedia {
  // Starts at the largest value rather than 0, so that a first document with generation 0 is still
  // seen as new and its elements get loaded.
  std::uint64_t generation = ~std::uint64_t{0};
  std::vector<MediaElement> elements;
  // The mask last sent to the browser side. It begins at 0 for each document, so a page where
  // nothing plays sends no message.
  unsigned reportedMask = 0;
};

struct Doubles {
  // Live strings only: a released one leaves the set, so using its handle again ends in an engine
  // fault.
  std::set<const ScriptString*> strings;
  // Entries are never removed, which is right only because contexts, and the values inside them,
  // are never destroyed.
  std::set<const ScriptValue*> values;
  // Keyed by world and document generation. The unique_ptr keeps each context at a fixed address,
  // which serves as its handle.
  std::map<std::pair<const void*, std::uint64_t>, std::unique_ptr<ScriptContext>> contexts;
  std::vector<std::pair<std::string, std::string>> results;  // needle, JSON text or "hold"
  std::deque<std::pair<std::string, std::string>> once;      // used by one call each, oldest first
};

// Allocated once and never deleted, so no destructor runs at process exit while a handle may still
// be in use.
Doubles& doubles() {
  static Doubles* instance = new Doubles();
  return *instance;
}

// Compares addresses and does not read through the unknown handle. There is no return after
// engineFault, so this relies on that call not coming back.
ScriptContext& contextOf(JSContextRef context, std::string_view function) {
  for (auto& [key, candidate] : doubles().contexts) {
    if (reinterpret_cast<JSContextRef>(candidate.get()) == context) return *candidate;
  }
  engineFault(function, "not a script context of this process");
}

// The cast alone touches no memory; the handle is followed only after the registry has confirmed
// it. Null and unregistered handles both fault under the calling function's name.
ScriptValue& valueOf(JSValueRef value, std::string_view function) {
  auto* candidate = reinterpret_cast<const ScriptValue*>(value);
  if (value == nullptr || doubles().values.count(candidate) == 0) engineFault(function, "not a script value");
  return *const_cast<ScriptValue*>(candidate);
}

ScriptString& stringOf(JSStringRef string, std::string_view function) {
  auto* candidate = reinterpret_cast<const ScriptString*>(string);
  if (string == nullptr || doubles().strings.count(candidate) == 0) {
    engineFault(function, "not a live script string (released already, or never made)");
  }
  return *const_cast<ScriptString*>(candidate);
}

// Makes a value inside the context and registers its address. The context owns it, so callers
// neither free it nor count references.
ScriptValue* newValue(ScriptContext& context, ValueKind kind) {
  ScriptValue& value = context.values.emplace_back();
  value.kind = kind;
  value.context = &context;
  doubles().values.insert(&value);
  return &value;
}

ScriptValue* newString(ScriptContext& context, std::string text) {
  ScriptValue* value = newValue(context, ValueKind::String);
  value->text = std::move(text);
  return value;
}

// The caller receives the single reference and must give it back through releaseString.
JSStringRef newScriptString(std::string utf8) {
  auto* string = new ScriptString{std::move(utf8)};
  doubles().strings.insert(string);
  return reinterpret_cast<JSStringRef>(string);
}

// Only relabels the address as an engine handle; valueOf is the checked way back.
template <typename T>
T* asRef(ScriptValue* value) {
  return reinterpret_cast<T*>(value);
}

std::string numberString(double number) {
  // Handled before to_chars, which would spell these values "nan" and "inf" instead of the way a
  // script prints them.
  if (std::isnan(number)) return "NaN";
  if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
  char buffer[64];
  // Without a format or precision this writes the shortest text that reads back as the same
  // number: 1.0 gives "1" and 0.1 gives "0.1". That form fits easily in 64 bytes.
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
  return error == std::errc() ? std::string(buffer, end) : "NaN";
}

// The value a result's JSON text stands for, not yet held by a context.
ScriptValue parseResult(const std::string& json) {
  ScriptValue value;
  Arena arena(1u << 20);
  auto parsed = json::parse(json, arena);
  // Text that is not JSON stands for itself, so a stored result of hello without quotes gives the
  // same string value as one with quotes.
  if (!parsed) {
    value.kind = ValueKind::String;
    value.text = json;
    return value;
  }
  const json::Value& result = **parsed;
  if (result.isString()) {
    value.kind = ValueKind::String;
    // Copied, so that the value does not depend on the arena, which ends with this function.
    value.text = std::string(result.string());
  } else if (result.isBool()) {
    value.kind = ValueKind::Boolean;
    value.boolean = result.boolean();
  } else if (result.isNumber()) {
    value.kind = ValueKind::Number;
    // Copied into a std::string first because strtod needs a terminated text.
    value.number = std::strtod(std::string(result.numberText()).c_str(), nullptr);
  } else {
    // Arrays and objects both become Object and their contents are not kept, so either one prints
    // as "[object Object]".
    value.kind = result.isNull() ? ValueKind::Null : ValueKind::Object;
  }
  return value;
}

ScriptValue* valueFromResult(ScriptContext& context, const std::string& json) {
  ScriptValue* value = newValue(context, ValueKind::Undefined);
  *value = parseResult(json);
  // The assignment above overwrote the whole struct, including the context newValue had set, so it
  // is set again. The value's address, and so its registration, is unchanged.
  value->context = &context;
  return value;
}

std::string stringForm(const ScriptValue& value) {
  switch (value.kind) {
    case ValueKind::Undefined: return "undefined";
    case ValueKind::Null: return "null";
    case ValueKind::Boolean: return value.boolean ? "true" : "false";
    case ValueKind::Number: return numberString(value.number);
    case ValueKind::String: return value.text;
    case ValueKind::Object: return "[object Object]";
    // Recurses one level at most, as parseResult never returns a Scripted value.
    case ValueKind::Scripted: return stringForm(parseResult(value.text));
    default: return "function () {\n    [native code]\n}";
  }
}

// Always returns null, so a caller can return the call directly. A caller that passed no exception
// slot learns of the failure from the null alone.
JSValueRef raise(ScriptContext& context, JSValueRef* exception, std::string message) {
  if (exception != nullptr) *exception = asRef<const OpaqueJSValue>(newString(context, std::move(message)));
  return nullptr;
}

// ---- Results a test set --------------------------------------------------------

constexpr std::string_view kHold = "hold";
// Has to stay longer than the browser's request time-out, or a held evaluation would no longer
// answer late.
constexpr DWORD kHeldEvaluationMs = 7000;

// A plain, case-sensitive substring test. An empty needle is found in any text, so it works as a
// catch-all.
bool needleIn(const std::string& needle, const std::string& script, const std::string& arguments) {
  return script.find(needle) != std::string::npos || arguments.find(needle) != std::string::npos;
}

// The result for a script and (at a call) its arguments: the oldest matching
// once-only result, used up when `take` is set, else the newest standing one.
std::optional<std::pair<std::string, std::string>> resultFor(const std::string& script,
                                                            const std::string& arguments = "", bool take = false) {
  auto& once = doubles().once;
  for (auto it = once.begin(); it != once.end(); ++it) {
    if (!needleIn(it->first, script, arguments)) continue;
    // Copied before the erase, which destroys the entry the iterator points to.
    std::pair<std::string, std::string> chosen = *it;
    // evaluateScript first looks without taking, so a once-only result found there is still in the
    // list when the value is called.
    if (take) {
      once.erase(it);
      LogEntry("event", "scriptResultUsed").text("needle", chosen.first).flag("once", true).emit();
    }
    return chosen;
  }
  const auto& results = doubles().results;
  // Searched from the back, so of two standing results with the same needle the one listed last
  // wins.
  for (auto it = results.rbegin(); it != results.rend(); ++it) {
    if (needleIn(it->first, script, arguments)) return *it;
  }
  return std::nullopt;
}

// Reads the outcome from an object such as {"throw":"evaluate"} or {"throw":"call"}. Anything
// else, including the plain word hold, means no throw.
ThrowMode throwModeOf(const std::string& json) {
  Arena arena;
  auto parsed = json::parse(json, arena);
  if (!parsed || !(*parsed)->isObject()) return ThrowMode::Never;
  const json::Value* mode = (*parsed)->find("throw");
  if (mode == nullptr || !mode->isString()) return ThrowMode::Never;
  if (mode->string() == "evaluate") return ThrowMode::OnEvaluate;
  if (mode->string() == "call") return ThrowMode::OnCall;
  return ThrowMode::Never;
}

// ---- The built-in scripts' doubles ----------------------------------------------

bool showsUrl(const ScriptContext& context, const std::string& url) {
  // Both must match: the same address under another generation, or another address under the same
  // generation, counts as no longer shown.
  const CommittedDocument& document = committedDocument();
  return document.generation == context.generation && document.url == url;
}

std::string argumentText(const JSValueRef* arguments, std::size_t count, std::size_t index) {
  // A missing argument reads as "undefined", as it would inside a script function; index 2 with
  // two arguments is such a case.
  return index < count ? stringForm(valueOf(arguments[index], "JSObjectCallAsFunction")) : "undefined";
}

// Calls a reply function later, while the page still shows `url`.
void replyLater(ScriptContext& context, JSValueRef function, std::string url, std::string body) {
  // Resolved now, so a bad handle faults inside the call that passed it. The pointer and the
  // context captured below stay valid for the task because neither is ever destroyed.
  ScriptValue* reply = &valueOf(function, "JSObjectCallAsFunction");
  if (reply->kind != ValueKind::NativeFunction) return;
  postContentTask([&context, reply, url = std::move(url), body = std::move(body)] {
    // An empty address skips the check: scripted replies use it and so arrive even after the page
    // has moved on.
    if (!url.empty() && !showsUrl(context, url)) return;
    JSValueRef argument = asRef<const OpaqueJSValue>(newString(context, body));
    // Receives whatever the reply function throws; it is not passed on, since the call that asked
    // for the reply has already returned.
    JSValueRef exception = nullptr;
    LogEntry("callback", "scriptReplyFunction").text("body", body).emit();
    reply->callback(reinterpret_cast<JSContextRef>(&context), asRef<OpaqueJSValue>(reply), nullptr, 1, &argument,
                    &exception);
  });
}

// DOM operations: the stand-in's document has no element tree, so each
// operation is recorded in the log, in order, for the tests to read.
JSValueRef applyDomOperations(ScriptContext& context, const JSValueRef* arguments, std::size_t count,
                              JSValueRef* exception) {
  const std::string url = argumentText(arguments, count, 0);
  const std::string payload = argumentText(arguments, count, 1);
  Arena arena(1u << 22);
  auto parsed = json::parse(payload, arena);
  // Tested before the page is, so a malformed payload raises even when the address no longer
  // matches. The mismatches below quietly return undefined instead.
  if (!parsed) return raise(context, exception, "SyntaxError: JSON Parse error");
  if (!showsUrl(context, url) || committedDocument().mimeType != "text/html" || !(*parsed)->isArray()) {
    return asRef<const OpaqueJSValue>(newValue(context, ValueKind::Undefined));
  }
  std::size_t applied = 0;
  for (const json::Value& operation : (*parsed)->elements()) {
    if (!operation.isObject()) continue;
    // A missing or wrongly typed field is logged as empty text; the operation is still recorded
    // and counted.
    const json::Value* kind = operation.find("kind");
    const json::Value* selector = operation.find("selector");
    const json::Value* value = operation.find("value");
    LogEntry("event", "domOperation")
        .text("operationKind", kind != nullptr && kind->isNumber() ? kind->numberText() : "")
        .text("selector", selector != nullptr && selector->isString() ? selector->string() : "")
        .text("value", value != nullptr && value->isString() ? value->string() : "")
        .emit();
    // The document's title element is the page title: setting its text renames the page.
    if (kind != nullptr && kind->isNumber() && kind->numberText() == "1" && selector != nullptr &&
        selector->isString() && selector->string() == "title" && value != nullptr && value->isString()) {
      const std::string_view title = value->string();
      sendToBrowser([&](json::Writer& writer) {
        writer.key("type");
        writer.string("title");
        writer.key("url");
        writer.string(url);
        writer.key("title");
        writer.string(title);
      });
    }
    // Counts the object entries only: [{}, 5, {}] gives 2.
    ++applied;
  }
  LogEntry("event", "domOperationsApplied").text("url", url).unsignedNumber("count", applied).emit();
  return asRef<const OpaqueJSValue>(newValue(context, ValueKind::Undefined));
}

// Returns the media state of the committed document. It is rebuilt on the first use after a
// generation change, so what played or was paused in the previous document is forgotten.
PageMedia& pageMedia() {
  static PageMedia media;
  const CommittedDocument& document = committedDocument();
  if (media.generation != document.generation) {
    media = PageMedia{};
    media.generation = document.generation;
    for (const DocumentElement& element : document.document.media) {
      // Sets only the video flag; a new element starts neither playing nor paused by the control.
      if (element.tag == "audio" || element.tag == "video") media.elements.push_back({element.tag == "video"});
    }
  }
  return media;
}

// 1: audio plays, 2: video plays (the observer's mask and the page's media bits).
unsigned playingMask(const PageMedia& media) {
  unsigned mask = 0;
  for (const MediaElement& element : media.elements) {
    // Elements of one type share a bit: two playing audios and one playing video give 1 | 1 | 2 =
    // 3.
    if (element.playing) mask |= element.video ? 2u : 1u;
  }
  return mask;
}

// After a change: the browser side's media bits and every observer of the
// document whose mask changed.
void reportMediaChange() {
  PageMedia& media = pageMedia();
  const unsigned mask = playingMask(media);
  if (mask != media.reportedMask) {
    // Remembered per document, so a change that leaves the mask alone, such as a second audio
    // starting, sends nothing.
    media.reportedMask = mask;
    LogEntry("event", "mediaPlaying").unsignedNumber("mask", mask).emit();
    sendToBrowser([&](json::Writer& writer) {
      writer.key("type");
      writer.string("mediaState");
      writer.key("bits");
      writer.unsignedInteger(mask);
    });
  }
  // Walks the contexts of all worlds and of earlier documents too; showsUrl filters out those
  // whose document is gone.
  for (auto& [key, context] : doubles().contexts) {
    if (!context->observingMedia || context->observerReply == nullptr || !showsUrl(*context, context->observerUrl) ||
        context->observedMask == mask) {
      continue;
    }
    // Recorded when the answer is posted, not when it is delivered, so another report before
    // delivery does not queue the same mask twice. With request "7" and mask 2 the body is "7", a
    // newline and {"playing":2}.
    context->observedMask = mask;
    replyLater(*context, context->observerReply, context->observerUrl,
               context->observerRequest + "\n{\"playing\":" + std::to_string(mask) + "}");
  }
}

// Media control: pause stops what plays and remembers it, resume plays that
// again; seeking finds nothing seekable in the stand-in's elements.
JSValueRef controlMedia(ScriptContext& context, const JSValueRef* arguments, std::size_t count) {
  // The arguments are, in order, the request, the page address, the action and the reply function.
  const std::string request = argumentText(arguments, count, 0);
  const std::string url = argumentText(arguments, count, 1);
  const std::string action = argumentText(arguments, count, 2);
  // Four arguments are required because the reply function is read from index 3 below. Otherwise
  // nothing changes and no reply is sent.
  if (showsUrl(context, url) && count >= 4) {
    PageMedia& media = pageMedia();
    std::string status;
    if (action == "seekForward" || action == "seekBackward") {
      status = "seekUnavailable";
    } else if (action == "resume") {
      std::size_t resumed = 0;
      for (MediaElement& element : media.elements) {
        // Resume leaves alone any element that the control did not pause itself.
        if (!element.pausedByControl) continue;
        element.pausedByControl = false;
        element.playing = true;
        ++resumed;
      }
      status = resumed > 0 ? "resumed" : "unavailable";
    } else {
      // Any action other than the two seeks and resume is treated as a pause.
      std::size_t paused = 0;
      for (MediaElement& element : media.elements) {
        // An element already stopped keeps its mark. A second pause therefore answers
        // "unavailable", yet a later resume still restarts what the first one stopped.
        if (!element.playing) continue;
        element.playing = false;
        element.pausedByControl = true;
        ++paused;
      }
      status = paused > 0 ? "paused" : "unavailable";
    }
    LogEntry("event", "mediaControl").text("action", action).text("status", status).emit();
    // Posted before the media change is reported, so the answer to the request is queued ahead of
    // the observers' answers it causes.
    replyLater(context, arguments[3], url, request + "\n{\"status\":\"" + status + "\"}");
    reportMediaChange();
  }
  return asRef<const OpaqueJSValue>(newValue(context, ValueKind::Undefined));
}

// Media observer: starts on web pages and answers its mask at every change
// (at once when something already plays).
JSValueRef observeMedia(ScriptContext& context, const JSValueRef* arguments, std::size_t count) {
  const std::string url = argumentText(arguments, count, 1);
  ParsedUrl parsed;
  if (showsUrl(context, url) && parseUrl(url, parsed) && (parsed.scheme == "http" || parsed.scheme == "https")) {
    context.observingMedia = true;
    context.observerUrl = url;
    context.observerRequest = argumentText(arguments, count, 0);
    // Reset so that the report below answers at once if something plays: with audio playing, mask
    // 1 differs from 0 and is sent.
    context.observedMask = 0;
    // Other kinds are not stored, since replyLater would ignore them and the observer could never
    // answer.
    if (count >= 4 && valueOf(arguments[3], "JSObjectCallAsFunction").kind == ValueKind::NativeFunction) {
      context.observerReply = arguments[3];
    }
    LogEntry("event", "mediaObserverStarted").text("url", url).emit();
    reportMediaChange();
  }
  return asRef<const OpaqueJSValue>(newValue(context, ValueKind::Undefined));
}

// ---- The exported functions' doubles -----------------------------------------------

JSStringRef createString(const char* utf8) { return newScriptString(utf8 != nullptr ? utf8 : ""); }

// Gives the log a short name for a known page script, matched by its whole text, or else the first
// 120 bytes of the text.
std::string scriptLabel(const std::string& text) {
  static const std::pair<PageScript, const char*> kNames[] = {
      {PageScript::SiteSnapshot, "siteSnapshot"},   {PageScript::StoragePage, "storagePage"},
      {PageScript::StorageCatalog, "storageCatalog"}, {PageScript::CacheRemoval, "cacheRemoval"},
      {PageScript::DomOperations, "domOperations"}, {PageScript::MediaControl, "mediaControl"},
      {PageScript::MediaObserver, "mediaObserver"},
  };
  for (const auto& [script, name] : kNames) {
    if (text == pageScriptText(script)) return name;
  }
  return text.substr(0, 120);
}

JSValueRef evaluateScript(JSContextRef contextRef, JSStringRef script, JSObjectRef, JSStringRef, int,
                          JSValueRef* exception) {
  ScriptContext& context = contextOf(contextRef, "JSEvaluateScript");
  const std::string text = stringOf(script, "JSEvaluateScript").utf8;
  LogEntry("call", "JSEvaluateScript").text("script", scriptLabel(text)).emit();
  // Cleared first, so that a value left there by an earlier call is not taken for a new failure.
  if (exception != nullptr) *exception = nullptr;
  static const std::pair<PageScript, BuiltIn> kBuiltIns[] = {
      {PageScript::DomOperations, BuiltIn::DomOperations},
      {PageScript::MediaControl, BuiltIn::MediaControl},
      {PageScript::MediaObserver, BuiltIn::MediaObserver},
  };
  for (const auto& [pageScript, builtIn] : kBuiltIns) {
    // Tried before the stored results, so a needle that occurs in one of these three scripts does
    // not replace its double.
    if (text == pageScriptText(pageScript)) {
      ScriptValue* value = newValue(context, ValueKind::BuiltIn);
      value->builtIn = builtIn;
      return asRef<const OpaqueJSValue>(value);
    }
  }
  // Only a look: nothing is used up yet, because the call may choose a different result once its
  // arguments are known.
  auto result = resultFor(text);
  if (!result) return raise(context, exception, "Error: the stand-in has no double for this script");
  if (result->second == kHold) {
    // A page script that does not finish in time: the content process stays
    // busy past the browser's request time-out, then answers late.
    LogEntry("event", "scriptEvaluationHeld").text("script", scriptLabel(text)).emit();
    Sleep(kHeldEvaluationMs);
  }
  const ThrowMode mode = throwModeOf(result->second);
  if (mode == ThrowMode::OnEvaluate) {
    // The throw is the outcome, so a once-only result is used up here and the next evaluation gets
    // the next match. A standing result stays and throws again.
    resultFor(text, "", true);
    return raise(context, exception, "Error: thrown as the test asked");
  }
  ScriptValue* value = newValue(context, ValueKind::Scripted);
  // Kept as the fallback for a call at which no stored result matches any more, for instance after
  // the list was replaced.
  value->text = result->second;
  value->script = text;
  value->throwMode = mode;
  return asRef<const OpaqueJSValue>(value);
}

JSObjectRef valueToObject(JSContextRef contextRef, JSValueRef valueRef, JSValueRef* exception) {
  ScriptContext& context = contextOf(contextRef, "JSValueToObject");
  ScriptValue& value = valueOf(valueRef, "JSValueToObject");
  if (exception != nullptr) *exception = nullptr;
  // Only these two fail. Strings, numbers and booleans pass through as the same handle, without a
  // wrapper object.
  if (value.kind == ValueKind::Undefined || value.kind == ValueKind::Null) {
    raise(context, exception, "TypeError: " + stringForm(value) + " is not an object");
    return nullptr;
  }
  return asRef<OpaqueJSValue>(&value);
}

// The text is copied, so the script string may be released while the value lives on.
JSValueRef makeString(JSContextRef contextRef, JSStringRef string) {
  return asRef<const OpaqueJSValue>(
      newString(contextOf(contextRef, "JSValueMakeString"), stringOf(string, "JSValueMakeString").utf8));
}

JSValueRef makeUndefined(JSContextRef contextRef) {
  return asRef<const OpaqueJSValue>(newValue(contextOf(contextRef, "JSValueMakeUndefined"), ValueKind::Undefined));
}

JSObjectRef makeFunction(JSContextRef contextRef, JSStringRef name, JSObjectCallAsFunctionCallback callback) {
  ScriptContext& context = contextOf(contextRef, "JSObjectMakeFunctionWithCallback");
  // The name is only checked for being a live string; it is not stored.
  if (name != nullptr) stringOf(name, "JSObjectMakeFunctionWithCallback");
  ScriptValue* value = newValue(context, ValueKind::NativeFunction);
  value->callback = callback;
  return asRef<OpaqueJSValue>(value);
}

JSValueRef callFunction(JSContextRef contextRef, JSObjectRef function, JSObjectRef thisObject, size_t count,
                        const JSValueRef* arguments, JSValueRef* exception) {
  ScriptContext& context = contextOf(contextRef, "JSObjectCallAsFunction");
  ScriptValue& callee = valueOf(function, "JSObjectCallAsFunction");
  // Checks all the handles before anything is logged or changed, so a bad argument faults without
  // a half-done call.
  for (std::size_t i = 0; i < count; ++i) valueOf(arguments[i], "JSObjectCallAsFunction");
  LogEntry("call", "JSObjectCallAsFunction").unsignedNumber("argumentCount", count).emit();
  if (exception != nullptr) *exception = nullptr;
  switch (callee.kind) {
    case ValueKind::NativeFunction:
      // The callback gets the caller's own handles and exception slot, so what it returns or
      // throws reaches the caller unchanged.
      return callee.callback(contextRef, function, thisObject, count, arguments, exception);
    case ValueKind::BuiltIn:
      if (callee.builtIn == BuiltIn::DomOperations) return applyDomOperations(context, arguments, count, exception);
      if (callee.builtIn == BuiltIn::MediaControl) return controlMedia(context, arguments, count);
      return observeMedia(context, arguments, count);
    case ValueKind::Scripted: {
      // A native function as the last argument marks an asynchronous script: its result goes to
      // that function and the call itself returns undefined.
      const bool replies = count > 0 && valueOf(arguments[count - 1], "JSObjectCallAsFunction").kind ==
                                            ValueKind::NativeFunction;
      std::string callArguments;
      // Leaves the reply function out of the text to match. Three arguments with a reply give the
      // first two, each followed by a newline; without one all three are used.
      for (std::size_t i = 0; i + (replies ? 1 : 0) < count; ++i) callArguments += argumentText(arguments, count, i) + "\n";
      // Chosen afresh at the call, so a needle found only in the arguments can select a result
      // here. This is also where a once-only result is used up.
      const auto chosen = resultFor(callee.script, callArguments, true);
      const std::string result = chosen ? chosen->second : callee.text;
      if (throwModeOf(result) == ThrowMode::OnCall) return raise(context, exception, "Error: thrown as the test asked");
      // The reply function is never called, so whoever waits for it gets no answer.
      if (result == kHold) return asRef<const OpaqueJSValue>(newValue(context, ValueKind::Undefined));
      if (!replies) return asRef<const OpaqueJSValue>(valueFromResult(context, result));
      // The first argument goes on the first line: called with "12" and a reply function, the
      // result "ok" arrives as 12, a newline and ok.
      replyLater(context, arguments[count - 1], "",
                 argumentText(arguments, count, 0) + "\n" + stringForm(parseResult(result)));
      return asRef<const OpaqueJSValue>(newValue(context, ValueKind::Undefined));
    }
    default:
      return raise(context, exception, "TypeError: " + stringForm(callee) + " is not a function");
  }
}

// Returns a new string that the caller must release. The context is looked up only to reject a bad
// handle.
JSStringRef valueToString(JSContextRef contextRef, JSValueRef value, JSValueRef* exception) {
  contextOf(contextRef, "JSValueToStringCopy");
  if (exception != nullptr) *exception = nullptr;
  return newScriptString(stringForm(valueOf(value, "JSValueToStringCopy")));
}

size_t maximumUtf8Size(JSStringRef string) {
  std::u16string units;
  utf16FromUtf8(stringOf(string, "JSStringGetMaximumUTF8CStringSize").utf8, units);
  // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair needs four for its two
  // units. One unit therefore gives 4, with room for the terminator.
  return units.size() * 3 + 1;
}

// Whole characters only, then the terminator; the count includes it.
size_t copyUtf8(JSStringRef string, char* buffer, size_t size) {
  const std::string& text = stringOf(string, "JSStringGetUTF8CString").utf8;
  // Comes before the null check, so a null buffer of size 0 is accepted and nothing is written.
  if (size == 0) return 0;
  if (buffer == nullptr) engineFault("JSStringGetUTF8CString", "null buffer");
  // One byte is set aside for the terminator. For "aé", three bytes long, a size of 3 leaves two,
  // so only "a" is copied and the result is 2.
  const std::size_t length = utf8PrefixLength(text, size - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return length + 1;
}

void releaseString(JSStringRef string) {
  ScriptString& live = stringOf(string, "JSStringRelease");
  if (--live.references == 0) {
    // Unregistered before it is freed, so that the set never holds the address of a deleted
    // string.
    doubles().strings.erase(&live);
    delete &live;
  }
}

// The entries are matched by position, so their order must follow the members of the host struct.
const VellStandinScriptHost kHost = {
    createString, evaluateScript, valueToObject, makeString, makeUndefined, makeFunction,
    callFunction, valueToString,  maximumUtf8Size, copyUtf8,  releaseString,
};

}  // namespace

void installScriptDoubles() { VellStandinSetScriptHost(&kHost); }

bool playDocumentMedia(bool playing) {
  PageMedia& media = pageMedia();
  for (MediaElement& element : media.elements) {
    element.playing = playing;
    // Starting or stopping from here cancels the control's memory, so a later resume does not
    // restart elements from an earlier pause.
    element.pausedByControl = false;
  }
  reportMediaChange();
  // False means that the document has no audio or video element, not that nothing changed.
  return !media.elements.empty();
}

void setScriptResults(const json::Value& results) {
  auto& stored = doubles().results;
  // The new list replaces the old one completely, and a value that is not an array just empties
  // it. Once-only results are left as they are.
  stored.clear();
  if (!results.isArray()) return;
  for (const json::Value& pair : results.elements()) {
    // A malformed entry is skipped and the rest are still stored.
    if (!pair.isArray() || pair.size() != 2) continue;
    const json::Value& needle = pair.elements()[0];
    const json::Value& value = pair.elements()[1];
    if (needle.isString() && value.isString()) stored.emplace_back(needle.string(), value.string());
  }
}

// Adds behind the results still waiting, so that equal needles are served in the order they were
// given.
void addOnceScriptResults(const json::Value& results) {
  if (!results.isArray()) return;
  for (const json::Value& pair : results.elements()) {
    if (!pair.isArray() || pair.size() != 2) continue;
    const json::Value& needle = pair.elements()[0];
    const json::Value& value = pair.elements()[1];
    if (needle.isString() && value.isString()) doubles().once.emplace_back(needle.string(), value.string());
  }
}

JSGlobalContextRef scriptContextFor(BundleFrameObject& frame, const void* world) {
  const std::uint64_t generation = committedDocument().generation;
  // Repeated requests for the same world and document get the same context. A new generation makes
  // a new slot and leaves the earlier contexts in place for scripts that still hold them.
  std::unique_ptr<ScriptContext>& context = doubles().contexts[{world, generation}];
  if (!context) {
    context = std::make_unique<ScriptContext>();
    context->frame = &frame;
    context->world = world;
    context->generation = generation;
  }
  return reinterpret_cast<JSGlobalContextRef>(context.get());
}

// Unlike contextOf, answers an unknown handle with null instead of a fault, so callers can use it
// to ask whether a context belongs here.
BundleFrameObject* frameOfScriptContext(JSContextRef context) {
  for (auto& [key, candidate] : doubles().contexts) {
    if (reinterpret_cast<JSContextRef>(candidate.get()) == context) return candidate->frame;
  }
  return nullptr;
}

}  // namespace vell::standin
