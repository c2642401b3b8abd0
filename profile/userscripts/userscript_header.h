// The userscript header: the first lines of a script, between
// "-- ==VellUserScript==" and "-- ==/VellUserScript==", with the script's
// name, the line "-- @api 1" and its page patterns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/result.h"

namespace vell {

inline constexpr std::size_t kMaxUserScriptPatterns = 8;
inline constexpr std::size_t kMaxUserScriptNameBytes = 95;
inline constexpr std::size_t kMaxMatchPatternBytes = 160;

// One @match or @exclude pattern. Its texts are ranges of the text it was
// read from (offsets stay right when the owning slot moves).
struct UserScriptPattern {
  std::uint16_t prefixOffset;  // scheme, "://", host and an optional ":" and port, as written
  std::uint16_t prefixLength;
  std::uint16_t pathOffset;    // from the first "/" after the host, without a final "*"
  std::uint16_t pathLength;
  bool wildcard;               // the pattern ended in "*": a path prefix
  bool exclude;                // an @exclude line
};

struct UserScriptHeader {
  std::uint16_t nameOffset;
  std::uint16_t nameLength;
  UserScriptPattern patterns[kMaxUserScriptPatterns];
  std::uint32_t patternCount;
};

// Reads one pattern (already trimmed). Offsets are relative to `pattern`;
// a malformed pattern gives InvalidMatch.
Status parseMatchPattern(std::string_view pattern, bool exclude, UserScriptPattern& out);

// Reads the header at the start of `source` (at most 65,535 bytes). A header
// error gives InvalidMetadata, a malformed pattern InvalidMatch. Offsets are
// relative to `source`.
Status parseUserScriptHeader(std::string_view source, UserScriptHeader& header);

}  // namespace vell
