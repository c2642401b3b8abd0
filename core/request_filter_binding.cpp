#include "core/request_filter_binding.h"

namespace vell {

void bindRequestFilterPlugin(BrowserCore&) {}

}  // namespace vell
