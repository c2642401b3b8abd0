// The profile file `lua-userscripts.json`: a JSON array with one object per
// script in slot order, keys in the order "source", "enabled", "approved",
// written compactly.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "common/arena.h"
#include "common/function_ref.h"
#include "common/result.h"
#include "profile/userscripts/userscript_registry.h"

namespace vell {

// The file is read whole into a buffer of this size, so it must be at least
// one byte shorter. Sixteen scripts of 16,384 bytes, every byte escaped as
// six, always fit.
inline constexpr std::size_t kUserScriptFileLimit = 1581056;

struct UserScriptFileEntry {
  std::string_view source;  // in the reading's arena; may hold a NUL (parseUserScript refuses it)
  bool enabled;
  bool approved;  // true when absent
};

// Reads the whole text strictly: an array of objects with "source" (string,
// required), "enabled" (boolean, required) and "approved" (boolean,
// optional). Any other key, a repeated key or any JSON error rejects the
// whole text, and then nothing is visited. Otherwise `visit` sees the
// entries in file order until it returns false; gives the number of entries.
Result<std::size_t> readUserScriptFile(std::string_view text, Arena& arena,
                                       FunctionRef<bool(const UserScriptFileEntry&)> visit);

// Writes slots [0, count) except `leaveOut` into `buffer`; gives the length
// (NoSpaceLeft when it does not fit).
Result<std::size_t> writeUserScriptFile(const UserScriptSlot* slots, std::size_t count,
                                        std::optional<std::size_t> leaveOut, char* buffer, std::size_t capacity);

}  // namespace vell
