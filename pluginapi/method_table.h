// The plug-in API's handler table: one row per method, in RpcMethod's
// order, naming the method, the function that answers it and whether it
// needs the browsing neighbours. A new method is one row here beside its
// row in common/rpc_method.cpp.
#pragma once

#include "common/rpc_method.h"
#include "pluginapi/method_call.h"

namespace vell {

// Runs the method's handler once the dispatcher's common checks have
// passed; a method whose neighbours are not wired answers NOT_SUPPORTED.
RpcReply runMethod(RpcMethod method, const MethodCall& call);

}  // namespace vell
