// The session commands: restore the last session, open the session settings
// page, open the Windows settings page for default apps.
#include <array>

#include "plugins/runtime/plugin_process.h"

namespace vell::plugin {
namespace {

// The order is tied to kRestoreWords: parseRestoreState casts an index to this type, so a new
// state needs its word at the same position.
enum class RestoreState : std::uint8_t { Restored, Empty, TabLimit, Unavailable };
constexpr std::array<std::string_view, 4> kRestoreWords = {"restored", "empty", "tabLimit", "unavailable"};

// The same rule ties this order to kDefaultAppsWords.
enum class DefaultAppsState : std::uint8_t { Opened, InstallRequired, Unavailable };
constexpr std::array<std::string_view, 3> kDefaultAppsWords = {"opened", "installRequired", "unavailable"};

// "empty" is at index 1 and so becomes Empty; a word that is not listed gives nullopt, which
// answerRestore treats as Unavailable.
std::optional<RestoreState> parseRestoreState(std::string_view text) {
  const auto index = lookupWord(text, kRestoreWords);
  if (!index) return std::nullopt;
  return static_cast<RestoreState>(*index);
}

// "installRequired" is at index 1 and becomes InstallRequired. The two parsers stay separate
// because "unavailable" is index 3 in one list and 2 in the other.
std::optional<DefaultAppsState> parseDefaultAppsState(std::string_view text) {
  const auto index = lookupWord(text, kDefaultAppsWords);
  if (!index) return std::nullopt;
  return static_cast<DefaultAppsState>(*index);
}

CommandResult toast(std::optional<std::string_view> message) { return CommandResult(message, true); }

CommandResult answerRestore(const Message& reply) {
  const auto word = resultWord(reply);
  // A reply without a word and a reply with an unknown word take the same path, to the Unavailable
  // text.
  switch (word ? parseRestoreState(*word).value_or(RestoreState::Unavailable) : RestoreState::Unavailable) {
    case RestoreState::Restored: return toast(std::nullopt);
    case RestoreState::Empty: return toast("没有可恢复的上次会话。");
    case RestoreState::TabLimit: return toast("当前窗口没有足够的标签位置。");
    case RestoreState::Unavailable: return toast("当前无法恢复会话。");
  }
  defect("restore state out of range");
}

CommandResult answerDefaultApps(const Message& reply) {
  const auto word = resultWord(reply);
  // No string at all, an error reply included, most likely means a refused permission.
  if (!word) return toast("请在插件管理中授予打开默认应用设置的权限。");
  // By now a word is present, so the fallback covers only unknown words; they get the text for a
  // failed opening, not the permission hint above.
  switch (parseDefaultAppsState(*word).value_or(DefaultAppsState::Unavailable)) {
    case DefaultAppsState::Opened: return toast(std::nullopt);
    case DefaultAppsState::InstallRequired:
      return toast("请先安装 Installer 版，再从 Windows 默认应用中选择 Vell Browser。");
    case DefaultAppsState::Unavailable: return toast("无法打开 Windows 默认应用设置。");
  }
  defect("default apps state out of range");
}

Result<CommandResult> runCommand(PluginChannel& channel, const CommandRequest& command) {
  const std::string_view id = command.commandId;
  if (id == "restore") {
    auto reply = callBrowser(channel, RpcMethod::TabsSessionRestore);
    if (!reply) return fail(reply.error());
    return answerRestore(*reply);
  }
  if (id == "preferences") {
    // The request is sent without params, so this call does not name the page to open.
    auto reply = callBrowser(channel, RpcMethod::UiOpenPage);
    if (!reply) return fail(reply.error());
    // Both branches need one type, hence the explicit optional around the text; a result other
    // than true shows it.
    return toast(resultIsTrue(*reply) ? std::nullopt : std::optional<std::string_view>("无法打开会话设置。"));
  }
  if (id == "defaultBrowser") {
    auto reply = callBrowser(channel, RpcMethod::BrowserOpenDefaultApps);
    // Only a failed exchange ends the run here. A reply that did arrive, whatever its word, ends
    // in a toast or in silence.
    if (!reply) return fail(reply.error());
    return answerDefaultApps(*reply);
  }
  // An id that matches none of the three commands fails before anything is sent.
  return fail(Error::InvalidCommand);
}

Status sessionMain(PluginChannel& channel) { return serveCommand(channel, CommandForm::Command, &runCommand); }

}  // namespace
}  // namespace vell::plugin

int main() { return vell::plugin::runPluginProcess(vell::plugin::sessionMain); }
