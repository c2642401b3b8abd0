// Addresses as the stand-in engine reads them: a small parser for absolute
// addresses, reference resolution for sub-resources, and the rule that
// decides which hosts the stand-in may fetch from (loopback only).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vell::standin {

struct ParsedUrl {
  std::string scheme;    // lower case, without ':'
  bool hasAuthority = false;
  std::string host;      // lower case; IPv6 literals keep their brackets
  std::string port;      // digits as written, "" when absent
  std::string path;      // "/" for an empty hierarchical path
  std::string query;     // with its '?', or ""
  std::string fragment;  // with its '#', or ""

  // scheme://host[:port]path?query (no fragment), or scheme:path?query.
  std::string withoutFragment() const;
};

// False when `text` is not an absolute address (no scheme, bad port, spaces
// or control characters).
bool parseUrl(std::string_view text, ParsedUrl& out);

// Resolves `reference` against the absolute address `base`: absolute
// references, "//host/...", "/path", "?query", "#fragment" and relative
// paths (with "." and ".." segments). "" when neither gives an address.
std::string resolveUrl(std::string_view base, std::string_view reference);

// The registrable domain the engine clears cookies for: the host's last two
// labels, an IP address itself, "" when `text` is not an absolute address
// with a host.
std::string registrableDomain(std::string_view text);

// Where a fetch may go. The stand-in never leaves the machine: IPv4
// 127.0.0.0/8 and IPv6 ::1 are fetched as they are, names ending in ".test"
// are sent to 127.0.0.1 with their own name in the Host header, and every
// other host is refused.
struct FetchTarget {
  std::string connectHost;  // what to connect to: an address literal
  std::uint16_t port = 0;
  bool secure = false;
  std::string hostHeader;   // the Host header value (name and port as in the address)
  std::string pathAndQuery;
};

enum class FetchRefusal {
  None,
  UnsupportedScheme,  // only http and https are fetched
  NotLoopback,        // any host that is not a loopback address or a ".test" name
  BadPort,
};

FetchRefusal fetchTargetFor(const ParsedUrl& url, FetchTarget& target);

// The English description the engine gives a refused fetch.
const char* refusalDescription(FetchRefusal refusal);

}  // namespace vell::standin
