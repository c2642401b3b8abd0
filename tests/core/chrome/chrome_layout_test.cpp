/*
 * Checks visibleTabRowCount and layoutBookmarkBar against fixed positions and widths for given
 * window sizes. A BarRun runs the bookmark layout in its constructor, so a test only builds one
 * and reads count and slots. The count is asserted before the slots are compared, because entries
 * past it keep their initial values.
 */
#include "core/chrome/chrome_layout.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace vell {
namespace {

// Heights too small for a row still give 1. The 762 DIP between 262 and 1024 hold 20 further rows
// at a pitch of 37, hence 22.
TEST(VisibleTabRowCount, AtLeastOneRowThenOnePerPitch) {
  struct Case {
    int height;
    int rows;
  };
  for (const Case c : {Case{0, 1}, Case{225, 1}, Case{226, 1}, Case{262, 2}, Case{263, 2}, Case{1024, 22}}) {
    EXPECT_EQ(visibleTabRowCount(c.height), c.rows) << c.height;
  }
}

struct BarRun {
  std::vector<std::u16string> titleStore;
  std::vector<std::u16string_view> titles;
  std::array<BookmarkBarSlot, kMaxBookmarkBarSlots> slots{};
  std::size_t count = 0;

  BarRun(std::size_t items, const std::u16string& title, int width = 1120, bool focus = false, bool more = false)
      : titleStore(items, title) {
    // The views point into titleStore, so the strings must exist first and stay unchanged while
    // titles is used.
    for (const auto& t : titleStore) titles.emplace_back(t);
    count = layoutBookmarkBar({width, focus, more, titles}, slots);
  }
};

void expectSlot(const BookmarkBarSlot& slot, int x, int width, std::uint32_t item) {
  EXPECT_EQ(slot.x, x);
  EXPECT_EQ(slot.width, width);
  EXPECT_EQ(slot.item, item);
}

TEST(LayoutBookmarkBar, WithoutItemsOnlyTheManageSlot) {
  BarRun normal(0, u"");
  ASSERT_EQ(normal.count, 1u);
  expectSlot(normal.slots[0], 284, 104, kManageBookmarksSlot);
  BarRun focus(0, u"", 1120, true);
  ASSERT_EQ(focus.count, 1u);
  expectSlot(focus.slots[0], 12, 104, kManageBookmarksSlot);
}

TEST(LayoutBookmarkBar, ItemsThatDoNotFitGoBehindTheOverflowSlot) {
  BarRun bar(24, u"abcd");
  // Ten steps of 67 put the eleventh slot at 954 to 1018. A twelfth would span 1021 to 1085 and
  // run into the overflow slot at 1078.
  ASSERT_EQ(bar.count, 12u);
  for (std::size_t k = 0; k < 11; ++k) expectSlot(bar.slots[k], 284 + 67 * static_cast<int>(k), 64, k);
  expectSlot(bar.slots[11], 1078, 30, kBookmarkOverflowSlot);
}

TEST(LayoutBookmarkBar, SlotWidthFollowsTheTitleLength) {
  struct Case {
    std::u16string title;
    int width;
  };
  // The widths fit 32 plus 8 per UTF-16 unit, held between 62 and 182: four units give 64, three
  // would give 56 and are raised, thirty would give 272 and are capped.
  for (const Case& c : {Case{u"abc", 62}, Case{u"", 62}, Case{u"abcd", 64}, Case{std::u16string(30, u'x'), 182},
                        Case{std::u16string(511, u'x'), 182}}) {
    BarRun bar(1, c.title);
    ASSERT_EQ(bar.count, 1u);
    expectSlot(bar.slots[0], 284, c.width, 0);
  }
}

TEST(LayoutBookmarkBar, AllFittedButMoreInTheFolderAddsTheOverflowSlot) {
  BarRun bar(2, u"ab", 1120, false, true);
  ASSERT_EQ(bar.count, 3u);
  expectSlot(bar.slots[1], 284 + 65, 62, 1);
  expectSlot(bar.slots[2], 1078, 30, kBookmarkOverflowSlot);
}

TEST(LayoutBookmarkBar, FullBarFillsEverySlot) {
  // The last item ends at 1841, far left of 3958, so the slot limit is reached here and not the
  // width.
  BarRun bar(24, u"a", 4000, false, true);
  ASSERT_EQ(bar.count, kMaxBookmarkBarSlots);
  expectSlot(bar.slots[23], 284 + 65 * 23, 62, 23);
  expectSlot(bar.slots[24], 3958, 30, kBookmarkOverflowSlot);
}

}  // namespace
}  // namespace vell
