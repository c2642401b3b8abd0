/*
 * Splits absolute addresses into parts, resolves references against a base, and decides where a
 * fetch may connect. parseUrl is the common ground: resolveUrl joins text and parses it again to
 * normalize it, registrableDomain takes the host from it, and fetchTargetFor works on its result.
 * Hosts and schemes leave the parser in lower case, and the later comparisons depend on that.
 */
#include "standin/model/url.h"

#include <vector>

#include "common/text.h"

namespace vell::standin {
namespace {

bool isSchemeStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSchemeChar(char c) {
  return isSchemeStart(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

// Splits off the scheme; "" when `text` has none.
std::string_view schemeOf(std::string_view text) {
  // A scheme starts with a letter and runs to the first ':', with only scheme characters between.
  // "a/b:c" therefore has none, while "localhost:8080" has the scheme "localhost".
  if (text.empty() || !isSchemeStart(text[0])) return {};
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == ':') return text.substr(0, i);
    if (!isSchemeChar(text[i])) return {};
  }
  return {};
}

// Removes "." and ".." segments from an absolute path.
std::string removeDotSegments(std::string_view path) {
  std::vector<std::string_view> segments;
  // The path must begin with '/', which is skipped here.
  std::size_t start = 1;
  bool trailingSlash = false;
  // The `<=` lets a path that ends in '/' give one last empty segment, which keeps the slash:
  // "/a/b/" stays "/a/b/".
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    trailingSlash = false;
    if (segment == "..") {
      // A ".." at the root is dropped, so "/../x" becomes "/x".
      if (!segments.empty()) segments.pop_back();
      trailingSlash = true;
    } else if (segment == ".") {
      trailingSlash = true;
    } else {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string out;
  for (std::string_view segment : segments) {
    out += '/';
    out += segment;
  }
  // A final "." or ".." names a directory and keeps its slash: "/a/b/.." becomes "/a/". A path
  // with nothing left becomes "/".
  if (out.empty() || trailingSlash) out += '/';
  return out;
}

bool parseIpv4Loopback(std::string_view host) {
  int parts = 0;
  std::size_t start = 0;
  int first = -1;
  while (start <= host.size()) {
    std::size_t end = host.find('.', start);
    if (end == std::string_view::npos) end = host.size();
    const std::string_view part = host.substr(start, end - start);
    // Accepts only four decimal parts. "127.1" ends with a count of two, and "127.0.0.1." fails
    // here on the empty part after the last dot. The length limit also keeps `value` small.
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (char c : part) {
      if (!isDigit(c)) return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    if (parts == 0) first = value;
    ++parts;
    start = end + 1;
    if (end == host.size()) break;
  }
  return parts == 4 && first == 127;
}

bool isIpv6Loopback(std::string_view host) {
  // Compares spellings, not addresses: another way of writing the same address is not matched. The
  // brackets are part of the host as parseUrl stores it.
  return host == "[::1]" || host == "[0:0:0:0:0:0:0:1]" || host == "[::0:1]";
}

}  // namespace

std::string ParsedUrl::withoutFragment() const {
  std::string out = scheme + ":";
  if (hasAuthority) {
    out += "//" + host;
    if (!port.empty()) out += ":" + port;
  }
  return out + path + query;
}

bool parseUrl(std::string_view text, ParsedUrl& out) {
  // A false result can leave some members filled in, so `out` is of use only after true.
  out = ParsedUrl{};
  for (char c : text) {
    // The cast keeps bytes from 0x80 up from counting as negative, so non-ASCII text passes this
    // test.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  }
  const std::string_view scheme = schemeOf(text);
  if (scheme.empty()) return false;
  out.scheme = lower(scheme);
  std::string_view rest = text.substr(scheme.size() + 1);

  const std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    out.fragment = std::string(rest.substr(hash));
    rest = rest.substr(0, hash);
  }
  const std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    out.query = std::string(rest.substr(question));
    rest = rest.substr(0, question);
  }
  // Without "//" the rest is an opaque path, as in "about:blank", and is kept as written, dot
  // segments included.
  if (rest.substr(0, 2) != "//") {
    out.path = std::string(rest);
    return true;
  }
  out.hasAuthority = true;
  rest = rest.substr(2);
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  out.path = slash == std::string_view::npos ? "/" : removeDotSegments(rest.substr(slash));
  // User information before the last '@' is dropped and stored nowhere, so addresses rebuilt from
  // the parts do not carry it.
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view host = authority;
  // A bracketed literal has colons of its own, so its port can only start after the closing
  // bracket.
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return false;
      out.port = std::string(after.substr(1));
    }
  } else {
    const std::size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      out.port = std::string(authority.substr(colon + 1));
    }
  }
  for (char c : out.port) {
    if (!isDigit(c)) return false;
  }
  // std::stoul throws on an empty string or a number too large for it; the length and empty tests
  // run first to prevent both.
  if (out.port.size() > 5 || (!out.port.empty() && std::stoul(out.port) > 65535)) return false;
  out.host = lower(host);
  return true;
}

