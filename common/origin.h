// A normalised origin: scheme http or https, "://", lower-case host, and the
// port only when it is not the scheme's default. The key of every per-site table.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/text.h"

namespace vell {

struct OriginBuffer {
  char text[321] = {};  // at most 320 bytes plus terminator
  std::uint8_t valid = 0;

  std::string_view view() const { return valid ? fieldText(text) : std::string_view{}; }
};

}  // namespace vell
