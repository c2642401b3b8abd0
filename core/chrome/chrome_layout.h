// Geometry of the window chrome shared by both painters and the mouse
// handling. All values are device-independent pixels (DIP).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/chrome/chrome_paint_input.h"

namespace vell {

inline constexpr int kTabRowTop = 134;
inline constexpr int kTabRowHeight = 34;
inline constexpr int kTabRowPitch = 37;

// Number of tab rows that fit a client area of this height; at least one.
int visibleTabRowCount(int clientHeightDip);

inline constexpr std::uint32_t kBookmarkOverflowSlot = 24;
inline constexpr std::uint32_t kManageBookmarksSlot = 25;
inline constexpr std::size_t kMaxBookmarkBarSlots = kMaxBookmarkBarItems + 1;

struct BookmarkBarSlot {
  int x;
  int width;
  std::uint32_t item;  // 0 to 23 an item; kBookmarkOverflowSlot; kManageBookmarksSlot
};

struct BookmarkBarLayoutInput {
  int clientWidthDip = 0;
  bool focusMode = false;
  bool hasMoreItems = false;  // the folder holds more than the bar lists
  std::span<const std::u16string_view> titles;  // at most 24
};

// Fills slots (room for kMaxBookmarkBarSlots) and returns how many it filled.
std::size_t layoutBookmarkBar(const BookmarkBarLayoutInput& input, std::span<BookmarkBarSlot> slots);

}  // namespace vell
