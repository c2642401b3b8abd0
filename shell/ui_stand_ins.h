// Stand-ins for what the start-up and the message loop call but that is
// built later: the tab drag and the chrome painter. Each does the least its
// caller needs.
#pragma once

#include <windows.h>

namespace vell {

// Message loop routing.
bool isTabDragActive();

// The chrome painter: paints the chrome surface (or, with GDI chrome, the
// main window) between BeginPaint and EndPaint.
void requestChromePaint(HWND window, HDC dc, const RECT& area);
void releaseChromeSurfaces();

}  // namespace vell
