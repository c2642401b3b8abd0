// The two colour palettes of the browser's window chrome. Colours are
// 0xRRGGBB; GDI wants 0x00BBGGRR (gdiColour), Direct2D each channel / 255.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vell {

// Roles of the twelve palette entries.
enum class PaletteColour : std::uint8_t {
  WindowBackground = 0,
  RaisedSurface = 1,
  ControlFill = 2,
  HoverFill = 3,
  Border = 4,
  StrongBorder = 5,
  PrimaryText = 6,
  SecondaryText = 7,
  Accent = 8,
  AccentTint = 9,
  Danger = 10,
  Warning = 11,
};

struct ChromePalette {
  static constexpr std::size_t kColourCount = 12;
  std::uint32_t colours[kColourCount];

  std::uint32_t operator[](PaletteColour role) const { return colours[static_cast<std::size_t>(role)]; }
};

inline constexpr ChromePalette kLightPalette = {{0xEEF0F3, 0xFFFFFF, 0xF1F3F6, 0xE8EBF0, 0xE3E6EB, 0xCDD2DA,
                                                 0x14161B, 0x5B6270, 0x5B4DF0, 0xEDEBFD, 0xDC2626, 0xD97706}};
inline constexpr ChromePalette kDarkPalette = {{0x0E0F13, 0x181A20, 0x20232B, 0x252934, 0x262932, 0x353946,
                                                0xECEEF3, 0x9AA0AE, 0x7C6CFF, 0x262244, 0xF87171, 0xFBBF24}};

// Windows' byte order: red and blue swapped.
constexpr std::uint32_t gdiColour(std::uint32_t rgb) {
  return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

}  // namespace vell
