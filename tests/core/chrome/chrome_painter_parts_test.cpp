// The display list, the text cache, the icons, the replay arithmetic, the
// window-frame attribute decision and the themes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/chrome/chrome_icons.h"
#include "core/chrome/chrome_record.h"
#include "core/chrome/chrome_theme.h"
#include "core/chrome/replay_geometry.h"
#include "core/chrome/text_cache.h"
#include "shell/chrome_palette.h"
#include "tests/core/chrome/chrome_fakes.h"

namespace vell {
namespace {

using testing::FailingAllocator;
using testing::FakeLayoutMaker;

constexpr float kPi = 3.14159265358979f;
constexpr ChromeColour kInk{0.1f, 0.2f, 0.3f, 1};

// Owns one display list and frees it on destruction, so a failed ASSERT that leaves the test early
// still releases it. A copy would free the same blocks twice.
struct IconRun {
  ChromeDisplayList list;
  ~IconRun() { freeDisplayList(list); }
};

// The stroke is 1.8 at size 24 and scales with the size. At size 12 that would be 0.9, which the
// floor raises to 1.0. The geometry has no floor: the first x lies 6 left of the centre at size 24
// and 3 left at size 12, giving 6 and 9.
TEST(ChromeIcons, StrokeWidthScalesWithAFloor) {
  IconRun big, small;
  drawIcon(big.list, ChromeIcon::Close, 12, 12, 24, kInk);
  drawIcon(small.list, ChromeIcon::Close, 12, 12, 12, kInk);
  ASSERT_EQ(big.list.commandCount, 2u);
  EXPECT_FLOAT_EQ(big.list.commands[0].p[8].f, 1.8f);
  EXPECT_FLOAT_EQ(big.list.commands[0].p[0].f, 6);
  EXPECT_FLOAT_EQ(small.list.commands[0].p[8].f, 1.0f);
  EXPECT_FLOAT_EQ(small.list.commands[0].p[0].f, 9);
}

// A fully transparent colour and a zero size are separate early outs, and neither may leave a
// command in the list.
TEST(ChromeIcons, InvisibleOrEmptyRecordsNothing) {
  IconRun run;
  drawIcon(run.list, ChromeIcon::Gear, 12, 12, 24, {0, 0, 0, 0});
  drawIcon(run.list, ChromeIcon::Gear, 12, 12, 0, kInk);
  EXPECT_EQ(run.list.commandCount, 0u);
}

TEST(ChromeIcons, GearIsOneClosedPolylineAndACircle) {
  IconRun run;
  drawIcon(run.list, ChromeIcon::Gear, 12, 12, 24, kInk);
  ASSERT_EQ(run.list.commandCount, 2u);
  EXPECT_EQ(run.list.commands[0].kind, DrawCommandKind::Polyline);
  // For a polyline, p[1] holds the number of points and p[7] the closed flag. The points
  // themselves live in the list's shared point array.
  EXPECT_EQ(run.list.commands[0].p[1].u, 32u);
  EXPECT_EQ(run.list.commands[0].p[7].u, 1u);
  EXPECT_EQ(run.list.commands[1].kind, DrawCommandKind::StrokeCircle);
}

TEST(ChromeIcons, EveryIconStaysOnItsGrid) {
  for (std::uint32_t id = 0; id < kChromeIconCount; ++id) {
    IconRun run;
    drawIcon(run.list, static_cast<ChromeIcon>(id), 100, 100, 24, kInk);
    EXPECT_GT(run.list.commandCount, 0u) << id;
    // Size 24 around 100 spans 88 to 112, and the extra half unit is tolerance. Only the shared
    // point array is checked here; coordinates stored inside a command, such as a circle's centre,
    // are not part of it.
    for (std::size_t i = 0; i < run.list.pointCount; ++i) {
      EXPECT_NEAR(run.list.points[i].x, 100, 12.5f) << id;
      EXPECT_NEAR(run.list.points[i].y, 100, 12.5f) << id;
    }
  }
  IconRun more;
  drawIcon(more.list, ChromeIcon::More, 12, 12, 24, kInk);
  ASSERT_EQ(more.list.commandCount, 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(more.list.commands[i].kind, DrawCommandKind::FillCircle);
    // p[2] is the radius of a circle command.
    EXPECT_FLOAT_EQ(more.list.commands[i].p[2].f, 1.5f);
  }
}

// Size keys are tenths of a unit after clamping to 6 to 200, so 12.25 becomes 122.5 and rounds to
// 123. A width of zero or less means unbounded and gets one shared key, while huge widths stop at
// 1000000.
TEST(TextCache, KeysClampSizesAndWidths) {
  EXPECT_EQ(textSizeKey(250), textSizeKey(200));
  EXPECT_EQ(textSizeKey(3), textSizeKey(6));
  EXPECT_EQ(textSizeKey(12.25f), 123);  // halves away from zero
  EXPECT_EQ(textWidthKey(0), 400000u);
  EXPECT_EQ(textWidthKey(-5), 400000u);
  EXPECT_EQ(textWidthKey(1e9f), 1000000u);

  FakeLayoutMaker maker;
  ChromeTextCache cache;
  cache.maker = &maker;
  void* big = getTextLayout(cache, "text", {250, 0, 0, 0}, 0);
  void* capped = getTextLayout(cache, "text", {200, 0, 0, 0}, 0);
  EXPECT_EQ(big, capped);
  EXPECT_EQ(maker.formatsMade, 1);
  // Both requests share a key, so the format made for the first one is reused with its unclamped
  // size of 250. Clamping affects only the key.
  EXPECT_FLOAT_EQ(maker.formats[0]->style.size, 250);
  EXPECT_FLOAT_EQ(static_cast<FakeLayoutMaker::Layout*>(big)->maxWidth, kUnboundedTextWidth);
  releaseTextCache(cache);
  EXPECT_EQ(maker.layoutsReleased, maker.layoutsMade);
  EXPECT_EQ(maker.formatsReleased, maker.formatsMade);
}

TEST(TextCache, EqualHashesNeedEqualBytes) {
  FakeLayoutMaker maker;
  ChromeTextCache cache;
  cache.maker = &maker;
  // A constant hash makes every text collide, so only the comparison of the bytes can tell the two
  // apart. Without it the second request would return the first text's layout and draw the wrong
  // title.
  cache.textHash = [](std::string_view) -> std::uint64_t { return 42; };
  void* bank = getTextLayout(cache, "Your bank", {13, 0, 0, 0}, 0);
  void* evil = getTextLayout(cache, "Evil page", {13, 0, 0, 0}, 0);
  ASSERT_NE(bank, nullptr);
  EXPECT_NE(bank, evil);
  EXPECT_EQ(static_cast<FakeLayoutMaker::Layout*>(evil)->text, u"Evil page");
  // The colliding insert must not have replaced the first entry either.
  EXPECT_EQ(getTextLayout(cache, "Your bank", {13, 0, 0, 0}, 0), bank);
  releaseTextCache(cache);
}

TEST(TextCache, InvalidAndLongTexts) {
  FakeLayoutMaker maker;
  FailingAllocator allocator;
  ChromeTextCache cache;
  cache.maker = &maker;
  cache.allocator = &allocator;
  // The byte FF is not valid UTF-8, so it is shown as one replacement character instead of failing
  // the layout.
  auto* lone = static_cast<FakeLayoutMaker::Layout*>(getTextLayout(cache, "\xFF", {13, 0, 0, 0}, 0));
  EXPECT_EQ(lone->text, u"\uFFFD");

  const std::string whole(2000, 'a');
  auto* full = static_cast<FakeLayoutMaker::Layout*>(getTextLayout(cache, whole, {13, 0, 0, 0}, 0));
  EXPECT_EQ(full->text.size(), 2000u);
  allocator.failAbove = 3000;  // the 4,000-byte buffer cannot be had
  // A different text is needed, since the first one is already cached and would be returned
  // without asking the allocator.
  const std::string other(2000, 'b');
  auto* cut = static_cast<FakeLayoutMaker::Layout*>(getTextLayout(cache, other, {13, 0, 0, 0}, 0));
  // When the large buffer is refused, the text is cut to 1024 UTF-16 units and still gets a
  // layout.
  EXPECT_EQ(cut->text.size(), 1024u);
  releaseTextCache(cache);
  // Checked after the release, because the cache keeps allocated memory until then.
  EXPECT_EQ(allocator.outstanding, 0);
}

// The frame number is moved by hand to give the entries different ages. At frame 1240 "kept" is
// 240 frames old and stays, "gone" is 241 frames old and goes, and the 2998 others are 740 frames
// old.
TEST(TextCache, TrimEvictsOnlyOldLayouts) {
  FakeLayoutMaker maker;
  ChromeTextCache cache;
  cache.maker = &maker;
  cache.frameNumber = 1000;
  getTextLayout(cache, "kept", {13, 0, 0, 0}, 0);
  cache.frameNumber = 999;
  getTextLayout(cache, "gone", {13, 0, 0, 0}, 0);
  cache.frameNumber = 500;
  for (int i = 0; i < 2998; ++i) getTextLayout(cache, "old " + std::to_string(i), {13, 0, 0, 0}, 0);
  ASSERT_EQ(cache.layouts.count, 3000u);
  cache.frameNumber = 1240;
  trimTextLayoutCache(cache);
  EXPECT_EQ(cache.layouts.count, 1u);
  // Taken after the trim, so the two lookups below show by the number of layouts made which text
  // was still cached.
  const int made = maker.layoutsMade;
  getTextLayout(cache, "kept", {13, 0, 0, 0}, 0);
  EXPECT_EQ(maker.layoutsMade, made);
  getTextLayout(cache, "gone", {13, 0, 0, 0}, 0);
  EXPECT_EQ(maker.layoutsMade, made + 1);
  // These are the 2998 old layouts plus the first layout of "gone"; the one just remade is still
  // held.
  EXPECT_EQ(maker.layoutsReleased, 2999);
  releaseTextCache(cache);
}

// A clip that is pushed but not popped would cut off what is drawn after it, so under memory
// pressure the text may be lost but the pair has to stay balanced.
TEST(DisplayList, AllocationFailuresDropCommandsButKeepClipPairs) {
  FailingAllocator allocator;
  ChromeDisplayList list;
  list.allocator = &allocator;
  recordFillRect(list, {0, 0, 10, 10}, kInk, 0);
  ASSERT_EQ(list.commandCount, 1u);
  // Fill the commands' first block, then refuse to grow anything.
  while (list.commandCount < list.commandCapacity - 2) recordFillRect(list, {0, 0, 1, 1}, kInk, 0);
  allocator.failing = true;
  // Two free command slots are left and nothing can grow, which is just enough for the push and
  // the pop.
  const std::size_t before = list.commandCount;
  drawFittedText(list, nullptr, "title", {0, 0, 100, 20}, kInk, {13, 0, 0, 0}, false);
  ASSERT_EQ(list.commandCount, before + 2);
  EXPECT_EQ(list.commands[before].kind, DrawCommandKind::PushClip);
  EXPECT_EQ(list.commands[before + 1].kind, DrawCommandKind::PopClip);
  // The block is now full, so this fill is dropped silently. appendPoints, in contrast, reports
  // the failure to its caller.
  recordFillRect(list, {0, 0, 10, 10}, kInk, 0);
  EXPECT_EQ(list.commandCount, before + 2);
  const ChromePoint points[2] = {{0, 0}, {1, 1}};
  EXPECT_FALSE(appendPoints(list, points, 2).ok());
  allocator.failing = false;
  // Clearing resets the count and keeps the blocks for the next recording; only freeDisplayList
  // gives them back to the allocator.
  clearDisplayList(list);
  EXPECT_EQ(list.commandCount, 0u);
  EXPECT_GT(list.commandCapacity, 0u);
  freeDisplayList(list);
  EXPECT_EQ(allocator.outstanding, 0);
  EXPECT_EQ(list.commandCapacity, 0u);
}

TEST(ReplayGeometry, StrokeInsetsShadowsAndArcs) {
  // The outline is centred on the inset rectangle: a width of 4 moves each edge in by 2, and the
  // radius of 3 shrinks to 1. A radius of 1.5 would become negative and stops at 0.
  StrokedRect stroked = strokedRectGeometry({0, 0, 20, 20}, 3, 4);
  EXPECT_FLOAT_EQ(stroked.rect.left, 2);
  EXPECT_FLOAT_EQ(stroked.rect.bottom, 18);
  EXPECT_TRUE(stroked.rounded);
  EXPECT_FLOAT_EQ(stroked.radius, 1);
  EXPECT_FLOAT_EQ(strokedRectGeometry({0, 0, 20, 20}, 1.5f, 4).radius, 0);

  // The two layers tested fit one rule: layer k spreads by 8 * (7 - k) / 7 + 0.5 and has the
  // weight (k / 7) squared. Layer 1 spreads by about 7.36, so its left edge is 10 - 5.36 = 4.64
  // and its top lies 2 lower. Layer 7 has the full weight, an alpha of 0.08.
  const ShadowLayer outer = shadowLayer(1, {10, 10, 50, 50}, 12, {0, 0, 0, 0.35f}, 8, 2);
  EXPECT_NEAR(outer.rect.left, 10 - (8.0f * 6 / 7 + 0.5f - 2), 1e-4);
  EXPECT_NEAR(outer.rect.top, 12 - (8.0f * 6 / 7 + 0.5f - 2), 1e-4);
  EXPECT_NEAR(outer.radius, 12 + 8.0f * 6 / 7 + 0.5f, 1e-4);
  EXPECT_NEAR(outer.colour.a, 0.35f * (1.0f / 49) * 8 / 35, 1e-6);
  const ShadowLayer inner = shadowLayer(7, {10, 10, 50, 50}, 12, {0, 0, 0, 0.35f}, 8, 2);
  EXPECT_NEAR(inner.colour.a, 0.35f * 8 / 35, 1e-6);

  // A sweep this small gives no segment at all.
  EXPECT_EQ(arcSegments(0, 0, 5, 1, 1.00005f).count, 0);
  // A full turn ends where it starts, and a single arc with equal ends does not define a circle.
  // It is split into two half turns, the first ending opposite the start at x = -5.
  const ArcSegments full = arcSegments(0, 0, 5, 0, 2 * kPi);
  EXPECT_EQ(full.count, 2);
  EXPECT_NEAR(full.ends[0].x, -5, 1e-4);
  EXPECT_TRUE(full.clockwise);
  // The sign of the sweep sets the direction; one radian backwards fits in a single segment.
  EXPECT_EQ(arcSegments(0, 0, 5, 0, -1).count, 1);
  EXPECT_FALSE(arcSegments(0, 0, 5, 0, -1).clockwise);
}

// The state remembers the flags last applied, so the order of these calls matters. An unchanged
// set of flags yields no calls, while a change of one flag yields both calls again.
TEST(DwmAttributes, AppliedOnceUntilAFlagChanges) {
  DwmAttributeState state;
  DwmAttributeCall calls[2];
  int total = 0;
  total += static_cast<int>(decideDwmAttributes(state, false, false, false, calls));
  EXPECT_EQ(calls[0].attribute, 20u);
  EXPECT_EQ(calls[1].attribute, 33u);
  EXPECT_EQ(calls[1].value, 2u);
  total += static_cast<int>(decideDwmAttributes(state, false, false, false, calls));
  // Two from the first decision and none from the repeat.
  EXPECT_EQ(total, 2);
  // The second call's value is 1 here and 2 once the flag is cleared again, so the decision works
  // in both directions.
  ASSERT_EQ(decideDwmAttributes(state, false, true, false, calls), 2u);
  EXPECT_EQ(calls[1].value, 1u);
  ASSERT_EQ(decideDwmAttributes(state, false, false, false, calls), 2u);
  EXPECT_EQ(calls[1].value, 2u);
  ASSERT_EQ(decideDwmAttributes(state, true, false, true, calls), 2u);
  EXPECT_EQ(calls[0].value, 1u);
  EXPECT_EQ(calls[1].value, 1u);
}

TEST(ChromeThemes, ShareThePaletteColoursButBlendTints) {
  // Pairs a theme member with its palette role through a pointer to member, so one loop can
  // compare the slots in both themes.
  struct Pair {
    ChromeColour ChromeTheme::*slot;
    PaletteColour role;
  };
  const Pair pairs[] = {{&ChromeTheme::surface, PaletteColour::RaisedSurface},
                        {&ChromeTheme::field, PaletteColour::ControlFill},
                        {&ChromeTheme::border, PaletteColour::Border},
                        {&ChromeTheme::borderStrong, PaletteColour::StrongBorder},
                        {&ChromeTheme::textPrimary, PaletteColour::PrimaryText},
                        {&ChromeTheme::textSecondary, PaletteColour::SecondaryText},
                        {&ChromeTheme::accent, PaletteColour::Accent},
                        {&ChromeTheme::danger, PaletteColour::Danger},
                        {&ChromeTheme::warning, PaletteColour::Warning}};
  for (bool dark : {false, true}) {
    const ChromeTheme& theme = chromeThemeFor(dark);
    const ChromePalette& palette = dark ? kDarkPalette : kLightPalette;
    for (const Pair& p : pairs) {
      // The theme stores float channels and the palette packed RGB, so the palette value is
      // converted before comparing.
      const ChromeColour expected = colourFromRgb(palette[p.role]);
      EXPECT_FLOAT_EQ((theme.*p.slot).r, expected.r) << dark;
      EXPECT_FLOAT_EQ((theme.*p.slot).b, expected.b) << dark;
    }
    const ChromeColour background = colourFromRgb(palette[PaletteColour::WindowBackground]);
    EXPECT_FLOAT_EQ(windowBackground(theme).g, background.g);
    EXPECT_FLOAT_EQ(hoverColour(theme).r, colourFromRgb(palette[PaletteColour::HoverFill]).r);
  }
  // The accent tint blends over white to #EBEAFD (the palette keeps #EDEBFD).
  const ChromeColour tint = accentTint(kDaylightTheme);
  // The tint carries an alpha, so its own channels are not what appears on screen. Over white a
  // channel becomes c * a + (1 - a), which is then rounded to 8 bits.
  EXPECT_EQ(std::lround((tint.r * tint.a + (1 - tint.a)) * 255), 0xEB);
  EXPECT_EQ(std::lround((tint.g * tint.a + (1 - tint.a)) * 255), 0xEA);
  EXPECT_EQ(std::lround((tint.b * tint.a + (1 - tint.a)) * 255), 0xFD);
  EXPECT_EQ(kDaylightTheme.name, "Daylight");
  EXPECT_EQ(kMidnightTheme.dark, 1);
}

}  // namespace
}  // namespace vell
