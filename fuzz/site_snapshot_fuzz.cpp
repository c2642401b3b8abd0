// The site snapshot reply: an error word or the strict snapshot object.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/defect.h"
#include "profile/sitedata/site_replies.h"

// Both parsers get the same bytes. The error word's result is dropped, so that call only has to
// return cleanly.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  (void)vell::parseSnapshotErrorWord(payload);
  vell::Arena arena(2u << 20);
  vell::SnapshotReply reply;
  // A refused payload is a normal outcome and is not checked further. The limits below are
  // inclusive: a group of exactly kGroupEntryLimit entries passes.
  if (vell::parseSnapshotReply(payload, arena, reply)) {
    for (const vell::EntryGroup& group : reply.groups) {
      vell::check(group.count <= vell::kGroupEntryLimit, "accepted group over its limit");
      for (std::size_t i = 0; i < group.count; ++i) {
        vell::check(group.entries[i].name.size() <= vell::kEntryNameLimit, "accepted name over its limit");
        vell::check(group.entries[i].value.size() <= vell::kEntryValueLimit, "accepted value over its limit");
      }
    }
  }
  return 0;
}
