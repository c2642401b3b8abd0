// A minimal command plug-in: one command answers with a fixed text and sends
// no request at all, the other opens the plug-in's settings page.
#include "plugins/runtime/plugin_process.h"

namespace vell::plugin {
namespace {

Result<CommandResult> runCommand(PluginChannel& channel, const CommandRequest& command) {
  if (command.commandId == "hello") return CommandResult("Vell 命令已由插件执行。", true);
  if (command.commandId == "settings") {
    auto reply = callBrowser(channel, RpcMethod::UiOpenPage);
    if (!reply) return fail(reply.error());
    if (resultIsTrue(*reply)) return CommandResult(std::nullopt, true);
    return CommandResult("无法打开命令示例。", true);
  }
  return fail(Error::InvalidCommand);
}

Status commandExampleMain(PluginChannel& channel) {
  return serveCommand(channel, CommandForm::Command, &runCommand);
}

}  // namespace
}  // namespace vell::plugin

int main() { return vell::plugin::runPluginProcess(vell::plugin::commandExampleMain); }
