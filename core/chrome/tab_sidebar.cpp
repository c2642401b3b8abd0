// The vertical tab sidebar: header, search field, section heading, the
// scrolling rows of group headers and tabs, and the bottom bar. Its row
// geometry is the one the shell hit-tests (chrome_layout).
#include <algorithm>
#include <cstdio>

#include "core/chrome/chrome_icons.h"
#include "core/chrome/chrome_layout.h"
#include "core/chrome/chrome_record.h"
#include "core/tab_table.h"

namespace vell {
namespace {

// The fields are size, weight index, monospace and wrap, so the product name is 14.5 DIP at weight
// 400 + 2 × 100 = 600. Only the key cap is monospace, and none of these styles wrap.
constexpr TextStyle kProductNameStyle{14.5f, 2, 0, 0};
constexpr TextStyle kPrivateBadgeStyle{11.0f, 1, 0, 0};
constexpr TextStyle kPlaceholderStyle{13.0f, 0, 0, 0};
constexpr TextStyle kKeyCapStyle{11.0f, 1, 1, 0};
constexpr TextStyle kSectionHeadingStyle{12.0f, 2, 0, 0};
constexpr TextStyle kMemberCountStyle{11.0f, 1, 0, 0};
constexpr float kRowLeft = 12;
constexpr float kRowRight = 268;

// Half-open on the right and bottom, so rectangles that share an edge cannot both claim the
// pointer: with x 12 and width 256, 267 is inside and 268 is not.
bool inside(const ChromePaintInput& input, float x, float y, float width, float height) {
  const auto mx = static_cast<float>(input.mouseX);
  const auto my = static_cast<float>(input.mouseY);
  return x <= mx && mx < x + width && y <= my && my < y + height;
}

// Records back to front, because a later command paints over an earlier one: the key cap has to
// follow the search field it sits on.
void recordHeader(ChromeRecording& frame) {
  const ChromeTheme& theme = frame.theme;
  ChromeDisplayList& list = frame.list;
  recordLogoMark(list, 17, 15, 20, windowBackground(theme), theme.accent);
  drawFittedText(list, frame.text, "VellBrowser", {45, 0, 195, 48}, theme.textPrimary, kProductNameStyle, false);
  if (frame.input.privateWindow) {
    recordFillRect(list, {218, 14, 266, 34}, accentTint(theme), theme.radiusPill);
    drawFittedText(list, frame.text, "隐私", {218, 14, 266, 34}, theme.accent, kPrivateBadgeStyle, true);
  }

  // This takes a width and height where the drawing calls take edges: 12 + 256 = 268 and 50 + 34 =
  // 84 give the box filled below.
  const bool hovered = inside(frame.input, 12, 50, 256, 34);
  recordFillRect(list, {12, 50, 268, 84}, hovered ? theme.surface : theme.field, theme.radiusMedium);
  recordStrokeRect(list, {12, 50, 268, 84}, hovered ? theme.borderStrong : theme.border, theme.radiusMedium, 1);
  recordStrokeCircle(list, 29.125f, 66.125f, 3.7917f, theme.textSecondary, 1.05f);
  recordLine(list, 31.925f, 68.925f, 34.6667f, 71.6667f, theme.textSecondary, 1.05f);
  drawFittedText(list, frame.text, "搜索或输入网址", {45, 50, 192, 84}, theme.textSecondary, kPlaceholderStyle, false);

  recordFillRect(list, {211, 57, 260, 77}, windowBackground(theme), theme.radiusSmall - 1);
  recordStrokeRect(list, {211, 57, 260, 77}, theme.border, theme.radiusSmall - 1, 1);
  drawFittedText(list, frame.text, "Ctrl K", {211, 57, 260, 77}, theme.textTertiary, kKeyCapStyle, true);

  const std::uint64_t selected = frame.queries.selectedTabTotal();
  if (selected > 0) {
    char heading[64];
    // The fixed text takes 20 bytes in UTF-8 and a 64-bit count at most 20 digits, so 40 bytes and
    // the terminator fit in 64. The returned length can therefore serve as the view's length
    // without a truncation test.
    const int length = std::snprintf(heading, sizeof heading, "已选择 %llu 个标签", static_cast<unsigned long long>(selected));
    drawFittedText(list, frame.text, {heading, static_cast<std::size_t>(length)}, {20, 92, 180, 122}, theme.accent,
                   kSectionHeadingStyle, false);
  } else {
    drawFittedText(list, frame.text, "标签页", {20, 92, 180, 122}, theme.textSecondary, kSectionHeadingStyle, false);
  }
  drawToolbarButton(list, frame.input, theme, ChromeIcon::Plus, 236, 92, 30, 29, 15, true);
  recordFillRect(list, {12, 125, 268, 126}, theme.border, 0);
}

void recordGroupHeader(ChromeRecording& frame, const TabStripRow& row, float y, bool hovered) {
  const ChromeTheme& theme = frame.theme;
  ChromeDisplayList& list = frame.list;
  const ChromeColour colour = groupColour(theme, row.colour);
  // The index is tested before tabIdAt uses it. A header is the target through the id of the tab
  // its row refers to, and only while the drop goes into a group; otherwise recordTabSidebar draws
  // an insertion marker.
  const bool dropTarget = frame.input.dropIntoGroup && row.tabIndex < frame.queries.tabCount() &&
                          frame.input.dropTargetTabId == frame.queries.tabIdAt(row.tabIndex);
  const ChromeRect box{kRowLeft, y, kRowRight, y + 34};
  // The first match wins: a drop target that is also active or hovered still gets the accent tint,
  // and the outline below gives it the same precedence.
  const ChromeColour fill = dropTarget      ? accentTint(theme)
                            : row.active    ? theme.surface
                            : hovered       ? hoverColour(theme)
                                            : theme.field;
  recordFillRect(list, box, fill, theme.radiusMedium);
  if (row.active || dropTarget) recordStrokeRect(list, box, dropTarget ? theme.accent : theme.border, theme.radiusMedium, 1);
  recordFillRect(list, {13, y + 6, 16, y + 28}, colour, 1.5f);
  drawIcon(list, row.collapsed ? ChromeIcon::ChevronRight : ChromeIcon::ChevronDown, 31, y + 17, 13, colour);
  drawFittedText(list, frame.text, frame.queries.tabGroupName(row.groupId), {46, y, 223, y + 34}, theme.textPrimary,
                 kPlaceholderStyle, false);
  recordFillRect(list, {234, y + 7, 260, y + 27}, windowBackground(theme), theme.radiusPill);
  char count[16];
  // A 32-bit count has at most 10 digits, so 16 bytes hold it with its terminator.
  const int length = std::snprintf(count, sizeof count, "%u", row.memberCount);
  drawFittedText(list, frame.text, {count, static_cast<std::size_t>(length)}, {234, y + 7, 260, y + 27},
                 theme.textSecondary, kMemberCountStyle, true);
}

void recordPinGlyph(ChromeDisplayList& list, float cx, float cy, ChromeColour colour) {
  recordLine(list, cx - 3.5f, cy - 3.5f, cx + 3.5f, cy - 3.5f, colour, 1.6f);
  recordLine(list, cx, cy - 3.5f, cx, cy + 4.5f, colour, 1.6f);
  recordLine(list, cx - 4, cy + 0.5f, cx + 4, cy + 0.5f, colour, 1.6f);
}

// Only the vertical centre is passed. The glyph's x is fixed at 222 to 233, the space recordTabRow
// frees by ending a muted title at 215 instead of 235.
void recordMutedGlyph(ChromeDisplayList& list, float cy, ChromeColour colour) {
  const ChromePoint speaker[6] = {{222, cy - 2}, {224.5f, cy - 2}, {227.5f, cy - 4.5f},
                                  {227.5f, cy + 4.5f}, {224.5f, cy + 2}, {222, cy + 2}};
  // Read before appendPoints advances the count; afterwards it would give the end of the run, not
  // its first point.
  const auto first = static_cast<std::uint32_t>(list.pointCount);
  // On failure nothing was appended and a command would refer to points that do not exist, so the
  // outline is left out and the cross is still drawn.
  if (appendPoints(list, speaker, 6)) {
    DrawCommand c{DrawCommandKind::Polyline, {}};
    c.p[0].u = first;
    c.p[1].u = 6;
    // The four channels fill slots 2 to 5, which is why the next value goes into slot 6.
    setColourSlots(c, 2, colour);
    c.p[6].f = 1.3f;
    c.p[7].u = 1;
    if (colour.a > 0.001f) appendDrawCommand(list, c);
  }
  recordLine(list, 229.5f, cy - 2.2f, 233, cy + 2.2f, colour, 1.4f);
  recordLine(list, 233, cy - 2.2f, 229.5f, cy + 2.2f, colour, 1.4f);
}

void recordTabRow(ChromeRecording& frame, const TabStripRow& row, float y, bool hovered) {
  const ChromeTheme& theme = frame.theme;
  ChromeDisplayList& list = frame.list;
  ChromeQueries& queries = frame.queries;
  // The queries below go by this index, so a row whose tab is past the end of the table is left
  // blank.
  if (row.tabIndex >= queries.tabCount()) return;
  const std::uint32_t status = queries.tabStatusBits(row.tabIndex);
  const bool active = row.active != 0;
  const bool dragged = frame.input.tabDragActive && queries.tabIdAt(row.tabIndex) == frame.input.draggedTabId;
  const bool selected = (status & kTabSelected) != 0;
  const bool pinned = (status & kTabPinned) != 0;
  // A grouped tab starts at 24 instead of 12, which leaves room for the group's colour bar at 17
  // to 19; the right edge stays put.
  const float left = kRowLeft + (row.groupId != 0 ? 12.0f : 0.0f);
  const ChromeRect box{left, y, kRowRight, y + 34};

  if (hovered || active || dragged || selected) {
    const ChromeColour fill = selected || dragged ? accentTint(theme) : active ? theme.surface : hoverColour(theme);
    // Recorded before the fill, so that the row is painted over the shadow and not under it.
    if (active && !selected && !dragged) recordShadow(list, box, theme.radiusMedium, withAlpha(theme.shadow, 0.35f), 4, 1);
    recordFillRect(list, box, fill, theme.radiusMedium);
    if (active) recordStrokeRect(list, box, theme.border, theme.radiusMedium, 1);
  }
  if (row.groupId != 0) recordFillRect(list, {17, y, 19, y + 35}, groupColour(theme, row.colour), 1);
  if (active) recordFillRect(list, {left + 1, y + 7, left + 4, y + 27}, theme.accent, 1.5f);
  if (selected) recordFillRect(list, {263, y + 8, 265, y + 26}, theme.accent, 1);

  // These are separate bits and may be set together, so the order decides: a broken tab that is
  // also loading shows the danger colour.
  const ChromeColour statusColour = (status & kTabBroken)    ? theme.danger
                                    : (status & kTabDormant) ? theme.textTertiary
                                    : (status & kTabLoading) ? theme.warning
                                                             : theme.accent;
  recordFillRect(list, {left + 11, y + 8, left + 29, y + 26}, active ? accentTint(theme) : theme.field, 5);
  // The centre of the tile just drawn, midway between left + 11 and left + 29, and between y + 8
  // and y + 26.
  const float cx = left + 20;
  const float cy = y + 17;
  if (pinned) recordPinGlyph(list, cx, cy, statusColour); else recordFillCircle(list, cx, cy, 3.2f, statusColour);

  const bool muted = (status & (kTabMuted | kTabViewMuted)) != 0;
  std::string_view title = queries.tabDisplayTitle(row.tabIndex);
  if (title.empty()) title = "标签页";
  drawFittedText(list, frame.text, title, {left + 38, y, 235.0f - (muted ? 20.0f : 0.0f), y + 34},
                 active || selected ? theme.textPrimary : theme.textSecondary, TextStyle{13.0f, active ? std::uint8_t{1} : std::uint8_t{0}, 0, 0}, false);
  if (muted) recordMutedGlyph(list, cy, theme.textSecondary);
  // The button starts at 239, past the title's limit of 235, so its appearance on hover does not
  // change how the title is fitted.
  if (hovered && !pinned) drawToolbarButton(list, frame.input, theme, ChromeIcon::Close, 239, y + 3, 25, 28, 12, true);
}

}  // namespace

void recordTabSidebar(ChromeRecording& frame, float height) {
  const ChromeTheme& theme = frame.theme;
  const ChromePaintInput& input = frame.input;
  recordHeader(frame);

  // The rows drawn are the rows the shell hit-tests.
  const float available = height - 191;
  // The count is taken from the height cut to a whole number, so 700.9 gives as many rows as 700.
  const auto visibleRows = static_cast<std::uint64_t>(visibleTabRowCount(static_cast<int>(height)));
  for (std::uint64_t r = 0; r < visibleRows; ++r) {
    const std::uint64_t index = input.tabScrollOffset + r;
    // The first test catches an unsigned sum that wrapped round to a small index. All three come
    // before tabRows is read, so a scroll offset past the end of the list draws no rows.
    if (index < input.tabScrollOffset || index >= input.tabRowCount || index >= kMaxTabStripRows) break;
    const TabStripRow& row = input.tabRows[index];
    // Placed by position in the view, not by index, so scrolling moves whole rows: at offset 5,
    // the row with index 5 sits at kTabRowTop.
    const float y = static_cast<float>(kTabRowTop + kTabRowPitch * static_cast<int>(r));
    const bool hovered = inside(input, kRowLeft, y, kRowRight - kRowLeft, kTabRowHeight);
    if (row.header) recordGroupHeader(frame, row, y, hovered); else recordTabRow(frame, row, y, hovered);
  }

  // Id 0 means there is no target. A drop into a group is shown by the group header's own
  // highlight instead.
  if (input.dropTargetTabId != 0 && !input.dropIntoGroup) {
    const auto m = static_cast<float>(input.insertionMarkerY);
    recordFillRect(frame.list, {16, m, 264, m + 3}, theme.accent, 1.5f);
  }
  // Having more rows than fit also keeps the divisor above 0. At height 591 available is 400, so
  // with 40 rows and offset 10 the thumb starts at 134 + 10 × 400 / 40 = 234.
  if (input.tabRowCount > visibleRows && available > 0) {
    const auto rows = static_cast<float>(input.tabRowCount);
    const float top = 134 + static_cast<float>(input.tabScrollOffset) * available / rows;
    // The thumb's share of the track is the visible share of the rows. With 10 of 1,000 rows
    // visible in 400 that would be 4, so it is raised to 16.
    const float size = std::max(static_cast<float>(visibleRows) * available / rows, 16.0f);
    recordFillRect(frame.list, {267, top, 270, top + size}, theme.borderStrong, 1.5f);
  }
  recordFillRect(frame.list, {12, height - 48, 268, height - 47}, theme.border, 0);
  const float barY = height - 41;
  drawToolbarButton(frame.list, input, theme, ChromeIcon::FourSquares, 14, barY, 32, 31, 15, true);
  drawToolbarButton(frame.list, input, theme, ChromeIcon::Layers, 51, barY, 32, 31, 15, true);
  drawToolbarButton(frame.list, input, theme, ChromeIcon::More, 88, barY, 32, 31, 15, true);
}

}  // namespace vell
