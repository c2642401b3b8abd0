// A canvas that fills a pixel array (corners square, text recorded instead
// of drawn), so that tests can probe the painter's colours at points.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/chrome/chrome_canvas.h"

namespace vell::testing {

// One drawText call as the painter made it: the box and colour it asked for, with no clipping or
// measuring applied.
struct DrawnText {
  std::u16string text;
  int x, y, w, h;
  std::uint32_t rgb;
  bool centred;
  ChromeFont font;
};

class RasterCanvas final : public ChromeCanvas {
 public:
  // The pixels start at 0, so a spot nobody painted reads the same as one painted black.
  RasterCanvas(int width, int height) : width_(width), height_(height), pixels_(std::size_t(width) * height, 0) {}

  // The last argument is ignored. The box is half-open: x = 2 and w = 3 fill columns 2 to 4, and a
  // zero or negative size fills nothing.
  void fillRect(int x, int y, int w, int h, std::uint32_t rgb, int) override {
    for (int py = y; py < y + h; ++py)
      for (int px = x; px < x + w; ++px) set(px, py, rgb);
  }
  void fillEllipse(int x, int y, int w, int h, std::uint32_t rgb) override {
    // A pixel is filled when its centre lies in the ellipse. For a 4 × 4 box at (0, 0), centre and
    // radii are 2: pixel (0, 0) gives 0.75² + 0.75² = 1.125 and stays out, pixel (1, 0) gives
    // 0.25² + 0.75² = 0.625 and is filled.
    const double cx = x + w / 2.0, cy = y + h / 2.0, rx = w / 2.0, ry = h / 2.0;
    for (int py = y; py < y + h; ++py)
      for (int px = x; px < x + w; ++px) {
        const double dx = (px + 0.5 - cx) / rx, dy = (py + 0.5 - cy) / ry;
        if (dx * dx + dy * dy <= 1.0) set(px, py, rgb);
      }
  }
  void drawText(std::u16string_view text, int x, int y, int w, int h, std::uint32_t rgb, bool centred,
                ChromeFont font) override {
    texts.push_back({std::u16string(text), x, y, w, h, rgb, centred, font});
  }

  // Unlike set, this has no bounds check: the caller must stay inside the canvas.
  std::uint32_t at(int x, int y) const { return pixels_[std::size_t(y) * width_ + x]; }
  // The first match in drawing order. The pointer goes into texts, so a later drawText can
  // invalidate it.
  const DrawnText* findText(std::u16string_view text) const {
    for (const DrawnText& t : texts)
      if (t.text == text) return &t;
    return nullptr;
  }
  int countText(std::u16string_view text) const {
    int n = 0;
    for (const DrawnText& t : texts) n += t.text == text;
    return n;
  }

  std::vector<DrawnText> texts;

 private:
  void set(int x, int y, std::uint32_t rgb) {
    // Clips here, so that shapes may reach over the edges of the canvas.
    if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[std::size_t(y) * width_ + x] = rgb;
  }
  int width_;
  int height_;
  std::vector<std::uint32_t> pixels_;
};

}  // namespace vell::testing
