// The manager page's request on arbitrary bytes: the strict reader either
// refuses it or gives a request whose texts are the parse's own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/arena.h"
#include "pluginhost/plugin_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vell::Arena arena(1u << 20);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto request = vell::parseManagerRequest(text, arena);
  if (!request) return 0;
  if (static_cast<std::size_t>(request->op) > 8) std::abort();
  if (request->permission && static_cast<std::size_t>(*request->permission) >= vell::kPermissionCount) std::abort();
  return 0;
}
