/*
 * Answers plug-in requests about the browser, the plug-in's own settings object, its page, the
 * settings entries of plug-ins, and menu pins and shortcuts. A method first checks who is calling
 * where it has such a gate, then reads its params, then asks the shell, the core, the profile or
 * the plug-in host and writes the outcome as JSON. The methods that open a page or a settings
 * entry, pin a command or bind a shortcut report the host's refusal as an ordinary result, and
 * keep RPC errors for missing rights and bad params.
 */
#include "pluginapi/host_methods.h"

#include "common/defect.h"
#include "pluginapi/method_table.h"

namespace vell {
namespace {

// Indexed by the numeric value of DefaultAppsResult, so the order has to follow that enum.
constexpr std::string_view kDefaultAppsWords[] = {"opened", "installRequired", "unavailable"};
// Indexed by the section value of a SettingsContribution; a new section needs its word at the same
// position.
constexpr std::string_view kSectionWords[] = {"general", "privacy", "developer", "extensions"};

// The page-bridge-only gates of the settings-entry methods, in their order.
bool passesSettingsPageGates(const MethodCall& call) {
  // The tab is looked at last, once the call is known to come from the page bridge of a window
  // that is not private.
  return isPageBridge(call.context) && !call.services.shell.isPrivateWindow() && isBridgeTabActive(call);
}

// Lengths of 1 and 63 bytes pass; 0 and 64 do not.
bool isValidCommandId(std::string_view commandId) {
  return !commandId.empty() && commandId.size() <= kMaxCommandIdBytes;  // NUL bytes are refused while reading
}

void writeSettingsEntry(json::Writer& writer, const SettingsContribution& entry) {
  writer.beginObject();
  writer.member("id", fixedFieldText(entry.pluginId));
  // The index is checked because the section comes from the host's record and would otherwise read
  // past the word table.
  writer.member("section",
                kSectionWords[checkIndex(static_cast<std::size_t>(entry.section), std::size(kSectionWords))]);
  writer.member("title", fixedFieldText(entry.title));
  writer.member("description", fixedFieldText(entry.description));
  writer.endObject();
}

// Whatever the host decided goes out as a word in a successful reply, so a plug-in sees a refused
// pin or shortcut as a result and not as an RPC error.
RpcReply commandSettingReply(const MethodCall& call, CommandSettingResult result) {
  return writeResult(call.id, [&](json::Writer& writer) { writeCommandSettingWord(writer, result); });
}

// Shared by uiMenuAdd and uiMenuRemove, which differ only in the pin flag.
RpcReply pinCommandToMenu(const MethodCall& call, bool pin) {
  if (!isUserInitiatedOrPageBridge(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  std::string_view commandId;  // NUL-terminated in the request's tree
  if (!readParams(call.params, {json::text("id", commandId)}).ok()) return call.error(RpcErrorCode::InvalidParams);
  // The host may hand text to code that wants a C string, so the plug-in id is copied to the arena
  // to be followed by a NUL. The command id already has one.
  const std::string_view pluginId = call.arena.copyText(call.context.pluginId);
  if (pluginId.data() == nullptr) return RpcReply::failure(Error::OutOfMemory);
  if (!isValidCommandId(commandId)) return call.error(RpcErrorCode::InvalidParams);
  return commandSettingReply(call, call.services.host.setCommandMenuPin(pluginId, commandId, pin));
}

}  // namespace

RpcReply hostGetInfo(const MethodCall& call) {
  const std::string_view browserVersion = call.services.core.browserVersionText();
  const std::string_view luaVersion = call.services.shell.luaVersionString();
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.member("apiVersion", kPluginApiVersion);
    writer.member("browserVersion", browserVersion);
    writer.member("luaVersion", luaVersion);
    writer.endObject();
  });
}

// Needs a user's action and is refused in a private window, as it opens settings on the user's
// screen.
RpcReply browserOpenDefaultApps(const MethodCall& call) {
  if (!isUserInitiated(call.context) || call.services.shell.isPrivateWindow()) {
    return call.error(RpcErrorCode::PermissionDenied);
  }
  const DefaultAppsResult result = call.services.shell.openDefaultBrowserSettings();
  const std::string_view word = kDefaultAppsWords[checkIndex(static_cast<std::size_t>(result), std::size(kDefaultAppsWords))];
  return writeResult(call.id, [&](json::Writer& writer) { writer.string(word); });
}

// Replies null when the command started without a tab, so callers must be ready for that.
RpcReply tabsGetActive(const MethodCall& call) {
  const CommandTabContext* tab = call.context.commandTab;
  // The tab captured when the command started, not the tab active now.
  if (tab == nullptr || tab->valid == 0) return writeNullResult(call.id);
  // Kept in a local because the writer uses a view into it. The id goes out as text; as a JSON
  // number, a value above 2^53 could lose digits in a reader that holds numbers as doubles.
  const TabIdText tabId = formatTabIdText(tab->tabId);
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.member("id", tabId.view());
    writer.member("title", activeTitleView(tab->title));
    writer.member("url", requireBoundedUrl(tab->address));
    writer.endObject();
  });
}

RpcReply settingsRead(const MethodCall& call) {
  const Result<const json::Value*> settings = call.services.profile.readPluginSettings(call.arena, call.context.pluginId);
  // A failed read, a missing value and a value that is not an object are all reported alike, so
  // the plug-in receives either an object or an error.
  if (!settings.ok() || *settings == nullptr || !(*settings)->isObject()) {
    return call.error(RpcErrorCode::InternalError);
  }
  return writeResult(call.id, [&](json::Writer& writer) { writer.value(**settings); });
}

