// The dialogs' platform-neutral rules: the saved page's default name, the
// find bar's count and geometry, the message dialogs' and toasts' geometry,
// the responsive-viewport toolbar.
#include "shell/dialog_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace vell {
namespace {

// Copies the name into a string of its own, so the result does not depend on the local buffer.
std::u16string defaultName(std::u16string_view title) {
  char16_t out[kSavePageNameUnits];
  return std::u16string(savePageDefaultName(title, out));
}

TEST(SavePageName, FromThePageTitle) {
  // The titles are cut to 100 UTF-16 units: 150 characters keep 100.
  const std::u16string cjk150(150, u'页');
  // With the emoji, two units long, this makes 101. A cut at 100 would split the pair, so the
  // whole emoji goes and 99 units remain.
  const std::u16string ninetyNine(99, u'a');
  struct Case {
    std::u16string title;
    std::u16string name;
  };
  // Characters a file name cannot hold, and control or invisible ones, become spaces one for one:
  // the nine signs before x give nine spaces after the prefix's own. A title of nothing but spaces
  // and dots counts as empty, and the name then drops the dash too.
  const Case cases[] = {
      {cjk150, u"网页 - " + std::u16string(100, u'页') + u".html"},
      {u" . .", u"网页.html"},
      {u"", u"网页.html"},
      {u"a/b:c", u"网页 - a b c.html"},
      {u"<>:\"/\\|?*x", u"网页 -          x.html"},
      {ninetyNine + u"\U0001F600", u"网页 - " + ninetyNine + u".html"},
      {u"a\u202Efdp", u"网页 - a fdp.html"},
      {u"a\u2066b\u007Fc\td", u"网页 - a b c d.html"},
      {u"Vell fixture initial", u"网页 - Vell fixture initial.html"},
  };
  for (const Case& c : cases) EXPECT_EQ(defaultName(c.title), c.name);
}

TEST(SavePageName, HtmlExtensions) {
  // Letter case does not matter, only the last extension counts, and a bare "html" without a dot
  // is a name, not an extension.
  EXPECT_TRUE(hasHtmlExtension(u"C:\\out.HTM"));
  EXPECT_TRUE(hasHtmlExtension(u"out.Html"));
  EXPECT_FALSE(hasHtmlExtension(u"out.txt"));
  EXPECT_FALSE(hasHtmlExtension(u"out.html.txt"));
  EXPECT_FALSE(hasHtmlExtension(u"html"));
}

TEST(FindBar, CountTexts) {
  // 1,000 is the first count that is shortened; 999 is still written out.
  EXPECT_EQ(findCountText(1500).view(), "999+ 项");
  EXPECT_EQ(findCountText(1000).view(), "999+ 项");
  EXPECT_EQ(findCountText(999).view(), "999 项匹配");
  EXPECT_EQ(findCountText(1).view(), "1 项匹配");
  EXPECT_EQ(findCountText(0).view(), "无匹配");
}

TEST(FindBar, SitsAtTheContentsTopRight) {
  // The content's right edge is 288 + 823 = 1111 and the bar's is 715 + 386 = 1101, so it keeps 10
  // from the right and 49 + 8 = 57 from the top. The parts inside are measured from the bar's own
  // corner: the close button ends at 347 + 33 = 380, 6 short of the bar's width.
  const FindBarLayout layout = computeFindBarLayout(PixelRect{288, 49, 823, 703}, 96);
  ASSERT_TRUE(layout.placed);
  EXPECT_EQ(layout.bar.left, 715);
  EXPECT_EQ(layout.bar.top, 57);
  EXPECT_EQ(layout.bar.width, 386);
  EXPECT_EQ(layout.bar.height, 48);
  EXPECT_EQ(layout.edit.left, 10);
  EXPECT_EQ(layout.edit.top, 14);
  EXPECT_EQ(layout.edit.width, 177);
  EXPECT_EQ(layout.edit.height, 20);
  EXPECT_EQ(layout.previous.left, 265);
  EXPECT_EQ(layout.next.left, 306);
  EXPECT_EQ(layout.close.left, 347);
  EXPECT_EQ(layout.close.width, 33);
  // Narrow content: from 230 DIP down the bar stays where it was.
  EXPECT_TRUE(computeFindBarLayout(PixelRect{0, 0, 230, 300}, 96).placed);
  EXPECT_FALSE(computeFindBarLayout(PixelRect{0, 0, 229, 300}, 96).placed);
  // At 192 DPI all doubles: the width 386 to 772, and the previous button's distance from the
  // right edge from 386 − 265 = 121 to 242.
  const FindBarLayout doubled = computeFindBarLayout(PixelRect{0, 0, 1600, 900}, 192);
  EXPECT_EQ(doubled.bar.width, 772);
  EXPECT_EQ(doubled.previous.left, 772 - 242);
}

// A main window of 1120 × 760 on a 1280 × 1024 work area. Tests vary the text's length, which
// decides the width, and its measured height, which decides the box.
DialogGeometryInput dialogInput(std::size_t units, int textHeight) {
  DialogGeometryInput input;
  input.anchor = PixelRect{0, 0, 1120, 760};
  input.work = PixelRect{0, 0, 1280, 1024};
  input.textUnits = units;
  input.textHeight = textHeight;
  return input;
}

TEST(MessageDialog, ConfirmationGeometry) {
  // The sums spell out the stacking: 55 above the text box, 43 for the box (the text's 36 and 7
  // more), a gap of 16, the button's 34 and 18 below, 166 in all. The primary button ends at 320 +
  // 84 = 404, 22 from the right edge.
  const DialogGeometry g = computeDialogGeometry(dialogInput(3, 36));
  EXPECT_EQ(g.window.width, 426);
  EXPECT_EQ(g.cancel.left, 228);
  EXPECT_EQ(g.primary.left, 320);
  EXPECT_EQ(g.primary.width, 84);
  EXPECT_EQ(g.primary.height, 34);
  EXPECT_EQ(g.textBox.left, 20);
  EXPECT_EQ(g.textBox.height, 43);
  EXPECT_EQ(g.primary.top, 55 + 43 + 16);
  EXPECT_EQ(g.window.height, 55 + 43 + 16 + 34 + 18);
  EXPECT_EQ(g.window.left, (1120 - 426) / 2);
  EXPECT_FALSE(g.needsScrollBar);
  EXPECT_FALSE(g.showsCopy);
}

TEST(MessageDialog, LongTextsWidenAndOfferCopy) {
  // Over 300 units the dialog widens from 426 to 550 and offers Copy; exactly 300 does not widen
  // it.
  const DialogGeometry wide = computeDialogGeometry(dialogInput(301, 60));
  EXPECT_EQ(wide.window.width, 550);
  EXPECT_TRUE(wide.showsCopy);
  EXPECT_EQ(wide.copy.left, 22);
  EXPECT_FALSE(wide.needsScrollBar);
  EXPECT_EQ(computeDialogGeometry(dialogInput(300, 60)).window.width, 426);
  // A short text can still be tall, through many lines. The box then stops at 225 and scrolls, and
  // Copy is offered although 100 units alone would not bring it.
  const DialogGeometry tall = computeDialogGeometry(dialogInput(100, 900));
  EXPECT_TRUE(tall.needsScrollBar);
  EXPECT_TRUE(tall.showsCopy);
  EXPECT_EQ(tall.textBox.height, 225);
  // A small screen: the dialog stays inside the work area with a gap of 8.
  DialogGeometryInput small = dialogInput(301, 20);
  small.work = PixelRect{0, 0, 400, 300};
  // 400 − 2 × 8 = 384 wins over the 550 the long text asks for.
  const DialogGeometry clamped = computeDialogGeometry(small);
  EXPECT_EQ(clamped.window.width, 384);
  EXPECT_EQ(clamped.window.left, 8);
  EXPECT_GE(clamped.window.top, 8);
}

TEST(Toast, LowerRightOfTheMainWindow) {
  const PixelRect work{0, 0, 1280, 1024};
  // Both kinds keep 20 from the window's lower right corner: 770 + 330 and 730 + 370 are both
  // 1100, 662 + 78 and 614 + 126 both 740. The taller, wider one grows up and to the left.
  const PixelRect toast = computeToastRect(PixelRect{0, 0, 1120, 760}, work, 96, false);
  EXPECT_EQ(toast.left, 770);
  EXPECT_EQ(toast.top, 662);
  EXPECT_EQ(toast.width, 330);
  EXPECT_EQ(toast.height, 78);
  const PixelRect site = computeToastRect(PixelRect{0, 0, 1120, 760}, work, 96, true);
  EXPECT_EQ(site.left, 730);
  EXPECT_EQ(site.top, 614);
  EXPECT_EQ(site.width, 370);
  EXPECT_EQ(site.height, 126);
  // Here the window's corner lies off the screen: 1000 + 1120 − 20 − 330 = 1770 would be the left
  // edge. The work area limits it to 942, with a gap of 8.
  const PixelRect offScreen = computeToastRect(PixelRect{1000, 900, 1120, 760}, work, 96, false);
  EXPECT_EQ(offScreen.left, 1280 - 330 - 8);
  EXPECT_EQ(offScreen.top, 1024 - 78 - 8);
}

TEST(ResponsiveToolbar, HeightsByWidth) {
  // The widths on either side of both steps: up to 517 the toolbar is 94 high, from 518 to 732 it
  // is 57, from 733 on 37.
  EXPECT_EQ(responsiveToolbarHeightDip(517), 94);
  EXPECT_EQ(responsiveToolbarHeightDip(518), 57);
  EXPECT_EQ(responsiveToolbarHeightDip(732), 57);
  EXPECT_EQ(responsiveToolbarHeightDip(733), 37);
  // At 500 wide the presets move to a row of their own at the left, 43 down. The fit button stays
  // 156 to the right of them in both layouts: 164 − 8 and 412 − 256.
  const ResponsiveToolbarLayout twoRows = computeResponsiveToolbarLayout(500, 96);
  EXPECT_EQ(twoRows.height, 94);
  EXPECT_EQ(twoRows.presets.left, 8);
  EXPECT_EQ(twoRows.presets.top, 43);
  EXPECT_EQ(twoRows.fit.left, 164);
  EXPECT_EQ(twoRows.status.top, 74);
  const ResponsiveToolbarLayout oneRow = computeResponsiveToolbarLayout(900, 96);
  EXPECT_EQ(oneRow.height, 37);
  EXPECT_EQ(oneRow.presets.left, 256);
  EXPECT_EQ(oneRow.fit.left, 412);
  EXPECT_EQ(oneRow.status.left, 522);
  // The status takes what is left of the row.
  EXPECT_EQ(oneRow.status.width, 900 - 522);
  // The steps go by DIP, not pixels: at 192 DPI 1464 pixels are 732 DIP, height 57 × 2 = 114, and
  // 1466 are 733 DIP, height 37 × 2 = 74.
  EXPECT_EQ(computeResponsiveToolbarLayout(1464, 192).height, 114);
  EXPECT_EQ(computeResponsiveToolbarLayout(1466, 192).height, 74);
}

TEST(ResponsiveToolbar, PresetsSizesAndStatus) {
  // A size matches in either orientation; 0 means it matches no preset, so presets count from 1.
  EXPECT_EQ(matchingViewportPreset(800, 360), 1u);
  EXPECT_EQ(matchingViewportPreset(360, 800), 1u);
  EXPECT_EQ(matchingViewportPreset(1024, 768), 3u);
  EXPECT_EQ(matchingViewportPreset(390, 640), 0u);
  EXPECT_EQ(kResponsivePresets[1].label, "紧凑手机 · 360 × 800");
  // −1 is no valid size: still finding it after the refused numbers 0 and 5 shows that a failed
  // call leaves the output alone.
  int width = -1;
  int height = -1;
  EXPECT_FALSE(getViewportPreset(0, width, height));
  EXPECT_FALSE(getViewportPreset(5, width, height));
  EXPECT_EQ(width, -1);
  ASSERT_TRUE(getViewportPreset(4, width, height));
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 800);

  struct Case {
    std::u16string_view width, height;
    bool accepted;
  };
  // Sides from 120 to 2400 are accepted, both ends included, and one bad side refuses the pair.
  // "00360" fails although its value would fit, so the digits as typed count, not just the number.
  const Case cases[] = {{u"119", u"800", false}, {u"2401", u"800", false}, {u"120", u"2400", true},
                        {u"", u"800", false},    {u"12a", u"800", false},  {u"800", u"00360", false}};
  for (const Case& c : cases) {
    int w = 0;
    int h = 0;
    EXPECT_EQ(readViewportSize(c.width, c.height, w, h), c.accepted);
  }
  // The scale is written only when the last argument is true; the same 75 is left out in the next
  // line.
  EXPECT_EQ(viewportStatusText(390, 640, 75, true).view(), "视口 390 × 640 · 缩放 75%");
  EXPECT_EQ(viewportStatusText(390, 640, 75, false).view(), "视口 390 × 640");
  EXPECT_EQ(viewportFitCaption(true), "✓ 适应窗口");
  EXPECT_EQ(viewportFitCaption(false), "适应窗口");
}

}  // namespace
}  // namespace vell
