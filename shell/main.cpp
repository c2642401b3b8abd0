// The browser program's process entry.
#include <windows.h>

#include "common/defect.h"
#include "shell/browser_main.h"
#include "shell/platform.h"
#include "shell/shell_state.h"
#include "shell/startup_trace_windows.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  vell::ProcessStartupTrace trace;
  vell::installDefectHandler();
  // Taken before runBrowserMain is entered, so that code running under it finds the start tick
  // already in the shared state.
  vell::shellState().processStartTick = vell::tickMs();
  return vell::runBrowserMain(trace);
}
