// The mutation reply, and the readers of storage groups and query states.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "profile/sitedata/site_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  vell::Arena arena(1u << 16);
  (void)vell::parseMutationReply(payload, arena);
  arena.reset();
  if (auto value = vell::json::parse(payload, arena)) {
    (void)vell::parseStorageGroup(**value);
    (void)vell::parseQueryState(**value);
    (void)vell::parsePreview(**value);
  }
  return 0;
}
