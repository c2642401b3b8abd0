// The fallback chrome painter: the whole window chrome (sidebar with the tab
// rows, top bar, bookmark bar, content frame and blank-tab page) drawn from
// the shell's state onto a ChromeCanvas. Platform-neutral: the Windows
// build gives it GDI, GDI+ or Direct2D canvases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/chrome/chrome_paint_input.h"
#include "shell/chrome/chrome_canvas.h"
#include "shell/chrome_palette.h"

namespace vell {

// Per-tab facts the tab rows read.
class ChromeTabFacts {
 public:
  virtual ~ChromeTabFacts() = default;
  virtual std::uint32_t statusBits(std::uint64_t tabIndex) = 0;
  virtual std::uint64_t tabId(std::uint64_t tabIndex) = 0;
  virtual std::string_view displayTitle(std::uint64_t tabIndex) = 0;  // UTF-8
  virtual std::string_view groupName(std::int32_t groupId) = 0;       // UTF-8; empty when none
};

inline constexpr std::size_t kQuickActionCards = 3;

struct ChromeScene {
  const ChromePaintInput* input = nullptr;  // geometry in DIP, flags, rows, drag state
  const ChromePalette* palette = &kLightPalette;
  std::span<const std::u16string_view> bookmarkTitles;
  ChromeTabFacts* tabs = nullptr;
  std::uint64_t tabCount = 0;
  std::uint32_t activeStatus = 0;   // status bits of the active tab
  std::uint32_t historyFlags = 0;   // bit 0 back, bit 1 forward
  std::uint64_t selectedTabTotal = 0;
  bool appearancePluginActive = false;
  std::size_t quickActionCount = 0;  // rows of list 1
  std::u16string_view quickActionLabels[kQuickActionCards];
};

inline constexpr std::uint32_t kWhite = 0xFFFFFF;

// Primitives. Each reads the mouse point and palette of the scene.
void fillChromeRect(ChromeCanvas& canvas, int x, int y, int w, int h, std::uint32_t rgb, int radius);
void drawChromeText(ChromeCanvas& canvas, std::u16string_view text, int x, int y, int w, int h, std::uint32_t rgb,
                    bool centred);
void drawChromeButton(ChromeCanvas& canvas, const ChromeScene& scene, std::u16string_view glyph, int x, int y, int w,
                      int h, bool enabled);
void drawLogoMark(ChromeCanvas& canvas, const ChromeScene& scene, int x, int y, int size, std::uint32_t cutOut);

// The chrome colour of a group colour index; above 4 the accent.
std::uint32_t groupChromeColour(const ChromePalette& palette, std::uint32_t colourIndex);

void paintChromeScene(ChromeCanvas& canvas, const ChromeScene& scene);

// The blank-tab page's column, shared with the click dispatcher.
struct BlankTabColumn {
  int x;
  int width;
  int top;
};
BlankTabColumn blankTabColumn(int widthDip, int heightDip, bool focusMode, bool bookmarkRowShown);
// Card width of the quick actions for a column width.
int quickActionCardWidth(int columnWidth);

}  // namespace vell
