// Methods that let a plug-in learn about the browser, read and write its own
// settings object, open its page, list and open the settings entries of
// plug-ins, and pin or bind its own commands. Each runs after the
// dispatcher's common checks.
#pragma once

#include "pluginapi/method_call.h"

namespace vell {

// A page of settings entries holds at most this many; its offset is a plug-in slot index up to 64.
inline constexpr std::size_t kSettingsPageEntries = 12;
inline constexpr std::uint32_t kMaxSettingsOffset = 64;
// Command ids of a plug-in are 1 to 63 bytes; plug-in ids named in requests 1 to 95.
inline constexpr std::size_t kMaxCommandIdBytes = 63;
inline constexpr std::size_t kMaxPluginIdBytes = 95;

inline constexpr int kPluginApiVersion = 2;

RpcReply hostGetInfo(const MethodCall& call);
RpcReply browserOpenDefaultApps(const MethodCall& call);
RpcReply tabsGetActive(const MethodCall& call);
RpcReply settingsRead(const MethodCall& call);
RpcReply settingsWrite(const MethodCall& call);
RpcReply uiOpenPage(const MethodCall& call);
RpcReply uiSettingsList(const MethodCall& call);
RpcReply uiSettingsOpen(const MethodCall& call);
RpcReply uiMenuAdd(const MethodCall& call);
RpcReply uiMenuRemove(const MethodCall& call);
RpcReply uiShortcutsRegister(const MethodCall& call);
RpcReply uiShortcutsUnregister(const MethodCall& call);

}  // namespace vell
