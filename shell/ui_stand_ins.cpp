// Stand-ins until the windows and painters they name are built. None of
// those windows exists yet, so no message is theirs and nothing needs placing.
#include "shell/ui_stand_ins.h"

#include "shell/chrome/chrome_device.h"
#include "shell/shell_state.h"

namespace vell {

bool routeDialogMessage(MSG&) { return false; }
bool isPaletteKeyTarget(HWND) { return false; }
bool handlePaletteKey(MSG&) { return false; }
bool isTabDragActive() { return false; }
bool handleFindBarKey(MSG&) { return false; }
bool handleViewportKey(MSG&) { return false; }

LRESULT CALLBACK paletteWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

void hideAddressSuggestions() {}
void placeToast() {}

// Until the chrome painters exist, the chrome is the palette's window background.
void requestChromePaint(HWND, HDC dc, const RECT& area) {
  HBRUSH background = CreateSolidBrush(paletteColour(PaletteColour::WindowBackground));
  FillRect(dc, &area, background);
  DeleteObject(background);
}

// The Direct2D chrome device is the one chrome surface that exists so far.
void releaseChromeSurfaces() { releaseChromeDevice(); }

}  // namespace vell
