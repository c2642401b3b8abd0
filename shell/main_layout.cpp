/*
 * Turns a client size, a DPI and a few mode flags into pixel rectangles, without touching a window
 * or shared state. Sizes are chosen in DIP and scaled to pixels afterwards.
 */
#include "shell/main_layout.h"

#include <algorithm>
#include <cstdint>

namespace vell {

int scaleDip(int dip, std::uint32_t dpi) {
  std::int64_t product = static_cast<std::int64_t>(dip) * dpi;
  // Half the divisor is added before dividing, and the negative branch mirrors this because
  // integer division truncates towards zero. For 9 at 144 DPI: (1296 + 48) / 96 = 14.
  std::int64_t rounded = product >= 0 ? (product + 48) / 96 : -((-product + 48) / 96);
  return static_cast<int>(rounded);
}

MainLayout computeMainLayout(const MainLayoutInput& in) {
  const auto px = [&](int dip) { return scaleDip(dip, in.dpi); };
  // Zero is replaced because the next two lines divide by it.
  const int dpi = static_cast<int>(in.dpi == 0 ? 96 : in.dpi);
  const int widthDip = in.clientWidth * 96 / dpi;
  const int heightDip = in.clientHeight * 96 / dpi;
  MainLayout out;

  if (in.fullScreen) {
    out.content = {0, 0, in.clientWidth, in.clientHeight};
    out.contentCorner = 0;
  } else {
    int left = px(in.focusMode ? 9 : 281);
    int top = px(in.bookmarkBarShown ? 81 : 49);
    int gap = px(9);
    out.content = {left, top, std::max(0, in.clientWidth - left - gap), std::max(0, in.clientHeight - top - gap)};
    out.contentCorner = px(20);
  }

  out.exitFullScreenButton = {(in.clientWidth - px(206)) / 2, px(8), px(206), px(38)};

  const int side = in.focusMode ? 114 : 386;
  const int freeWidth = widthDip - 222 - side - 34 - (in.privateWindow ? 68 : 0);
  out.addressBox = {px(side + 29), px(11), freeWidth >= 11 ? px(freeWidth) : px(10), px(37) - px(11)};

  const int base = in.focusMode ? 8 : 280;
  const int inner = widthDip - base - 8;
  // For 1280 DIP outside focus mode, inner is 992, the margin is 136 and the box is 720 - 48 = 672
  // wide.
  const int margin = inner >= 769 ? (inner - 720) / 2 : 24;
  const int boxWidth = std::min(widthDip - 8 - (base + margin) - 24, 720) - 48;
  const int drop = (in.bookmarkBarShown && !in.fullScreen ? 32 : 0) + (heightDip >= 521 ? 70 : 32);
  out.blankTabAddressBox = {px(base + margin + 40), px(drop + 152), boxWidth >= 11 ? px(boxWidth) : px(10),
                            px(drop + 184) - px(drop + 152)};

  out.chrome = {0, 0, in.clientWidth, in.clientHeight};
  return out;
}

}  // namespace vell
