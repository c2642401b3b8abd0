// The tab menu and tab sidebar actions: pin, mute, duplicate, copy the
// address, tab search, closing tabs, link actions, moving a dropped tab and
// the tab-group actions. Each command sends one request and turns the answer
// into a short text that the browser shows as a toast.
#include <array>

#include "plugins/runtime/plugin_process.h"

namespace vell::plugin {
namespace {

// Every result of this program is a toast.
CommandResult toast(std::optional<std::string_view> message) { return CommandResult(message, true); }

// Joins MessageBuilder::finish to the toast: a text that could not be built is returned as an
// error, not shown in part.
Result<CommandResult> toastText(Result<std::string_view> message) {
  if (!message) return fail(message.error());
  return toast(*message);
}

// Integers in the answers may be written 2, 2.0 or "2", as in the handshake.
json::Field countField(std::string_view name, std::uint32_t& out) {
  // The number lands in out when readObject runs, so callers read their counters only after that
  // call.
  return json::integer(name, out).integral().digitStrings();
}

// ---------------------------------------------------------------------------
// Pin, mute, duplicate, copy the address

constexpr std::string_view kPermissionHint = "请在可恢复的网页上执行此命令，并检查插件权限。";

// Serves pin, duplicate, copyAddress and the plain mute toggle. The words of all four are accepted
// whatever the method was, and an answer without a word matches none of them and ends at
// kPermissionHint.
Result<CommandResult> requestTabState(PluginChannel& channel, RpcMethod method) {
  auto reply = callBrowser(channel, method);
  if (!reply) return fail(reply.error());
  const std::string_view word = resultWord(*reply).value_or("");
  // These changes get no text, so the run ends in silence.
  if (word == "pinned" || word == "unpinned" || word == "muted" || word == "unmuted" || word == "duplicated") {
    return toast(std::nullopt);
  }
  if (word == "copied") return toast("网址已复制。");
  if (word == "clipboardBusy") return toast("剪贴板暂不可用，请重试。");
  // This word depends on the method: after TabsDuplicate it means the tabs are full, otherwise
  // that the limit of pinned tabs is reached.
  if (word == "limitReached") {
    return toast(method == RpcMethod::TabsDuplicate ? "标签页已满。关闭一页后可继续。"
                                                    : "已达到固定标签上限。取消固定一个标签后可继续。");
  }
  if (word == "saveFailed") return toast("无法保存固定标签。请检查浏览器配置目录。");
  return toast(kPermissionHint);
}

// Mutes or unmutes the tabs the user selected, or toggles the command tab.
Result<CommandResult> muteSelectedTabs(PluginChannel& channel, const json::Value* muteSelection) {
  // Without a selection, absent or null, the command falls back to the toggle, whose success is
  // silent. With one, the user is told a count.
  if (muteSelection == nullptr || muteSelection->isNull()) {
    return requestTabState(channel, RpcMethod::TabsToggleMuted);
  }
  // A selection of another type is a malformed command and fails before a request is sent.
  if (!muteSelection->isBool()) return fail(Error::InvalidCommand);
  // The flag is used twice: it goes into the request, and it later picks the wording, so the toast
  // tells what was asked for and the reply adds only the count.
  const bool muted = muteSelection->boolean();
  auto reply = callBrowser(channel, RpcMethod::TabsSetSelectionMuted, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("muted");
    writer.boolean(muted);
    writer.endObject();
  });
  if (!reply) return fail(reply.error());
  // This test has to come before the integer test. No result at all points to permissions, while a
  // result that is not an integer means the selection has changed; in the other order both would
  // give the second text.
  if (replyResult(*reply) == nullptr) return toast("请检查标签管理权限。");
  const std::optional<std::int64_t> count = resultInteger(*reply);
  if (!count) return toast("标签选择已变化，请重试。");
  MessageBuilder text;
  if (muted) {
    // With muted true and a reply of 3 the text is "已静音 3 个标签。".
    text.text("已静音 ").number(*count).text(" 个标签。");
  } else {
    text.text("已取消 ").number(*count).text(" 个标签的静音。");
  }
  return toastText(text.finish());
}

// ---------------------------------------------------------------------------
// Closing tabs

// The result object of "tabs.closeGroup", read strictly.
struct CloseCounts {
  std::uint32_t closed = 0;
  std::uint32_t kept = 0;
};

// runCommand passes "others", "below" or "selected". The word is sent unchanged and also picks the
// hint for a null result.
Result<CommandResult> closeTabs(PluginChannel& channel, std::string_view scope) {
  auto reply = callBrowser(channel, RpcMethod::TabsCloseGroup, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("scope");
    writer.string(scope);
    writer.endObject();
  });
  if (!reply) return fail(reply.error());
  const json::Value* result = replyResult(*reply);
  // A null pointer means the reply carries no result; a JSON null is a result of its own and is
  // handled next.
  if (result == nullptr) return toast("当前标签已关闭，或插件权限不可用。");
  if (result->isNull()) {
    // For "selected", null is answered with how to select tabs; for the other scopes it means the
    // command's tab is gone.
    return toast(scope == "selected" ? "在侧栏按住 Ctrl 或 Shift 选择标签后再试。" : "当前标签已关闭。");
  }
  // Other shapes break the agreed answer and fail the run. The test for null must stay above, or a
  // null result would end here as an error.
  if (!result->isObject()) return fail(Error::UnexpectedToken);
  CloseCounts counts;
  VELL_TRY(json::readObject(*result, {countField("closed", counts.closed), countField("kept", counts.kept)}));
  MessageBuilder text;
  // Kept tabs are tested first, so they are reported even if nothing was closed: closed 0 and kept
  // 2 give "已关闭 0 个，保留 2 个固定或受保护的标签。". Closed 3 and kept 0 take the second branch, and two zeros
  // the last.
  if (counts.kept > 0) {
    text.text("已关闭 ").number(std::uint64_t{counts.closed}).text(" 个，保留 ").number(std::uint64_t{counts.kept})
        .text(" 个固定或受保护的标签。");
  } else if (counts.closed > 0) {
    text.text("已关闭 ").number(std::uint64_t{counts.closed}).text(" 个标签。");
  } else {
    text.text("没有可关闭的标签。");
  }
  return toastText(text.finish());
}

