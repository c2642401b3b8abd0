// The chrome painter's display list: the recorders turn one paint snapshot
// into flat drawing commands in device-independent pixels, and the device
// replays them. Rebuilt every frame; storage is kept across frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/result.h"
#include "core/chrome/chrome_allocator.h"

namespace vell {

enum class DrawCommandKind : std::uint8_t {
  FillRect = 0,
  StrokeRect = 1,
  GradientRect = 2,
  Shadow = 3,
  FillCircle = 4,
  StrokeCircle = 5,
  Line = 6,
  Arc = 7,
  Polyline = 8,
  FillPolygon = 9,
  GradientPolygon = 10,
  Text = 11,
  Bitmap = 12,
  PushClip = 13,
  PopClip = 14,
};

// Straight-alpha colour, each channel 0 to 1.
struct ChromeColour {
  float r, g, b, a;
};

constexpr ChromeColour colourFromRgb(std::uint32_t rgb, float alpha = 1.0f) {
  return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
          static_cast<float>(rgb & 0xFF) / 255.0f, alpha};
}
constexpr ChromeColour withAlpha(ChromeColour colour, float alphaFactor) {
  return {colour.r, colour.g, colour.b, colour.a * alphaFactor};
}

// A font size in DIP, weight 400 + 100 × weightIndex (0 to 3), and two bits.
struct TextStyle {
  float size;
  std::uint8_t weightIndex;
  std::uint8_t monospace;
  std::uint8_t wrap;
};

union DrawSlot {
  float f;
  std::uint32_t u;
};

struct DrawCommand {
  static constexpr std::size_t kSlotCount = 14;
  DrawCommandKind kind;
  DrawSlot p[kSlotCount];
};

// Slot packing shared by the recorders and the replay.
void setColourSlots(DrawCommand& command, std::size_t first, ChromeColour colour);
ChromeColour colourSlots(const DrawCommand& command, std::size_t first);
void setTextStyleSlots(DrawCommand& command, std::size_t first, TextStyle style);
TextStyle textStyleSlots(const DrawCommand& command, std::size_t first);

struct ChromePoint {
  float x, y;
};

struct ChromeDisplayList {
  ChromeAllocator* allocator = nullptr;
  DrawCommand* commands = nullptr;
  std::size_t commandCount = 0;
  std::size_t commandCapacity = 0;
  ChromePoint* points = nullptr;
  std::size_t pointCount = 0;
  std::size_t pointCapacity = 0;
  char* text = nullptr;
  std::size_t textLength = 0;
  std::size_t textCapacity = 0;
};

// Lengths to 0, capacities kept.
void clearDisplayList(ChromeDisplayList& list);
// Returns the storage to the allocator; the list is empty with no storage.
void freeDisplayList(ChromeDisplayList& list);
// Drops the command silently when the array cannot grow.
void appendDrawCommand(ChromeDisplayList& list, const DrawCommand& command);
// The first index of the run is the point count before the call.
// OutOfMemory when the array cannot grow (nothing is appended).
Status appendPoints(ChromeDisplayList& list, const ChromePoint* points, std::size_t count);
// The offset of the appended bytes; OutOfMemory when the array cannot grow,
// NoSpaceLeft when the offset or length would not fit 32 bits.
Result<std::uint32_t> appendText(ChromeDisplayList& list, std::string_view text);

// The point run or text slice of a command; one outside its array is a defect.
const ChromePoint* commandPoints(const ChromeDisplayList& list, const DrawCommand& command, std::size_t& count);
std::string_view commandText(const ChromeDisplayList& list, const DrawCommand& command);

}  // namespace vell
