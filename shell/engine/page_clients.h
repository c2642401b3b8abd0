// The page clients of a view: every engine callback carries the EngineView as
// its client info and becomes a tab event for the browser core, or a change
// of the view's own state. The navigation and response policies let web
// content load (use); attachments and types the engine cannot show become
// downloads.
#pragma once

#include <cstdint>

#include "common/browser_types.h"
#include "shell/engine/web_view.h"

namespace vell {

// Where tab events go: the browser core sets its handler (tests set theirs).
// Texts are borrowed for the call.
using ViewEventHandler = void (*)(TabEventKind kind, std::uint64_t tabId, const char* text);
void setViewEventHandler(ViewEventHandler handler);

// Installs the navigation, state, find, UI and context-menu clients (and the
// page injected-bundle client when the bundle is configured).
void installPageClients(EngineView* view);
// Detaches what installPageClients attached.
void removePageClients(EngineView* view);

}  // namespace vell
