// The self-test mode as start-up and the tick drive it: its start lines, its
// first page and one step of its stages per tick.
#pragma once

namespace vell {

struct BrowserCore;

// Start-up, after the options; false fails start-up.
bool writeSelfTestStartLines(BrowserCore& core);
// Start-up, after the first blank tab; false fails start-up.
bool openSelfTestFirstPage(BrowserCore& core);
// The tick's last step while a self-test runs.
void runSelfTestStep(BrowserCore& core);

}  // namespace vell
