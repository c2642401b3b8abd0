/*
 * Hands out power-of-two blocks from one fixed region, splitting a larger free block when needed
 * and joining halves again on release. The free lists, one per level, run through the free blocks
 * themselves, while a side table holds each block's level and free flag; for a free block the two
 * must agree. With AddressSanitizer on, bytes beyond a requested size are poisoned, as are free
 * blocks apart from their links. Nothing here locks, so an arena serves one thread at a time.
 */
#include "luasandbox/lua_arena.h"

#include <algorithm>
#include <bit>

#include "common/defect.h"

#if defined(__SANITIZE_ADDRESS__)
#define VELL_ARENA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test is nested because a compiler without __has_feature could not parse it as part of the
// #elif condition.
#define VELL_ARENA_ASAN 1
#endif
#endif

#ifdef VELL_ARENA_ASAN
#include <sanitizer/asan_interface.h>
#define VELL_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define VELL_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define VELL_POISON(address, size) ((void)(address), (void)(size))
#define VELL_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace vell {

LuaArena::LuaArena()
    : region_(std::make_unique<std::byte[]>(kRegionSize)), blockLevel_(std::make_unique<std::uint8_t[]>(kUnits)) {
  reset();
}

// The region goes back to the system allocator as ordinary memory.
LuaArena::~LuaArena() { VELL_UNPOISON(region_.get(), kRegionSize); }

// Pointers handed out earlier are dead afterwards. The level table may keep stale entries, since a
// split writes the entries of both halves before they are read.
void LuaArena::reset() {
  for (std::uint32_t& head : freeHead_) head = kNone;
  VELL_POISON(region_.get(), kRegionSize);
  pushFree(0, kOrders - 1);
}

std::size_t LuaArena::unitOf(const void* block) const {
  return static_cast<std::size_t>(static_cast<const std::byte*>(block) - region_.get()) >> kMinOrder;
}

bool LuaArena::owns(const void* block) const {
  const auto* address = static_cast<const std::byte*>(block);
  return address >= region_.get() && address < region_.get() + kRegionSize;
}

// A free block keeps its list links in its first bytes.
LuaArena::FreeLinks& LuaArena::links(std::uint32_t unit) {
  return *reinterpret_cast<FreeLinks*>(region_.get() + (std::size_t{unit} << kMinOrder));
}

void LuaArena::pushFree(std::uint32_t unit, unsigned level) {
  VELL_UNPOISON(region_.get() + (std::size_t{unit} << kMinOrder), sizeof(FreeLinks));
  links(unit) = FreeLinks{kNone, freeHead_[level]};
  if (freeHead_[level] != kNone) links(freeHead_[level]).previous = unit;
  freeHead_[level] = unit;
  blockLevel_[unit] = static_cast<std::uint8_t>(level | kFree);
}

void LuaArena::unlinkFree(std::uint32_t unit, unsigned level) {
  const FreeLinks link = links(unit);
  if (link.previous != kNone) links(link.previous).next = link.next;
  else freeHead_[level] = link.next;
  if (link.next != kNone) links(link.next).previous = link.previous;
  blockLevel_[unit] = static_cast<std::uint8_t>(level);
}

void* LuaArena::allocate(std::size_t size) {
  if (size == 0 || size > kRegionSize) return nullptr;
  // Using size - 1 keeps exact powers in their own class: 100 and 128 both give order 7, while 129
  // gives order 8.
  const unsigned order = std::max<unsigned>(kMinOrder, static_cast<unsigned>(std::bit_width(size - 1)));
  const unsigned wanted = order - kMinOrder;
  unsigned level = wanted;
  while (level < kOrders && freeHead_[level] == kNone) ++level;
  if (level == kOrders) return nullptr;
  const std::uint32_t unit = freeHead_[level];
  unlinkFree(unit, level);
  // Split down to the wanted size; the upper halves become free buddies.
  while (level > wanted) {
    --level;
    pushFree(unit + (std::uint32_t{1} << level), level);
    // Release reads this entry to learn the block's size, so it must follow each split down.
    blockLevel_[unit] = static_cast<std::uint8_t>(level);
  }
  std::byte* block = region_.get() + (std::size_t{unit} << kMinOrder);
  VELL_POISON(block, std::size_t{1} << order);
  VELL_UNPOISON(block, size);
  return block;
}

void LuaArena::release(void* block) {
  check(owns(block), "released block is not in the arena");
  std::uint32_t unit = static_cast<std::uint32_t>(unitOf(block));
  unsigned level = blockLevel_[unit];
  check((level & kFree) == 0, "arena block released twice");
  VELL_POISON(block, std::size_t{1} << (level + kMinOrder));
  // Merge with the buddy while it is free and whole.
  while (level + 1 < kOrders) {
    // Buddies differ in one bit of the unit number: at level 2 (128 bytes), units 0 and 4 pair up
    // and join as unit 0 at level 3.
    const std::uint32_t buddy = unit ^ (std::uint32_t{1} << level);
    if (blockLevel_[buddy] != (level | kFree)) break;
    unlinkFree(buddy, level);
    VELL_POISON(region_.get() + (std::size_t{buddy} << kMinOrder), sizeof(FreeLinks));
    unit &= ~(std::uint32_t{1} << level);
    ++level;
  }
  pushFree(unit, level);
}

bool LuaArena::resizeInPlace(void* block, std::size_t size) {
  const std::size_t capacity = blockSize(block);
  if (size == 0 || size > capacity) return false;
  // The recorded level stays, so shrinking in place gives no memory back to the free lists.
  VELL_POISON(block, capacity);
  VELL_UNPOISON(block, size);
  return true;
}

std::size_t LuaArena::blockSize(const void* block) const {
  return std::size_t{1} << ((blockLevel_[unitOf(block)] & ~kFree) + kMinOrder);
}

}  // namespace vell
