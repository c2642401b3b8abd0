// The frame of the chrome: layout, content card, top bar, loading bar and
// the new-tab page; and the recording helpers the other chrome parts share.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/utf.h"
#include "core/chrome/chrome_icons.h"
#include "core/chrome/chrome_record.h"
#include "core/tab_table.h"

namespace vell {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
// Together with the three bytes of the ellipsis this fills the 512-byte buffer in drawFittedText
// exactly; raising one means checking the other.
constexpr std::size_t kFittedPrefixCap = 509;
constexpr TextStyle kPrivateBadgeStyle{11.5f, 1, 0, 0};
constexpr TextStyle kNewTabTitleStyle{28.0f, 3, 0, 0};
constexpr TextStyle kNewTabSubtitleStyle{13.5f, 0, 0, 0};
constexpr TextStyle kPrivateNoticeStyle{13.0f, 0, 0, 0};
constexpr TextStyle kSectionHeadingStyle{12.5f, 2, 0, 0};
constexpr TextStyle kTileLabelStyle{13.0f, 0, 0, 0};
// Indexed by the same number as the command entry whose label the tile shows, so recordNewTabPage
// must not ask for more than three tiles.
constexpr ChromeIcon kQuickTileIcons[3] = {ChromeIcon::Layers, ChromeIcon::FourSquares, ChromeIcon::SparkleWithPlus};

// Almost transparent colours count as invisible; the record helpers test this first and then add
// nothing to the list.
bool visible(ChromeColour colour) { return colour.a > 0.001f; }

// A half-open test: with x = 8 and width 32, a pointer at 8 is inside and one at 40 is not.
bool inside(const ChromePaintInput& input, float x, float y, float width, float height) {
  const auto mx = static_cast<float>(input.mouseX);
  const auto my = static_cast<float>(input.mouseY);
  return x <= mx && mx < x + width && y <= my && my < y + height;
}

// The edges take slots 0 to 3, so callers put their own values from slot 4 on; the slots they
// leave alone keep their empty initial value.
DrawCommand rectCommand(DrawCommandKind kind, ChromeRect rect) {
  DrawCommand c{kind, {}};
  c.p[0].f = rect.left;
  c.p[1].f = rect.top;
  c.p[2].f = rect.right;
  c.p[3].f = rect.bottom;
  return c;
}

// Width of a text: its layout's, or the estimate.
float textWidth(ChromeTextCache* cache, std::string_view text, TextStyle style) {
  // The estimate counts bytes, not characters: ten ASCII letters at size 12.5 give 12.5 * 10 *
  // 0.55 = 68.75, while a three-byte Chinese character counts as three letters.
  TextLayoutMetrics metrics{};
  if (measureText(cache, text, style, metrics)) return metrics.width;
  return style.size * static_cast<float>(text.size()) * 0.55f;
}

// The longest prefix of at most 509 bytes, cut at a code-point boundary,
// whose width is at most `limit`.
std::size_t fittingPrefix(ChromeTextCache* cache, std::string_view text, TextStyle style, float limit) {
  // Pure ASCII is the largest case, with a boundary at every offset from 0 to 509, which makes 510
  // entries and explains the extra element.
  std::size_t bounds[kFittedPrefixCap + 1];
  std::size_t count = 0;
  for (std::size_t offset = 0; offset <= std::min(text.size(), kFittedPrefixCap);) {
    bounds[count++] = offset;
    // The end of the text is a valid cut too, and leaving here keeps decodeUtf8 from being asked
    // for an offset with no byte behind it.
    if (offset == text.size()) break;
    char32_t codePoint;
    const std::size_t length = decodeUtf8(text, offset, codePoint);
    // A byte that does not decode is stepped over on its own, so the loop advances on malformed
    // text as well.
    offset += length == 0 ? 1 : length;
  }
  std::size_t lo = 0;  // bounds[0] = 0 always fits
  std::size_t hi = count - 1;
  while (lo < hi) {
    // Binary search for the last boundary that fits, which relies on a longer prefix not being
    // narrower. The middle is rounded up because lo moves to mid: with lo = 3 and hi = 4, rounding
    // down would give 3 again and the loop would not end.
    const std::size_t mid = (lo + hi + 1) / 2;
    if (textWidth(cache, text.substr(0, bounds[mid]), style) <= limit) lo = mid; else hi = mid - 1;
  }
  return bounds[lo];
}

void recordNavigationButtons(ChromeRecording& frame, float left) {
  // Bit 0 enables the back button and bit 1 the forward button. With no tabs there is no active
  // tab to ask about, so both are shown disabled.
  const std::uint32_t history = frame.queries.tabCount() > 0 ? frame.queries.activeTabHistoryFlags() : 0;
  drawToolbarButton(frame.list, frame.input, frame.theme, ChromeIcon::ArrowLeft, left, 8, 31, 32, 15,
                    (history & 1) != 0);
  drawToolbarButton(frame.list, frame.input, frame.theme, ChromeIcon::ArrowRight, left + 34, 8, 31, 32, 15,
                    (history & 2) != 0);
  drawToolbarButton(frame.list, frame.input, frame.theme, ChromeIcon::Reload, left + 68, 8, 31, 32, 14, true);
}

bool activeTabHas(ChromeQueries& queries, std::uint32_t bit) {
  // The count is tested first, so an empty tab table is not asked for its active tab.
  return queries.tabCount() > 0 && (queries.tabStatusBits(queries.activeTabIndex()) & bit) != 0;
}

void recordSearchGlyph(ChromeDisplayList& list, float cx, float cy, ChromeColour colour) {
  recordStrokeCircle(list, cx, cy, 3.7917f, colour, 1.05f);
  recordLine(list, cx + 2.8f, cy + 2.8f, cx + 5.5417f, cy + 5.5417f, colour, 1.05f);
}

void recordAddressBox(ChromeRecording& frame, float w) {
  const ChromeTheme& theme = frame.theme;
  // The left edge is the content's left edge plus 106, which is 8 + 106 or 280 + 106, and so
  // clears the navigation buttons that end at 99 past that edge.
  const float a = frame.input.focusMode ? 114.0f : 386.0f;
  // The box leaves 222 free on the right for the other buttons. At w = 1200 outside focus mode the
  // width is 1200 - 222 - 386 = 592 and r is 978; below w = 648 the width stays at 40.
  const float r = a + std::max(w - 222.0f - a, 40.0f);
  const bool focused = frame.input.addressFocused != 0;
  if (focused) recordStrokeRect(frame.list, {a - 3, 5, r + 3, 43}, withAlpha(theme.accent, 0.3f), 11, 2);
  recordFillRect(frame.list, {a, 8, r, 40}, theme.field, 8);
  recordStrokeRect(frame.list, {a, 8, r, 40}, focused ? theme.accent : theme.border, 8, focused ? 1.5f : 1.0f);

  // Without a live web page in the active tab the box shows a magnifier; the two-slider glyph
  // below, with its hover tint, belongs to web pages only.
  if (!activeTabHas(frame.queries, kTabLiveWebPage)) {
    recordSearchGlyph(frame.list, a + 14.125f, 23.125f, theme.textSecondary);
    return;
  }
  if (inside(frame.input, a + 3, 12, 24, 24)) {
    recordFillRect(frame.list, {a + 3, 12, a + 27, 36}, accentTint(theme), theme.radiusSmall - 1);
  }
  const float c = a + 15;
  recordLine(frame.list, c - 6, 20.8f, c + 6, 20.8f, theme.textSecondary, 1.4f);
  recordLine(frame.list, c - 6, 27.2f, c + 6, 27.2f, theme.textSecondary, 1.4f);
  for (const ChromePoint knob : {ChromePoint{c - 2, 20.8f}, ChromePoint{c + 2.5f, 27.2f}}) {
    // The knob is first filled with the field colour so that the slider's line does not show
    // through the ring.
    recordFillCircle(frame.list, knob.x, knob.y, 2.3f, theme.field);
    recordStrokeCircle(frame.list, knob.x, knob.y, 2.2f, theme.textSecondary, 1.4f);
  }
}

void recordFocusToggle(ChromeRecording& frame, float w) {
  const ChromeTheme& theme = frame.theme;
  const float x0 = w - 213;
  // The button also counts as enabled while focus mode is on, so it does not go grey in that mode
  // when the appearance plug-in is inactive.
  const bool enabled = frame.queries.isAppearancePluginActive() || frame.input.focusMode != 0;
  const bool hovered = enabled && inside(frame.input, x0, 8, 32, 32);
  if (hovered) recordFillRect(frame.list, {x0, 8, x0 + 32, 40}, hoverColour(theme), theme.radiusSmall);
  const ChromeColour glyph = hovered ? theme.textPrimary : enabled ? theme.textSecondary : theme.textTertiary;
  // The shaded left panel in the glyph stands for the sidebar, which recordChrome draws only
  // outside focus mode.
  if (!frame.input.focusMode) recordFillRect(frame.list, {x0 + 9.5f, 18.5f, x0 + 13.5f, 29.5f}, withAlpha(glyph, 0.28f), 1);
  recordStrokeRect(frame.list, {x0 + 8.5f, 17.5f, x0 + 23.5f, 30.5f}, glyph, 2.5f, 1.4f);
  recordLine(frame.list, x0 + 13.5f, 18, x0 + 13.5f, 30, glyph, 1.4f);
}

void recordWindowButtons(ChromeRecording& frame, float w) {
  const ChromeTheme& theme = frame.theme;
  drawToolbarButton(frame.list, frame.input, theme, ChromeIcon::More, w - 175, 8, 32, 32, 15, true);
  drawToolbarButton(frame.list, frame.input, theme, ChromeIcon::Minus, w - 138, 0, 44, 48, 14, true);

  const float maxX = w - 94;
  // The hit area starts far above the window, so a pointer at a negative y still lights the
  // button. The close button below does the same.
  const bool maxHovered = inside(frame.input, maxX, -1e9f, 44, 48 + 1e9f);
  if (maxHovered) recordFillRect(frame.list, {maxX, 1, maxX + 44, 47}, hoverColour(theme), theme.radiusSmall);
  const ChromeColour maxGlyph = maxHovered ? theme.textPrimary : theme.textSecondary;
  const float c = maxX + 22;
  // Maximised shows two overlapping squares shifted by 2 in each direction; otherwise there is a
  // single square.
  if (frame.input.maximised) {
    recordStrokeRect(frame.list, {c - 3.5f, 19, c + 5, 27.5f}, maxGlyph, 1.5f, 1.3f);
    recordStrokeRect(frame.list, {c - 5.5f, 21, c + 3, 29.5f}, maxGlyph, 1.5f, 1.3f);
  } else {
    recordStrokeRect(frame.list, {c - 5, 19, c + 5, 29}, maxGlyph, 1.5f, 1.35f);
  }

  const float closeX = w - 50;
  const bool closeHovered = inside(frame.input, closeX, -1e9f, 44, 48 + 1e9f);
  if (closeHovered) recordFillRect(frame.list, {closeX, 1, closeX + 44, 47}, theme.danger, theme.radiusSmall);
  // Hovering paints the danger colour behind the cross, so the cross changes to the colour meant
  // for filled backgrounds.
  const ChromeColour closeGlyph = closeHovered ? theme.onAccent : theme.textSecondary;
  recordLine(frame.list, closeX + 18.5f, 20.5f, closeX + 25.5f, 27.5f, closeGlyph, 1.05f);
  recordLine(frame.list, closeX + 25.5f, 20.5f, closeX + 18.5f, 27.5f, closeGlyph, 1.05f);
}

void recordTopBar(ChromeRecording& frame, float left, float w) {
  recordNavigationButtons(frame, left);
  recordAddressBox(frame, w);
  if (frame.input.privateWindow) {
    // The address box ends at w - 222 when it is not at its minimum width, so this pill lies
    // within its right end and has to be recorded after it. At w = 1200 it spans 911 to 973 in a
    // box that ends at 978.
    const ChromeRect pill{w - 289, 12, w - 227, 36};
    recordFillRect(frame.list, pill, accentTint(frame.theme), frame.theme.radiusSmall);
    drawFittedText(frame.list, frame.text, "隐私浏览", pill, frame.theme.accent, kPrivateBadgeStyle, true);
  }
  recordFocusToggle(frame, w);
  recordWindowButtons(frame, w);
}

void recordQuickTile(ChromeRecording& frame, std::uint64_t index, float x, float top, float tileWidth) {
  const ChromeTheme& theme = frame.theme;
  const bool hovered = inside(frame.input, x, top, tileWidth, 61);
  const ChromeRect tile{x, top, x + tileWidth, top + 61};
  // Hovering strengthens the shadow, the fill and the border together, so the tile seems to lift.
  recordShadow(frame.list, tile, 12, withAlpha(theme.shadow, hovered ? 0.55f : 0.3f), hovered ? 8 : 4, 2);
  recordFillRect(frame.list, tile, hovered ? hoverColour(theme) : theme.field, 12);
  recordStrokeRect(frame.list, tile, hovered ? theme.borderStrong : theme.border, 12, 1);
  recordFillRect(frame.list, {x + 12, top + 16, x + 40, top + 44}, accentTint(theme), 8);
  drawIcon(frame.list, kQuickTileIcons[index], x + 26, top + 30, 15, theme.accent);
  // The label begins 8 past the tinted icon square, which spans x + 12 to x + 40, and stops 8
  // short of the tile's right edge.
  drawFittedText(frame.list, frame.text, frame.queries.commandEntryLabel(index),
                 {x + 48, top, x + tileWidth - 8, top + 61}, theme.textPrimary, kTileLabelStyle, false);
}

void recordNewTabPage(ChromeRecording& frame, float w, float h) {
  const ChromeTheme& theme = frame.theme;
  const ChromePaintInput& input = frame.input;
  // These are the left edges recordChrome uses for the content card, and recordAddressBox derives
  // its own from them, so the three places must change together.
  const float x0 = input.focusMode ? 8.0f : 280.0f;
  const float contentWidth = w - x0 - 8;
  // Above 768 the 720-wide column is centred; at or below it the margin is 24. The two meet
  // without a jump, since (768 - 720) / 2 is also 24.
  const float margin = contentWidth > 768 ? std::floor((contentWidth - 720) / 2) : 24.0f;
  const float x = x0 + margin;
  // At w = 1200 outside focus mode the content is 912 wide, the margin 96 and x 376; 1200 - 8 -
  // 376 - 24 = 792 is then cut to 720. The lower limit of 120 holds in narrow windows.
  const float cardWidth = std::min(std::max(w - 8 - x - 24, 120.0f), 720.0f);
  // The page begins below the bookmarks strip if that is shown, or else below the top bar, and
  // moves closer to the edge in windows lower than 521.
  const float y = (input.bookmarkBarShown && !input.fullScreen ? 80.0f : 48.0f) + (h >= 521 ? 70.0f : 32.0f);
  const bool privateWindow = input.privateWindow != 0;

  recordLogoMark(frame.list, x, y + 7, 65, theme.surface, theme.accent);
  drawFittedText(frame.list, frame.text, privateWindow ? "隐私浏览" : "VellBrowser", {x + 87, y, x + cardWidth, y + 48},
                 theme.textPrimary, kNewTabTitleStyle, false);
  drawFittedText(frame.list, frame.text, privateWindow ? "此窗口的网页数据在关闭后清除。" : "新标签页",
                 {x + 88, y + 48, x + cardWidth, y + 73}, theme.textSecondary, kNewTabSubtitleStyle, false);

  const float y2 = y + 98;
  const ChromeRect box{x, y2, x + cardWidth, y2 + 44};
  const bool focused = input.blankTabAddressFocused != 0;
  recordShadow(frame.list, box, 12, withAlpha(theme.shadow, 0.45f), 10, 3);
  // The ring is recorded before the field's fill, so the fill covers whatever falls inside the
  // box.
  if (focused) recordStrokeRect(frame.list, {x - 3, y2 - 3, x + cardWidth + 3, y2 + 47}, withAlpha(theme.accent, 0.35f), 15, 2);
  recordFillRect(frame.list, box, theme.field, 12);
  recordStrokeRect(frame.list, box, focused ? theme.accent : theme.border, 12, focused ? 1.5f : 1.0f);
  const ChromeColour glyph = focused ? theme.accent : theme.textSecondary;
  recordStrokeCircle(frame.list, x + 21, y2 + 21, 4.3333f, glyph, 1.2f);
  recordLine(frame.list, x + 24.2f, y2 + 24.2f, x + 27.3333f, y2 + 27.3333f, glyph, 1.2f);

  // A private window ends with the notice about saved files and gets no quick tiles.
  if (privateWindow) {
    drawFittedText(frame.list, frame.text, "手动保存的文件会保留。", {x, y2 + 56, x + cardWidth, y2 + 84},
                   theme.textSecondary, kPrivateNoticeStyle, false);
    return;
  }
  // In low windows the heading and tiles are left out as a group.
  if (h - y2 < 145) return;
  drawFittedText(frame.list, frame.text, "快捷功能", {x, y2 + 61, x + cardWidth, y2 + 87}, theme.textSecondary,
                 kSectionHeadingStyle, false);
  // The cap matches the length of kQuickTileIcons; fewer menu entries simply give fewer tiles.
  const std::uint64_t tiles = std::min<std::uint64_t>(frame.queries.countMenuCommandEntries(), 3);
  // The 20 taken off is for two gaps of 10. A card 320 wide gives tiles of 100; one 720 wide would
  // give 233, which is cut to 176.
  const float tileWidth = std::min(std::max((cardWidth - 20) / 3, 80.0f), 176.0f);
  for (std::uint64_t i = 0; i < tiles; ++i) {
    recordQuickTile(frame, i, x + static_cast<float>(i) * (tileWidth + 10), y2 + 94, tileWidth);
  }
}

}  // namespace