std::string resolveUrl(std::string_view base, std::string_view reference) {
  // Leading and trailing spaces of attribute values do not count.
  while (!reference.empty() && (reference.front() == ' ' || reference.front() == '\t' ||
                                reference.front() == '\n' || reference.front() == '\r')) {
    reference.remove_prefix(1);
  }
  while (!reference.empty() && (reference.back() == ' ' || reference.back() == '\t' ||
                                reference.back() == '\n' || reference.back() == '\r')) {
    reference.remove_suffix(1);
  }
  ParsedUrl parsed;
  // A reference with its own scheme never looks at the base, so it resolves even when the base is
  // no address.
  if (!schemeOf(reference).empty()) return parseUrl(reference, parsed) ? parsed.withoutFragment() + parsed.fragment : "";
  ParsedUrl baseUrl;
  if (!parseUrl(base, baseUrl) || !baseUrl.hasAuthority) return "";
  std::string joined;
  if (reference.substr(0, 2) == "//") {
    joined = baseUrl.scheme + ":" + std::string(reference);
  } else {
    const std::string origin = baseUrl.scheme + "://" + baseUrl.host + (baseUrl.port.empty() ? "" : ":" + baseUrl.port);
    // An empty reference gives the base without its fragment. '#' keeps the base's path and query,
    // '?' keeps the path only, and '/' keeps just the origin.
    if (reference.empty()) {
      joined = baseUrl.withoutFragment();
    } else if (reference[0] == '#') {
      joined = baseUrl.withoutFragment() + std::string(reference);
    } else if (reference[0] == '?') {
      joined = origin + baseUrl.path + std::string(reference);
    } else if (reference[0] == '/') {
      joined = origin + std::string(reference);
    } else {
      const std::size_t lastSlash = baseUrl.path.rfind('/');
      joined = origin + baseUrl.path.substr(0, lastSlash + 1) + std::string(reference);
    }
  }
  if (!parseUrl(joined, parsed)) return "";
  return parsed.withoutFragment() + parsed.fragment;
}

FetchRefusal fetchTargetFor(const ParsedUrl& url, FetchTarget& target) {
  // A refusal may leave the port and `secure` set, so the target counts only with
  // FetchRefusal::None.
  target = FetchTarget{};
  if ((url.scheme != "http" && url.scheme != "https") || !url.hasAuthority) return FetchRefusal::UnsupportedScheme;
  target.secure = url.scheme == "https";
  unsigned long port = target.secure ? 443 : 80;
  if (!url.port.empty()) port = std::stoul(url.port);
  // Port 0 passes parseUrl and is refused here.
  if (port == 0 || port > 65535) return FetchRefusal::BadPort;
  target.port = static_cast<std::uint16_t>(port);
  if (parseIpv4Loopback(url.host)) {
    target.connectHost = url.host;
  } else if (isIpv6Loopback(url.host)) {
    target.connectHost = "[::1]";
  } else if (url.host.size() > 5 && url.host.size() <= 253 &&
             url.host.compare(url.host.size() - 5, 5, ".test") == 0) {
    target.connectHost = "127.0.0.1";
  } else {
    return FetchRefusal::NotLoopback;
  }
  target.hostHeader = url.host + (url.port.empty() ? "" : ":" + url.port);
  target.pathAndQuery = url.path + url.query;
  return FetchRefusal::None;
}

const char* refusalDescription(FetchRefusal refusal) {
  switch (refusal) {
    case FetchRefusal::None: return "";
    case FetchRefusal::UnsupportedScheme: return "The URL can't be shown";
    case FetchRefusal::NotLoopback:
      return "Could not connect to the server: the stand-in engine fetches only from loopback addresses.";
    case FetchRefusal::BadPort: return "The URL is not valid.";
  }
  return "";
}

std::string registrableDomain(std::string_view text) {
  ParsedUrl url;
  if (!parseUrl(text, url) || !url.hasAuthority || url.host.empty()) return {};
  const std::string& host = url.host;
  // A host made only of digits and dots is taken for an IPv4 address and returned whole, since its
  // last two parts would mean nothing alone.
  if (host.front() == '[' || host.find_first_not_of("0123456789.") == std::string::npos) return host;
  const std::size_t last = host.rfind('.');
  // A dot at position 0 must stop here, because `last - 1` would wrap around and search the whole
  // host again.
  if (last == std::string::npos || last == 0) return host;
  // For "a.b.example.test" the second dot from the right stands before "example", giving
  // "example.test". With a single dot the whole host is the answer.
  const std::size_t previous = host.rfind('.', last - 1);
  return previous == std::string::npos ? host : host.substr(previous + 1);
}

}  // namespace vell::standin
