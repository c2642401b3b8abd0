/*
 * Turns window sizes into whole-DIP chrome geometry. Tab rows come from a plain division.
 * Bookmarks are placed left to right by estimated title width until one would not fit, and a
 * single overflow slot then stands for the rest.
 */
#include "core/chrome/chrome_layout.h"

#include <algorithm>

namespace vell {

int visibleTabRowCount(int clientHeightDip) {
  const int room = clientHeightDip - 188;
  if (room < 38) return 1;
  return room / kTabRowPitch;
}

namespace {

int bookmarkSlotWidth(std::size_t titleUnits) {
  // Long titles are compared in 64 bits so an absurd length cannot wrap.
  const std::uint64_t textWidth = 8 * static_cast<std::uint64_t>(titleUnits);
  // Up to 3 units share the minimum of 62; 4 give 64, and 19 or more reach the cap of 182.
  if (textWidth < 30) return 62;
  return static_cast<int>(std::min<std::uint64_t>(textWidth + 32, 182));
}

}  // namespace

std::size_t layoutBookmarkBar(const BookmarkBarLayoutInput& input, std::span<BookmarkBarSlot> slots) {
  if (slots.empty()) return 0;
  int x = input.focusMode ? 12 : 284;
  std::size_t count = 0;
  if (input.titles.empty()) {
    slots[count++] = {x, 104, kManageBookmarksSlot};
    return count;
  }
  const std::size_t itemCount = std::min(input.titles.size(), kMaxBookmarkBarItems);
  bool allFitted = true;
  for (std::size_t item = 0; item < itemCount; ++item) {
    const int width = bookmarkSlotWidth(input.titles[item].size());
    // One slot stays free for the overflow entry, so the write after the loop cannot pass the end
    // of slots.
    if (x + width > input.clientWidthDip - 47 || count + 1 >= slots.size()) {
      allFitted = false;
      break;
    }
    slots[count++] = {x, width, static_cast<std::uint32_t>(item)};
    x += width + 3;
  }
  if (!allFitted || input.hasMoreItems || input.titles.size() > itemCount)
    slots[count++] = {input.clientWidthDip - 42, 30, kBookmarkOverflowSlot};
  return count;
}

}  // namespace vell