// The slot order is a contract with whatever reads the list: edges in 0 to 3, colour in 4 to 7,
// corner radius in 8. The stroke variant adds its line width in 9.
void recordFillRect(ChromeDisplayList& list, ChromeRect rect, ChromeColour colour, float radius) {
  if (!visible(colour)) return;
  DrawCommand c = rectCommand(DrawCommandKind::FillRect, rect);
  setColourSlots(c, 4, colour);
  c.p[8].f = radius;
  appendDrawCommand(list, c);
}

void recordStrokeRect(ChromeDisplayList& list, ChromeRect rect, ChromeColour colour, float radius, float width) {
  if (!visible(colour)) return;
  DrawCommand c = rectCommand(DrawCommandKind::StrokeRect, rect);
  setColourSlots(c, 4, colour);
  c.p[8].f = radius;
  c.p[9].f = width;
  appendDrawCommand(list, c);
}

void recordShadow(ChromeDisplayList& list, ChromeRect rect, float radius, ChromeColour colour, float spread,
                  float offsetY) {
  if (!visible(colour)) return;
  DrawCommand c = rectCommand(DrawCommandKind::Shadow, rect);
  // Unlike the other rectangles, a shadow keeps its radius in slot 4, which moves the colour to
  // slots 5 to 8 and the spread and offset to 9 and 10.
  c.p[4].f = radius;
  setColourSlots(c, 5, colour);
  c.p[9].f = spread;
  c.p[10].f = offsetY;
  appendDrawCommand(list, c);
}

