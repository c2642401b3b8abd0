// The method cases of Lua scripts, privacy, search, the task manager,
// developer tools, page source, network capture, save page, reader mode,
// the window, find and zoom. Each runs after the dispatcher's common checks.
#pragma once

#include "pluginapi/method_call.h"

namespace vell {

// Lua userscripts.
RpcReply luaScriptsList(const MethodCall& call);
RpcReply luaScriptsInstall(const MethodCall& call);
RpcReply luaScriptsSetEnabled(const MethodCall& call);
RpcReply luaScriptsRemove(const MethodCall& call);
RpcReply luaScriptsLastError(const MethodCall& call);
RpcReply luaScriptsGetSource(const MethodCall& call);
RpcReply luaScriptsUpdate(const MethodCall& call);
RpcReply luaScriptsReloadActive(const MethodCall& call);

// Privacy, search and the task manager.
RpcReply privacyClear(const MethodCall& call);
RpcReply privacyStatus(const MethodCall& call);
RpcReply privacyOpenPrivateWindow(const MethodCall& call);
RpcReply searchGetConfig(const MethodCall& call);
RpcReply searchSetConfig(const MethodCall& call);
RpcReply taskManagerSnapshot(const MethodCall& call);
RpcReply taskManagerFocus(const MethodCall& call);
RpcReply taskManagerDiscard(const MethodCall& call);

// Developer tools.
RpcReply devtoolsOpen(const MethodCall& call);
RpcReply devtoolsToggle(const MethodCall& call);
RpcReply devtoolsHardReload(const MethodCall& call);
RpcReply devtoolsViewport(const MethodCall& call);

// Page source, network capture and save page.
RpcReply pageSourceOpen(const MethodCall& call);
RpcReply pageSourceStatusMethod(const MethodCall& call);
RpcReply pageSourceRead(const MethodCall& call);
RpcReply networkCaptureOpen(const MethodCall& call);
RpcReply networkCaptureList(const MethodCall& call);
RpcReply networkCaptureControl(const MethodCall& call);
RpcReply pageSaveHtml(const MethodCall& call);

// Reader mode, find and zoom.
RpcReply readingOpen(const MethodCall& call);
RpcReply readingArticle(const MethodCall& call);
RpcReply readingRead(const MethodCall& call);
RpcReply readingReturnToPage(const MethodCall& call);
RpcReply readingFind(const MethodCall& call);
RpcReply readingZoom(const MethodCall& call);

// Window.
RpcReply windowToggleFullscreen(const MethodCall& call);
RpcReply windowAppearanceGet(const MethodCall& call);
RpcReply windowAppearanceSet(const MethodCall& call);
RpcReply windowAppearanceToggle(const MethodCall& call);

}  // namespace vell
