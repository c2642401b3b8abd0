// The page clients of a view: every engine callback carries the EngineView as
// its client info and becomes a tab event for the browser core, or a change
// of the view's own state. The navigation and response policies let web
// content load (use); attachments and types the engine cannot show become
// downloads.
#pragma once

#include <cstdint>

#include "common/browser_types.h"
#include "shell/engine/view_rules.h"
#include "shell/engine/web_view.h"

namespace vell {

// Installs the navigation, state, find, UI and context-menu clients (and the
// page injected-bundle client when the bundle is configured).
void installPageClients(EngineView* view);
// Detaches what installPageClients attached, and forgets the pending page
// context menu of the view's tab.
void removePageClients(EngineView* view);

// Sends a tab event for the view's tab to the view's neighbours (tab id 0
// for the link-download view). Texts are borrowed for the call.
void sendTabEvent(EngineView* view, TabEventKind kind, const char* text);

// Network capture: attaches or detaches the resource-load client of a web
// page view. False when the engine lacks it or the view is a built-in page.
bool setViewResourceClient(EngineView* view, bool on);
// Kind 0 completed, 1 response, 2 failed.
void onResourceLoad(EngineView* view, WKURLResponseRef response, WKURLRef address, std::uint32_t kind);

// The page context menu from the proposed one (adopted by the engine): the
// plug-in entries for `link` (the captured link, or null) and the engine's
// items with their replacements. The context-menu client's work once the
// link under the pointer is read.
void composeContextMenu(EngineView* view, WKArrayRef proposedMenu, WKArrayRef* newMenu, const LinkMenuContext* link);

// The pending page context menu and its generations.
MenuGenerations& pageMenus();
// Forgets the pending context when it belongs to `tabId`.
void forgetPendingMenuContext(std::uint64_t tabId);

// The documentation server's host (a build setting; empty matches nothing).
const char* documentationHost();

}  // namespace vell
