// One userscript DOM operation; a userscript run yields at most 32.
#pragma once

#include <cstdint>

namespace vell {

enum class DomOperationKind : std::int32_t { SetText = 1, Hide = 2, AddClass = 3 };

struct DomOperation {
  DomOperationKind kind;
  char selector[257];  // 1 to 256 bytes, NUL-terminated, no NUL inside
  char value[1025];    // setText: 0 to 1,024 bytes; addClass: 1 to 1,024; hide: empty
};

inline constexpr std::uint32_t kMaxDomOperations = 32;

}  // namespace vell
