// The developer-tools commands: show or hide the web inspector, open it
// docked, in its own window or on a chosen panel, the responsive viewport
// preview, a hard reload and the settings page.
#include <array>

#include "plugins/runtime/plugin_process.h"

namespace vell::plugin {
namespace {

constexpr std::string_view kGrantHint = "请在浏览器菜单授予开发者工具权限。";
constexpr std::string_view kNoPageHint = "请选择一个已加载的网页标签。";

// The order must match kPanelWords in both directions: parseDevToolsPanel turns a word's index
// into an enumerator, and openDevTools uses the enumerator as an index to get the word back.
enum class DevToolsPanel : std::uint8_t { Inspector, Console, Resources, Elements };
constexpr std::array<std::string_view, 4> kPanelWords = {"inspector", "console", "resources", "elements"};

// The order must match kHardReloadWords, since parseHardReloadState casts the index of the word:
// "edited" at index 2 becomes Edited.
enum class HardReloadState : std::uint8_t { Started, Unavailable, Edited, Resubmission };
constexpr std::array<std::string_view, 4> kHardReloadWords = {"started", "unavailable", "edited", "resubmission"};

// "console" is found at index 1 and gives Console. A word outside the list gives nothing, which
// lets runCommand reject the id.
std::optional<DevToolsPanel> parseDevToolsPanel(std::string_view text) {
  const auto index = lookupWord(text, kPanelWords);
  if (!index) return std::nullopt;
  return static_cast<DevToolsPanel>(*index);
}

std::optional<HardReloadState> parseHardReloadState(std::string_view text) {
  const auto index = lookupWord(text, kHardReloadWords);
  if (!index) return std::nullopt;
  return static_cast<HardReloadState>(*index);
}

// The panel is an enumerator and so is one of the known words, while placement is written as
// given; the callers pass "window", "docked" or "preferred".
Result<Message> openDevTools(PluginChannel& channel, DevToolsPanel panel, std::string_view placement) {
  return callBrowser(channel, RpcMethod::DevtoolsOpen, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("panel");
    writer.string(kPanelWords[static_cast<std::size_t>(panel)]);
    writer.key("placement");
    writer.string(placement);
    writer.endObject();
  });
}

// The answer of "devtools.open": shown without toast.
Result<CommandResult> answerOpen(Result<Message> reply) {
  if (!reply) return fail(reply.error());
  // Tested before the value, because resultIsTrue alone could not tell a refused request, which
  // needs the grant hint, from a result that is merely not true, which needs the page hint.
  if (replyResult(*reply) == nullptr) return CommandResult(kGrantHint, false);
  if (resultIsTrue(*reply)) return CommandResult(std::nullopt, false);
  return CommandResult(kNoPageHint, false);
}

// Both forms send the same three keys. The phone form fills in preset and fit, the plain form
// sends null for them, and size is null in either case.
Result<CommandResult> showViewport(PluginChannel& channel, bool compactPhone) {
  auto reply = callBrowser(channel, RpcMethod::DevtoolsViewport, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("size");
    writer.null();
    writer.key("preset");
    if (compactPhone) writer.string("compactPhone"); else writer.null();
    writer.key("fit");
    if (compactPhone) writer.boolean(true); else writer.null();
    writer.endObject();
  });
  if (!reply) return fail(reply.error());
  const std::string_view word = resultWord(*reply).value_or("");
  // Either word means that the request was carried out, so switching the preview off is as much a
  // success as switching it on.
  if (word == "enabled" || word == "disabled") return CommandResult(std::nullopt, true);
  return CommandResult("请在已加载的网页上打开响应式预览，并检查开发者工具权限。", true);
}

Result<CommandResult> openSettings(PluginChannel& channel) {
  auto reply = callBrowser(channel, RpcMethod::UiOpenPage);
  if (!reply) return fail(reply.error());
  if (resultIsTrue(*reply)) return CommandResult(std::nullopt, true);
  return CommandResult("无法打开开发者工具设置。", true);
}

// Turns the browser's word into a state and the state into a text. Only "started" ends without a
// message; the other known words each tell the user why the page was not reloaded.
Result<CommandResult> hardReload(PluginChannel& channel) {
  auto reply = callBrowser(channel, RpcMethod::DevtoolsHardReload);
  if (!reply) return fail(reply.error());
  const auto word = resultWord(*reply);
  // A missing word and an unknown word both end up as no state and share the grant hint below.
  const auto state = word ? parseHardReloadState(*word) : std::nullopt;
  if (!state) return CommandResult(kGrantHint, true);
  switch (*state) {
    case HardReloadState::Started: return CommandResult(std::nullopt, true);
    case HardReloadState::Unavailable: return CommandResult("请等当前网页加载完成后再强制刷新。", true);
    case HardReloadState::Edited: return CommandResult("网页有未提交的输入，请先保存或提交。", true);
    case HardReloadState::Resubmission:
      return CommandResult("此标签页可能重新提交表单。可在新标签页打开网页地址。", true);
  }
  // The switch returns for each enumerator, so only a value outside the enumeration comes this
  // far.
  defect("hard reload state out of range");
}

Result<CommandResult> toggleInspector(PluginChannel& channel) {
  auto reply = callBrowser(channel, RpcMethod::DevtoolsToggle);
  if (!reply) return fail(reply.error());
  const json::Value* result = replyResult(*reply);
  if (result == nullptr) return CommandResult(kGrantHint, false);
  // The boolean's value does not matter: false is a successful answer here too, which is why
  // resultIsTrue is not used. A result of another type, null included, gets the page hint.
  if (result->isBool()) return CommandResult(std::nullopt, false);
  return CommandResult(kNoPageHint, false);
}

// The fixed ids are compared first and the panel words last. "inspector" is both a command and a
// panel word, so moving the panel lookup up would open the inspector instead of toggling it.
Result<CommandResult> runCommand(PluginChannel& channel, const CommandRequest& command) {
  const std::string_view id = command.commandId;
  if (id == "viewportPhone") return showViewport(channel, true);
  if (id == "viewport") return showViewport(channel, false);
  if (id == "settings") return openSettings(channel);
  if (id == "hardReload") return hardReload(channel);
  if (id == "inspector") return toggleInspector(channel);
  // "window" and "dock" open the same panel and differ only in the placement word sent.
  if (id == "window") return answerOpen(openDevTools(channel, DevToolsPanel::Inspector, "window"));
  if (id == "dock") return answerOpen(openDevTools(channel, DevToolsPanel::Inspector, "docked"));
  // "inspector" was taken above, so only the other three panels reach here.
  if (const auto panel = parseDevToolsPanel(id)) return answerOpen(openDevTools(channel, *panel, "preferred"));
  return fail(Error::InvalidCommand);
}

Status devToolsMain(PluginChannel& channel) { return serveCommand(channel, CommandForm::Command, &runCommand); }

}  // namespace
}  // namespace vell::plugin

int main() { return vell::plugin::runPluginProcess(vell::plugin::devToolsMain); }
