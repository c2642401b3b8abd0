/*
 * Loads a DLL from the system folder and looks up its functions by name, keeping the first failure
 * in error_. Once that is set, address returns null before it reaches module_, so a failed load is
 * never searched and each object reports at most once.
 */
#include "common/system_library_windows.h"

#include <cstdio>

namespace vell {

const char* systemLibraryErrorName(SystemLibraryError error) {
  switch (error) {
    case SystemLibraryError::None: return "None";
    case SystemLibraryError::LibraryMissing: return "LibraryMissing";
    case SystemLibraryError::FunctionMissing: return "FunctionMissing";
  }
  return "?";
}

SystemLibrary::SystemLibrary(const wchar_t* fileName)
    : fileName_(fileName), module_(LoadLibraryExW(fileName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
  if (module_ == nullptr) report(SystemLibraryError::LibraryMissing, "");
}

FARPROC SystemLibrary::address(const char* name) {
  if (error_ != SystemLibraryError::None) return nullptr;
  const FARPROC function = GetProcAddress(module_, name);
  if (function == nullptr) report(SystemLibraryError::FunctionMissing, name);
  return function;
}

void SystemLibrary::report(SystemLibraryError error, const char* name) {
  error_ = error;
  std::fprintf(stderr, "error: %s %ls%s%s\n", systemLibraryErrorName(error), fileName_, name[0] != '\0' ? " " : "",
               name);
  std::fflush(stderr);
}

}  // namespace vell
