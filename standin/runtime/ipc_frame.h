// Messages between the browser side of the stand-in engine and its content
// processes: each is a 4-byte little-endian length followed by one JSON
// object, over a pair of one-way named pipes.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace vell::standin {

inline constexpr std::size_t kMaxFrame = 64u << 20;

// Blocking transfers on a pipe handle opened with or without
// FILE_FLAG_OVERLAPPED (`overlapped` says which). False when the pipe broke.
bool writeFrame(HANDLE pipe, std::string_view json, bool overlapped);
bool readFrame(HANDLE pipe, std::string& json, bool overlapped);

}  // namespace vell::standin
