/*
 * Hands out memory by moving an offset through the newest chunk of a linked list, and puts a new
 * malloc'd chunk in front when that one has no room. Older chunks are not searched again, so their
 * unused tails stay idle until reset frees the whole list.
 */
#include "common/arena.h"

#include <cstdlib>

namespace vell {

struct Arena::Chunk {
  Chunk* next;
  std::size_t size;
  std::size_t offset;
  alignas(std::max_align_t) unsigned char data[1];
};

namespace {
constexpr std::size_t kMinChunk = 64 * 1024;
}

Arena::Arena(std::size_t limit) : limit_(limit) {}

Arena::~Arena() { reset(); }

void* Arena::allocate(std::size_t size, std::size_t alignment) {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > alignof(std::max_align_t)) {
    return nullptr;
  }
  if (size == 0) size = 1;
  if (chunks_ != nullptr) {
    Chunk* chunk = chunks_;
    // Rounds up to the next multiple of the power-of-two alignment: offset 13 with alignment 8
    // gives 16. The result can pass the chunk's end, so it is compared before the subtraction
    // below, which would otherwise wrap.
    std::size_t start = (chunk->offset + alignment - 1) & ~(alignment - 1);
    if (start <= chunk->size && size <= chunk->size - start) {
      used_ += (start - chunk->offset) + size;
      chunk->offset = start + size;
      return chunk->data + start;
    }
  }
  if (size > limit_) return nullptr;
  std::size_t chunkSize = size > kMinChunk ? size : kMinChunk;
  if (reserved_ > limit_ || chunkSize > limit_ - reserved_) {
    // Take just what this allocation needs when a full chunk would pass the limit.
    if (reserved_ > limit_ || size > limit_ - reserved_) return nullptr;
    chunkSize = size;
  }
  void* raw = std::malloc(offsetof(Chunk, data) + chunkSize);
  if (raw == nullptr) return nullptr;
  Chunk* chunk = static_cast<Chunk*>(raw);
  chunk->next = chunks_;
  chunk->size = chunkSize;
  // The data array has the strictest alignment, so the first block starts at 0 without padding.
  chunk->offset = size;
  chunks_ = chunk;
  reserved_ += chunkSize;
  used_ += size;
  return chunk->data;
}

std::string_view Arena::copyText(std::string_view text) {
  char* copy = static_cast<char*>(allocate(text.size() + 1, 1));
  if (copy == nullptr) return {};
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return {copy, text.size()};
}

void Arena::reset() {
  while (chunks_ != nullptr) {
    Chunk* next = chunks_->next;
    std::free(chunks_);
    chunks_ = next;
  }
  used_ = 0;
  reserved_ = 0;
}

}  // namespace vell
