/*
 * Stores the open tabs in one fixed array and answers questions about them. Slots below `count`
 * are in use, in display order; new ones are zeroed and added at the end with the next id. Since
 * an index can change when tabs close, callers keep ids and turn them back into an index with
 * findTabIndex. The later functions combine slot fields with the engine's answers to decide which
 * commands a tab offers, and refuse requests made for a tab or page that is no longer current.
 */
#include "core/tab_table.h"

#include <cstring>

#include "common/defect.h"
#include "core/browser_core.h"
#include "core/tab_life_cycle.h"
#include "profile/address.h"

namespace vell {

std::string_view tabStateWord(TabState state) {
  switch (state) {
    case TabState::Blank: return "blank";
    case TabState::Live: return "live";
    case TabState::Dormant: return "dormant";
    case TabState::Crashed: return "crashed";
    case TabState::Restoring: return "restoring";
    case TabState::Failed: return "failed";
  }
  // Reached only by a value outside the listed states.
  return "blank";
}

// A length equal to `capacity` is refused because the terminator needs a byte: 5 bytes of room
// take at most 4 of text. memmove permits source and buffer to overlap, and the length checks keep
// a null `text` with length 0 away from the memory functions.
bool copyValidText(char* buffer, std::size_t capacity, const char* text, std::size_t length) {
  if (length >= capacity) return false;
  if (length > 0 && std::memchr(text, '\0', length) != nullptr) return false;
  if (length > 0) std::memmove(buffer, text, length);
  buffer[length] = '\0';
  return true;
}

// The search stops at the end of the array, so a missing terminator is caught without reading into
// the next field. The result points into the slot and is valid only while that slot keeps its
// address.
std::string_view requireBoundedUrl(const TabSlot& slot) {
  const void* nul = std::memchr(slot.url, '\0', kUrlCapacity);
  check(nul != nullptr, "tab address without a terminator");
  return {slot.url, static_cast<std::size_t>(static_cast<const char*>(nul) - slot.url)};
}

TabSlot& tabAt(TabTable& table, std::uint64_t index) {
  return table.slots[checkIndex(index, table.count)];
}
const TabSlot& tabAt(const TabTable& table, std::uint64_t index) {
  return table.slots[checkIndex(index, table.count)];
}

TabSlot* appendNewSlot(TabTable& table, std::uint64_t nowMs) {
  if (table.count >= kMaxTabs) return nullptr;
  TabSlot& slot = table.slots[table.count];
  // Clears whatever the slot held before, without releasing anything: a view or snapshot still
  // referenced here would be lost.
  std::memset(static_cast<void*>(&slot), 0, sizeof slot);
  slot.tabId = table.nextTabId++;
  slot.lastActiveMs = nowMs;
  slot.state = TabState::Blank;
  table.count += 1;
  return &slot;
}

std::uint64_t tabCount(const TabTable& table) { return table.count; }
std::uint64_t activeTabIndex(const TabTable& table) { return table.activeIndex; }

std::uint64_t tabIdAt(const TabTable& table, std::uint64_t index) {
  return index < table.count ? table.slots[index].tabId : 0;
}

// Returns `count` for an unknown id, which is not a valid index; findTabIndex turns that into an
// empty result.
std::uint64_t tabIndexOfId(const TabTable& table, std::uint64_t tabId) {
  for (std::uint64_t i = 0; i < table.count; ++i) {
    if (table.slots[i].tabId == tabId) return i;
  }
  return table.count;
}

std::optional<std::uint64_t> findTabIndex(const TabTable& table, std::uint64_t tabId) {
  std::uint64_t index = tabIndexOfId(table, tabId);
  if (index >= table.count) return std::nullopt;
  return index;
}

std::string_view tabUrlAt(const TabTable& table, std::uint64_t index) {
  return index < table.count ? slotUrl(table.slots[index]) : std::string_view();
}

// Falls back from the title to the address and then to the fixed new-tab text, so the result is
// never empty.
std::string_view tabDisplayTitle(const TabTable& table, std::uint64_t index) {
  if (index >= table.count) return kNewTabTitle;
  const TabSlot& slot = table.slots[index];
  if (!slotTitle(slot).empty()) return slotTitle(slot);
  if (!slotUrl(slot).empty()) return slotUrl(slot);
  return kNewTabTitle;
}

TabSlot* activeTab(TabTable& table) {
  if (table.count == 0) return nullptr;
  return &tabAt(table, table.activeIndex);
}

// Combines what the tab is with what may be done to it. A dormant, pinned, muted web tab in a
// normal window, with no content and no other flags, gives 0x001 + 0x008 + 0x010 + 0x020 + 0x040 =
// 0x079.
std::uint32_t tabStatusBits(BrowserCore& core, std::uint64_t index) {
  if (index >= core.tabs.count) return 0;
  const TabSlot& slot = core.tabs.slots[index];
  const bool http = isHttpAddress(slotUrl(slot));
  std::uint32_t bits = 0;
  if (slot.state == TabState::Dormant) bits |= kTabDormant;
  if (slot.state == TabState::Crashed || slot.state == TabState::Failed) bits |= kTabBroken;
  if (slot.loading) bits |= kTabLoading;
  if (slot.pinned) bits |= kTabPinned;
  if (slot.muted) bits |= kTabMuted;
  // A pinned tab keeps this bit whatever its page, so that it can be unpinned; the muted test
  // below does the same for unmuting.
  if (!isPrivateWindow(core) &&
      (slot.pinned || (!slot.internalPage && slot.hasContent && !slot.nonGet && !slot.loading && http))) {
    bits |= kTabCanPin;
  }
  if (slot.muted || (!slot.internalPage && http)) bits |= kTabCanMute;
  // A live page must have finished loading before it can be duplicated; a dormant one needs no
  // such mark.
  const bool stateAllowsCopy = slot.state == TabState::Dormant || (slot.state == TabState::Live && slot.finished);
  if (slot.hasContent && !slot.internalPage && !slot.nonGet && !slot.inputSeen && !slot.loading &&
      slot.waitReason == WaitReason::None && slot.downloadsRunning == 0 && stateAllowsCopy && http) {
    bits |= kTabCanDuplicate;
  }
  if (slot.hasContent && !slot.internalPage && http) bits |= kTabCanCopyAddress;
  if (slot.committed && slot.state == TabState::Live && !slot.internalPage && slot.view != nullptr && http) {
    bits |= kTabLiveWebPage;
  }
  // Asks the engine about the view itself, which can differ from the slot's `muted` flag.
  if (slot.view != nullptr && core.services.engine->isTabMuted(slot.view)) bits |= kTabViewMuted;
  if (slot.selected) bits |= kTabSelected;
  return bits;
}

std::uint32_t activeTabHistoryFlags(BrowserCore& core) {
  TabSlot* tab = activeTab(core.tabs);
  if (tab == nullptr || tab->view == nullptr) return 0;
  // Only the two lowest bits are passed on, whatever else the engine reports.
  return core.services.engine->navigationAbility(tab->view) & 3u;
}

// The tab id alone is not enough: the counter must match too, so a command prepared for one page
// gets no view after the tab has navigated on.
EngineView* commandTabView(BrowserCore& core, std::uint64_t tabId, std::uint64_t navigationCounter) {
  if (core.tabs.shuttingDown) return nullptr;
  TabSlot* tab = activeTab(core.tabs);
  if (tab == nullptr || tab->tabId != tabId || tab->navigationCounter != navigationCounter) return nullptr;
  if (!tab->committed || tab->state != TabState::Live || tab->internalPage || tab->view == nullptr) return nullptr;
  if (!isHttpAddress(slotUrl(*tab))) return nullptr;
  return tab->view;
}

bool selectTabByNumber(BrowserCore& core, std::uint32_t number) {
  if (number < 1 || number > 9 || core.tabs.count == 0 || core.tabs.shuttingDown) return false;
  // Nine means the last tab, however many there are. With 12 tabs, 8 picks index 7 and 9 picks
  // index 11; with 3 tabs, 5 is refused.
  std::uint64_t index = number == 9 ? core.tabs.count - 1 : number - 1;
  if (index >= core.tabs.count) return false;
  activateTab(core, index, true, true);
  return true;
}

std::uint64_t openTabSearch(BrowserCore& core, std::uint64_t tabId) {
  // The empty table is ruled out before activeTab is dereferenced, since it returns null there.
  if (core.tabs.shuttingDown || core.tabs.count == 0 || activeTab(core.tabs)->tabId != tabId) return 0;
  return core.services.window->showTabSearchPalette();
}

// Zero stands for no selection, which is why the operations taking a generation refuse it.
std::uint64_t selectionGeneration(const BrowserCore& core) {
  return core.selection.selectedCount != 0 ? core.selection.generation : 0;
}

// An address above 4,095 bytes or a title above 511, or one containing a NUL, leaves its field
// empty, and the tab is still added with result 0.
std::uint32_t appendDormantTab(BrowserCore& core, std::string_view address, std::string_view title) {
  TabSlot* slot = appendNewSlot(core.tabs, coreNowMs(core));
  if (slot == nullptr) return 3;
  slot->state = TabState::Dormant;
  if (address.size() < kUrlCapacity - 1) copyValidText(slot->url, kUrlCapacity, address);
  if (title.size() < kTitleCapacity - 1) copyValidText(slot->title, kTitleCapacity, title);
  core.services.window->refreshTabStrip();
  return 0;
}

}  // namespace vell

namespace vell {

std::string_view storableTitle(std::string_view title) {
  if (!isValidUtf8(title)) return {};
  // With text made only of three-byte characters, the cut falls at 510 bytes, because a 171st
  // character would need 513.
  return title.substr(0, utf8PrefixLength(title, kTitleCapacity - 2));
}

}  // namespace vell
