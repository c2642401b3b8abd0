/*
 * Provides the default chrome allocator, a thin layer over malloc and free, as one function-local
 * static object that every call of heapChromeAllocator returns.
 */
#include "core/chrome/chrome_allocator.h"

#include <cstdlib>

namespace vell {
namespace {

class HeapChromeAllocator final : public ChromeAllocator {
 public:
  void* allocate(std::size_t bytes) override { return std::malloc(bytes); }
  void release(void* block) override { std::free(block); }
};

}  // namespace

ChromeAllocator& heapChromeAllocator() {
  static HeapChromeAllocator allocator;
  return allocator;
}

}  // namespace vell
