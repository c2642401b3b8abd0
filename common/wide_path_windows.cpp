/*
 * Joins a folder and a name in the caller's buffer, measuring both before any copying so that a
 * failure leaves an empty string, not a cut path.
 */
#include "common/wide_path_windows.h"

#include <cstring>
#include <cwchar>

namespace vell {

bool joinPathWide(wchar_t* out, std::size_t capacity, const wchar_t* folder, const wchar_t* name) {
  if (capacity == 0) return false;
  out[0] = L'\0';
  if (folder == nullptr || name == nullptr) return false;
  std::size_t folderLength = std::wcslen(folder);
  std::size_t nameLength = std::wcslen(name);
  std::size_t length = folderLength + 1 + nameLength;
  // The terminator needs a unit too: "C:\a" and "b" give length 6, so the smallest capacity that
  // passes is 7.
  if (length >= capacity) return false;
  std::memmove(out, folder, folderLength * sizeof(wchar_t));
  out[folderLength] = L'\\';
  std::memmove(out + folderLength + 1, name, nameLength * sizeof(wchar_t));
  out[length] = L'\0';
  return true;
}

}  // namespace vell
