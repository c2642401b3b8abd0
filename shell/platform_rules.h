// The platform-neutral arithmetic and checks behind the platform helpers, so
// that they build and are tested natively: temporary file names, the saved
// page's limits, the screening of a downloaded file's path, the clocks'
// arithmetic and the order of a process tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text.h"

namespace vell {

// "<path>.<pid>.tmp", the temporary file of an atomic replacement, in 4,096
// bytes with the terminator. False when it does not fit.
bool formatTemporaryPath(std::string_view path, std::uint32_t processId, FixedText<4095>& out);

// A saved page: 1 to 16 MiB of content.
inline constexpr std::size_t kSavedPageMaxBytes = 16u * 1024u * 1024u;
bool isSavedPageSizeAllowed(std::size_t length);

// The saved page's temporary name ".vell-save-{GUID}.tmp" must fit beside the
// target: the path's last backslash lies at unit 1,982 or lower.
bool leavesRoomForSaveName(std::u16string_view path);

// The UTF-8 byte-order mark goes first unless the content already begins with it.
bool needsByteOrderMark(std::string_view content);

// A downloaded file's path as the safety check takes it: drive-absolute
// ("X:\..."), no further colon (no alternate data stream), and after the
// third unit no control character and no bidirectional control.
bool isScreenedDownloadPath(std::u16string_view path);

// Milliseconds since 1970-01-01 UTC from a FILETIME value (100-ns units since
// 1601); 0 for a time before 1970.
std::uint64_t unixMsFromFiletime(std::uint64_t filetime);

// Microseconds of a performance counter without overflowing the product.
std::uint64_t microsFromCounter(std::uint64_t counter, std::uint64_t frequency);

// One process of a system snapshot.
struct ProcessLink {
  std::uint32_t pid;
  std::uint32_t parentPid;
};

// Breadth-first order of the tree under `rootPid`: the root first, then for
// each listed process its children in snapshot order. Parents are matched by
// pid alone (the snapshot does not hold the root itself). Returns the count
// written to `order` (at most `capacity`).
std::size_t orderProcessTree(std::uint32_t rootPid, const ProcessLink* links, std::size_t linkCount,
                             std::uint32_t* order, std::size_t capacity);

}  // namespace vell
