/*
 * Starts plug-in runs and tells whether a running one may still act. Each start ends in the longer
 * startPluginRun, which checks slot and command, allocates the run, fills it from the slot and
 * hands it to a thread. The slot's currentRun marks the plug-in busy, which holds it to one run at
 * a time. The run keeps pointers into its slot and remembers the generation it started with, so a
 * later change of that counter cancels it.
 */
#include "pluginhost/runs.h"

#include <cstring>
#include <new>

#include "common/defect.h"

namespace vell {
namespace {

// The test works both ways: a missing payload or tab move is refused, and so is one that the
// command has no use for. A tab-drop command without a tab move compares false with true and does
// not start. Group and mute selections are not tested.
bool commandFitsOptions(const PluginCommand& command, const RunOptions& options) {
  const bool wantsPayload = command.hasLinkMenu == 1 && command.linkMenu != LinkMenuAction::None;
  const bool wantsTabMove = command.tabDrop == 1;
  return (options.payload != nullptr) == wantsPayload && options.tabMove.has_value() == wantsTabMove;
}

void copyTabContext(CommandTabContext& out, const CommandTabContext& tab) {
  if (tab.valid == 1) {
    out = tab;
  } else {
    std::memset(&out, 0, sizeof out);
  }
}

void fillRun(PluginRun& run, PluginSlot& slot, std::size_t command, RunKind kind, const CommandTabContext& tab,
             const RunOptions& options, std::uint64_t selection, std::uint64_t window, bool dark) {
  // The run borrows the slot's texts and counter instead of copying them, which works because
  // slots never leave the table.
  run.programPath = slot.entryPath;
  run.slotGeneration = &slot.generation;
  run.generationAtStart = slot.generation.load(std::memory_order_acquire);
  run.pluginId = slot.id;
  run.commandId = slot.commands[command].id;
  // Without a permission from this mask the context stays zeroed from the allocation, but the
  // tab's id and navigation counter below are still set.
  if ((slot.grantedMask & kTabContextMask) != 0) copyTabContext(run.tabContext, tab);
  run.commandTabId = tab.valid == 1 ? tab.tabId : 0;
  run.commandTabNavigation = tab.valid == 1 ? tab.navigationCounter : 0;
  run.selectionValue = selection;
  run.browserWindow = window;
  run.darkMode = dark ? 1 : 0;
  // This is a snapshot: later changes to the slot's grants do not reach it, so they need a
  // generation step to cancel the run.
  run.grantedMask = slot.grantedMask;
  run.kind = kind;
  run.interactive = slot.commands[command].interactive == 1 ? 1 : 0;
  run.payload = options.payload;
  if (run.payload != nullptr) run.payload->action = slot.commands[command].linkMenu;
  if (options.tabMove) {
    run.tabMove = *options.tabMove;
    run.hasTabMove = 1;
  }
  if (options.groupSelection) {
    run.groupSelection = *options.groupSelection;
    run.hasGroupSelection = 1;
  }
  if (options.muteSelection) {
    run.muteSelection = *options.muteSelection ? 1 : 0;
    run.hasMuteSelection = 1;
  }
  // The result reads as Failed until another is stored. Relaxed order is enough here because no
  // other thread has the run yet.
  run.resultCode.store(static_cast<std::uint8_t>(RunResult::Failed), std::memory_order_relaxed);
  run.done.store(0, std::memory_order_relaxed);
}

}  // namespace

LinkMenuPayload* allocLinkMenuPayload() { return new (std::nothrow) LinkMenuPayload{}; }

void freeLinkMenuPayload(LinkMenuPayload* payload) { delete payload; }

PluginRun* allocPluginRun() { return new (std::nothrow) PluginRun{}; }

RunExchangeBuffer* allocRunExchangeBuffer() { return new (std::nothrow) RunExchangeBuffer{}; }

void freePluginRun(PluginRun* run) {
  if (run == nullptr) return;
  delete run->exchange;
  freeLinkMenuPayload(run->payload);
  delete run;
}

bool isRunRequestLive(const PluginRun* run, std::uint64_t nowMs) {
  if (run == nullptr || run->exchange == nullptr) return false;
  if (run->done.load(std::memory_order_acquire) != 0) return false;
  // Any difference counts, so a run started at generation 7 ends at 8. The deadline is exclusive:
  // with 5000, a request is live at 4999 and not at 5000.
  if (run->slotGeneration->load(std::memory_order_acquire) != run->generationAtStart) return false;
  return nowMs < run->exchange->requestDeadline;
}

bool isRunLivenessLive(const void* liveness) {
  const auto* test = static_cast<const RunLiveness*>(liveness);
  return isRunRequestLive(test->run, test->clock->tickMs());
}

bool PluginRuns::startPluginRun(std::size_t slot, std::size_t command, RunKind kind, const CommandTabContext& tab) {
  return startPluginRun(slot, command, kind, tab, RunOptions{});
}

bool PluginRuns::startPluginRun(std::size_t slotIndex, std::size_t command, RunKind kind,
                                const CommandTabContext& tab, RunOptions options) {
  // Tested before pluginSlot, which treats an index outside the array as a defect, not as a
  // refusal.
  if (slotIndex >= host_.table.count) return false;
  PluginSlot& slot = pluginSlot(host_.table, slotIndex);
  if (!isPluginEnabled(slot) || slotIsBusy(slot)) return false;
  if (command >= slot.commandCount || command >= kMaxPluginCommands) return false;
  if (!commandFitsOptions(slot.commands[command], options)) return false;

  PluginRun* run = allocPluginRun();
  if (run == nullptr) return false;
  // Other forms keep a null exchange, so isRunRequestLive is false for their runs from the start.
  if (slot.currentForm == 1) {
    run->exchange = allocRunExchangeBuffer();
    if (run->exchange == nullptr) {
      // The payload is not attached yet, so the run owns nothing else to free.
      delete run;
      return false;
    }
  }
  const std::uint64_t selection = kind == RunKind::Command && slotGrants(slot, Permission::TabsManage)
                                      ? services_.core->selectionGeneration()
                                      : 0;
  fillRun(*run, slot, command, kind, tab, options, selection, services_.shell->browserWindow(),
          services_.shell->isDarkTheme());

  // The run is filled and the slot marked busy before the thread starts, since the thread may use
  // the run at once.
  slot.currentRun = run;
  if (!services_.threads->startRunThread(*run)) {
    slot.currentRun = nullptr;
    // Without this, freePluginRun would free a payload that the caller still owns.
    run->payload = nullptr;  // stays the caller's
    freePluginRun(run);
    return false;
  }
  return true;
}

bool PluginRuns::startUserPluginCommand(std::size_t slotIndex, std::size_t command, const CommandTabContext& tab) {
  if (slotIndex < host_.table.count && tab.valid == 1) {
    PluginSlot& slot = pluginSlot(host_.table, slotIndex);
    if (slot.fromProgramFolder == 1 && isPluginEnabled(slot) && slotIsBusy(slot) && command < slot.commandCount &&
        boundedFieldText(slot.id) == kQueueingPluginId) {
      // There is room for one waiting command, so a second request during the same run replaces
      // the first. The result is true although nothing has started yet.
      slot.queuedCommand.command = command;
      slot.queuedCommand.tabId = tab.tabId;
      slot.queuedCommand.navigationCounter = tab.navigationCounter;
      slot.queuedCommand.queued = 1;
      return true;
    }
  }
  if (startPluginRun(slotIndex, command, RunKind::Command, tab, RunOptions{})) return true;
  services_.shell->showInfoDialog(kRefusedTitle, kRefusedText);
  return false;
}

bool PluginRuns::runPluginCommandForTab(std::string_view pluginId, std::string_view commandId,
                                        const CommandTabContext& tab, RunOptions options) {
  for (std::size_t s = 0; s < host_.table.count; ++s) {
    const PluginSlot& slot = host_.table.slots[s];
    if (slot.fromProgramFolder != 1 || !isPluginEnabled(slot) || boundedFieldText(slot.id) != pluginId) continue;
    const std::optional<std::size_t> command = findPluginCommand(slot, commandId);
    // The first matching plug-in decides: if it lacks the command, later slots are not tried.
    if (!command) return false;
    CommandTabContext context = tab;
    // Without the flag, fillRun would treat the tab as absent and pass on zeros.
    context.valid = 1;
    return startPluginRun(s, *command, RunKind::Command, context, options);
  }
  return false;
}

}  // namespace vell
