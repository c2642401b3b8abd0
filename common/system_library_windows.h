// Functions of Windows' own DLLs that the program needs only now and then
// (file dialogs, HTTPS transfers, stack traces), loaded on their first use
// instead of by the loader before the program's entry: every DLL the loader
// maps delays the first window. Only the system folder is searched.
#pragma once

#include <windows.h>

#include <cstdint>

namespace vell {

enum class SystemLibraryError : std::uint8_t { None, LibraryMissing, FunctionMissing };
const char* systemLibraryErrorName(SystemLibraryError error);

// One DLL of the system folder, loaded when constructed and never unloaded
// (the resolved functions stay valid for the life of the process). The first
// missing library or function is the error, written once on standard error
// ("error: FunctionMissing winhttp.dll WinHttpOpen"); slots resolved after an
// error are left null.
class SystemLibrary {
 public:
  explicit SystemLibrary(const wchar_t* fileName);

  template <typename Function>
  void resolve(Function*& slot, const char* name) {
    slot = reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(address(name)));
  }

  SystemLibraryError error() const { return error_; }

 private:
  FARPROC address(const char* name);
  void report(SystemLibraryError error, const char* name);

  const wchar_t* fileName_;
  HMODULE module_;
  SystemLibraryError error_ = SystemLibraryError::None;
};

// A record of function pointers from one system DLL with the load's error,
// which callers check before any call. `Functions` holds the pointers and
// fills them in its static `resolve(SystemLibrary&, Functions&)`; records
// declared with VELL_SYSTEM_FUNCTIONS get both from one list.
template <typename Functions>
struct LoadedFunctions : Functions {
  SystemLibraryError error = SystemLibraryError::None;
};

template <typename Functions>
LoadedFunctions<Functions> loadSystemFunctions(const wchar_t* fileName) {
  LoadedFunctions<Functions> loaded;
  SystemLibrary library(fileName);
  Functions::resolve(library, loaded);
  loaded.error = library.error();
  return loaded;
}

}  // namespace vell

// Declares the record `Record` of the functions that `LIST(X)` names, one
// `X(field, SystemFunction)` each: the field has the system function's own
// type and is resolved by its name, so a function is written down once.
#define VELL_SYSTEM_FUNCTION_FIELD(field, function) decltype(&::function) field = nullptr;
#define VELL_SYSTEM_FUNCTION_RESOLVE(field, function) library.resolve(functions.field, #function);
#define VELL_SYSTEM_FUNCTIONS(Record, LIST)                                  \
  struct Record {                                                            \
    LIST(VELL_SYSTEM_FUNCTION_FIELD)                                         \
    static void resolve(::vell::SystemLibrary& library, Record& functions) { \
      LIST(VELL_SYSTEM_FUNCTION_RESOLVE)                                     \
    }                                                                        \
  };
