// Where the chrome painter's display list, caches and long-text buffers get
// their memory. Tests pass an allocator that fails on demand.
#pragma once

#include <cstddef>

namespace vell {

class ChromeAllocator {
 public:
  virtual void* allocate(std::size_t bytes) = 0;  // null when it cannot
  virtual void release(void* block) = 0;          // null is ignored

 protected:
  ~ChromeAllocator() = default;
};

// The process heap.
ChromeAllocator& heapChromeAllocator();

}  // namespace vell
