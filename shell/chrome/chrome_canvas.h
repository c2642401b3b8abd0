// What the fallback chrome painter draws on. Values are device-independent
// pixels (DIP); each back end scales them itself (GDI and GDI+ by DPI / 96,
// Direct2D through the render target's DPI).
#pragma once

#include <cstdint>
#include <string_view>

namespace vell {

enum class ChromeFont : std::uint8_t { Ui = 0, Heading = 1 };

class ChromeCanvas {
 public:
  virtual ~ChromeCanvas() = default;
  // radius only rounds corners where the back end can (Direct2D).
  virtual void fillRect(int x, int y, int w, int h, std::uint32_t rgb, int radius) = 0;
  virtual void fillEllipse(int x, int y, int w, int h, std::uint32_t rgb) = 0;
  // Single line, vertically centred, end ellipsis, no prefix processing.
  virtual void drawText(std::u16string_view text, int x, int y, int w, int h, std::uint32_t rgb, bool centred,
                        ChromeFont font) = 0;
};

}  // namespace vell
