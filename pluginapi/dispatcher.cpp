/*
 * Carries one request from its text to its reply: it parses the text, picks out the envelope,
 * finds the method's row, applies the gates that row sets and hands a MethodCall to runMethod. The
 * request's id becomes known only partway, so refusals before that point carry a null id and later
 * ones the caller's own.
 */
#include "pluginapi/dispatcher.h"

#include "common/arena.h"
#include "common/json.h"
#include "common/rpc_method.h"
#include "pluginapi/method_call.h"
#include "pluginapi/method_table.h"

namespace vell {
namespace {

// The envelope's members, found in one pass over the object (the reader
// has already refused a name that occurs twice).
struct Envelope {
  const json::Value* version = nullptr;
  const json::Value* id = nullptr;
  const json::Value* method = nullptr;
  const json::Value* params = nullptr;
  // Presence alone matters, so a "result" or "error" that holds null counts too.
  bool hasResultOrError = false;
};

// Members with other names are ignored. The pointers are used after the loop, so they have to
// refer to the parsed tree and not to the loop's own member object.
Envelope readEnvelope(const json::Value& document) {
  Envelope envelope;
  for (const json::Member member : document.members()) {
    const std::string_view name = member.name();
    if (name == "jsonrpc") envelope.version = &member.value();
    else if (name == "id") envelope.id = &member.value();
    else if (name == "method") envelope.method = &member.value();
    else if (name == "params") envelope.params = &member.value();
    else if (name == "result" || name == "error") envelope.hasResultOrError = true;
  }
  return envelope;
}

bool isLive(const PluginRequestContext& context) {
  // A request without a liveness test cannot be shown to be live.
  return context.isLive != nullptr && context.isLive(context.liveContext);
}

}  // namespace

RpcReply dispatchPluginRequest(PluginApiServices& services, std::string_view request,
                               const PluginRequestContext& context) {
  Arena arena(kRequestArenaLimit);  // released on every path when this returns

  const Result<const json::Value*> parsed = json::parse(request, arena);
  if (!parsed.ok()) return writeRpcError(std::nullopt, RpcErrorCode::ParseError);
  // The first dereference opens the Result, the second follows the pointer into the arena.
  const json::Value& document = **parsed;

  if (!document.isObject()) return writeRpcError(std::nullopt, RpcErrorCode::InvalidRequest);
  const Envelope envelope = readEnvelope(document);
  const json::Value* version = envelope.version;
  if (version == nullptr || !version->isString() || version->string() != "2.0") {
    return writeRpcError(std::nullopt, RpcErrorCode::InvalidRequest);
  }
  const json::Value* idValue = envelope.id;
  // A numeric id such as 7 is refused as well, although JSON-RPC permits one.
  if (idValue == nullptr || !idValue->isString()) return writeRpcError(std::nullopt, RpcErrorCode::InvalidRequest);
  const std::string_view id = idValue->string();

  const json::Value* methodValue = envelope.method;
  if (methodValue == nullptr || !methodValue->isString()) return writeRpcError(id, RpcErrorCode::InvalidRequest);
  // An ordinary response has no method and has already failed above; this catches an object that
  // mixes both forms.
  if (envelope.hasResultOrError) return writeRpcError(id, RpcErrorCode::InvalidRequest);

  const std::optional<RpcMethod> method = lookupMethod(methodValue->string());
  if (!method.has_value()) return writeRpcError(id, RpcErrorCode::MethodNotFound);
  const RpcMethodInfo& info = rpcMethodInfo(*method);
  // The bridge gives the same answer as for an unknown name.
  if (context.pageBridge != 0 && !info.pageBridgeAllowed) return writeRpcError(id, RpcErrorCode::MethodNotFound);

  // Liveness is tested once, on entry. A method that waits for the user must test again whatever
  // it relies on, as the download folder picker does.
  if (!isLive(context)) return writeRpcError(id, RpcErrorCode::Cancelled);
  if (info.permission.has_value() && !maskHolds(context.grantedMask, *info.permission)) {
    return writeRpcError(id, RpcErrorCode::PermissionDenied);
  }

  const json::Value* params = envelope.params;
  // For other kinds of row the method reads params itself, and the pointer is null when the member
  // was missing.
  if (info.params == ParamsKind::None && !paramsAreEmpty(params)) return writeRpcError(id, RpcErrorCode::InvalidParams);

  const MethodCall call{services, context, arena, id, params};
  return runMethod(*method, call);
}

}  // namespace vell
