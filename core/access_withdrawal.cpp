/*
 * Applies access withdrawals to the browser core by handing each one to the engine, the window,
 * the shell or the tab views. Calls through the process-wide services do nothing while the engine
 * or window is absent; the shell and view services are used unchecked and must exist.
 */
#include "core/access_withdrawal.h"

#include "core/closed_tabs.h"
#include "core/request_filter_binding.h"
#include "core/tab_life_cycle.h"

namespace vell {

void CoreAccessWithdrawal::rebindRequestFilter() {
  if (core_.process.services.engine != nullptr) bindRequestFilterPlugin(core_);
}

void CoreAccessWithdrawal::setDeveloperExtras(bool on, bool /*resetResponsiveViewports*/) {
  if (core_.process.services.engine != nullptr) core_.process.services.engine->setDeveloperExtras(on);
}

void CoreAccessWithdrawal::clearClosedTabs() { vell::clearClosedTabs(core_.closedTabs, *core_.services.views); }

void CoreAccessWithdrawal::unmuteAllTabs() {
  for (std::uint64_t i = 0; i < core_.tabs.count; ++i) {
    TabSlot& tab = tabAt(core_.tabs, i);
    // Cleared in every slot, even one with no view, so no tab keeps a stale mute flag.
    tab.muted = 0;
    if (tab.internalPage == 0 && tab.view != nullptr) core_.services.views->setTabMuted(tab.view, false);
  }
}

void CoreAccessWithdrawal::clearTabSelection() {
  if (core_.selection.selectedCount > 0) endMultiSelection(core_);
}

void CoreAccessWithdrawal::refreshBookmarkBar() {
  if (core_.process.services.window != nullptr) core_.process.services.window->refreshBookmarkBar();
}

void CoreAccessWithdrawal::refreshTabStrip() { core_.services.shell->refreshTabStrip(); }

}  // namespace vell
