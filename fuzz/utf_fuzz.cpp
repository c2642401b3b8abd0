// Strict UTF conversion on arbitrary bytes: a valid text must round-trip
// exactly, an invalid one must fail with InvalidCharacter, and the UTF-16
// direction must agree with the UTF-8 validator; the lossy conversion
// always yields well-formed UTF-16.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/text.h"
#include "common/utf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static char16_t wide[4096];
  auto converted = vell::utf8ToUtf16(text, wide, 4096);
  if (converted.ok() != vell::isValidUtf8(text) && !(size >= 4096 && !converted.ok() &&
                                                     converted.error() == vell::Error::NoSpaceLeft)) {
    std::abort();
  }
  if (converted.ok()) {
    static char back[4 * 4096];
    auto again = vell::utf16ToUtf8(std::u16string_view(wide, *converted), back, sizeof back);
    if (!again.ok() || *again != size || std::memcmp(back, data, size) != 0) std::abort();
  } else if (converted.error() != vell::Error::InvalidCharacter && converted.error() != vell::Error::NoSpaceLeft) {
    std::abort();
  }
  // The lossy form: valid text converts as the strict one does; any text
  // gives well-formed UTF-16 within the capacity, terminated.
  static char16_t lossy[4096];
  const std::size_t lossyLength = vell::utf8ToUtf16Lossy(text, lossy, 4096);
  if (lossyLength >= 4096 || lossy[lossyLength] != u'\0') std::abort();
  if (converted.ok() && (lossyLength != *converted || std::memcmp(lossy, wide, lossyLength * 2) != 0)) std::abort();
  static char lossyBack[4 * 4096];
  if (!vell::utf16ToUtf8(std::u16string_view(lossy, lossyLength), lossyBack, sizeof lossyBack).ok()) std::abort();
  // The same bytes read as UTF-16 units.
  static char16_t units[4096];
  static char narrow[3 * 4096 + 1];
  if (size / 2 <= 4096) {
    std::memcpy(units, data, size / 2 * 2);
    auto narrowed = vell::utf16ToUtf8(std::u16string_view(units, size / 2), narrow, sizeof narrow);
    if (narrowed.ok() && !vell::isValidUtf8({narrow, *narrowed})) std::abort();
  }
  return 0;
}
