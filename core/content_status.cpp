/*
 * Derives the blank-tab mode, address and status text from the active tab's slot and pushes them
 * to the window; nothing is remembered, so callers refresh after changing the tab.
 */
#include "core/content_status.h"

#include "core/browser_core.h"

namespace vell {
namespace {

std::string_view statusTextFor(const BrowserCore& core, const TabSlot& tab) {
  // Waiting outranks the tab's state: a blank tab that waits shows the waiting text, and blank-tab
  // mode stays off.
  if (tab.waitReason != WaitReason::None) return kWaitingText;
  switch (tab.state) {
    case TabState::Blank: return kBlankText;
    case TabState::Live: return {};
    case TabState::Dormant:
    case TabState::Restoring: return kRestoringText;
    case TabState::Crashed: return kCrashedText;
    case TabState::Failed: {
      // A recorded failure message takes precedence over the general text.
      std::string_view failure = fieldText(core.statusLine);
      return failure.empty() ? kFailedText : failure;
    }
  }
  return {};
}

}  // namespace

void refreshContentStatus(BrowserCore& core, bool forceAddress) {
  // Checked first because activeTab's result is dereferenced below.
  if (core.tabs.count == 0 || core.tabs.shuttingDown) return;
  const TabSlot& tab = *activeTab(core.tabs);
  CoreWindow& shell = *core.services.window;
  shell.setBlankTabMode(tab.state == TabState::Blank && tab.waitReason == WaitReason::None);
  shell.setAddressText(slotUrl(tab), forceAddress);
  shell.setContentStatusText(statusTextFor(core, tab));
  shell.refreshTabStrip();
}

}  // namespace vell
