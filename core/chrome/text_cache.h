// Text layouts and formats of the chrome painter, cached across frames.
// Layouts are made, measured and released through TextLayoutMaker:
// DirectWrite in the program; natively a fake, or none (then measuring
// falls back to estimates).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/chrome/chrome_allocator.h"
#include "core/chrome/chrome_hash_map.h"
#include "core/chrome/display_list.h"

namespace vell {

struct TextLayoutMetrics {
  float width;   // including trailing whitespace
  float height;
};

class TextLayoutMaker {
 public:
  // A format of the style's own size (not the clamped key); null on failure.
  virtual void* createFormat(const TextStyle& style) = 0;
  virtual void releaseFormat(void* format) = 0;
  // `text` holds `units` UTF-16 units and a terminator.
  virtual void* createLayout(void* format, const char16_t* text, std::size_t units, float maxWidth,
                             float maxHeight) = 0;
  virtual void releaseLayout(void* layout) = 0;
  virtual bool measureLayout(void* layout, TextLayoutMetrics& metrics) = 0;

 protected:
  ~TextLayoutMaker() = default;
};

struct TextFormatKey {
  std::uint16_t sizeKey;
  std::uint8_t weightIndex;
  std::uint8_t monospace;
  std::uint8_t wrap;
};

struct TextLayoutKey {
  std::uint64_t textHash;
  std::uint32_t textLength;
  std::uint32_t widthKey;
  std::uint16_t sizeKey;
  std::uint8_t weightIndex;
  std::uint8_t monospace;
  std::uint8_t wrap;
};

struct TextFormatSlot {
  std::uint64_t hash;
  TextFormatKey key;
  void* format;
};

// The entry keeps a copy of its text: a hit needs equal bytes, not just an
// equal hash (pages choose their titles).
struct TextLayoutEntry {
  std::uint64_t hash;
  TextLayoutKey key;
  char* text;
  void* layout;
  std::uint64_t lastUsedFrame;
};

using TextHashFunction = std::uint64_t (*)(std::string_view text);

struct ChromeTextCache {
  ChromeAllocator* allocator = nullptr;  // null: the heap
  TextLayoutMaker* maker = nullptr;      // null: no layouts
  ChromeHashMap<TextFormatSlot> formats;
  ChromeHashMap<TextLayoutEntry> layouts;
  std::uint64_t frameNumber = 0;
  TextHashFunction textHash = nullptr;   // null: the fixed-seed Wyhash
};

inline constexpr std::size_t kTextCacheTrimThreshold = 3000;
inline constexpr std::uint64_t kTextLayoutMaxAgeFrames = 240;
inline constexpr std::size_t kTextCacheTrimBatch = 256;
inline constexpr float kUnboundedTextWidth = 100000.0f;
inline constexpr std::size_t kStackTextUnits = 1024;

std::uint64_t wyhash64(const void* data, std::size_t length, std::uint64_t seed);
std::uint64_t chromeTextHash(std::string_view text);

// Size capped at 200 then raised to 6, in tenths, halves away from zero.
std::uint16_t textSizeKey(float size);
// Quarter DIP; 100,000 for a width of 0 or less; within 0 to 1,000,000.
std::uint32_t textWidthKey(float maxWidth);

// The layout of exactly this text, style and width (0 = unbounded), made on
// a miss; null when there is no maker or the layout cannot be made.
void* getTextLayout(ChromeTextCache& cache, std::string_view text, TextStyle style, float maxWidth);
// The text's unbounded width and height; false without a layout.
bool measureText(ChromeTextCache* cache, std::string_view text, TextStyle style, TextLayoutMetrics& metrics);

// After a frame: with 3,000 layouts or more, evicts those unused for more
// than 240 frames, 256 a pass.
void trimTextLayoutCache(ChromeTextCache& cache);
// Every layout, then every format; the maps' storage is freed.
void releaseTextCache(ChromeTextCache& cache);

}  // namespace vell
