// The key of every per-site record: a normalised origin made from a page
// address, the check of bare host names, and the JSON list of such texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/arena.h"
#include "common/origin.h"
#include "common/result.h"

namespace vell {

// At most this many bytes of origin text (the field keeps one byte for the NUL).
inline constexpr std::size_t kOriginTextLimit = 319;

// "http" or "https", "://", the host in lower case, and ":" with the port
// only when a port other than the scheme's default was named. Any address
// that is not an acceptable http(s) address with a plain host gives an
// all-zero buffer with valid 0: user information, '%', '_', port 0, a port
// above 65,535 and hosts that would make the text 320 bytes or longer.
// An empty port ("host:/") counts as no port.
OriginBuffer normalizeOrigin(std::string_view address);

// Writes ":" and the port in decimal into `room` bytes at `position`;
// returns the bytes written or NoSpaceLeft (then nothing is written).
Result<std::size_t> formatOriginPort(char* position, std::size_t room, std::uint16_t port);

// 1 to 253 bytes of '.'-separated labels, each 1 to 63 bytes of 'a'-'z',
// '0'-'9' and '-', neither beginning nor ending with '-'.
bool isValidHostName(std::string_view text);

// The text of an origin field up to its NUL.
inline std::string_view originSlice(const char (&origin)[321]) { return fieldText(origin); }

// A minified JSON array of the texts as JSON strings, NUL-terminated in the
// arena (the view leaves the NUL out). OutOfMemory when the arena is full.
Result<std::string_view> writeOriginList(Arena& arena, std::span<const std::string_view> texts);

}  // namespace vell
