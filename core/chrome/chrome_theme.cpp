/*
 * Holds the light and dark colour tables and derives further colours from them. A caller picks a
 * table with chromeThemeFor and hands it to the other functions. These branch on its dark field,
 * so derived colours match the table they came from.
 */
#include "core/chrome/chrome_theme.h"

namespace vell {

// Values are positional and must follow the member order of ChromeTheme; two swapped colours would
// still compile.
const ChromeTheme kDaylightTheme = {
    "Daylight",
    colourFromRgb(0xF6F7F9), colourFromRgb(0xEEF0F3), colourFromRgb(0xFFFFFF), colourFromRgb(0xF1F3F6),
    colourFromRgb(0xE3E6EB), colourFromRgb(0xCDD2DA), colourFromRgb(0x14161B), colourFromRgb(0x5B6270),
    colourFromRgb(0x9097A3), colourFromRgb(0x5B4DF0), colourFromRgb(0xFFFFFF), colourFromRgb(0x16A34A),
    colourFromRgb(0xD97706), colourFromRgb(0xDC2626), colourFromRgb(0x2563EB),
    ChromeColour{0.06f, 0.08f, 0.14f, 0.16f}, ChromeColour{0.05f, 0.06f, 0.09f, 0.38f},
    6.0f, 8.0f, 999.0f, 0,
};

const ChromeTheme kMidnightTheme = {
    "Midnight",
    colourFromRgb(0x0E0F13), colourFromRgb(0x131419), colourFromRgb(0x181A20), colourFromRgb(0x20232B),
    colourFromRgb(0x262932), colourFromRgb(0x353946), colourFromRgb(0xECEEF3), colourFromRgb(0x9AA0AE),
    colourFromRgb(0x646A78), colourFromRgb(0x7C6CFF), colourFromRgb(0xFFFFFF), colourFromRgb(0x34D399),
    colourFromRgb(0xFBBF24), colourFromRgb(0xF87171), colourFromRgb(0x60A5FA),
    colourFromRgb(0x000000, 0.55f), ChromeColour{0.02f, 0.02f, 0.04f, 0.62f},
    6.0f, 8.0f, 999.0f, 1,
};

namespace {

constexpr std::uint32_t kGroupColoursLight[6] = {0x5B4DF0, 0x0F766E, 0xB45309, 0xBE123C, 0x7E22CE, 0x475569};
constexpr std::uint32_t kGroupColoursDark[6] = {0x8B7CFF, 0x2DD4BF, 0xFBBF24, 0xFB7185, 0xC084FC, 0x94A3B8};

}  // namespace

const ChromeTheme& chromeThemeFor(bool dark) { return dark ? kMidnightTheme : kDaylightTheme; }

// Both themes use the darker of their two backgrounds: 0x0E0F13 in the dark one, 0xEEF0F3 in the
// light one.
ChromeColour windowBackground(const ChromeTheme& theme) {
  return theme.dark ? theme.background : theme.backgroundAlt;
}

ChromeColour hoverColour(const ChromeTheme& theme) {
  return theme.dark ? colourFromRgb(0x252934) : colourFromRgb(0xE8EBF0);
}

ChromeColour accentTint(const ChromeTheme& theme) { return withAlpha(theme.accent, theme.dark ? 0.2f : 0.12f); }

ChromeColour groupColour(const ChromeTheme& theme, std::int64_t colour) {
  std::int64_t index = colour % 6;
  // The C++ remainder keeps the sign of colour, so -1 stays -1 and becomes 5 here; otherwise the
  // table would be read before its start.
  if (index < 0) index += 6;
  return colourFromRgb(theme.dark ? kGroupColoursDark[index] : kGroupColoursLight[index]);
}

}  // namespace vell
