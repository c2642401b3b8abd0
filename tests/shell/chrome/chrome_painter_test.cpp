/*
 * Paints the chrome into a memory canvas and checks single pixels and the recorded texts. A Frame
 * holds the scene, tabs, rows and input; a test changes some of them, calls paint and probes the
 * canvas it gets back. One Frame can be painted several times, so later steps in a test build on
 * the input set earlier. Many probes come in pairs on both sides of an edge, which makes a shift
 * of one pixel fail.
 */
#include "shell/chrome/chrome_painter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "painter_frame.h"
#include "raster_canvas.h"

namespace vell {
namespace {

using testing::Frame;
using testing::RasterCanvas;

struct Probe {
  int x, y;
  std::uint32_t rgb;
};

// Takes a label because many probes share the one expectation line; the label and the point tell
// which of them failed.
void expectProbes(const RasterCanvas& canvas, std::initializer_list<Probe> probes, const char* what) {
  for (const Probe& p : probes) {
    EXPECT_EQ(canvas.at(p.x, p.y), p.rgb) << what << " at (" << p.x << ", " << p.y << ")";
  }
}

TEST(ChromePainter, EmptyChromeShowsSidebarFrameAndSeparators) {
  Frame frame;
  // The pairs fix the content frame's border: left at x 280 (279 is background), right at 1111 and
  // bottom at 751. The sidebar's separators are at y 125 and 712.
  expectProbes(frame.paint(),
               {{230, 30, 0xEEF0F3}, {22, 30, 0x5B4DF0}, {200, 70, 0xF1F3F6}, {140, 125, 0xE3E6EB},
                {140, 712, 0xE3E6EB}, {140, 124, 0xEEF0F3}, {140, 711, 0xEEF0F3}, {280, 400, 0xE3E6EB},
                {1111, 400, 0xE3E6EB}, {700, 751, 0xE3E6EB}, {279, 400, 0xEEF0F3}, {1112, 400, 0xEEF0F3},
                {700, 752, 0xEEF0F3}},
               "empty chrome");
}

TEST(ChromePainter, OneBlankTabShowsItsRowAndTheBlankTabPage) {
  Frame frame;
  frame.oneBlankTab();
  // 340, 526 and 712 lie on the three quick action cards, and 516 in the gap before the second.
  // The click tests use the same gap and expect no region there.
  expectProbes(frame.paint(),
               {{245, 150, 0xFFFFFF}, {13, 150, 0x5B4DF0}, {24, 150, 0xEDEBFD}, {31, 150, 0x5B4DF0},
                {350, 170, 0x5B4DF0}, {1050, 237, 0xF1F3F6}, {340, 340, 0xF1F3F6}, {526, 340, 0xF1F3F6},
                {712, 340, 0xF1F3F6}, {516, 340, 0xFFFFFF}},
               "blank tab");
}

TEST(ChromePainter, PrivateWindowUsesTheDarkPaletteAndTheBadge) {
  Frame frame;
  frame.oneBlankTab();
  frame.input.privateWindow = 1;
  // The palette is a separate input from the private flag, so the test sets both.
  frame.scene.palette = &kDarkPalette;
  RasterCanvas canvas = frame.paint();
  expectProbes(canvas, {{230, 30, 0x0E0F13}, {861, 13, 0x262244}, {340, 340, 0x181A20}}, "private");
  EXPECT_NE(canvas.findText(u"手动保存的文件会保留。"), nullptr);
  EXPECT_EQ(canvas.findText(u"快捷功能"), nullptr);
}

TEST(ChromePainter, HoverFillsFollowThePointer) {
  Frame frame;
  frame.input.mouseX = 250;
  frame.input.mouseY = 105;
  // The probe is at x 238 while the pointer is at 250: the fill must cover the button, not just
  // the spot under the pointer. The second probe shows that the close button stays unlit.
  expectProbes(frame.paint(), {{238, 105, 0xE8EBF0}, {1072, 24, 0xEEF0F3}}, "new-tab hover");
  frame.input.mouseX = 1095;
  frame.input.mouseY = 24;
  RasterCanvas closeHot = frame.paint();
  expectProbes(closeHot, {{1072, 24, 0xDC2626}, {238, 105, 0xEEF0F3}}, "close hover");
  EXPECT_EQ(closeHot.findText(u"×")->rgb, kWhite);
  // A pointer at -1, -1 is over no button, so both fills must be gone and the cross back in its
  // normal colour.
  frame.input.mouseX = -1;
  frame.input.mouseY = -1;
  RasterCanvas away = frame.paint();
  expectProbes(away, {{1072, 24, 0xEEF0F3}, {238, 105, 0xEEF0F3}}, "pointer away");
  EXPECT_EQ(away.findText(u"×")->rgb, kLightPalette.colours[6]);
}

TEST(ChromePainter, ViewMutedTabGetsTheShortTitleAndTheMutedGlyph) {
  Frame frame;
  frame.oneBlankTab();
  // This bit brings the muted glyph into the row, and the title then gets a box 165 wide.
  frame.tabs.bits[0] = 0x400;
  frame.tabs.titles[0] = "Page";
  RasterCanvas canvas = frame.paint();
  const auto* title = canvas.findText(u"Page");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->w, 165);
  EXPECT_NE(canvas.findText(u"🔇"), nullptr);

