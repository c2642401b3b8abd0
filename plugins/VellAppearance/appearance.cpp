// The appearance commands: switch between the light and the dark theme,
// switch focus mode, open the appearance settings page. The program keeps no
// record of either state: each run asks the browser to flip it.
#include "plugins/runtime/plugin_process.h"

namespace vell::plugin {
namespace {

Result<Message> toggleAppearance(PluginChannel& channel, bool focus) {
  return callBrowser(channel, RpcMethod::WindowAppearanceToggle, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("target");
    writer.string(focus ? "focusMode" : "theme");
    writer.endObject();
  });
}

Result<CommandResult> runCommand(PluginChannel& channel, const CommandRequest& command) {
  const std::string_view id = command.commandId;
  if (id == "theme" || id == "focus") {
    auto reply = toggleAppearance(channel, id == "focus");
    if (!reply) return fail(reply.error());
    // Any result counts, null and false included; only an error reply fails.
    if (replyResult(*reply) != nullptr) return CommandResult(std::nullopt, true);
    return CommandResult("无法更新外观。请检查插件权限和配置目录。", true);
  }
  if (id == "settings") {
    auto reply = callBrowser(channel, RpcMethod::UiOpenPage);
    if (!reply) return fail(reply.error());
    if (resultIsTrue(*reply)) return CommandResult(std::nullopt, true);
    return CommandResult("无法打开外观设置。", true);
  }
  return fail(Error::InvalidCommand);
}

Status appearanceMain(PluginChannel& channel) { return serveCommand(channel, CommandForm::Command, &runCommand); }

}  // namespace
}  // namespace vell::plugin

int main() { return vell::plugin::runPluginProcess(vell::plugin::appearanceMain); }
