// The main window's state operations that the core and the window
// procedures call: full screen, the theme, the tab strip's rows and scroll
// position, the bookmark bar, the tab-drag reset, the DPI reflow check and
// bringing the window to the front.
#pragma once

#include <windows.h>

#include <cstdint>

namespace vell {

class ShellWiring;

// 1 entered, 0 left, -1 refused or failed. However full screen is left (Esc,
// the exit button, a plug-in, the address box), the wiring hears of it.
int toggleFullScreen(ShellWiring& wiring);
void leaveFullScreen(ShellWiring& wiring);
void fitWindowToMonitor(HMONITOR monitor);

// Writes "dark" or "light" to chrome-theme when the palette changes (not in
// a private window); false, with nothing changed, when that fails.
bool setChromeTheme(ShellWiring& wiring, bool dark, bool focusMode);

// Recounts the tab rows of the wiring's core and the scroll offset, then
// repaints the chrome.
void updateTabStrip(ShellWiring& wiring, bool revealActive);
void refreshTabStrip(ShellWiring& wiring);
// The bar's items from the bookmark folder menus' source.
void refreshBookmarkBar(ShellWiring& wiring);

// Ends any tab press or drag; the next release is no click.
void cancelTabDrag();

// The simulated DPI when the layout followed a DPI change, else 0.
std::uint32_t runDpiReflowCheck();

void bringMainWindowToFront();

// Invalidates the main window and, unless GDI painting is on, the chrome surface.
void invalidateChrome(bool erase);

// The number of tab rows that fit the main window's client height.
int visibleTabRowCountOfWindow();

}  // namespace vell
