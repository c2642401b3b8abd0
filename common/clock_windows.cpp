/*
 * Supplies systemTickMs on Windows from GetTickCount64, in milliseconds since system start.
 */
#include <windows.h>

#include <cstdint>

namespace vell {

std::uint64_t systemTickMs() { return GetTickCount64(); }

}  // namespace vell
