/*
 * Paints the window chrome in one pass from back to front, so later shapes cover earlier ones.
 * paintChromeScene wraps the canvas and scene in a short-lived Painter, then runs the sidebar, the
 * bookmark bar, the content frame with the top bar and the blank-tab page as the flags ask.
 * Nothing is remembered between paints: hover is worked out by comparing the mouse point in
 * ChromePaintInput with the box being drawn, so a moved box needs its hover test moved too.
 * scene.input and scene.palette must be set, whereas scene.tabs may be null and the rows then fall
 * back to plain content.
 */
#include "shell/chrome/chrome_painter.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "common/utf.h"
#include "core/chrome/chrome_layout.h"

namespace vell {
namespace {

constexpr std::uint32_t kGroupColoursLight[5] = {0x5269CA, 0x237F72, 0xA46025, 0xA74878, 0x66748B};
constexpr std::uint32_t kGroupColoursDark[5] = {0xA7B7FF, 0x8BD7C7, 0xE6B480, 0xE7A8CA, 0xB7C4DE};

// Holds references only, so it must not outlive the canvas and scene of the paint call. W and H
// are the client size in DIP.
struct Painter {
  ChromeCanvas& canvas;
  const ChromeScene& scene;
  const ChromePaintInput& in;
  int W;
  int H;

  std::uint32_t p(PaletteColour role) const { return (*scene.palette)[role]; }
  // Takes a raw position in the palette's colour table and does not check its range.
  std::uint32_t p(int index) const { return scene.palette->colours[index]; }
  // With inclusive edges, a box at x 12 and 256 wide is tested as 12 to 267.
  bool mouseInside(int left, int top, int right, int bottom) const {  // inclusive edges
    return in.mouseX >= left && in.mouseX <= right && in.mouseY >= top && in.mouseY <= bottom;
  }
  void rect(int x, int y, int w, int h, std::uint32_t rgb, int radius = 0) {
    fillChromeRect(canvas, x, y, w, h, rgb, radius);
  }
  void text(std::u16string_view t, int x, int y, int w, int h, std::uint32_t rgb, bool centred) {
    drawChromeText(canvas, t, x, y, w, h, rgb, centred);
  }
  void button(std::u16string_view glyph, int x, int y, int w, int h, bool enabled) {
    drawChromeButton(canvas, scene, glyph, x, y, w, h, enabled);
  }

