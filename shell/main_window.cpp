// The main window's procedures and state operations that start-up and the
// hand-off need: placement of the children, fonts, paint, close and quit,
// the tick timer, the hand-off message, the self-drawn frame.
#include "shell/main_window.h"

#include <imm.h>
#include <windowsx.h>

#include "shell/address_suggestions.h"
#include "shell/bookmark_menus.h"
#include "shell/chrome_menus_windows.h"
#include "shell/chrome_paint.h"
#include "shell/shell_wiring.h"
#include "shell/engine/web_view.h"
#include "shell/find_bar.h"
#include "shell/main_layout.h"
#include "shell/main_window_state.h"
#include "shell/message_dialog.h"
#include "shell/platform.h"
#include "shell/shell_keys.h"
#include "shell/shell_state.h"
#include "shell/single_instance.h"
#include "shell/tab_strip_input.h"

namespace vell {
namespace {

constexpr UINT kFullRepaintDelayMs = 65;
constexpr UINT kExitButtonShowMs = 3000;
#ifndef WM_DWMCOMPOSITIONCHANGED
constexpr UINT WM_DWMCOMPOSITIONCHANGED = 0x031E;
#endif

int px(int dip) { return scaleDip(dip, shellState().dpi); }

// A child that does not exist is skipped, so the layout can run with some handles still null.
// Placing a child does not move the activation.
void placeChild(HWND child, const PixelRect& rect, HWND insertAfter = nullptr) {
  if (child == nullptr) return;
  UINT flags = SWP_NOACTIVATE | (insertAfter == nullptr ? SWP_NOZORDER : 0);
  SetWindowPos(child, insertAfter, rect.left, rect.top, rect.width, rect.height, flags);
}

}  // namespace

void redrawAllChrome(HWND window) {
  ShellState& state = shellState();
  if (IsIconic(window) || !IsWindowVisible(window) || state.quitting) return;
  // Children are left out here, and those that need new pixels are invalidated one by one below.
  // The chrome surface is not erased, since its procedure answers WM_ERASEBKGND without drawing.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_NOCHILDREN);
  if (!state.gdiChrome && state.chromeWindow != nullptr) InvalidateRect(state.chromeWindow, nullptr, FALSE);
  if (state.contentWindow != nullptr) InvalidateRect(state.contentWindow, nullptr, TRUE);
  if (state.addressBox != nullptr) InvalidateRect(state.addressBox, nullptr, TRUE);
  if (state.blankTabAddressBox != nullptr && IsWindowVisible(state.blankTabAddressBox)) {
    InvalidateRect(state.blankTabAddressBox, nullptr, TRUE);
  }
}

void scheduleFullRepaint(HWND window) {
  if (IsIconic(window) || !IsWindowVisible(window)) return;
  // Setting a timer with the same window and id replaces the pending one, so a run of moves or
  // resizes keeps restarting the 65 ms wait and ends in a single repaint.
  if (SetTimer(window, kFullRepaintTimerId, kFullRepaintDelayMs, nullptr) == 0) redrawAllChrome(window);
}

namespace {

void closeMainWindow(ShellWiring& wiring, HWND window) {
  ShellState& state = shellState();
  if (state.quitting) return;
  // Set before the shut-down command, so a second WM_CLOSE arriving while it runs returns at once
  // and an activation by WM_COPYDATA is refused. DestroyWindow delivers WM_NCDESTROY before it
  // returns, so the child handles in the state are already null when the quit message is posted.
  state.quitting = 1;
  wiring.runBrowserCommand(BrowserCommand::ShutDown, 0, nullptr);
  DestroyWindow(window);
  PostQuitMessage(0);
}

void onTimer(ShellWiring& wiring, HWND window, UINT_PTR id) {
  ShellState& state = shellState();
  switch (id) {
    case kTickTimerId:
      wiring.runBrowserCommand(BrowserCommand::Tick, 0, nullptr);
      break;
    case kFullRepaintTimerId:
      // Window timers repeat until they are killed, so this one is stopped to make it fire once
      // per request.
      KillTimer(window, kFullRepaintTimerId);
      redrawAllChrome(window);
      break;
    case kExitButtonTimerId: {
      POINT cursor;
      RECT button;
      // Cursor and button are both in screen coordinates. While the pointer rests on the button
      // the timer keeps running, so the button goes at the first 3,000 ms tick that finds the
      // pointer elsewhere. If either position cannot be read, the pointer counts as being
      // elsewhere.
      bool overButton = state.exitFullScreenButton != nullptr && GetCursorPos(&cursor) &&
                        GetWindowRect(state.exitFullScreenButton, &button) && PtInRect(&button, cursor);
      if (!overButton) {
        KillTimer(window, kExitButtonTimerId);
        if (state.exitFullScreenButton != nullptr) ShowWindow(state.exitFullScreenButton, SW_HIDE);
      }
      break;
    }
    case kTabDragScrollTimerId:
      autoScrollTabDrag(wiring);
      break;
    case kSuggestionTimerId:
      // Also a single shot: the query runs once for the wait that has just ended.
      KillTimer(window, kSuggestionTimerId);
      refreshAddressSuggestions(wiring);
      break;
    default:
      break;
  }
}

void drawExitButton(const DRAWITEMSTRUCT& item) {
  ShellState& state = shellState();
  bool highlighted = (item.itemState & (ODS_SELECTED | ODS_HOTLIGHT)) != 0;
  HBRUSH fill = CreateSolidBrush(paletteColour(highlighted ? PaletteColour::AccentTint : PaletteColour::ControlFill));
  FillRect(item.hDC, &item.rcItem, fill);
  DeleteObject(fill);
  RECT text = item.rcItem;
  // The DC is lent for this message only, so the earlier font is selected back before returning.
  // The UI font itself belongs to the shell state and is not deleted here.
  HGDIOBJ oldFont = state.uiFont != nullptr ? SelectObject(item.hDC, state.uiFont) : nullptr;
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, paletteColour(PaletteColour::PrimaryText));
  DrawTextW(item.hDC, L"退出全屏   ·   F11 或 Esc", -1, &text, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  if (oldFont != nullptr) SelectObject(item.hDC, oldFont);
}

// The window has no system caption: its whole area is client area, and the
// hit test gives back resize borders and the caption strips it draws itself.
LRESULT hitTest(HWND window, LPARAM lParam) {
  ShellState& state = shellState();
  if (state.fullScreen) return HTCLIENT;
  // The macros keep the sign: on a monitor left of or above the primary one, screen coordinates
  // are negative, and a plain LOWORD would turn -10 into 65526.
  POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  // A maximised window has no edges to drag, so the resize borders exist only in the normal state.
  // The top and bottom bands are tested first because they also contain the corners; the plain
  // left and right edges remain.
  if (!IsZoomed(window)) {
    RECT frame;
    GetWindowRect(window, &frame);
    int border = px(6);
    bool left = point.x < frame.left + border;
    bool right = point.x >= frame.right - border;
    if (point.y < frame.top + border) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
    if (point.y >= frame.bottom - border) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
  }
  // The borders were compared with the window's screen rectangle, while the caption strips below
  // are measured from the client origin.
  ScreenToClient(window, &point);
  // HTCAPTION hands the press to the system, which then moves the window. Mouse messages there
  // arrive as non-client ones, so the client handlers for tab presses do not see them.
  if (!state.focusMode && point.y < px(48) && point.x < px(280)) return HTCAPTION;
  // A thin strip along the lower edge of the top bar, ending 140 DIP before the right edge. At 144
  // DPI it runs from pixel row 63 up to, but not including, row 72.
  if (point.y >= px(42) && point.y < px(48) && point.x < px(clientWidthDip() - 140)) return HTCAPTION;
  return HTCLIENT;
}

void fitMaximisedClientArea(HWND window, NCCALCSIZE_PARAMS* sizes) {
  if (!IsZoomed(window) || shellState().fullScreen) return;
  // Windows sizes a maximised window with resize borders slightly past the monitor's edges. With
  // no system frame to absorb this, the client area is cut back to the work area, which also
  // leaves the taskbar free. Full screen returned earlier because it covers the whole monitor.
  HMONITOR monitor = MonitorFromRect(&sizes->rgrc[0], MONITOR_DEFAULTTONEAREST);
  MONITORINFO information = {};
  information.cbSize = sizeof information;
  if (GetMonitorInfoW(monitor, &information)) sizes->rgrc[0] = information.rcWork;
}

void onDpiChanged(ShellWiring& wiring, HWND window, WPARAM wParam, const RECT* suggested) {
  ShellState& state = shellState();
  cancelTabDrag();
  // The new DPI must be stored before anything is measured: px(), the fonts and the layout all
  // read it from the state.
  state.dpi = LOWORD(wParam);
  releaseChromeSurfaces();
  // In full screen the suggested rectangle only tells which monitor the window is on; the size
  // comes from that monitor, not from the suggestion.
  if (state.fullScreen && suggested != nullptr) {
    fitWindowToMonitor(MonitorFromRect(suggested, MONITOR_DEFAULTTONEAREST));
  } else if (suggested != nullptr) {
    SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Resizing the window above may already have run the layout through WM_SIZE, but not when the
  // size stayed the same. Fonts and layout are therefore renewed here in any case, once the
  // children exist.
  if (state.addressBox != nullptr && state.contentWindow != nullptr) {
    createShellFonts();
    layoutMainWindow(wiring);
    layoutAllWebViews(true);
  }
  scheduleFullRepaint(window);
}

void onCommand(ShellWiring& wiring, WPARAM wParam) {
  ShellState& state = shellState();
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  if (id == kAddressBoxId || id == kBlankTabAddressBoxId) {
    if (code == EN_KILLFOCUS) hideAddressSuggestions();
    // An edit control also sends EN_CHANGE when the program sets its text. The flag keeps such
    // changes from starting a suggestion query as if the user had typed.
    if (code == EN_CHANGE && !state.settingAddressText) {
      queueSuggestionQuery(id == kAddressBoxId ? state.addressBox : state.blankTabAddressBox);
    }
    if (code == EN_SETFOCUS || code == EN_KILLFOCUS) invalidateChrome(false);
  } else if (id == kExitFullScreenButtonId && code == BN_CLICKED) {
    leaveFullScreen(wiring);
  }
}

void onMouseMove(ShellWiring& wiring, HWND window, LPARAM lParam) {
  ShellState& state = shellState();
  const POINT pixels = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  const POINT dip = pixelsToDip(pixels);
  state.mousePoint = dip;
  // A tab id of 0 means that no tab is pressed. The drag code gets the point in both pixels and
  // DIP.
  if (state.pressedTabId != 0) trackTabDrag(wiring, pixels, dip);
  // A leave request is used up by one WM_MOUSELEAVE, whose handler clears this flag so that the
  // next move asks again. The flag is set only on success, so a failed request is retried at the
  // next move.
  if (!state.mouseTracking) {
    TRACKMOUSEEVENT track = {};
    track.cbSize = sizeof track;
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = window;
    if (TrackMouseEvent(&track)) state.mouseTracking = 1;
  }
  invalidateChrome(false);
}

void onMouseWheel(ShellWiring& wiring, WPARAM wParam) {
  ShellState& state = shellState();
  if (state.fullScreen || state.focusMode) return;
  const std::uint64_t visible = static_cast<std::uint64_t>(visibleTabRowCountOfWindow());
  // When all rows fit there is nothing to scroll, and the offset stays untouched.
  if (state.tabRowCount <= visible) return;
  // Only the sign counts: deltas of 120 and 240 both move the list by one row. The offset is not
  // lowered past 0; updateTabStrip then recomputes it from the row count and the visible rows.
  const short delta = GET_WHEEL_DELTA_WPARAM(wParam);
  if (delta < 0) {
    ++state.tabScrollOffset;
  } else if (delta > 0 && state.tabScrollOffset > 0) {
    --state.tabScrollOffset;
  }
  // Passing false avoids asking for the active tab to be revealed, which would work against the
  // user's scrolling. During a drag the rows have moved beneath a still pointer, so the drop
  // target is worked out again.
  updateTabStrip(wiring, false);
  if (state.dragActive) updateDropTarget(wiring);
  invalidateChrome(false);
}

}  // namespace

int clientWidthDip() {
  ShellState& state = shellState();
  RECT client = {};
  if (state.mainWindow == nullptr || !GetClientRect(state.mainWindow, &client)) return 0;
  // Division truncates: 1000 pixels at 144 DPI give 666. A DPI of 0 counts as 96 to keep the
  // divisor nonzero.
  return client.right * 96 / static_cast<int>(state.dpi == 0 ? 96 : state.dpi);
}

ShellWiring* wiringOf(HWND window) {
  return reinterpret_cast<ShellWiring*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void keepCreationWiring(HWND window, LPARAM createParameters) {
  const auto* create = reinterpret_cast<const CREATESTRUCTW*>(createParameters);
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
}

void keepWiring(HWND window, ShellWiring& wiring) {
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&wiring));
}

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ShellState& state = shellState();
  if (message == WM_NCCREATE) keepCreationWiring(window, lParam);
  // Windows can send this message before WM_NCCREATE, when no wiring is stored yet, so it is
  // answered ahead of the wiring lookup.
  if (message == WM_GETMINMAXINFO) {
    auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
    limits->ptMinTrackSize = {px(690), px(360)};
    return 0;
  }
  ShellWiring* found = wiringOf(window);
  if (found == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  ShellWiring& wiring = *found;
  switch (message) {
    case WM_MOVE:
    case WM_EXITSIZEMOVE:
      hideAddressSuggestions();
      scheduleFullRepaint(window);
      return 0;
    case WM_SIZE:
      // A minimised window has no useful client size, and the first WM_SIZE arrives during
      // creation, before the children exist. Neither may reach the layout.
      if (wParam != SIZE_MINIMIZED && state.contentWindow != nullptr && state.addressBox != nullptr) {
        layoutMainWindow(wiring);
        scheduleFullRepaint(window);
      }
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) hideAddressSuggestions();
      break;
    case WM_PAINT:
      paintMainWindow(wiring, window);
      return 0;
    case WM_CLOSE:
      closeMainWindow(wiring, window);
      return 0;
    case WM_ENDSESSION:
      // A zero wParam means the session is not ending after all. Otherwise the process may be
      // ended once this message returns, so the shut-down runs inside it.
      if (wParam) quitBrowser(wiring, 0);
      return 0;
    case WM_CANCELMODE:
    case WM_CAPTURECHANGED:
      // Once the capture is lost, the button-up may go to another window, so the drag cannot wait
      // for it to finish.
      cancelTabDrag();
      break;
    case WM_CONTEXTMENU:
      // Default handling passes a child's context menu message up to the parent, with the child's
      // handle in wParam; only clicks on this window itself count. An lParam of -1 marks the
      // keyboard, which gives no point to open the menu at.
      if (!state.fullScreen && reinterpret_cast<HWND>(wParam) == window && lParam != -1) {
        showTabContextMenu(wiring, window, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      }
      return 0;
    case WM_DISPLAYCHANGE:
    case WM_DWMCOMPOSITIONCHANGED:
      releaseChromeSurfaces();
      // The monitor may have a new size, and a full-screen window has to be fitted to it again.
      if (message == WM_DISPLAYCHANGE && state.fullScreen) {
        fitWindowToMonitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
      }
      scheduleFullRepaint(window);
      break;
    case WM_DRAWITEM:
      if (wParam == kExitFullScreenButtonId) {
        drawExitButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
      }
      break;
    case WM_COPYDATA:
      // The sender waits for this result, and zero is the same answer as for an activation that is
      // not accepted.
      if (state.quitting) return 0;
      return receiveActivation(wiring, window, reinterpret_cast<const COPYDATASTRUCT*>(lParam)) ? TRUE : FALSE;
    case WM_NCDESTROY:
      unmarkPrimaryWindow(window);
      // The children are already gone at this point, so their handles are cleared for the null
      // checks elsewhere. The comparison keeps the handles when a window other than the current
      // main window is destroyed.
      if (state.mainWindow == window) {
        state.mainWindow = nullptr;
        state.contentWindow = nullptr;
        state.addressBox = nullptr;
        state.blankTabAddressBox = nullptr;
        state.chromeWindow = nullptr;
        state.exitFullScreenButton = nullptr;
      }
      break;
    case WM_NCCALCSIZE:
      // Returning 0 leaves the proposed rectangle as the client area, and this is what removes the
      // system caption and frame.
      if (wParam) fitMaximisedClientArea(window, reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam));
      return 0;
    case WM_NCHITTEST:
      return hitTest(window, lParam);
    case WM_ERASEBKGND:
      // A nonzero answer says the background is done. WM_PAINT draws the surface, so a separate
      // erase would only flicker.
      return 1;
    case WM_NCPAINT:
      if (IsIconic(window)) break;
      return 0;
    case WM_NCACTIVATE:
      if (IsIconic(window)) break;
      // With -1 as lParam the default procedure handles the activation change without redrawing a
      // caption and frame over the self-drawn ones.
      return DefWindowProcW(window, message, wParam, -1);
    case WM_COMMAND:
      onCommand(wiring, wParam);
      return 0;
    case WM_TIMER:
      onTimer(wiring, window, wParam);
      return 0;
    case WM_INITMENUPOPUP:
      if (wiring.bookmarkMenus().fill(reinterpret_cast<HMENU>(wParam))) return 0;
      break;
    case WM_MOUSEMOVE:
      onMouseMove(wiring, window, lParam);
      return 0;
    case WM_LBUTTONDOWN:
      if ((wParam & (MK_SHIFT | MK_CONTROL)) != 0) {
        // A press with Shift or Ctrl starts no tab press. It still clears the flag that
        // cancelTabDrag leaves set, which would otherwise carry over to this click.
        state.suppressNextClick = 0;
      } else {
        beginTabPress(wiring, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      }
      return 0;
    case WM_LBUTTONUP:
      releaseLeftButton(wiring, window, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, wParam);
      return 0;
    case WM_MOUSEWHEEL:
      onMouseWheel(wiring, wParam);
      return 0;
    case WM_MOUSELEAVE:
      // A point outside the client area, so no part of the chrome counts as being under the
      // pointer.
      state.mousePoint = {-1, -1};
      state.mouseTracking = 0;
      invalidateChrome(false);
      return 0;
    case WM_HOTKEY:
      if (translateShellHotkey(wiring, window, wParam, lParam)) return 0;
      break;
    case WM_CTLCOLOREDIT: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      // The text background and the returned brush share the ControlFill colour, so no seam shows
      // behind the text. The control uses the brush but does not own it; the state keeps it alive.
      SetBkColor(dc, paletteColour(PaletteColour::ControlFill));
      SetTextColor(dc, paletteColour(PaletteColour::PrimaryText));
      return reinterpret_cast<LRESULT>(state.backgroundBrush);
    }
    case WM_DPICHANGED:
      onDpiChanged(wiring, window, wParam, reinterpret_cast<const RECT*>(lParam));
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK chromeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) keepCreationWiring(window, lParam);
  switch (message) {
    case WM_PAINT:
      // Without wiring the message goes on to the default procedure, which validates the area;
      // leaving it invalid would bring WM_PAINT back endlessly.
      if (ShellWiring* wiring = wiringOf(window)) {
        paintChromeWindow(*wiring, window);
        return 0;
      }
      break;
    case WM_ERASEBKGND:
      return 1;
    case WM_NCHITTEST:
      // Makes this surface transparent to the mouse, so the main window of the same thread
      // receives the input and runs its own hit test.
      return HTTRANSPARENT;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK contentWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ShellState& state = shellState();
  if (message == WM_NCCREATE) keepCreationWiring(window, lParam);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      HBRUSH surface = CreateSolidBrush(paletteColour(PaletteColour::RaisedSurface));
      FillRect(dc, &paint.rcPaint, surface);
      DeleteObject(surface);
      if (state.statusText[0] != L'\0') {
        RECT client;
        // The text is centred in the whole client area, not in the invalid part, so a partial
        // repaint puts it in the same place. DT_NOPREFIX shows an ampersand as it is.
        GetClientRect(window, &client);
        HGDIOBJ oldFont = state.uiFont != nullptr ? SelectObject(dc, state.uiFont) : nullptr;
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, paletteColour(PaletteColour::SecondaryText));
        DrawTextW(dc, state.statusText, -1, &client, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
        if (oldFont != nullptr) SelectObject(dc, oldFont);
      }
      EndPaint(window, &paint);
      return 0;
    }
    case WM_SIZE:
      // Reached from layoutMainWindow too: placing the content window at a new size sends WM_SIZE,
      // and the web views follow.
      layoutAllWebViews(false);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

void createShellFonts() {
  ShellState& state = shellState();
  // A negative height asks for the character height without internal leading. At 144 DPI, 14 DIP
  // become -21.
  HFONT uiFont = CreateFontW(-px(14), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
  HFONT largeFont = CreateFontW(-px(32), 0, 0, 0, FW_SEMIBOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
  // An edit control keeps using the handle it was given, so both boxes must receive the new font
  // before the old one is deleted.
  if (state.addressBox != nullptr) SendMessageW(state.addressBox, WM_SETFONT, reinterpret_cast<WPARAM>(uiFont), TRUE);
  if (state.blankTabAddressBox != nullptr) {
    SendMessageW(state.blankTabAddressBox, WM_SETFONT, reinterpret_cast<WPARAM>(uiFont), TRUE);
  }
  if (state.uiFont != nullptr) DeleteObject(state.uiFont);
  if (state.largeFont != nullptr) DeleteObject(state.largeFont);
  state.uiFont = uiFont;
  state.largeFont = largeFont;
}

void layoutMainWindow(ShellWiring& wiring) {
  ShellState& state = shellState();
  if (state.mainWindow == nullptr) return;
  hideAddressSuggestions();
  RECT client = {};
  GetClientRect(state.mainWindow, &client);
  MainLayoutInput input;
  input.clientWidth = client.right;
  input.clientHeight = client.bottom;
  input.dpi = state.dpi;
  input.fullScreen = state.fullScreen != 0;
  input.focusMode = state.focusMode != 0;
  input.bookmarkBarShown = state.bookmarkBarShown != 0;
  input.privateWindow = state.privateWindow != 0;
  MainLayout layout = computeMainLayout(input);

  placeChild(state.contentWindow, layout.content);
  if (state.contentWindow != nullptr) {
    // A null region removes the clipping, so full screen gets square corners again.
    if (layout.contentCorner == 0) {
      SetWindowRgn(state.contentWindow, nullptr, TRUE);
    } else if (layout.content.width > 0 && layout.content.height > 0) {
      // The right and bottom edges are not part of the region, so one pixel is added: a width of
      // 800 needs 801.
      HRGN shape = CreateRoundRectRgn(0, 0, layout.content.width + 1, layout.content.height + 1, layout.contentCorner,
                                      layout.contentCorner);
      // After a successful call the system owns the region, and deleting it here would be an
      // error. Only a refused region is still ours to delete.
      if (shape != nullptr && SetWindowRgn(state.contentWindow, shape, TRUE) == 0) DeleteObject(shape);
    }
  }
  if (state.fullScreen) placeChild(state.exitFullScreenButton, layout.exitFullScreenButton, HWND_TOP);
  placeToast();
  layoutFindBar();
  placeChild(state.addressBox, layout.addressBox);
  placeChild(state.blankTabAddressBox, layout.blankTabAddressBox);
  // This surface spans the whole client area, so it is put at the bottom, where it cannot cover
  // the other children.
  placeChild(state.chromeWindow, layout.chrome, HWND_BOTTOM);
  resizeFallbackRenderTarget(client.right, client.bottom);
  layoutFindBar();
  // While a tab is dragged the list keeps its scroll position; otherwise the active tab may be
  // brought into view.
  updateTabStrip(wiring, !state.dragActive);
}

void applyApplicationDarkMode(bool dark) {
  HMODULE uxtheme = GetModuleHandleW(L"uxtheme.dll");
  // The search is limited to the system folder, so a library of the same name beside the program
  // is not picked up.
  if (uxtheme == nullptr) uxtheme = LoadLibraryExW(L"uxtheme.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (uxtheme == nullptr) return;
  using SetPreferredAppMode = int(WINAPI*)(int);
  using FlushMenuThemes = void(WINAPI*)();
  // These entry points are looked up by ordinal, not by name, and each is checked before use
  // because a system may lack it.
  auto setMode = reinterpret_cast<SetPreferredAppMode>(reinterpret_cast<void*>(GetProcAddress(uxtheme, MAKEINTRESOURCEA(135))));
  auto flushMenus = reinterpret_cast<FlushMenuThemes>(reinterpret_cast<void*>(GetProcAddress(uxtheme, MAKEINTRESOURCEA(136))));
  if (setMode != nullptr) setMode(dark ? 2 : 3);
  if (flushMenus != nullptr) flushMenus();
}

void showExitFullScreenButton() {
  ShellState& state = shellState();
  if (state.exitFullScreenButton == nullptr || state.mainWindow == nullptr) return;
  ShowWindow(state.exitFullScreenButton, SW_SHOWNOACTIVATE);
  // Without the timer nothing would hide the button later, so it is hidden at once. Calling again
  // while it shows restarts the 3,000 ms.
  if (SetTimer(state.mainWindow, kExitButtonTimerId, kExitButtonShowMs, nullptr) == 0) {
    ShowWindow(state.exitFullScreenButton, SW_HIDE);
  }
}

bool hasImeComposition(HWND window) {
  HIMC context = ImmGetContext(window);
  if (context == nullptr) return false;
  // With no buffer the call returns the length in bytes. Errors come back as negative values, so
  // only a positive result counts as a composition.
  LONG length = ImmGetCompositionStringW(context, GCS_COMPSTR, nullptr, 0);
  ImmReleaseContext(window, context);
  return length > 0;
}

void quitBrowser(ShellWiring& wiring, int exitCode) {
  ShellState& state = shellState();
  if (state.quitting) return;
  // Set first, so a call made from within the shut-down command or the window's destruction
  // returns without repeating either.
  state.quitting = 1;
  wiring.runBrowserCommand(BrowserCommand::ShutDown, exitCode != 0 ? 1 : 0, nullptr);
  // Start-up can fail before there is a window. The exit code goes into the quit message
  // unchanged: code 3 gives the command the argument 1, but the message carries 3.
  if (state.mainWindow != nullptr) DestroyWindow(state.mainWindow);
  PostQuitMessage(exitCode);
}

}  // namespace vell
