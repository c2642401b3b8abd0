// The pinned tabs file pinned-tabs.json: the leading run of pinned tabs,
// written whenever it changes and added back dormant at every start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/arena.h"
#include "common/file_access.h"
#include "common/text.h"

namespace vell {

struct BrowserCore;
struct TabSlot;

inline constexpr std::size_t kPinnedFileCapacity = 271105;
inline constexpr std::size_t kMaxPinnedTabs = 24;
inline constexpr std::uint64_t kPinnedSaveDelayMs = 750;
inline constexpr std::uint64_t kPinnedCloseRetryMs = 2000;

struct PinnedEntry {
  std::string_view url;
  std::string_view title;
};

struct PinnedEntries {
  PinnedEntry entries[kMaxPinnedTabs];
  std::size_t count;  // the first 24 of the file
};

struct PinnedFileState {
  FixedText<4095> path;
  StateFileGuard guard;
  std::uint8_t examined;
};

// Strict: an array of {"url","title"} objects; false when unusable.
bool parsePinnedText(std::string_view text, Arena& arena, PinnedEntries& out);

std::optional<std::string_view> pinnedAddressOf(BrowserCore& core, const TabSlot& tab, char (&out)[4097]);
bool writePinnedTabs(BrowserCore& core);
// Start-up, before the first blank tab: adds the pinned tabs of the file.
void restorePinnedTabs(BrowserCore& core);
// A pinned save at now + 750 ms unless one is pending.
void schedulePinnedSave(BrowserCore& core);

}  // namespace vell
