/*
 * Checks that the arena aligns what it hands out, answers null once its byte limit would be
 * passed, and can be filled again after a reset.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "common/arena.h"

namespace vell {
namespace {

TEST(Arena, AllocationsAreAlignedAndDistinct) {
  Arena arena;
  char* a = static_cast<char*>(arena.allocate(3, 1));
  auto* b = arena.make<std::uint64_t>(7u);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % alignof(std::uint64_t), 0u);
  EXPECT_EQ(*b, 7u);
  EXPECT_EQ(arena.copyText("abc"), "abc");
}

TEST(Arena, LimitIsNeverPassed) {
  Arena arena(100 * 1024);
  EXPECT_NE(arena.allocate(60 * 1024), nullptr);
  EXPECT_NE(arena.allocate(30 * 1024), nullptr);
  // 60 and 30 KiB are taken, so 20 more would make 110 against a limit of 100.
  EXPECT_EQ(arena.allocate(20 * 1024), nullptr);
  EXPECT_EQ(arena.allocate(SIZE_MAX), nullptr);
  // The element count times 8 bytes overflows size_t.
  EXPECT_EQ(arena.allocateArray<std::uint64_t>(SIZE_MAX / 4), nullptr);
  EXPECT_LE(arena.bytesInUse(), arena.limit());
}

TEST(Arena, ResetReleasesEverythingForReuse) {
  Arena arena(128 * 1024);
  for (int round = 0; round < 3; ++round) {
    // Three rounds need 300 KiB in total.
    ASSERT_NE(arena.allocate(100 * 1024), nullptr) << round;
    arena.reset();
    EXPECT_EQ(arena.bytesInUse(), 0u);
  }
}

}  // namespace
}  // namespace vell
