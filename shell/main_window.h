// The main window and its children: the window procedures, the shell fonts,
// the placement of the children, the theme at start-up and quitting.
#pragma once

#include <windows.h>

#include <cstdint>

namespace vell {

class ShellWiring;

inline constexpr wchar_t kMainWindowClassName[] = L"VellBrowserWindow";
inline constexpr wchar_t kChromeWindowClassName[] = L"VellChrome";
inline constexpr wchar_t kContentWindowClassName[] = L"VellContent";
inline constexpr wchar_t kPaletteWindowClassName[] = L"VellPalette";

// The main window, the chrome surface and the content window are created
// with the wiring as their creation parameter and keep it in their user data.
LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK chromeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK contentWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The wiring a window keeps in its user data: taken at WM_NCCREATE from the
// creation parameter; null before that.
ShellWiring* wiringOf(HWND window);
void keepCreationWiring(HWND window, LPARAM createParameters);
// A window that outlives one showing takes the wiring of whoever shows it.
void keepWiring(HWND window, ShellWiring& wiring);

// The GDI UI font (14 DIP) and large font (32 DIP, semibold) at the current
// DPI, given to both address boxes; the fonts they replace are deleted.
void createShellFonts();

// Places every child of the main window for its client size and DPI.
void layoutMainWindow(ShellWiring& wiring);

// Asks the system for the application's dark or light mode (uxtheme's
// ordinals 135 and 136); skipped when the entry points are missing.
void applyApplicationDarkMode(bool dark);

// Shows the exit-full-screen button without activating it for 3,000 ms.
void showExitFullScreenButton();

// True when the window's input context holds a composition string.
bool hasImeComposition(HWND window);

// The first call sets `quitting`, runs the shut-down command (argument 1 for
// a nonzero code), destroys the main window and posts the quit message.
void quitBrowser(ShellWiring& wiring, int exitCode);

// Client width of the main window in DIP.
int clientWidthDip();

// Nothing while the window is minimised, hidden or quitting; else
// invalidates the main window (not its children), the chrome surface, the
// content window and the address boxes.
void redrawAllChrome(HWND window);
// Timer 2 (65 ms), or at once when it cannot start.
void scheduleFullRepaint(HWND window);

}  // namespace vell
