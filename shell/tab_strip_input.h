// Mouse input on the window chrome: the click dispatcher, and the press,
// drag, drop and automatic scrolling of tab rows.
#pragma once

#include <windows.h>

#include <cstdint>

#include "shell/chrome/chrome_input.h"


namespace vell {

class ShellWiring;
struct BrowserCore;

// A left-button release that is no part of a press, outside full screen.
void dispatchChromeClick(ShellWiring& wiring, HWND window, int x, int y, WPARAM keyFlags);

void beginTabPress(ShellWiring& wiring, POINT pixels);
void trackTabDrag(ShellWiring& wiring, POINT pixels, POINT dip);
void updateDropTarget(ShellWiring& wiring);
void autoScrollTabDrag(ShellWiring& wiring);  // timer 4
// The left-button release: the drop, the click on a pressed tab, or the click dispatcher.
void releaseLeftButton(ShellWiring& wiring, HWND window, POINT pixels, WPARAM keyFlags);

// The tab rows as they are drawn now, and the chrome's geometry.
TabRowsView currentTabRows();
ChromeGeometry currentChromeGeometry(ShellWiring& wiring);
std::uint64_t tabIdOfIndex(const BrowserCore* core, std::uint64_t tabIndex);

POINT pixelsToDip(POINT pixels);

}  // namespace vell
