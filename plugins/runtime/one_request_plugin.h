// The one-request plug-ins: one program built several times with a different
// method and failure text. Each run opens one browser tool through one
// request with the fixed id "p:1", outside the request budget.
#pragma once

#include "plugins/runtime/plugin_runtime.h"

namespace vell::plugin {

struct OneRequestPlugin {
  RpcMethod method;
  std::string_view failureText;  // shown for any answer but the result true
  // True: the command id must be "open". False: any "commands.run" with a
  // string id runs, its params are not looked at.
  bool requireOpenCommand;
};

Status oneRequestMain(PluginChannel& channel, const OneRequestPlugin& plugin);

}  // namespace vell::plugin
