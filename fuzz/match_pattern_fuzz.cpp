// Arbitrary match patterns and page addresses. The input's first line is a
// pattern, the rest an address. A pattern either parses (its texts within
// the limits) or gives InvalidMatch; a split address lies inside the
// address; and the matcher agrees with a plain reading of the rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/text.h"
#include "profile/userscripts/userscript_header.h"
#include "profile/userscripts/userscript_registry.h"
#include "profile/userscripts/userscript_runner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t lineEnd = input.find('\n');
  const std::string_view patternText = input.substr(0, lineEnd);
  const std::string_view address = lineEnd == std::string_view::npos ? std::string_view() : input.substr(lineEnd + 1);

  const vell::SplitAddress split = vell::splitMatchUrl(address);
  if (split.valid) {
    if (split.prefix.data() != address.data() || split.path.empty() || split.path[0] != '/') std::abort();
    if (split.path.find_first_of("#?") != std::string_view::npos) std::abort();
    if (split.prefix.size() + split.path.size() > address.size()) std::abort();
  }

  vell::UserScriptPattern pattern;
  const vell::Status parsed = vell::parseMatchPattern(patternText, false, pattern);
  if (!parsed) {
    if (parsed.error() != vell::Error::InvalidMatch) std::abort();
    return 0;
  }
  if (patternText.size() > vell::kMaxMatchPatternBytes) std::abort();
  if (pattern.prefixOffset + pattern.prefixLength > patternText.size() ||
      pattern.pathOffset + pattern.pathLength > patternText.size()) {
    std::abort();
  }

  // The same pattern as a one-pattern script, matched against the address.
  const std::string source = "-- ==VellUserScript==\n-- @name F\n-- @api 1\n-- @match " + std::string(patternText) +
                             "\n-- ==/VellUserScript==\n";
  vell::UserScriptSlot slot;
  if (!vell::parseUserScript(source, false, slot)) return 0;  // e.g. a NUL or invalid UTF-8 outside the pattern
  if (!split.valid) return 0;
  const std::string_view prefix = slot.prefixOf(slot.patterns[0]);
  const std::string_view path = slot.pathOf(slot.patterns[0]);
  const bool expected = vell::asciiEqualsIgnoreCase(prefix, split.prefix) &&
                        (slot.patterns[0].wildcard ? split.path.substr(0, path.size()) == path : split.path == path);
  if (vell::matchUserScriptPatterns(slot, split.prefix, split.path) != expected) std::abort();
  return 0;
}
