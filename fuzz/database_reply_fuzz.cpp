// The IndexedDB structure and record page replies; the first byte picks the
// record page's offset.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/defect.h"
#include "profile/sitedata/site_replies.h"

// Feeds the same payload to both reply parsers, one after the other, over one arena. Only an
// accepted record page is checked further.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Gives 0 to 190 in steps of 10: a first byte of 57 gives 17 * 10 = 170.
  const auto offset = static_cast<std::uint16_t>(data[0] % 20 * 10);
  const std::string_view payload(reinterpret_cast<const char*>(data + 1), size - 1);
  if (payload.size() > vell::kDatabaseReplyLimit) return 0;
  vell::Arena arena(1u << 18);
  vell::StructureReply structure;
  (void)vell::parseStructureReply(payload, arena, structure);
  arena.reset();
  vell::RecordPageReply page;
  if (vell::parseRecordPageReply(payload, offset, arena, page)) {
    vell::check(page.count <= vell::kRecordPageSize, "accepted page over its limit");
    // At offset 190 the next page would be 200, so no next page may be accepted there.
    vell::check(!page.hasNext || (page.next == offset + 10 && page.next < 200), "accepted next out of place");
  }
  return 0;
}
