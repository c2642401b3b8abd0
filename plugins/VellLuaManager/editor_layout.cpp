/*
 * Computes the editor's control rectangles, minimum size and font heights from lengths given for
 * 96 DPI, and prepares text for an edit control. Lengths pass through scaleToDpi, so the whole
 * layout grows together. The functions keep no state and depend on their arguments alone.
 */
#include "plugins/VellLuaManager/editor_layout.h"

namespace vell::plugin {
namespace {

constexpr int kMargin = 20;
constexpr int kButtonHeight = 32;
constexpr int kGap = 8;
constexpr int kButtonWidth = 100;
constexpr int kStatusHeight = 42;
constexpr int kDropDownHeight = 220;

}  // namespace

int scaleToDpi(int length, unsigned dpi) {
  // A DPI of 0 counts as 96. The product is formed in 64 bits so that it cannot overflow, and the
  // division drops fractions: 14 at 120 DPI gives 17, not 17.5.
  const long long scaled = static_cast<long long>(length) * static_cast<long long>(dpi == 0 ? 96 : dpi);
  return static_cast<int>(scaled / 96);
}

EditorLayout layoutEditor(int cw, int ch, unsigned dpi) {
  const int m = scaleToDpi(kMargin, dpi);
  const int h = scaleToDpi(kButtonHeight, dpi);
  const int g = scaleToDpi(kGap, dpi);
  const int w = scaleToDpi(kButtonWidth, dpi);
  const int s = scaleToDpi(kStatusHeight, dpi);
  EditorLayout layout;
  layout.list = {m, m, cw - 2 * m - 3 * (w + g), scaleToDpi(kDropDownHeight, dpi)};
  layout.openSource = {cw - m - 3 * w - 2 * g, m, w, h};
  layout.importScript = {cw - m - 2 * w - g, m, w, h};
  layout.removeScript = {cw - m - w, m, w, h};
  // The source takes the height left by two margins, two button rows, three gaps and the status
  // line. At 96 DPI a client height of 630 leaves 630 - 40 - 64 - 24 - 42 = 460.
  layout.source = {m, m + h + g, cw - 2 * m, ch - 2 * m - 2 * h - 3 * g - s};
  layout.status = {m, ch - m - h - g - s, cw - 2 * m, s};
  const int bottom = ch - m - h;
  layout.lastError = {m, bottom, w + scaleToDpi(14, dpi), h};
  layout.enable = {cw - m - 2 * w - g, bottom, w, h};
  layout.save = {cw - m - w, bottom, w, h};
  return layout;
}

EditorMetrics editorMetrics(unsigned dpi) {
  return {scaleToDpi(615, dpi), scaleToDpi(380, dpi), scaleToDpi(14, dpi), scaleToDpi(15, dpi)};
}

std::size_t insertCarriageReturns(std::u16string_view text, char16_t* out) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "a\nb" becomes "a\r\nb", while an existing "\r\n" is copied unchanged.
    if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) out[length++] = u'\r';
    out[length++] = text[i];
  }
  return length;
}

}  // namespace vell::plugin
