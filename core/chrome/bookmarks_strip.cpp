// The bookmarks strip under the top bar. Its slots come from the same
// layout the shell hit-tests, so a button is drawn where it is clicked.
#include <array>
#include <string_view>

#include "common/utf.h"
#include "core/chrome/chrome_icons.h"
#include "core/chrome/chrome_layout.h"
#include "core/chrome/chrome_record.h"

namespace vell {
namespace {

constexpr TextStyle kLabelStyle{12.5f, 0, 0, 0};

// The left and top edges count as inside, the right and bottom ones do not, so a pointer on the
// edge shared by two touching boxes hits only one of them.
bool inside(const ChromePaintInput& input, float x, float y, float width, float height) {
  const auto mx = static_cast<float>(input.mouseX);
  const auto my = static_cast<float>(input.mouseY);
  return x <= mx && mx < x + width && y <= my && my < y + height;
}

std::string_view itemTitle(const BookmarkBarItem& item) {
  // The scan stops one short of the capacity, so a title without a terminator still gives a
  // bounded view.
  std::size_t length = 0;
  while (length < kBookmarkTitleCapacity - 1 && item.title[length] != '\0') ++length;
  return {item.title, length};
}

// The titles as the shell keeps them for hit-testing: UTF-16, empty when
// not convertible.
struct StripTitles {
  // The views point into this array of the same object, so a copied or moved StripTitles would
  // still refer to the old one's units.
  char16_t units[kMaxBookmarkBarItems][kBookmarkTitleUnits];
  std::u16string_view views[kMaxBookmarkBarItems];
};

void convertTitles(const ChromePaintInput& input, std::size_t count, StripTitles& titles) {
  for (std::size_t i = 0; i < count; ++i) {
    auto converted = utf8ToUtf16(itemTitle(input.bookmarkItems[i]), titles.units[i], kBookmarkTitleUnits);
    titles.views[i] = {titles.units[i], converted ? *converted : 0};
  }
}

void recordItem(ChromeRecording& frame, const BookmarkBarItem& item, float x, float width) {
  const ChromeTheme& theme = frame.theme;
  if (inside(frame.input, x, 49, width, 27)) recordFillRect(frame.list, {x, 49, x + width, 76}, hoverColour(theme), theme.radiusSmall);
  // Id 0 selects the folder icon. The icon is 13 wide and centred at x + 13, so it ends at x +
  // 19.5, clear of the label at x + 25.
  drawIcon(frame.list, item.bookmarkId == 0 ? ChromeIcon::Folder : ChromeIcon::Star, x + 13, 62.5f, 13, theme.accent);
  drawFittedText(frame.list, frame.text, itemTitle(item), {x + 25, 49, x + width - 5, 76}, theme.textPrimary,
                 kLabelStyle, false);
}

void recordManageButton(ChromeRecording& frame, float x) {
  const ChromeTheme& theme = frame.theme;
  if (inside(frame.input, x, 49, 104, 27)) recordFillRect(frame.list, {x, 49, x + 104, 76}, hoverColour(theme), theme.radiusSmall);
  drawIcon(frame.list, ChromeIcon::Star, x + 13, 62.5f, 13, theme.accent);
  drawFittedText(frame.list, frame.text, "管理书签", {x + 25, 49, x + 99, 76}, theme.textPrimary, kLabelStyle, false);
}

}  // namespace

void recordBookmarksStrip(ChromeRecording& frame, float width) {
  const ChromePaintInput& input = frame.input;
  // A null array counts as no items whatever the count says, and the clamp keeps convertTitles
  // within the fixed arrays of StripTitles.
  const std::size_t count = input.bookmarkItems == nullptr ? 0 : std::min<std::size_t>(input.bookmarkItemCount, kMaxBookmarkBarItems);
  StripTitles titles;
  convertTitles(input, count, titles);

  std::array<BookmarkBarSlot, kMaxBookmarkBarSlots> slots;
  BookmarkBarLayoutInput layout;
  // The layout takes whole units, so a fractional width is cut down here.
  layout.clientWidthDip = static_cast<int>(width);
  layout.focusMode = input.focusMode != 0;
  layout.hasMoreItems = input.bookmarkBarOverflow != 0;
  layout.titles = {titles.views, count};
  const std::size_t slotCount = layoutBookmarkBar(layout, slots);

  for (std::size_t i = 0; i < slotCount; ++i) {
    const BookmarkBarSlot& slot = slots[i];
    const auto x = static_cast<float>(slot.x);
    // The two special slot values are tested before the slot is used as an index; a slot that is
    // neither special nor below the item count draws nothing, so bookmarkItems is not read past
    // its clamped length.
    if (slot.item == kManageBookmarksSlot) {
      recordManageButton(frame, x);
    } else if (slot.item == kBookmarkOverflowSlot) {
      drawToolbarButton(frame.list, input, frame.theme, ChromeIcon::ChevronRight, x, 49, 30, 27, 14, true);
    } else if (slot.item < count) {
      recordItem(frame, input.bookmarkItems[slot.item], x, static_cast<float>(slot.width));
    }
  }
}

}  // namespace vell
