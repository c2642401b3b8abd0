// The search configuration reader and validation, and the search address
// built from typed text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/arena.h"
#include "common/defect.h"
#include "common/json.h"
#include "profile/search_engines.h"

// The part before the first line feed is parsed as JSON, read as a search configuration and
// validated against a default one; the part after it is turned into a search address, once with
// each flag value. The second step runs even when the first is refused.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vell::Arena arena(1u << 20);
  const vell::SearchConfig config;
  // A line feed splits the configuration from the typed text.
  std::size_t split = text.find('\n');
  std::string_view configText = text.substr(0, split);
  // With no line feed the whole input is configuration and the typed text is empty; "{}\nab" gives
  // "{}" and "ab".
  std::string_view typed = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
  if (auto value = vell::json::parse(configText, arena)) {
    if (auto request = vell::parseSearchConfig(arena, **value)) {
      vell::SearchConfig validated;
      (void)vell::validateSearchConfig(config, *request, validated);
    }
  }
  char out[vell::kSearchUrlCapacity];
  for (bool useConfiguration : {false, true}) {
    if (auto length = vell::buildSearchUrl(config, typed, out, useConfiguration)) {
      // The bound is tested first, so out[*length] is read only inside the buffer.
      vell::check(*length < vell::kSearchUrlCapacity && out[*length] == '\0' && std::strlen(out) == *length,
                  "search address not NUL-terminated within its buffer");
    }
  }
  return 0;
}
