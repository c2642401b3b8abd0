// The update check on its own thread, over the WinHTTP transfers.
#pragma once

#include "core/update_check.h"

namespace vell {

// The release server through shell/https.
UpdateTransport& winHttpUpdateTransport();

// Runs checkForUpdate for `build` with the build's release key on the update
// thread. The caller has set `check.state` to Checking and starts no other
// check until the thread has written its result; `check` lives as long as
// the process. False when the thread did not start.
bool startUpdateCheckThread(const UpdateBuild& build, UpdateCheck& check);

}  // namespace vell
