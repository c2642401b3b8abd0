// The main window and its children: the window procedures, the shell fonts,
// the placement of the children, the theme at start-up and quitting.
#pragma once

#include <windows.h>

#include <cstdint>

namespace vell {

inline constexpr wchar_t kMainWindowClassName[] = L"VellBrowserWindow";
inline constexpr wchar_t kChromeWindowClassName[] = L"VellChrome";
inline constexpr wchar_t kContentWindowClassName[] = L"VellContent";
inline constexpr wchar_t kPaletteWindowClassName[] = L"VellPalette";

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK chromeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK contentWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The GDI UI font (14 DIP) and large font (32 DIP, semibold) at the current
// DPI, given to both address boxes; the fonts they replace are deleted.
void createShellFonts();

// Places every child of the main window for its client size and DPI.
void layoutMainWindow();

// Asks the system for the application's dark or light mode (uxtheme's
// ordinals 135 and 136); skipped when the entry points are missing.
void applyApplicationDarkMode(bool dark);

// Shows the exit-full-screen button without activating it for 3,000 ms.
void showExitFullScreenButton();

// True when the window's input context holds a composition string.
bool hasImeComposition(HWND window);

// The first call sets `quitting`, runs the shut-down command (argument 1 for
// a nonzero code), destroys the main window and posts the quit message.
void quitBrowser(int exitCode);

// Client width of the main window in DIP.
int clientWidthDip();

// Nothing while the window is minimised, hidden or quitting; else
// invalidates the main window (not its children), the chrome surface, the
// content window and the address boxes.
void redrawAllChrome(HWND window);
// Timer 2 (65 ms), or at once when it cannot start.
void scheduleFullRepaint(HWND window);

}  // namespace vell
