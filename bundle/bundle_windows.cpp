// VellRequestFilter.dll: the library's one export, and the lookup of engine
// functions in the engine libraries that the content process has already
// loaded (the bundle never loads a library itself).
#include <windows.h>

#include <new>

#include "bundle/request_filter.h"

namespace {

vell::EngineFunction lookupLoadedEngine(vell::EngineLibrary library, const char* name) {
  const HMODULE module =
      GetModuleHandleW(library == vell::EngineLibrary::WebKit ? L"WebKit2.dll" : L"JavaScriptCore.dll");
  if (module == nullptr) return nullptr;
  // Through void (*)(), the one function type that every other converts to without a warning.
  return reinterpret_cast<vell::EngineFunction>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The bundle lives as long as its content process and is never destroyed,
// so nothing runs at exit while the engine is being torn down.
alignas(vell::RequestFilterBundle) unsigned char bundleStorage[sizeof(vell::RequestFilterBundle)];
vell::RequestFilterBundle* bundle = nullptr;

}  // namespace

extern "C" __declspec(dllexport) void WKBundleInitialize(WKBundleRef engineBundle, WKTypeRef initializationUserData) {
  if (bundle == nullptr) bundle = new (bundleStorage) vell::RequestFilterBundle(lookupLoadedEngine);
  bundle->initialize(engineBundle, initializationUserData);
}
