// VellRequestFilter.dll as the content process meets it: one export, and no
// engine library is ever loaded by the bundle itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engineapi/engine_entry_points.h"

namespace {

// The build folder may be written with forward slashes, while LoadLibraryW expects backslashes in
// a path.
std::wstring bundlePath() {
  std::wstring path = std::wstring(VELL_OUT_DIR_W) + L"/VellRequestFilter.dll";
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

// The names the loaded module exports, read from its export directory.
std::vector<std::string> exportedNames(HMODULE module) {
  // A module handle is the address the image is mapped at, so the offsets in its headers become
  // pointers once added to it. The header type used here fits 64-bit images only.
  auto* base = reinterpret_cast<const unsigned char*>(module);
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  std::vector<std::string> names;
  // No export directory at all gives an empty list.
  if (entry.VirtualAddress == 0) return names;
  auto* directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
  // An array of 32-bit offsets, one for each named export. A function exported by ordinal alone
  // would not be listed.
  auto* nameOffsets = reinterpret_cast<const DWORD*>(base + directory->AddressOfNames);
  for (DWORD i = 0; i < directory->NumberOfNames; ++i) names.emplace_back(reinterpret_cast<const char*>(base + nameOffsets[i]));
  return names;
}

TEST(BundleLibrary, ExportsOnlyItsEntryPoint) {
  HMODULE module = LoadLibraryW(bundlePath().c_str());
  ASSERT_NE(module, nullptr) << GetLastError();
  EXPECT_EQ(exportedNames(module), std::vector<std::string>{"WKBundleInitialize"});
  EXPECT_NE(GetProcAddress(module, "WKBundleInitialize"), nullptr);
  FreeLibrary(module);
}

TEST(BundleLibrary, WithoutTheEngineLoadedItStaysInertAndLoadsNothing) {
  // The check at the end means something only if the engine library was absent from this process
  // at the start.
  ASSERT_EQ(GetModuleHandleW(L"WebKit2.dll"), nullptr);
  HMODULE module = LoadLibraryW(bundlePath().c_str());
  ASSERT_NE(module, nullptr) << GetLastError();
  auto initialize = reinterpret_cast<WKBundleInitializeFn>(reinterpret_cast<void (*)()>(GetProcAddress(module, "WKBundleInitialize")));
  ASSERT_NE(initialize, nullptr);
  // Any engine call would fault on these made-up handles.
  initialize(reinterpret_cast<WKBundleRef>(0x10), reinterpret_cast<WKTypeRef>(0x20));
  // A second call, this time without user data, must be just as inert.
  initialize(reinterpret_cast<WKBundleRef>(0x10), nullptr);
  // Neither library may have been loaded as a side effect of the two calls.
  EXPECT_EQ(GetModuleHandleW(L"WebKit2.dll"), nullptr);
  EXPECT_EQ(GetModuleHandleW(L"JavaScriptCore.dll"), nullptr);
  FreeLibrary(module);
}

}  // namespace
