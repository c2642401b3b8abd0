// The chrome's paint path: the snapshot for the Direct2D chrome painter,
// and the main window's own fallback paint through a Direct2D window render
// target, GDI+ or GDI.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/chrome/chrome_paint_input.h"

namespace vell {

class ShellWiring;

// Builds the snapshot and hands it to the wiring's chrome painter; false
// without painting when a window is missing, GDI painting is on or the
// client area is empty. The chrome surface is hidden while the painter
// cannot paint and shown again once it can (see syncChromeSurface).
bool requestChromePaint(ShellWiring& wiring);

// WM_PAINT of the main window and of the chrome surface.
void paintMainWindow(ShellWiring& wiring, HWND window);
void paintChromeWindow(ShellWiring& wiring, HWND window);

// Resizes the fallback render target; when that fails, drops it and the chrome device.
void resizeFallbackRenderTarget(int width, int height);
// The chrome device and the fallback render target with its brush.
void releaseChromeSurfaces();

// The fallback painter on a device context of the main window's client
// size (tests and benchmarks paint into a bitmap) through one back end;
// false when that back end cannot be made.
enum class ChromeBackEnd : std::uint8_t { Direct2D, GdiPlus, Gdi };
bool paintChromeOnDc(ShellWiring& wiring, HDC dc, int widthDip, int heightDip, ChromeBackEnd backEnd);

// The snapshot of the current shell state (window sizes, flags, rows, drag).
void buildChromePaintInput(ChromePaintInput& input);

// The pixel rectangle of a DIP box, each edge scaled on its own.
void scaleDipRect(RECT& out, int x, int y, int w, int h);

}  // namespace vell
