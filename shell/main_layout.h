// Placement of the main window's children. Geometry is written in
// device-independent pixels (DIP) and each value is scaled on its own
// (value × dpi ÷ 96, rounded to nearest); a size written as a difference is
// the difference of two scaled values.
#pragma once

#include <cstdint>

namespace vell {

struct PixelRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

struct MainLayoutInput {
  int clientWidth = 0;   // pixels
  int clientHeight = 0;  // pixels
  std::uint32_t dpi = 96;
  bool fullScreen = false;
  bool focusMode = false;
  bool bookmarkBarShown = false;
  bool privateWindow = false;
};

struct MainLayout {
  PixelRect content;
  int contentCorner = 0;         // ellipse size of the rounded corners; 0 for none (full screen)
  PixelRect exitFullScreenButton;  // only meaningful in full screen
  PixelRect addressBox;
  PixelRect blankTabAddressBox;
  PixelRect chrome;
};

// MulDiv's rounding: to nearest, halves away from zero.
int scaleDip(int dip, std::uint32_t dpi);

MainLayout computeMainLayout(const MainLayoutInput& input);

}  // namespace vell
