// The suggested-name check of engine downloads and the automatic choice of a
// free file over arbitrary bytes (as the engine copies them into 1,024 bytes).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "shell/engine/download_names.h"

// Passes the input through the name check and then, if a name comes out, through the choice of a
// free destination with a scripted file probe. A refused name or a failed choice is a normal end.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  char copied[vell::kSuggestedNameBuffer];
  const std::size_t length = std::min(size, sizeof copied - 1);
  std::memcpy(copied, data, length);
  copied[length] = '\0';
  char16_t name[256];
  auto units = vell::usableDownloadName(copied, length + 1, name);
  if (!units) return 0;
  const std::u16string_view usable(name, *units);
  if (usable.empty() || usable.size() > 255 || usable.back() == u'.' || usable.back() == u' ') std::abort();
  for (char16_t c : usable) {
    // The last range holds the Unicode direction controls, which can make a name display in
    // another order.
    if (c < 0x20 || c == u'\\' || c == u'/' || c == u':' || (c >= 0x202A && c <= 0x202E)) std::abort();
  }
  char16_t out[vell::kDestinationUnits];
  unsigned probes = 0;
  auto chosen = vell::chooseFreeDestination(
      u"D:\\Downloads", usable,
      [&](const char16_t*) { return ++probes <= (data[0] % 4) ? vell::FileProbe::Exists : vell::FileProbe::Missing; },
      [](std::u16string_view) { return false; }, out);
  if (chosen && (*chosen >= vell::kDestinationUnits || out[*chosen] != u'\0')) std::abort();
  return 0;
}