// ---------------------------------------------------------------------------
// Links and reordering

Result<CommandResult> requestLinkAction(PluginChannel& channel, RpcMethod method) {
  // Neither link command adds params, so this program does not tell the browser which link is
  // meant.
  auto reply = callBrowser(channel, method);
  if (!reply) return fail(reply.error());
  const std::string_view word = resultWord(*reply).value_or("");
  if (word == "opened") return toast(std::nullopt);
  if (word == "copied") return toast("链接已复制。");
  if (word == "clipboardBusy") return toast("剪贴板暂不可用，请重试。");
  if (word == "limitReached") return toast("标签页已满。关闭一页后可继续。");
  // Unknown words and answers without a word end here, with the advice to open the context menu
  // again.
  return toast("链接操作不可用。请在当前网页重新打开右键菜单。");
}

Result<CommandResult> reorderTabs(PluginChannel& channel) {
  auto reply = callBrowser(channel, RpcMethod::TabsReorder);
  // As the request has no params, the dropped tab and its new place are not passed on from here.
  if (!reply) return fail(reply.error());
  const std::string_view word = resultWord(*reply).value_or("");
  if (word == "moved") return toast(std::nullopt);
  // A failed save has its own text; other answers, a missing word included, are reported as a
  // changed order.
  if (word == "saveFailed") return toast("无法保存固定标签顺序。请检查浏览器配置目录。");
  return toast("标签顺序已变化，请重试。");
}

// ---------------------------------------------------------------------------
// Tab groups

constexpr std::string_view kGroupLimitText = "已达到 24 个标签组上限。";

// Serves groups, groupRemove and groupCreate without a selection.
Result<CommandResult> requestGroupAction(PluginChannel& channel, RpcMethod method) {
  auto reply = callBrowser(channel, method);
  if (!reply) return fail(reply.error());
  // Tested before the word, so that a reply without a result gives the permission hint and not the
  // general text at the end.
  if (replyResult(*reply) == nullptr) return toast("请检查标签组插件权限。");
  const std::string_view word = resultWord(*reply).value_or("");
  // Success comes in two forms, the result true or the word "saved", and both are silent.
  if (resultIsTrue(*reply) || word == "saved") return toast(std::nullopt);
  if (word == "limitReached") return toast(kGroupLimitText);
  return toast("此标签当前无法执行该分组操作。");
}

// GroupSelection::action holds an index into this list: "create" is 0, "assign" 1 and "remove" 2.
constexpr std::array<std::string_view, 3> kGroupActionWords = {"create", "assign", "remove"};
// The order must follow kGroupSaveStateWords, since the state is read by its index in that list.
enum class GroupSaveState : std::uint8_t { Saved, Unavailable, LimitReached, InvalidName };
constexpr std::array<std::string_view, 4> kGroupSaveStateWords = {"saved", "unavailable", "limitReached",
                                                                   "invalidName"};

// The group action the user chose in the sidebar, read strictly.
struct GroupSelection {
  std::uint32_t action = 0;
  // The id may be left out of the selection; it then stays 0, and 0 is what the request carries.
  std::uint32_t id = 0;
};

// The result object of "tabs.groups.applySelection", read strictly.
struct GroupApplyResult {
  GroupSaveState state = GroupSaveState::Unavailable;
  std::uint32_t moved = 0;
  std::uint32_t kept = 0;
};

