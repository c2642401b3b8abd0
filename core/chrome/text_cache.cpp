/*
 * Finds or builds the laid-out form of a text, keyed by its hash, length, style and rounded width.
 * A lookup hashes the text, then the whole key, and compares the stored bytes; a miss finds or
 * creates the format, converts the text to UTF-16, has the maker build the layout and stores it
 * with a copy of the text. Hits and new entries are stamped with the cache's frame number, which
 * trimming uses to judge age. The cache owns the layouts it returns, so callers must not release
 * them or keep them past a trim or the final release.
 */
#include "core/chrome/text_cache.h"

#include <cmath>
#include <cstring>

#include "common/defect.h"
#include "common/utf.h"

namespace vell {
namespace {

constexpr std::uint64_t kWySecret[4] = {0x2d358dccaa6c78a5ull, 0x8bb84b93962eacc9ull, 0x4b33a62ed433d4a3ull,
                                        0x4d5a2da51de1aa47ull};
constexpr std::uint64_t kTextHashSeed = 0x5662726Full;
constexpr float kTextMaxHeight = 100000.0f;

// Replaces the pair with the low and high halves of their 128-bit product: 2^63 and 4 give 2^65,
// so a becomes 0 and b becomes 2.
void wyMultiply(std::uint64_t& a, std::uint64_t& b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  a = static_cast<std::uint64_t>(product);
  b = static_cast<std::uint64_t>(product >> 64);
}
std::uint64_t wyMix(std::uint64_t a, std::uint64_t b) {
  wyMultiply(a, b);
  return a ^ b;
}
// Copied with memcpy because p may have any alignment; the bytes are taken in the machine's own
// order.
std::uint64_t read64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
std::uint64_t read32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// Covers 1 to 3 bytes without branching: length 1 reads byte 0 three times, length 2 reads bytes
// 0, 1, 1, and length 3 reads 0, 1, 2.
std::uint64_t read3(const std::uint8_t* p, std::size_t k) {
  return (static_cast<std::uint64_t>(p[0]) << 16) | (static_cast<std::uint64_t>(p[k >> 1]) << 8) | p[k - 1];
}

// Blocks are released through this as well, so the allocator must not be changed while the cache
// holds storage.
ChromeAllocator& allocatorOf(ChromeTextCache& cache) {
  return cache.allocator != nullptr ? *cache.allocator : heapChromeAllocator();
}

std::uint64_t formatKeyHash(const TextFormatKey& key) {
  const std::uint8_t bytes[5] = {static_cast<std::uint8_t>(key.sizeKey), static_cast<std::uint8_t>(key.sizeKey >> 8),
                                 key.weightIndex, key.monospace, key.wrap};
  return wyhash64(bytes, sizeof bytes, kTextHashSeed);
}

// Packs the fields by hand, 8 + 4 + 4 + 2 + 3 = 21 bytes, so that the struct's padding, whose
// content is unspecified, cannot make equal keys hash differently. A new key field must be added
// here and in sameLayoutKey.
std::uint64_t layoutKeyHash(const TextLayoutKey& key) {
  std::uint8_t bytes[21];
  std::memcpy(bytes, &key.textHash, 8);
  std::memcpy(bytes + 8, &key.textLength, 4);
  std::memcpy(bytes + 12, &key.widthKey, 4);
  std::memcpy(bytes + 16, &key.sizeKey, 2);
  bytes[18] = key.weightIndex;
  bytes[19] = key.monospace;
  bytes[20] = key.wrap;
  return wyhash64(bytes, sizeof bytes, kTextHashSeed);
}

bool sameFormatKey(const TextFormatKey& a, const TextFormatKey& b) {
  return a.sizeKey == b.sizeKey && a.weightIndex == b.weightIndex && a.monospace == b.monospace && a.wrap == b.wrap;
}

bool sameLayoutKey(const TextLayoutKey& a, const TextLayoutKey& b) {
  return a.textHash == b.textHash && a.textLength == b.textLength && a.widthKey == b.widthKey &&
         a.sizeKey == b.sizeKey && a.weightIndex == b.weightIndex && a.monospace == b.monospace && a.wrap == b.wrap;
}

void* findOrCreateFormat(ChromeTextCache& cache, TextStyle style) {
  const TextFormatKey key{textSizeKey(style.size), style.weightIndex, static_cast<std::uint8_t>(style.monospace & 1),
                          static_cast<std::uint8_t>(style.wrap & 1)};
  const std::uint64_t hash = formatKeyHash(key);
  if (TextFormatSlot* slot = findInMap(cache.formats, hash, [&](const TextFormatSlot& s) { return sameFormatKey(s.key, key); })) {
    return slot->format;
  }
  // The slot is reserved before the format is made, so a full map cannot leave a new format
  // without an owner. A failure is not remembered; the next call tries again.
  if (!reserveMapSlot(cache.formats, allocatorOf(cache))) return nullptr;
  void* format = cache.maker->createFormat(style);
  if (format == nullptr) return nullptr;
  placeInMap(cache.formats, TextFormatSlot{hash, key, format});
  return format;
}

// The text in UTF-16: strictly, else lossily; long texts in a buffer from
// the cache's allocator (`heapUnits` is then set), cut to the stack buffer
// when none can be had.
struct Utf16Text {
  char16_t stack[kStackTextUnits + 1];
  char16_t* heapUnits = nullptr;
  const char16_t* units = nullptr;
  std::size_t length = 0;
};

// A UTF-16 unit needs at least one UTF-8 byte, so up to 1,024 bytes fit the stack buffer with the
// terminator. The units may then point into out itself, so it must not be copied.
void convertText(ChromeTextCache& cache, std::string_view text, Utf16Text& out) {
  char16_t* buffer = out.stack;
  std::size_t capacity = kStackTextUnits + 1;
  if (text.size() > kStackTextUnits) {
    const std::size_t wanted = text.size() * 2;
    out.heapUnits = static_cast<char16_t*>(allocatorOf(cache).allocate(wanted * sizeof(char16_t)));
    if (out.heapUnits != nullptr) {
      buffer = out.heapUnits;
      capacity = wanted;
    }
  }
  out.units = buffer;
  auto strict = utf8ToUtf16(text, buffer, capacity);
  out.length = strict ? *strict : utf8ToUtf16Lossy(text, buffer, capacity);
}

}  // namespace

std::uint64_t wyhash64(const void* data, std::size_t length, std::uint64_t seed) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  seed ^= wyMix(seed ^ kWySecret[0], kWySecret[1]);
  std::uint64_t a;
  std::uint64_t b;
  if (length <= 16) {
    if (length >= 4) {
      // The offset is 0 for lengths 4 to 7 and 4 from 8 on, so the overlapping reads cover every
      // byte: length 12 reads at 0 and 4, then at 8 and 4.
      a = (read32(p) << 32) | read32(p + ((length >> 3) << 2));
      b = (read32(p + length - 4) << 32) | read32(p + length - 4 - ((length >> 3) << 2));
    } else if (length > 0) {
      a = read3(p, length);
      b = 0;
    } else {
      a = b = 0;
    }
  } else {
    std::size_t i = length;
    // Long input runs through three independent lanes of 16 bytes each, folded together
    // afterwards; 1 to 48 bytes remain for the loop below.
    if (i > 48) {
      std::uint64_t see1 = seed;
      std::uint64_t see2 = seed;
      do {
        seed = wyMix(read64(p) ^ kWySecret[1], read64(p + 8) ^ seed);
        see1 = wyMix(read64(p + 16) ^ kWySecret[2], read64(p + 24) ^ see1);
        see2 = wyMix(read64(p + 32) ^ kWySecret[3], read64(p + 40) ^ see2);
        p += 48;
        i -= 48;
      } while (i > 48);
      seed ^= see1 ^ see2;
    }
    while (i > 16) {
      seed = wyMix(read64(p) ^ kWySecret[1], read64(p + 8) ^ seed);
      i -= 16;
      p += 16;
    }
    // Always the last 16 bytes of the input, overlapping what was already mixed if need be: for
    // length 20, i is 4 and the reads cover bytes 4 to 19.
    a = read64(p + i - 16);
    b = read64(p + i - 8);
  }
  a ^= kWySecret[1];
  b ^= seed;
  wyMultiply(a, b);
  return wyMix(a ^ kWySecret[0] ^ length, b ^ kWySecret[1]);
}

