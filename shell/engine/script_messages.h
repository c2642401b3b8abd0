// The script message handlers of built-in pages: vellSettings and vellHost on
// plug-in pages, vellPlugins on the plug-in manager page. Each message is
// checked and handed to the plug-in host (the view's page services), and the page's
// post is always answered: the receiver's reply or {"ok":false}.
//
// Everything here runs on the user-interface thread.
#pragma once

#include <cstdint>

#include "shell/engine/web_view.h"

namespace vell {

enum class ScriptHandlerKind : std::uint8_t { Settings = 0, Host = 1, Plugins = 2 };

// Registers `name` on the view's own content controller with its handler id.
bool addScriptHandler(EngineView* view, const char* name, WKScriptMessageHandlerCallback callback);
// The handlers a view gets: vellSettings and vellHost for a plug-in page, vellPlugins otherwise.
bool addBuiltinPageHandlers(EngineView* view);

void onBuiltinPageMessage(WKScriptMessageRef message, WKCompletionListenerRef listener, std::int64_t handlerId,
                          ScriptHandlerKind kind);

}  // namespace vell