RpcReply settingsWrite(const MethodCall& call) {
  const json::Value* value = nullptr;
  // The param is required, so a successful read has set the pointer that is dereferenced below.
  if (!readParams(call.params, {json::anyValue("value", value)}).ok()) return call.error(RpcErrorCode::InvalidParams);
  const Status written = call.services.profile.writePluginSettings(call.arena, call.context.pluginId, *value);
  if (!written.ok()) {
    // Only an unsuitable value and one that is too large can be put right by the plug-in, so these
    // two get codes of their own.
    switch (written.error()) {
      case Error::InvalidObject: return call.error(RpcErrorCode::InvalidParams);
      case Error::TooLarge: return call.error(RpcErrorCode::LimitExceeded);
      default: return call.error(RpcErrorCode::InternalError);
    }
  }
  return writeNullResult(call.id);
}

RpcReply uiOpenPage(const MethodCall& call) {
  if (!isUserInitiated(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  const std::string_view pluginId = call.arena.copyText(call.context.pluginId);
  if (pluginId.data() == nullptr) return RpcReply::failure(Error::OutOfMemory);
  return writeBoolResult(call.id, call.services.host.openPluginPage(pluginId));
}

// Pages through the entries by slot index, not by a count of entries. If a call with offset 0
// returns next 20, the caller asks again with offset 20, even though at most 12 entries came back.
RpcReply uiSettingsList(const MethodCall& call) {
  if (!passesSettingsPageGates(call)) return call.error(RpcErrorCode::PermissionDenied);
  std::uint32_t offset = 0;
  if (!readParams(call.params, {integerParam("offset", offset).optional()}).ok() || offset > kMaxSettingsOffset) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  SettingsContribution* entries = call.arena.allocateArray<SettingsContribution>(kSettingsPageEntries);
  if (entries == nullptr) return RpcReply::failure(Error::OutOfMemory);
  std::uint32_t next = 0;
  const std::size_t count = call.services.host.listSettingsContributions(call.context.commandTabId, offset, entries,
                                                                         kSettingsPageEntries, next);
  // Guards the loop below, which reads that many elements of an array with room for
  // kSettingsPageEntries.
  check(count <= kSettingsPageEntries, "more settings entries than room was given");
  return writeResult(call.id, [&](json::Writer& writer) {
    writer.beginObject();
    writer.key("entries");
    writer.beginArray();
    for (std::size_t i = 0; i < count; ++i) writeSettingsEntry(writer, entries[i]);
    writer.endArray();
    writer.key("next");
    // 0 can stand for the end because slot 0 belongs to the first page and is not where a later
    // page starts.
    if (next != 0) writer.integer(next); else writer.null();
    writer.endObject();
  });
}

RpcReply uiSettingsOpen(const MethodCall& call) {
  if (!passesSettingsPageGates(call)) return call.error(RpcErrorCode::PermissionDenied);
  std::string_view pluginId;  // NUL-terminated in the request's tree
  // An empty id has to be refused separately, since maxBytes sets only the upper limit.
  if (!readParams(call.params, {json::text("id", pluginId).maxBytes(kMaxPluginIdBytes)}).ok() || pluginId.empty()) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  return writeBoolResult(call.id, call.services.host.openSettingsContribution(call.context.commandTabId, pluginId));
}

RpcReply uiMenuAdd(const MethodCall& call) { return pinCommandToMenu(call, true); }
RpcReply uiMenuRemove(const MethodCall& call) { return pinCommandToMenu(call, false); }

// The scope may be left out and is then Browser.
RpcReply uiShortcutsRegister(const MethodCall& call) {
  if (!isUserInitiatedOrPageBridge(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  std::string_view commandId;
  std::string_view shortcut;
  ShortcutScope scope = ShortcutScope::Browser;
  if (!readParams(call.params, {json::text("id", commandId), json::text("shortcut", shortcut),
                                enumParam("scope", scope, kShortcutScopeWords).optional()})
           .ok()) {
    return call.error(RpcErrorCode::InvalidParams);
  }
  // An empty shortcut is refused here; clearing one is the job of uiShortcutsUnregister.
  if (shortcut.empty() || !isValidCommandId(commandId)) return call.error(RpcErrorCode::InvalidParams);
  const std::string_view pluginId = call.arena.copyText(call.context.pluginId);
  if (pluginId.data() == nullptr) return RpcReply::failure(Error::OutOfMemory);
  // The liveness goes along so that the host can ask whether the call still counts before it acts.
  return commandSettingReply(
      call, call.services.host.setCommandShortcut(pluginId, commandId, shortcut, scope, call.liveness()));
}

// Clears the shortcut through the same host operation that sets it, by passing no shortcut at all.
RpcReply uiShortcutsUnregister(const MethodCall& call) {
  if (!isUserInitiatedOrPageBridge(call.context)) return call.error(RpcErrorCode::PermissionDenied);
  std::string_view commandId;
  if (!readParams(call.params, {json::text("id", commandId)}).ok()) return call.error(RpcErrorCode::InvalidParams);
  const std::string_view pluginId = call.arena.copyText(call.context.pluginId);
  if (pluginId.data() == nullptr) return RpcReply::failure(Error::OutOfMemory);
  if (!isValidCommandId(commandId)) return call.error(RpcErrorCode::InvalidParams);
  return commandSettingReply(call, call.services.host.setCommandShortcut(pluginId, commandId, std::nullopt,
                                                                         ShortcutScope::Browser, call.liveness()));
}

}  // namespace vell
