// Per-task memory: one request, one page build, one start-up step allocates
// from an arena and releases everything at once when the task ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>

namespace vell {

class Arena {
 public:
  // `limit` caps the bytes the arena may take from the system in total, so a
  // hostile input cannot exhaust memory; an allocation past it fails.
  explicit Arena(std::size_t limit = 16u << 20);
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // Uninitialised, aligned storage, or nullptr when the limit is reached.
  void* allocate(std::size_t size, std::size_t alignment = alignof(std::max_align_t));

  // An array of trivially destructible objects, value-initialised.
  template <typename T>
  T* allocateArray(std::size_t count) {
    static_assert(std::is_trivially_destructible_v<T>, "arena objects are never destroyed");
    if (count > SIZE_MAX / sizeof(T)) return nullptr;
    void* memory = allocate(sizeof(T) * count, alignof(T));
    if (memory == nullptr) return nullptr;
    T* items = static_cast<T*>(memory);
    for (std::size_t i = 0; i < count; ++i) new (&items[i]) T();
    return items;
  }

  template <typename T, typename... Args>
  T* make(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>, "arena objects are never destroyed");
    void* memory = allocate(sizeof(T), alignof(T));
    return memory == nullptr ? nullptr : new (memory) T(static_cast<Args&&>(args)...);
  }

  // A NUL-terminated copy of `text`; the view excludes the terminator.
  // Returns an empty view with data() == nullptr when out of memory.
  std::string_view copyText(std::string_view text);

  // Releases every allocation; the arena can be used again.
  void reset();

  std::size_t bytesInUse() const { return used_; }
  std::size_t limit() const { return limit_; }

 private:
  struct Chunk;
  Chunk* chunks_ = nullptr;
  std::size_t limit_;
  std::size_t used_ = 0;      // bytes handed out, including padding
  std::size_t reserved_ = 0;  // bytes taken from the system
};

}  // namespace vell