  frame.tabs.bits[0] = 0;
  // Bytes that are not UTF-8 must not reach the canvas; the row shows the generic tab title
  // instead.
  frame.tabs.titles[0] = std::string("\xff", 1);  // not UTF-8
  RasterCanvas plain = frame.paint();
  ASSERT_NE(plain.findText(u"标签页"), nullptr);
  EXPECT_EQ(plain.findText(u"🔇"), nullptr);
}

TEST(ChromePainter, FullScreenFillsTheRaisedSurfaceOnly) {
  Frame frame;
  frame.oneBlankTab();
  frame.input.fullScreen = 1;
  RasterCanvas canvas = frame.paint();
  expectProbes(canvas, {{22, 30, 0xFFFFFF}, {230, 30, 0xFFFFFF}}, "full screen");
  // The tab and its page exist, yet no text may be drawn in full screen.
  EXPECT_TRUE(canvas.texts.empty());
}

TEST(ChromePainter, FocusModeStartsTheFrameAtEight) {
  Frame frame;
  frame.input.focusMode = 1;
  // The frame's left border moves from x 280 to 8, and the logo's colour is gone from (22, 30).
  expectProbes(frame.paint(), {{8, 400, 0xE3E6EB}, {7, 400, 0xEEF0F3}, {22, 30, 0xEEF0F3}, {114, 20, 0xE3E6EB}},
               "focus mode");
}

TEST(ChromePainter, GroupHeaderDropTargetAndSelectionColours) {
  Frame frame;
  frame.openGroupThenATab();
  // Slot 1 is the tab in the third row (y 208 to 241), so its selection colour is probed at y 220.
  // The header is in the first row and the group's own tab in the second.
  frame.tabs.bits[1] = 0x800;
  frame.input.tabDragActive = 1;
  frame.input.dropIntoGroup = 1;
  frame.input.dropTargetTabId = 1;
  RasterCanvas canvas = frame.paint();
  expectProbes(canvas,
               {{100, 150, 0xEDEBFD}, {13, 150, 0x237F72}, {17, 190, 0x237F72}, {100, 190, 0xFFFFFF},
                {100, 220, 0xEDEBFD}, {263, 230, 0x5B4DF0}},
               "groups");
  // Painted text keeps a single ampersand, unlike the menu texts, where it is doubled.
  EXPECT_NE(canvas.findText(u"R&D"), nullptr);
  EXPECT_NE(canvas.findText(u"2"), nullptr);
  // Dropping between rows draws the insertion marker instead.
  frame.input.dropIntoGroup = 0;
  // 168 is the bottom of the first row, 134 + 34, the value computeDropTarget gives for a drop
  // after it. The header must lose its highlight at the same time.
  frame.input.insertionMarkerY = 168;
  expectProbes(frame.paint(), {{100, 169, 0x5B4DF0}, {100, 150, 0xF1F3F6}}, "marker");
}

TEST(ChromePainter, ScrollThumbAppearsWhenRowsOverflow) {
  Frame frame;
  for (std::size_t i = 0; i < 40; ++i) frame.rows[i] = {i, 0, 0, 0, 0, 0, 0};
  // The count is separate from the rows themselves, so it has to match the 40 filled in above.
  frame.input.tabRowCount = 40;
  frame.input.tabScrollOffset = 20;
  // Track 569, thumb top 569 × 20 / 40 + 134 = 418, height 569 × 15 / 40 = 213.
  expectProbes(frame.paint(), {{267, 418, 0xCDD2DA}, {267, 630, 0xCDD2DA}, {267, 417, 0xEEF0F3}}, "thumb");
}

TEST(ChromePainter, BookmarkBarShowsItemsFoldersOverflowAndMovesTheFrame) {
  Frame frame;
  frame.bookmarkBar();
  frame.input.mouseX = 300;
  frame.input.mouseY = 60;
  RasterCanvas canvas = frame.paint();
  // With the bar shown the frame starts at y 80, and the item under the pointer gets the hover
  // fill.
  expectProbes(canvas, {{300, 60, 0xE8EBF0}, {280, 79, 0xEEF0F3}, {280, 80, 0xE3E6EB}}, "bookmark bar");
  ASSERT_NE(canvas.findText(u"abcd"), nullptr);
  EXPECT_EQ(canvas.findText(u"abcd")->x, 309);
  EXPECT_NE(canvas.findText(u"▸"), nullptr);
  EXPECT_EQ(canvas.findText(u"»")->x, 1078);
}

TEST(ChromePainter, LogoMarkTruncatesItsDivisions) {
  Frame frame;
  RasterCanvas canvas(100, 100);
  // 65 does not divide evenly, so a change from truncating to rounding can move the parts.
  drawLogoMark(canvas, frame.scene, 10, 20, 65, 0x111111);
  // Cut-out of diameter 52 at (34, 14); the small disc of diameter 10 at (59, 28).
  EXPECT_EQ(canvas.at(20, 50), 0x5B4DF0u);
  // The centre of the cut-out: 34 + 26 and 14 + 26.
  EXPECT_EQ(canvas.at(60, 40), 0x111111u);
  // Near the small disc's centre. The point also lies inside the cut-out, so the disc has to be
  // drawn after it to show.
  EXPECT_EQ(canvas.at(64, 33), 0x5B4DF0u);
}

}  // namespace
}  // namespace vell
