// The pinned tabs reader on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "common/defect.h"
#include "core/pinned_tabs.h"

// Parses the text into a heap-allocated entry list and checks the list's count on success and on
// refusal alike.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= vell::kPinnedFileCapacity) return 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vell::Arena arena(16u << 20);
  auto entries = std::make_unique<vell::PinnedEntries>();
  if (vell::parsePinnedText(text, arena, *entries)) {
    vell::check(entries->count <= vell::kMaxPinnedTabs, "more than 24 pinned entries");
  } else {
    // A refusal part-way through the text must not leave behind the entries read before it.
    vell::check(entries->count == 0, "an unusable file gave entries");
  }
  return 0;
}
