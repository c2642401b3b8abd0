// The limits and the API version of the methods that let a plug-in learn
// about the browser, read and write its own settings object, open its page,
// list and open the settings entries of plug-ins, and pin or bind its own
// commands.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vell {

// A page of settings entries holds at most this many; its offset is a plug-in slot index up to 64.
inline constexpr std::size_t kSettingsPageEntries = 12;
inline constexpr std::uint32_t kMaxSettingsOffset = 64;
// Command ids of a plug-in are 1 to 63 bytes; plug-in ids named in requests 1 to 95.
inline constexpr std::size_t kMaxCommandIdBytes = 63;
inline constexpr std::size_t kMaxPluginIdBytes = 95;

inline constexpr int kPluginApiVersion = 2;

}  // namespace vell
