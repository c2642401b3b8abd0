// Joining Windows paths in UTF-16 (Windows' wide characters), for the calls
// that take wide paths.
#pragma once

#include <cstddef>

namespace vell {

// "<folder>\<name>" into `out` (capacity in units, with the terminator). False,
// with `out` empty, when either part is null or the result does not fit.
bool joinPathWide(wchar_t* out, std::size_t capacity, const wchar_t* folder, const wchar_t* name);

}  // namespace vell
