// The plug-in API's handler table, expanded from the method list in
// common/rpc_method.h: every method's handler is declared here, and the
// table runs the one that answers a method.
#pragma once

#include "common/rpc_method.h"
#include "pluginapi/method_call.h"

namespace vell {

#define VELL_RPC_METHOD_HANDLER(id, name, permission, bridge, params, handler, needs) \
  RpcReply handler(const MethodCall& call);
VELL_RPC_METHODS(VELL_RPC_METHOD_HANDLER)
#undef VELL_RPC_METHOD_HANDLER

// Runs the method's handler once the dispatcher's common checks have
// passed; a method whose neighbours are not wired answers NOT_SUPPORTED.
RpcReply runMethod(RpcMethod method, const MethodCall& call);

}  // namespace vell