std::uint64_t chromeTextHash(std::string_view text) { return wyhash64(text.data(), text.size(), kTextHashSeed); }

std::uint16_t textSizeKey(float size) {
  float clamped = std::fmin(size, 200.0f);
  clamped = std::fmax(clamped, 6.0f);
  // fmin and fmax ignore a NaN operand, so without this line a NaN size would come out as 200.
  if (std::isnan(size)) clamped = 6.0f;
  return static_cast<std::uint16_t>(std::lround(clamped * 10.0f));
}

std::uint32_t textWidthKey(float maxWidth) {
  // A NaN width fails the comparison too and counts as unbounded, giving the key 400,000.
  const float width = maxWidth > 0.0f ? maxWidth : kUnboundedTextWidth;
  const double quarters = std::round(static_cast<double>(width) * 4.0);
  // A tiny positive width can round to nothing: 0.1 × 4 = 0.4 gives 0. The limits come before the
  // cast because an out-of-range float-to-integer conversion is undefined.
  if (!(quarters > 0.0)) return 0;
  if (quarters > 1000000.0) return 1000000;
  return static_cast<std::uint32_t>(quarters);
}

void* getTextLayout(ChromeTextCache& cache, std::string_view text, TextStyle style, float maxWidth) {
  check(style.weightIndex <= 3, "text weight index above 3");
  if (cache.maker == nullptr) return nullptr;
  const std::uint64_t textHash = cache.textHash != nullptr ? cache.textHash(text) : chromeTextHash(text);
  const TextLayoutKey key{textHash,
                          text.size() > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(text.size()),
                          textWidthKey(maxWidth),
                          textSizeKey(style.size),
                          style.weightIndex,
                          static_cast<std::uint8_t>(style.monospace & 1),
                          static_cast<std::uint8_t>(style.wrap & 1)};
  const std::uint64_t hash = layoutKeyHash(key);
  TextLayoutEntry* hit = findInMap(cache.layouts, hash, [&](const TextLayoutEntry& entry) {
    // The keys are compared first, so the bytes are looked at only when the recorded lengths
    // agree.
    return sameLayoutKey(entry.key, key) && std::memcmp(entry.text, text.data(), text.size()) == 0;
  });
  if (hit != nullptr) {
    // Keeps a layout in use from ageing out in trimTextLayoutCache.
    hit->lastUsedFrame = cache.frameNumber;
    return hit->layout;
  }
  void* format = findOrCreateFormat(cache, style);
  if (format == nullptr) return nullptr;

  Utf16Text converted;
  convertText(cache, text, converted);
  // Taken from the key, not from maxWidth, so that widths sharing an entry get the same layout:
  // 190.1 and 190 both have key 760 and are laid out at 190.
  const float layoutWidth = static_cast<float>(key.widthKey) / 4.0f;
  void* layout = cache.maker->createLayout(format, converted.units, converted.length, layoutWidth, kTextMaxHeight);
  // The units may lie in this buffer, so it is released only after createLayout has returned.
  allocatorOf(cache).release(converted.heapUnits);
  if (layout == nullptr) return nullptr;

  char* copy = static_cast<char*>(allocatorOf(cache).allocate(text.size() + 1));
  // Both the copy and the slot must be in hand before the entry is placed; if either fails, the
  // copy and the layout are given back and the cache gains no entry.
  if (copy == nullptr || !reserveMapSlot(cache.layouts, allocatorOf(cache))) {
    allocatorOf(cache).release(copy);
    cache.maker->releaseLayout(layout);
    return nullptr;
  }
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  placeInMap(cache.layouts, TextLayoutEntry{hash, key, copy, layout, cache.frameNumber});
  return layout;
}

