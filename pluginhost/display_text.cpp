/*
 * Appends text to a NUL-terminated buffer, either with control and bidirectional characters
 * replaced by spaces or byte for byte. Both functions advance the length only when the whole text
 * fits, so calls can be chained to build one message.
 */
#include "pluginhost/display_text.h"

#include <cstring>

namespace vell {
namespace {

// U+202A..U+202E (embeddings and overrides) and U+2066..U+2069 (isolates),
// all three bytes long in UTF-8.
bool isBidiControlAt(std::string_view text, std::size_t i) {
  if (i + 2 >= text.size() || static_cast<unsigned char>(text[i]) != 0xE2) return false;
  unsigned char second = static_cast<unsigned char>(text[i + 1]);
  unsigned char third = static_cast<unsigned char>(text[i + 2]);
  return (second == 0x80 && third >= 0xAA && third <= 0xAE) || (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}

}  // namespace

bool appendDisplayText(char* buffer, std::size_t capacity, std::size_t& length, std::string_view text) {
  std::size_t out = length;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool control = c < 0x20 || c == 0x7F;
    bool bidi = !control && isBidiControlAt(text, i);
    // One byte stays reserved for the NUL: from length 0 with capacity 4, three bytes fit and a
    // fourth fails. Restoring the NUL at the old length cuts off what was already written.
    if (out + 1 >= capacity) {
      if (length < capacity) buffer[length] = '\0';
      return false;
    }
    buffer[out++] = (control || bidi) ? ' ' : static_cast<char>(c);
    i += bidi ? 3 : 1;
  }
  buffer[out] = '\0';
  length = out;
  return true;
}

bool appendPlainText(char* buffer, std::size_t capacity, std::size_t& length, std::string_view text) {
  if (length + text.size() >= capacity) return false;
  std::memcpy(buffer + length, text.data(), text.size());
  length += text.size();
  buffer[length] = '\0';
  return true;
}

}  // namespace vell
