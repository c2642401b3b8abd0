/*
 * Turns measurements and strings into names, captions and rectangles, and keeps no state between
 * calls. A dialog takes two calls with a measurement in between: dialogTextWrapWidth gives the
 * width to wrap the body in, the caller puts the measured height into textHeight, and
 * computeDialogGeometry then places the window. Both calls take their width from dialogWidth, so
 * dpi, work and textUnits must be the same in each. The toolbar works likewise with one set of
 * width limits, used for its height and again for its rows.
 */
#include "shell/dialog_rules.h"

#include <algorithm>
#include <cstdio>

namespace vell {
namespace {

constexpr std::u16string_view kDefaultSaveName = u"网页.html";
constexpr std::u16string_view kSaveNamePrefix = u"网页 - ";
constexpr std::u16string_view kSaveNameSuffix = u".html";
constexpr std::size_t kSaveTitleUnits = 100;

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

bool isBidiFormatting(char16_t unit) {
  return (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069);
}

bool isUnusableInFileName(char16_t unit) {
  if (unit < 0x20 || unit == 0x7F || isBidiFormatting(unit)) return true;
  return std::u16string_view(u"<>:\"/\\|?*").find(unit) != std::u16string_view::npos;
}

// Folding ASCII letters is enough here, because the text is compared only with lower-case ASCII
// extensions.
char16_t asciiLower16(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit; }

// When low exceeds high, low wins: clampInt(5, 8, 3) gives 8. The placing code relies on this to
// keep the left and top edges in view when a window is too large for the work area.
int clampInt(int value, int low, int high) { return std::max(low, std::min(value, high)); }

PixelRect rectAt(int left, int top, int width, int height) { return PixelRect{left, top, width, height}; }

}  // namespace

// The parts are copied without a bounds check because their limits fit: 5 units of prefix, at most
// 100 of title, 5 of suffix and the NUL make 111 of the 128. The result is a view into out, so it
// lives as long as that buffer.
std::u16string_view savePageDefaultName(std::u16string_view title, char16_t (&out)[kSavePageNameUnits]) {
  std::size_t keep = std::min(title.size(), kSaveTitleUnits);
  // Only a title of 100 units or more can be cut inside a surrogate pair. Dropping the leading
  // half leaves 99 units instead of an unpaired one.
  if (keep == kSaveTitleUnits && isHighSurrogate(title[keep - 1])) --keep;
  char16_t cleaned[kSaveTitleUnits];
  // Replacing comes before trimming, so that spaces made here at the end are trimmed too: "a?."
  // becomes "a ." and then "a". A title of nothing but such characters ends with keep at 0 and
  // takes the default name.
  for (std::size_t i = 0; i < keep; ++i) cleaned[i] = isUnusableInFileName(title[i]) ? u' ' : title[i];
  while (keep > 0 && (cleaned[keep - 1] == u' ' || cleaned[keep - 1] == u'.')) --keep;
  std::size_t length = 0;
  auto put = [&](std::u16string_view part) {
    std::copy(part.begin(), part.end(), out + length);
    length += part.size();
  };
  if (keep == 0) {
    put(kDefaultSaveName);
  } else {
    put(kSaveNamePrefix);
    put(std::u16string_view(cleaned, keep));
    put(kSaveNameSuffix);
  }
  out[length] = u'\0';
  return {out, length};
}

bool hasHtmlExtension(std::u16string_view path) {
  // The search covers the whole path, and what follows the last dot must match in full:
  // "page.html.txt" yields ".txt" and fails.
  const std::size_t dot = path.rfind(u'.');
  if (dot == std::u16string_view::npos) return false;
  const std::u16string_view extension = path.substr(dot);
  auto equalsIgnoringCase = [&](std::u16string_view expected) {
    if (extension.size() != expected.size()) return false;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (asciiLower16(extension[i]) != expected[i]) return false;
    }
    return true;
  };
  return equalsIgnoringCase(u".html") || equalsIgnoringCase(u".htm");
}

CountText findCountText(std::uint32_t matches) {
  CountText text;
  char buffer[32];
  if (matches == 0) {
    text.assign("无匹配");
  } else if (matches < 1000) {
    std::snprintf(buffer, sizeof buffer, "%u 项匹配", matches);
    text.assign(buffer);
  } else {
    std::snprintf(buffer, sizeof buffer, "%u+ 项", 999u);
    text.assign(buffer);
  }
  return text;
}

FindBarLayout computeFindBarLayout(const PixelRect& content, std::uint32_t dpi) {
  auto px = [dpi](int dip) { return scaleDip(dip, dpi); };
  FindBarLayout layout;
  // The bar keeps 10 DIP free on each side. At 96 dpi a content width of 300 gives a bar of 280
  // and an edit field of 280 - 193 - 10 - 6 = 71; at the minimum of 210 the field is still 1 wide.
  const int width = std::min(px(386), content.width - px(20));
  if (width < px(210)) return layout;
  layout.placed = true;
  layout.bar = rectAt(content.left + content.width - px(10) - width, content.top + px(8), width, px(48));
  layout.edit = rectAt(px(10), px(14), width - px(193) - px(10) - px(6), px(20));
  // The count and the buttons are measured from the bar's right edge, so a narrower bar takes its
  // loss from the edit field alone.
  layout.count = rectAt(width - px(193), px(11), px(67), px(26));
  layout.previous = rectAt(width - px(121), px(11), px(39), px(26));
  layout.next = rectAt(width - px(80), px(11), px(39), px(26));
  layout.close = rectAt(width - px(39), px(11), px(33), px(26));
  return layout;
}

