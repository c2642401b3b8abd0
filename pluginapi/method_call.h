// What a method case gets once a request has passed the dispatcher's common
// checks, and the gates, parameter readers and text views the cases share.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "common/arena.h"
#include "common/json.h"
#include "common/plugin_run.h"
#include "common/result.h"
#include "common/text.h"
#include "pluginapi/reply.h"
#include "pluginapi/services.h"

namespace vell {

// One request on its way to its method. Everything lives until the
// dispatcher returns; the arena is the request's own.
struct MethodCall {
  PluginApiServices& services;
  const PluginRequestContext& context;
  Arena& arena;
  std::string_view id;         // the request's id string
  const json::Value* params;   // nullptr when the request has no "params"

  RpcReply error(RpcErrorCode code) const { return writeRpcError(id, code); }
  Liveness liveness() const { return {context.liveContext, context.isLive}; }
};

// ---------------------------------------------------------------------------
// Gates. A failing gate answers with the error its method names (most often
// PERMISSION_DENIED).

inline bool isUserInitiated(const PluginRequestContext& context) { return context.userInitiated != 0; }
inline bool isPageBridge(const PluginRequestContext& context) { return context.pageBridge != 0; }
inline bool isUserInitiatedOrPageBridge(const PluginRequestContext& context) {
  return isUserInitiated(context) || isPageBridge(context);
}
// The tab that shows the calling plug-in page is the active tab and an internal page.
inline bool isBridgeTabActive(const MethodCall& call) {
  return call.services.core.isPluginPageTabActive(call.context.commandTabId);
}

// ---------------------------------------------------------------------------
// Parameters. A method that takes parameters needs "params" to be an object
// holding only the keys it lists; every fault is INVALID_PARAMS.

// Reads the object through `fields`; any fault (absent, null or non-object
// params, an unlisted or missing key, a wrong type or range) gives InvalidParams.
Status readParams(const json::Value* params, std::span<const json::Field> fields);
inline Status readParams(const json::Value* params, std::initializer_list<json::Field> fields) {
  return readParams(params, std::span<const json::Field>(fields.begin(), fields.size()));
}

// Reads "params" with a parser of the profile data that refuses anything but
// an object; absent params are refused the same way.
template <typename T>
Result<T> parseParams(const json::Value* params, Result<T> (*parse)(const json::Value&)) {
  if (params == nullptr) return fail(Error::InvalidParams);
  return parse(*params);
}

// "params" absent or an empty object: the form a method without parameters accepts.
bool paramsAreEmpty(const json::Value* params);

// An integer parameter: a JSON integer, a number without a fraction (5.0,
// 5e0) or a string of the decimal number ("5"); out of T's range is a fault.
template <typename T>
json::Field integerParam(std::string_view name, T& out) {
  return json::integer(name, out).integral().digitStrings();
}

// An enumeration parameter: its word, or its index as a JSON integer or a decimal string.
template <typename E>
json::Field enumParam(std::string_view name, E& out, std::span<const std::string_view> words) {
  return json::enumeration(name, out, words).indices().digitStrings();
}

// {"id": <unsigned 32-bit integer>} and nothing else.
Result<std::uint32_t> parseIdParams(const json::Value* params);

// The words of ShortcutScope, for reading a "scope" parameter (parseShortcutScope
// in pluginhost/chords.h reads the same forms from a bare text).
inline constexpr std::string_view kShortcutScopeWords[] = {"browser", "global"};

// ---------------------------------------------------------------------------
// Text views.

// "t-" and the decimal tab id.
using TabIdText = FixedText<22>;
TabIdText formatTabIdText(std::uint64_t tabId);

// The text of a NUL-padded field: the bytes before the first NUL, the whole field without one.
template <std::size_t N>
std::string_view fixedFieldText(const char (&field)[N]) {
  return fieldText(field, N);
}
// A 513-byte title field: at most 512 bytes.
inline std::string_view activeTitleView(const char (&title)[513]) { return fieldText(title, 512); }
// A 4,097-byte address field: at most 4,096 bytes; a field without its NUL is a defect.
std::string_view requireBoundedUrl(const char (&address)[4097]);

}  // namespace vell
