/*
 * Carries out the pin, mute, duplicate and copy-address actions on a tab. runTabAction finds the
 * slot for a tab ID and hands its index to the helper for the action, which answers with a result
 * code. Pinned tabs form a block at the front of the table, and the positions chosen here keep it
 * unbroken. Slots move as raw bytes, so an index or slot reference may name another tab after a
 * move; the ID still identifies the right one.
 */
#include "core/tab_actions.h"

#include <cstring>
#include <type_traits>

#include "core/browser_core.h"
#include "core/pinned_tabs.h"
#include "core/tab_life_cycle.h"
#include "profile/address.h"

namespace vell {
namespace {

using R = TabActionResult;

// The length is also the index of the first tab that is not pinned.
std::uint64_t pinnedBlockLength(const TabTable& tabs) {
  std::uint64_t p = 0;
  while (p < tabs.count && tabs.slots[p].pinned) ++p;
  return p;
}

// The address a copy or duplicate takes: the committed one of a view, else the stored one.
std::optional<std::string_view> sourceAddress(BrowserCore& core, const TabSlot& tab, char (&buffer)[4097]) {
  std::string_view address;
  if (tab.view != nullptr) {
    // A view that cannot give its address ends the attempt; the stored address does not stand in.
    // The result may point into `buffer`, so the caller must keep that alive while using it.
    if (!core.services.engine->copyCommittedUrl(tab.view, buffer)) return std::nullopt;
    address = fieldText(buffer);
  } else {
    address = slotUrl(tab);
  }
  if (!isAcceptableAddress(address)) return std::nullopt;
  return address;
}

R togglePinned(BrowserCore& core, std::uint64_t index) {
  if (isPrivateWindow(core)) return R::Refused;
  TabTable& tabs = core.tabs;
  const std::uint64_t p = pinnedBlockLength(tabs);
  TabSlot& tab = tabs.slots[index];
  const bool pinning = !tab.pinned;
  std::uint64_t target = 0;
  if (pinning) {
    char committed[4097];
    if (tab.loading || !pinnedAddressOf(core, tab, committed)) return R::Refused;
    if (p >= kMaxPinnedTabs) return R::LimitReached;
    // With pinned tabs at 0 to 2, a tab pinned from 5 goes to 3 and extends the block. One
    // unpinned from 1 goes to 2, just behind the two that remain.
    target = p;
  } else {
    target = p - 1;
  }
  // Noted before the move, because `tab` refers to a position that may hold another tab
  // afterwards.
  const std::uint64_t tabId = tab.tabId;
  const std::uint32_t groupId = tab.groupId;
  tab.pinned = pinning ? 1 : 0;
  tab.groupId = 0;
  moveTabSlot(core, index, target);
  if (!writePinnedTabs(core)) {
    // Undoes the move, then restores the flag and group only if the slot really holds the same tab
    // again.
    moveTabSlot(core, target, index);
    TabSlot& back = tabs.slots[index];
    if (back.tabId == tabId) {
      back.pinned = pinning ? 0 : 1;
      back.groupId = groupId;
    }
    return R::SaveFailed;
  }
  // Done only after the save succeeded, since a failed save puts the tab back into this group.
  releaseTabGroupIfEmpty(core.groups, tabs, groupId);
  core.services.window->refreshTabStrip();
  return pinning ? R::Pinned : R::Unpinned;
}

R toggleMuted(BrowserCore& core, TabSlot& tab) {
  // Unmuting has no address test, so a muted tab can be unmuted whatever it shows now. Without a
  // view only the flag changes.
  if (tab.muted) {
    tab.muted = 0;
    if (!tab.internalPage && tab.view != nullptr) core.services.engine->setSiteMuted(tab.view, false);
    core.services.window->refreshTabStrip();
    return R::Unmuted;
  }
  if (tab.internalPage || !isHttpAddress(slotUrl(tab))) return R::Refused;
  tab.muted = 1;
  if (tab.view != nullptr) core.services.engine->setSiteMuted(tab.view, true);
  core.services.window->refreshTabStrip();
  return R::Muted;
}

bool mayDuplicate(const TabSlot& tab) {
  if (!tab.hasContent || tab.internalPage || tab.nonGet || tab.inputSeen || tab.loading) return false;
  if (tab.waitReason != WaitReason::None || tab.downloadsRunning != 0) return false;
  return tab.state == TabState::Dormant || (tab.state == TabState::Live && tab.finished);
}

EngineSessionState* snapshotForCopy(BrowserCore& core, const TabSlot& tab) {
  if (tab.view != nullptr) return core.services.engine->copySessionState(tab.view);
  if (tab.sessionSnapshot == nullptr) return nullptr;
  return core.services.engine->retainSessionState(tab.sessionSnapshot);
}

R duplicate(BrowserCore& core, std::uint64_t index) {
  TabTable& tabs = core.tabs;
  const TabSlot& source = tabs.slots[index];
  if (!mayDuplicate(source)) return R::Refused;
  char committed[4097];
  auto address = sourceAddress(core, source, committed);
  if (!address) return R::Refused;
  if (isRequestFilterGateClosed(core.elementHiding)) return R::Refused;
  if (tabs.count >= kMaxTabs) return R::LimitReached;
  // Taken after the last refusal, so no early return can leave a snapshot without an owner.
  EngineSessionState* snapshot = snapshotForCopy(core, source);
  // The copy is not pinned, so a pinned source's copy goes behind the whole block: with three
  // pinned tabs, a copy of 1 lands at 3, and a copy of 5 at 6.
  const std::uint64_t insertAt = source.pinned ? pinnedBlockLength(tabs) : index + 1;

  TabSlot copy;
  // Fields not set below stay zero, which leaves the copy unpinned and without a view.
  std::memset(static_cast<void*>(&copy), 0, sizeof copy);
  copy.tabId = tabs.nextTabId++;
  copy.state = TabState::Dormant;
  copyValidText(copy.url, kUrlCapacity, *address);
  std::memcpy(copy.title, source.title, sizeof copy.title);
  copy.sessionSnapshot = snapshot;
  copy.muted = source.muted;
  copy.groupId = source.groupId;
  copy.hasContent = 1;
  copy.finished = 1;
  copy.lastActiveMs = coreNowMs(core);

  // With ten tabs and insertAt 4, slots 4 to 9 move to 5 to 10; the limit test above guarantees
  // the room.
  std::memmove(static_cast<void*>(&tabs.slots[insertAt + 1]), &tabs.slots[insertAt],
               sizeof(TabSlot) * (tabs.count - insertAt));
  std::memcpy(static_cast<void*>(&tabs.slots[insertAt]), &copy, sizeof copy);
  // Keeps the index on the tab that was active until activateTab switches to the copy.
  if (tabs.activeIndex >= insertAt) tabs.activeIndex += 1;
  tabs.count += 1;
  activateTab(core, insertAt, true, true);
  return R::Duplicated;
}

R copyAddress(BrowserCore& core, const TabSlot& tab) {
  if (tab.internalPage || !tab.hasContent) return R::Refused;
  char committed[4097];
  auto address = sourceAddress(core, tab, committed);
  if (!address) return R::Refused;
  return core.services.platform->copyTextToClipboard(*address) ? R::Copied : R::ClipboardBusy;
}

}  // namespace

TabActionResult runTabAction(BrowserCore& core, std::uint64_t tabId, std::uint32_t action) {
  // The range is tested before the cast, so the switch sees only declared actions.
  if (action > 3 || core.tabs.shuttingDown || core.tabs.count == 0) return R::Refused;
  auto index = findTabIndex(core.tabs, tabId);
  if (!index) return R::Refused;
  switch (static_cast<TabAction>(action)) {
    case TabAction::TogglePinned:
      return togglePinned(core, *index);
    case TabAction::ToggleMuted:
      return toggleMuted(core, core.tabs.slots[*index]);
    case TabAction::Duplicate:
      return duplicate(core, *index);
    case TabAction::CopyAddress:
      return copyAddress(core, core.tabs.slots[*index]);
  }
  return R::Refused;
}

void moveTabSlot(BrowserCore& core, std::uint64_t from, std::uint64_t to) {
  TabTable& tabs = core.tabs;
  // Positions outside the table are ignored without a report to the caller.
  if (from == to || from >= tabs.count || to >= tabs.count) return;
  const std::uint64_t activeId = tabs.slots[tabs.activeIndex].tabId;
  TabSlot lifted;
  std::memcpy(static_cast<void*>(&lifted), &tabs.slots[from], sizeof lifted);
  if (from < to) {
    // Moving 1 to 3 slides slots 2 and 3 down by one; moving 3 to 1 slides 1 and 2 up. The lifted
    // copy is needed because the slide overwrites its old slot.
    std::memmove(static_cast<void*>(&tabs.slots[from]), &tabs.slots[from + 1], sizeof(TabSlot) * (to - from));
  } else {
    std::memmove(static_cast<void*>(&tabs.slots[to + 1]), &tabs.slots[to], sizeof(TabSlot) * (from - to));
  }
  std::memcpy(static_cast<void*>(&tabs.slots[to]), &lifted, sizeof lifted);
  // Looked up by ID, because the active tab may be the moved one or one that slid.
  if (auto active = findTabIndex(tabs, activeId)) tabs.activeIndex = *active;
}

}  // namespace vell