void recordFillCircle(ChromeDisplayList& list, float cx, float cy, float radius, ChromeColour colour) {
  if (!visible(colour)) return;
  DrawCommand c{DrawCommandKind::FillCircle, {}};
  // A circle needs only three geometry slots, so its colour starts at 3; the stroked circle puts
  // its width right after the colour, in slot 7.
  c.p[0].f = cx;
  c.p[1].f = cy;
  c.p[2].f = radius;
  setColourSlots(c, 3, colour);
  appendDrawCommand(list, c);
}

void recordStrokeCircle(ChromeDisplayList& list, float cx, float cy, float radius, ChromeColour colour, float width) {
  if (!visible(colour)) return;
  DrawCommand c{DrawCommandKind::StrokeCircle, {}};
  c.p[0].f = cx;
  c.p[1].f = cy;
  c.p[2].f = radius;
  setColourSlots(c, 3, colour);
  c.p[7].f = width;
  appendDrawCommand(list, c);
}

void recordLine(ChromeDisplayList& list, float x1, float y1, float x2, float y2, ChromeColour colour, float width) {
  if (!visible(colour)) return;
  DrawCommand c{DrawCommandKind::Line, {}};
  c.p[0].f = x1;
  c.p[1].f = y1;
  c.p[2].f = x2;
  c.p[3].f = y2;
  setColourSlots(c, 4, colour);
  c.p[8].f = width;
  appendDrawCommand(list, c);
}

