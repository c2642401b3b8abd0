/*
 * Decides whether a text will do as a page address by testing its length, scheme, bytes and host,
 * without resolving or normalizing anything.
 */
#include "profile/address.h"

#include "common/text.h"

namespace vell {

bool hasControlCharacter(std::string_view text) {
  for (char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
    // characters without this cast.
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

bool isHttpAddress(std::string_view text) {
  return asciiStartsWithIgnoreCase(text, "http://") || asciiStartsWithIgnoreCase(text, "https://");
}

bool isAcceptableAddress(std::string_view text) {
  if (text.size() > 4095 || !isHttpAddress(text) || hasControlCharacter(text) || !isValidUtf8(text)) return false;
  std::size_t hostStart = asciiStartsWithIgnoreCase(text, "https://") ? 8 : 7;
  std::size_t hostEnd = text.find_first_of("/?#", hostStart);
  std::string_view host = text.substr(hostStart, hostEnd == std::string_view::npos ? std::string_view::npos
                                                                                      : hostEnd - hostStart);
  return !host.empty() && host.find_first_of(" @\\") == std::string_view::npos;
}

}  // namespace vell
