// The arithmetic and checks behind the platform helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/platform_rules.h"

namespace vell {
namespace {

// Checks the platform helpers' pure rules with plain values and fixed arrays, so no file, clock or
// process is touched. The tests cover temporary names, saved-page limits, download path screening,
// clock conversion and process-tree order. Most of them probe both sides of a limit, so moving one
// by a single step makes a test fail.
TEST(PlatformRules, TemporaryPathIsTargetPidAndTmp) {
  FixedText<4095> temporary;
  ASSERT_TRUE(formatTemporaryPath("C:\\p\\state.json", 4242, temporary));
  EXPECT_EQ(temporary.view(), "C:\\p\\state.json.4242.tmp");
  // ".4242.tmp" takes 9 bytes, so a target of 4086 bytes gives a result of exactly 4095, the full
  // capacity. One byte more fails and leaves the output empty instead of cut short.
  std::string fits(4095 - std::string_view(".4242.tmp").size(), 'x');
  EXPECT_TRUE(formatTemporaryPath(fits, 4242, temporary));
  EXPECT_EQ(temporary.size(), 4095u);
  EXPECT_FALSE(formatTemporaryPath(fits + "x", 4242, temporary));
  EXPECT_TRUE(temporary.empty());
}

TEST(PlatformRules, SavedPageLimits) {
  EXPECT_FALSE(isSavedPageSizeAllowed(0));
  EXPECT_TRUE(isSavedPageSizeAllowed(1));
  // The limit of 16 MiB, 16777216 bytes, is itself allowed.
  EXPECT_TRUE(isSavedPageSizeAllowed(16u * 1024u * 1024u));
  EXPECT_FALSE(isSavedPageSizeAllowed(16u * 1024u * 1024u + 1));

  // A bare file name has no folder part and is refused.
  EXPECT_FALSE(leavesRoomForSaveName(u"page.html"));
  std::u16string atLimit(1982, u'a');
  // With the same file name in both calls, 1982 units ahead of the backslash pass and 1983 fail.
  EXPECT_TRUE(leavesRoomForSaveName(atLimit + u"\\page.html"));
  EXPECT_FALSE(leavesRoomForSaveName(atLimit + u"a\\page.html"));

  EXPECT_TRUE(needsByteOrderMark("<html>"));
  EXPECT_TRUE(needsByteOrderMark("\xEF\xBB"));  // two bytes: always a mark first
  EXPECT_FALSE(needsByteOrderMark("\xEF\xBB\xBF"));
  EXPECT_FALSE(needsByteOrderMark("\xEF\xBB\xBF<html>"));
}

struct DownloadPathCase {
  const char* name;
  std::u16string path;
  bool screened;
};

// A path passes with an ASCII drive letter, a colon, a backslash and at least one more character.
// A second colon, a control character or a text-direction control makes it fail. U+2065 sits just
// below the refused U+2066, so it pins the lower edge of that range.
TEST(PlatformRules, DownloadPathScreeningTable) {
  const std::vector<DownloadPathCase> cases = {
      {"drive-absolute", u"C:\\Downloads\\a.zip", true},
      {"lower-case drive", u"d:\\a.zip", true},
      {"shortest", u"C:\\a", true},
      {"root only", u"C:\\", false},
      {"UNC", u"\\\\server\\share\\a.zip", false},
      {"relative", u"Downloads\\a.zip", false},
      {"drive-relative", u"C:a.zip", false},
      {"forward slash after drive", u"C:/a.zip", false},
      {"alternate stream", u"C:\\a:b", false},
      {"device prefix", u"\\\\?\\C:\\a.zip", false},
      {"right-to-left override", u"C:\\invoice\u202Eexe.pdf", false},
      {"left-to-right embedding", u"C:\\a\u202A.zip", false},
      {"isolate", u"C:\\a\u2066.zip", false},
      {"pop directional isolate", u"C:\\a\u2069.zip", false},
      {"control character", u"C:\\a\u0001.zip", false},
      {"non-ASCII drive letter", u"\u00C4:\\a.zip", false},
      {"Chinese name", u"C:\\下载\\文件.zip", true},
      {"U+2065 is allowed", u"C:\\a\u2065.zip", true},
  };
  for (const DownloadPathCase& c : cases) EXPECT_EQ(isScreenedDownloadPath(c.path), c.screened) << c.name;
}

TEST(PlatformRules, ClockArithmetic) {
  // FILETIME counts 100 ns steps from 1601, and this is its value at the start of 1970. One
  // millisecond is 10000 steps; 9999 round down to 0.
  constexpr std::uint64_t kFiletimeOf1970 = 116444736000000000ull;
  EXPECT_EQ(unixMsFromFiletime(kFiletimeOf1970), 0u);
  EXPECT_EQ(unixMsFromFiletime(kFiletimeOf1970 + 10000), 1u);
  EXPECT_EQ(unixMsFromFiletime(kFiletimeOf1970 + 9999), 0u);
  EXPECT_EQ(unixMsFromFiletime(0), 0u);  // before 1970: no wrap-around

  EXPECT_EQ(microsFromCounter(10'000'000, 10'000'000), 1'000'000u);
  EXPECT_EQ(microsFromCounter(15, 10), 1'500'000u);
  // A counter whose product with 1,000,000 would overflow 64 bits.
  std::uint64_t frequency = 3'000'000'000ull;
  // The counter is 300,001,500,000,000, and a million times that is about 3.0e20, above the 64-bit
  // limit of about 1.8e19. The expected result is 100,000 whole seconds plus half a second:
  // 100,000,000,000 + 500,000 microseconds.
  std::uint64_t counter = frequency * 100'000 + frequency / 2;
  EXPECT_EQ(microsFromCounter(counter, frequency), 100'000'500'000ull);
  // A frequency of 0 gives 0 instead of a division by zero.
  EXPECT_EQ(microsFromCounter(5, 0), 0u);
}

TEST(PlatformRules, ProcessTreeIsBreadthFirstInSnapshotOrder) {
  // 10 is the browser; 20 and 30 its children; 40 a child of 20; 50 unrelated; 60 a child of 30.
  const ProcessLink links[] = {{40, 20}, {20, 10}, {50, 1}, {30, 10}, {60, 30}, {70, 40}};
  std::uint32_t order[8];
  std::size_t count = orderProcessTree(10, links, std::size(links), order, 8);
  ASSERT_EQ(count, 6u);
  // The root comes first, then 20 and 30 in the order of the links, then their children 40 and 60,
  // then 70 below 40. Process 50 hangs off 1 and is left out.
  EXPECT_EQ(std::vector<std::uint32_t>(order, order + count), (std::vector<std::uint32_t>{10, 20, 30, 40, 60, 70}));
  EXPECT_EQ(orderProcessTree(10, links, std::size(links), order, 1), 1u);
  EXPECT_EQ(order[0], 10u);
  EXPECT_EQ(orderProcessTree(10, links, std::size(links), order, 0), 0u);
  // The capacity cuts the walk short, and the count says how many slots were filled.
  EXPECT_EQ(orderProcessTree(10, links, std::size(links), order, 3), 3u);
}

TEST(PlatformRules, ProcessTreeEndsOnParentCycles) {
  // Reused pids can make a snapshot claim a cycle; the walk still ends.
  const ProcessLink links[] = {{20, 10}, {30, 20}, {20, 30}};
  std::uint32_t order[16];
  std::size_t count = orderProcessTree(10, links, std::size(links), order, 16);
  // The links make 20 and 30 each other's parent. Only the bound and the root's place are checked,
  // not which pids follow.
  EXPECT_LE(count, 16u);
  EXPECT_EQ(order[0], 10u);
}

}  // namespace
}  // namespace vell
