// The recently closed tabs commands: open the list page, reopen a closed tab.
#include <array>

#include "plugins/runtime/plugin_process.h"

namespace vell::plugin {
namespace {

// Keep this order equal to that of kReopenWords, because parseReopenState casts the index it finds
// to this type.
enum class ReopenState : std::uint8_t { Reopened, NotFound, TabLimit, Unavailable };
constexpr std::array<std::string_view, 4> kReopenWords = {"reopened", "notFound", "tabLimit", "unavailable"};

// For example, "tabLimit" is at index 2, which is TabLimit. The caller decides what nullopt means.
std::optional<ReopenState> parseReopenState(std::string_view text) {
  const auto index = lookupWord(text, kReopenWords);
  if (!index) return std::nullopt;
  return static_cast<ReopenState>(*index);
}

CommandResult toast(std::optional<std::string_view> message) { return CommandResult(message, true); }

Result<CommandResult> answerReopen(const Message& reply) {
  const auto word = resultWord(reply);
  // No word at all is answered with a permission hint, while the word "unavailable" gets its own
  // text further down.
  if (!word) return toast("恢复标签不可用，请检查插件权限。");
  // Unlike the other word answers, a word outside the list breaks the run.
  const auto state = parseReopenState(*word);
  if (!state) return fail(Error::InvalidResponse);
  switch (*state) {
    case ReopenState::Reopened: return toast(std::nullopt);
    case ReopenState::NotFound: return toast("没有可恢复的标签。");
    case ReopenState::TabLimit: return toast("标签页已满，关闭一页后可尝试恢复。");
    case ReopenState::Unavailable: return toast("当前无法恢复标签。");
  }
  // The four cases all return, so only a value without an enumerator reaches this line.
  defect("reopen state out of range");
}

Result<CommandResult> runCommand(PluginChannel& channel, const CommandRequest& command) {
  const std::string_view id = command.commandId;
  if (id == "open") {
    auto reply = callBrowser(channel, RpcMethod::UiOpenPage);
    if (!reply) return fail(reply.error());
    // The failure text is wrapped in an optional because nullopt and a string literal have no
    // common type for the conditional operator.
    return toast(resultIsTrue(*reply) ? std::nullopt : std::optional<std::string_view>("无法打开最近关闭列表。"));
  }
  if (id == "reopen") {
    auto reply = callBrowser(channel, RpcMethod::TabsClosedReopen);
    // A failed exchange ends here as an error, so answerReopen sees only replies that arrived.
    if (!reply) return fail(reply.error());
    return answerReopen(*reply);
  }
  // Ids other than "open" and "reopen" fail without a request.
  return fail(Error::InvalidCommand);
}

Status recentTabsMain(PluginChannel& channel) { return serveCommand(channel, CommandForm::Command, &runCommand); }

}  // namespace
}  // namespace vell::plugin

int main() { return vell::plugin::runPluginProcess(vell::plugin::recentTabsMain); }
