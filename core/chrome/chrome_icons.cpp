/*
 * Turns an icon id into display-list commands for line art designed on a 24 by 24 grid. drawIcon
 * checks the id, skips icons that would not be seen and gives recordIcon a fresh pen; the switch
 * there describes each shape in grid units. The pen scales and moves these to the target. Lines,
 * circles, arcs and rectangles become commands at once, while outlines gather in the pen's point
 * buffer until a flush turns them into one polyline. Flushing also empties the buffer, so one icon
 * can hold several outlines.
 */
#include "core/chrome/chrome_icons.h"

#include <cmath>
#include <initializer_list>

#include "common/defect.h"

namespace vell {
namespace {

constexpr float kPi = 3.14159265358979f;
// The largest outline here is the gear with 8 * 4 = 32 points, so there is room to spare; further
// points would be dropped by the pen without notice.
constexpr std::size_t kPenPointCapacity = 64;
constexpr std::size_t kTablePointLimit = 48;

float radians(float degrees) { return degrees * kPi / 180.0f; }

// The state of one icon being recorded: grid origin, scale, colour, width.
class IconPen {
 public:
  // The given point is the icon's centre, and the pen keeps the top left corner instead. The line
  // width scales with the icon but not below 1: size 15 gives 1.8 * 15 / 24 = 1.125, while size 13
  // would give 0.975 and is raised to 1.
  IconPen(ChromeDisplayList& list, float cx, float cy, float size, ChromeColour colour)
      : list_(list), x0_(cx - size / 2), y0_(cy - size / 2), s_(size / 24), colour_(colour),
        width_(std::fmax(1.8f * (size / 24), 1.0f)) {}

  void line(float x1, float y1, float x2, float y2) {
    if (!(width_ > 0)) return;
    DrawCommand c{DrawCommandKind::Line, {}};
    c.p[0].f = gx(x1); c.p[1].f = gy(y1); c.p[2].f = gx(x2); c.p[3].f = gy(y2);
    setColourSlots(c, 4, colour_);
    c.p[8].f = width_;
    appendDrawCommand(list_, c);
  }

  void circle(float cx, float cy, float r) {
    if (!(r * s_ > 0) || !(width_ > 0)) return;
    DrawCommand c{DrawCommandKind::StrokeCircle, {}};
    c.p[0].f = gx(cx); c.p[1].f = gy(cy); c.p[2].f = r * s_;
    setColourSlots(c, 3, colour_);
    c.p[7].f = width_;
    appendDrawCommand(list_, c);
  }

  void dot(float cx, float cy, float r) {
    if (!(r * s_ > 0)) return;
    DrawCommand c{DrawCommandKind::FillCircle, {}};
    c.p[0].f = gx(cx); c.p[1].f = gy(cy); c.p[2].f = r * s_;
    setColourSlots(c, 3, colour_);
    appendDrawCommand(list_, c);
  }

  // Angles come in degrees and are stored in radians. The end may pass 360, as in 270 to 450 for
  // the second person's head, which keeps the sweep rising.
  void arc(float cx, float cy, float r, float a0, float a1) {
    if (!(r * s_ > 0) || !(width_ > 0)) return;
    DrawCommand c{DrawCommandKind::Arc, {}};
    c.p[0].f = gx(cx); c.p[1].f = gy(cy); c.p[2].f = r * s_;
    c.p[3].f = radians(a0); c.p[4].f = radians(a1);
    setColourSlots(c, 5, colour_);
    c.p[9].f = width_;
    appendDrawCommand(list_, c);
  }

  // Takes a corner and a size but stores four edges; the corner radius is in grid units too and so
  // is scaled with the rest.
  void roundRect(float x, float y, float w, float h, float r) {
    if (!(width_ > 0)) return;
    DrawCommand c{DrawCommandKind::StrokeRect, {}};
    c.p[0].f = gx(x); c.p[1].f = gy(y); c.p[2].f = gx(x + w); c.p[3].f = gy(y + h);
    setColourSlots(c, 4, colour_);
    c.p[8].f = r * s_;
    c.p[9].f = width_;
    appendDrawCommand(list_, c);
  }

