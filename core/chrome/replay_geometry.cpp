/*
 * Computes the shapes a device draws for strokes, shadows and arcs, and picks the window-frame
 * calls a frame needs. The three geometry functions keep nothing between calls. The frame decision
 * compares against state that its caller must keep from one frame to the next.
 */
#include "core/chrome/replay_geometry.h"

#include <cmath>

namespace vell {
namespace {
constexpr float kPi = 3.14159265358979f;
}

StrokedRect strokedRectGeometry(ChromeRect rect, float radius, float strokeWidth) {
  const float half = strokeWidth / 2;
  StrokedRect out;
  out.rect = {rect.left + half, rect.top + half, rect.right - half, rect.bottom - half};
  // Tested before the inset: radius 1 with width 4 counts as rounded though its inset radius is 0.
  out.rounded = radius > 0.1f;
  out.radius = out.rounded ? std::fmax(radius - half, 0.0f) : 0.0f;
  return out;
}

ShadowLayer shadowLayer(int j, ChromeRect caster, float radius, ChromeColour colour, float spread, float offsetY) {
  // From 6/7 down to 0: with spread 7, layer 1 grows by 4.75 and layer 7 shrinks by 1.25.
  const float m = static_cast<float>(kShadowLayerCount - j) / kShadowLayerCount;
  const float grow = spread * m + 0.5f - spread / 4;
  const float share = static_cast<float>(j) / kShadowLayerCount;
  ShadowLayer layer;
  layer.rect = {caster.left - grow, caster.top + offsetY - grow, caster.right + grow, caster.bottom + offsetY + grow};
  layer.radius = radius + spread * m + 0.5f;
  layer.colour = withAlpha(colour, share * share * 8.0f / 35.0f);
  return layer;
}

ArcSegments arcSegments(float cx, float cy, float radius, float startAngle, float endAngle) {
  ArcSegments arc{};
  const float sweep = endAngle - startAngle;
  if (std::fabs(sweep) < 0.0001f) return arc;
  arc.count = std::fabs(sweep) > kPi ? 2 : 1;
  arc.clockwise = sweep >= 0;
  arc.start = {cx + radius * std::cos(startAngle), cy + radius * std::sin(startAngle)};
  for (int i = 0; i < arc.count; ++i) {
    // A full turn from 0 ends its segments at π and 2π.
    const float a = startAngle + sweep * static_cast<float>(i + 1) / static_cast<float>(arc.count);
    arc.ends[i] = {cx + radius * std::cos(a), cy + radius * std::sin(a)};
  }
  return arc;
}

std::size_t decideDwmAttributes(DwmAttributeState& state, bool dark, bool maximised, bool fullScreen,
                                DwmAttributeCall calls[2]) {
  const bool square = maximised || fullScreen;
  if (state.applied && state.dark == dark && state.squareCorners == square) return 0;
  // One changed flag resends both attributes.
  state = {true, dark, square};
  calls[0] = {kDwmUseImmersiveDarkMode, dark ? 1u : 0u};
  calls[1] = {kDwmWindowCornerPreference, square ? kDwmCornerDoNotRound : kDwmCornerRound};
  return 2;
}

}  // namespace vell
