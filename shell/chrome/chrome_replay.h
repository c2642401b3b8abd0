// Replays a chrome display list onto a Direct2D render target: the chrome
// device's context in the program, a bitmap render target in tests.
#pragma once

#include <windows.h>

#include <d2d1_1.h>

#include <cstdint>

#include "core/chrome/chrome_hash_map.h"
#include "core/chrome/display_list.h"
#include "core/chrome/text_cache.h"

namespace vell {

// A bitmap the chrome may draw by id; nothing fills the map yet.
struct BitmapSlot {
  std::uint64_t hash;
  std::uint32_t id;
  ID2D1Bitmap* bitmap;
  ID2D1BitmapBrush* brush;  // made on the first rounded draw
  std::uint32_t pixelWidth;
  std::uint32_t pixelHeight;
};

inline std::uint64_t bitmapIdHash(std::uint32_t id) { return wyhash64(&id, sizeof id, 0); }

struct ChromeReplayTarget {
  ID2D1RenderTarget* target = nullptr;
  ID2D1Factory* factory = nullptr;
  ID2D1SolidColorBrush* brush = nullptr;
  ID2D1StrokeStyle* roundStroke = nullptr;  // may be null
  ChromeTextCache* text = nullptr;          // null: no text is drawn
  ChromeHashMap<BitmapSlot>* bitmaps = nullptr;
};

// Draws every command in order; nothing without a target and a brush.
void replayDisplayList(ChromeReplayTarget& replay, const ChromeDisplayList& list);

// Releases every bitmap brush and bitmap and frees the map.
void releaseBitmapMap(ChromeHashMap<BitmapSlot>& bitmaps, ChromeAllocator& allocator);

}  // namespace vell
