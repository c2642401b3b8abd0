/*
 * Answers one plug-in request: delivers the text while the local reply still lives, or returns
 * false without delivering anything.
 */
#include "core/runs_dispatcher.h"

#include "pluginapi/dispatcher.h"

namespace vell {

bool ApiRequestDispatcher::dispatch(std::string_view request, const PluginRequestContext& context,
                                    ReplyDelivery deliver) {
  const RpcReply reply = dispatchPluginRequest(services_, request, context);
  if (!reply.ok()) return false;
  deliver(reply.text());
  return true;
}

}  // namespace vell
