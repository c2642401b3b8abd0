/*
 * Turns recorded draw commands into Direct2D calls, reading each command's operands from numbered
 * slots whose meaning depends on its kind. replayDisplayList walks the list and replayCommand
 * picks the drawing: simple shapes are drawn in place, while gradients, paths, text and bitmaps go
 * through helpers. Flat colours share the single solid brush of the replay target, recoloured just
 * before use; gradient brushes and path geometries live for one command. When a path or gradient
 * can't be created, that command draws nothing and the replay goes on. BeginDraw and EndDraw are
 * not called here, so the caller must bracket the replay with them.
 */
#include "shell/chrome/chrome_replay.h"

#include <cmath>

#include "core/chrome/replay_geometry.h"

namespace vell {
namespace {

// Takes the pointer by reference so that it ends up null: a second release of the same variable
// does nothing.
template <typename T>
void releaseCom(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

D2D1_COLOR_F d2dColour(ChromeColour c) { return {c.r, c.g, c.b, c.a}; }
D2D1_RECT_F d2dRect(const DrawCommand& c) { return {c.p[0].f, c.p[1].f, c.p[2].f, c.p[3].f}; }
D2D1_RECT_F d2dRect(ChromeRect r) { return {r.left, r.top, r.right, r.bottom}; }

// The returned brush has this colour only until the next call, which recolours the same object.
// Pass it straight to a draw call and don't hold two results at once.
ID2D1SolidColorBrush* solid(ChromeReplayTarget& replay, ChromeColour colour) {
  replay.brush->SetColor(d2dColour(colour));
  return replay.brush;
}

void fillRect(ChromeReplayTarget& replay, D2D1_RECT_F rect, float radius, ID2D1Brush* brush) {
  // Radii up to 0.1 count as square corners and take the plain rectangle call.
  if (radius > 0.1f) {
    replay.target->FillRoundedRectangle(D2D1::RoundedRect(rect, radius, radius), brush);
  } else {
    replay.target->FillRectangle(rect, brush);
  }
}

// The caller owns the returned brush and must release it; null means that the stops or the brush
// could not be made.
ID2D1LinearGradientBrush* gradientBrush(ChromeReplayTarget& replay, ChromeColour start, ChromeColour end,
                                        D2D1_POINT_2F from, D2D1_POINT_2F to) {
  const D2D1_GRADIENT_STOP stops[2] = {{0.0f, d2dColour(start)}, {1.0f, d2dColour(end)}};
  ID2D1GradientStopCollection* collection = nullptr;
  if (FAILED(replay.target->CreateGradientStopCollection(stops, 2, D2D1_GAMMA_2_2, D2D1_EXTEND_MODE_CLAMP, &collection))) {
    return nullptr;
  }
  ID2D1LinearGradientBrush* brush = nullptr;
  const HRESULT made =
      replay.target->CreateLinearGradientBrush(D2D1::LinearGradientBrushProperties(from, to), collection, &brush);
  // The brush keeps its own reference to the stops, so this one is dropped whether or not the
  // brush was made.
  releaseCom(collection);
  return SUCCEEDED(made) ? brush : nullptr;
}

void replayGradientRect(ChromeReplayTarget& replay, const DrawCommand& c) {
  // Only the low byte of slot 13 is compared, and anything but 1 means vertical. For a rectangle
  // 10, 20, 110, 60 the gradient runs from (10,20) to (110,20) when horizontal, else from (10,20)
  // to (10,60).
  const bool horizontal = (c.p[13].u & 0xFF) == 1;
  const D2D1_POINT_2F from{c.p[0].f, c.p[1].f};
  const D2D1_POINT_2F to = horizontal ? D2D1_POINT_2F{c.p[2].f, c.p[1].f} : D2D1_POINT_2F{c.p[0].f, c.p[3].f};
  ID2D1LinearGradientBrush* brush = gradientBrush(replay, colourSlots(c, 4), colourSlots(c, 8), from, to);
  if (brush == nullptr) return;
  fillRect(replay, d2dRect(c), c.p[12].f, brush);
  releaseCom(brush);
}

void replayShadow(ChromeReplayTarget& replay, const DrawCommand& c) {
  const ChromeRect caster{c.p[0].f, c.p[1].f, c.p[2].f, c.p[3].f};
  // Layer numbers start at 1 and include kShadowLayerCount. Each layer fills its whole rounded
  // rectangle over the earlier ones, so the order affects the blended result.
  for (int j = 1; j <= kShadowLayerCount; ++j) {
    const ShadowLayer layer = shadowLayer(j, caster, c.p[4].f, colourSlots(c, 5), c.p[9].f, c.p[10].f);
    replay.target->FillRoundedRectangle(D2D1::RoundedRect(d2dRect(layer.rect), layer.radius, layer.radius),
                                        solid(replay, layer.colour));
  }
}

// A path through a point run: hollow (stroked) or filled.
ID2D1PathGeometry* pointPath(ChromeReplayTarget& replay, const ChromePoint* points, std::size_t count, bool filled,
                             bool closed) {
  ID2D1PathGeometry* path = nullptr;
  if (FAILED(replay.factory->CreatePathGeometry(&path))) return nullptr;
  ID2D1GeometrySink* sink = nullptr;
  if (FAILED(path->Open(&sink))) {
    releaseCom(path);
    return nullptr;
  }
  // Winding fill keeps areas filled where the outline overlaps itself in the same direction;
  // Direct2D's default alternate mode would leave holes there.
  if (filled) sink->SetFillMode(D2D1_FILL_MODE_WINDING);
  // Point 0 is read before the loop, so the run must hold at least one point.
  sink->BeginFigure({points[0].x, points[0].y}, filled ? D2D1_FIGURE_BEGIN_FILLED : D2D1_FIGURE_BEGIN_HOLLOW);
  for (std::size_t i = 1; i < count; ++i) sink->AddLine({points[i].x, points[i].y});
  sink->EndFigure(closed ? D2D1_FIGURE_END_CLOSED : D2D1_FIGURE_END_OPEN);
  const HRESULT closedSink = sink->Close();
  releaseCom(sink);
  // releaseCom also nulls `path`, so a failed Close returns null and callers need just one test.
  if (FAILED(closedSink)) releaseCom(path);
  return path;
}

void replayArc(ChromeReplayTarget& replay, const DrawCommand& c) {
  const float radius = c.p[2].f;
  const ArcSegments arc = arcSegments(c.p[0].f, c.p[1].f, radius, c.p[3].f, c.p[4].f);
  // An arc that yields no segments is skipped before any geometry is created.
  if (arc.count == 0) return;
  ID2D1PathGeometry* path = nullptr;
  if (FAILED(replay.factory->CreatePathGeometry(&path))) return;
  ID2D1GeometrySink* sink = nullptr;
  if (FAILED(path->Open(&sink))) {
    releaseCom(path);
    return;
  }
  sink->BeginFigure({arc.start.x, arc.start.y}, D2D1_FIGURE_BEGIN_HOLLOW);
  for (int i = 0; i < arc.count; ++i) {
    // Each segment is sent as a small arc, so it must sweep no more than half a circle. A full
    // circle can't be a single segment, because its start and end would coincide and leave the arc
    // undefined.
    sink->AddArc(D2D1::ArcSegment({arc.ends[i].x, arc.ends[i].y}, {radius, radius}, 0,
                                  arc.clockwise ? D2D1_SWEEP_DIRECTION_CLOCKWISE : D2D1_SWEEP_DIRECTION_COUNTER_CLOCKWISE,
                                  D2D1_ARC_SIZE_SMALL));
  }
  sink->EndFigure(D2D1_FIGURE_END_OPEN);
  const HRESULT closed = sink->Close();
  releaseCom(sink);
  // An unsuccessful Close leaves the geometry unusable, so it is only released. A null stroke
  // style is accepted and gives Direct2D's default solid stroke.
  if (SUCCEEDED(closed)) replay.target->DrawGeometry(path, solid(replay, colourSlots(c, 5)), c.p[9].f, replay.roundStroke);
  releaseCom(path);
}

void replayPolyline(ChromeReplayTarget& replay, const ChromeDisplayList& list, const DrawCommand& c) {
  std::size_t count = 0;
  const ChromePoint* points = commandPoints(list, c, count);
  // Bit 0 of slot 7 joins the last point back to the first; the figure stays hollow either way,
  // since it is only stroked.
  ID2D1PathGeometry* path = pointPath(replay, points, count, false, (c.p[7].u & 1) != 0);
  if (path == nullptr) return;
  replay.target->DrawGeometry(path, solid(replay, colourSlots(c, 2)), c.p[6].f, replay.roundStroke);
  releaseCom(path);
}

// Slots 2 and 3 change meaning with `gradient`: a flat polygon's colour begins at slot 2, while a
// gradient polygon keeps its start and end y there and its colours from slots 4 and 8. Both
// gradient ends have x = 0, so the colour varies with y alone.
void replayPolygon(ChromeReplayTarget& replay, const ChromeDisplayList& list, const DrawCommand& c, bool gradient) {
  std::size_t count = 0;
  const ChromePoint* points = commandPoints(list, c, count);
  ID2D1PathGeometry* path = pointPath(replay, points, count, true, true);
  if (path == nullptr) return;
  if (!gradient) {
    replay.target->FillGeometry(path, solid(replay, colourSlots(c, 2)));
  } else if (ID2D1LinearGradientBrush* brush =
                 gradientBrush(replay, colourSlots(c, 4), colourSlots(c, 8), {0, c.p[2].f}, {0, c.p[3].f})) {
    replay.target->FillGeometry(path, brush);
    releaseCom(brush);
  }
  releaseCom(path);
}

void replayText(ChromeReplayTarget& replay, const ChromeDisplayList& list, const DrawCommand& c) {
  if (replay.text == nullptr) return;
  const std::string_view text = commandText(list, c);
  // The cache hands layouts out as void*. The cast holds when its maker creates IDWriteTextLayout
  // objects, as DWriteLayoutMaker does. The layout is not released here, because it stays with the
  // cache.
  auto* layout = static_cast<IDWriteTextLayout*>(getTextLayout(*replay.text, text, textStyleSlots(c, 7), c.p[2].f));
  if (layout == nullptr) return;
  replay.target->DrawTextLayout({c.p[0].f, c.p[1].f}, layout, solid(replay, colourSlots(c, 3)),
                                D2D1_DRAW_TEXT_OPTIONS_ENABLE_COLOR_FONT);
}

void replayBitmap(ChromeReplayTarget& replay, const DrawCommand& c) {
  if (replay.bitmaps == nullptr) return;
  const std::uint32_t id = c.p[4].u;
  // The hash finds the candidates and the id comparison settles the match, so two ids with equal
  // hashes are not confused.
  BitmapSlot* slot = findInMap(*replay.bitmaps, bitmapIdHash(id), [&](const BitmapSlot& s) { return s.id == id; });
  if (slot == nullptr || slot->bitmap == nullptr) return;
  const D2D1_RECT_F rect = d2dRect(c);
  const float radius = c.p[5].f;
  const float opacity = c.p[7].f;
  // The brush is kept in the slot for later draws until releaseBitmapMap drops it. If creation
  // fails it stays null, this draw falls back to square corners, and the next rounded draw tries
  // again.
  if (radius > 0.1f && slot->brush == nullptr) replay.target->CreateBitmapBrush(slot->bitmap, &slot->brush);
  // The zero-size tests also guard the divisions below.
  if (radius <= 0.1f || slot->brush == nullptr || slot->pixelWidth == 0 || slot->pixelHeight == 0) {
    ID2D1DeviceContext* context = nullptr;
    // Cubic filtering needs a device context. A target that doesn't offer that interface gets
    // linear filtering instead.
    if (SUCCEEDED(replay.target->QueryInterface(__uuidof(ID2D1DeviceContext), reinterpret_cast<void**>(&context)))) {
      context->DrawBitmap(slot->bitmap, &rect, opacity, D2D1_INTERPOLATION_MODE_HIGH_QUALITY_CUBIC, nullptr, nullptr);
      releaseCom(context);
    } else {
      replay.target->DrawBitmap(slot->bitmap, &rect, opacity, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, nullptr);
    }
    return;
  }
  const float scaleX = (rect.right - rect.left) / static_cast<float>(slot->pixelWidth);
  const float scaleY = (rect.bottom - rect.top) / static_cast<float>(slot->pixelHeight);
  // Scaling must come before the translation. With scale 0.5 and left 100, bitmap x 64 lands at 32
  // + 100 = 132; the other order would give (64 + 100) * 0.5 = 82. The transform is set on every
  // draw because the cached brush still holds that of the previous one.
  slot->brush->SetTransform(D2D1::Matrix3x2F::Scale(scaleX, scaleY) * D2D1::Matrix3x2F::Translation(rect.left, rect.top));
  slot->brush->SetOpacity(opacity);
  replay.target->FillRoundedRectangle(D2D1::RoundedRect(rect, radius, radius), slot->brush);
}

void replayCommand(ChromeReplayTarget& replay, const ChromeDisplayList& list, const DrawCommand& c) {
  ID2D1RenderTarget* target = replay.target;
  // There is no default case: a kind not listed here draws nothing.
  switch (c.kind) {
    case DrawCommandKind::FillRect: fillRect(replay, d2dRect(c), c.p[8].f, solid(replay, colourSlots(c, 4))); break;
    case DrawCommandKind::StrokeRect: {
      // The helper gets the radius from slot 8 and the stroke width from slot 9, and its `rounded`
      // result picks the call, rather than the 0.1 test that fillRect uses.
      const StrokedRect stroked = strokedRectGeometry({c.p[0].f, c.p[1].f, c.p[2].f, c.p[3].f}, c.p[8].f, c.p[9].f);
      ID2D1SolidColorBrush* brush = solid(replay, colourSlots(c, 4));
      if (stroked.rounded) {
        target->DrawRoundedRectangle(D2D1::RoundedRect(d2dRect(stroked.rect), stroked.radius, stroked.radius), brush, c.p[9].f);
      } else {
        target->DrawRectangle(d2dRect(stroked.rect), brush, c.p[9].f);
      }
      break;
    }
    case DrawCommandKind::GradientRect: replayGradientRect(replay, c); break;
    case DrawCommandKind::Shadow: replayShadow(replay, c); break;
    case DrawCommandKind::FillCircle:
      target->FillEllipse(D2D1::Ellipse({c.p[0].f, c.p[1].f}, c.p[2].f, c.p[2].f), solid(replay, colourSlots(c, 3)));
      break;
    case DrawCommandKind::StrokeCircle:
      target->DrawEllipse(D2D1::Ellipse({c.p[0].f, c.p[1].f}, c.p[2].f, c.p[2].f), solid(replay, colourSlots(c, 3)), c.p[7].f);
      break;
    case DrawCommandKind::Line:
      target->DrawLine({c.p[0].f, c.p[1].f}, {c.p[2].f, c.p[3].f}, solid(replay, colourSlots(c, 4)), c.p[8].f,
                       replay.roundStroke);
      break;
    case DrawCommandKind::Arc: replayArc(replay, c); break;
    case DrawCommandKind::Polyline: replayPolyline(replay, list, c); break;
    case DrawCommandKind::FillPolygon: replayPolygon(replay, list, c, false); break;
    case DrawCommandKind::GradientPolygon: replayPolygon(replay, list, c, true); break;
    case DrawCommandKind::Text: replayText(replay, list, c); break;
    case DrawCommandKind::Bitmap: replayBitmap(replay, c); break;
    // Direct2D wants every pushed clip popped before EndDraw, and in reverse order, so the list
    // itself must keep its PushClip and PopClip commands balanced.
    case DrawCommandKind::PushClip: target->PushAxisAlignedClip(d2dRect(c), D2D1_ANTIALIAS_MODE_PER_PRIMITIVE); break;
    case DrawCommandKind::PopClip: target->PopAxisAlignedClip(); break;
  }
}

}  // namespace

void replayDisplayList(ChromeReplayTarget& replay, const ChromeDisplayList& list) {
  // The factory is not tested here; it must be set when the list holds arcs, polylines or
  // polygons.
  if (replay.target == nullptr || replay.brush == nullptr) return;
  for (std::size_t i = 0; i < list.commandCount; ++i) replayCommand(replay, list, list.commands[i]);
}

void releaseBitmapMap(ChromeHashMap<BitmapSlot>& bitmaps, ChromeAllocator& allocator) {
  for (std::size_t i = 0; i < bitmaps.capacity; ++i) {
    // Only slots marked as used are read. Their references must go before freeMap, which gives up
    // the storage that holds the pointers.
    if (!bitmaps.used[i]) continue;
    releaseCom(bitmaps.slots[i].brush);
    releaseCom(bitmaps.slots[i].bitmap);
  }
  freeMap(bitmaps, allocator);
}

}  // namespace vell
