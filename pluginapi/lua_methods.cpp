/*
 * Answers the user script methods of the plug-in API by translating between JSON requests and the
 * profile's script registry. Handlers that take parameters check them first, so a malformed
 * request is refused before the registry is asked for anything. Script sources travel as base64
 * both ways: install and update decode into the request's arena, and the source getter encodes
 * into it. Parameter faults answer with an RPC error code, while a failure reported by the
 * registry goes back as an operation error.
 */
#include "common/crypto.h"
#include "pluginapi/method_table.h"

namespace vell {
namespace {

// Texts that would decode to more are refused before decoding; the registry
// itself takes at most 16,384 bytes.
constexpr std::size_t kMaxDecodedSourceBytes = 16387;

// Uppercase hex digits are refused, not folded, so one script cannot be addressed by two spellings
// of its id.
bool isScriptId(std::string_view id) {
  if (id.size() != kUserScriptIdLength) return false;
  for (const char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The decoded source, or the error code of the request.
struct DecodedSource {
  // Points into the request's arena, or at a literal for an empty source, so it must not be kept
  // past the request. Look at `error` first: on a fault this is empty.
  std::string_view bytes;
  std::optional<RpcErrorCode> error;
};

// Works out the exact decoded size from the text length and its padding, so the limit is applied
// before any memory is taken. "QUI=" has one group of four: 3 bytes less 1 for the padding gives
// 2.
DecodedSource decodeSource(Arena& arena, std::string_view text) {
  if (text.size() % 4 != 0) return {{}, RpcErrorCode::InvalidParams};
  std::size_t size = text.size() / 4 * 3;
  if (!text.empty() && text.back() == '=') --size;
  if (text.size() >= 2 && text[text.size() - 2] == '=') --size;
  // A source of 16,385 to 16,387 bytes still passes here and meets the registry's own limit.
  if (size > kMaxDecodedSourceBytes) return {{}, RpcErrorCode::LimitExceeded};
  if (size == 0) {
    // An empty text is an empty source, which the registry judges.
    return text.empty() ? DecodedSource{std::string_view("", 0), std::nullopt}
                        : DecodedSource{{}, RpcErrorCode::InvalidParams};
  }
  auto* bytes = arena.allocateArray<std::uint8_t>(size);
  if (bytes == nullptr) return {{}, RpcErrorCode::InvalidParams};
  const Result<std::size_t> decoded = base64Decode(text, bytes, size);
  // The view returned below spans exactly `size` bytes, so a decoder that wrote another number of
  // bytes must count as a fault.
  if (!decoded.ok() || *decoded != size) return {{}, RpcErrorCode::InvalidParams};
  return {{reinterpret_cast<const char*>(bytes), size}, std::nullopt};
}

// {"id":..} with a valid script id, or nothing.
std::optional<std::string_view> readScriptId(const MethodCall& call) {
  std::string_view id;
  if (!readParams(call.params, {json::text("id", id)}).ok() || !isScriptId(id)) return std::nullopt;
  return id;
}

// Install and update share this reply: the stored script in the same form as one element of the
// list.
RpcReply scriptItemReply(const MethodCall& call, const Result<UserScriptItem>& item) {
  if (!item.ok()) return writeOperationError(call.id, item.error());
  return writeResult(call.id, [&](json::Writer& writer) { writeUserScriptEntry(writer, *item); });
}

RpcReply statusReply(const MethodCall& call, const Status& status) {
  if (!status.ok()) return writeOperationError(call.id, status.error());
  return writeNullResult(call.id);
}

}  // namespace

RpcReply luaScriptsList(const MethodCall& call) {
  UserScriptItem items[kMaxUserScripts];
  // The registry fills the array and returns how many entries it used; with no scripts the answer
  // is an empty array, not null.
  const std::size_t count = call.services.profile.userScripts().listUserScripts(items);
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginArray();
    for (std::size_t i = 0; i < count; ++i) writeUserScriptEntry(writer, items[i]);
    writer.endArray();
  });
}

RpcReply luaScriptsInstall(const MethodCall& call) {
  std::string_view text;
  if (!readParams(call.params, {json::text("sourceBase64", text)}).ok()) return call.error(RpcErrorCode::InvalidParams);
  const DecodedSource source = decodeSource(call.arena, text);
  if (source.error.has_value()) return call.error(*source.error);
  return scriptItemReply(call, call.services.profile.userScripts().installUserScript(source.bytes));
}

RpcReply luaScriptsSetEnabled(const MethodCall& call) {
  // The id's form is checked together with the parameters, so a misshapen id is INVALID_PARAMS and
  // never becomes a registry lookup.
  std::string_view id;
  bool enabled = false;
  if (!readParams(call.params, {json::text("id", id), json::boolean("enabled", enabled)}).ok() || !isScriptId(id)) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  const Liveness liveness = call.liveness();
  // A request without an `isLive` callback counts as no longer live. The lambda refers to
  // `liveness` and the test is built on the lambda, so all three locals have to stay in scope
  // until the registry call returns.
  const auto alive = [&] { return liveness.isLive != nullptr && liveness.isLive(liveness.context); };
  const LivenessTest test(alive);
  return statusReply(call, call.services.profile.userScripts().setUserScriptEnabled(id, enabled, &test));
}

RpcReply luaScriptsRemove(const MethodCall& call) {
  std::string_view id;
  bool confirm = false;
  if (!readParams(call.params, {json::text("id", id), json::boolean("confirm", confirm).optional()}).ok() ||
      !isScriptId(id)) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  const Liveness liveness = call.liveness();
  const auto alive = [&] { return liveness.isLive != nullptr && liveness.isLive(liveness.context); };
  const LivenessTest test(alive);
  // `confirm` may be left out and then stays false. Only a confirmed removal hands the registry a
  // liveness test; otherwise it gets a null pointer.
  return statusReply(call, call.services.profile.userScripts().removeUserScript(id, confirm ? &test : nullptr));
}

RpcReply luaScriptsLastError(const MethodCall& call) {
  const std::optional<std::string_view> id = readScriptId(call);
  if (!id) return call.error(RpcErrorCode::InvalidParams);
  const Result<std::string_view> text = call.services.profile.userScripts().getUserScriptLastError(*id);
  if (!text.ok()) return writeOperationError(call.id, text.error());
  return writeResult(call.id, [&](json::Writer& writer) {
    // An empty text is sent as null, so a caller can tell "no error" without comparing strings.
    if (text->empty()) writer.null(); else writer.string(*text);
  });
}

RpcReply luaScriptsGetSource(const MethodCall& call) {
  const std::optional<std::string_view> id = readScriptId(call);
  if (!id) return call.error(RpcErrorCode::InvalidParams);
  const Result<std::string_view> source = call.services.profile.userScripts().getUserScriptSource(*id);
  if (!source.ok()) return writeOperationError(call.id, source.error());
  // Four characters for each started group of three bytes, and one byte over: a 4-byte source
  // gives (4 + 2) / 3 = 2 groups, so 9.
  const std::size_t capacity = (source->size() + 2) / 3 * 4 + 1;
  char* text = call.arena.allocateArray<char>(capacity);
  if (text == nullptr) return RpcReply::failure(Error::OutOfMemory);
  const Result<std::size_t> length = base64Encode(*source, text, capacity);
  if (!length.ok()) return RpcReply::failure(Error::OutOfMemory);
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.member("sourceBase64", std::string_view(text, *length));
    writer.endObject();
  });
}