  // A polyline through grid points from the icon table.
  void polyline(std::initializer_list<ChromePoint> gridPoints, bool closed) {
    // The limit of 48 lies below the buffer's 64, so a complete table outline fits as long as the
    // buffer was empty before it.
    check(gridPoints.size() >= 2 && gridPoints.size() <= kTablePointLimit, "icon polyline point count");
    for (const ChromePoint& p : gridPoints) point(p.x, p.y);
    flush(closed);
  }

  // Points are stored already scaled and moved, so flush can hand the buffer over as it is.
  void point(float x, float y) {
    if (count_ < kPenPointCapacity) buffer_[count_++] = {gx(x), gy(y)};
  }

  void arcPoints(float cx, float cy, float r, float a0, float a1) {
    // Thirteen points make twelve equal steps with both ends included: 180 to 360 moves by 15
    // degrees and reaches 270, the top of the circle, at k = 6. The end angle may be the smaller
    // one, which walks the arc backwards.
    for (int k = 0; k <= 12 && count_ < kPenPointCapacity; ++k) {
      const float a = radians(a0 + (a1 - a0) * static_cast<float>(k) / 12.0f);
      point(cx + r * std::cos(a), cy + r * std::sin(a));
    }
  }

  void flush(bool closed) {
    if (count_ >= 2 && width_ > 0) {
      // The start index has to be read before appendPoints adds this run, because the command
      // finds its points by first index and count. If the points cannot be added, no command is
      // recorded that would refer to them.
      const std::uint32_t first = static_cast<std::uint32_t>(list_.pointCount);
      if (appendPoints(list_, buffer_, count_)) {
        DrawCommand c{DrawCommandKind::Polyline, {}};
        c.p[0].u = first;
        c.p[1].u = static_cast<std::uint32_t>(count_);
        setColourSlots(c, 2, colour_);
        c.p[6].f = width_;
        c.p[7].u = closed ? 1 : 0;
        appendDrawCommand(list_, c);
      }
    }
    // This happens even when nothing was drawn, so that leftover points do not join the next
    // outline.
    count_ = 0;
  }

  // Goes straight to the list's points without the pen's buffer, so points waiting for a flush are
  // not disturbed. The shape is filled and needs no line width.
  void fillTriangle(ChromePoint a, ChromePoint b, ChromePoint c3) {
    const ChromePoint points[3] = {{gx(a.x), gy(a.y)}, {gx(b.x), gy(b.y)}, {gx(c3.x), gy(c3.y)}};
    const std::uint32_t first = static_cast<std::uint32_t>(list_.pointCount);
    if (!appendPoints(list_, points, 3)) return;
    DrawCommand c{DrawCommandKind::FillPolygon, {}};
    c.p[0].u = first;
    c.p[1].u = 3;
    setColourSlots(c, 2, colour_);
    appendDrawCommand(list_, c);
  }

 private:
  // For size 15 centred at 100 the origin is 92.5 and the scale 0.625, so grid 12 lands on 92.5 +
  // 7.5 = 100, the centre again.
  float gx(float x) const { return x0_ + s_ * x; }
  float gy(float y) const { return y0_ + s_ * y; }

