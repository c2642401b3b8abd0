// An engine view as the plug-in API holds it: an opaque handle, 0 for none.
#pragma once

#include <cstdint>

namespace vell {

using ViewHandle = std::uint64_t;

}  // namespace vell
