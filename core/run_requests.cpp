/*
 * Moves waiting plug-in requests through the API dispatcher and back to their runs, one slot at a
 * time.
 */
#include "core/run_requests.h"

#include "pluginapi/dispatcher.h"
#include "pluginhost/runs.h"

namespace vell {

void pumpPluginRuns(CoreRuns& runs, PluginApiServices& api, std::uint8_t& requestGuard,
                    const CommandTabContext& activeTab) {
  if (requestGuard != 0) return;
  for (std::size_t slot = 0; slot < runs.pluginSlotCount(); ++slot) {
    if (const std::optional<ReadyRequest> request = runs.takeReadyRequest(slot)) {
      requestGuard = 1;
      const RpcReply reply = dispatchPluginRequest(api, request->text(), request->context());
      requestGuard = 0;
      runs.answerRequest(*request, reply.ok() ? std::optional<std::string_view>(reply.text()) : std::nullopt);
    }
    // Comes after the request step, so a waiting request is taken before its run is finished.
    runs.finishEndedRun(slot, activeTab);
  }
}

}  // namespace vell
