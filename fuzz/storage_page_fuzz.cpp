// The storage page reply; the first byte picks the page's offset.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/defect.h"
#include "profile/sitedata/site_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // One byte limits the offsets tried to 0 through 255; a first byte of 0x40 asks for offset 64.
  const std::uint32_t offset = data[0];
  // An input of one byte leaves an empty payload, which the parser must also cope with.
  const std::string_view payload(reinterpret_cast<const char*>(data + 1), size - 1);
  vell::Arena arena(1u << 19);
  vell::StoragePageReply reply;
  if (vell::parseStoragePageReply(payload, offset, arena, reply)) {
    vell::check(reply.count <= vell::kGroupEntryLimit, "accepted page over its limit");
    vell::check(reply.total <= reply.storageCount, "accepted total over the storage count");
  }
  return 0;
}
