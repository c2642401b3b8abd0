// The core's runs over pluginhost's PluginRuns: the program's and the tab
// tests' one way from the core to real runs.
#pragma once

#include "core/core_runs.h"
#include "pluginhost/runs.h"

namespace vell {

// Passes the core's run calls on to a PluginRuns object with the same arguments and hands back its
// answers, keeping no state of its own. The one call that is reshaped is startTabMoveRun, which
// has no counterpart there: it becomes a startPluginRun of kind Command with the move placed in
// the run options. The runs object is held by reference, so it must outlive this one.
class PluginRunsForCore final : public CoreRuns {
 public:
  explicit PluginRunsForCore(PluginRuns& runs) : runs_(runs) {}
  bool startPluginRun(std::size_t slot, std::size_t command, RunKind kind, const CommandTabContext& tab) override {
    return runs_.startPluginRun(slot, command, kind, tab);
  }
  bool startTabMoveRun(std::size_t slot, std::size_t command, const CommandTabContext& tab,
                       const TabMove& move) override {
    // Only tabMove is set; the other options keep the values a fresh RunOptions has.
    RunOptions options;
    options.tabMove = move;
    return runs_.startPluginRun(slot, command, RunKind::Command, tab, options);
  }
  bool startUserPluginCommand(std::size_t slot, std::size_t command, const CommandTabContext& tab) override {
    return runs_.startUserPluginCommand(slot, command, tab);
  }
  bool runPluginCommandForTab(std::string_view pluginId, std::string_view commandId, const CommandTabContext& tab,
                              const RunOptions& options) override {
    return runs_.runPluginCommandForTab(pluginId, commandId, tab, options);
  }
  std::size_t pluginSlotCount() override { return runs_.pluginSlotCount(); }
  std::optional<ReadyRequest> takeReadyRequest(std::size_t slot) override { return runs_.takeReadyRequest(slot); }
  void answerRequest(const ReadyRequest& request, std::optional<std::string_view> reply) override {
    runs_.answerRequest(request, reply);
  }
  void finishEndedRun(std::size_t slot, const CommandTabContext& activeTab) override {
    runs_.finishEndedRun(slot, activeTab);
  }

 private:
  PluginRuns& runs_;
};

}  // namespace vell
