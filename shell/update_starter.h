// The browser core's update starter over the update thread and the updates
// folder: what the tick and command 18 use in the program.
#pragma once

#include "core/update_requests.h"

namespace vell {

UpdateStarter& windowsUpdateStarter();

}  // namespace vell