RpcReply luaScriptsUpdate(const MethodCall& call) {
  std::string_view id;
  std::string_view text;
  // The id is checked before the source is decoded, so a bad id takes no arena space.
  if (!readParams(call.params, {json::text("id", id), json::text("sourceBase64", text)}).ok() || !isScriptId(id)) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  const DecodedSource source = decodeSource(call.arena, text);
  if (source.error.has_value()) return call.error(*source.error);
  return scriptItemReply(call, call.services.profile.userScripts().updateUserScript(id, source.bytes));
}

RpcReply luaScriptsReloadActive(const MethodCall& call) {
  const std::optional<std::string_view> id = readScriptId(call);
  if (!id) return call.error(RpcErrorCode::InvalidParams);
  // The source itself is not used. The lookup makes an unknown script answer with the registry's
  // error before the core is asked to reload anything.
  const Result<std::string_view> source = call.services.profile.userScripts().getUserScriptSource(*id);
  if (!source.ok()) return writeOperationError(call.id, source.error());
  static constexpr std::string_view kWords[] = {"reloaded", "protectedPage", "noMatchingPage"};
  const ScriptReloadResult result = call.services.core.reloadActiveForScript(*id);
  const auto index = static_cast<std::size_t>(result);
  // The result's number picks the word, so the table must keep the enum's order; a number beyond
  // it reads as "noMatchingPage".
  const std::string_view word = index < std::size(kWords) ? kWords[index] : kWords[2];
  return writeResult(call.id, [&](json::Writer& writer) { writer.string(word); });
}

}  // namespace vell
