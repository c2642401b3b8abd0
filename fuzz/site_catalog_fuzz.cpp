// The site catalog reply: IndexedDB databases and Cache Storage caches.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/defect.h"
#include "profile/sitedata/site_replies.h"

// Parses the whole input as one catalog reply and holds only accepted replies to the limits; a
// refused one ends the run normally.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  vell::Arena arena(1u << 19);
  vell::CatalogReply reply;
  if (vell::parseCatalogReply(payload, arena, reply)) {
    vell::check(reply.indexedDb.count <= vell::kGroupEntryLimit, "accepted catalog over its limit");
    // Checked before the loop below, which trusts this count as its bound for reading entries.
    vell::check(reply.cacheStorage.count <= vell::kGroupEntryLimit, "accepted catalog over its limit");
    for (std::size_t i = 0; i < reply.cacheStorage.count; ++i) {
      // A name of exactly the limit still passes.
      vell::check(reply.cacheStorage.entries[i].name.size() <= vell::kEntryNameLimit, "accepted name over its limit");
    }
  }
  return 0;
}
