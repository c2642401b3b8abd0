// The page source commands: open the source view of the current page, or
// save the page as an HTML document (the browser asks for the file).
#include <array>

#include "plugins/runtime/plugin_process.h"

namespace vell::plugin {
namespace {

// The enumerators stand in the same order as kSaveHtmlWords, because parseSaveHtmlState casts a
// word's index straight to this type; change both lists together.
enum class SaveHtmlState : std::uint8_t { Started, Cancelled, Unavailable, Unsupported, InvalidFilename, Busy, Failed };
constexpr std::array<std::string_view, 7> kSaveHtmlWords = {"started", "cancelled",       "unavailable", "unsupported",
                                                            "invalidFilename", "busy", "failed"};

// Index and enumerator share one number: "invalidFilename" is at index 4 and becomes
// InvalidFilename. A word outside the list gives nullopt.
std::optional<SaveHtmlState> parseSaveHtmlState(std::string_view text) {
  const auto index = lookupWord(text, kSaveHtmlWords);
  if (!index) return std::nullopt;
  return static_cast<SaveHtmlState>(*index);
}

CommandResult toast(std::optional<std::string_view> message) { return CommandResult(message, true); }

CommandResult answerSave(const Message& reply) {
  const auto word = resultWord(reply);
  // A missing word and an unknown word both fall back to Unavailable, so an odd answer shows a
  // hint instead of failing the run.
  switch (word ? parseSaveHtmlState(*word).value_or(SaveHtmlState::Unavailable) : SaveHtmlState::Unavailable) {
    // A cancelled save is as silent as a started one.
    case SaveHtmlState::Started:
    case SaveHtmlState::Cancelled: return toast(std::nullopt);
    case SaveHtmlState::Unsupported: return toast("当前内容无法保存为 HTML 文档。");
    case SaveHtmlState::InvalidFilename: return toast("请选择扩展名为 .html 或 .htm 的文件。");
    case SaveHtmlState::Busy: return toast("另一项网页保存正在进行。");
    case SaveHtmlState::Failed: return toast("无法启动网页保存。");
    case SaveHtmlState::Unavailable: return toast("请在已加载的网页上操作，并检查插件的保存权限。");
  }
  // Each case above returns, so control gets here only with a value that has no enumerator.
  defect("save state out of range");
}

Result<CommandResult> runCommand(PluginChannel& channel, const CommandRequest& command) {
  if (command.commandId == "save") {
    auto reply = callBrowser(channel, RpcMethod::PageSaveHtml);
    // A failed exchange is passed up as an error; only an answered request becomes a toast.
    if (!reply) return fail(reply.error());
    return answerSave(*reply);
  }
  if (command.commandId == "open") {
    auto reply = callBrowser(channel, RpcMethod::PageSourceOpen);
    if (!reply) return fail(reply.error());
    // Success needs the result true; other answers show the hint.
    if (resultIsTrue(*reply)) return toast(std::nullopt);
    return toast("请在已加载的网页上执行此命令，并检查插件权限。");
  }
  // An unknown id fails before a request is sent.
  return fail(Error::InvalidCommand);
}

Status pageSourceMain(PluginChannel& channel) { return serveCommand(channel, CommandForm::Command, &runCommand); }

}  // namespace
}  // namespace vell::plugin

int main() { return vell::plugin::runPluginProcess(vell::plugin::pageSourceMain); }
