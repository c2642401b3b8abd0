// The reading commands: the find bar, reader mode, full screen and the page
// zoom of the page that the browser associates with the run.
#include <array>

#include "plugins/runtime/plugin_process.h"

namespace vell::plugin {
namespace {

constexpr std::string_view kUnavailable = "请在已加载的页面上执行此命令，并检查插件权限。";

// The order must match kZoomWords, since the value is used as an index in both directions:
// parseZoomAction turns a word into an action, zoomReading turns it back.
enum class ZoomAction : std::uint8_t { Increase, Decrease, Reset };
constexpr std::array<std::string_view, 3> kZoomWords = {"increase", "decrease", "reset"};

std::optional<ZoomAction> parseZoomAction(std::string_view text) {
  const auto index = lookupWord(text, kZoomWords);
  if (!index) return std::nullopt;
  return static_cast<ZoomAction>(*index);
}

// The action goes out as its word: Decrease has the value 1, so the params are
// {"action":"decrease"}.
Result<Message> zoomReading(PluginChannel& channel, ZoomAction action) {
  return callBrowser(channel, RpcMethod::ReadingZoom, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("action");
    writer.string(kZoomWords[static_cast<std::size_t>(action)]);
    writer.endObject();
  });
}

Result<CommandResult> formatZoomMessage(const Message& reply) {
  const std::optional<std::int64_t> percent = resultInteger(reply);
  // An answer without an integer is shown as the general hint and does not fail the run.
  if (!percent) return CommandResult(kUnavailable, true);
  MessageBuilder text;
  // A reply of 110 gives "页面缩放 110%". Building the text can fail, and that error is passed up.
  auto message = text.text("页面缩放 ").number(*percent).text("%").finish();
  if (!message) return fail(message.error());
  return CommandResult(*message, true);
}

Result<CommandResult> runCommand(PluginChannel& channel, const CommandRequest& command) {
  const std::string_view id = command.commandId;
  if (id == "find" || id == "reader") {
    auto reply = callBrowser(channel, id == "find" ? RpcMethod::ReadingFind : RpcMethod::ReadingOpen);
    if (!reply) return fail(reply.error());
    return CommandResult(resultIsTrue(*reply) ? std::nullopt : std::optional<std::string_view>(kUnavailable), true);
  }
  if (id == "fullscreen") {
    auto reply = callBrowser(channel, RpcMethod::WindowToggleFullscreen);
    if (!reply) return fail(reply.error());
    const json::Value* result = replyResult(*reply);
    // Both true and false count as success here, unlike find and reader, where false shows the
    // hint. Only a missing or non-boolean result does so for full screen.
    const bool toggled = result != nullptr && result->isBool();
    return CommandResult(toggled ? std::nullopt : std::optional<std::string_view>(kUnavailable), true);
  }
  // The zoom command ids are the words of kZoomWords themselves, so this parse also decides
  // whether the id is a zoom command.
  if (const auto action = parseZoomAction(id)) {
    auto reply = zoomReading(channel, *action);
    if (!reply) return fail(reply.error());
    return formatZoomMessage(*reply);
  }
  return fail(Error::InvalidCommand);
}

Status readingMain(PluginChannel& channel) { return serveCommand(channel, CommandForm::Command, &runCommand); }

}  // namespace
}  // namespace vell::plugin

int main() { return vell::plugin::runPluginProcess(vell::plugin::readingMain); }
