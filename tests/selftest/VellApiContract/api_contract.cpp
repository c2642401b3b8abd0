// A test plug-in in the current manifest form (never shipped): command
// "consent" reads the active tab and reports a refusal; command "contract"
// needs both the tab read and the userscript list; the tab event ends at
// once. VELL_TEST_CONSENT_MESSAGE replaces the refusal text, so that a test
// can hand the browser a message of its choice.
#include <cstdlib>

#include "plugins/runtime/plugin_process.h"

namespace vell::plugin {
namespace {

constexpr std::string_view kConsentDenied = "V2 consent denied";

Result<CommandResult> runCommand(PluginChannel& channel, const CommandRequest& command) {
  if (command.commandId == "consent") {
    auto tab = callBrowser(channel, RpcMethod::TabsGetActive);
    if (!tab) return fail(tab.error());
    if (replyResult(*tab) != nullptr) return CommandResult("V2 consent not enforced", false);
    const char* replaced = std::getenv("VELL_TEST_CONSENT_MESSAGE");
    return CommandResult(replaced != nullptr ? std::string_view(replaced) : kConsentDenied, false);
  }
  if (command.commandId == "contract") {
    auto tab = callBrowser(channel, RpcMethod::TabsGetActive);
    if (!tab) return fail(tab.error());
    auto scripts = callBrowser(channel, RpcMethod::LuaScriptsList);
    if (!scripts) return fail(scripts.error());
    const json::Value* tabResult = replyResult(*tab);
    const json::Value* list = replyResult(*scripts);
    if (tabResult == nullptr || !tabResult->isObject()) return CommandResult("V2 tab read refused", false);
    if (list == nullptr) return CommandResult("V2 script list refused", false);
    return CommandResult("V2 contract passed", false);
  }
  return fail(Error::InvalidCommand);
}

Status contractMain(PluginChannel& channel) {
  return serveCommand(channel, CommandForm::CommandOrTabsChanged, &runCommand);
}

}  // namespace
}  // namespace vell::plugin

int main() { return vell::plugin::runPluginProcess(vell::plugin::contractMain); }
