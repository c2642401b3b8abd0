/*
 * Builds shown text in two ways. The byte form walks UTF-8 and hands unchanged runs and
 * replacement spaces to a callback; the buffer functions supply one that copies into a fixed
 * buffer. The menu form decodes whole code points and writes UTF-16 itself. The display and menu
 * forms advance a private copy of the length and hand it back at the end, so a refused text leaves
 * the caller's length as it was.
 */
#include "common/display_text.h"

#include <cstring>

namespace vell {
namespace {

// The UTF-8 length of a bidirectional formatting character at `i`, or 0
// (all of them are three bytes long).
std::size_t bidiControlLength(std::string_view text, std::size_t i) {
  // All three bytes must lie inside the text, so a sequence cut off by the end counts as ordinary
  // bytes.
  if (i + 2 >= text.size() || static_cast<unsigned char>(text[i]) != 0xE2) return 0;
  const auto second = static_cast<unsigned char>(text[i + 1]);
  const auto third = static_cast<unsigned char>(text[i + 2]);
  // U+202A is E2 80 AA and U+2066 is E2 81 A6, so the last two bytes decide.
  const bool embeddingOrOverride = second == 0x80 && third >= 0xAA && third <= 0xAE;
  const bool isolate = second == 0x81 && third >= 0xA6 && third <= 0xA9;
  return embeddingOrOverride || isolate ? 3 : 0;
}

bool isKeptLineBreak(unsigned char byte, bool keepLineBreaks) {
  return keepLineBreaks && (byte == '\r' || byte == '\n');
}

// Unreplaced bytes gather in a run from `plainStart`: "a\tb" reaches `append` as "a", " " and "b".
bool appendShown(FunctionRef<bool(std::string_view)> append, std::string_view text, bool keepLineBreaks) {
  std::size_t plainStart = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool control = (byte < 0x20 || byte == 0x7F) && !isKeptLineBreak(byte, keepLineBreaks);
    const std::size_t replaced = control ? 1 : bidiControlLength(text, i);
    if (replaced == 0) {
      ++i;
      continue;
    }
    if (!append(text.substr(plainStart, i - plainStart)) || !append(" ")) return false;
    i += replaced;
    plainStart = i;
  }
  // The tail is passed even when empty, so an empty text still reaches `append` once, which for a
  // buffer checks the room and writes the NUL.
  return append(text.substr(plainStart));
}

bool appendToBuffer(char* buffer, std::size_t capacity, std::size_t& length, std::string_view text,
                    bool keepLineBreaks);

}  // namespace

bool appendShownText(FunctionRef<bool(std::string_view)> append, std::string_view text) {
  return appendShown(append, text, false);
}

bool appendShownLines(FunctionRef<bool(std::string_view)> append, std::string_view text) {
  return appendShown(append, text, true);
}

bool appendPlainText(char* buffer, std::size_t capacity, std::size_t& length, std::string_view text) {
  // Subtracting avoids the overflow a sum could have, and the strict bound keeps a byte for the
  // NUL: with capacity 8 and length 5, two bytes fit and three do not.
  if (length >= capacity || text.size() >= capacity - length) return false;
  if (!text.empty()) std::memcpy(buffer + length, text.data(), text.size());
  length += text.size();
  buffer[length] = '\0';
  return true;
}

bool appendDisplayText(char* buffer, std::size_t capacity, std::size_t& length, std::string_view text) {
  return appendToBuffer(buffer, capacity, length, text, false);
}

bool appendDisplayLines(char* buffer, std::size_t capacity, std::size_t& length, std::string_view text) {
  return appendToBuffer(buffer, capacity, length, text, true);
}

namespace {

bool appendToBuffer(char* buffer, std::size_t capacity, std::size_t& length, std::string_view text,
                    bool keepLineBreaks) {
  std::size_t grown = length;
  const bool fits = appendShown(
      [&](std::string_view piece) { return appendPlainText(buffer, capacity, grown, piece); }, text, keepLineBreaks);
  if (!fits) {
    // Pieces before the refused one may already lie past `length`; the NUL cuts them off again.
    if (length < capacity) buffer[length] = '\0';
    return false;
  }
  length = grown;
  return true;
}

}  // namespace

}  // namespace vell

#include "common/utf.h"

namespace vell {

bool appendMenuText(char16_t* out, std::size_t limit, std::size_t& length, std::string_view text, bool& cut) {
  cut = false;
  std::size_t grown = length;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t codePoint = 0;
    const std::size_t bytes = decodeUtf8(text, i, codePoint);
    if (bytes == 0) {
      if (length <= limit) out[length] = u'\0';
      return false;
    }
    const bool control = codePoint < 0x20 || codePoint == 0x7F;
    const bool bidi = (codePoint >= 0x202A && codePoint <= 0x202E) || (codePoint >= 0x2066 && codePoint <= 0x2069);
    char16_t units[2];
    std::size_t count = 1;
    if (control || bidi) {
      units[0] = u' ';
    } else if (codePoint == U'&') {
      units[0] = units[1] = u'&';
      count = 2;
    } else if (codePoint >= 0x10000) {
      // For U+1F600 the offset 0xF600 gives 0xD83D and 0xDE00.
      units[0] = static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
      units[1] = static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
      count = 2;
    } else {
      units[0] = static_cast<char16_t>(codePoint);
    }
    i += bytes;
    // Once a character is left out, later ones are too, even shorter ones: with one unit free,
    // "&b" adds nothing, though "b" alone would fit.
    if (cut || grown + count > limit) {
      cut = true;  // keep reading: a later invalid byte still refuses the text
      continue;
    }
    for (std::size_t k = 0; k < count; ++k) out[grown++] = units[k];
  }
  out[grown] = u'\0';
  length = grown;
  return true;
}

}  // namespace vell
