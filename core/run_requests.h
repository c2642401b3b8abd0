// The tick's plug-in step: each running plug-in's waiting request goes to
// the plug-in API dispatcher and its reply back to the run's mailbox, and
// runs that have ended are finished. User-interface thread only.
#pragma once

#include <cstdint>

#include "common/plugin_run.h"
#include "core/core_runs.h"
#include "pluginapi/services.h"

namespace vell {

// Walks the plug-in slots in index order: serves at most one request of
// each slot's run, then finishes the run when it has ended. A reply the
// dispatcher could not build answers the run with an empty reply.
// `requestGuard` is set while a request is inside the dispatcher; a tick
// from a modal dialog opened there finds it set and does nothing.
void pumpPluginRuns(CoreRuns& runs, PluginApiServices& api, std::uint8_t& requestGuard,
                    const CommandTabContext& activeTab);

}  // namespace vell
