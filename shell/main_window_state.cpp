/*
 * Keeps the shared shell state and the windows in step when a mode changes: full screen, theme,
 * focus mode, bookmark bar or tab scrolling. The state's fields are set before the layout or a
 * repaint, since both read them. Entering full screen saves the style and placement that leaving
 * restores, and a failed entry is undone by that same leaving path. A tab drag is cancelled before
 * entering full screen or laying out a new focus mode. Work here belongs on the window's thread,
 * as the state has no locking in these functions.
 */
#include "shell/main_window_state.h"

#include <cstring>

#include "core/browser_core.h"
#include "core/chrome/chrome_layout.h"
#include "core/page_tools.h"
#include "core/reopen_tabs.h"
#include "core/tab_group_ops.h"
#include "core/tab_moves.h"
#include "core/tab_selection.h"
#include "shell/bookmark_menus.h"
#include "shell/chrome/chrome_input.h"
#include "shell/chrome_paint.h"
#include "shell/shell_wiring.h"
#include "shell/engine/web_view.h"
#include "shell/find_bar.h"
#include "shell/main_layout.h"
#include "shell/main_window.h"
#include "shell/message_dialog.h"
#include "shell/platform.h"
#include "shell/shell_state.h"

namespace vell {
namespace {

void showWithoutActivation(HWND window, bool show) {
  if (window != nullptr) ShowWindow(window, show ? SW_SHOWNOACTIVATE : SW_HIDE);
}

int clientHeightDip() {
  ShellState& state = shellState();
  RECT client = {};
  if (state.mainWindow == nullptr || !GetClientRect(state.mainWindow, &client)) return 0;
  // MulDiv rounds to nearest where clientWidthDip truncates: 1000 pixels at 144 DPI give 667 here
  // and 666 there.
  return MulDiv(client.bottom, 96, static_cast<int>(state.dpi == 0 ? 96 : state.dpi));
}

}  // namespace

int visibleTabRowCountOfWindow() { return visibleTabRowCount(clientHeightDip()); }

void invalidateChrome(bool erase) {
  ShellState& state = shellState();
  if (state.mainWindow != nullptr) InvalidateRect(state.mainWindow, nullptr, erase ? TRUE : FALSE);
  if (!state.gdiChrome && state.chromeWindow != nullptr) InvalidateRect(state.chromeWindow, nullptr, FALSE);
}

void fitWindowToMonitor(HMONITOR monitor) {
  ShellState& state = shellState();
  MONITORINFO information = {};
  information.cbSize = sizeof information;
  if (state.mainWindow == nullptr || !GetMonitorInfoW(monitor, &information)) return;
  const RECT& r = information.rcMonitor;
  // The whole monitor is used, taskbar area included, unlike the work area used for a maximised
  // window. SWP_FRAMECHANGED makes Windows compute the client area afresh.
  SetWindowPos(state.mainWindow, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void leaveFullScreen(ShellWiring& wiring) {
  ShellState& state = shellState();
  if (!state.fullScreen) return;
  // Cleared before the window is touched, because restoring the placement sends size and frame
  // messages whose handlers read it and would still act as in full screen.
  state.fullScreen = 0;
  HWND main = state.mainWindow;
  if (main != nullptr) KillTimer(main, kExitButtonTimerId);
  // The focus has to move before the button is hidden, or keystrokes would stay with a window that
  // cannot be seen.
  if (state.exitFullScreenButton != nullptr && GetFocus() == state.exitFullScreenButton && state.contentWindow) {
    SetFocus(state.contentWindow);
  }
  showWithoutActivation(state.exitFullScreenButton, false);
  if (main != nullptr) {
    // The minimise and maximise bits are left out because SetWindowPlacement applies the saved
    // show state itself.
    SetWindowLongPtrW(main, GWL_STYLE, state.savedStyle & ~static_cast<LONG_PTR>(WS_MINIMIZE | WS_MAXIMIZE));
    SetWindowPlacement(main, &state.savedPlacement);
    // A changed style takes effect on the frame only after SWP_FRAMECHANGED; the other flags keep
    // position, size and order.
    SetWindowPos(main, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  showWithoutActivation(state.addressBox, true);
  layoutMainWindow(wiring);
  wiring.onFullScreenLeft();
}

// Returns 1 after entering, 0 after leaving, and -1 when entry is refused or fails.
int toggleFullScreen(ShellWiring& wiring) {
  ShellState& state = shellState();
  if (state.fullScreen) {
    leaveFullScreen(wiring);
    return 0;
  }
  HWND main = state.mainWindow;
  if (main == nullptr || state.blankTabMode || IsIconic(main)) return -1;
  cancelTabDrag();
  WINDOWPLACEMENT placement = {};
  placement.length = sizeof placement;
  // Neither the style nor the flag has changed yet, so this failure needs no undoing.
  if (!GetWindowPlacement(main, &placement)) return -1;
  state.savedPlacement = placement;
  HMONITOR monitor = MonitorFromWindow(main, MONITOR_DEFAULTTONEAREST);
  state.savedStyle = GetWindowLongPtrW(main, GWL_STYLE);
  // Set before the style and size change, so the messages they cause are handled as full screen.
  // It also has to be set for the failure paths below, because leaveFullScreen returns at once
  // when it is clear.
  state.fullScreen = 1;
  showWithoutActivation(state.addressBox, false);
  const LONG_PTR removed = WS_POPUP | WS_MAXIMIZE | WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX;
  SetWindowLongPtrW(main, GWL_STYLE, (state.savedStyle & ~removed) | WS_POPUP);
  MONITORINFO information = {};
  information.cbSize = sizeof information;
  if (!GetMonitorInfoW(monitor, &information)) {
    leaveFullScreen(wiring);
    return -1;
  }
  const RECT& r = information.rcMonitor;
  if (!SetWindowPos(main, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                    SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED)) {
    leaveFullScreen(wiring);
    return -1;
  }
  layoutMainWindow(wiring);
  showExitFullScreenButton();
  return 1;
}

bool setChromeTheme(ShellWiring& wiring, bool dark, bool focusMode) {
  ShellState& state = shellState();
  const ChromePalette* target = dark ? &kDarkPalette : &kLightPalette;
  const bool paletteChanges = target != state.palette;
  const bool focusChanges = (focusMode ? 1 : 0) != state.focusMode;
  if (!paletteChanges && !focusChanges) return true;
  // The choice is written before any state changes, so a failed write returns false with the old
  // theme and focus mode still in place. A private window changes its colours without writing the
  // file.
  if (paletteChanges && !state.privateWindow) {
    FolderText path;
    if (!path.assign(state.profileDir.view()) || !path.append("\\chrome-theme") || path.size() == 0) return false;
    if (!atomicWriteFile(path.c_str(), dark ? "dark" : "light")) return false;
  }
  state.palette = target;
  state.focusMode = focusMode ? 1 : 0;
  if (paletteChanges) {
    applyApplicationDarkMode(dark);
    HBRUSH brush = CreateSolidBrush(paletteColour(PaletteColour::ControlFill));
    // The old brush is deleted only once its replacement exists; if creation fails,
    // WM_CTLCOLOREDIT still has a valid brush to return.
    if (brush != nullptr) {
      if (state.backgroundBrush != nullptr) DeleteObject(state.backgroundBrush);
      state.backgroundBrush = brush;
    }
    for (HWND window : {state.mainWindow, state.addressBox, state.blankTabAddressBox, state.contentWindow}) {
      if (window != nullptr) InvalidateRect(window, nullptr, TRUE);
    }
    if (!state.gdiChrome && state.chromeWindow != nullptr) InvalidateRect(state.chromeWindow, nullptr, FALSE);
    refreshDialogColours();
    layoutFindBar();  // renews the bar's brushes and repaints it in the new colours
  }
  if (focusChanges) {
    cancelTabDrag();
    // The content's left edge moves between 281 and 9 DIP, so a repaint alone would not do.
    layoutMainWindow(wiring);
  }
  applyPageTheme();
  return true;
}

void updateTabStrip(ShellWiring& wiring, bool revealActive) {
  ShellState& state = shellState();
  BrowserCore* core = wiring.core();
  std::uint64_t activeRow = 0;
  // Without a core the list is empty. The offset is then recomputed, since the number of rows or
  // the window height may have changed since the last call.
  state.tabRowCount = core != nullptr ? buildTabListRows(*core, state.tabRows, kMaxTabStripRows, activeRow) : 0;
  const std::uint64_t visible = static_cast<std::uint64_t>(visibleTabRowCountOfWindow());
  state.tabScrollOffset = tabStripOffset(state.tabRowCount, visible, state.tabScrollOffset, revealActive, activeRow);
  invalidateChrome(false);
}

void refreshTabStrip(ShellWiring& wiring) { updateTabStrip(wiring, !shellState().dragActive); }

namespace {

// The root folder's first items as the bar's records, titles also in UTF-16
// for painting (empty when not convertible).
void readBookmarkBarItems(ShellState& state, BookmarkFolderSource& source) {
  BookmarkFolderItem listed[kMaxBookmarkBarItems];
  bool more = false;
  const std::size_t count = source.listBookmarkFolder("", 0, listed, kMaxBookmarkBarItems, more);
  for (std::size_t i = 0; i < count; ++i) {
    BookmarkBarItem& item = state.bookmarkItems[i];
    item.bookmarkId = listed[i].bookmarkId;
    std::memcpy(item.title, listed[i].title, sizeof item.title);
    // The copy takes a fixed number of bytes, so the last one is forced to zero to guarantee a
    // terminated string.
    item.title[sizeof item.title - 1] = '\0';
    std::memcpy(item.folderPath, listed[i].path, sizeof item.folderPath);
    item.folderPath[sizeof item.folderPath - 1] = '\0';
    auto* title = reinterpret_cast<wchar_t*>(state.bookmarkTitles[i]);
    if (!utf8ToWide(item.title, title, kBookmarkTitleUnits)) title[0] = L'\0';
  }
  state.bookmarkCount = count;
  state.bookmarkBarMore = more ? 1 : 0;
}

}  // namespace

void refreshBookmarkBar(ShellWiring& wiring) {
  ShellState& state = shellState();
  if (state.mainWindow == nullptr || state.contentWindow == nullptr || state.quitting) return;
  BookmarkMenus& menus = wiring.bookmarkMenus();
  menus.close();
  // Noted before the flag is overwritten, to tell a bar that appears or disappears from one that
  // only has new items. The first needs a layout, the second just a repaint.
  const bool wasVisible = state.bookmarkBarShown && !state.fullScreen;
  state.bookmarkBarShown = menus.source().isBookmarkBarShown() ? 1 : 0;
  state.bookmarkBarMore = 0;
  state.bookmarkCount = 0;
  // Read even in full screen, where the bar is not visible, so the items are there when full
  // screen ends.
  if (state.bookmarkBarShown) readBookmarkBarItems(state, menus.source());
  const bool visible = state.bookmarkBarShown && !state.fullScreen;
  if (visible != wasVisible) {
    layoutMainWindow(wiring);
    if (!IsIconic(state.mainWindow) && IsWindowVisible(state.mainWindow)) {
      SetTimer(state.mainWindow, kFullRepaintTimerId, 65, nullptr);
    }
  } else if (visible) {
    invalidateChrome(false);
  }
}

void cancelTabDrag() {
  ShellState& state = shellState();
  if (state.pressedTabId == 0 && !state.dragActive) return;
  // Cleared before the capture is released: ReleaseCapture sends WM_CAPTURECHANGED, whose handler
  // calls this function again, and that inner call then returns at the first check.
  state.pressedTabId = 0;
  state.dragActive = 0;
  state.dropTarget = TabMove{};
  state.insertionY = 0;
  state.suppressNextClick = 1;
  if (state.mainWindow != nullptr) {
    KillTimer(state.mainWindow, kTabDragScrollTimerId);
    if (GetCapture() == state.mainWindow) ReleaseCapture();
  }
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  invalidateChrome(false);
}

std::uint32_t runDpiReflowCheck() {
  ShellState& state = shellState();
  HWND main = state.mainWindow;
  RECT frame;
  if (main == nullptr || !GetWindowRect(main, &frame)) return 0;
  const std::uint32_t before = state.dpi;
  // The simulated value must differ from the current one, so 192 stands in when the window is
  // already at 144.
  const std::uint32_t simulated = before == 144 ? 192 : 144;
  // SendMessageW returns after the handler is done, so the sizes can be read right away. Passing
  // the present frame keeps the window's size while the scale changes.
  SendMessageW(main, WM_DPICHANGED, MAKEWPARAM(simulated, simulated), reinterpret_cast<LPARAM>(&frame));
  bool passed = false;
  RECT mainClient = {};
  RECT contentClient = {};
  if (state.dpi == simulated && state.contentWindow != nullptr && GetClientRect(main, &mainClient) &&
      GetClientRect(state.contentWindow, &contentClient)) {
    // These figures repeat those in computeMainLayout and must change with them. At 144 DPI,
    // outside focus mode and without the bar, the width differs by 422 + 14 = 436 and the height
    // by 74 + 14 = 88.
    const int sidebar = scaleDip(state.focusMode ? 9 : 281, state.dpi);
    const bool barRow = state.bookmarkBarShown && !state.fullScreen;
    const int topBar = scaleDip(barRow ? 81 : 49, state.dpi);
    const int gap = scaleDip(9, state.dpi);
    passed = mainClient.right - contentClient.right == sidebar + gap &&
             mainClient.bottom - contentClient.bottom == topBar + gap;
  }
  // The earlier DPI is put back whether or not the check passed.
  SendMessageW(main, WM_DPICHANGED, MAKEWPARAM(before, before), reinterpret_cast<LPARAM>(&frame));
  return passed ? simulated : 0;
}

void bringMainWindowToFront() {
  HWND main = shellState().mainWindow;
  if (main == nullptr) return;
  if (IsIconic(main)) ShowWindow(main, SW_RESTORE);
  // Windows may refuse to let a background process take the foreground; a single flash of caption
  // and taskbar button then draws attention instead.
  if (!SetForegroundWindow(main)) {
    FLASHWINFO flash = {};
    flash.cbSize = sizeof flash;
    flash.hwnd = main;
    flash.dwFlags = FLASHW_CAPTION | FLASHW_TRAY;
    flash.uCount = 1;
    FlashWindowEx(&flash);
  }
}

}  // namespace vell
