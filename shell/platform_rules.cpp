/*
 * Computes results from the arguments alone, with no system call and no state kept between calls,
 * so the functions can be called in any order. The checks refuse at the first rule that fails, and
 * the clock conversions divide before they multiply or subtract. The tree walk uses its output
 * array as its own work queue.
 */
#include "shell/platform_rules.h"

#include <cstdio>

namespace vell {

bool formatTemporaryPath(std::string_view path, std::uint32_t processId, FixedText<4095>& out) {
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%lu.tmp", static_cast<unsigned long>(processId));
  out.clear();
  // On failure the text is emptied again, so no caller can pick up a shortened path.
  if (out.assign(path) && out.append(suffix)) return true;
  out.clear();
  return false;
}

bool isSavedPageSizeAllowed(std::size_t length) { return length >= 1 && length <= kSavedPageMaxBytes; }

bool leavesRoomForSaveName(std::u16string_view path) {
  std::size_t slash = path.rfind(u'\\');
  // A path without a backslash is refused, as it names no folder.
  return slash != std::u16string_view::npos && slash <= 1982;
}

bool needsByteOrderMark(std::string_view content) {
  return !(content.size() >= 3 && content.substr(0, 3) == "\xEF\xBB\xBF");
}

bool isScreenedDownloadPath(std::u16string_view path) {
  if (path.size() < 4) return false;
  char16_t drive = path[0];
  bool letter = (drive >= u'A' && drive <= u'Z') || (drive >= u'a' && drive <= u'z');
  if (!letter || path[1] != u':' || path[2] != u'\\') return false;
  for (std::size_t i = 3; i < path.size(); ++i) {
    char16_t unit = path[i];
    if (unit == u':' || unit < 0x20) return false;
    if ((unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069)) return false;
  }
  return true;
}

std::uint64_t unixMsFromFiletime(std::uint64_t filetime) {
  constexpr std::uint64_t kEpochOffsetMs = 11644473600000ull;
  std::uint64_t ms = filetime / 10000;
  // Unsigned subtraction would wrap for earlier times, hence the comparison first.
  return ms < kEpochOffsetMs ? 0 : ms - kEpochOffsetMs;
}

std::uint64_t microsFromCounter(std::uint64_t counter, std::uint64_t frequency) {
  if (frequency == 0) return 0;
  // At 10,000,000 counts a second, 25,000,000 gives 2,000,000 from the whole seconds plus 500,000
  // from the rest.
  return (counter / frequency) * 1000000ull + (counter % frequency) * 1000000ull / frequency;
}

std::size_t orderProcessTree(std::uint32_t rootPid, const ProcessLink* links, std::size_t linkCount,
                             std::uint32_t* order, std::size_t capacity) {
  if (capacity == 0) return 0;
  std::size_t count = 0;
  order[count++] = rootPid;
  // With root 10 and links 20<10, 30<20, 40<10 the order becomes 10, 20, 40, 30. Repeats are not
  // filtered, so each pid must occur once in the links.
  for (std::size_t next = 0; next < count && count < capacity; ++next) {
    for (std::size_t i = 0; i < linkCount && count < capacity; ++i) {
      if (links[i].parentPid == order[next]) order[count++] = links[i].pid;
    }
  }
  return count;
}

}  // namespace vell
