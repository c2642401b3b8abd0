// The platform-neutral rules of the shell's dialogs and small windows: the
// default name of a saved page, the find bar's count text and geometry, the
// message dialogs' and toasts' geometry, the responsive-viewport toolbar's
// presets, heights and status. Geometry is in pixels, each DIP length scaled
// on its own (scaleDip).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text.h"
#include "shell/main_layout.h"

namespace vell {

// ---- Saving a page ----

inline constexpr std::size_t kSavePageNameUnits = 128;

// "网页 - <title>.html" from a page title (UTF-16, at most 512 units), or
// "网页.html" when nothing of the title is left. The title is cut to 100
// units (99 when a surrogate pair would be split); characters that cannot
// stand in a file name or that would reorder it (controls, DEL, the nine
// reserved characters, the bidirectional formatting characters) become
// spaces, and trailing spaces and dots go.
std::u16string_view savePageDefaultName(std::u16string_view title, char16_t (&out)[kSavePageNameUnits]);

// True when the name's extension, from its last dot, is ".html" or ".htm" in any letter case.
bool hasHtmlExtension(std::u16string_view path);

// ---- Find bar ----

using CountText = FixedText<31>;

// "无匹配", "%u 项匹配", or "999+ 项" from 1,000 matches on.
CountText findCountText(std::uint32_t matches);

struct FindBarLayout {
  bool placed = false;                           // false: the content area is too narrow, the bar stays as it was
  PixelRect bar;                                 // in the main window's client pixels
  PixelRect edit, count, previous, next, close;  // in the bar's client pixels
};

// The bar over the content window's top right corner (content in client pixels).
FindBarLayout computeFindBarLayout(const PixelRect& content, std::uint32_t dpi);

// ---- Message dialogs and toasts ----

struct DialogGeometryInput {
  PixelRect anchor;  // the main window's rectangle
  PixelRect work;    // the work area of the monitor nearest it
  std::uint32_t dpi = 96;
  std::size_t textUnits = 0;  // UTF-16 units of the body text
  int textHeight = 0;         // the body measured word-wrapped in textWrapWidth
};

struct DialogGeometry {
  PixelRect window;                          // screen pixels
  PixelRect textBox, primary, cancel, copy;  // client pixels
  bool needsScrollBar = false;
  bool showsCopy = false;
};

// The width the text is wrapped in for a dialog of this input.
int dialogTextWrapWidth(const DialogGeometryInput& input);
DialogGeometry computeDialogGeometry(const DialogGeometryInput& input);
// The toast: lower right of the anchor; taller and wider with an origin line.
PixelRect computeToastRect(const PixelRect& anchor, const PixelRect& work, std::uint32_t dpi, bool withOrigin);

// ---- Responsive viewport toolbar ----

struct ResponsivePreset {
  std::string_view label;
  int width;
  int height;
};
inline constexpr std::size_t kResponsivePresetCount = 5;
extern const ResponsivePreset kResponsivePresets[kResponsivePresetCount];

// Presets 1 to 4 give their size; 0 (custom) and any other index give false
// and leave the outputs untouched.
bool getViewportPreset(std::size_t index, int& width, int& height);
// The preset of a size in either orientation, 0 for none.
std::size_t matchingViewportPreset(int width, int height);
// Both sizes read as numbers (digits only) and within 120..2400.
bool readViewportSize(std::u16string_view widthText, std::u16string_view heightText, int& width, int& height);

using ViewportStatusText = FixedText<95>;
ViewportStatusText viewportStatusText(std::uint32_t width, std::uint32_t height, std::uint32_t scalePercent, bool fit);
std::string_view viewportFitCaption(bool fit);

// The toolbar's height in DIP for its width in DIP.
int responsiveToolbarHeightDip(int widthDip);

struct ResponsiveToolbarLayout {
  int height = 0;  // pixels
  PixelRect width, times, heightEdit, apply, rotate, close, presets, fit, status;
  int presetsDropHeight = 0;
};
ResponsiveToolbarLayout computeResponsiveToolbarLayout(int widthPixels, std::uint32_t dpi);

}  // namespace vell