// Draws one line of text clipped to the box and centred vertically. Text that is too wide is cut
// at a code-point boundary and given an ellipsis, and the result is measured again for its
// position. Empty text or a tiny box records nothing, not even the clip pair.
void drawFittedText(ChromeDisplayList& list, ChromeTextCache* text, std::string_view utf8, ChromeRect box,
                    ChromeColour colour, TextStyle style, bool centred) {
  const float boxWidth = box.right - box.left;
  const float boxHeight = box.bottom - box.top;
  if (utf8.empty() || boxWidth <= 6 || boxHeight <= 2) return;

  char fitted[kFittedPrefixCap + 3];
  std::string_view chosen = utf8;
  if (boxWidth < textWidth(text, utf8, style)) {
    const float ellipsisWidth = textWidth(text, kEllipsis, style);
    // If the box has no room beyond the ellipsis, the ellipsis stands alone and the clip trims
    // what sticks out.
    if (boxWidth <= ellipsisWidth) {
      chosen = kEllipsis;
    } else {
      // The prefix may use only what the ellipsis leaves: in a box 100 wide with an ellipsis of
      // 10, it must fit in 90.
      const std::size_t prefix = fittingPrefix(text, utf8, style, boxWidth - ellipsisWidth);
      std::memcpy(fitted, utf8.data(), prefix);
      std::memcpy(fitted + prefix, kEllipsis.data(), kEllipsis.size());
      chosen = {fitted, prefix + kEllipsis.size()};
    }
  }

  // These estimates stand when the text cannot be measured; at size 12.5 the line height is 16.5.
  float width = style.size * static_cast<float>(chosen.size()) * 0.55f;
  float lineHeight = style.size * 1.32f;
  TextLayoutMetrics metrics{};
  if (measureText(text, chosen, style, metrics)) {
    width = metrics.width;
    // A measured height counts as at least 1.25 times the text size, and NaN as exactly that,
    // because NaN would otherwise be able to reach the vertical position.
    lineHeight = std::isnan(metrics.height) ? style.size * 1.25f : std::max(style.size * 1.25f, metrics.height);
  }

  appendDrawCommand(list, rectCommand(DrawCommandKind::PushClip, box));
  if (visible(colour)) {
    auto offset = appendText(list, chosen);
    // The command refers to the text by the returned offset and its length in bytes, not by a
    // pointer. Without an offset the text command is skipped, yet the clip pushed above is still
    // popped below.
    if (offset) {
      DrawCommand c{DrawCommandKind::Text, {}};
      c.p[0].f = centred ? box.left + (boxWidth - width) / 2 : box.left;
      c.p[1].f = box.top + (boxHeight - lineHeight) / 2;
      c.p[2].f = 0;
      setColourSlots(c, 3, colour);
      setTextStyleSlots(c, 7, style);
      c.p[9].u = *offset;
      c.p[10].u = static_cast<std::uint32_t>(chosen.size());
      appendDrawCommand(list, c);
    }
  }
  appendDrawCommand(list, DrawCommand{DrawCommandKind::PopClip, {}});
}

