// The address tests that every profile table applies to page addresses.
#pragma once

#include <string_view>

namespace vell {

// True for at most 4,095 bytes of valid UTF-8 without control characters
// (below 0x20, or 0x7F) that begin with "http://" or "https://" in any letter
// case and have a non-empty host part (the text up to the first '/', '?' or
// '#') without a space, '@' or backslash.
bool isAcceptableAddress(std::string_view text);

// The text begins with "http://" or "https://" in any letter case.
bool isHttpAddress(std::string_view text);

// True when the text holds a byte below 0x20 or the byte 0x7F.
bool hasControlCharacter(std::string_view text);

}  // namespace vell
