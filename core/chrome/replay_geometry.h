// The arithmetic of replaying display-list commands, shared by the device
// and its native tests: stroke insets, shadow layers and arc segments.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/chrome/display_list.h"

namespace vell {

struct ChromeRect {
  float left, top, right, bottom;
};

// A stroked rectangle lies inside its rectangle: inset by half the width.
struct StrokedRect {
  ChromeRect rect;
  bool rounded;   // radius above 0.1
  float radius;   // max(radius − half width, 0)
};
StrokedRect strokedRectGeometry(ChromeRect rect, float radius, float strokeWidth);

inline constexpr int kShadowLayerCount = 7;
struct ShadowLayer {
  ChromeRect rect;
  float radius;
  ChromeColour colour;
};
// Layer j of 1 to 7, outermost first.
ShadowLayer shadowLayer(int j, ChromeRect caster, float radius, ChromeColour colour, float spread, float offsetY);

// An arc split into at most two segments, each under half a turn.
struct ArcSegments {
  int count;  // 0 when the sweep is below 0.0001
  ChromePoint start;
  ChromePoint ends[2];
  bool clockwise;
};
ArcSegments arcSegments(float cx, float cy, float radius, float startAngle, float endAngle);

// Window-frame attributes: applied only when none are yet or one changed.
inline constexpr std::uint32_t kDwmUseImmersiveDarkMode = 20;
inline constexpr std::uint32_t kDwmWindowCornerPreference = 33;
inline constexpr std::uint32_t kDwmCornerRound = 2;
inline constexpr std::uint32_t kDwmCornerDoNotRound = 1;

struct DwmAttributeState {
  bool applied = false;
  bool dark = false;
  bool squareCorners = false;
};
struct DwmAttributeCall {
  std::uint32_t attribute;
  std::uint32_t value;
};
// The calls to make for this frame (0 or 2), in order; updates `state`.
std::size_t decideDwmAttributes(DwmAttributeState& state, bool dark, bool maximised, bool fullScreen,
                                DwmAttributeCall calls[2]);

}  // namespace vell
