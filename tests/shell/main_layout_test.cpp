// Placement of the main window's children.
#include <gtest/gtest.h>

#include "shell/main_layout.h"

namespace vell {
namespace {

// Fields not set here keep the defaults of MainLayoutInput. At 96 DPI one DIP is one pixel, so the
// expected numbers below can be read as DIPs.
MainLayoutInput input(int width, int height, std::uint32_t dpi = 96) {
  MainLayoutInput in;
  in.clientWidth = width;
  in.clientHeight = height;
  in.dpi = dpi;
  return in;
}

TEST(MainLayout, ScalingRoundsLikeMulDiv) {
  EXPECT_EQ(scaleDip(9, 96), 9);
  EXPECT_EQ(scaleDip(9, 144), 14);   // 13.5 rounds up
  // Adding a half and rounding down would turn -13.5 into -13, so negative values need their own
  // rounding.
  EXPECT_EQ(scaleDip(-9, 144), -14);  // halves away from zero
  EXPECT_EQ(scaleDip(281, 120), 351);  // 351.25
}

TEST(MainLayout, ContentAreaBySidebarBookmarkBarAndFullScreen) {
  MainLayoutInput in = input(1120, 760);
  MainLayout layout = computeMainLayout(in);
  EXPECT_EQ(layout.content.left, 281);
  EXPECT_EQ(layout.content.top, 49);
  EXPECT_EQ(layout.content.width, 1120 - 281 - 9);
  EXPECT_EQ(layout.content.height, 760 - 49 - 9);
  EXPECT_EQ(layout.contentCorner, 20);

  // Focus mode moves the left edge from 281 to 9, and the bookmark bar adds a row of 32: 49 + 32 =
  // 81.
  in.focusMode = true;
  in.bookmarkBarShown = true;
  layout = computeMainLayout(in);
  EXPECT_EQ(layout.content.left, 9);
  EXPECT_EQ(layout.content.top, 81);
  in.bookmarkBarShown = false;
  EXPECT_EQ(computeMainLayout(in).content.top, 49);

  // Focus mode is still on here; full screen overrides its margins and the rounded corner. The
  // button is centred: (1120 - 206) / 2 = 457.
  in.fullScreen = true;
  layout = computeMainLayout(in);
  EXPECT_EQ(layout.content.left, 0);
  EXPECT_EQ(layout.content.top, 0);
  EXPECT_EQ(layout.content.width, 1120);
  EXPECT_EQ(layout.contentCorner, 0);
  EXPECT_EQ(layout.exitFullScreenButton.left, (1120 - 206) / 2);

  // 100 - 281 - 9 and 30 - 49 - 9 are both negative; sizes are held at zero.
  layout = computeMainLayout(input(100, 30));
  EXPECT_EQ(layout.content.width, 0);
  EXPECT_EQ(layout.content.height, 0);
}

TEST(MainLayout, AddressBoxWidthAndPrivateWindow) {
  MainLayout normal = computeMainLayout(input(1120, 760));
  EXPECT_EQ(normal.addressBox.left, 415);
  EXPECT_EQ(normal.addressBox.top, 11);
  EXPECT_EQ(normal.addressBox.width, 1120 - 222 - 386 - 34);
  EXPECT_EQ(normal.addressBox.height, 26);
  MainLayoutInput privateInput = input(1120, 760);
  privateInput.privateWindow = true;
  // The private window takes 68 from the box's width: 478 becomes 410.
  EXPECT_EQ(normal.addressBox.width - computeMainLayout(privateInput).addressBox.width, 68);

  // Free width 11 DIP gives an 11 DIP box; 10 and below give 10.
  EXPECT_EQ(computeMainLayout(input(222 + 386 + 34 + 11, 760)).addressBox.width, 11);
  EXPECT_EQ(computeMainLayout(input(222 + 386 + 34 + 10, 760)).addressBox.width, 10);
  EXPECT_EQ(computeMainLayout(input(222 + 386 + 34 - 50, 760)).addressBox.width, 10);
}

TEST(MainLayout, BlankTabAddressBox) {
  // The box's top depends on the height in one step: 520 still gives 184, one pixel more gives
  // 222. The bookmark bar then adds its 32, giving 254.
  EXPECT_EQ(computeMainLayout(input(1120, 520)).blankTabAddressBox.top, 184);
  EXPECT_EQ(computeMainLayout(input(1120, 521)).blankTabAddressBox.top, 222);
  MainLayoutInput withBar = input(1120, 521);
  withBar.bookmarkBarShown = true;
  EXPECT_EQ(computeMainLayout(withBar).blankTabAddressBox.top, 254);
  MainLayout wide = computeMainLayout(input(2000, 900));
  // inner = 2000 - 280 - 8 = 1712 → margin 496; width capped at 720 - 48.
  EXPECT_EQ(wide.blankTabAddressBox.left, 280 + 496 + 40);
  EXPECT_EQ(wide.blankTabAddressBox.width, 672);
  EXPECT_EQ(wide.blankTabAddressBox.height, 32);
  MainLayout narrow = computeMainLayout(input(700, 600));
  // The side margin does not shrink below 24. The inner width is 700 - 280 - 8 = 412; less 24 on
  // both sides and 48 of padding, 316 is left for the box.
  EXPECT_EQ(narrow.blankTabAddressBox.left, 280 + 24 + 40);
  EXPECT_EQ(narrow.blankTabAddressBox.width, 700 - 8 - 304 - 24 - 48);
}

TEST(MainLayout, ScaledDipValuesAreScaledOneByOne) {
  // The 1120 by 760 window of the tests above at 150 percent.
  MainLayout layout = computeMainLayout(input(1680, 1140, 144));
  EXPECT_EQ(layout.content.left, 422);   // 281 × 1.5 = 421.5
  EXPECT_EQ(layout.content.top, 74);     // 49 × 1.5 = 73.5
  // 37 × 1.5 = 55.5 becomes 56 and 11 × 1.5 = 16.5 becomes 17, so the box is 39 high.
  EXPECT_EQ(layout.addressBox.height, 56 - 17);  // 37 and 11 scaled on their own
  EXPECT_EQ(layout.chrome.width, 1680);
}

}  // namespace
}  // namespace vell
