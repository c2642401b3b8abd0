// Stand-ins for the windows and painters that the start-up and the message
// loop call but that are built later: the modeless message dialog, the
// command palette, the find bar, the responsive-viewport dialog, the tab
// drag, the address suggestions, the toast and the chrome painter. Each
// does the least its caller needs: no window of theirs exists yet, so no
// message is theirs.
#pragma once

#include <windows.h>

namespace vell {

// Message loop routing.
bool routeDialogMessage(MSG& message);
bool isPaletteKeyTarget(HWND window);
bool handlePaletteKey(MSG& message);
bool isTabDragActive();
bool handleFindBarKey(MSG& message);
bool handleViewportKey(MSG& message);

// The command palette's window class procedure.
LRESULT CALLBACK paletteWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Small windows placed with the main window.
void hideAddressSuggestions();
void placeToast();

// The chrome painter: paints the chrome surface (or, with GDI chrome, the
// main window) between BeginPaint and EndPaint.
void requestChromePaint(HWND window, HDC dc, const RECT& area);
void releaseChromeSurfaces();

}  // namespace vell
