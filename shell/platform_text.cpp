// Strict UTF-8 <-> UTF-16 at Windows calls.
#include <cwchar>

#include "common/utf.h"
#include "shell/platform.h"

namespace vell {

// The pointer casts below reinterpret one character type as the other and rely on equal size.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16 units");

bool utf8ToWide(const char* text, wchar_t* out, std::size_t capacity) {
  if (capacity == 0) return false;
  // The output is emptied before the null check, so a null text leaves an empty string behind.
  out[0] = L'\0';
  if (text == nullptr) return false;
  return utf8ToUtf16(text, reinterpret_cast<char16_t*>(out), capacity).ok();
}

bool wideToUtf8(const wchar_t* text, char* out, std::size_t capacity) {
  if (capacity == 0) return false;
  // As above, null input yields an empty string and false; with no capacity nothing is written.
  out[0] = '\0';
  if (text == nullptr) return false;
  std::u16string_view units(reinterpret_cast<const char16_t*>(text), std::wcslen(text));
  return utf16ToUtf8(units, out, capacity).ok();
}

}  // namespace vell
