// Arbitrary texts through the userscript header parser. A text either gives
// a slot or one of the parser's own errors; a slot's name and pattern texts
// lie inside its stored source, keep their limits, and each pattern read
// again on its own gives the same pattern.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/text.h"
#include "profile/userscripts/userscript_registry.h"

namespace {

void checkPattern(const vell::UserScriptSlot& slot, const vell::UserScriptPattern& pattern) {
  const std::string_view prefix = slot.prefixOf(pattern);
  const std::string_view path = slot.pathOf(pattern);
  if (prefix.size() != pattern.prefixLength || path.size() != pattern.pathLength) std::abort();
  if (!prefix.starts_with("http://") && !prefix.starts_with("https://")) std::abort();
  if (path.empty() || path[0] != '/' || path.find_first_of("#*?\\ ") != std::string_view::npos) std::abort();
  std::string text = std::string(prefix) + std::string(path) + (pattern.wildcard ? "*" : "");
  if (text.size() > vell::kMaxMatchPatternBytes) std::abort();
  vell::UserScriptPattern again;
  if (!vell::parseMatchPattern(text, pattern.exclude, again)) std::abort();
  if (again.prefixLength != pattern.prefixLength || again.pathLength != pattern.pathLength ||
      again.wildcard != pattern.wildcard || again.exclude != pattern.exclude) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  vell::UserScriptSlot slot;
  const vell::Status status = vell::parseUserScript(source, false, slot);
  if (!status) {
    const vell::Error error = status.error();
    if (error != vell::Error::InvalidScript && error != vell::Error::InvalidMetadata &&
        error != vell::Error::InvalidMatch) {
      std::abort();
    }
    if (slot.source != nullptr) std::abort();
    return 0;
  }
  if (slot.sourceLength > vell::kMaxUserScriptSourceBytes || !vell::isValidUtf8(slot.sourceText())) std::abort();
  const std::string_view name = slot.nameText();
  if (name.empty() || name.size() > vell::kMaxUserScriptNameBytes) std::abort();
  if (slot.patternCount == 0 || slot.patternCount > vell::kMaxUserScriptPatterns) std::abort();
  bool hasMatch = false;
  for (std::uint32_t i = 0; i < slot.patternCount; ++i) {
    checkPattern(slot, slot.patterns[i]);
    hasMatch = hasMatch || !slot.patterns[i].exclude;
  }
  if (!hasMatch) std::abort();
  return 0;
}
