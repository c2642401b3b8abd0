/*
 * Pins down the pixel arithmetic that turns a pointer position into a chrome action, in a 1120 by
 * 760 window. The click tests fill a ChromeGeometry and compare the region, index or rectangle
 * found at a point. The tab tests pass a view over rows owned by a Strip, with idOf turning a
 * row's index into a tab id, so that 0 can mean no tab. The last test checks the scroll offset on
 * plain numbers. Coordinates are literal, so a layout change has to be followed here.
 */
#include "shell/chrome/chrome_input.h"

#include <gtest/gtest.h>

#include <vector>

namespace vell {
namespace {

ChromeGeometry windowOf(int width = 1120, int height = 760) {
  ChromeGeometry g;
  g.width = width;
  g.height = height;
  return g;
}

TEST(ChromeClickRegion, TopBarSidebarAndBlankTabPage) {
  struct Case {
    int x, y;
    ClickRegion region;
  };
  ChromeGeometry g = windowOf();
  g.blankTabMode = true;
  g.quickActionCount = 3;
  const Case cases[] = {
      {250, 105, ClickRegion::NewTab},       {275, 100, ClickRegion::NewTab},
      {290, 20, ClickRegion::Back},          {320, 20, ClickRegion::Forward},
      {355, 20, ClickRegion::Reload},        {930, 20, ClickRegion::Appearance},
      {60, 730, ClickRegion::SidebarHistory}, {20, 730, ClickRegion::SidebarMenuGrid},
      {100, 730, ClickRegion::SidebarMenuMore}, {200, 730, ClickRegion::None},
      {100, 150, ClickRegion::TabList},      {250, 150, ClickRegion::TabList},
      {1000, 20, ClickRegion::Minimise},     {1050, 20, ClickRegion::Maximise},
      {600, 40, ClickRegion::AddressBox},    {960, 20, ClickRegion::TopMenu},
      {1100, 20, ClickRegion::WindowClose},  {395, 20, ClickRegion::SiteButton},
      {200, 70, ClickRegion::SearchBox},     {383, 20, ClickRegion::None},
      {600, 230, ClickRegion::BlankTabBox},  {340, 340, ClickRegion::QuickAction},
      {516, 340, ClickRegion::None},         {600, 600, ClickRegion::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chromeClickRegion(g, c.x, c.y).region, c.region) << c.x << ", " << c.y;
  }
  // The extra argument gives the site button's spot to the address box; the table above has
  // SiteButton for the same point.
  EXPECT_EQ(chromeClickRegion(g, 395, 20, true).region, ClickRegion::AddressBox);
  // Cards count from 0, so the third one answers with 2.
  EXPECT_EQ(chromeClickRegion(g, 712, 340).index, 2u);
  // The target carries its rectangle too: 945 with width 32 spans 945 to 976, which holds the 960
  // clicked.
  const ClickTarget menu = chromeClickRegion(g, 960, 20);
  EXPECT_EQ(menu.x, 945);
  EXPECT_EQ(menu.w, 32);
}

TEST(ChromeClickRegion, FocusModeBookmarkBarAndPrivateCards) {
  ChromeGeometry g = windowOf();
  g.focusMode = true;
  g.bookmarkBarShown = true;
  EXPECT_EQ(chromeClickRegion(g, 100, 150).region, ClickRegion::None);
  // With the sidebar gone the toolbar moves left: Back answers at x 10 here, but at 290 in the
  // test above.
  EXPECT_EQ(chromeClickRegion(g, 10, 20).region, ClickRegion::Back);
  const ClickTarget manage = chromeClickRegion(g, 20, 60);
  EXPECT_EQ(manage.region, ClickRegion::BookmarkSlot);
  EXPECT_EQ(manage.index, 25u);
  EXPECT_EQ(manage.x, 12);
  EXPECT_EQ(chromeClickRegion(g, 200, 60).region, ClickRegion::None);

  ChromeGeometry priv = windowOf();
  priv.blankTabMode = true;
  priv.privateWindow = true;
  priv.quickActionCount = 3;
  // The count is still 3, so it is the private flag that takes away the card found at this point
  // in the first test.
  EXPECT_EQ(chromeClickRegion(priv, 340, 340).region, ClickRegion::None);
}

// Owns the rows that a view points into. A view must not outlive its Strip or a change in the
// vector's size, but edits to a row show through it.
struct Strip {
  std::vector<TabStripRow> rows;
  TabRowsView view() const { return {rows.data(), rows.size(), 0, 760}; }
  explicit Strip(std::size_t tabs) {
    for (std::size_t i = 0; i < tabs; ++i) rows.push_back({i, 0, 0, 0, 0, 0, 0});
  }
};

// Adding 10 keeps ids distinct from row positions and from 0: row 0 is tab 10.
const auto idOf = [](std::uint64_t index) -> std::uint64_t { return index + 10; };

// Rows start at y 134, are 34 high and repeat every 37. Row 0 covers 134 to 167, the gap 168 to
// 170, and row 1 starts at 171.
TEST(TabRows, RowAtYAndTabAtPoint) {
  Strip strip(3);
  strip.rows[1].header = 1;
  const TabRowsView view = strip.view();
  EXPECT_FALSE(tabRowAtY(view, 133));
  EXPECT_EQ(tabRowAtY(view, 134), 0u);
  EXPECT_EQ(tabRowAtY(view, 167), 0u);
  EXPECT_FALSE(tabRowAtY(view, 168));  // the gap
  EXPECT_EQ(tabRowAtY(view, 171), 1u);
  EXPECT_FALSE(tabRowAtY(view, 250));  // past the rows
  EXPECT_EQ(tabIdAtPoint(view, 100, 150, idOf), 10u);
  EXPECT_EQ(tabIdAtPoint(view, 268, 150, idOf), 0u);
  EXPECT_EQ(tabIdAtPoint(view, 100, 180, idOf), 0u);  // a header
  TabRowsView scrolled = view;
  // Row 2 is now drawn first, so the y that gave tab 10 gives 2 + 10 = 12.
  scrolled.offset = 2;
  EXPECT_EQ(tabIdAtPoint(scrolled, 100, 150, idOf), 12u);
}

TEST(TabDrag, DropTargetBeforeAfterAndNone) {
  Strip strip(3);
  const auto accept = [](const TabMove&) { return true; };
  // y 140 is in the upper half of row 0, so the drop goes before it and the marker sits in the gap
  // above, at 134 - 3 = 131.
  DropTarget before = computeDropTarget(strip.view(), 12, 100, 140, idOf, accept);
  EXPECT_EQ(before.move.targetTabId, 10u);
  EXPECT_EQ(before.move.placeAfter, 0);
  EXPECT_EQ(before.insertionY, 131);
  // y 160 is in the lower half, so the marker goes to the row's bottom, 134 + 34 = 168.
  DropTarget after = computeDropTarget(strip.view(), 12, 100, 160, idOf, accept);
  EXPECT_EQ(after.move.placeAfter, 1);
  EXPECT_EQ(after.insertionY, 168);
  EXPECT_EQ(computeDropTarget(strip.view(), 12, 100, 100, idOf, accept).move.targetTabId, 0u);
  // Below the last row counts as its bottom; outside the row's x, no target.
  EXPECT_EQ(computeDropTarget(strip.view(), 12, 100, 500, idOf, accept).insertionY, 134 + 74 + 34);
  EXPECT_EQ(computeDropTarget(strip.view(), 12, 5, 140, idOf, accept).move.targetTabId, 0u);
  // The callback can veto a move: the point that gave tab 10 above now gives 0.
  const auto refuse = [](const TabMove&) { return false; };
  EXPECT_EQ(computeDropTarget(strip.view(), 12, 100, 140, idOf, refuse).move.targetTabId, 0u);
  strip.rows[0].header = 1;
  EXPECT_EQ(computeDropTarget(strip.view(), 12, 100, 140, idOf, accept).move.intoGroup, 1);
}

TEST(TabDrag, AutoScrollNearTheEdges) {
  Strip strip(40);
  TabRowsView view = strip.view();
  EXPECT_EQ(autoScrollDirection(view, 100, 130), 0);  // already at the top
  view.offset = 5;
  EXPECT_EQ(autoScrollDirection(view, 100, 130), -1);
  EXPECT_EQ(autoScrollDirection(view, 5, 130), 0);
  // Fifteen rows of 37 end at 134 + 555 = 689, so this y, 674, is close enough to the bottom edge
  // to scroll down.
  EXPECT_EQ(autoScrollDirection(view, 100, 134 + 37 * 15 - 15), 1);
  EXPECT_EQ(autoScrollDirection(view, 100, 400), 0);
}

TEST(TabStripOffset, RevealsTheActiveRowAndFitsTheCount) {
  // Row 57 becomes the last of ten visible rows: 57 - 10 + 1 = 48. In the next case row 3 lies
  // above the window and becomes its first row.
  EXPECT_EQ(tabStripOffset(100, 10, 0, true, 57), 48u);
  EXPECT_EQ(tabStripOffset(100, 10, 48, true, 3), 3u);
  EXPECT_EQ(tabStripOffset(100, 10, 48, false, 3), 48u);
  EXPECT_EQ(tabStripOffset(5, 10, 4, true, 2), 0u);
  // Without following the active row the offset is still limited to 20 - 10 = 10, so the last page
  // stays full.
  EXPECT_EQ(tabStripOffset(20, 10, 15, false, 0), 10u);
}

}  // namespace
}  // namespace vell
