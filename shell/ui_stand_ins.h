// Stand-ins for the windows and painters that the start-up and the message
// loop call but that are built later: the modeless message dialog, the
// command palette, the find bar, the responsive-viewport dialog, the tab
// drag, the address suggestions, the toast and the chrome painter. Each
// does the least its caller needs: no window of theirs exists yet, so no
// message is theirs.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/chrome/chrome_paint_input.h"
#include "shell/chrome/chrome_menus.h"

namespace vell {

// Message loop routing.
bool routeDialogMessage(MSG& message);
bool isPaletteKeyTarget(HWND window);
bool handlePaletteKey(MSG& message);
bool handleFindBarKey(MSG& message);
bool handleViewportKey(MSG& message);

// The command palette's window class procedure.
LRESULT CALLBACK paletteWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Small windows placed with the main window.
void hideAddressSuggestions();
void placeToast();

// The site menu's context comes with the plug-in host's second half: until
// then no page has one and the site menu is not shown.
struct SiteMenuContextStandIn {
  SiteMenuFacts facts;
};
bool captureSiteMenuContext(SiteMenuContextStandIn& context);
void runSiteMenuCommand(const SiteMenuContextStandIn& context, std::size_t slot, std::size_t command);

}  // namespace vell

// ---- STAND-INS for the popups' side (file dialogs, palette, find bar,
// viewport toolbar, suggestions, bookmark folder menus): called by the main
// window; delete this block when those land. ----
namespace vell {

enum class AddressBoxKind : std::uint8_t { Main = 0, BlankTab = 1 };
// Timer 5 runs the query; a text change queues it.
void queueSuggestionQuery(AddressBoxKind box);
void refreshAddressSuggestions();
// WM_INITMENUPOPUP of a bookmark folder menu: true when it was one.
bool fillBookmarkFolderMenu(HMENU menu);
// Keys in an address box while suggestions show: true when consumed.
bool handleSuggestionKey(HWND box, WPARAM key);
void layoutFindBar();
// The command palette (tab search off).
void showCommandPalette(bool tabSearch);
// The bookmark bar's folder menus: the root folder without the items the bar
// shows, or a sub-folder, anchored under the slot (DIP box).
void showBookmarkFolderMenu(const char* folderPath, bool skipShownItems, int x, int y, int w, int h);

}  // namespace vell
