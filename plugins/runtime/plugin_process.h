// Binds the plug-in runtime to the process's standard streams.
#pragma once

#include "plugins/runtime/plugin_runtime.h"

namespace vell::plugin {

// The main routine of a plug-in program: sets standard input and output to
// binary (no line-end translation, and byte 0x1A is no end of input), runs
// `body` on them and returns the process exit code.
int runPluginProcess(Status (*body)(PluginChannel&));

// The same for a program that builds its own channel over the streams and
// writes its own error line: `run` returns the exit code.
int runPluginProcessOn(FunctionRef<int(ChannelInput&, ChannelOutput&, ErrorOutput&)> run);

}  // namespace vell::plugin
