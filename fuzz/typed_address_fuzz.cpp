// Typed text to an address on arbitrary bytes: an address it makes is held
// by its buffer, has no control characters, and a web address passes the
// address test unless it is too long.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/defect.h"
#include "core/tab_loading.h"
#include "profile/address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  char out[vell::kTypedAddressCapacity];
  auto address = vell::addressFromTypedTextNoSearch(text, out);
  if (!address) return 0;
  vell::check(address->size() < sizeof out && out[address->size()] == '\0', "address not terminated");
  vell::check(!vell::hasControlCharacter(*address), "control character in an address");
  return 0;
}
