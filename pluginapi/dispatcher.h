// The single entry of the browser's plug-in API. It takes the text of one
// JSON-RPC 2.0 request and the context of who asks and from where, checks
// the request in a fixed order, runs the one method it names and returns the
// whole reply text.
//
// The checks, in order; the first that fails answers and ends the request,
// and none of them changes any state:
//   1. the text is one JSON document                    -32700, id null
//   2. an object whose "jsonrpc" is the string "2.0"    -32600, id null
//   3. "id" is a string (any length, "" too)            -32600, id null
//   4. "method" is a string                             -32600
//   5. neither "result" nor "error" is present           -32600
//   6. the method is in the table                        -32601
//   7. a page-bridge request names a method the bridge allows   -32601
//   8. the request is still live                         -32002
//   9. the method's permission is granted                -32001
//  10. a method without parameters has no (or empty) params     -32602
// then the method's own gates, parameters, operation and result. Every
// method has its row in the method list (common/rpc_method.h), which the
// handler table expands; the browsing methods answer -32007 after these
// checks only while their services are not wired.
//
// Re-entrant: a method may open a modal dialog during which the page bridge
// calls in again; each call has its own arena and no state is shared.
#pragma once

#include <string_view>

#include "common/plugin_run.h"
#include "pluginapi/reply.h"
#include "pluginapi/services.h"

namespace vell {

// Every byte a request may take from the allocator for its tree, parameters
// and temporaries; a request past it is refused like unparsable text.
inline constexpr std::size_t kRequestArenaLimit = 16u << 20;

// `request` need not be NUL-terminated. The reply never holds a raw NUL
// byte and is at most kMaxReplyBytes long.
RpcReply dispatchPluginRequest(PluginApiServices& services, std::string_view request,
                               const PluginRequestContext& context);

}  // namespace vell
