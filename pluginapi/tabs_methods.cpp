// Media, tab actions and tab groups: gates, the run's proofs (selection
// generation, mute selection, group selection, tab drop) and result words
// over the browser core's tab operations.
#include "common/defect.h"
#include "pluginapi/browsing_methods.h"
#include "pluginapi/method_table.h"
#include "profile/origin.h"

namespace vell {
namespace {

// The position of a word is the number that mediaControl passes to the core, so "focus" goes out
// as 0 and "seekForward" as 6. Reordering the list changes what each word does.
constexpr std::string_view kMediaActionWords[] = {"focus", "mute", "unmute", "pause", "resume", "seekBackward",
                                                  "seekForward"};
// Indexed by the code controlTabMedia returns. mediaControl also refers to "unavailable" by its
// position, 2.
constexpr std::string_view kMediaControlWords[] = {"applied", "pending", "unavailable", "busy"};
// Kept in the order of CloseScope, since readParams stores the position of the word straight into
// that enum.
constexpr std::string_view kCloseScopeWords[] = {"others", "below", "selected"};
// tabsGroupsApplySelection tests for position 1, "assign", by number, so that word has to stay
// second. The same list in the same order stands in pluginhost/channel.cpp.
constexpr std::string_view kGroupActionWords[] = {"create", "assign", "remove"};
// Colors travel to and from the core as positions in this list: tabsGroupsUpdate turns a word into
// a number and tabsGroupsList turns it back. A new color belongs at the end, or the numbers the
// core already holds would change meaning.
constexpr std::string_view kGroupColorWords[] = {"indigo", "teal", "amber", "rose", "slate"};
// Counted in bytes of UTF-8, not in characters: 40 characters of three bytes each make 120 and are
// over the limit.
constexpr std::size_t kGroupNameLimit = 96;

enum class CloseScope : std::uint8_t { Others = 0, Below = 1, Selected = 2 };

// The words of the core's result codes.
std::string_view mediaPlaybackResultWord(std::uint8_t code) {
  // The position is the core's code. The 5 passed to wordOf below is the position of "failed" and
  // has to move with that word.
  static constexpr std::string_view kWords[] = {"idle",   "paused", "resumed",         "partial",       "unavailable",
                                                "failed", "seeked", "seekUnavailable", "seekAmbiguous", "seekFailed"};
  return wordOf(kWords, code, 5);
}

std::string_view tabActionResultWord(std::uint8_t code) {
  // Unlike its two neighbors, this lookup names no substitute word, so the list has to grow
  // together with the core's codes: ten words cover the codes 0 to 9.
  static constexpr std::string_view kWords[] = {"pinned",       "unpinned",   "muted",      "unmuted", "unavailable",
                                                "limitReached", "saveFailed", "duplicated", "copied",  "clipboardBusy"};
  return kWords[checkIndex(code, std::size(kWords))];
}

std::string_view reorderResultWord(std::uint8_t code) {
  // The 1 passed to wordOf is the position of "unavailable".
  static constexpr std::string_view kWords[] = {"moved", "unavailable", "saveFailed"};
  return wordOf(kWords, code, 1);
}

// The media methods' shared gate: the bridge, not private, the page's tab active.
bool mediaGate(const MethodCall& call) {
  // Both media methods ask this before they read their params, so a refused caller gets
  // PermissionDenied even when its params are malformed as well.
  return isPageBridge(call.context) && !call.services.shell.isPrivateWindow() && isBridgeTabActive(call);
}

// The tab menu's actions on the command's tab, for a user's command only.
RpcReply runTabAction(const MethodCall& call, TabAction action) {
  // The tab comes from the run's context and the params are not read, so a plug-in cannot name
  // another tab here.
  if (!isUserInitiated(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  // The number that comes back is a result code with its own word list, not the action repeated.
  const std::uint8_t result =
      call.services.tabOps->runTabAction(call.context.commandTabId, static_cast<std::uint8_t>(action));
  return wordResult(call, tabActionResultWord(result));
}

void writeMediaRow(json::Writer& writer, const MediaRow& row) {
  writer.beginObject();
  writer.member("id", row.id);
  writer.member("navigation", row.navigation);
  writer.key("title");
  const std::string_view title = fixedFieldText(row.title);
  // A title that is not valid UTF-8 goes out as an empty string, so one bad title does not cost
  // the caller the whole list.
  writer.string(isValidUtf8(title) ? title : std::string_view{});
  writer.member("origin", originSlice(row.origin));
  // The activity field packs two bits: 1 is audio and 2 is video, so 3 sets both members and 2
  // sets only "video".
  writer.member("audio", (row.activity & 1) != 0);
  writer.member("video", (row.activity & 2) != 0);
  // The pairs fix both the names and the order of these members in the reply.
  const std::pair<std::string_view, bool> flags[] = {{"muted", row.muted},     {"siteMuted", row.siteMuted},
                                                     {"paused", row.paused},   {"pending", row.pending},
                                                     {"canPlayback", row.canPlayback}};
  for (const auto& [name, flag] : flags) {
    writer.member(name, flag);
  }
  writer.member("playbackResult", mediaPlaybackResultWord(row.playbackResult));
  writer.endObject();
}

// Shared ending of the group methods whose core call returns one bare code.
// tabsGroupsApplySelection writes the same kind of word itself, because there it is a member of a
// larger object.
RpcReply saveWord(const MethodCall& call, std::uint8_t code) {
  return writeResult(call.id, [&](json::Writer& writer) { writeSaveResultWord(writer, code); });
}

// Asks for the page bridge alone; private windows and the active tab are not looked at, unlike in
// mediaGate. The methods behind it hand the command's tab and the plug-in id to the core, which
// decides about that tab.
bool groupsPageGate(const MethodCall& call) { return isPageBridge(call.context); }

}  // namespace

// ---------------------------------------------------------------------------
// Media.

RpcReply mediaList(const MethodCall& call) {
  if (!mediaGate(call)) return call.error(RpcErrorCode::PermissionDenied);
  // Without an offset the list starts at the first row.
  std::uint32_t offset = 0;
  if (!readParams(call.params, {integerParam("offset", offset).optional()}).ok()) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  // One row more than a page holds: if the core fills it, there is a further page, and no second
  // call is needed to find out.
  MediaRow rows[kMediaPageRows + 1];
  const std::size_t count = call.services.tabOps->listMediaTabs(offset, rows);
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("tabs");
    writer.beginArray();
    // Bounded by the page as well as by the count, so the extra row is never written out.
    for (std::size_t i = 0; i < count && i < kMediaPageRows; ++i) writeMediaRow(writer, rows[i]);
    writer.endArray();
    writer.key("next");
    // The next offset is given only when the extra row was there. The sum is made in 64 bits,
    // because an offset near the 32-bit maximum would otherwise wrap to a small number and send
    // the caller back to the start.
    writeOptionalUnsigned(writer, count > kMediaPageRows ? std::optional<std::uint64_t>(std::uint64_t{offset} + kMediaPageRows)
                                                         : std::nullopt);
    writer.endObject();
  });
}

RpcReply mediaControl(const MethodCall& call) {
  if (!mediaGate(call)) return call.error(RpcErrorCode::PermissionDenied);
  std::uint8_t action = 0;
  std::uint64_t id = 0;
  std::uint64_t navigation = 0;
  // The id and navigation have the same names as the members writeMediaRow puts in a row, so a
  // caller can send back the values of the row it was shown.
  if (!readParams(call.params, {enumParam("action", action, kMediaActionWords), integerParam("id", id),
                                integerParam("navigation", navigation)})
           .ok()) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  const std::string_view pluginId = copyPluginId(call);
  // A null data pointer, not an empty view, is the sign that the copy failed. This leaves as a
  // failure of the call itself and not as an RPC error code.
  if (pluginId.data() == nullptr) return RpcReply::failure(Error::OutOfMemory);
  const std::uint8_t result =
      call.services.tabOps->controlTabMedia(call.context.commandTabId, pluginId, id, navigation, action);
  return wordResult(call, wordOf(kMediaControlWords, result, 2));
}

// ---------------------------------------------------------------------------
// Tab actions.

RpcReply tabsTogglePinned(const MethodCall& call) { return runTabAction(call, TabAction::TogglePinned); }
RpcReply tabsToggleMuted(const MethodCall& call) { return runTabAction(call, TabAction::ToggleMuted); }
RpcReply tabsDuplicate(const MethodCall& call) { return runTabAction(call, TabAction::Duplicate); }
RpcReply tabsCopyAddress(const MethodCall& call) { return runTabAction(call, TabAction::CopyAddress); }

RpcReply tabsSetSelectionMuted(const MethodCall& call) {
  // Both are needed: the granted permission and a command the user started.
  if (!maskHolds(call.context.grantedMask, Permission::TabsManage) || !isUserInitiated(call.context)) {
    return call.error(RpcErrorCode::PermissionDenied);
  }
  bool muted = false;
  if (!readParams(call.params, {json::boolean("muted", muted)}).ok()) return call.error(RpcErrorCode::InvalidParams);
  // When the run was started with a mute choice, only that choice may be carried out: a run
  // started to mute is refused if it sends false. Without such a choice either value is accepted.
  if (call.context.hasMuteSelection != 0 && (call.context.muted != 0) != muted) {
    return call.error(RpcErrorCode::PermissionDenied);
  }
  // The selection value from the context goes along, so the core can match the call to the
  // selection the run was started with. An empty result means that no count can be given, which is
  // not the same as 0 tabs changed.
  const std::optional<std::uint32_t> changed = call.services.tabOps->muteTabSelection(call.context.selectionValue, muted);
  return writeResult(call.id, [&](json::Writer& writer) { writeOptionalUnsigned(writer, changed); });
}

RpcReply tabsOpenSearch(const MethodCall& call) {
  if (!isUserInitiated(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  return writeBoolResult(call.id, call.services.tabOps->openTabSearch(call.context.commandTabId));
}

RpcReply tabsActivatePosition(const MethodCall& call) {
  if (!isUserInitiated(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  std::uint32_t position = 0;
  // Positions count from 1, so 0 and 10 are both InvalidParams and 9 is the highest accepted.
  if (!readParams(call.params, {integerParam("position", position)}).ok() || position < 1 || position > 9) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  return writeBoolResult(call.id, call.services.tabOps->selectTabByNumber(position));
}

// Closes a set of tabs chosen by scope; tab groups play no part in it.
RpcReply tabsCloseGroup(const MethodCall& call) {
  if (!isUserInitiated(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  CloseScope scope = CloseScope::Others;
  if (!readParams(call.params, {enumParam("scope", scope, kCloseScopeWords)}).ok()) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  TabServices& tabs = *call.services.tabOps;
  // "selected" goes by the run's selection value, the other two by the command's tab. The flag
  // narrows the set: "others" passes false, "below" passes true.
  const std::optional<CloseCount> count =
      scope == CloseScope::Selected ? tabs.closeSelectedTabs(call.context.selectionValue)
                                    : tabs.collectOtherTabs(call.context.commandTabId, scope == CloseScope::Below);
  return writeResult(call.id, [&](json::Writer& writer) {
    // Null tells the caller that there was no count at all, while an object with "closed" at 0
    // reports a request that closed nothing.
    if (!count.has_value()) {
      writer.null();
      return;
    }
    writer.beginObject();
    writer.member("closed", count->closed);
    writer.member("kept", count->kept);
    writer.endObject();
  });
}

RpcReply tabsReorder(const MethodCall& call) {
  // The move is taken from the context and the params must be empty, so a plug-in can carry out
  // the drop it was started for but cannot describe one of its own.
  const TabMove* move = call.context.tabMove;
  // The move and its used flag are needed together; without the flag, single use could not be
  // enforced.
  if (move == nullptr || call.context.tabMoveApplied == nullptr) return call.error(RpcErrorCode::PermissionDenied);
  if (!isUserInitiated(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  if (!paramsAreEmpty(call.params)) return call.error(RpcErrorCode::InvalidParams);
  // A second call gets an ordinary result word, not an error.
  if (*call.context.tabMoveApplied != 0) return wordResult(call, "unavailable");
  // A drop into a group needs the groups permission on top. This test comes before the flag is
  // set, so a refusal here does not use up the move.
  if (move->intoGroup != 0 && !maskHolds(call.context.grantedMask, Permission::TabsGroups)) {
    return call.error(RpcErrorCode::PermissionDenied);
  }
  *call.context.tabMoveApplied = 1;  // single use, whatever the outcome
  return wordResult(call, reorderResultWord(call.services.tabOps->reorderTab(*move)));
}

// ---------------------------------------------------------------------------
// Tab groups.

RpcReply tabsGroupsOpen(const MethodCall& call) {
  if (!isUserInitiated(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  if (!paramsAreEmpty(call.params)) return call.error(RpcErrorCode::InvalidParams);
  const std::string_view pluginId = copyPluginId(call);
  if (pluginId.data() == nullptr) return RpcReply::failure(Error::OutOfMemory);
  return writeBoolResult(call.id, call.services.tabOps->openTabGroupsPage(pluginId, call.context.commandTabId));
}

RpcReply tabsGroupsCreate(const MethodCall& call) {
  if (!isUserInitiated(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  if (!paramsAreEmpty(call.params)) return call.error(RpcErrorCode::InvalidParams);
  // The new group is made for the command's tab; the caller sends no name or color.
  return saveWord(call, call.services.tabOps->createGroupForTab(call.context.commandTabId));
}

RpcReply tabsGroupsRemoveTab(const MethodCall& call) {
  if (!isUserInitiated(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  if (!paramsAreEmpty(call.params)) return call.error(RpcErrorCode::InvalidParams);
  return saveWord(call, call.services.tabOps->removeTabFromGroup(call.context.commandTabId));
}

RpcReply tabsGroupsList(const MethodCall& call) {
  if (!groupsPageGate(call)) return call.error(RpcErrorCode::PermissionDenied);
  if (!paramsAreEmpty(call.params)) return call.error(RpcErrorCode::InvalidParams);
  const std::string_view pluginId = copyPluginId(call);
  if (pluginId.data() == nullptr) return RpcReply::failure(Error::OutOfMemory);
  // Fixed room for the core to fill; the loop below stops at this limit even if the reported count
  // is higher.
  GroupRow rows[kGroupRowLimit];
  const std::optional<GroupState> state =
      call.services.tabOps->groupStateForTab(call.context.commandTabId, pluginId, rows);
  // No state is a refusal by the core. A tab for which there are simply no groups gives a state
  // with count 0 and an empty array.
  if (!state.has_value()) return call.error(RpcErrorCode::PermissionDenied);
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("groups");
    writer.beginArray();
    for (std::size_t i = 0; i < state->count && i < kGroupRowLimit; ++i) {
      const GroupRow& row = rows[i];
      writer.beginObject();
      writer.member("id", row.id);
      writer.member("name", fixedFieldText(row.name));
      writer.member("color", kGroupColorWords[checkIndex(row.color, std::size(kGroupColorWords))]);
      writer.member("members", row.members);
      writer.member("collapsed", row.collapsed);
      writer.endObject();
    }
    writer.endArray();
    // The group id is shown only for an assignable tab and is 0 otherwise, whatever the core
    // filled in.
    writer.member("assigned", state->assignable ? state->assigned : 0);
    writer.member("assignable", state->assignable);
    writer.endObject();
  });
}

RpcReply tabsGroupsAssign(const MethodCall& call) {
  if (!groupsPageGate(call)) return call.error(RpcErrorCode::PermissionDenied);
  const Result<std::uint32_t> id = parseIdParams(call.params);
  if (!id.ok()) return call.error(RpcErrorCode::InvalidParams);
  const std::string_view pluginId = copyPluginId(call);
  if (pluginId.data() == nullptr) return RpcReply::failure(Error::OutOfMemory);
  return saveWord(call, call.services.tabOps->assignTabToGroup(call.context.commandTabId, pluginId, *id));
}

RpcReply tabsGroupsApplySelection(const MethodCall& call) {
  if (!maskHolds(call.context.grantedMask, Permission::TabsManage) || !isUserInitiated(call.context)) {
    return call.error(RpcErrorCode::PermissionDenied);
  }
  std::uint8_t action = 0;
  std::uint32_t id = 0;
  // Only "assign" takes a group id. Action 1 with id 0 fails, and so does action 0 or 2 with id 7.
  // Since id starts at 0, leaving it out and sending 0 count as the same.
  if (!readParams(call.params, {enumParam("action", action, kGroupActionWords), integerParam("id", id).optional()})
           .ok() ||
      (action == 1) != (id != 0)) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  // A run started with a group choice may carry out exactly that action on exactly that group; a
  // difference in either is refused.
  if (call.context.hasGroupSelection != 0 && (call.context.groupAction != action || call.context.groupId != id)) {
    return call.error(RpcErrorCode::PermissionDenied);
  }
  const SelectionGroupOutcome outcome =
      call.services.tabOps->applySelectionToGroup(call.context.selectionValue, action, id);
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("state");
    writeSaveResultWord(writer, outcome.state);
    // Both counts go out beside the state, because a selection can be moved in part.
    writer.member("moved", outcome.moved);
    writer.member("kept", outcome.kept);
    writer.endObject();
  });
}

RpcReply tabsGroupsUpdate(const MethodCall& call) {
  if (!groupsPageGate(call)) return call.error(RpcErrorCode::PermissionDenied);
  std::uint32_t id = 0;
  std::string_view name;
  std::uint8_t color = 0;
  bool collapsed = false;
  // NUL is let through here so that the test below can answer it with a save word instead of
  // InvalidParams. Leaving out "collapsed" passes false to the core, not "keep as it is".
  if (!readParams(call.params, {integerParam("id", id), json::text("name", name).allowNul(),
                                enumParam("color", color, kGroupColorWords),
                                json::boolean("collapsed", collapsed).optional()})
           .ok()) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  // An unusable name is answered with save code 3 and never reaches the core.
  if (name.size() > kGroupNameLimit || name.find('\0') != std::string_view::npos) return saveWord(call, 3);
  const std::string_view pluginId = copyPluginId(call);
  const std::string_view nameCopy = call.arena.copyText(name);
  // Both copies are made first and checked together; neither may be passed on when its data is
  // null.
  if (pluginId.data() == nullptr || nameCopy.data() == nullptr) return RpcReply::failure(Error::OutOfMemory);
  return saveWord(call, call.services.tabOps->updateTabGroup(call.context.commandTabId, pluginId, id, nameCopy, color,
                                                              collapsed));
}

RpcReply tabsGroupsDissolve(const MethodCall& call) {
  if (!groupsPageGate(call)) return call.error(RpcErrorCode::PermissionDenied);
  const Result<std::uint32_t> id = parseIdParams(call.params);
  if (!id.ok()) return call.error(RpcErrorCode::InvalidParams);
  const std::string_view pluginId = copyPluginId(call);
  if (pluginId.data() == nullptr) return RpcReply::failure(Error::OutOfMemory);
  return saveWord(call, call.services.tabOps->dissolveTabGroup(call.context.commandTabId, pluginId, *id));
}

}  // namespace vell