Result<CommandResult> applyGroupSelection(PluginChannel& channel, const json::Value* groupSelection) {
  // Without a selection the command acts through the plain create request, and requestGroupAction
  // answers it.
  if (groupSelection == nullptr || groupSelection->isNull()) {
    return requestGroupAction(channel, RpcMethod::TabsGroupsCreate);
  }
  GroupSelection selection;
  // The selection is read before the exchange, so a malformed one ends the run with nothing sent
  // to the browser.
  VELL_TRY(json::readObject(*groupSelection, {
                                                 json::enumeration("action", selection.action, kGroupActionWords)
                                                     .indices(),
                                                 countField("id", selection.id).optional(),
                                             }));
  auto reply = callBrowser(channel, RpcMethod::TabsGroupsApplySelection, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("action");
    // The index is turned back into its word. A selection of {"action":"remove"} goes out as
    // {"action":"remove","id":0}.
    writer.string(kGroupActionWords[selection.action]);
    writer.key("id");
    writer.integer(selection.id);
    writer.endObject();
  });
  if (!reply) return fail(reply.error());
  const json::Value* result = replyResult(*reply);
  if (result == nullptr) return toast("请检查标签组和标签管理权限。");
  // Unlike closeTabs, a JSON null has no text of its own here and fails like other results that
  // are not objects.
  if (!result->isObject()) return fail(Error::UnexpectedToken);
  GroupApplyResult applied;
  VELL_TRY(json::readObject(*result, {
                                         json::enumeration("state", applied.state, kGroupSaveStateWords).indices(),
                                         countField("moved", applied.moved),
                                         countField("kept", applied.kept),
                                     }));
  MessageBuilder text;
  // The counts are used only for Saved; the other states show a fixed text.
  switch (applied.state) {
    case GroupSaveState::Saved:
      // The sentence is built in two steps, as its ending depends on kept: moved 5 and kept 1 give
      // "已更新 5 个标签的分组，保留 1 个固定标签。".
      text.text("已更新 ").number(std::uint64_t{applied.moved});
      if (applied.kept > 0) {
        text.text(" 个标签的分组，保留 ").number(std::uint64_t{applied.kept}).text(" 个固定标签。");
      } else {
        text.text(" 个标签的分组。");
      }
      break;
    case GroupSaveState::LimitReached: text.text(kGroupLimitText); break;
    case GroupSaveState::Unavailable:
    // An invalid name shares the text of Unavailable, since a selection carries an action and an
    // id but no name.
    case GroupSaveState::InvalidName: text.text("选择或目标标签组已改变，请重试。"); break;
  }
  return toastText(text.finish());
}

// ---------------------------------------------------------------------------

Result<CommandResult> runCommand(PluginChannel& channel, const CommandRequest& command) {
  const std::string_view id = command.commandId;
  if (id == "search") {
    // The answer is not looked at: the search opens or it does not.
    auto reply = callBrowser(channel, RpcMethod::TabsOpenSearch);
    // Only a failed exchange is an error.
    if (!reply) return fail(reply.error());
    return toast(std::nullopt);
  }
  if (id == "pin") return requestTabState(channel, RpcMethod::TabsTogglePinned);
  // The member may be missing; muteSelectedTabs treats a null pointer like a JSON null.
  if (id == "mute") return muteSelectedTabs(channel, command.params->find("muteSelection"));
  if (id == "duplicate") return requestTabState(channel, RpcMethod::TabsDuplicate);
  if (id == "copyAddress") return requestTabState(channel, RpcMethod::TabsCopyAddress);
  if (id == "closeOthers") return closeTabs(channel, "others");
  if (id == "closeBelow") return closeTabs(channel, "below");
  if (id == "closeSelected") return closeTabs(channel, "selected");
  if (id == "openLink") return requestLinkAction(channel, RpcMethod::TabsOpenLink);
  if (id == "copyLink") return requestLinkAction(channel, RpcMethod::TabsCopyLink);
  if (id == "reorder") return reorderTabs(channel);
  if (id == "groupCreate") return applyGroupSelection(channel, command.params->find("groupSelection"));
  if (id == "groups") return requestGroupAction(channel, RpcMethod::TabsGroupsOpen);
  if (id == "groupRemove") return requestGroupAction(channel, RpcMethod::TabsGroupsRemoveTab);
  // No request has been sent when an unknown id gets here.
  return fail(Error::InvalidCommand);
}

Status tabToolsMain(PluginChannel& channel) { return serveCommand(channel, CommandForm::Command, &runCommand); }

}  // namespace
}  // namespace vell::plugin

int main() { return vell::plugin::runPluginProcess(vell::plugin::tabToolsMain); }
