/*
 * Stores a frame's drawing as three growing arrays: commands, points and text bytes. Points and
 * text go in first, and a command then names its run by offset and count in its parameter slots,
 * so growing an array does not disturb earlier commands. The reading functions check those numbers
 * against the current lengths before returning a view. Clearing the list makes earlier offsets
 * meaningless.
 */
#include "core/chrome/display_list.h"

#include <cstring>
#include <limits>

namespace vell {
namespace {

ChromeAllocator& allocatorOf(ChromeDisplayList& list) {
  // The heap allocator is stored at first use, so that later releases go to the allocator that
  // made the blocks.
  if (list.allocator == nullptr) list.allocator = &heapChromeAllocator();
  return *list.allocator;
}

// Grows `array` (holding `length` of `capacity` elements) so that `extra`
// more fit; false when the allocator has no room.
template <typename T>
bool reserveMore(ChromeDisplayList& list, T*& array, std::size_t length, std::size_t& capacity, std::size_t extra) {
  if (capacity - length >= extra) return true;
  // Holds length + extra to half the largest element count, so that neither the sum nor its byte
  // size can wrap.
  if (extra > std::numeric_limits<std::size_t>::max() / sizeof(T) / 2 - length) return false;
  // Capacity starts at 64 and then doubles: a full 64 plus 1 gives 128, while 64 plus 100 gives
  // 164.
  std::size_t wanted = capacity < 64 ? 64 : capacity * 2;
  if (wanted < length + extra) wanted = length + extra;
  auto* grown = static_cast<T*>(allocatorOf(list).allocate(wanted * sizeof(T)));
  if (grown == nullptr) return false;
  if (length > 0) std::memcpy(grown, array, length * sizeof(T));
  allocatorOf(list).release(array);
  array = grown;
  capacity = wanted;
  return true;
}

}  // namespace

void setColourSlots(DrawCommand& command, std::size_t first, ChromeColour colour) {
  command.p[first].f = colour.r;
  command.p[first + 1].f = colour.g;
  command.p[first + 2].f = colour.b;
  command.p[first + 3].f = colour.a;
}

ChromeColour colourSlots(const DrawCommand& command, std::size_t first) {
  return {command.p[first].f, command.p[first + 1].f, command.p[first + 2].f, command.p[first + 3].f};
}

// Packs three byte fields into one slot: weight index 2, monospace 1 and wrap 0 give 0x102.
// textStyleSlots undoes the same shifts, so change both together.
void setTextStyleSlots(DrawCommand& command, std::size_t first, TextStyle style) {
  command.p[first].f = style.size;
  command.p[first + 1].u = static_cast<std::uint32_t>(style.weightIndex) |
                           (static_cast<std::uint32_t>(style.monospace) << 8) |
                           (static_cast<std::uint32_t>(style.wrap) << 16);
}

TextStyle textStyleSlots(const DrawCommand& command, std::size_t first) {
  const std::uint32_t bits = command.p[first + 1].u;
  return {command.p[first].f, static_cast<std::uint8_t>(bits & 0xFF), static_cast<std::uint8_t>((bits >> 8) & 0xFF),
          static_cast<std::uint8_t>((bits >> 16) & 0xFF)};
}

// Keeps the buffers and capacities, so the next frame allocates only when it outgrows them.
void clearDisplayList(ChromeDisplayList& list) {
  list.commandCount = 0;
  list.pointCount = 0;
  list.textLength = 0;
}

void freeDisplayList(ChromeDisplayList& list) {
  if (list.allocator != nullptr) {
    list.allocator->release(list.commands);
    list.allocator->release(list.points);
    list.allocator->release(list.text);
  }
  ChromeAllocator* allocator = list.allocator;
  list = ChromeDisplayList{};
  list.allocator = allocator;
}

// If the array cannot grow, the command is dropped without a report, unlike appendPoints and
// appendText, which return an error.
void appendDrawCommand(ChromeDisplayList& list, const DrawCommand& command) {
  if (!reserveMore(list, list.commands, list.commandCount, list.commandCapacity, 1)) return;
  list.commands[list.commandCount++] = command;
}

Status appendPoints(ChromeDisplayList& list, const ChromePoint* points, std::size_t count) {
  if (!reserveMore(list, list.points, list.pointCount, list.pointCapacity, count)) return fail(Error::OutOfMemory);
  if (count > 0) std::memcpy(list.points + list.pointCount, points, count * sizeof(ChromePoint));
  list.pointCount += count;
  return {};
}

Result<std::uint32_t> appendText(ChromeDisplayList& list, std::string_view text) {
  constexpr std::size_t kMax32 = std::numeric_limits<std::uint32_t>::max();
  // Offset and length travel in 32-bit slots, so larger values are refused rather than cut.
  if (list.textLength > kMax32 || text.size() > kMax32) return fail(Error::NoSpaceLeft);
  if (!reserveMore(list, list.text, list.textLength, list.textCapacity, text.size())) return fail(Error::OutOfMemory);
  const auto offset = static_cast<std::uint32_t>(list.textLength);
  if (!text.empty()) std::memcpy(list.text + list.textLength, text.data(), text.size());
  list.textLength += text.size();
  return offset;
}

const ChromePoint* commandPoints(const ChromeDisplayList& list, const DrawCommand& command, std::size_t& count) {
  const std::size_t first = command.p[0].u;
  count = command.p[1].u;
  // Comparing with the remainder avoids a sum: with 10 points, first 8 and count 3 fail because 3
  // exceeds 2.
  check(count >= 1 && first <= list.pointCount && count <= list.pointCount - first,
        "a point run lies outside the display list");
  return list.points + first;
}

std::string_view commandText(const ChromeDisplayList& list, const DrawCommand& command) {
  const std::size_t offset = command.p[9].u;
  const std::size_t length = command.p[10].u;
  check(offset <= list.textLength && length <= list.textLength - offset, "a text slice lies outside the display list");
  // The view points into list.text and dangles once appendText grows that buffer or
  // freeDisplayList releases it.
  return {list.text + offset, length};
}

}  // namespace vell
