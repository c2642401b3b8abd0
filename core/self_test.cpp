// Until the self-test's stages are built, --smoke only sets its values.
#include "core/self_test.h"

namespace vell {

bool writeSelfTestStartLines(BrowserCore&) { return true; }
bool openSelfTestFirstPage(BrowserCore&) { return true; }
void runSelfTestStep(BrowserCore&) {}

}  // namespace vell
