// The chrome painter's two colour themes and the colours derived from them.
// Tints here are blended by the device (accent at 0.12 over the surface),
// unlike the fallback painter's precomputed palette entries.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/chrome/display_list.h"

namespace vell {

struct ChromeTheme {
  std::string_view name;
  ChromeColour background;
  ChromeColour backgroundAlt;
  ChromeColour surface;
  ChromeColour field;
  ChromeColour border;
  ChromeColour borderStrong;
  ChromeColour textPrimary;
  ChromeColour textSecondary;
  ChromeColour textTertiary;
  ChromeColour accent;
  ChromeColour onAccent;
  ChromeColour success;
  ChromeColour warning;
  ChromeColour danger;
  ChromeColour info;
  ChromeColour shadow;
  ChromeColour scrim;
  float radiusSmall;
  float radiusMedium;
  float radiusPill;
  std::uint8_t dark;
};

extern const ChromeTheme kDaylightTheme;
extern const ChromeTheme kMidnightTheme;

const ChromeTheme& chromeThemeFor(bool dark);

ChromeColour windowBackground(const ChromeTheme& theme);
ChromeColour hoverColour(const ChromeTheme& theme);
ChromeColour accentTint(const ChromeTheme& theme);
// The group colour palette entry for a group colour (taken modulo 6).
ChromeColour groupColour(const ChromeTheme& theme, std::int64_t colour);

}  // namespace vell
