// The request rules of one content process and the per-request tests.
//
// Rules text: one rule a line, lines separated by LF only (a CR stays part of
// its line, one LF may end the text):
//   "-host"            requests to host and every host below it are blocked
//   "!host"            nothing is blocked on pages whose top-level site is host or below it
//   "@host<TAB>/path"  requests to exactly host whose path begins with the prefix are blocked
// Hosts and prefixes are compared byte for byte as written. One bad line
// rejects the whole text; the empty text means no rules.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "common/function_ref.h"
#include "common/result.h"

namespace vell {

inline constexpr std::size_t kMaxRulesTextBytes = 131071;
// Bounds of the engine's worst-case UTF-8 size of a rules string (3 bytes per
// UTF-16 unit of a 131,072-unit text, plus the terminator).
inline constexpr std::size_t kMaxRulesUtf8Size = 393217;
// Fixed buffers of the request filter: a host or path of the full buffer
// length minus one may have been cut by the conversion, so the longest usable
// host is 254 bytes and the longest path 2,046.
inline constexpr std::size_t kRequestHostBuffer = 256;
inline constexpr std::size_t kMaxRequestHostBytes = 254;
inline constexpr std::size_t kRequestPathBuffer = 2048;
inline constexpr std::size_t kMaxRequestPathBytes = 2046;

struct HostPathRule {
  const char* host;        // may be empty: such a rule never matches
  const char* pathPrefix;  // begins with '/'
};

class RequestRules {
 public:
  RequestRules() = default;
  RequestRules(RequestRules&&) noexcept = default;
  RequestRules& operator=(RequestRules&&) noexcept = default;

  // Blocking is active while a '-' or '@' rule exists; exceptions alone block nothing.
  bool blockingActive() const { return blockedCount_ > 0 || pathRuleCount_ > 0; }
  bool hasExceptions() const { return exceptionCount_ > 0; }
  std::size_t blockedCount() const { return blockedCount_; }
  std::size_t exceptionCount() const { return exceptionCount_; }
  std::size_t pathRuleCount() const { return pathRuleCount_; }

  // The host or one of its parent domains is a blocked host.
  bool blocksHost(std::string_view host) const;
  // Some '@' rule names exactly this host (the path is then worth reading).
  bool hasPathRulesFor(std::string_view host) const;
  // A '@' rule of exactly this host has a prefix that begins the path.
  bool blocksPath(std::string_view host, std::string_view path) const;
  // The page's top-level site host or one of its parent domains is excepted.
  bool exceptsSite(std::string_view siteHost) const;

 private:
  friend Result<RequestRules> parseRequestRules(std::unique_ptr<char[]> text, std::size_t length);

  std::unique_ptr<char[]> text_;  // hosts and prefixes point into it
  std::unique_ptr<const char*[]> blockedHosts_;
  std::unique_ptr<const char*[]> exceptionHosts_;
  std::unique_ptr<HostPathRule[]> pathRules_;
  std::size_t blockedCount_ = 0;
  std::size_t exceptionCount_ = 0;
  std::size_t pathRuleCount_ = 0;
};

// Parses a rules text in place: `text` holds `length` bytes and a terminator;
// on success the rules own it. TooLarge past 131,071 bytes, InvalidText for a
// NUL inside, InvalidRules for a bad line, OutOfMemory when an array cannot be
// made. Nothing is allocated but the three arrays.
Result<RequestRules> parseRequestRules(std::unique_ptr<char[]> text, std::size_t length);

// The same over a copy of `text`.
Result<RequestRules> parseRequestRulesText(std::string_view text);

enum class RequestVerdict : bool { Pass, Cancel };

// Decides one request to `host` (as comparableHost gives it). The path is read
// only when a '@' rule names the host, the top-level site's host only when
// the request is blocked and exceptions exist; either reader answers none
// when there is no usable text. A blocked request whose site is unknown is
// cancelled. Allocates nothing.
RequestVerdict decideRequest(const RequestRules& rules, std::string_view host,
                             FunctionRef<std::optional<std::string_view>()> readPath,
                             FunctionRef<std::optional<std::string_view>()> readSiteHost);

// The text that the engine wrote into a fixed buffer (`written` bytes, the
// terminator included) when it is 1 to `maxBytes` bytes long with no NUL inside.
std::optional<std::string_view> convertedText(const char* buffer, std::size_t written, std::size_t maxBytes);

// A host as the filter compares it: one trailing '.' removed; none when
// nothing is left.
std::optional<std::string_view> comparableHost(std::string_view host);

}  // namespace vell
