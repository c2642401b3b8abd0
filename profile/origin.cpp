/*
 * Turns a page address into the one spelling of its origin that other code compares and groups by,
 * checks bare host names, and writes lists of texts as JSON. An address is first parsed, then its
 * authority is cut from the original text again and checked byte by byte. Input that does not fit
 * gives an invalid result, not a shortened one.
 */
#include "profile/origin.h"

#include <cstring>

#include "common/json.h"
#include "profile/address.h"
#include "profile/uri.h"

namespace vell {
namespace {

// User information and percent escapes drop out here, since '@' and '%' are not in the set;
// brackets and ':' stay for IP literals and ports.
bool isAuthorityByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == ':' || c == '[' || c == ']';
}

}  // namespace

Result<std::size_t> formatOriginPort(char* position, std::size_t room, std::uint16_t port) {
  char digits[6];
  std::size_t count = 0;
  // Digits come out lowest first and are reversed below: 8080 gives ":8080" and returns 5. The
  // loop runs once even for 0, and 65535 needs five digits.
  do {
    digits[count++] = static_cast<char>('0' + port % 10);
    port = static_cast<std::uint16_t>(port / 10);
  } while (port != 0);
  if (count + 1 > room) return fail(Error::NoSpaceLeft);
  position[0] = ':';
  for (std::size_t i = 0; i < count; ++i) position[1 + i] = digits[count - 1 - i];
  return count + 1;
}

OriginBuffer normalizeOrigin(std::string_view address) {
  OriginBuffer invalid;
  if (!isAcceptableAddress(address)) return invalid;
  auto parsed = parseUri(address);
  if (!parsed || parsed->host.empty()) return invalid;
  if (parsed->hasPort && parsed->port == 0) return invalid;

  bool https = asciiEqualsIgnoreCase(parsed->scheme, "https");
  std::size_t prefixLength = https ? 8 : 7;
  std::string_view afterPrefix = address.substr(prefixLength);
  std::string_view authority = afterPrefix.substr(0, afterPrefix.find_first_of("/?#"));
  for (char c : authority) {
    if (!isAuthorityByte(c)) return invalid;
  }
  std::string_view host = authority;
  // In "[::1]:8080" the last ':' follows the bracket, so the host is "[::1]"; in "[::1]" a ']'
  // still follows it, so the whole authority is the host.
  std::size_t lastColon = authority.rfind(':');
  // A port, also an empty one, follows the last ':' outside an IP literal's brackets.
  if (lastColon != std::string_view::npos && authority.find(']', lastColon) == std::string_view::npos) {
    host = authority.substr(0, lastColon);
  } else if (parsed->hasPort) {
    return invalid;
  }
  if (host.empty() || prefixLength + host.size() >= 320) return invalid;

  OriginBuffer origin;
  std::memcpy(origin.text, https ? "https://" : "http://", prefixLength);
  for (std::size_t i = 0; i < host.size(); ++i) origin.text[prefixLength + i] = asciiLower(host[i]);
  std::size_t length = prefixLength + host.size();
  std::uint16_t defaultPort = https ? 443 : 80;
  if (parsed->hasPort && parsed->port != defaultPort) {
    auto written = formatOriginPort(origin.text + length, kOriginTextLimit - length, parsed->port);
    if (!written) return invalid;
    length += *written;
  }
  origin.text[length] = '\0';
  origin.valid = 1;
  return origin;
}

bool isValidHostName(std::string_view text) {
  if (text.empty() || text.size() > 253) return false;
  std::size_t labelStart = 0;
  // The loop runs one past the last byte so that the end of the text closes the last label as a
  // '.' would.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      std::size_t length = i - labelStart;
      // The zero length must be tested first: for "a." or ".a" the byte reads after it would fall
      // outside the text.
      if (length == 0 || length > 63 || text[labelStart] == '-' || text[i - 1] == '-') return false;
      labelStart = i + 1;
      continue;
    }
    char c = text[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

Result<std::string_view> writeOriginList(Arena& arena, std::span<const std::string_view> texts) {
  // Every byte escapes to at most six ("\u00XX"), plus quotes and a comma each.
  std::size_t capacity = 3;
  for (std::string_view text : texts) capacity += text.size() * 6 + 3;
  char* buffer = static_cast<char*>(arena.allocate(capacity + 1, 1));  // and the NUL
  if (buffer == nullptr) return fail(Error::OutOfMemory);
  json::Writer writer(buffer, capacity);
  writer.beginArray();
  for (std::string_view text : texts) writer.string(text);
  writer.endArray();
  auto length = writer.finish();
  if (!length) return fail(length.error() == Error::NoSpaceLeft ? Error::OutOfMemory : length.error());
  buffer[*length] = '\0';
  return std::string_view(buffer, *length);
}

}  // namespace vell
