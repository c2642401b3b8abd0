// Titles in the rows of the task manager and the media list: cut to at most
// 192 bytes on a character boundary, kept only when valid UTF-8.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "common/text.h"

namespace vell {

inline constexpr std::size_t kRowTitleLimit = 192;

inline void copyRowTitle(char (&out)[kRowTitleLimit + 1], std::string_view title) {
  std::memset(out, 0, sizeof out);
  const std::string_view cut = title.substr(0, utf8PrefixLength(title, kRowTitleLimit));
  if (isValidUtf8(cut)) std::memcpy(out, cut.data(), cut.size());
}

}  // namespace vell
