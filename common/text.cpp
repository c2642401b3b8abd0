/*
 * Copies, validates, cuts and compares texts given as views, without allocating. UTF-8 validation
 * relies on decodeUtf8, while cutting looks only at byte patterns and the comparisons fold just
 * the letters A to Z.
 */
#include "common/text.h"

#include "common/utf.h"

namespace vell {

bool copyToField(char* field, std::size_t capacity, std::string_view text) {
  if (capacity == 0) return false;
  // Emptied before the checks, so a refused text leaves an empty field and not the previous
  // content.
  field[0] = '\0';
  // Equality is refused too, because the NUL needs a byte: a field of 8 takes at most 7.
  if (text.size() >= capacity || holdsNul(text)) return false;
  if (!text.empty()) std::memcpy(field, text.data(), text.size());
  field[text.size()] = '\0';
  return true;
}

bool isValidUtf8(std::string_view text) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    // ASCII needs no decoding: most texts are mostly ASCII.
    if (static_cast<unsigned char>(text[offset]) < 0x80) {
      ++offset;
      continue;
    }
    char32_t unused;
    std::size_t length = decodeUtf8(text, offset, unused);
    if (length == 0) return false;
    offset += length;
  }
  return true;
}

std::size_t utf8PrefixLength(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  // The text is longer than maxBytes here, so text[end] is in range. For 61 C3 A9 and a limit of
  // 2, text[2] is a continuation byte and text[1] a lead, giving 1.
  std::size_t end = maxBytes;
  // Step back over continuation bytes so the cut lands before a lead byte.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool asciiEqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

bool asciiStartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && asciiEqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace vell
