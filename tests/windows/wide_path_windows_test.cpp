// Joining Windows paths in UTF-16.
#include <gtest/gtest.h>

#include "common/wide_path_windows.h"

namespace {

TEST(WidePathWindows, JoinsWithOneSeparatorAndRefusesWhatDoesNotFit) {
  wchar_t out[8];
  // The joined path has 7 characters, so 8 is the smallest size that also holds the terminator.
  EXPECT_TRUE(vell::joinPathWide(out, 8, L"C:\\a", L"bc"));
  EXPECT_STREQ(out, L"C:\\a\\bc");
  EXPECT_FALSE(vell::joinPathWide(out, 7, L"C:\\a", L"bc"));
  // Failure must clear the earlier result.
  EXPECT_STREQ(out, L"");
  EXPECT_FALSE(vell::joinPathWide(out, 8, nullptr, L"bc"));
  EXPECT_STREQ(out, L"");
}

}  // namespace
