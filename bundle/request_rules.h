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
#include <cstdint>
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

// A set of hosts that are terminated strings in the rules text, found
// through open addressing. The hash of a host runs over its bytes from right
// to left, so one pass over a request host from its end gives the hash of
// every parent domain on the way. The seed is chosen per rules text, so a
// hostile text cannot plan long probe chains; a text that meets one anyway
// is stored again under a new seed, and a search never probes further than
// the longest chain the table holds.
class HostTable {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;
  // What a table of '@' hosts keeps per host: its run of prefixes.
  struct Run {
    std::uint32_t first;
    std::uint32_t end;
  };

  // Room for `count` hosts at most half the slots full. A table of whole
  // hosts (with runs) is only ever asked for whole hosts, never parent
  // domains, so it hashes eight bytes a step. False when out of memory.
  bool reserve(std::size_t count, bool wholeHostsWithRuns);
  // Adds the host at text + offset (length bytes) unless it is there
  // already; answers its slot.
  std::uint32_t insert(const char* text, std::uint32_t offset, std::uint32_t length);
  // Stores the hosts again under a new seed while some probe chain is long.
  void spreadOut(const char* text);

  // The slot holding exactly `host`, or kNone.
  std::uint32_t find(const char* text, std::string_view host) const;
  // The host or one of its parent domains (the rest after each '.' that
  // something follows) is in the table.
  bool holdsWithParents(const char* text, std::string_view host) const;

  // Where the text holds the host of a slot (the first line that named it).
  std::uint32_t offsetAt(std::uint32_t slot) const;
  Run& run(std::uint32_t slot) { return runs_[slot]; }
  const Run& run(std::uint32_t slot) const { return runs_[slot]; }
  std::size_t size() const { return size_; }

 private:
  // Offset and length in the text (17 bits each: a text has at most 131,071
  // bytes) and 30 bits of the hash; all ones when empty.
  using Slot = std::uint64_t;

  std::uint64_t hashOf(const char* host, std::size_t length) const;
  std::uint32_t findHashed(const char* text, std::string_view host, std::uint64_t hash) const;
  std::uint32_t place(const char* text, std::uint32_t offset, std::uint32_t length, std::uint64_t hash);
  bool wantsLabels(std::size_t labels) const;

  std::unique_ptr<Slot[]> slots_;
  std::unique_ptr<Run[]> runs_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
  std::size_t longestProbe_ = 0;  // slots a search may have to look at
  std::uint64_t seed_ = 0;
  // Bit n - 1: some host has n labels (bit 63: 64 or more); searches skip
  // parent domains of other label counts and stop past the most labels.
  std::uint64_t labelCounts_ = 0;
  std::size_t mostLabels_ = 0;
  // Bit n: some host is n bytes long (bit 255: 255 or longer), so that most
  // hosts that no rule names are refused before they are hashed.
  std::uint64_t lengths_[4] = {};
};

// One '@' rule in the text: the host and the path prefix as offsets, and
// the prefix's first eight bytes as a number in the same order.
struct HostPathRule {
  std::uint32_t hostOffset;
  std::uint32_t hostLength;
  std::uint32_t prefixOffset;
  std::uint32_t prefixLength;
  std::uint64_t prefixHead;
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

  // Counts of the rule lines as written, duplicates included.
  std::size_t blockedCount_ = 0;
  std::size_t exceptionCount_ = 0;
  std::size_t pathRuleCount_ = 0;

  std::unique_ptr<char[]> text_;  // every host and prefix is a terminated string in it
  HostTable blockedHosts_;
  HostTable exceptionHosts_;
  // Hosts of '@' rules, each with its run of pathRules_.
  HostTable pathHosts_;
  // The '@' rules by host, then prefix in byte order. A prefix that another
  // one of its host begins is left out (it blocks nothing more), so at most
  // one prefix of a run can begin a path: the greatest one not above it.
  std::unique_ptr<HostPathRule[]> pathRules_;
};

// Parses a rules text in place: `text` holds `length` bytes and a terminator;
// on success the rules own it. TooLarge past 131,071 bytes, InvalidText for a
// NUL inside, InvalidRules for a bad line, OutOfMemory when a table cannot be
// made. Line ends and the first TAB of '@' lines become terminators; nothing
// is copied, and nothing is allocated but the tables.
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
