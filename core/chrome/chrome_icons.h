// The chrome's 58 vector icons, line drawings on a 24 × 24 grid recorded
// into the display list with round caps and joins.
#pragma once

#include <cstdint>

#include "core/chrome/display_list.h"

namespace vell {

inline constexpr std::uint32_t kChromeIconCount = 58;

// Records icon `id` of `size` DIP centred on (cx, cy); nothing for a colour
// with alpha 0.001 or less or a size of 0 or less. An id of 58 or more is a
// defect.
void drawIcon(ChromeDisplayList& list, std::uint32_t id, float cx, float cy, float size, ChromeColour colour);

}  // namespace vell
