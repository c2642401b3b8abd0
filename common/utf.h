// Strict UTF-8 <-> UTF-16 conversion. Lone surrogates, overlong forms, code
// points above U+10FFFF and truncated sequences all fail. UTF-16 exists only
// at Windows and web-engine calls, in fixed 2,048- or 4,096-unit buffers.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/result.h"

namespace vell {

// Decodes one code point at `offset`; returns its length in bytes, or 0 when
// the bytes there are not a well-formed UTF-8 sequence.
std::size_t decodeUtf8(std::string_view text, std::size_t offset, char32_t& codePoint);

// Writes the UTF-8 form of a code point (at most U+10FFFF, not a surrogate)
// into `out`, which has room for 4 bytes; returns its length.
std::size_t encodeUtf8(char32_t codePoint, char* out);

// Converts into `out` (capacity in units, including the terminating NUL that
// is always written on success). Returns the length without the terminator.
// Errors: InvalidCharacter for malformed input, NoSpaceLeft when it does not fit.
Result<std::size_t> utf8ToUtf16(std::string_view text, char16_t* out, std::size_t capacity);
Result<std::size_t> utf16ToUtf8(std::u16string_view text, char* out, std::size_t capacity);

// Converts what it can: every byte that does not start a well-formed sequence,
// and a truncated sequence at the end, becomes U+FFFD. Stops when `out` is
// full (a pair that no longer fits is left out); always writes the
// terminator when `capacity` is not 0. Returns the length without it.
std::size_t utf8ToUtf16Lossy(std::string_view text, char16_t* out, std::size_t capacity);

// The UTF-16 form of a UTF-8 text cut at a character boundary to at most
// capacity - 1 units, with a NUL; 0 (an empty text) when it is not UTF-8.
std::size_t utf16PrefixOf(std::string_view text, char16_t* out, std::size_t capacity);

// The fixed buffers the system uses at Windows and engine calls.
template <std::size_t Units>
struct Utf16Buffer {
  static_assert(Units == 2048 || Units == 4096, "the system's UTF-16 buffers hold 2,048 or 4,096 units");
  char16_t units[Units];
  std::size_t length = 0;

  Status assign(std::string_view utf8) {
    auto converted = utf8ToUtf16(utf8, units, Units);
    if (!converted) { units[0] = u'\0'; length = 0; return fail(converted.error()); }
    length = *converted;
    return {};
  }
  std::u16string_view view() const { return {units, length}; }
};
using WideBuffer = Utf16Buffer<2048>;
using WidePathBuffer = Utf16Buffer<4096>;

}  // namespace vell
