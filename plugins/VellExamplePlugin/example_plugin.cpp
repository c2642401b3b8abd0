// The smallest plug-in program, the model for plug-in authors: its command
// "run" shows the active tab's title as a toast, and it accepts the
// "tabs.changed" event by ending at once.
#include "plugins/runtime/plugin_process.h"

namespace vell::plugin {
namespace {

// The part of the "tabs.getActive" result that the program reads.
struct ActiveTab {
  std::string_view id;
  std::string_view title;
  std::string_view url;
};

Result<ActiveTab> parseActiveTab(const json::Value& result) {
  ActiveTab tab;
  VELL_TRY(json::readObject(result,
                            {
                                json::text("id", tab.id).allowNul(),
                                json::text("title", tab.title).allowNul(),
                                json::text("url", tab.url).allowNul(),
                            },
                            json::Unknown::Ignore));
  return tab;
}

Result<CommandResult> runCommand(PluginChannel& channel, const CommandRequest& command) {
  if (command.commandId != "run") return fail(Error::InvalidCommand);
  auto reply = callBrowser(channel, RpcMethod::TabsGetActive);
  if (!reply) return fail(reply.error());
  const json::Value* result = replyResult(*reply);
  // An error reply, for example without tabs.read, is no failure of the run.
  if (result == nullptr) return CommandResult("请在插件管理中授予读取标签权限。", true);
  if (result->isNull()) return CommandResult("当前没有活动标签。", true);
  if (!result->isObject()) return fail(Error::InvalidResponse);
  auto tab = parseActiveTab(*result);
  if (!tab) return fail(tab.error());
  if (tab->title.empty()) return CommandResult("当前标签没有标题。", true);
  // A title may be longer than the browser's message limit: CommandResult cuts it.
  return CommandResult(tab->title, true);
}

Status exampleMain(PluginChannel& channel) {
  return serveCommand(channel, CommandForm::CommandOrTabsChanged, &runCommand);
}

}  // namespace
}  // namespace vell::plugin

int main() { return vell::plugin::runPluginProcess(vell::plugin::exampleMain); }
