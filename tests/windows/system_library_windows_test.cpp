/*
 * Checks run-time loading of system functions against winhttp.dll, which supplies real exports to
 * look up. Function pointers are handed to resolve one by one, and the library object remembers a
 * failure, so callers can ask for error once after the last of them.
 */
#include "common/system_library_windows.h"

#include <gtest/gtest.h>

#include <winhttp.h>

namespace {

using vell::SystemLibrary;
using vell::SystemLibraryError;

struct LoadCase {
  const wchar_t* library;
  const char* first;
  const char* second;
  SystemLibraryError expected;
};

TEST(SystemLibrary, NamesTheFirstMissingLibraryOrFunctionAndResolvesNothingAfterIt) {
  const LoadCase cases[] = {
      {L"winhttp.dll", "WinHttpOpen", "WinHttpCloseHandle", SystemLibraryError::None},
      {L"vell-no-such-library.dll", "WinHttpOpen", "WinHttpCloseHandle", SystemLibraryError::LibraryMissing},
      {L"winhttp.dll", "VellNoSuchFunction", "WinHttpCloseHandle", SystemLibraryError::FunctionMissing},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.first);
    SystemLibrary library(c.library);
    // decltype only takes the function's type and does not call or link to it, so the pointer is
    // filled by resolve alone.
    decltype(&::WinHttpOpen) first = nullptr;
    decltype(&::WinHttpCloseHandle) second = nullptr;
    library.resolve(first, c.first);
    // In the FunctionMissing row this name does exist in winhttp.dll, yet the pointer must stay
    // null because the lookup before it failed.
    library.resolve(second, c.second);
    EXPECT_EQ(library.error(), c.expected);
    const bool resolved = c.expected == SystemLibraryError::None;
    EXPECT_EQ(first != nullptr, resolved);
    EXPECT_EQ(second != nullptr, resolved);
  }
}

TEST(SystemLibrary, ResolvedFunctionsWork) {
  SystemLibrary library(L"winhttp.dll");
  decltype(&::WinHttpOpen) open = nullptr;
  decltype(&::WinHttpCloseHandle) close = nullptr;
  library.resolve(open, "WinHttpOpen");
  library.resolve(close, "WinHttpCloseHandle");
  ASSERT_EQ(library.error(), SystemLibraryError::None);
  HINTERNET session = open(L"VellTest", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(close(session));
}

}  // namespace
