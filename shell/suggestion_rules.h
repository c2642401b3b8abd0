// The address suggestions' platform-neutral rules: the rows the core gives,
// the pop-up's placement under (or above) the address box, the row texts
// and the keys that move and take the selection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/suggestion_row.h"
#include "shell/main_layout.h"

namespace vell {

inline constexpr std::size_t kSuggestionRows = 6;
// Queries longer than this (UTF-16 units) are not made.
inline constexpr std::size_t kSuggestionQueryUnits = 256;

// The core's suggestions for a typed text (bookmarks and history); the
// number of rows written.
class SuggestionSource {
 public:
  virtual ~SuggestionSource() = default;
  virtual std::size_t collectAddressSuggestions(const char* text, SuggestionRow* rows, std::size_t capacity) = 0;
};

struct SuggestionPlacementInput {
  PixelRect box;   // the address box in screen pixels
  PixelRect work;  // the work area of the monitor nearest it
  std::uint32_t dpi = 96;
  std::size_t rows = 0;
};

struct SuggestionPlacement {
  bool shown = false;
  bool above = false;
  std::size_t rows = 0;  // rows that fit
  PixelRect popup;       // the pop-up window (list plus its border of one pixel each side)
  int rowHeight = 0;
};

SuggestionPlacement placeSuggestions(const SuggestionPlacementInput& input);

// "title — address", or the address alone for an untitled row (the list's
// wide text; the separator's text is NUL-terminated).
std::wstring_view suggestionSeparator(std::wstring_view title);

// Keys: the selection after Down or Up (none is -1), with wrap-around.
int nextSuggestionSelection(int selected, std::size_t count, bool down);

}  // namespace vell
