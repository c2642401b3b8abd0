// The request rules parser over arbitrary texts. Every rule of an accepted
// text must then match what it names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bundle/request_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto rules = vell::parseRequestRulesText(text);
  if (!rules.ok()) return 0;
  int checked = 0;
  std::size_t start = 0;
  while (start < text.size() && checked++ < 64) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    const std::string_view rest = line.substr(1);
    switch (line[0]) {
      case '-':
        if (!rules->blocksHost(rest)) std::abort();
        break;
      case '!':
        if (!rules->exceptsSite(rest)) std::abort();
        break;
      case '@': {
        const std::size_t tab = rest.find('\t');
        const std::string_view host = rest.substr(0, tab);
        const std::string_view prefix = rest.substr(tab + 1);
        if (!rules->hasPathRulesFor(host) || !rules->blocksPath(host, prefix)) std::abort();
        break;
      }
      default:
        std::abort();  // an accepted text has only these kinds
    }
    // The parent-domain walk and the filter's decision over the same text.
    if (auto host = vell::comparableHost(rest)) {
      (void)vell::decideRequest(
          *rules, *host, [&]() -> std::optional<std::string_view> { return rest; },
          [&]() -> std::optional<std::string_view> { return host; });
    }
    start = end + 1;
  }
  return 0;
}
