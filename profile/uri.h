// A reader of absolute URIs (RFC 3986) for the parts the profile needs: the
// scheme and the authority with its user information, host and port.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/result.h"

namespace vell {

struct UriParts {
  std::string_view scheme;     // without the ':'
  std::string_view authority;  // between "//" and the path; empty without "//"
  std::string_view host;       // as written; an IP literal keeps its brackets
  bool hasUserInfo = false;
  bool hasPort = false;        // a port with at least one digit ("a:" names none)
  std::uint16_t port = 0;
};

// InvalidURL for text that is not an absolute URI. The scheme and authority
// are held to RFC 3986; a port above 65,535 is invalid. Path, query and
// fragment only have to be free of blanks and control characters: the web
// engine serialises addresses with characters such as '|' or '^' left raw,
// and refusing those would lose the site of such pages.
Result<UriParts> parseUri(std::string_view text);

// RFC 3986 IPv6address (the text between the brackets).
bool isIpv6Address(std::string_view text);

}  // namespace vell
