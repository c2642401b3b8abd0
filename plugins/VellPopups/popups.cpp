// The pop-ups commands: "sound" mutes or unmutes the current site; every
// other command id opens the site settings page for pop-ups.
#include "plugins/runtime/plugin_process.h"

namespace vell::plugin {
namespace {

CommandResult toast(std::optional<std::string_view> message) { return CommandResult(message, true); }

Result<CommandResult> runCommand(PluginChannel& channel, const CommandRequest& command) {
  if (command.commandId == "sound") {
    auto reply = callBrowser(channel, RpcMethod::SiteSettingsSoundToggle);
    if (!reply) return fail(reply.error());
    // A successful toggle still tells the user which way the sound went.
    const std::string_view word = resultWord(*reply).value_or("unavailable");
    if (word == "muted") return toast("此网站已静音。");
    if (word == "unmuted") return toast("已取消网站静音。");
    if (word == "limitReached") return toast("静音例外已达上限。");
    return toast("请在网页上使用此命令，并检查网站静音权限。");
  }
  auto reply = callBrowser(channel, RpcMethod::PopupsOpen);
  if (!reply) return fail(reply.error());
  if (resultIsTrue(*reply)) return toast(std::nullopt);
  return toast("无法打开站点设置。请检查插件是否已启用。");
}

Status popupsMain(PluginChannel& channel) { return serveCommand(channel, CommandForm::Command, &runCommand); }

}  // namespace
}  // namespace vell::plugin

int main() { return vell::plugin::runPluginProcess(vell::plugin::popupsMain); }
