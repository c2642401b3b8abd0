// The main window's state operations that the core and the window
// procedures call: full screen, the theme, the tab strip's rows and scroll
// position, the bookmark bar, the tab-drag reset, the DPI reflow check and
// bringing the window to the front.
#pragma once

#include <windows.h>

#include <cstdint>

namespace vell {

// 1 entered, 0 left, -1 refused or failed.
int toggleFullScreen();
void leaveFullScreen();
// Called after full screen was left, however it was left (Esc, the exit
// button, a plug-in, the address box); null for none.
void setFullScreenLeftHandler(void (*handler)());
void fitWindowToMonitor(HMONITOR monitor);

// Writes "dark" or "light" to chrome-theme when the palette changes (not in
// a private window); false, with nothing changed, when that fails.
bool setChromeTheme(bool dark, bool focusMode);

// Recounts the tab rows and the scroll offset, then repaints the chrome.
void updateTabStrip(bool revealActive);
void refreshTabStrip();
void refreshBookmarkBar();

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
