// Exported functions of the engine's value types: references, strings,
// addresses, requests, responses, data, errors, arrays, dictionaries,
// numbers, security origins and session-state data.
#include "standin/model/text_codec.h"
#include "standin/model/url.h"
#include "standin/webkit/api_support.h"

using namespace vell;
using namespace vell::standin;

namespace {

// Parses the address afresh on each call, so the part getters keep no state of their own. The
// parse result is ignored on purpose: callers get strings back either way and have no failure to
// handle.
ParsedUrl parsedUrlOf(WKURLRef url, std::string_view function) {
  ParsedUrl parsed;
  parseUrl(expectObject<UrlObject>(url, function)->text, parsed);  // an invalid address reads as empty parts
  return parsed;
}

// Reads the page tag of a reference as class T, checking the reference again. The part getters
// need it because parsedUrlOf hands back only the parsed text, while their new string must carry
// the tag of the address it came from.
template <typename T>
std::uint64_t tagOf(const void* reference, std::string_view function) {
  return expectObject<T>(reference, function)->pageTag();
}

}  // namespace

extern "C" {

// Gives up one reference. The call is logged before the object is checked, so a bad reference
// still leaves its log line ahead of the fault.
void WKRelease(WKTypeRef object) {
  apiCall("WKRelease").text("object", describeReference(object)).emit();
  Object* live = expectAnyObject(object, "WKRelease");
  // The separator item is shared and handed out without a reference for the caller. A count of 1
  // is therefore the engine's own, and releasing it is a fault; after a WKRetain the count is 2
  // and the matching release passes.
  if (live == sharedSeparatorItem() && live->references() <= 1) {
    engineFault("WKRelease", "the separator item is the engine's shared item (+0): releasing it frees it");
  }
  releaseObject(live);
}

// Returns the same reference, now with one more count that the caller must balance with WKRelease.
WKTypeRef WKRetain(WKTypeRef object) {
  apiCall("WKRetain").text("object", describeReference(object)).emit();
  retainObject(expectAnyObject(object, "WKRetain"));
  return object;
}

// The id is the object's ObjectType value. The GetTypeID functions below cast the same enum, which
// is what makes their results comparable with this one.
WKTypeID WKGetTypeID(WKTypeRef object) {
  apiCall("WKGetTypeID").text("object", describeReference(object)).emit();
  return static_cast<WKTypeID>(expectAnyObject(object, "WKGetTypeID")->type());
}

WKTypeID WKStringGetTypeID(void) {
  apiCall("WKStringGetTypeID").emit();
  return static_cast<WKTypeID>(ObjectType::String);
}

WKTypeID WKSessionStateGetTypeID(void) {
  apiCall("WKSessionStateGetTypeID").emit();
  return static_cast<WKTypeID>(ObjectType::SessionState);
}

// Builds a new data object from the state's bytes and gives it the state's page tag. The caller
// owns the result and releases it separately from the session state.
WKDataRef WKSessionStateCopyData(WKSessionStateRef sessionState) {
  apiCall("WKSessionStateCopyData").emit();
  auto* state = expectObject<SessionStateObject>(sessionState, "WKSessionStateCopyData");
  return toRef<WKDataRef>(makeObject<DataObject>(state->bytes, state->pageTag()));
}

size_t WKDataGetSize(WKDataRef data) {
  apiCall("WKDataGetSize").emit();
  return expectObject<DataObject>(data, "WKDataGetSize")->bytes.size();
}

// Null text becomes an empty string rather than a fault. Objects made from the caller's own input
// get tag 0, while those derived from another object take over its tag.
WKStringRef WKStringCreateWithUTF8CString(const char* utf8) {
  apiCall("WKStringCreateWithUTF8CString").text("value", utf8 == nullptr ? "" : utf8).emit();
  return toRef<WKStringRef>(makeString(utf8 == nullptr ? "" : utf8, 0));
}

// A null buffer is accepted only with size 0. The last argument of utf8IntoBuffer is the sole
// difference from the NonStrict variant, so changes to one function usually belong in both.
size_t WKStringGetUTF8CString(WKStringRef string, char* buffer, size_t size) {
  apiCall("WKStringGetUTF8CString").unsignedNumber("size", size).emit();
  auto* object = expectObject<StringObject>(string, "WKStringGetUTF8CString");
  if (buffer == nullptr && size > 0) engineFault("WKStringGetUTF8CString", "null buffer");
  return utf8IntoBuffer(object->text, buffer, size, true);
}

size_t WKStringGetUTF8CStringNonStrict(WKStringRef string, char* buffer, size_t size) {
  apiCall("WKStringGetUTF8CStringNonStrict").unsignedNumber("size", size).emit();
  auto* object = expectObject<StringObject>(string, "WKStringGetUTF8CStringNonStrict");
  if (buffer == nullptr && size > 0) engineFault("WKStringGetUTF8CStringNonStrict", "null buffer");
  return utf8IntoBuffer(object->text, buffer, size, false);
}

// An upper bound, not the exact size. One UTF-16 unit needs at most 3 UTF-8 bytes, a surrogate
// pair needs 4 for its two units, and 1 is added for the terminator: a string of 5 units gives 5 *
// 3 + 1 = 16.
size_t WKStringGetMaximumUTF8CStringSize(WKStringRef string) {
  apiCall("WKStringGetMaximumUTF8CStringSize").emit();
  return expectObject<StringObject>(string, "WKStringGetMaximumUTF8CStringSize")->text.size() * 3 + 1;
}

// Compares in UTF-16, the form the object stores, so the argument is converted first. Null text is
// a fault here, unlike in WKStringCreateWithUTF8CString, but is still logged as empty text
// beforehand.
bool WKStringIsEqualToUTF8CString(WKStringRef string, const char* utf8) {
  apiCall("WKStringIsEqualToUTF8CString").text("value", utf8 == nullptr ? "" : utf8).emit();
  auto* object = expectObject<StringObject>(string, "WKStringIsEqualToUTF8CString");
  if (utf8 == nullptr) engineFault("WKStringIsEqualToUTF8CString", "null text");
  std::u16string other;
  utf16FromUtf8(utf8, other);
  return object->text == other;
}

// The text is not parsed here, so an invalid address still yields an object. Its validity first
// matters when a part getter parses it.
WKURLRef WKURLCreateWithUTF8CString(const char* utf8) {
  apiCall("WKURLCreateWithUTF8CString").text("value", utf8 == nullptr ? "" : utf8).emit();
  return toRef<WKURLRef>(makeUrl(utf8 == nullptr ? "" : utf8, 0));
}

WKStringRef WKURLCopyString(WKURLRef url) {
  apiCall("WKURLCopyString").emit();
  auto* object = expectObject<UrlObject>(url, "WKURLCopyString");
  return toRef<WKStringRef>(makeString(object->text, object->pageTag()));
}

WKStringRef WKURLCopyScheme(WKURLRef url) {
  apiCall("WKURLCopyScheme").emit();
  const ParsedUrl parsed = parsedUrlOf(url, "WKURLCopyScheme");
  return toRef<WKStringRef>(makeString(parsed.scheme, tagOf<UrlObject>(url, "WKURLCopyScheme")));
}

// An IPv6 host is parsed with its brackets, which callers don't get to see.
WKStringRef WKURLCopyHostName(WKURLRef url) {
  apiCall("WKURLCopyHostName").emit();
  const ParsedUrl parsed = parsedUrlOf(url, "WKURLCopyHostName");
  std::string host = parsed.host;
  // Drops the first and last character: "[::1]" has 5 characters, so substr(1, 3) leaves "::1".
  // The size check keeps the subtraction from wrapping on a lone bracket.
  if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  return toRef<WKStringRef>(makeString(host, tagOf<UrlObject>(url, "WKURLCopyHostName")));
}

WKStringRef WKURLCopyPath(WKURLRef url) {
  apiCall("WKURLCopyPath").emit();
  const ParsedUrl parsed = parsedUrlOf(url, "WKURLCopyPath");
  return toRef<WKStringRef>(makeString(parsed.path, tagOf<UrlObject>(url, "WKURLCopyPath")));
}

// Makes a new address object from the request's text, so the result stays valid after the request
// is released.
WKURLRef WKURLRequestCopyURL(WKURLRequestRef request) {
  apiCall("WKURLRequestCopyURL").emit();
  auto* object = expectObject<UrlRequestObject>(request, "WKURLRequestCopyURL");
  return toRef<WKURLRef>(makeUrl(object->url, object->pageTag()));
}

WKStringRef WKURLRequestCopyHTTPMethod(WKURLRequestRef request) {
  apiCall("WKURLRequestCopyHTTPMethod").emit();
  auto* object = expectObject<UrlRequestObject>(request, "WKURLRequestCopyHTTPMethod");
  return toRef<WKStringRef>(makeString(object->method, object->pageTag()));
}

bool WKURLResponseIsAttachment(WKURLResponseRef response) {
  apiCall("WKURLResponseIsAttachment").emit();
  return expectObject<UrlResponseObject>(response, "WKURLResponseIsAttachment")->attachment;
}

// Only the low 32 bits survive: a length of 5368709120 (5 GiB) reads 1073741824. Callers can't
// tell such a value from a true short length.
uint32_t WKURLResponseGetExpectedContentLength(WKURLResponseRef response) {
  apiCall("WKURLResponseGetExpectedContentLength").emit();
  // The engine's 64-bit length, cut to 32 bits: "unknown" (-1) reads 0xFFFFFFFF.
  return static_cast<uint32_t>(
      expectObject<UrlResponseObject>(response, "WKURLResponseGetExpectedContentLength")->expectedLength);
}

int32_t WKURLResponseHTTPStatusCode(WKURLResponseRef response) {
  apiCall("WKURLResponseHTTPStatusCode").emit();
  return expectObject<UrlResponseObject>(response, "WKURLResponseHTTPStatusCode")->status;
}

WKURLRef WKURLResponseCopyURL(WKURLResponseRef response) {
  apiCall("WKURLResponseCopyURL").emit();
  auto* object = expectObject<UrlResponseObject>(response, "WKURLResponseCopyURL");
  return toRef<WKURLRef>(makeUrl(object->url, object->pageTag()));
}

// Null items are allowed and stay null, keeping their index; other items must be live objects. A
// null values pointer is accepted only for an empty array.
WKArrayRef WKArrayCreate(WKTypeRef* values, size_t numberOfValues) {
  apiCall("WKArrayCreate").unsignedNumber("count", numberOfValues).emit();
  if (values == nullptr && numberOfValues > 0) engineFault("WKArrayCreate", "null values");
  std::vector<const Object*> items;
  for (size_t i = 0; i < numberOfValues; ++i) {
    items.push_back(values[i] == nullptr ? nullptr : expectAnyObject(values[i], "WKArrayCreate"));
  }
  return toRef<WKArrayRef>(makeObject<ArrayObject>(std::move(items), 0));
}

size_t WKArrayGetSize(WKArrayRef array) {
  apiCall("WKArrayGetSize").emit();
  return expectObject<ArrayObject>(array, "WKArrayGetSize")->items.size();
}

// Hands out the stored item without retaining it, so the caller must not release it unless it
// calls WKRetain first. The result can be null, since WKArrayCreate accepts null items.
WKTypeRef WKArrayGetItemAtIndex(WKArrayRef array, size_t index) {
  apiCall("WKArrayGetItemAtIndex").unsignedNumber("index", index).emit();
  auto* object = expectObject<ArrayObject>(array, "WKArrayGetItemAtIndex");
  if (index >= object->items.size()) engineFault("WKArrayGetItemAtIndex", "index past the end of the array");
  return object->items[index];
}

// Keys must be live strings and their text is copied, so the key objects need not outlive the
// call. Values may be null. Entries are passed on in the order given, and repeated keys are not
// merged here.
WKDictionaryRef WKDictionaryCreate(const WKStringRef* keys, const WKTypeRef* values, size_t numberOfValues) {
  apiCall("WKDictionaryCreate").unsignedNumber("count", numberOfValues).emit();
  if ((keys == nullptr || values == nullptr) && numberOfValues > 0) engineFault("WKDictionaryCreate", "null keys or values");
  std::vector<std::pair<std::u16string, const Object*>> entries;
  for (size_t i = 0; i < numberOfValues; ++i) {
    entries.emplace_back(expectObject<StringObject>(keys[i], "WKDictionaryCreate")->text,
                         values[i] == nullptr ? nullptr : expectAnyObject(values[i], "WKDictionaryCreate"));
  }
  return toRef<WKDictionaryRef>(makeObject<DictionaryObject>(std::move(entries), 0));
}

WKBooleanRef WKBooleanCreate(bool value) {
  apiCall("WKBooleanCreate").flag("value", value).emit();
  return toRef<WKBooleanRef>(makeObject<BooleanObject>(value, 0));
}

WKUInt64Ref WKUInt64Create(uint64_t value) {
  apiCall("WKUInt64Create").unsignedNumber("value", value).emit();
  return toRef<WKUInt64Ref>(makeObject<UInt64Object>(value, 0));
}

// The description is copied into a new string owned by the caller, tagged with the error's page.
WKStringRef WKErrorCopyLocalizedDescription(WKErrorRef error) {
  apiCall("WKErrorCopyLocalizedDescription").emit();
  auto* object = expectObject<ErrorObject>(error, "WKErrorCopyLocalizedDescription");
  return toRef<WKStringRef>(makeString(object->description, object->pageTag()));
}

WKStringRef WKSecurityOriginCopyToString(WKSecurityOriginRef origin) {
  apiCall("WKSecurityOriginCopyToString").emit();
  auto* object = expectObject<SecurityOriginObject>(origin, "WKSecurityOriginCopyToString");
  return toRef<WKStringRef>(makeString(object->text, object->pageTag()));
}

// The argument is read before the log entry because the entry contains its text, so a bad
// reference faults with no call line, unlike in the other functions.
WKSecurityOriginRef WKSecurityOriginCreateFromString(WKStringRef string) {
  const std::string text = stringArgument(string, "WKSecurityOriginCreateFromString");
  apiCall("WKSecurityOriginCreateFromString").text("value", text).emit();
  ParsedUrl parsed;
  // The answer for text that doesn't parse or has no authority part, such as "about:blank".
  std::string origin = "null";
  if (parseUrl(text, parsed) && parsed.hasAuthority) {
    origin = parsed.scheme + "://" + parsed.host + (parsed.port.empty() ? "" : ":" + parsed.port);
  }
  return toRef<WKSecurityOriginRef>(makeObject<SecurityOriginObject>(origin, 0));
}

}  // extern "C"
