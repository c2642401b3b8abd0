/*
 * Turns points in the window, in DIPs, into what lies under them: chrome regions for clicks, tab
 * rows, drop places for a dragged tab and scroll directions near the list's ends. The functions
 * keep no state and work from the geometry or row view passed in. Their numbers must match where
 * the chrome is drawn, or clicks land beside what the user sees. Row functions take the scroll
 * offset from the view, and tabStripOffset computes a valid one.
 */
#include "shell/chrome/chrome_input.h"

#include <algorithm>
#include <array>

#include "core/chrome/chrome_layout.h"
#include "shell/chrome/chrome_painter.h"

namespace vell {
namespace {

// Regions without a rectangle of their own leave x, y, w and h at zero.
ClickTarget target(ClickRegion region, std::uint32_t index = 0, int x = 0, int y = 0, int w = 0, int h = 0) {
  return {region, index, x, y, w, h};
}

// Tests run inwards from the right edge, so each needs only a lower bound, and in a narrow window
// the right-hand buttons win over what they overlap. At width 1000, close starts at 950, maximise
// at 906 and minimise at 862. The caller has already limited y to the bar.
ClickTarget topBarRegion(const ChromeGeometry& g, int x, int y, bool pastSiteButton) {
  const int W = g.width;
  const int L = g.focusMode ? 8 : 280;
  const int A = L + 106;
  if (x >= W - 50) return target(ClickRegion::WindowClose);
  if (x >= W - 94) return target(ClickRegion::Maximise);
  if (x >= W - 138) return target(ClickRegion::Minimise);
  if (x >= W - 175) return target(ClickRegion::TopMenu, 0, W - 175, 8, 32, 32);
  if (x >= W - 213) return target(ClickRegion::Appearance);
  if (x >= L && x < L + 31) return target(ClickRegion::Back);
  if (x >= L + 34 && x < L + 65) return target(ClickRegion::Forward);
  if (x >= L + 68 && x < L + 99) return target(ClickRegion::Reload);
  // With pastSiteButton set, the same point falls through to the address box, which surrounds the
  // button.
  if (!pastSiteButton && y >= 8 && y < 40 && x >= A + 3 && x < A + 27) {
    return target(ClickRegion::SiteButton, 0, A + 3, 8, 24, 32);
  }
  if (x >= A && x < W - 222) return target(ClickRegion::AddressBox);
  return target(ClickRegion::None);
}

// An empty result means the point is outside the sidebar and the caller goes on looking. None
// means that the sidebar covers the point but has nothing to click there. At height 800 the tab
// list takes y 134 to 751 and the bottom buttons start at 752.
std::optional<ClickTarget> sidebarRegion(const ChromeGeometry& g, int x, int y) {
  const int H = g.height;
  if (x >= 12 && x < 268 && y >= 50 && y < 84) return target(ClickRegion::SearchBox);
  if (x >= 236 && x < 276 && y >= 92 && y < 121) return target(ClickRegion::NewTab);
  if (x >= 280) return std::nullopt;
  if (y > 133 && y < H - 48) return target(ClickRegion::TabList);
  if (y >= H - 48) {
    if (x <= 48) return target(ClickRegion::SidebarMenuGrid, 0, 14, H - 41, 32, 31);
    if (x <= 85) return target(ClickRegion::SidebarHistory);
    if (x <= 124) return target(ClickRegion::SidebarMenuMore, 0, 88, H - 41, 32, 31);
  }
  return target(ClickRegion::None);
}

// Runs the bar's layout again and looks for the slot holding x. Both paths return a value, which
// the caller relies on when it dereferences the result.
std::optional<ClickTarget> bookmarkBarRegion(const ChromeGeometry& g, int x) {
  std::array<BookmarkBarSlot, kMaxBookmarkBarSlots> slots;
  BookmarkBarLayoutInput layout;
  layout.clientWidthDip = g.width;
  layout.focusMode = g.focusMode;
  layout.hasMoreItems = g.bookmarkBarMore;
  layout.titles = g.bookmarkTitles;
  const std::size_t count = layoutBookmarkBar(layout, slots);
  for (std::size_t i = 0; i < count; ++i) {
    if (x >= slots[i].x && x < slots[i].x + slots[i].width) {
      // Reports the slot's item number, not its position i.
      return target(ClickRegion::BookmarkSlot, slots[i].item, slots[i].x, 49, slots[i].width, 27);
    }
  }
  return target(ClickRegion::None);
}

ClickTarget blankTabRegion(const ChromeGeometry& g, int x, int y) {
  const BlankTabColumn column = blankTabColumn(g.width, g.height, g.focusMode, g.bookmarkBarShown);
  const int X = column.x;
  const int C = column.width;
  const int Y = column.top;
  if (x >= X && x < X + C && y >= Y + 98 && y < Y + 142) return target(ClickRegion::BlankTabBox);
  // Cards need 145 DIP between the top of the box and the window's bottom: with Y at 200, a height
  // of 442 gives 144 and no cards, 443 is enough.
  if (g.privateWindow || g.height - (Y + 98) < 145 || y < Y + 192 || y >= Y + 253) return target(ClickRegion::None);
  const int K = quickActionCardWidth(C);
  for (std::uint32_t i = 0; i < kQuickActionCards && i < g.quickActionCount; ++i) {
    // Cards repeat every K + 10, and a point in the 10 DIP gap matches none.
    const int left = X + static_cast<int>(i) * (K + 10);
    if (x >= left && x < left + K) return target(ClickRegion::QuickAction, i);
  }
  return target(ClickRegion::None);
}

std::uint64_t visibleRows(const TabRowsView& view) {
  return static_cast<std::uint64_t>(visibleTabRowCount(view.heightDip));
}

}  // namespace

// The order settles overlaps: the top bar comes first, then the sidebar unless in focus mode, then
// the bookmark bar, and the blank tab last.
ClickTarget chromeClickRegion(const ChromeGeometry& g, int x, int y, bool pastSiteButton) {
  if (y <= 47) return topBarRegion(g, x, y, pastSiteButton);
  if (!g.focusMode) {
    if (auto sidebar = sidebarRegion(g, x, y)) return *sidebar;
  }
  const int L = g.focusMode ? 8 : 280;
  if (g.bookmarkBarShown && !g.fullScreen && x >= L && y >= 49 && y <= 75) return *bookmarkBarRegion(g, x);
  if (g.blankTabMode) return blankTabRegion(g, x, y);
  return target(ClickRegion::None);
}

// Returns an index into view.rows with the scroll offset included. Points above the list, in the
// gap between two rows or past the last row give nothing.
std::optional<std::uint64_t> tabRowAtY(const TabRowsView& view, int y) {
  // Must come first: a negative difference would become a huge row number in the unsigned cast.
  if (y < kTabRowTop) return std::nullopt;
  const std::uint64_t onScreen = static_cast<std::uint64_t>((y - kTabRowTop) / kTabRowPitch);
  if ((y - kTabRowTop) % kTabRowPitch >= kTabRowHeight) return std::nullopt;
  if (onScreen >= visibleRows(view)) return std::nullopt;
  const std::uint64_t row = view.offset + onScreen;
  if (row >= view.count) return std::nullopt;
  return row;
}

// Zero stands for no tab, as on a group header or beside the list.
std::uint64_t tabIdAtPoint(const TabRowsView& view, int x, int y, FunctionRef<std::uint64_t(std::uint64_t)> tabIdOf) {
  if (x < 12 || x > 267) return 0;
  const auto row = tabRowAtY(view, y);
  if (!row || view.rows[*row].header) return 0;
  return tabIdOf(view.rows[*row].tabIndex);
}

// Unlike tabIdAtPoint, this accepts header rows, as a move into the group, and leaves no dead
// gaps: a point between rows counts for the row above. The default result comes back when there is
// no target or checkTabMove refuses.
DropTarget computeDropTarget(const TabRowsView& view, std::uint64_t draggedTabId, int x, int y,
                             FunctionRef<std::uint64_t(std::uint64_t)> tabIdOf,
                             FunctionRef<bool(const TabMove&)> checkTabMove) {
  DropTarget drop;
  // Guards the unsigned subtraction when the offset lies past the end.
  const std::uint64_t remaining = view.offset < view.count ? view.count - view.offset : 0;
  const std::uint64_t shown = std::min(remaining, visibleRows(view));
  if (shown == 0 || y < 129 || y >= view.heightDip - 48) return drop;
  const int bottom = kTabRowTop + kTabRowPitch * static_cast<int>(shown);
  // Pulls points just above or below the rows onto the nearest one; bottom - 1 keeps onScreen
  // below shown, so the row index stays in range.
  const int clamped = std::clamp(y, kTabRowTop, bottom - 1);
  const int onScreen = (clamped - kTabRowTop) / kTabRowPitch;
  const int top = kTabRowTop + kTabRowPitch * onScreen;
  const TabStripRow& row = view.rows[view.offset + static_cast<std::uint64_t>(onScreen)];
  TabMove move{};
  move.draggedTabId = draggedTabId;
  move.targetTabId = x >= 12 && x <= 267 ? tabIdOf(row.tabIndex) : 0;
  // Offsets 0 to 17 within the row place the tab before it, 18 and up after it.
  move.placeAfter = clamped - top > 17 ? 1 : 0;
  move.intoGroup = row.header ? 1 : 0;
  if (move.targetTabId != 0 && checkTabMove(move)) {
    drop.move = move;
    drop.insertionY = move.placeAfter ? top + 34 : top - 3;
  }
  return drop;
}

// Returns -1 near the top if rows are hidden above, 1 near the bottom, else 0. The end of the list
// is not tested here.
int autoScrollDirection(const TabRowsView& view, int x, int y) {
  if (x < 12 || x > 267) return 0;
  if (y >= 129 && y < 148 && view.offset != 0) return -1;
  const int lastEdge = kTabRowTop + kTabRowPitch * static_cast<int>(visibleRows(view)) - 15;
  if (y >= lastEdge && y < view.heightDip - 48) return 1;
  return 0;
}

// Caps the offset so the last page stays full, then moves it just far enough to show the active
// row. With 50 rows and 10 visible, 45 becomes 40; revealing row 25 from offset 10 gives 16,
// showing rows 16 to 25. An activeRow outside the list is ignored.
std::uint64_t tabStripOffset(std::uint64_t count, std::uint64_t visible, std::uint64_t offset, bool reveal,
                             std::uint64_t activeRow) {
  const std::uint64_t highest = count > visible ? count - visible : 0;
  if (offset > highest) offset = highest;
  if (reveal && activeRow < count) {
    if (activeRow < offset) {
      offset = activeRow;
    } else if (activeRow >= offset + visible) {
      offset = activeRow - visible + 1;
    }
  }
  return offset;
}

}  // namespace vell