bool measureText(ChromeTextCache* cache, std::string_view text, TextStyle style, TextLayoutMetrics& metrics) {
  if (cache == nullptr || cache->maker == nullptr) return false;
  // Width 0 selects the unbounded key, so measuring caches an entry apart from the one drawn at a
  // limited width.
  void* layout = getTextLayout(*cache, text, style, 0.0f);
  return layout != nullptr && cache->maker->measureLayout(layout, metrics);
}

void trimTextLayoutCache(ChromeTextCache& cache) {
  if (cache.layouts.count < kTextCacheTrimThreshold) return;
  std::size_t collected;
  do {
    // Expired entries are noted first and removed after the scan, so the map does not change while
    // it is walked. Each is looked up again by hash and layout pointer, since no entry pointer is
    // kept across a removal.
    struct Expired {
      std::uint64_t hash;
      void* layout;
    } expired[kTextCacheTrimBatch];
    collected = 0;
    for (std::size_t i = 0; i < cache.layouts.capacity && collected < kTextCacheTrimBatch; ++i) {
      if (!cache.layouts.used[i]) continue;
      const TextLayoutEntry& entry = cache.layouts.slots[i];
      // At frame 1,000 an entry last used at 760 is 240 old and stays; one from 759 goes. The
      // subtraction is unsigned, so frameNumber must not run backwards.
      if (cache.frameNumber - entry.lastUsedFrame > kTextLayoutMaxAgeFrames) {
        expired[collected++] = {entry.hash, entry.layout};
      }
    }
    for (std::size_t k = 0; k < collected; ++k) {
      TextLayoutEntry* entry = findInMap(cache.layouts, expired[k].hash,
                                         [&](const TextLayoutEntry& e) { return e.layout == expired[k].layout; });
      if (entry == nullptr) continue;
      allocatorOf(cache).release(entry->text);
      if (cache.maker != nullptr) cache.maker->releaseLayout(entry->layout);
      removeFromMap(cache.layouts, entry);
    }
  } while (collected == kTextCacheTrimBatch);
}

// The maker must still be set and alive here, because it releases the layouts and formats.
void releaseTextCache(ChromeTextCache& cache) {
  ChromeAllocator& allocator = allocatorOf(cache);
  for (std::size_t i = 0; i < cache.layouts.capacity; ++i) {
    if (!cache.layouts.used[i]) continue;
    allocator.release(cache.layouts.slots[i].text);
    if (cache.maker != nullptr) cache.maker->releaseLayout(cache.layouts.slots[i].layout);
  }
  for (std::size_t i = 0; i < cache.formats.capacity; ++i) {
    if (cache.formats.used[i] && cache.maker != nullptr) cache.maker->releaseFormat(cache.formats.slots[i].format);
  }
  // The maps go last, as the loops above read the pointers from their slots.
  freeMap(cache.layouts, allocator);
  freeMap(cache.formats, allocator);
}

}  // namespace vell
