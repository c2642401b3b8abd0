// The editor window's geometry and text rules, kept free of the window
// system so that they are tested natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vell::plugin {

struct ControlRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const ControlRect&) const = default;
};

// Where each control goes for a client area at a DPI (96 when the system
// reports none).
struct EditorLayout {
  ControlRect list;          // 101, its drop-down height
  ControlRect openSource;    // 102
  ControlRect importScript;  // 103
  ControlRect removeScript;  // 107
  ControlRect source;        // 104
  ControlRect status;        // 109
  ControlRect lastError;     // 108
  ControlRect enable;        // 106
  ControlRect save;          // 105
};
EditorLayout layoutEditor(int clientWidth, int clientHeight, unsigned dpi);

// A device-independent length at the DPI.
int scaleToDpi(int length, unsigned dpi);

// The smallest window, and the fonts' character heights.
struct EditorMetrics {
  int minWidth = 0;
  int minHeight = 0;
  int uiFontHeight = 0;
  int editFontHeight = 0;
};
EditorMetrics editorMetrics(unsigned dpi);

// A CR before every LF that does not already follow one. `out` holds at
// least twice the text's length; returns the length written.
std::size_t insertCarriageReturns(std::u16string_view text, char16_t* out);

}  // namespace vell::plugin