void drawToolbarButton(ChromeDisplayList& list, const ChromePaintInput& input, const ChromeTheme& theme,
                       ChromeIcon icon, float x, float y, float width, float height, float iconSize, bool enabled) {
  // A disabled button keeps the faint colour and does not react to the pointer.
  ChromeColour colour = enabled ? theme.textSecondary : theme.textTertiary;
  if (enabled && inside(input, x, y, width, height)) {
    recordFillRect(list, {x, y, x + width, y + height}, hoverColour(theme), theme.radiusSmall);
    colour = theme.textPrimary;
  }
  drawIcon(list, icon, x + width / 2, y + height / 2, iconSize, colour);
}

// The order makes the shape: a full disc, a second disc in the background's colour that bites into
// it, then a small dot. The caller must pass as cutOut the colour that lies behind the mark. At
// size 65 the radii are 32.5, 26.325 and 5.8.
void recordLogoMark(ChromeDisplayList& list, float x, float y, float size, ChromeColour cutOut, ChromeColour mark) {
  const float half = size / 2;
  if (half > 0) recordFillCircle(list, x + half, y + half, half, mark);
  const float bite = 0.405f * size;
  if (bite > 0) recordFillCircle(list, x + 0.37f * size + bite, y - 0.1f * size + bite, bite, cutOut);
  const float r = 0.08f * size + 0.6f;
  if (r > 0) recordFillCircle(list, x + 0.76f * size + r, y + 0.12f * size + r, r, mark);
}

