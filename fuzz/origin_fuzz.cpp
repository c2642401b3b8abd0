// normalizeOrigin, the URI reader and the host-name check on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/defect.h"
#include "profile/origin.h"
#include "profile/uri.h"

// Runs three independent readers over the same text: the normalised origin is checked whether it
// comes out valid or not, while the other two calls only have to return.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vell::OriginBuffer origin = vell::normalizeOrigin(text);
  if (origin.valid) {
    std::string_view key = origin.view();
    vell::check(key.size() <= vell::kOriginTextLimit, "origin text past its limit");
    // The second pass reads the first one's output, so a key that normalising would still alter
    // fails here.
    vell::check(vell::normalizeOrigin(key).view() == key, "normalised origin changes when normalised again");
  } else {
    vell::check(origin.text[0] == '\0', "invalid origin with text");
  }
  (void)vell::parseUri(text);
  (void)vell::isValidHostName(text);
  return 0;
}