namespace {

constexpr std::size_t kLongTextUnits = 301;

// The one source of the dialog's width. The 16 DIP taken off the work area are the two 8 DIP gaps
// that the later clamping keeps at the sides.
int dialogWidth(const DialogGeometryInput& input) {
  auto px = [&](int dip) { return scaleDip(dip, input.dpi); };
  const int wanted = px(input.textUnits >= kLongTextUnits ? 550 : 426);
  return std::min(wanted, input.work.width - px(16));
}

}  // namespace

int dialogTextWrapWidth(const DialogGeometryInput& input) {
  // 44 is the 22 DIP margin on both sides. At 96 dpi a short text in a 426 wide dialog wraps at
  // 426 - 44 - 7 = 375.
  return dialogWidth(input) - scaleDip(44, input.dpi) - scaleDip(7, input.dpi);
}

DialogGeometry computeDialogGeometry(const DialogGeometryInput& input) {
  auto px = [&](int dip) { return scaleDip(dip, input.dpi); };
  DialogGeometry geometry;
  const int width = dialogWidth(input);
  // The text box may grow to 225 DIP, or less on a low screen. With a work height of 300 at 96 dpi
  // it gets 300 - 177 = 123, which makes the window 55 + 123 + 16 + 34 + 18 = 246 high. The floor
  // of 25 keeps the box from vanishing or going negative.
  const int tallest = std::max(px(25), std::min(px(225), input.work.height - px(55) - px(34) - px(88)));
  const int wanted = input.textHeight + px(7);
  // At 96 dpi with the full 225 allowed, a text 218 high just fits with its 7 extra, and one of
  // 219 needs the scroll bar.
  geometry.needsScrollBar = wanted > tallest;
  const int boxHeight = std::max(px(25), std::min(wanted, tallest));
  const int buttonsTop = px(55) + boxHeight + px(16);
  const int height = buttonsTop + px(34) + px(18);
  const int centredLeft = input.anchor.left + (input.anchor.width - width) / 2;
  const int centredTop = input.anchor.top + (input.anchor.height - height) / 2;
  const int gap = px(8);
  const int workRight = input.work.left + input.work.width;
  const int workBottom = input.work.top + input.work.height;
  // Centring on the anchor can leave the work area, for example when the anchor is small: with a
  // 300 wide anchor at 0 and a 426 wide dialog, the left edge would be -63 and is moved to 8.
  geometry.window = rectAt(clampInt(centredLeft, input.work.left + gap, workRight - width - gap),
                           clampInt(centredTop, input.work.top + gap, workBottom - height - gap), width, height);
  // The box starts 2 unscaled pixels left of the margin and is 2 wider, so its right edge stays
  // where the margin puts it.
  geometry.textBox = rectAt(px(22) - 2, px(55), width - px(44) + 2, boxHeight);
  geometry.primary = rectAt(width - px(22) - px(84), buttonsTop, px(84), px(34));
  geometry.cancel = rectAt(width - px(22) - px(168) - px(8), buttonsTop, px(84), px(34));
  geometry.copy = rectAt(px(22), buttonsTop, px(84), px(34));
  // A short text with many lines can need the scroll bar, so either condition alone brings up the
  // copy button.
  geometry.showsCopy = geometry.needsScrollBar || input.textUnits >= kLongTextUnits;
  return geometry;
}

PixelRect computeToastRect(const PixelRect& anchor, const PixelRect& work, std::uint32_t dpi, bool withOrigin) {
  auto px = [dpi](int dip) { return scaleDip(dip, dpi); };
  const int width = std::min(px(withOrigin ? 370 : 330), work.width - px(16));
  const int height = px(withOrigin ? 126 : 78);
  // The toast sits 20 DIP inside the anchor's lower right corner. An anchor of 1000 × 700 at the
  // origin gives left 650 and top 602 for the 330 × 78 form at 96 dpi; the clamp then keeps it on
  // the work area.
  const int left = anchor.left + anchor.width - px(20) - width;
  const int top = anchor.top + anchor.height - px(20) - height;
  const int gap = px(8);
  return rectAt(clampInt(left, work.left + gap, work.left + work.width - width - gap),
                clampInt(top, work.top + gap, work.top + work.height - height - gap), width, height);
}

// A row's position is the index that the two preset functions below exchange with their callers.
// Row 0 has no size and doubles as the answer for a size that matches no preset, so it has to stay
// first.
const ResponsivePreset kResponsivePresets[kResponsivePresetCount] = {
    {"自定义", 0, 0},
    {"紧凑手机 · 360 × 800", 360, 800},
    {"宽屏手机 · 430 × 932", 430, 932},
    {"平板 · 768 × 1024", 768, 1024},
    {"桌面 · 1280 × 800", 1280, 800},
};

