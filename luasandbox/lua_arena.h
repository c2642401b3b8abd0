// The memory of one sandboxed interpreter: a buddy allocator over a fixed
// region that a thread keeps from run to run. A script's allocations then
// never reach the system allocator (no page faults, no unmapping, no
// allocator housekeeping inside a run), so the time a script takes is its
// own. A request the region cannot meet returns null; the caller may then
// use the system allocator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vell {

class LuaArena {
 public:
  // Blocks are powers of two from 32 bytes to the whole region.
  static constexpr unsigned kMinOrder = 5;
  static constexpr unsigned kRegionOrder = 21;  // 2 MiB
  static constexpr std::size_t kRegionSize = std::size_t{1} << kRegionOrder;

  LuaArena();
  ~LuaArena();
  LuaArena(const LuaArena&) = delete;
  LuaArena& operator=(const LuaArena&) = delete;

  // Frees every block at once.
  void reset();

  // Null when `size` is 0 or no free block is large enough.
  void* allocate(std::size_t size);
  // `block` must come from this arena and be live.
  void release(void* block);
  // True when the live `block` holds `size` bytes, which it then offers;
  // false (nothing changed) when it is too small.
  bool resizeInPlace(void* block, std::size_t size);
  // The block's usable size (a power of two of at least `size`).
  std::size_t blockSize(const void* block) const;
  bool owns(const void* block) const;

 private:
  static constexpr std::size_t kUnits = kRegionSize >> kMinOrder;
  static constexpr unsigned kOrders = kRegionOrder - kMinOrder + 1;
  static constexpr std::uint8_t kFree = 0x80;
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  struct FreeLinks {
    std::uint32_t previous;
    std::uint32_t next;
  };

  std::size_t unitOf(const void* block) const;
  FreeLinks& links(std::uint32_t unit);
  void pushFree(std::uint32_t unit, unsigned level);
  void unlinkFree(std::uint32_t unit, unsigned level);

  std::unique_ptr<std::byte[]> region_;
  // Per 32-byte unit at the start of a block: its level (order - kMinOrder),
  // with kFree set while the block is free; other units are not read.
  std::unique_ptr<std::uint8_t[]> blockLevel_;
  std::uint32_t freeHead_[kOrders];
};

}  // namespace vell