void recordChrome(ChromeDisplayList& list, ChromeTextCache* text, const ChromePaintInput& input,
                  ChromeQueries& queries) {
  const ChromeTheme& theme = chromeThemeFor(input.darkPalette != 0);
  ChromeRecording frame{list, text, input, theme, queries};
  const auto w = static_cast<float>(input.clientWidthDip);
  const auto h = static_cast<float>(input.clientHeightDip);
  // Full screen paints one plain surface and leaves out every other part, including the top bar.
  if (input.fullScreen) {
    recordFillRect(list, {0, 0, w, h}, theme.surface, 0);
    return;
  }
  const float left = input.focusMode ? 8.0f : 280.0f;
  const float top = input.bookmarkBarShown ? 80.0f : 48.0f;
  // The size is clamped before the origin is added back, so a small window gives an empty card,
  // not an inverted one: with w = 200 and left = 280 the width is 0 and right equals left.
  const ChromeRect card{left, top, std::max(w - left - 8, 0.0f) + left, std::max(h - top - 8, 0.0f) + top};

  // The parts are recorded from back to front, so the card precedes the top bar and the page
  // content that belongs on it.
  if (!input.focusMode) recordTabSidebar(frame, h);
  if (input.bookmarkBarShown) recordBookmarksStrip(frame, w);

  recordShadow(list, card, 12, withAlpha(theme.shadow, 0.3f), 8, 2);
  recordFillRect(list, card, theme.surface, 12);
  recordStrokeRect(list, card, theme.border, 12, 1);

  recordTopBar(frame, left, w);

  if (input.blankTabMode) {
    recordNewTabPage(frame, w, h);
  } else if (activeTabHas(queries, kTabLoading)) {
    // The loading bar is a fixed strip 88 wide just inside the card's top edge and does not show
    // progress. A blank tab shows the new-tab page instead, even if it is loading.
    recordFillRect(list, {left + 12, top + 1, left + 100, top + 3.5f}, theme.accent, 1.25f);
  }
}

}  // namespace vell
