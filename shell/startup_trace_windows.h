// The start-up trace of this process: the performance counter read at
// process entry is its zero, and the file that the test setting
// VELL_STARTUP_TRACE names takes its lines (appended, so that a second start
// beside a running one adds its own lines after a "process_created" line of
// its own). Without the setting nothing is written.
#pragma once

#include "core/startup_trace.h"

namespace vell {

// First thing at process entry.
void beginStartupTrace();
// What the shell and the core report to.
StartupTrace& startupTrace();
inline void traceStartupStep(StartupStep step) { startupTrace().stepEnded(step); }
inline void skipStartupStep(StartupStep step) { startupTrace().stepSkipped(step); }
// After the shell's last start-up step: the steps of start-up that did not
// run (a core start that failed early) are written as skipped.
void endStartupSteps();
// At the end of the process: every line not written yet (a chrome frame
// never painted) is written as skipped, and the file is closed.
void endStartupTrace();

}  // namespace vell
