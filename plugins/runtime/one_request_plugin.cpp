/*
 * Serves one command by sending plugin.method with an empty params object, and turns the answer
 * into a silent success or plugin.failureText.
 */
#include "plugins/runtime/one_request_plugin.h"

namespace vell::plugin {

Status oneRequestMain(PluginChannel& channel, const OneRequestPlugin& plugin) {
  const CommandForm form = plugin.requireOpenCommand ? CommandForm::Command : CommandForm::CommandWithoutParams;
  return serveCommand(channel, form, [&](PluginChannel& ch, const CommandRequest& command) -> Result<CommandResult> {
    // The id is tested before the exchange, so a wrong command fails with nothing sent.
    if (plugin.requireOpenCommand && command.commandId != "open") return fail(Error::InvalidCommand);
    auto reply = exchangeRequest(ch, "p:1", plugin.method, [](json::Writer& writer) {
      writer.beginObject();
      writer.endObject();
    });
    if (!reply) return fail(reply.error());
    if (resultIsTrue(*reply)) return CommandResult(std::nullopt, true);
    return CommandResult(plugin.failureText, true);
  });
}

}  // namespace vell::plugin