bool getViewportPreset(std::size_t index, int& width, int& height) {
  if (index == 0 || index >= kResponsivePresetCount) return false;
  width = kResponsivePresets[index].width;
  height = kResponsivePresets[index].height;
  return true;
}

std::size_t matchingViewportPreset(int width, int height) {
  for (std::size_t i = 1; i < kResponsivePresetCount; ++i) {
    const ResponsivePreset& preset = kResponsivePresets[i];
    // The swapped comparison lets a rotated viewport keep its preset: 800 × 360 still gives 1.
    if ((width == preset.width && height == preset.height) || (width == preset.height && height == preset.width)) {
      return i;
    }
  }
  return 0;
}

namespace {

bool readViewportNumber(std::u16string_view text, int& value) {
  // Four digits at most keep the sum at 9999 or below, so it cannot overflow. Leading zeros count
  // towards the four: "0360" reads as 360, "00360" is refused.
  if (text.empty() || text.size() > 4) return false;
  int number = 0;
  for (char16_t unit : text) {
    if (unit < u'0' || unit > u'9') return false;
    number = number * 10 + (unit - u'0');
  }
  value = number;
  return true;
}

}  // namespace

bool readViewportSize(std::u16string_view widthText, std::u16string_view heightText, int& width, int& height) {
  int w = 0;
  int h = 0;
  if (!readViewportNumber(widthText, w) || !readViewportNumber(heightText, h)) return false;
  // Both values are checked before either output is written, so a refused pair leaves the caller's
  // size as it was.
  if (w < 120 || w > 2400 || h < 120 || h > 2400) return false;
  width = w;
  height = h;
  return true;
}

ViewportStatusText viewportStatusText(std::uint32_t width, std::uint32_t height, std::uint32_t scalePercent, bool fit) {
  char buffer[96];
  if (fit) {
    std::snprintf(buffer, sizeof buffer, "视口 %u × %u · 缩放 %u%%", width, height, scalePercent);
  } else {
    std::snprintf(buffer, sizeof buffer, "视口 %u × %u", width, height);
  }
  ViewportStatusText text;
  text.assign(buffer);
  return text;
}

std::string_view viewportFitCaption(bool fit) { return fit ? "✓ 适应窗口" : "适应窗口"; }

// 94 is two rows of 37 and a status strip of 20, 57 is one row and the strip, 37 is a single row
// with the status in it. The limits 517 and 732 appear again in computeResponsiveToolbarLayout and
// must change together with these.
int responsiveToolbarHeightDip(int widthDip) {
  if (widthDip <= 517) return 94;
  if (widthDip <= 732) return 57;
  return 37;
}

ResponsiveToolbarLayout computeResponsiveToolbarLayout(int widthPixels, std::uint32_t dpi) {
  auto px = [dpi](int dip) { return scaleDip(dip, dpi); };
  const int effectiveDpi = static_cast<int>(dpi == 0 ? 96 : dpi);
  // The division rounds down, so at 144 dpi 776 pixels count as 517 DIP and take two rows, while
  // 777 count as 518 and take one.
  const int widthDip = widthPixels * 96 / effectiveDpi;
  constexpr int kRow = 37;
  ResponsiveToolbarLayout layout;
  layout.height = px(responsiveToolbarHeightDip(widthDip));
  const bool twoRows = widthDip <= 517;
  const bool oneLine = widthDip > 732;
  layout.width = rectAt(px(8), px(6), px(48), px(25));
  layout.times = rectAt(px(56), px(6), px(16), px(25));
  layout.heightEdit = rectAt(px(72), px(6), px(48), px(25));
  layout.apply = rectAt(px(126), px(6), px(38), px(25));
  layout.rotate = rectAt(px(167), px(6), px(38), px(25));
  layout.close = rectAt(px(208), px(6), px(38), px(25));
  const int secondTop = px(6 + (twoRows ? kRow : 0));
  // On one row the presets follow the buttons at 256 and the fit button ends at 412 + 99 = 511,
  // inside the narrowest one-row width of 518. Below that both move to the second row and start at
  // 8.
  layout.presets = rectAt(px(twoRows ? 8 : 256), secondTop, px(150), px(25));
  layout.presetsDropHeight = px(169);
  layout.fit = rectAt(px(twoRows ? 164 : 412), secondTop, px(99), px(25));
  const int statusLeft = px(oneLine ? 522 : 8);
  // A toolbar narrower than the status offset gets an empty status field instead of a negative
  // width.
  const int statusWidth = std::max(0, widthPixels - statusLeft);
  if (oneLine) {
    layout.status = rectAt(statusLeft, 0, statusWidth, px(kRow));
  } else {
    layout.status = rectAt(statusLeft, px(twoRows ? 2 * kRow : kRow), statusWidth, px(20));
  }
  return layout;
}

}  // namespace vell
