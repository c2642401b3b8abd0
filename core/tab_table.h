// The tab table: up to 128 open tabs in display order, each slot holding
// everything the browser knows about its tab, and the read-only queries the
// other subsystems use. Tabs are named across calls by id or by an index
// checked against the count; nothing keeps a pointer to a slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/browser_types.h"
#include "common/text.h"
#include "core/core_engine.h"
#include "core/media_control.h"

namespace vell {

inline constexpr std::size_t kUrlCapacity = 4097;    // 4,096 bytes and the terminator
inline constexpr std::size_t kTitleCapacity = 513;   // 512 bytes and the terminator
inline constexpr std::string_view kNewTabTitle = "新标签页";

struct BrowserCore;

enum class WaitReason : std::uint8_t { None = 0, Load = 1, Restore = 2 };

struct TabSlot {
  std::uint64_t downloadsRunning;
  MediaControlRequest mediaControl;
  EngineView* view;
  EngineSessionState* sessionSnapshot;  // the slot owns one reference
  std::uint64_t waitStartMs;
  std::uint64_t navigationCounter;
  std::uint64_t lastActiveMs;
  std::uint64_t restoreDeadlineMs;  // 0 none; 1 expired (a load failed during a restore)
  std::uint64_t tabId;
  TabState state;
  std::uint32_t visitId;
  std::uint8_t hasVisitId;
  std::uint32_t groupId;
  std::uint8_t nonGet;
  std::uint8_t loading;
  std::uint8_t skipHistoryOnce;
  std::uint8_t inputSeen;
  std::uint8_t finished;
  std::uint8_t committed;
  char url[kUrlCapacity];
  std::uint8_t hasContent;
  std::uint8_t mediaPlaying;
  std::uint8_t pinned;
  std::uint8_t selected;
  std::uint8_t muted;
  std::uint8_t internalPage;
  WaitReason waitReason;
  char title[kTitleCapacity];
};

struct TabTable {
  TabSlot slots[kMaxTabs];
  std::uint64_t count;
  std::uint64_t activeIndex;
  std::uint8_t shuttingDown;
  std::uint64_t pinnedSaveDeadline;
  std::uint8_t pinnedSavePending;
  std::uint64_t nextTabId;
};

// Bits of tabStatusBits.
enum TabStatusBit : std::uint32_t {
  kTabDormant = 0x001,
  kTabBroken = 0x002,
  kTabLoading = 0x004,
  kTabPinned = 0x008,
  kTabMuted = 0x010,
  kTabCanPin = 0x020,
  kTabCanMute = 0x040,
  kTabCanDuplicate = 0x080,
  kTabCanCopyAddress = 0x100,
  kTabLiveWebPage = 0x200,
  kTabViewMuted = 0x400,
  kTabSelected = 0x800,
};

// The word of a state in self-test lines and task-manager rows.
std::string_view tabStateWord(TabState state);

// Slot texts.
inline std::string_view slotUrl(const TabSlot& slot);
inline std::string_view slotTitle(const TabSlot& slot);
// Copies the text and a terminator only when `length` is below `capacity`
// and the text holds no NUL; otherwise the buffer is left as it was.
bool copyValidText(char* buffer, std::size_t capacity, const char* text, std::size_t length);
inline bool copyValidText(char* buffer, std::size_t capacity, std::string_view text) {
  return copyValidText(buffer, capacity, text.data(), text.size());
}
// The stored address; more than 4,096 bytes before the terminator is a defect.
std::string_view requireBoundedUrl(const TabSlot& slot);

// The slot of an index already checked against the count (a defect otherwise).
TabSlot& tabAt(TabTable& table, std::uint64_t index);
const TabSlot& tabAt(const TabTable& table, std::uint64_t index);

// A zeroed slot at index `count` with a new id, `lastActiveMs` now; the
// count grows. None at 128 tabs.
TabSlot* appendNewSlot(TabTable& table, std::uint64_t nowMs);

// Queries.
std::uint64_t tabCount(const TabTable& table);
std::uint64_t activeTabIndex(const TabTable& table);
std::uint64_t tabIdAt(const TabTable& table, std::uint64_t index);
std::uint64_t tabIndexOfId(const TabTable& table, std::uint64_t tabId);
std::optional<std::uint64_t> findTabIndex(const TabTable& table, std::uint64_t tabId);
std::string_view tabUrlAt(const TabTable& table, std::uint64_t index);
std::string_view tabDisplayTitle(const TabTable& table, std::uint64_t index);
TabSlot* activeTab(TabTable& table);

std::uint32_t tabStatusBits(BrowserCore& core, std::uint64_t index);
std::uint32_t activeTabHistoryFlags(BrowserCore& core);
EngineView* commandTabView(BrowserCore& core, std::uint64_t tabId, std::uint64_t navigationCounter);
bool selectTabByNumber(BrowserCore& core, std::uint32_t number);
// The palette's tab search, for the plug-in API; 0 unless `tabId` is the active tab.
std::uint64_t openTabSearch(BrowserCore& core, std::uint64_t tabId);
// The multi-selection's generation while one exists, else 0.
std::uint64_t selectionGeneration(const BrowserCore& core);

// 0 appended; 3 when 128 tabs are open.
std::uint32_t appendDormantTab(BrowserCore& core, std::string_view address, std::string_view title);

inline std::string_view slotUrl(const TabSlot& slot) { return requireBoundedUrl(slot); }
inline std::string_view slotTitle(const TabSlot& slot) {
  return fieldText(slot.title);
}

}  // namespace vell

namespace vell {

// A title as the state files and history take it: valid UTF-8 cut at a
// character boundary to at most 511 bytes; empty when it is not UTF-8.
std::string_view storableTitle(std::string_view title);

}  // namespace vell
