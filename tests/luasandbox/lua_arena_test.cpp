// The userscript arena: blocks never overlap, freed blocks merge back into
// the whole region, and a full arena answers null.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "luasandbox/lua_arena.h"

namespace vell {
namespace {

TEST(LuaArena, BlocksArePowersOfTwoAndMergeBackIntoTheRegion) {
  LuaArena arena;
  struct Case {
    std::size_t size;
    std::size_t block;
  };
  const Case cases[] = {{1, 32}, {32, 32}, {33, 64}, {1000, 1024}, {65536, 65536}, {65537, 131072}};
  std::vector<void*> blocks;
  for (const Case& c : cases) {
    void* block = arena.allocate(c.size);
    ASSERT_NE(block, nullptr) << c.size;
    EXPECT_TRUE(arena.owns(block));
    EXPECT_EQ(arena.blockSize(block), c.block) << c.size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 32, 0u);
    blocks.push_back(block);
  }
  EXPECT_TRUE(arena.resizeInPlace(blocks[2], 64));
  EXPECT_TRUE(arena.resizeInPlace(blocks[2], 1));
  EXPECT_FALSE(arena.resizeInPlace(blocks[2], 65));
  EXPECT_EQ(arena.allocate(0), nullptr);
  EXPECT_EQ(arena.allocate(LuaArena::kRegionSize), nullptr);  // parts are in use
  for (void* block : blocks) arena.release(block);
  void* whole = arena.allocate(LuaArena::kRegionSize);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(arena.allocate(1), nullptr);
  int outside = 0;
  EXPECT_FALSE(arena.owns(&outside));
  arena.release(whole);
}

TEST(LuaArena, ResetFreesEverything) {
  LuaArena arena;
  for (int i = 0; i < 100; ++i) ASSERT_NE(arena.allocate(1000), nullptr);
  arena.reset();
  EXPECT_NE(arena.allocate(LuaArena::kRegionSize), nullptr);
}

// Random allocations, frees and fills against a record of what each live
// block holds: a block that overlapped another would lose its pattern.
TEST(LuaArena, RandomUseKeepsEveryLiveBlockIntact) {
  LuaArena arena;
  struct Live {
    unsigned char* data;
    std::size_t size;
    unsigned char fill;
  };
  std::vector<Live> live;
  std::mt19937 random(7);
  std::size_t refused = 0;
  for (int step = 0; step < 20000; ++step) {
    if (!live.empty() && random() % 3 == 0) {
      const std::size_t index = random() % live.size();
      const Live block = live[index];
      for (std::size_t i = 0; i < block.size; ++i) ASSERT_EQ(block.data[i], block.fill) << step;
      arena.release(block.data);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(index));
      continue;
    }
    const std::size_t size = 1 + random() % (random() % 8 == 0 ? 200000 : 2000);
    auto* data = static_cast<unsigned char*>(arena.allocate(size));
    if (data == nullptr) {
      ++refused;
      continue;
    }
    const auto fill = static_cast<unsigned char>(step);
    std::memset(data, fill, size);
    live.push_back({data, size, fill});
  }
  EXPECT_GT(refused, 0u);  // the test did fill the arena
  for (const Live& block : live) {
    for (std::size_t i = 0; i < block.size; ++i) ASSERT_EQ(block.data[i], block.fill);
    arena.release(block.data);
  }
  EXPECT_NE(arena.allocate(LuaArena::kRegionSize), nullptr);
}

}  // namespace
}  // namespace vell
