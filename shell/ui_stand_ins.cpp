// Stand-ins until the windows and painters they name are built. None of
// those windows exists yet, so no message is theirs and nothing needs placing.
#include "shell/ui_stand_ins.h"

#include "shell/shell_state.h"

namespace vell {

bool isTabDragActive() { return false; }


// Until the chrome painters exist, the chrome is the palette's window background.
void requestChromePaint(HWND, HDC dc, const RECT& area) {
  HBRUSH background = CreateSolidBrush(paletteColour(PaletteColour::WindowBackground));
  FillRect(dc, &area, background);
  DeleteObject(background);
}

void releaseChromeSurfaces() {}

}  // namespace vell
