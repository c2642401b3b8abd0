// The tick's part of plug-in runs: taking a waiting mailbox request and
// writing its reply, and the end of a run (its result shown, its records
// freed, the plug-in's queued work started).
#include <cstring>

#include "common/text.h"
#include "pluginhost/runs.h"

namespace vell {
namespace {

// Done has no text of its own and leaves the switch for the empty view; showResult asks here only
// for the other results.
std::string_view resultText(RunResult result) {
  switch (result) {
    case RunResult::Failed: return kFailedText;
    case RunResult::TimedOut: return kTimedOutText;
    case RunResult::ExitedUnexpectedly: return kExitedText;
    case RunResult::Done: break;
  }
  return {};
}

}  // namespace

std::string_view ReadyRequest::text() const {
  const RunExchangeBuffer& box = *run_->exchange;
  // A textLength above kExchangeTextCapacity gives an empty text rather than a view that runs past
  // the box.
  return std::string_view(box.text, box.textLength <= kExchangeTextCapacity ? box.textLength : 0);
}

// The context borrows rather than owns: pluginId, the tab context and the tab move point into the
// run, and liveContext points into this request. It must therefore not be used after either of
// them is gone.
PluginRequestContext ReadyRequest::context() const {
  PluginRun& run = *run_;
  PluginRequestContext context{};
  context.grantedMask = run.grantedMask;
  context.pluginId = std::string_view(run.pluginId);
  context.commandTabId = run.commandTabId;
  context.commandNavigation = run.commandTabNavigation;
  context.selectionValue = run.selectionValue;
  // Optional parts are handed over as pointers, with null for a part the run does not have.
  context.commandTab = run.tabContext.valid == 1 ? &run.tabContext : nullptr;
  context.liveContext = &liveness_;
  context.isLive = isRunLivenessLive;
  context.linkPayload = run.payload;
  context.tabMove = run.hasTabMove == 1 ? &run.tabMove : nullptr;
  context.groupAction = run.groupSelection.action;
  context.groupId = run.groupSelection.groupId;
  context.hasGroupSelection = run.hasGroupSelection;
  context.muted = run.muteSelection;
  context.hasMuteSelection = run.hasMuteSelection;
  context.pageBridge = 0;
  context.userInitiated = run.kind == RunKind::Command ? 1 : 0;
  // This points at the run's own field, so what is written through it stays with the run after the
  // context is gone.
  context.tabMoveApplied = run.hasTabMove == 1 ? &run.tabMoveApplied : nullptr;
  return context;
}

// Moves a waiting mailbox from Ready to Handling and wraps the run as a request. A second call
// before the answer finds Handling and returns nothing, so one request is not taken twice. A run
// already marked done is skipped even if its mailbox is Ready.
std::optional<ReadyRequest> PluginRuns::takeReadyRequest(std::size_t slotIndex) {
  PluginRun* run = host_.table.slots[slotIndex].currentRun;
  if (run == nullptr || run->exchange == nullptr || run->done.load(std::memory_order_acquire) != 0 ||
      run->exchange->state.load(std::memory_order_acquire) != static_cast<std::uint8_t>(ExchangeState::Ready)) {
    return std::nullopt;
  }
  run->exchange->state.store(static_cast<std::uint8_t>(ExchangeState::Handling), std::memory_order_release);
  return std::optional<ReadyRequest>(std::in_place, *run, slotIndex, *services_.clock);
}

void PluginRuns::answerRequest(const ReadyRequest& request, std::optional<std::string_view> reply) {
  RunExchangeBuffer& box = *request.run().exchange;
  // A reply that would not fit the mailbox is no reply: cutting it would break the line.
  if (reply && reply->size() <= kExchangeTextCapacity) {
    // An empty view may carry a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!reply->empty()) std::memcpy(box.text, reply->data(), reply->size());
    box.textLength = reply->size();
  } else {
    box.textLength = 0;
  }
  // Stored last and with release, so a reader that sees Answered with an acquire load also sees
  // the text and length written above.
  box.state.store(static_cast<std::uint8_t>(ExchangeState::Answered), std::memory_order_release);
}

// Ends a run whose done flag is 1, then looks for follow-up work in a fixed order: a pending tab
// move, a queued command, a tabs-changed notice. The first one that succeeds ends the call, and
// the entries after it stay in the slot for the end of a later run.
void PluginRuns::finishEndedRun(std::size_t slotIndex, const CommandTabContext& activeTab) {
  PluginSlot& slot = pluginSlot(host_.table, slotIndex);
  PluginRun* run = slot.currentRun;
  if (run == nullptr || run->done.load(std::memory_order_acquire) != 1) return;
  // Cleared before the run is shown and freed, so the slot does not keep a pointer to freed
  // memory.
  slot.currentRun = nullptr;
  showResult(slotIndex, *run);
  freePluginRun(run);

  if (slot.pendingTabMove.present == 1) {
    // The move is copied and its entry cleared before the command runs, so a move that cannot be
    // run is dropped, not tried again.
    const TabMove move = slot.pendingTabMove.move;
    slot.pendingTabMove = {};
    if (services_.core->runTabDropCommand(move)) return;
  }
  if (slot.queuedCommand.queued == 1) {
    const QueuedCommand queued = slot.queuedCommand;
    slot.queuedCommand = {};
    // A command queued for a tab that changed or navigated since is dropped.
    if (activeTab.valid == 1 && activeTab.tabId == queued.tabId &&
        activeTab.navigationCounter == queued.navigationCounter &&
        startPluginRun(slotIndex, queued.command, RunKind::Command, activeTab, RunOptions{})) {
      return;
    }
  }
  if (slot.tabsChangedPending == 1) {
    // The flag is cleared before the start, whose outcome is ignored: a notice that cannot be
    // started is lost.
    slot.tabsChangedPending = 0;
    (void)startPluginRun(slotIndex, 0, RunKind::TabsChanged, activeTab, RunOptions{});
  }
}

void PluginRuns::showResult(std::size_t slotIndex, const PluginRun& run) {
  // The mask keeps the two low bits, so a stored 5 is read as 1.
  const auto result = static_cast<RunResult>(run.resultCode.load(std::memory_order_acquire) & 3u);
  const std::string_view message = fieldText(run.message);
  if (services_.core->isSelfTestRunning()) {
    services_.core->takeSelfTestRunResult(slotIndex, result, message);
    return;
  }
  // Results of other run kinds reach the self-test above but are not shown to the user.
  if (run.kind != RunKind::Command) return;
  // The plug-in's name and message go as they are: the dialogs and toasts
  // make them safe to show where they build their texts.
  const std::string_view title = boundedFieldText(pluginSlot(host_.table, slotIndex).name);
  if (result != RunResult::Done) {
    services_.shell->showInfoDialog(title, resultText(result));
  } else if (run.toast == 1 && !message.empty()) {
    services_.shell->showToast(title, message);
  } else if (run.exchange == nullptr || !message.empty()) {
    // An empty message gets here only for a run without an exchange. A finished run that has one
    // and leaves no message ends silently.
    services_.shell->showInfoDialog(title, message);
  }
}

}  // namespace vell
