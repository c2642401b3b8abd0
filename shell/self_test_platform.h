// The self-test's platform: the process start time, the main window's DPI
// check and the engine binding's presentation signal, process kill and
// forced download target.
#pragma once

#include "core/self_test.h"

namespace vell {

SelfTestPlatform& windowsSelfTestPlatform();

}  // namespace vell
