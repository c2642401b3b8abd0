// One address suggestion as the core gives it and the pop-up shows it.
#pragma once

#include <cstdint>

namespace vell {

struct SuggestionRow {
  char title[512];     // UTF-8, may be empty
  char address[4096];  // UTF-8
  std::uint8_t fromBookmarks;
};

}  // namespace vell
