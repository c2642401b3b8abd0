/*
 * Computes where the suggestion list opens around its box and which row is selected next, using
 * only the numbers passed in. Placement picks a side, then fits the rows, then the width; an early
 * return leaves `shown` unset, so callers must test it before using the rest.
 */
#include "shell/suggestion_rules.h"

#include <algorithm>

namespace vell {

SuggestionPlacement placeSuggestions(const SuggestionPlacementInput& input) {
  auto px = [&](int dip) { return scaleDip(dip, input.dpi); };
  SuggestionPlacement placement;
  const int rowHeight = px(46);
  const int gap = px(4);
  const int boxBottom = input.box.top + input.box.height;
  const int workBottom = input.work.top + input.work.height;
  const int below = workBottom - boxBottom - gap;
  const int above = input.box.top - input.work.top - gap;
  // The 2 is a fixed pixel count for the frame and is not scaled; with 46-pixel rows, 5 rows want
  // 232.
  const int wanted = static_cast<int>(input.rows) * rowHeight + 2;
  // Above is used only when below is both too small and the smaller side. With 232 wanted, 150
  // below and 400 above opens above; 240 below stays below.
  placement.above = below < above && below < wanted;
  const int space = placement.above ? above : below;
  if (input.rows == 0 || space < rowHeight + 2) return placement;
  // Only whole rows are shown: 150 pixels of space give (150 - 2) / 46 = 3.
  placement.rows = std::min<std::size_t>(input.rows, static_cast<std::size_t>((space - 2) / rowHeight));
  int width = std::max(input.box.width, px(410));
  width = std::min(width, input.work.width - 2);
  if (width < px(115)) return placement;
  const int workRight = input.work.left + input.work.width;
  // The right edge is fitted first and the left last, so the left edge of the work area wins.
  const int x = std::max(input.work.left, std::min(input.box.left, workRight - width - 2));
  const int listHeight = static_cast<int>(placement.rows) * rowHeight;
  const int y = placement.above ? input.box.top - gap - listHeight - 2 : boxBottom + gap;
  placement.popup = PixelRect{x, y, width + 2, listHeight + 2};
  placement.rowHeight = rowHeight;
  placement.shown = true;
  return placement;
}

std::wstring_view suggestionSeparator(std::wstring_view title) { return title.empty() ? L"" : L" — "; }

// Wraps at both ends: with 3 rows, down from 2 gives 0 and up from 0 gives 2. With nothing
// selected, down takes the first row and up the last; no rows give -1.
int nextSuggestionSelection(int selected, std::size_t count, bool down) {
  const int rows = static_cast<int>(count);
  if (rows <= 0) return -1;
  if (down) return selected < 0 || selected >= rows - 1 ? 0 : selected + 1;
  return selected <= 0 ? rows - 1 : selected - 1;
}

}  // namespace vell
