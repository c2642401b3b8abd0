// The recorders of one chrome frame, over fake core answers and without
// layouts (text measured by estimates) unless a test adds a fake maker.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/chrome/chrome_icons.h"
#include "core/chrome/chrome_layout.h"
#include "core/chrome/chrome_record.h"
#include "core/tab_table.h"
#include "tests/core/chrome/chrome_fakes.h"

namespace vell {
namespace {

using testing::FakeChromeQueries;
using testing::FakeLayoutMaker;
using testing::PaintScene;

// One recording together with the lookups the tests use on it. It owns its display list and frees
// it at the end, so it must not be copied.
struct Recorded {
  ChromeDisplayList list;
  ~Recorded() { freeDisplayList(list); }

  std::vector<DrawCommand> of(DrawCommandKind kind) const {
    std::vector<DrawCommand> out;
    for (std::size_t i = 0; i < list.commandCount; ++i) {
      if (list.commands[i].kind == kind) out.push_back(list.commands[i]);
    }
    return out;
  }
  // Matches the position only, within 0.01, and ignores colour and corner radius. Tests that
  // depend on the colour walk the commands themselves.
  bool hasRect(DrawCommandKind kind, ChromeRect r) const {
    for (const DrawCommand& c : of(kind)) {
      if (near(c.p[0].f, r.left) && near(c.p[1].f, r.top) && near(c.p[2].f, r.right) && near(c.p[3].f, r.bottom)) {
        return true;
      }
    }
    return false;
  }
  // The clip box of the Text command recorded for `text`.
  bool textBox(std::string_view text, ChromeRect& box) const {
    // Starts at 1 because the clip is looked up in the command just before the text. Only the
    // first match is returned, which matters for a text that is recorded twice.
    for (std::size_t i = 1; i < list.commandCount; ++i) {
      const DrawCommand& c = list.commands[i];
      if (c.kind == DrawCommandKind::Text && commandText(list, c) == text &&
          list.commands[i - 1].kind == DrawCommandKind::PushClip) {
        const DrawCommand& clip = list.commands[i - 1];
        box = {clip.p[0].f, clip.p[1].f, clip.p[2].f, clip.p[3].f};
        return true;
      }
    }
    return false;
  }
  // Copies the strings, so the result stays valid when the list is cleared or recorded again.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const DrawCommand& c : of(DrawCommandKind::Text)) out.emplace_back(commandText(list, c));
    return out;
  }
  bool hasText(std::string_view text) const {
    for (const auto& t : texts()) if (t == text) return true;
    return false;
  }
  static bool near(float a, float b) { return std::fabs(a - b) < 0.01f; }
};

bool sameColour(ChromeColour a, ChromeColour b) {
  return std::fabs(a.r - b.r) < 1e-4f && std::fabs(a.g - b.g) < 1e-4f && std::fabs(a.b - b.b) < 1e-4f &&
         std::fabs(a.a - b.a) < 1e-4f;
}

// Records one frame from the scene. The sync comes after the test's edits to rows, items or input
// and before recordChrome reads the input. Clearing first means a Recorded holds one frame only.
// Without a cache the text is measured by estimates.
void record(Recorded& out, PaintScene& scene, FakeChromeQueries& queries, ChromeTextCache* text = nullptr) {
  scene.sync();
  clearDisplayList(out.list);
  recordChrome(out.list, text, scene.input, queries);
}

TEST(ChromeFrame, CardAndAddressBoxFollowTheWidth) {
  FakeChromeQueries queries;
  PaintScene scene(1000, 700);
  Recorded r;
  record(r, scene, queries);
  // The card keeps 8 DIP free at the right and the bottom: 1000 - 8 = 992 and 700 - 8 = 692.
  EXPECT_TRUE(r.hasRect(DrawCommandKind::FillRect, {280, 48, 992, 692}));
  // The address box ends 222 before the window edge, at 778.
  EXPECT_TRUE(r.hasRect(DrawCommandKind::FillRect, {386, 8, 778, 40}));

  PaintScene narrow(600, 700);
  Recorded n;
  record(n, narrow, queries);
  // At width 600 the right edge would be 378, left of the start at 386, so the minimum width of 40
  // applies and the box ends at 426.
  EXPECT_TRUE(n.hasRect(DrawCommandKind::FillRect, {386, 8, 426, 40}));
}

TEST(ChromeFrame, FocusModeDropsTheSidebar) {
  FakeChromeQueries queries;
  PaintScene scene(1000, 700);
  scene.input.focusMode = 1;
  Recorded r;
  record(r, scene, queries);
  // Without the sidebar the left edges move 272 DIP to the left, 280 to 8 and 386 to 114, while
  // the right edges stay.
  EXPECT_TRUE(r.hasRect(DrawCommandKind::FillRect, {8, 48, 992, 692}));
  EXPECT_TRUE(r.hasRect(DrawCommandKind::FillRect, {114, 8, 778, 40}));
  EXPECT_FALSE(r.hasRect(DrawCommandKind::FillRect, {12, 50, 268, 84}));  // sidebar search field
  // These two sidebar fills start at 12, so the check below, which only rejects fills starting
  // left of 8, would not notice them.
  EXPECT_FALSE(r.hasRect(DrawCommandKind::FillRect, {12, 125, 268, 126}));
  for (const DrawCommand& c : r.of(DrawCommandKind::FillRect)) EXPECT_GE(c.p[0].f, 8.0f - 0.01f);
}

TEST(ChromeFrame, BookmarksStripMovesCardAndNewTabPageDown) {
  FakeChromeQueries queries;
  PaintScene plain(1120, 760);
  PaintScene strip(1120, 760);
  strip.input.bookmarkBarShown = 1;
  Recorded a, b;
  record(a, plain, queries);
  record(b, strip, queries);
  // The strip takes 32 DIP, moving the card's top from 48 to 80. The page title keeps its distance
  // of 70 from the card's top.
  EXPECT_TRUE(b.hasRect(DrawCommandKind::FillRect, {280, 80, 1112, 752}));
  // The new-tab title is the second "VellBrowser" (the first is the sidebar's).
  auto newTabTitleTop = [](const Recorded& rec) {
    for (std::size_t i = 1; i < rec.list.commandCount; ++i) {
      const DrawCommand& c = rec.list.commands[i];
      if (c.kind == DrawCommandKind::Text && commandText(rec.list, c) == "VellBrowser" &&
          rec.list.commands[i - 1].p[0].f > 300) {
        return rec.list.commands[i - 1].p[1].f;
      }
    }
    // Not a possible position, so a missing title fails the comparison.
    return -1.0f;
  };
  EXPECT_FLOAT_EQ(newTabTitleTop(a), 48 + 70);
  EXPECT_FLOAT_EQ(newTabTitleTop(b), 80 + 70);
}

TEST(ChromeFrame, NewTabPageMarginAndTitleOffset) {
  FakeChromeQueries queries;
  struct Case {
    int width, height;
    float boxLeft, boxRight, titleTop;
  };
  // Content width 768 (margin 24), 769 (floor 24.5), 1,200 (240, card capped at 720).
  for (const Case c : {Case{1056, 760, 304, 1024, 118}, Case{1057, 760, 304, 1024, 118},
                       Case{1488, 760, 520, 1240, 118}, Case{1120, 520, 336, 1056, 80},
                       Case{1120, 521, 336, 1056, 118}}) {
    PaintScene scene(c.width, c.height);
    Recorded r;
    record(r, scene, queries);
    // The search box starts 98 below the title's top in both spacings and is 44 high.
    const float y2 = c.titleTop + 98;
    EXPECT_TRUE(r.hasRect(DrawCommandKind::FillRect, {c.boxLeft, y2, c.boxRight, y2 + 44})) << c.width << "x" << c.height;
  }
}

TEST(ChromeFrame, FullScreenIsOneFill) {
  FakeChromeQueries queries;
  PaintScene scene;
  scene.input.fullScreen = 1;
  Recorded r;
  record(r, scene, queries);
  // The exact count shows that neither toolbar, sidebar nor card is recorded under the fill.
  ASSERT_EQ(r.list.commandCount, 1u);
  EXPECT_TRUE(r.hasRect(DrawCommandKind::FillRect, {0, 0, 1120, 760}));
}

TEST(ChromeFrame, PrivateWindowShowsPillTextsAndNoticeButNoTiles) {
  FakeChromeQueries queries;
  PaintScene scene;
  scene.input.privateWindow = 1;
  Recorded r;
  record(r, scene, queries);
  // The pill is placed from the right window edge, here 831 to 893, so it follows the width.
  EXPECT_TRUE(r.hasRect(DrawCommandKind::FillRect, {1120 - 289, 12, 1120 - 227, 36}));
  EXPECT_TRUE(r.hasText("隐私浏览"));
  EXPECT_TRUE(r.hasText("此窗口的网页数据在关闭后清除。"));
  EXPECT_TRUE(r.hasText("手动保存的文件会保留。"));
  EXPECT_TRUE(r.hasText("隐私"));
  EXPECT_FALSE(r.hasText("快捷功能"));
  EXPECT_FALSE(r.hasText("Palette"));

  // The normal window is the control: the texts missing above do appear here, so their absence
  // comes from the private flag and not from a misspelt string.
  PaintScene normal;
  Recorded n;
  record(n, normal, queries);
  EXPECT_TRUE(n.hasText("快捷功能"));
  EXPECT_TRUE(n.hasText("Palette"));
  EXPECT_TRUE(n.hasText("Assistant"));
}

TEST(ChromeFrame, LoadingBarOnlyOutsideTheNewTabPage) {
  FakeChromeQueries queries;
  queries.tabs[0].status = kTabLoading;
  PaintScene scene;
  // Mode 0 shows an ordinary page instead of the new-tab page.
  scene.input.blankTabMode = 0;
  Recorded r;
  record(r, scene, queries);
  // The bar lies inside the card, 12 from its left edge and 1 below its top, and is 2.5 high.
  EXPECT_TRUE(r.hasRect(DrawCommandKind::FillRect, {292, 49, 380, 51.5f}));
}

TEST(FittedText, EstimatesCutWithAnEllipsis) {
  const TextStyle style{13, 0, 0, 0};
  const ChromeColour black{0, 0, 0, 1};
  struct Case {
    float width;
    std::string shown;  // empty: nothing recorded
  };
  // From wide to narrow: the whole text, a cut text, the ellipsis alone, and nothing once even the
  // ellipsis does not fit.
  for (const Case& c : {Case{200, "VellBrowser"}, Case{60, "VellB\xE2\x80\xA6"}, Case{20, "\xE2\x80\xA6"},
                        Case{6, ""}}) {
    Recorded r;
    drawFittedText(r.list, nullptr, "VellBrowser", {10, 0, 10 + c.width, 30}, black, style, false);
    if (c.shown.empty()) {
      // No clip pair is left behind either when there is nothing to show.
      EXPECT_EQ(r.list.commandCount, 0u) << c.width;
    } else {
      ASSERT_EQ(r.texts().size(), 1u) << c.width;
      EXPECT_EQ(r.texts()[0], c.shown) << c.width;
      EXPECT_EQ(r.list.commands[0].kind, DrawCommandKind::PushClip);
      EXPECT_EQ(r.list.commands[2].kind, DrawCommandKind::PopClip);
    }
  }
}

TEST(FittedText, CutsOnlyAtCodePointBoundariesWithLayouts) {
  FakeLayoutMaker maker;
  ChromeTextCache cache;
  cache.maker = &maker;
  Recorded r;
  // 10 units at 10 DIP = 50 DIP; the ellipsis 5; a 30-DIP box keeps 5 characters.
  drawFittedText(r.list, &cache, "中文中文中文中文中文", {0, 0, 30, 20}, {0, 0, 0, 1}, {10, 0, 0, 0}, true);
  ASSERT_EQ(r.texts().size(), 1u);
  // Five characters of 5 DIP and the ellipsis fill the box exactly, so an exact fit counts as
  // fitting. Each character takes three UTF-8 bytes, and a cut inside one would leave invalid
  // text.
  EXPECT_EQ(r.texts()[0], "中文中文中\xE2\x80\xA6");
  releaseTextCache(cache);
}

// Sidebar rows of a window of height h with many tab rows.
std::size_t drawnRows(int height) {
  FakeChromeQueries queries;
  queries.tabs.clear();
  PaintScene scene(1120, height);
  scene.rows.clear();
  // Forty tabs are more than the tallest window tested can show, so the height limits the count
  // and not the number of tabs.
  for (std::uint64_t i = 0; i < 40; ++i) {
    queries.tabs.push_back({i + 1, 0, "t"});
    scene.rows.push_back(TabStripRow{i, 0, 0, 0, 0, 0, 0});
  }
  scene.input.blankTabMode = 0;
  Recorded r;
  record(r, scene, queries);
  std::size_t badges = 0;
  for (const DrawCommand& c : r.of(DrawCommandKind::FillRect)) {
    // A drawn row is recognised by its badge, a fill with corner radius 5 whose left edge is at
    // 23.
    if (std::fabs(c.p[8].f - 5) < 0.01f && std::fabs(c.p[0].f - 23) < 0.01f) ++badges;
  }
  return badges;
}

// Drawing and hit testing work out the number of rows separately. If they disagreed at some
// height, a click could land on a row that is not visible, or a visible row would ignore it. The
// sweep covers each height because a rounding difference may show at a single one.
TEST(TabSidebar, RowsDrawnAreTheRowsHitTested) {
  EXPECT_EQ(drawnRows(227), 1u);
  EXPECT_EQ(drawnRows(265), 2u);
  for (int h = 200; h <= 1200; ++h) {
    ASSERT_EQ(drawnRows(h), static_cast<std::size_t>(visibleTabRowCount(h))) << h;
  }
}

TEST(TabSidebar, ScrollPastTheRowsKeepsTheThumb) {
  FakeChromeQueries queries;
  PaintScene scene(1120, 300);
  scene.rows.clear();
  queries.tabs.clear();
  for (std::uint64_t i = 0; i < 10; ++i) {
    queries.tabs.push_back({i + 1, 0, "t"});
    scene.rows.push_back(TabStripRow{i, 0, 0, 0, 0, 0, 0});
  }
  // The offset is far beyond the ten rows, as can happen when tabs are closed while the list is
  // scrolled.
  scene.input.tabScrollOffset = 50;
  Recorded r;
  record(r, scene, queries);
  bool thumb = false;
  for (const DrawCommand& c : r.of(DrawCommandKind::FillRect)) {
    // No row badge may be drawn, since no row remains at this offset.
    EXPECT_FALSE(std::fabs(c.p[8].f - 5) < 0.01f && std::fabs(c.p[0].f - 23) < 0.01f);
    // The scroll thumb is the fill 3 DIP wide at the sidebar's right edge.
    if (std::fabs(c.p[0].f - 267) < 0.01f && std::fabs(c.p[2].f - 270) < 0.01f) thumb = true;
  }
  EXPECT_TRUE(thumb);
}

// Rows start at 134 and repeat every 37 DIP: the group header at 134, its member "one" at 171, the
// muted "two" at 208 and the dragged "three" at 245. The first field of a row is an index into
// queries.tabs, while the drag fields hold tab ids, so index 2 is the tab with id 3.
TEST(TabSidebar, GroupedDraggedMutedAndHeaderRows) {
  FakeChromeQueries queries;
  queries.tabs = {{1, 0, "one"}, {2, kTabMuted, "two"}, {3, 0, "three"}};
  PaintScene scene(1120, 760);
  scene.rows = {TabStripRow{0, 5, 7, 2, 1, 0, 0}, TabStripRow{0, 5, 7, 0, 0, 0, 1}, TabStripRow{1, 0, 0, 0, 0, 0, 0},
                TabStripRow{2, 0, 0, 0, 0, 0, 0}};
  scene.input.blankTabMode = 0;
  scene.input.tabDragActive = 1;
  scene.input.draggedTabId = 3;
  scene.input.dropIntoGroup = 1;
  scene.input.dropTargetTabId = 1;
  Recorded r;
  record(r, scene, queries);
  const ChromeTheme& theme = kDaylightTheme;

  // The header of the group being joined: tinted and outlined in accent.
  bool tinted = false, outlined = false, bar = false;
  // Position and colour have to match together, because other fills may start at the same place in
  // another colour.
  for (const DrawCommand& c : r.of(DrawCommandKind::FillRect)) {
    if (Recorded::near(c.p[0].f, 12) && Recorded::near(c.p[1].f, 134) && sameColour(colourSlots(c, 4), accentTint(theme))) tinted = true;
    if (Recorded::near(c.p[0].f, 13) && Recorded::near(c.p[1].f, 140) && sameColour(colourSlots(c, 4), groupColour(theme, 1))) bar = true;
  }
  for (const DrawCommand& c : r.of(DrawCommandKind::StrokeRect)) {
    if (Recorded::near(c.p[1].f, 134) && sameColour(colourSlots(c, 4), theme.accent)) outlined = true;
  }
  EXPECT_TRUE(tinted);
  EXPECT_TRUE(outlined);
  EXPECT_TRUE(bar) << "group colour 7 is palette entry 1";

  // The grouped active tab: highlight from 24, title from 62.
  EXPECT_TRUE(r.hasRect(DrawCommandKind::FillRect, {24, 171, 268, 205}));
  ChromeRect title{};
  ASSERT_TRUE(r.textBox("one", title));
  EXPECT_FLOAT_EQ(title.left, 62);
  // The muted tab's title ends at 215.
  ASSERT_TRUE(r.textBox("two", title));
  EXPECT_FLOAT_EQ(title.right, 215);
  // The dragged tab is tinted though not hovered.
  bool draggedTint = false;
  for (const DrawCommand& c : r.of(DrawCommandKind::FillRect)) {
    if (Recorded::near(c.p[0].f, 12) && Recorded::near(c.p[1].f, 245) && sameColour(colourSlots(c, 4), accentTint(theme))) draggedTint = true;
  }
  EXPECT_TRUE(draggedTint);
}

TEST(TabSidebar, SelectionHeadingAndPinnedTabWithoutClose) {
  FakeChromeQueries queries;
  queries.selected = 5;
  queries.tabs = {{1, kTabPinned, "pinned"}};
  PaintScene scene;
  scene.input.mouseX = 100;
  scene.input.mouseY = 150;
  Recorded r;
  record(r, scene, queries);
  EXPECT_TRUE(r.hasText("已选择 5 个标签"));
  EXPECT_FALSE(r.hasRect(DrawCommandKind::FillRect, {239, 137, 264, 165}));
  // Clearing the status removes the pinned bit, and the mouse at 245, 150 is now inside the close
  // button's area, so its hover fill appears.
  queries.tabs[0].status = 0;
  Recorded u;
  scene.input.mouseX = 245;
  record(u, scene, queries);
  EXPECT_TRUE(u.hasRect(DrawCommandKind::FillRect, {239, 137, 264, 165}));
}

// The strip's item slots (x, width) from its hover fills: the mouse is put
// over each in turn.
std::vector<std::pair<float, float>> stripSlots(PaintScene& scene) {
  FakeChromeQueries queries;
  std::vector<std::pair<float, float>> out;
  scene.input.bookmarkBarShown = 1;
  int x = scene.input.focusMode ? 12 : 284;
  for (std::size_t i = 0; i < scene.items.size(); ++i) {
    scene.input.mouseX = x;
    scene.input.mouseY = 60;
    Recorded r;
    record(r, scene, queries);
    bool found = false;
    for (const DrawCommand& c : r.of(DrawCommandKind::FillRect)) {
      // The item under the mouse is the one with a fill from 49 to 76 that starts at x.
      if (Recorded::near(c.p[0].f, static_cast<float>(x)) && Recorded::near(c.p[1].f, 49) && Recorded::near(c.p[3].f, 76)) {
        out.emplace_back(c.p[0].f, c.p[2].f - c.p[0].f);
        // The next slot begins 3 DIP after this one ends, so each position depends on the widths
        // found before it.
        x = static_cast<int>(c.p[2].f) + 3;
        found = true;
        break;
      }
    }
    // No hover fill means the item is not on the strip, and those after it are not either.
    if (!found) break;
  }
  return out;
}

TEST(BookmarksStrip, WidthsCountLikeTheHitTest) {
  struct Case {
    std::string title;
    float width;
  };
  // The width counts UTF-16 units, not bytes: the five Chinese characters give 5 * 8 + 32 = 72,
  // although they take 15 bytes in UTF-8.
  for (const Case& c : {Case{"a", 62}, Case{std::string(20, 'x'), 182}, Case{"中文中文中", 72}}) {
    PaintScene scene;
    scene.addBookmark(1, c.title);
    auto slots = stripSlots(scene);
    ASSERT_EQ(slots.size(), 1u) << c.title;
    EXPECT_FLOAT_EQ(slots[0].second, c.width) << c.title;
  }
  // Emoji (two units each) and invalid UTF-8 (an empty UTF-16 title).
  PaintScene scene;
  const std::vector<std::string> titles = {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80 ok", "bad\xFF title here", "next one"};
  // The same titles as the hit test sees them. The emoji title has 2 * 2 + 3 = 7 units and is 88
  // wide, and the invalid one counts as empty and gets 62. The third slot therefore starts at 284
  // + 91 + 65 = 440, and a wrong count earlier would shift it.
  std::vector<std::u16string> wide = {u"\U0001F600\U0001F600 ok", u"", u"next one"};
  for (const auto& t : titles) scene.addBookmark(1, t);
  auto slots = stripSlots(scene);
  std::vector<std::u16string_view> views(wide.begin(), wide.end());
  std::array<BookmarkBarSlot, kMaxBookmarkBarSlots> expected{};
  BookmarkBarLayoutInput layout;
  layout.clientWidthDip = 1120;
  layout.titles = views;
  const std::size_t count = layoutBookmarkBar(layout, expected);
  ASSERT_EQ(slots.size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_FLOAT_EQ(slots[i].first, static_cast<float>(expected[i].x));
    EXPECT_FLOAT_EQ(slots[i].second, static_cast<float>(expected[i].width));
  }
}

TEST(BookmarksStrip, OverflowAndManageButtons) {
  FakeChromeQueries queries;
  PaintScene scene(500, 700);
  scene.input.bookmarkBarShown = 1;
  for (int i = 0; i < 5; ++i) scene.addBookmark(1, "bookmark title");
  scene.input.mouseX = 460;
  scene.input.mouseY = 60;
  Recorded r;
  record(r, scene, queries);
  // At width 500 the overflow slot starts at 500 - 42 = 458. The first title takes 284 to 428, and
  // a second would reach 575, so the rest go behind the button.
  EXPECT_TRUE(r.hasRect(DrawCommandKind::FillRect, {458, 49, 488, 76}));

  PaintScene empty(1120, 700);
  empty.input.bookmarkBarShown = 1;
  empty.input.bookmarkBarOverflow = 1;
  empty.input.mouseX = 300;
  empty.input.mouseY = 60;
  Recorded e;
  record(e, empty, queries);
  bool manage = false;  // estimated widths cut the label
  // A prefix is enough, since the cut label still begins with these characters.
  for (const auto& t : e.texts()) manage = manage || t.rfind("管理", 0) == 0;
  EXPECT_TRUE(manage);
  EXPECT_TRUE(e.hasRect(DrawCommandKind::FillRect, {284, 49, 388, 76}));
  empty.input.mouseX = 1090;
  Recorded o;
  record(o, empty, queries);
  // Without items the overflow flag has no effect: hovering where the button would be records no
  // fill there.
  EXPECT_FALSE(o.hasRect(DrawCommandKind::FillRect, {1078, 49, 1108, 76}));
}

}  // namespace
}  // namespace vell