  ChromeDisplayList& list_;
  float x0_, y0_, s_;
  ChromeColour colour_;
  float width_;
  ChromePoint buffer_[kPenPointCapacity];
  std::size_t count_ = 0;
};

constexpr bool kOpen = false;
constexpr bool kClosed = true;

// Each of the eight teeth takes 45 degrees and four points: up from radius 7.2 to 9.6, across, and
// down again. Tooth 0 ends at 18.5 degrees and tooth 1 starts at 26.5, and the straight line
// between them forms the valley.
void gearIcon(IconPen& pen) {
  for (int i = 0; i < 8; ++i) {
    const float b = 45.0f * static_cast<float>(i);
    const float angles[4] = {b - 18.5f, b - 9.0f, b + 9.0f, b + 18.5f};
    const float radii[4] = {7.2f, 9.6f, 9.6f, 7.2f};
    for (int k = 0; k < 4; ++k) {
      pen.point(12 + radii[k] * std::cos(radians(angles[k])), 12 + radii[k] * std::sin(radians(angles[k])));
    }
  }
  pen.flush(kClosed);
  pen.circle(12, 12, 3);
}

void sunIcon(IconPen& pen) {
  pen.circle(12, 12, 4);
  // The rays run from radius 7 to 9.5, which leaves a gap of 3 around the disc's outline at radius
  // 4.
  for (int i = 0; i < 8; ++i) {
    const float a = radians(45.0f * static_cast<float>(i));
    pen.line(12 + 7 * std::cos(a), 12 + 7 * std::sin(a), 12 + 9.5f * std::cos(a), 12 + 9.5f * std::sin(a));
  }
}

void chipIcon(IconPen& pen) {
  pen.roundRect(6, 6, 12, 12, 2);
  pen.roundRect(9.5f, 9.5f, 5, 5, 0.5f);
  // Each pass draws one pin on all four sides, so the two values give eight pins that just touch
  // the body's edges at 6 and 18.
  for (float v : {9.5f, 14.5f}) {
    pen.line(v, 2.5f, v, 6);
    pen.line(v, 18, v, 21.5f);
    pen.line(2.5f, v, 6, v);
    pen.line(18, v, 21.5f, v);
  }
}

// Grid coordinates grow to the right and downwards, so 90 degrees points down and 270 up. A case
// that uses point or arcPoints must end its outline with a flush, or those points are never drawn;
// polyline flushes by itself.
void recordIcon(IconPen& pen, ChromeIcon icon) {
  switch (icon) {
    case ChromeIcon::Check: pen.polyline({{5, 12.5f}, {10, 17.5f}, {19.5f, 7}}, kOpen); break;
    case ChromeIcon::Close: pen.line(6, 6, 18, 18); pen.line(18, 6, 6, 18); break;
    case ChromeIcon::Plus: pen.line(12, 5, 12, 19); pen.line(5, 12, 19, 12); break;
    case ChromeIcon::Minus: pen.line(5, 12, 19, 12); break;
    case ChromeIcon::ChevronDown: pen.polyline({{6, 9}, {12, 15}, {18, 9}}, kOpen); break;
    case ChromeIcon::ChevronUp: pen.polyline({{6, 15}, {12, 9}, {18, 15}}, kOpen); break;
    case ChromeIcon::ChevronLeft: pen.polyline({{15, 6}, {9, 12}, {15, 18}}, kOpen); break;
    case ChromeIcon::ChevronRight: pen.polyline({{9, 6}, {15, 12}, {9, 18}}, kOpen); break;
    case ChromeIcon::ArrowLeft: pen.line(19, 12, 5, 12); pen.polyline({{11, 6}, {5, 12}, {11, 18}}, kOpen); break;
    case ChromeIcon::ArrowRight: pen.line(5, 12, 19, 12); pen.polyline({{13, 6}, {19, 12}, {13, 18}}, kOpen); break;
    case ChromeIcon::ArrowUp: pen.line(12, 19, 12, 5); pen.polyline({{6, 11}, {12, 5}, {18, 11}}, kOpen); break;
    case ChromeIcon::ArrowDown: pen.line(12, 5, 12, 19); pen.polyline({{6, 13}, {12, 19}, {18, 13}}, kOpen); break;
    case ChromeIcon::Search: pen.circle(10.5f, 10.5f, 6.5f); pen.line(15.3f, 15.3f, 20, 20); break;
    case ChromeIcon::Home:
      pen.polyline({{3.5f, 10.5f}, {12, 3.5f}, {20.5f, 10.5f}}, kOpen);
      pen.polyline({{5.5f, 9}, {5.5f, 20}, {18.5f, 20}, {18.5f, 9}}, kOpen);
      pen.polyline({{10, 20}, {10, 14}, {14, 14}, {14, 20}}, kOpen);
      break;
    case ChromeIcon::Gear: gearIcon(pen); break;
    case ChromeIcon::Person: pen.circle(12, 8, 4); pen.arc(12, 21, 7.5f, 200, 340); break;
    case ChromeIcon::TwoPersons:
      pen.circle(9, 8, 3.5f);
      pen.arc(9, 20.5f, 6.5f, 200, 340);
      // Only the right half of the second head is drawn, so that person seems to stand behind the
      // first.
      pen.arc(16, 8, 3.5f, 270, 450);
      pen.arc(16.5f, 20.5f, 5.5f, 250, 340);
      break;
    case ChromeIcon::Bell:
      pen.point(4.5f, 17); pen.point(6, 15);
      // The dome runs from (6, 10) over (12, 4) to (18, 10). The outline's straight parts come
      // from the points before and after it, and closing the outline draws the rim along y = 17.
      pen.arcPoints(12, 10, 6, 180, 360);
      pen.point(18, 15); pen.point(19.5f, 17);
      pen.flush(kClosed);
      pen.arc(12, 17.2f, 2.6f, 15, 165);
      break;
    case ChromeIcon::Sun: sunIcon(pen); break;
    case ChromeIcon::Crescent:
      pen.arcPoints(12, 12, 8.5f, 10, 260);
      // The inner edge runs backwards, from 218.6 down to 51.4 degrees, so that it starts where
      // the outer arc ended, near (10.5, 3.6), and comes back to that arc's start near (20.4,
      // 13.5). Changing a centre or radius means working out these angles again.
      pen.arcPoints(16, 8, 7, 218.6f, 51.4f);
      pen.flush(kClosed);
      break;
    case ChromeIcon::Information: pen.circle(12, 12, 9); pen.line(12, 11, 12, 16.5f); pen.dot(12, 7.8f, 1.1f); break;
    case ChromeIcon::Warning:
      pen.polyline({{12, 3.5f}, {21, 19.5f}, {3, 19.5f}}, kClosed);
      pen.line(12, 9.5f, 12, 13.5f);
      pen.dot(12, 16.4f, 1.1f);
      break;
    case ChromeIcon::Success:
      pen.circle(12, 12, 9);
      pen.polyline({{8, 12.3f}, {11, 15.2f}, {16.2f, 9.4f}}, kOpen);
      break;
    case ChromeIcon::Error: pen.circle(12, 12, 9); pen.line(9, 9, 15, 15); pen.line(15, 9, 9, 15); break;
    case ChromeIcon::Menu: pen.line(4, 6.5f, 20, 6.5f); pen.line(4, 12, 20, 12); pen.line(4, 17.5f, 20, 17.5f); break;
    case ChromeIcon::More: pen.dot(6, 12, 1.5f); pen.dot(12, 12, 1.5f); pen.dot(18, 12, 1.5f); break;
    case ChromeIcon::Heart:
      pen.point(12, 19.5f); pen.point(5.5f, 11.6f);
      // The two lobes meet in the notch at about (12, 7.7): the left arc ends there at 344 degrees
      // and the right one starts there at 196.
      pen.arcPoints(8.25f, 8.75f, 3.9f, 135, 344);
      pen.arcPoints(15.75f, 8.75f, 3.9f, 196, 405);
      pen.point(12, 19.5f);
      pen.flush(kClosed);
      break;
    case ChromeIcon::Star:
      // Ten points alternate between radius 9.5 and radius 4.2 around (12, 12.8), beginning with
      // the top tip at 12.8 - 9.5 = 3.3.
      pen.polyline({{12, 3.3f}, {14.4687f, 9.4021f}, {21.035f, 9.8643f}, {15.9944f, 14.0979f}, {17.584f, 20.4857f},
                    {12, 17}, {6.416f, 20.4857f}, {8.0056f, 14.0979f}, {2.965f, 9.8643f}, {9.5313f, 9.4021f}},
                   kClosed);
      break;
    case ChromeIcon::Folder:
      pen.polyline({{3.5f, 6}, {9.5f, 6}, {11.5f, 8}, {20.5f, 8}, {20.5f, 18.5f}, {3.5f, 18.5f}}, kClosed);
      break;
    case ChromeIcon::Document:
      pen.polyline({{6, 3.5f}, {14, 3.5f}, {18.5f, 8}, {18.5f, 20.5f}, {6, 20.5f}}, kClosed);
      pen.polyline({{13.5f, 3.5f}, {13.5f, 8.5f}, {18.5f, 8.5f}}, kOpen);
      break;
    case ChromeIcon::Delete:
      pen.line(4, 6.5f, 20, 6.5f);
      pen.polyline({{9, 6.5f}, {9, 4}, {15, 4}, {15, 6.5f}}, kOpen);
      pen.polyline({{6, 6.5f}, {7, 20}, {17, 20}, {18, 6.5f}}, kOpen);
      pen.line(10, 10.5f, 10, 16);
      pen.line(14, 10.5f, 14, 16);
      break;
    case ChromeIcon::Edit:
      pen.polyline({{4.5f, 19.5f}, {5, 15.5f}, {15.5f, 5}, {19, 8.5f}, {8.5f, 19}}, kClosed);
      pen.line(13.5f, 7, 17, 10.5f);
      break;
    case ChromeIcon::Copy:
      pen.roundRect(8.5f, 8.5f, 12, 12, 2);
      pen.polyline({{5.5f, 15.5f}, {3.5f, 15.5f}, {3.5f, 3.5f}, {15.5f, 3.5f}, {15.5f, 5.5f}}, kOpen);
      break;
    case ChromeIcon::Download:
      pen.line(12, 4, 12, 15);
      pen.polyline({{7, 10}, {12, 15}, {17, 10}}, kOpen);
      pen.polyline({{4, 15.5f}, {4, 20}, {20, 20}, {20, 15.5f}}, kOpen);
      break;
    case ChromeIcon::Upload:
      pen.line(12, 15, 12, 4);
      pen.polyline({{7, 9}, {12, 4}, {17, 9}}, kOpen);
      pen.polyline({{4, 15.5f}, {4, 20}, {20, 20}, {20, 15.5f}}, kOpen);
      break;
    case ChromeIcon::Reload:
      // At -45 degrees the arc starts near (17.3, 6.7), which is the corner of the arrowhead
      // below; the two must move together.
      pen.arc(12, 12, 7.5f, -45, 225);
      pen.polyline({{17.3f, 3.6f}, {17.3f, 6.7f}, {14.2f, 6.7f}}, kOpen);
      break;
    case ChromeIcon::Eye:
      // Both lids have radius 11.525 and are centred 6.525 below and above the middle. They meet
      // at about (2.5, 12) and (21.5, 12), and the second runs right to left so that the outline
      // stays in one piece.
      pen.arcPoints(12, 18.525f, 11.525f, 214.5f, 325.5f);
      pen.arcPoints(12, 5.475f, 11.525f, 34.5f, 145.5f);
      pen.flush(kClosed);
      pen.circle(12, 12, 3);
      break;
    case ChromeIcon::Lock:
      pen.roundRect(5, 11, 14, 10, 2);
      // The shackle starts and ends on the body's top edge at y = 11. It stays open because the
      // body already draws that edge.
      pen.point(8, 11);
      pen.arcPoints(12, 7.5f, 4, 180, 360);
      pen.point(16, 11);
      pen.flush(kOpen);
      break;
    case ChromeIcon::FourSquares:
      pen.roundRect(4, 4, 7, 7, 1.5f);
      pen.roundRect(13, 4, 7, 7, 1.5f);
      pen.roundRect(4, 13, 7, 7, 1.5f);
      pen.roundRect(13, 13, 7, 7, 1.5f);
      break;
    case ChromeIcon::List:
      pen.line(9, 6.5f, 20, 6.5f); pen.line(9, 12, 20, 12); pen.line(9, 17.5f, 20, 17.5f);
      pen.dot(4.8f, 6.5f, 1.2f); pen.dot(4.8f, 12, 1.2f); pen.dot(4.8f, 17.5f, 1.2f);
      break;
    case ChromeIcon::Chart:
      pen.polyline({{4, 4}, {4, 20}, {20, 20}}, kOpen);
      pen.line(8.5f, 16, 8.5f, 12); pen.line(12.5f, 16, 12.5f, 8); pen.line(16.5f, 16, 16.5f, 10.5f);
      break;
    case ChromeIcon::Activity:
      pen.polyline({{3, 12}, {7, 12}, {10, 4.5f}, {14, 19.5f}, {17, 12}, {21, 12}}, kOpen);
      break;
    case ChromeIcon::Lightning:
      pen.polyline({{13.5f, 3}, {5, 13.5f}, {11.5f, 13.5f}, {10.5f, 21}, {19, 10.5f}, {12.5f, 10.5f}}, kClosed);
      break;
    case ChromeIcon::SparkleWithPlus:
      pen.polyline({{10, 3.5f}, {11.8f, 8.7f}, {17, 10.5f}, {11.8f, 12.3f}, {10, 17.5f}, {8.2f, 12.3f}, {3, 10.5f},
                    {8.2f, 8.7f}},
                   kClosed);
      pen.line(18, 15, 18, 21);
      pen.line(15, 18, 21, 18);
      break;
    case ChromeIcon::Filter:
      pen.polyline({{3.5f, 5}, {20.5f, 5}, {14, 12.5f}, {14, 19}, {10, 20.5f}, {10, 12.5f}}, kClosed);
      break;
    case ChromeIcon::Calendar:
      pen.roundRect(3.5f, 5, 17, 15.5f, 2);
      pen.line(3.5f, 10, 20.5f, 10); pen.line(8, 3, 8, 7); pen.line(16, 3, 16, 7);
      break;
    case ChromeIcon::Mail:
      pen.roundRect(3, 5.5f, 18, 13, 2);
      pen.polyline({{3.5f, 7}, {12, 13}, {20.5f, 7}}, kOpen);
      break;
    case ChromeIcon::Layers:
      pen.polyline({{12, 3.5f}, {21, 8.5f}, {12, 13.5f}, {3, 8.5f}}, kClosed);
      pen.polyline({{3, 12.5f}, {12, 17.5f}, {21, 12.5f}}, kOpen);
      pen.polyline({{3, 16.5f}, {12, 21.5f}, {21, 16.5f}}, kOpen);
      break;
    case ChromeIcon::Terminal:
      pen.roundRect(3, 4.5f, 18, 15, 2);
      pen.polyline({{7, 9.5f}, {10, 12}, {7, 14.5f}}, kOpen);
      pen.line(12.5f, 15, 16.5f, 15);
      break;
    case ChromeIcon::Palette:
      // The sweep of 300 degrees leaves the lower right open, and the two points after it form the
      // dent there before the outline closes.
      pen.arcPoints(12, 12, 9, 80, 380);
      pen.point(16, 15.5f); pen.point(14.2f, 17.5f);
      pen.flush(kClosed);
      pen.dot(8, 10, 1.3f); pen.dot(12, 7.5f, 1.3f); pen.dot(16, 10, 1.3f);
      break;
    case ChromeIcon::SignOut:
      pen.polyline({{9.5f, 4}, {5, 4}, {5, 20}, {9.5f, 20}}, kOpen);
      pen.line(10, 12, 20, 12);
      pen.polyline({{16, 8}, {20, 12}, {16, 16}}, kOpen);
      break;
    case ChromeIcon::OpenExternally:
      pen.polyline({{11, 5}, {5, 5}, {5, 19}, {19, 19}, {19, 13}}, kOpen);
      pen.line(11, 13, 20, 4);
      pen.polyline({{14, 4}, {20, 4}, {20, 10}}, kOpen);
      break;
    case ChromeIcon::Play: pen.fillTriangle({7.5f, 5}, {7.5f, 19}, {19, 12}); break;
    case ChromeIcon::Pause: pen.line(9, 5.5f, 9, 18.5f); pen.line(15, 5.5f, 15, 18.5f); break;
    case ChromeIcon::Chip: chipIcon(pen); break;
    case ChromeIcon::Globe:
      pen.circle(12, 12, 9);
      pen.line(3, 12, 21, 12);
      // The meridians run between the poles at (12, 3) and (12, 21). This one bulges to x = 5.25 +
      // 11.25 = 16.5, and its mirror image to 18.75 - 11.25 = 7.5.
      pen.arcPoints(5.25f, 12, 11.25f, -53.1f, 53.1f);
      pen.flush(kOpen);
      pen.arcPoints(18.75f, 12, 11.25f, 126.9f, 233.1f);
      pen.flush(kOpen);
      break;
    case ChromeIcon::Chat:
      pen.roundRect(3.5f, 4.5f, 17, 12.5f, 3.5f);
      pen.polyline({{7.5f, 17}, {7.5f, 20.5f}, {11.5f, 17}}, kOpen);
      break;
    case ChromeIcon::Send:
      pen.polyline({{3.5f, 11}, {20.5f, 3.5f}, {13.5f, 20.5f}, {11, 13}}, kClosed);
      pen.line(11, 13, 20.5f, 3.5f);
      break;
  }
}

}  // namespace

void drawIcon(ChromeDisplayList& list, ChromeIcon icon, float cx, float cy, float size, ChromeColour colour) {
  // Checked before the early return, so an id outside the set is caught even for an icon that
  // would not be drawn.
  check(static_cast<std::uint32_t>(icon) < kChromeIconCount, "icon id outside the icon set");
  // Writing the size test as a negation refuses NaN as well as zero and negative sizes.
  if (colour.a <= 0.001f || !(size > 0)) return;
  // A new pen for each icon means that the point buffer starts empty.
  IconPen pen(list, cx, cy, size, colour);
  recordIcon(pen, icon);
}

}  // namespace vell
