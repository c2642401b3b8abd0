// Placement of the address suggestions under or above the box, the row
// separator and the selection keys.
#include "shell/suggestion_rules.h"

#include <gtest/gtest.h>

namespace vell {
namespace {

// A PixelRect is left, top, width, height. The work area is 1280 by 1024 unless a test replaces it
// afterwards.
SuggestionPlacementInput inputFor(PixelRect box, std::size_t rows) {
  SuggestionPlacementInput input;
  input.box = box;
  input.work = PixelRect{0, 0, 1280, 1024};
  input.rows = rows;
  return input;
}

// The top is 9 + 28 + a gap of 4 = 41, the height 3 rows of 46 + 2 = 140, the width 478 + 2 = 480.
// A 200 wide box still gets 410 + 2 = 412, and as 1000 + 412 would pass the right edge, the popup
// moves left to 868.
TEST(SuggestionPlacement, UnderTheBoxAtLeast410Wide) {
  const SuggestionPlacement placement = placeSuggestions(inputFor(PixelRect{415, 9, 478, 28}, 3));
  ASSERT_TRUE(placement.shown);
  EXPECT_FALSE(placement.above);
  EXPECT_EQ(placement.rows, 3u);
  EXPECT_EQ(placement.popup.left, 415);
  EXPECT_EQ(placement.popup.top, 41);
  EXPECT_EQ(placement.popup.width, 480);
  EXPECT_EQ(placement.popup.height, 140);
  const SuggestionPlacement narrow = placeSuggestions(inputFor(PixelRect{1000, 9, 200, 28}, 1));
  EXPECT_EQ(narrow.popup.width, 412);
  EXPECT_EQ(narrow.popup.left, 1280 - 410 - 2);
}

TEST(SuggestionPlacement, AboveWhenThereIsMoreRoomThereAndRowsThatFit) {
  // The box ends at 978, which leaves 46 below, less than a row with its gap and border; the 950
  // above hold all six, from 668 on.
  const SuggestionPlacement above = placeSuggestions(inputFor(PixelRect{100, 950, 500, 28}, 6));
  ASSERT_TRUE(above.shown);
  EXPECT_TRUE(above.above);
  EXPECT_EQ(above.rows, 6u);
  EXPECT_EQ(above.popup.top, 950 - 4 - 6 * 46 - 2);
  // Below are 112 pixels and above 60, so the popup stays under the box and drops four of the six
  // rows.
  SuggestionPlacementInput tight = inputFor(PixelRect{100, 60, 500, 28}, 6);
  tight.work = PixelRect{0, 0, 1280, 200};
  const SuggestionPlacement some = placeSuggestions(tight);
  ASSERT_TRUE(some.shown);
  EXPECT_FALSE(some.above);
  EXPECT_EQ(some.rows, 2u);  // (200 - 88 - 4 - 2) / 46
  tight.work = PixelRect{0, 0, 1280, 100};
  tight.box = PixelRect{100, 40, 500, 28};  // 28 below, 36 above: not one row
  EXPECT_FALSE(placeSuggestions(tight).shown);
  SuggestionPlacementInput small = inputFor(PixelRect{0, 9, 50, 28}, 1);
  small.work = PixelRect{0, 0, 100, 1024};
  EXPECT_FALSE(placeSuggestions(small).shown);  // narrower than 115 DIP
}

TEST(SuggestionKeys, SelectionWraps) {
  // -1 stands for no selection: forwards it leads to the first row, backwards to the last, and
  // with no rows it stays.
  EXPECT_EQ(nextSuggestionSelection(-1, 3, true), 0);
  EXPECT_EQ(nextSuggestionSelection(2, 3, true), 0);
  EXPECT_EQ(nextSuggestionSelection(0, 3, true), 1);
  EXPECT_EQ(nextSuggestionSelection(-1, 3, false), 2);
  EXPECT_EQ(nextSuggestionSelection(0, 3, false), 2);
  EXPECT_EQ(nextSuggestionSelection(2, 3, false), 1);
  EXPECT_EQ(nextSuggestionSelection(-1, 0, true), -1);
  EXPECT_EQ(suggestionSeparator(L"t"), L" — ");
  EXPECT_EQ(suggestionSeparator(L""), L"");
}

}  // namespace
}  // namespace vell
