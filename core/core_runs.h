// What the browser core asks of the plug-in runs: starting a run for a tab
// event, a drop or a command the user chose, running a named command of a
// program-folder plug-in, and the mailbox steps of the tick's pump. The
// program answers it over pluginhost's PluginRuns, native tests with the one
// recording fake in tests/core/.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "common/plugin_run.h"

namespace vell {

// The extra inputs of one run, and a mailbox request that the tick has
// taken (pluginhost/runs.h).
struct RunOptions;
class ReadyRequest;

class CoreRuns {
 public:
  virtual ~CoreRuns() = default;
  // True when the run started; the slot's current run is then set.
  virtual bool startPluginRun(std::size_t slot, std::size_t command, RunKind kind, const CommandTabContext& tab) = 0;
  // A drop command's run, with the tab move it is asked to place.
  virtual bool startTabMoveRun(std::size_t slot, std::size_t command, const CommandTabContext& tab,
                               const TabMove& move) = 0;
  // A command the user started; while the developer-tools plug-in is busy
  // its command is queued instead.
  virtual bool startUserPluginCommand(std::size_t slot, std::size_t command, const CommandTabContext& tab) = 0;
  // A command of the enabled program-folder plug-in `pluginId`, for `tab`.
  virtual bool runPluginCommandForTab(std::string_view pluginId, std::string_view commandId,
                                      const CommandTabContext& tab, const RunOptions& options) = 0;
  // The tick's pump (core/run_requests.h), slot by slot in index order:
  // the slot's waiting request, its reply (none when the dispatcher built
  // none), and the end of the slot's run when it has ended.
  virtual std::size_t pluginSlotCount() = 0;
  virtual std::optional<ReadyRequest> takeReadyRequest(std::size_t slot) = 0;
  virtual void answerRequest(const ReadyRequest& request, std::optional<std::string_view> reply) = 0;
  virtual void finishEndedRun(std::size_t slot, const CommandTabContext& activeTab) = 0;
};

}  // namespace vell
