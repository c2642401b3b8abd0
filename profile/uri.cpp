/*
 * Splits a URI into scheme, authority, host and port, checking each piece by its own grammar.
 * parseUri works from left to right: scheme, then a byte check over the rest, then user info, host
 * and port. A bracketed host goes to the IPv6 and IPvFuture checks, any other to the
 * registered-name check. The parts are views into the caller's text, which must outlive them;
 * nothing is decoded or changed to lower case.
 */
#include "profile/uri.h"

namespace vell {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

// unreserved / pct-encoded / sub-delims, plus ':' when `colon` is set.
bool isRegNameLike(std::string_view text, bool colon) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both hex digits must lie inside the text, so "a%4" fails here before anything past the end
      // is read.
      if (i + 2 >= text.size()) return false;
      if (!isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
      i += 2;
      continue;
    }
    if (isUnreserved(c) || isSubDelim(c) || (colon && c == ':')) continue;
    return false;
  }
  return true;
}

bool isIpv4Address(std::string_view text) {
  int parts = 0;
  std::size_t i = 0;
  while (true) {
    std::size_t start = i;
    unsigned value = 0;
    while (i < text.size() && isDigit(text[i]) && i - start < 3) value = value * 10 + static_cast<unsigned>(text[i++] - '0');
    std::size_t length = i - start;
    // The scan takes at most three digits, so "1234" yields 123 and then fails because '4' is not
    // a dot.
    if (length == 0 || value > 255 || (length > 1 && text[start] == '0')) return false;
    ++parts;
    if (parts == 4) return i == text.size();
    if (i >= text.size() || text[i] != '.') return false;
    ++i;
  }
}

// Wants 'v', one or more hex digits, a dot and at least one more character; "v1.a" is the shortest
// form.
bool isIpvFuture(std::string_view text) {
  if (text.size() < 4 || (text[0] != 'v' && text[0] != 'V')) return false;
  std::size_t i = 1;
  while (i < text.size() && isHex(text[i])) ++i;
  if (i == 1 || i >= text.size() || text[i] != '.') return false;
  ++i;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (!isUnreserved(text[i]) && !isSubDelim(text[i]) && text[i] != ':') return false;
  }
  return true;
}

}  // namespace

bool isIpv6Address(std::string_view text) {
  // Up to eight 16-bit groups, one "::" standing for one or more zero groups,
  // and optionally an IPv4 address in place of the last two groups.
  int groups = 0;
  bool compressed = false;
  std::size_t i = 0;
  if (text.substr(0, 2) == "::") {
    compressed = true;
    i = 2;
    if (i == text.size()) return true;
  } else if (!text.empty() && text[0] == ':') {
    return false;
  }
  while (i < text.size()) {
    std::size_t start = i;
    while (i < text.size() && isHex(text[i]) && i - start < 5) ++i;
    std::size_t length = i - start;
    if (i < text.size() && text[i] == '.') {
      // The IPv4 tail takes the place of two groups and ends the text.
      if (!isIpv4Address(text.substr(start))) return false;
      groups += 2;
      i = text.size();
      break;
    }
    if (length == 0 || length > 4) return false;
    ++groups;
    if (i == text.size()) break;
    if (text[i] != ':') return false;
    ++i;
    if (i < text.size() && text[i] == ':') {
      if (compressed) return false;
      compressed = true;
      ++i;
      if (i == text.size()) break;
    } else if (i == text.size()) {
      return false;  // a single trailing ':'
    }
  }
  // "::" must stand for at least one group, so "1:2:3:4:5:6:7::" passes with seven, while eight
  // groups are complete only without it.
  return compressed ? groups <= 7 : groups == 8;
}

Result<UriParts> parseUri(std::string_view text) {
  UriParts parts;
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) return fail(Error::InvalidURL);
  for (std::size_t i = 1; i < colon; ++i) {
    char c = text[i];
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return fail(Error::InvalidURL);
  }
  parts.scheme = text.substr(0, colon);
  std::string_view rest = text.substr(colon + 1);
  // Refuses spaces and control characters anywhere after the scheme. Bytes from 0x80 pass here,
  // but the user info and host checks refuse them.
  for (char c : rest) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return fail(Error::InvalidURL);
  }
  if (rest.substr(0, 2) != "//") return parts;  // no authority: no host
  rest.remove_prefix(2);
  std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  parts.authority = authority;

  // Splits at the first '@'; a second one stays in the host part and fails there, as in "a@b@c".
  std::size_t at = authority.find('@');
  std::string_view hostPort = authority;
  if (at != std::string_view::npos) {
    if (!isRegNameLike(authority.substr(0, at), true)) return fail(Error::InvalidURL);
    parts.hasUserInfo = true;
    hostPort = authority.substr(at + 1);
  }

  std::string_view portText;
  if (!hostPort.empty() && hostPort[0] == '[') {
    std::size_t close = hostPort.find(']');
    if (close == std::string_view::npos) return fail(Error::InvalidURL);
    std::string_view literal = hostPort.substr(1, close - 1);
    if (!isIpv6Address(literal) && !isIpvFuture(literal)) return fail(Error::InvalidURL);
    // The host keeps its brackets, so "[::1]:80" gives "[::1]".
    parts.host = hostPort.substr(0, close + 1);
    std::string_view after = hostPort.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return fail(Error::InvalidURL);
      portText = after.substr(1);
    }
  } else {
    std::size_t portColon = hostPort.find(':');
    parts.host = hostPort.substr(0, portColon);
    if (portColon != std::string_view::npos) portText = hostPort.substr(portColon + 1);
    if (!isRegNameLike(parts.host, false)) return fail(Error::InvalidURL);
  }

  std::uint32_t port = 0;
  for (char c : portText) {
    if (!isDigit(c)) return fail(Error::InvalidURL);
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    // Testing after each digit keeps the number far from overflow however long the text is.
    // Leading zeros are accepted: "00080" is port 80.
    if (port > 65535) return fail(Error::InvalidURL);
  }
  // An empty port ("host:") names no port.
  if (!portText.empty()) {
    parts.hasPort = true;
    parts.port = static_cast<std::uint16_t>(port);
  }
  return parts;
}

}  // namespace vell