  void sidebar();
  void tabRows();
  void headerRow(const TabStripRow& row, int top, bool hovered);
  void tabRow(const TabStripRow& row, int top, bool hovered);
  void scrollThumb(int visible);
  void bookmarkBar();
  void frameAndTopBar(int left, int top);
  void blankTabPage(int left);
};

// UTF-8 to UTF-16, at most `Units - 1` units; false when the text is not UTF-8.
template <std::size_t Units>
struct ShortWide {
  char16_t units[Units];
  std::size_t length = 0;
  bool assign(std::string_view utf8) {
    auto converted = utf8ToUtf16(utf8, units, Units);
    if (!converted) return false;
    // Reached only on success; after a failure in a fresh object the length is still 0 and view()
    // is empty.
    length = *converted;
    return true;
  }
  std::u16string_view view() const { return {units, length}; }
};

// The returned view points into `out`, so the caller's array has to live until the text is drawn.
std::u16string_view decimal(std::uint64_t value, std::array<char16_t, 24>& out) {
  char digits[24];
  int n = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
  for (int i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = static_cast<char16_t>(digits[i]);
  return {out.data(), static_cast<std::size_t>(n)};
}

void Painter::sidebar() {
  drawLogoMark(canvas, scene, 17, 15, 20, p(0));
  text(u"VellBrowser", 45, 0, 150, 48, p(6), false);

  rect(12, 50, 256, 34, mouseInside(12, 50, 267, 83) ? p(1) : p(2), 8);
  text(u"⌕", 18, 50, 25, 34, p(7), true);
  text(u"搜索或输入网址", 45, 50, 147, 34, p(6), false);
  rect(211, 57, 49, 20, p(0), 4);
  text(u"Ctrl K", 211, 57, 49, 20, p(7), true);

  if (scene.selectedTabTotal != 0) {
    std::array<char16_t, 24> number;
    std::u16string_view digits = decimal(scene.selectedTabTotal, number);
    // The fixed parts take 4 units each and the number at most 20, so 28 of the 48 units are the
    // most ever used.
    char16_t title[48];
    std::u16string_view prefix = u"已选择 ";
    std::u16string_view suffix = u" 个标签";
    std::size_t n = 0;
    for (char16_t c : prefix) title[n++] = c;
    for (char16_t c : digits) title[n++] = c;
    for (char16_t c : suffix) title[n++] = c;
    text({title, n}, 20, 92, 130, 30, p(8), false);
  } else {
    text(u"标签页", 20, 92, 130, 30, p(7), false);
  }

  if (mouseInside(236, 92, 265, 120)) rect(236, 92, 30, 29, p(3), 7);
  text(u"+", 236, 92, 30, 29, p(6), true);

  rect(12, 125, 256, 1, p(4));
  tabRows();
  // Drawn after the rows so that it lies on top of them. A drop into a group gets no line, because
  // headerRow highlights the group's header instead.
  if (in.dropTargetTabId != 0 && !in.dropIntoGroup) rect(16, in.insertionMarkerY, 248, 3, p(8), 2);
  scrollThumb(visibleTabRowCount(H));

  rect(12, H - 48, 256, 1, p(4));
  button(u"⊞", 14, H - 41, 32, 31, true);
  button(u"◷", 51, H - 41, 32, 31, true);
  button(u"…", 88, H - 41, 32, 31, true);
}

// `row` walks the data and `drawn` the screen positions: with an offset of 5, the third line drawn
// has drawn = 2 and shows row 7. The loop ends at whichever comes first, the last row or the last
// visible position.
void Painter::tabRows() {
  const std::uint64_t visible = static_cast<std::uint64_t>(visibleTabRowCount(H));
  std::uint64_t drawn = 0;
  for (std::uint64_t row = in.tabScrollOffset; row < in.tabRowCount && drawn < visible; ++row, ++drawn) {
    const int top = kTabRowTop + kTabRowPitch * static_cast<int>(drawn);
    const bool hovered = in.mouseX >= 12 && in.mouseX <= 267 && in.mouseY >= top && in.mouseY < top + kTabRowHeight;
    const TabStripRow& r = in.tabRows[row];
    if (r.header) {
      headerRow(r, top, hovered);
    } else {
      tabRow(r, top, hovered);
    }
  }
}

void Painter::headerRow(const TabStripRow& row, int top, bool hovered) {
  const std::uint32_t colour = groupChromeColour(*scene.palette, row.colour);
  // The drop target is a tab id, so the header matches when the tab its row refers to is that
  // target. This highlight wins over the active and hover fills.
  const bool dropHere = in.dropIntoGroup && in.dropTargetTabId != 0 && scene.tabs != nullptr &&
                        in.dropTargetTabId == scene.tabs->tabId(row.tabIndex);
  std::uint32_t background = dropHere ? p(9) : row.active ? p(1) : hovered ? p(3) : p(2);
  rect(12, top, 256, 34, background, 7);
  rect(12, top + 5, 3, 24, colour, 2);
  text(row.collapsed ? u"›" : u"˅", 20, top, 22, 34, colour, true);
  if (scene.tabs != nullptr) {
    ShortWide<128> name;
    if (name.assign(scene.tabs->groupName(row.groupId))) text(name.view(), 46, top, 177, 34, p(6), false);
  }
  std::array<char16_t, 24> number;
  text(decimal(row.memberCount, number), 230, top, 32, 34, p(7), true);
}

// Draws one tab in layers: background, group and state bars, icon, title, then the mute sign and
// close button at the right. Without scene.tabs the status bits and id are 0 and the fixed title
// is used.
void Painter::tabRow(const TabStripRow& row, int top, bool hovered) {
  const std::uint32_t bits = scene.tabs != nullptr ? scene.tabs->statusBits(row.tabIndex) : 0;
  const std::uint64_t id = scene.tabs != nullptr ? scene.tabs->tabId(row.tabIndex) : 0;
  // Grouped rows are indented by 12, and widths shrink by the same amount, so the right edge stays
  // at 268 in both cases.
  const int G = row.groupId != 0 ? 12 : 0;
  // The test against 0 keeps a row without an id from matching an unset draggedTabId.
  const bool dragged = in.tabDragActive && id != 0 && id == in.draggedTabId;
  const bool selected = (bits & 0x800) != 0;
  const bool active = row.active != 0;
  if (active || hovered || dragged || selected) {
    rect(G + 12, top, 256 - G, 34, dragged || selected ? p(9) : active ? p(1) : p(3), 7);
  }
  if (row.groupId != 0) rect(17, top, 2, 35, groupChromeColour(*scene.palette, row.colour), 1);
  if (active) rect(G + 12, top + 6, 3, 22, p(8), 2);
  if (selected) rect(263, top + 8, 2, 18, p(8), 2);
  rect(G + 23, top + 8, 18, 18, active ? p(9) : p(2), 5);
  // The bits are ranked: 0x2 decides the colour before 0x1, and 0x1 before 0x4.
  const std::uint32_t icon = (bits & 0x2) ? p(10) : (bits & 0x1) ? p(7) : (bits & 0x4) ? p(11) : p(8);
  const bool pinned = (bits & 0x8) != 0;
  if (pinned) {
    rect(G + 28, top + 12, 8, 2, icon, 1);
    rect(G + 31, top + 14, 2, 9, icon, 1);
    rect(G + 27, top + 17, 10, 2, icon, 1);
  } else {
    rect(G + 29, top + 14, 6, 6, icon, 3);
  }
  const bool quiet = (bits & (0x10 | 0x400)) != 0;
  // The title starts at 50 + G and ends at 235 in either layout (50 + 185 or 62 + 173), just
  // before the close button at 239. With the mute sign it ends at 215, clear of the sign at 217.
  const int width = quiet ? (G != 0 ? 153 : 165) : (G != 0 ? 173 : 185);
  ShortWide<512> title;
  const bool hasTitle = scene.tabs != nullptr && title.assign(scene.tabs->displayTitle(row.tabIndex)) && title.length > 0;
  text(hasTitle ? title.view() : u"标签页", 50 + G, top, width, 34, active || selected ? p(6) : p(7), false);
  if (quiet) text(u"🔇", 217, top + 3, 20, 28, p(7), true);
  if (hovered && !pinned) button(u"×", 239, top + 3, 25, 28, true);
}

// Maps the row range onto a track of H - 191. With H = 791, 40 rows, 15 of them visible and an
// offset of 10, the track is 600, the thumb starts 150 down it and is 225 high.
void Painter::scrollThumb(int visible) {
  const std::uint64_t rows = in.tabRowCount;
  // Returning when everything fits also rules out a division by zero rows, and the height test
  // keeps H - 191 positive before it becomes unsigned.
  if (static_cast<std::uint64_t>(visible) >= rows || H <= 191) return;
  const std::uint64_t track = static_cast<std::uint64_t>(H - 191);
  const int offset = static_cast<int>(track * in.tabScrollOffset / rows);
  int height = static_cast<int>(track * static_cast<std::uint64_t>(visible) / rows);
  if (height < 13) height = 12;
  rect(267, offset + 134, 2, height, p(5), 1);
}

// Positions come from layoutBookmarkBar; this only paints the slots it returns.
void Painter::bookmarkBar() {
  std::array<BookmarkBarSlot, kMaxBookmarkBarSlots> slots;
  BookmarkBarLayoutInput layout;
  layout.clientWidthDip = W;
  layout.focusMode = in.focusMode != 0;
  layout.hasMoreItems = in.bookmarkBarOverflow != 0;
  layout.titles = scene.bookmarkTitles;
  const std::size_t count = layoutBookmarkBar(layout, slots);
  for (std::size_t i = 0; i < count; ++i) {
    const BookmarkBarSlot& s = slots[i];
    if (in.mouseX >= s.x && in.mouseX < s.x + s.width && in.mouseY >= 49 && in.mouseY <= 75) {
      rect(s.x, 49, s.width, 27, p(3), 6);
    }
    // The two special slot values must be tested before s.item is used as an index, since they
    // stand for buttons and not for entries of bookmarkTitles.
    if (s.item == kBookmarkOverflowSlot) {
      text(u"»", s.x, 49, s.width, 27, p(8), true);
    } else if (s.item == kManageBookmarksSlot) {
      text(u"☆", s.x + 4, 49, 18, 27, p(8), true);
      text(u"管理书签", s.x + 25, 49, s.width - 30, 27, p(6), false);
    } else {
      // An entry with bookmarkId 0 is drawn as a folder.
      const bool folder = s.item < in.bookmarkItemCount && in.bookmarkItems[s.item].bookmarkId == 0;
      text(folder ? u"▸" : u"☆", s.x + 4, 49, 18, 27, p(8), true);
      text(scene.bookmarkTitles[s.item], s.x + 25, 49, s.width - 30, 27, p(6), false);
    }
  }
}

void Painter::frameAndTopBar(int L, int T) {
  // The border is made of two nested fills: the second is inset by 1 on every side, leaving a 1
  // DIP rim of the first. The address boxes use the same method, and there the rim changes colour
  // with focus.
  rect(L, T, W - L - 8, H - T - 8, p(4), 12);
  rect(L + 1, T + 1, W - L - 10, H - T - 10, p(1), 11);

  button(u"←", L, 8, 31, 32, (scene.historyFlags & 1) != 0);
  button(u"→", L + 34, 8, 31, 32, (scene.historyFlags & 2) != 0);
  button(u"↻", L + 68, 8, 31, 32, true);

  const int A = L + 106;
  // Ends the address box at W - 222, short of the buttons that start at W - 213. With W = 1280 and
  // L = 280, A is 386 and B is 672, so the box ends at 1058.
  const int B = W - A - 222;
  rect(A, 8, B, 32, in.addressFocused ? p(8) : p(4), 8);
  rect(A + 1, 9, B - 2, 30, p(2), 7);
  if (scene.tabCount > 0 && (scene.activeStatus & 0x200) != 0) {
    if (in.mouseX >= A + 3 && in.mouseX < A + 27 && in.mouseY >= 12 && in.mouseY <= 35) rect(A + 3, 12, 24, 24, p(9), 5);
    rect(A + 8, 20, 14, 1, p(6));
    rect(A + 8, 27, 14, 1, p(6));
    canvas.fillEllipse(A + 11, 18, 5, 5, p(6));
    canvas.fillEllipse(A + 16, 25, 5, 5, p(6));
  } else {
    text(u"⌕", A + 3, 8, 24, 32, p(7), true);
  }

  if (in.privateWindow) {
    // The badge spans W - 289 to W - 227, inside the right end of the address box, so it has to be
    // painted after that box.
    rect(W - 289, 12, 62, 24, p(9), 6);
    text(u"隐私浏览", W - 289, 11, 62, 26, p(8), true);
  }
  button(u"◧", W - 213, 8, 32, 32, scene.appearancePluginActive || in.focusMode);
  button(u"…", W - 175, 8, 32, 32, true);

  button(u"−", W - 138, 0, 44, 48, true);
  button(in.maximised ? u"⧉" : u"□", W - 94, 0, 44, 48, true);
  // The close button does its own hover test because its hot state uses another fill and a white
  // glyph, which drawChromeButton doesn't offer.
  const bool closeHot = in.mouseY >= 0 && in.mouseY < 48 && in.mouseX >= W - 50 && in.mouseX < W - 6;
  if (closeHot) rect(W - 50, 1, 44, 46, p(10), 7);
  text(u"×", W - 50, 0, 44, 48, closeHot ? kWhite : p(6), true);
}

void Painter::blankTabPage(int L) {
  const bool barRow = in.bookmarkBarShown && !in.fullScreen;
  // Focus mode is recognised by the left edge being 8, the value paintChromeScene passes for it;
  // changing that margin there would break this test.
  const BlankTabColumn column = blankTabColumn(W, H, L == 8, barRow);
  const int X = column.x;
  const int C = column.width;
  const int Y = column.top;
  drawLogoMark(canvas, scene, X, Y + 7, 65, p(1));
  canvas.drawText(in.privateWindow ? u"隐私浏览" : u"VellBrowser", X + 87, Y, C - 87, 52, p(6), false,
                  ChromeFont::Heading);
  text(in.privateWindow ? u"此窗口的网页数据在关闭后清除。" : u"新标签页", X + 88, Y + 48, C - 88, 25, p(7), false);
  rect(X, Y + 98, C, 44, in.blankTabAddressFocused ? p(8) : p(4), 9);
  rect(X + 1, Y + 99, C - 2, 42, p(2), 8);
  text(u"⌕", X + 5, Y + 98, 34, 44, p(7), true);
  if (in.privateWindow) {
    text(u"手动保存的文件会保留。", X, Y + 154, C, 28, p(7), false);
    return;
  }
  // Leaves the quick actions out when fewer than 145 DIP remain below the top of the address box.
  // With Y = 80 that is any height under 323.
  if (H - (Y + 98) < 145) return;
  text(u"快捷功能", X, Y + 159, C, 26, p(7), false);
  const int K = quickActionCardWidth(C);
  // quickActionCount may be larger than the number of cards, and the label array holds only
  // kQuickActionCards entries.
  const std::size_t cards = std::min(scene.quickActionCount, kQuickActionCards);
  for (std::size_t i = 0; i < cards; ++i) {
    const int cx = X + static_cast<int>(i) * (K + 10);
    const bool hot = in.mouseX >= cx && in.mouseX < cx + K && in.mouseY >= Y + 192 && in.mouseY < Y + 253;
    rect(cx, Y + 192, K, 61, hot ? p(3) : p(2), 9);
    rect(cx + 10, Y + 208, 28, 28, p(9), 8);
    text(i == 0 ? u"◷" : u"⊞", cx + 10, Y + 208, 28, 28, p(8), true);
    text(scene.quickActionLabels[i], cx + 47, Y + 192, K - 52, 61, p(6), false);
  }
}

}  // namespace

void fillChromeRect(ChromeCanvas& canvas, int x, int y, int w, int h, std::uint32_t rgb, int radius) {
  // Sizes here are often a window dimension minus fixed margins, so a small window can make them
  // zero or negative; such boxes are skipped.
  if (w <= 0 || h <= 0) return;
  canvas.fillRect(x, y, w, h, rgb, radius);
}

void drawChromeText(ChromeCanvas& canvas, std::u16string_view text, int x, int y, int w, int h, std::uint32_t rgb,
                    bool centred) {
  if (text.empty() || w < 1) return;
  canvas.drawText(text, x, y, w, h, rgb, centred, ChromeFont::Ui);
}

// The hover box is half-open, so neighbouring buttons that share an edge never light up together.
// A disabled button gets no hover fill and a glyph in the border colour.
void drawChromeButton(ChromeCanvas& canvas, const ChromeScene& scene, std::u16string_view glyph, int x, int y, int w,
                      int h, bool enabled) {
  const ChromePaintInput& in = *scene.input;
  if (enabled && in.mouseX >= x && in.mouseX < x + w && in.mouseY >= y && in.mouseY < y + h) {
    fillChromeRect(canvas, x, y, w, h, (*scene.palette)[PaletteColour::HoverFill], 7);
  }
  drawChromeText(canvas, glyph, x, y, w, h,
                 (*scene.palette)[enabled ? PaletteColour::PrimaryText : PaletteColour::StrongBorder], true);
}

// Builds a crescent by painting a smaller disc over the accent one, then adds a small accent dot.
// `cutOut` must be the colour already behind the mark, because the disc covers and does not erase.
// For size 20 the disc is 16 wide, shifted 7 right and 2 up, and the dot is 3 wide.
void drawLogoMark(ChromeCanvas& canvas, const ChromeScene& scene, int x, int y, int size, std::uint32_t cutOut) {
  const std::uint32_t accent = (*scene.palette)[PaletteColour::Accent];
  canvas.fillEllipse(x, y, size, size, accent);
  const int d = size * 81 / 100;
  canvas.fillEllipse(x + size * 37 / 100, y - size / 10, d, d, cutOut);
  const int small = size / 7 + 1;
  canvas.fillEllipse(x + size * 19 / 25, y + size / 8, small, small, accent);
}

std::uint32_t groupChromeColour(const ChromePalette& palette, std::uint32_t colourIndex) {
  if (colourIndex > 4) return palette[PaletteColour::Accent];
  // Comparing the first colour as well as the address lets a copy of the dark palette count as
  // dark.
  const bool dark = &palette == &kDarkPalette || palette.colours[0] == kDarkPalette.colours[0];
  return dark ? kGroupColoursDark[colourIndex] : kGroupColoursLight[colourIndex];
}

// Centres a column of 720 when there is room, otherwise keeps margins of 24. W = 1280 with the
// sidebar gives inner 992, x 416 and width 720; W = 900 gives inner 612, x 304 and width 564.
BlankTabColumn blankTabColumn(int W, int H, bool focusMode, bool bookmarkRowShown) {
  const int L = focusMode ? 8 : 280;
  const int inner = W - L - 8;
  // At 769 the centred form yields a margin of (769 - 720) / 2 = 24, the same as the fixed one, so
  // the column doesn't jump when the window is resized across the limit.
  const int x = inner >= 769 ? L + (inner - 720) / 2 : L + 24;
  const int width = std::min(W - 8 - x - 24, 720);
  int top = 118;
  if (bookmarkRowShown) top += 32;
  if (H < 521) top -= 38;
  return {x, width, top};
}

// Three cards and two gaps of 10 fill the column until the cap applies: a width of 500 gives 160,
// and 720 gives 176 instead of 233.
int quickActionCardWidth(int columnWidth) { return std::min((columnWidth - 20) / 3, 176); }

void paintChromeScene(ChromeCanvas& canvas, const ChromeScene& scene) {
  const ChromePaintInput& in = *scene.input;
  Painter painter{canvas, scene, in, in.clientWidthDip, in.clientHeightDip};
  const int W = painter.W;
  const int H = painter.H;
  // Full screen shows a plain fill and returns before any chrome is drawn, whatever the other
  // flags say.
  if (in.fullScreen) {
    fillChromeRect(canvas, 0, 0, W, H, painter.p(1), 0);
    return;
  }
  fillChromeRect(canvas, 0, 0, W, H, painter.p(0), 0);
  if (!in.focusMode) painter.sidebar();
  if (in.bookmarkBarShown) painter.bookmarkBar();
  // These edges must agree with blankTabColumn, which uses the same 8 and 280 and moves its
  // content down by the same 32 when the bookmark row is shown.
  const int L = in.focusMode ? 8 : 280;
  const int T = in.bookmarkBarShown ? 80 : 48;
  painter.frameAndTopBar(L, T);
  if (in.blankTabMode) {
    painter.blankTabPage(L);
  } else if (scene.tabCount > 0 && (scene.activeStatus & 0x4) != 0) {
    // A short strip along the frame's top edge, painted last so that the frame fill doesn't cover
    // it. It needs a tab and status bit 0x4, the bit that also picks an icon colour in tabRow.
    fillChromeRect(canvas, L + 8, T + 1, 74, 2, painter.p(8), 1);
  }
}

}  // namespace vell
