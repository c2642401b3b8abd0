/*
 * Turns the profile folder's memory.json into the limits for putting background tabs to sleep.
 * readMemoryPolicy loads the file into a bounded buffer and hands the text to
 * applyMemoryPolicyText, which takes over values that are in range. A missing, unreadable or
 * malformed file is no error and leaves the policy as the caller passed it in.
 */
#include "core/memory_policy.h"

#include <cstdint>
#include <memory>

#include "common/arena.h"
#include "common/json.h"
#include "common/text.h"
#include "core/folder_paths.h"

namespace vell {
namespace {

constexpr std::size_t kMemoryFileLimit = 4096;

// A plain JSON integer within [min, max]; anything else leaves the field.
bool readBoundedInteger(const json::Value& object, std::string_view key, std::int64_t min, std::int64_t max,
                        std::uint64_t& out) {
  const json::Value* value = object.find(key);
  if (value == nullptr) return false;
  auto number = json::readSigned(*value, min, max);
  if (!number) return false;
  // The cast keeps the value because the callers' lower bounds are 0 or more.
  out = static_cast<std::uint64_t>(*number);
  return true;
}

}  // namespace

void applyMemoryPolicyText(std::string_view text, MemoryPolicy& policy) {
  Arena arena;
  auto tree = json::parse(text, arena);
  if (!tree || !(*tree)->isObject()) return;
  const json::Value& object = **tree;
  std::uint64_t value = 0;
  if (readBoundedInteger(object, "warm_tabs", 0, 80, value)) policy.warmTabs = value;
  if (readBoundedInteger(object, "idle_seconds", 1, 86400, value)) policy.idleMs = value * 1000;
  std::uint64_t pressureMib = policy.pressureBytes / kMebibyte;
  // pressure_mib is applied before target_mib, wherever they stand in the file, because it bounds
  // the target. With the defaults and a pressure_mib of 512, the 800 MiB target drops to 511 MiB;
  // a target_mib of 600 is then refused and 511 stays.
  if (readBoundedInteger(object, "pressure_mib", 64, 32768, value)) {
    pressureMib = value;
    policy.pressureBytes = value * kMebibyte;
  }
  // The target always stays below the pressure threshold, so pressure can end.
  if (policy.targetBytes >= pressureMib * kMebibyte) policy.targetBytes = (pressureMib - 1) * kMebibyte;
  if (readBoundedInteger(object, "target_mib", 1, static_cast<std::int64_t>(pressureMib) - 1, value)) {
    policy.targetBytes = value * kMebibyte;
  }
}

void readMemoryPolicy(MemoryPolicy& policy, FileAccess& files, std::string_view profileFolder) {
  FolderPath path = composeFolderPath(profileFolder, "memory.json");
  if (path.empty()) return;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kMemoryFileLimit]);
  if (buffer == nullptr) return;
  auto length = files.readWholeFile(path.c_str(), buffer.get(), kMemoryFileLimit);
  if (!length) return;
  std::string_view text(buffer.get(), *length);
  if (holdsNul(text)) return;
  applyMemoryPolicyText(text, policy);
}

}  // namespace vell
