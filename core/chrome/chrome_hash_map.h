// Open-addressing map of the chrome caches: the hash picks the slot, a hit
// needs the whole key to match (the caller's predicate), at most 80 % full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/chrome/chrome_allocator.h"

namespace vell {

// `Slot` has a `std::uint64_t hash` member.
template <typename Slot>
struct ChromeHashMap {
  Slot* slots = nullptr;
  std::uint8_t* used = nullptr;
  std::size_t capacity = 0;  // a power of two, or 0
  std::size_t count = 0;
};

template <typename Slot, typename Matches>
Slot* findInMap(ChromeHashMap<Slot>& map, std::uint64_t hash, Matches matches) {
  if (map.capacity == 0) return nullptr;
  const std::size_t mask = map.capacity - 1;
  for (std::size_t i = hash & mask, probes = 0; probes < map.capacity; i = (i + 1) & mask, ++probes) {
    if (!map.used[i]) return nullptr;
    if (map.slots[i].hash == hash && matches(map.slots[i])) return &map.slots[i];
  }
  return nullptr;
}

template <typename Slot>
void placeInMap(ChromeHashMap<Slot>& map, const Slot& slot) {
  const std::size_t mask = map.capacity - 1;
  std::size_t i = slot.hash & mask;
  while (map.used[i]) i = (i + 1) & mask;
  map.slots[i] = slot;
  map.used[i] = 1;
  ++map.count;
}

// Room for one more entry below the 80 % load; false when the map would have
// to grow and the allocator has no room.
template <typename Slot>
bool reserveMapSlot(ChromeHashMap<Slot>& map, ChromeAllocator& allocator) {
  if ((map.count + 1) * 5 <= map.capacity * 4) return true;
  const std::size_t capacity = map.capacity == 0 ? 16 : map.capacity * 2;
  if (capacity > SIZE_MAX / (sizeof(Slot) + 1)) return false;
  auto* slots = static_cast<Slot*>(allocator.allocate(capacity * sizeof(Slot)));
  auto* used = static_cast<std::uint8_t*>(allocator.allocate(capacity));
  if (slots == nullptr || used == nullptr) {
    allocator.release(slots);
    allocator.release(used);
    return false;
  }
  std::memset(used, 0, capacity);
  ChromeHashMap<Slot> old = map;
  map.slots = slots;
  map.used = used;
  map.capacity = capacity;
  map.count = 0;
  for (std::size_t i = 0; i < old.capacity; ++i) {
    if (old.used[i]) placeInMap(map, old.slots[i]);
  }
  allocator.release(old.slots);
  allocator.release(old.used);
  return true;
}

// Removes the entry at `slot` (a pointer into the map) and closes the gap so
// that later entries of its probe run stay reachable.
template <typename Slot>
void removeFromMap(ChromeHashMap<Slot>& map, Slot* slot) {
  const std::size_t mask = map.capacity - 1;
  std::size_t hole = static_cast<std::size_t>(slot - map.slots);
  map.used[hole] = 0;
  --map.count;
  for (std::size_t i = (hole + 1) & mask; map.used[i]; i = (i + 1) & mask) {
    const std::size_t home = map.slots[i].hash & mask;
    // The entry may move into the hole when its home is not in (hole, i].
    const bool reachable = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
    if (reachable) continue;
    map.slots[hole] = map.slots[i];
    map.used[hole] = 1;
    map.used[i] = 0;
    hole = i;
  }
}

template <typename Slot>
void freeMap(ChromeHashMap<Slot>& map, ChromeAllocator& allocator) {
  allocator.release(map.slots);
  allocator.release(map.used);
  map = ChromeHashMap<Slot>{};
}

}  // namespace vell
