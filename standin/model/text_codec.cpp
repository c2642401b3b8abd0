/*
 * Converts between UTF-8 and UTF-16 one code point at a time, with different answers to malformed
 * input: refuse it, or put U+FFFD in its place. Both conversions from UTF-16 read through
 * codePointAt, which pairs surrogates and reports lone ones, and leave the choice to the caller.
 * The functions share no state.
 */
#include "standin/model/text_codec.h"

#include "common/utf.h"

namespace vell::standin {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The code point at `index` and how many units it takes; lone surrogates
// come back as themselves with `valid` false.
char32_t codePointAt(std::u16string_view text, std::size_t index, std::size_t& units, bool& valid) {
  // The index must be inside the text. For the pair D83D DE00 the result is 0x10000 + (0x3D << 10)
  // + 0x200 = 0x1F600, with `units` 2.
  const char16_t unit = text[index];
  units = 1;
  valid = true;
  if (isHighSurrogate(unit) && index + 1 < text.size() && isLowSurrogate(text[index + 1])) {
    units = 2;
    return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[index + 1] - 0xDC00);
  }
  if (isHighSurrogate(unit) || isLowSurrogate(unit)) valid = false;
  return unit;
}

}  // namespace

bool utf16FromUtf8(std::string_view utf8, std::u16string& out) {
  out.clear();
  std::size_t offset = 0;
  while (offset < utf8.size()) {
    char32_t codePoint = 0;
    const std::size_t length = decodeUtf8(utf8, offset, codePoint);
    if (length == 0) { out.clear(); return false; }
    if (codePoint >= 0x10000) {
      // The reverse of codePointAt: 0x1F600 less 0x10000 is 0xF600, whose upper bits give D83D and
      // whose low ten bits give DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(codePoint));
    }
    offset += length;
  }
  return true;
}

std::size_t utf8IntoBuffer(std::u16string_view text, char* buffer, std::size_t size, bool strict) {
  // This test also keeps `size - 1` below from wrapping around.
  if (size == 0) return 0;
  std::size_t written = 0;
  for (std::size_t index = 0; index < text.size();) {
    std::size_t units = 0;
    bool valid = true;
    char32_t codePoint = codePointAt(text, index, units, valid);
    if (!valid) {
      // Characters before the surrogate may already be in the buffer, with no NUL after them, so a
      // result of 0 means the buffer is not a string.
      if (strict) return 0;
      codePoint = kReplacement;
    }
    char encoded[4];
    const std::size_t length = encodeUtf8(codePoint, encoded);
    // Stops at the first character that does not fit, so none is split and no shorter one behind
    // it is written. With size 4, "aé€" stores the 3 bytes of "aé" and a NUL, and returns 4.
    if (written + length > size - 1) break;
    for (std::size_t i = 0; i < length; ++i) buffer[written + i] = encoded[i];
    written += length;
    index += units;
  }
  buffer[written] = '\0';
  return written + 1;
}

std::string utf8FromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t index = 0; index < text.size();) {
    std::size_t units = 0;
    bool valid = true;
    char32_t codePoint = codePointAt(text, index, units, valid);
    if (!valid) codePoint = kReplacement;
    char encoded[4];
    out.append(encoded, encodeUtf8(codePoint, encoded));
    index += units;
  }
  return out;
}

std::string wellFormedUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    char32_t codePoint = 0;
    const std::size_t length = decodeUtf8(bytes, offset, codePoint);
    if (length == 0) {
      out.append("\xEF\xBF\xBD");
      // Moving on by a single byte lets decoding pick up at the next good character. The bytes 61
      // FF FE 62 become "a", two U+FFFD and "b", so the result can be up to three times as long as
      // the input.
      ++offset;
    } else {
      out.append(bytes.substr(offset, length));
      offset += length;
    }
  }
  return out;
}

#ifdef _WIN32
std::wstring wideFromUtf8(std::string_view utf8) {
  std::u16string text;
  // The result can be ignored because the input was made well-formed first. wchar_t has 16 bits on
  // Windows, so the units copy over one to one.
  utf16FromUtf8(wellFormedUtf8(utf8), text);
  return std::wstring(text.begin(), text.end());
}
#endif

}  // namespace vell::standin
