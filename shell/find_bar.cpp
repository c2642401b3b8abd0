/*
 * Runs a small search bar as one window whose handles, font and brushes sit in a single static
 * state. showFindBar creates the window when none exists, lays it out and focuses the text box. An
 * edit restarts a timer; the timer, Enter or a button then leads to findFromBar, which hands the
 * text as UTF-8 to the wiring. The answer returns through setFindMatchCount, which drops a count
 * for text no longer in the box. Closing is a request to the wiring, while hideFindBar does the
 * hiding. Destroying the window resets the state, so a later show builds a new one.
 */
#include "shell/find_bar.h"

#include <commctrl.h>

#include "shell/dialog_rules.h"
#include "shell/main_window.h"
#include "shell/message_dialog.h"
#include "shell/platform.h"
#include "shell/shell_state.h"
#include "shell/shell_wiring.h"

namespace vell {
namespace {

constexpr UINT_PTR kTypingTimerId = 1;
constexpr UINT kTypingPauseMs = 110;
// Counted in UTF-16 units without the terminator, so the buffers that read the box hold 256.
constexpr WPARAM kFindTextLimit = 255;
// A UTF-16 unit takes at most 3 bytes in UTF-8 (a surrogate pair takes 4 for its two units), so
// 255 units need at most 765 bytes and fit.
constexpr std::size_t kFindTextUtf8Bytes = 1020;

// A null bar means that no window exists. The font and brushes are owned here and must be deleted;
// the child windows go with the bar.
struct FindBarState {
  HWND bar = nullptr;
  HWND edit = nullptr;
  HWND count = nullptr;
  HWND previous = nullptr;
  HWND next = nullptr;
  HWND close = nullptr;
  // 1 after a count of 0, which turns the count text to the danger colour; back to 0 on the next
  // edit.
  std::uint8_t noMatch = 0;
  HFONT font = nullptr;
  // The DPI the font was made for, so that a layout at the same DPI keeps it.
  std::uint32_t fontDpi = 0;
  HBRUSH controlBrush = nullptr;
  HBRUSH surfaceBrush = nullptr;
};

FindBarState& findBar() {
  static FindBarState state;
  return state;
}

bool isBarOrChild(HWND window) {
  const FindBarState& state = findBar();
  return state.bar != nullptr && window != nullptr && (window == state.bar || IsChild(state.bar, window));
}

// Deletes the old brushes before making new ones, so repeated layouts do not pile up GDI objects.
// Controls on screen must be redrawn afterwards to pick up the new brushes, as layoutFindBar does.
void refreshBrushes(FindBarState& state) {
  const DialogColors colours = getDialogColors();
  for (HBRUSH* brush : {&state.controlBrush, &state.surfaceBrush}) {
    if (*brush != nullptr) DeleteObject(*brush);
  }
  state.controlBrush = CreateSolidBrush(colours.control);
  state.surfaceBrush = CreateSolidBrush(colours.surface);
}

bool registerFindBarClass() {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = findBarWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kFindBarClassName;
  // The class outlives the window, so building the bar a second time finds it registered; that
  // counts as success.
  return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND createChild(HWND bar, const wchar_t* className, const wchar_t* text, DWORD style, int id) {
  return CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, bar,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

// Builds the bar hidden and with zero sizes; layoutFindBar gives the real ones. The children carry
// WS_VISIBLE and appear together with the bar.
bool createFindBar(ShellWiring& wiring) {
  FindBarState& state = findBar();
  HWND main = shellState().mainWindow;
  if (main == nullptr || !registerFindBarClass()) return false;
  state.bar =
      CreateWindowExW(WS_EX_CONTROLPARENT, kFindBarClassName, L"页内查找", WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                      0, 0, 0, 0, main, nullptr, GetModuleHandleW(nullptr), &wiring);
  if (state.bar == nullptr) return false;
  state.edit = createChild(state.bar, L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, kFindEditId);
  state.count = createChild(state.bar, L"STATIC", L"", SS_RIGHT | SS_CENTERIMAGE, kFindCountId);
  const DWORD button = WS_TABSTOP | BS_OWNERDRAW;
  state.previous = createChild(state.bar, L"BUTTON", L"上一个", button, kFindPreviousId);
  state.next = createChild(state.bar, L"BUTTON", L"下一个", button, kFindNextId);
  state.close = createChild(state.bar, L"BUTTON", L"关闭", button, kFindCloseId);
  if (state.edit == nullptr || state.count == nullptr || state.previous == nullptr || state.next == nullptr ||
      state.close == nullptr) {
    // Sends WM_DESTROY while state.bar is already set, so forgetFindBar clears the half-built
    // state and the next show can try again.
    DestroyWindow(state.bar);
    return false;
  }
  SendMessageW(state.edit, EM_SETLIMITTEXT, kFindTextLimit, 0);
  SendMessageW(state.edit, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(L"在页面中查找"));
  refreshBrushes(state);
  return true;
}

void place(HWND child, const PixelRect& rect) {
  SetWindowPos(child, nullptr, rect.left, rect.top, rect.width, rect.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void updateFont(FindBarState& state, std::uint32_t dpi) {
  // Comparing the DPI alone would not do: before the first layout there is no font at all.
  if (state.font != nullptr && state.fontDpi == dpi) return;
  HFONT font =
      CreateFontW(-scaleDip(14, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
  // The controls keep using the font handle without copying it, so they get the new font before
  // the old one is deleted below.
  for (HWND child : {state.edit, state.count, state.previous, state.next, state.close}) {
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  if (state.font != nullptr) DeleteObject(state.font);
  state.font = font;
  state.fontDpi = dpi;
  const int margin = scaleDip(6, dpi);
  SendMessageW(state.edit, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(margin, margin));
}

void placeBar(FindBarState& state, const FindBarLayout& layout, std::uint32_t dpi) {
  // HWND_TOP raises the bar above its sibling windows on every placement, which keeps it over the
  // content.
  SetWindowPos(state.bar, HWND_TOP, layout.bar.left, layout.bar.top, layout.bar.width, layout.bar.height,
               SWP_NOACTIVATE);
  updateFont(state, dpi);
  place(state.edit, layout.edit);
  place(state.count, layout.count);
  place(state.previous, layout.previous);
  place(state.next, layout.next);
  place(state.close, layout.close);
}

int editLength() { return GetWindowTextLengthW(findBar().edit); }

void onTextChanged() {
  FindBarState& state = findBar();
  // hideFindBar empties the box after hiding the bar, and that edit also arrives here; it must not
  // start a search.
  if (!IsWindowVisible(state.bar)) return;
  state.noMatch = 0;
  SetWindowTextW(state.count, L"");
  enableFindButtons(editLength() > 0);
  // Setting a timer under the same id replaces the running one, so each edit restarts the pause.
  // Edits at 0, 80 and 150 ms give one search at about 260 ms.
  SetTimer(state.bar, kTypingTimerId, kTypingPauseMs, nullptr);
}

void onTypingPause() {
  FindBarState& state = findBar();
  // Half-composed IME text is not searched. The timer is already stopped by now, so the next text
  // change has to start it again.
  if (hasImeComposition(state.edit)) return;
  findFromBar(false);
}

// Does not hide anything itself. Without a wiring the request is dropped and the bar stays.
void requestClose() {
  if (ShellWiring* wiring = wiringOf(findBar().bar)) wiring->closeFindBar(true);
}

void frameRect(HDC dc, RECT rect, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FrameRect(dc, &rect, brush);
  DeleteObject(brush);
}

// Fills the whole client area, which WM_ERASEBKGND leaves to it; WS_CLIPCHILDREN keeps the fill
// off the child windows.
void paintBar(HWND window, HDC dc) {
  FindBarState& state = findBar();
  const DialogColors colours = getDialogColors();
  RECT client;
  GetClientRect(window, &client);
  FillRect(dc, &client, state.surfaceBrush);
  frameRect(dc, client, colours.border);
  RECT edit = {};
  GetWindowRect(state.edit, &edit);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&edit), 2);
  // The text box has no border of its own, so the frame goes one pixel outside it: a box from (8,
  // 6) to (208, 30) is framed from (7, 5) to (209, 31).
  InflateRect(&edit, 1, 1);
  frameRect(dc, edit, GetFocus() == state.edit ? colours.accent : colours.border);
}

void drawButton(const DRAWITEMSTRUCT& item) {
  FindBarState& state = findBar();
  const DialogColors colours = getDialogColors();
  HBRUSH fill = CreateSolidBrush((item.itemState & ODS_SELECTED) != 0 ? colours.hover : colours.surface);
  FillRect(item.hDC, &item.rcItem, fill);
  DeleteObject(fill);
  if ((item.itemState & ODS_FOCUS) != 0) frameRect(item.hDC, item.rcItem, colours.accent);
  // Holds 15 characters and the terminator; the captions have at most three.
  wchar_t caption[16] = {};
  GetWindowTextW(item.hwndItem, caption, 16);
  HGDIOBJ old = SelectObject(item.hDC, state.font);
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, (item.itemState & ODS_DISABLED) != 0 ? colours.secondaryText : colours.text);
  RECT box = item.rcItem;
  DrawTextW(item.hDC, caption, -1, &box, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
  // The font must leave the DC before this returns, since updateFont may delete it later.
  SelectObject(item.hDC, old);
}

void onCommand(WPARAM wParam) {
  switch (LOWORD(wParam)) {
    case kFindEditId:
      if (HIWORD(wParam) == EN_CHANGE) onTextChanged();
      // paintBar picks the frame colour by focus, so gaining or losing it needs a repaint.
      if (HIWORD(wParam) == EN_SETFOCUS || HIWORD(wParam) == EN_KILLFOCUS) InvalidateRect(findBar().bar, nullptr, TRUE);
      break;
    // The notification code is not tested for the buttons. Owner-drawn buttons report a double
    // click's second press as BN_DOUBLECLICKED, and so it searches again like a plain click.
    case kFindPreviousId:
      findFromBar(true);
      break;
    case kFindNextId:
      findFromBar(false);
      break;
    case kFindCloseId:
      requestClose();
      break;
    default:
      break;
  }
}

// Called from WM_DESTROY. The reset to null handles is what lets showFindBar see that it must
// create a new bar.
void forgetFindBar() {
  FindBarState& state = findBar();
  KillTimer(state.bar, kTypingTimerId);
  for (HGDIOBJ object : {static_cast<HGDIOBJ>(state.font), static_cast<HGDIOBJ>(state.controlBrush),
                         static_cast<HGDIOBJ>(state.surfaceBrush)}) {
    if (object != nullptr) DeleteObject(object);
  }
  state = FindBarState{};
}

// GetNextDlgTabItem skips disabled controls and wraps around: with an empty box both search
// buttons are off, so Tab goes from the box straight to the close button.
void focusNeighbour(HWND from, bool previous) {
  HWND target = GetNextDlgTabItem(findBar().bar, from, previous ? TRUE : FALSE);
  if (target != nullptr) SetFocus(target);
}

}  // namespace

bool showFindBar(ShellWiring& wiring) {
  FindBarState& state = findBar();
  if (state.bar == nullptr && !createFindBar(wiring)) return false;
  keepWiring(state.bar, wiring);
  // Placed before it is shown, so that a new bar does not first appear with zero size.
  layoutFindBar();
  ShowWindow(state.bar, SW_SHOWNOACTIVATE);
  SetFocus(state.edit);
  // Selects the text, so typing replaces the old query when the bar was already open.
  SendMessageW(state.edit, EM_SETSEL, 0, -1);
  if (editLength() == 0) enableFindButtons(false);
  return true;
}

bool hideFindBar() {
  FindBarState& state = findBar();
  if (state.bar == nullptr || !IsWindowVisible(state.bar)) return false;
  // Read before hiding, because hiding a window can move the focus away from it.
  const bool focusInside = isBarOrChild(GetFocus());
  KillTimer(state.bar, kTypingTimerId);
  ShowWindow(state.bar, SW_HIDE);
  SetWindowTextW(state.edit, L"");
  KillTimer(state.bar, kTypingTimerId);  // the change above does not search
  SetWindowTextW(state.count, L"");
  enableFindButtons(false);
  state.noMatch = 0;
  return focusInside;
}

// Compares the UTF-8 bytes of the box with the query: a count for "ca" is dropped once the box
// holds "cat". A failed conversion also leaves the old count standing.
void setFindMatchCount(std::string_view query, std::uint32_t count) {
  FindBarState& state = findBar();
  if (state.bar == nullptr || !IsWindowVisible(state.bar) || editLength() == 0) return;
  wchar_t boxText[kFindTextLimit + 1] = {};
  GetWindowTextW(state.edit, boxText, kFindTextLimit + 1);
  char boxUtf8[kFindTextUtf8Bytes + 1];
  if (!wideToUtf8(boxText, boxUtf8, sizeof boxUtf8) || query != boxUtf8) return;
  const CountText text = findCountText(count);
  wchar_t wide[32];
  if (!utf8ToWide(text.c_str(), wide, 32)) return;
  // Set before the text changes, because painting the count reads it to choose the colour.
  state.noMatch = count == 0 ? 1 : 0;
  SetWindowTextW(state.count, wide);
  InvalidateRect(state.count, nullptr, TRUE);
}

void enableFindButtons(bool on) {
  FindBarState& state = findBar();
  if (state.previous != nullptr) EnableWindow(state.previous, on);
  if (state.next != nullptr) EnableWindow(state.next, on);
}

void findFromBar(bool backwards) {
  FindBarState& state = findBar();
  if (state.bar == nullptr) return;
  // Enter or a button can come within the typing pause; without this the same text would be
  // searched twice.
  KillTimer(state.bar, kTypingTimerId);
  wchar_t text[kFindTextLimit + 1] = {};
  GetWindowTextW(state.edit, text, kFindTextLimit + 1);
  char utf8[kFindTextUtf8Bytes + 1];
  if (!wideToUtf8(text, utf8, sizeof utf8)) return;
  if (ShellWiring* wiring = wiringOf(state.bar)) wiring->relayFindText(utf8, backwards);
}

// True means the key was used here. Escape closes the visible bar whichever window the key was
// meant for, while Enter counts only in the text box and Tab only inside the bar. During an IME
// composition the keys are left to the IME.
bool handleFindBarKey(MSG& message) {
  FindBarState& state = findBar();
  if (message.message != WM_KEYDOWN || state.bar == nullptr || !IsWindowVisible(state.bar)) return false;
  if (hasImeComposition(message.hwnd)) return false;
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  switch (message.wParam) {
    case VK_ESCAPE:
      requestClose();
      return true;
    case VK_RETURN:
      if (message.hwnd != state.edit) return false;
      KillTimer(state.bar, kTypingTimerId);
      findFromBar(shift);
      return true;
    case VK_TAB:
      // Ctrl+Tab is not taken, even with the focus in the bar.
      if (GetKeyState(VK_CONTROL) < 0 || !isBarOrChild(message.hwnd)) return false;
      focusNeighbour(message.hwnd, shift);
      return true;
    default:
      return false;
  }
}

void layoutFindBar() {
  FindBarState& state = findBar();
  const ShellState& shell = shellState();
  if (state.bar == nullptr || shell.mainWindow == nullptr || shell.contentWindow == nullptr) return;
  RECT content = {};
  GetWindowRect(shell.contentWindow, &content);
  // Turns both corners from screen to main window coordinates, in which the bar as its child is
  // placed.
  MapWindowPoints(nullptr, shell.mainWindow, reinterpret_cast<POINT*>(&content), 2);
  const PixelRect contentRect{content.left, content.top, content.right - content.left, content.bottom - content.top};
  const FindBarLayout layout = computeFindBarLayout(contentRect, shell.dpi);
  // The colours follow the theme even where a narrow content area leaves the bar in place.
  refreshBrushes(state);
  if (layout.placed) placeBar(state, layout, shell.dpi);
  // Includes the children, so the box and the count ask for their colours again and stop using the
  // deleted brushes.
  RedrawWindow(state.bar, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

LRESULT CALLBACK findBarWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  FindBarState& state = findBar();
  // Stores the wiring from the creation parameters; the message then still goes to DefWindowProcW,
  // whose result lets the creation go on.
  if (message == WM_NCCREATE) keepCreationWiring(window, lParam);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      paintBar(window, dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_COMMAND:
      onCommand(wParam);
      return 0;
    case WM_TIMER:
      if (wParam == kTypingTimerId) {
        // Windows timers repeat until stopped, and one pause should give one search.
        KillTimer(window, kTypingTimerId);
        onTypingPause();
      }
      return 0;
    case WM_DRAWITEM:
      drawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_CTLCOLOREDIT: {
      const DialogColors colours = getDialogColors();
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, colours.text);
      SetBkColor(dc, colours.control);
      // The brush stays owned by the state; the control only borrows it for painting.
      return reinterpret_cast<LRESULT>(state.controlBrush);
    }
    case WM_CTLCOLORSTATIC: {
      const DialogColors colours = getDialogColors();
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, state.noMatch ? colours.danger : colours.secondaryText);
      SetBkColor(dc, colours.surface);
      return reinterpret_cast<LRESULT>(state.surfaceBrush);
    }
    case WM_DESTROY:
      // state.bar is set only after CreateWindowExW returns, so a window destroyed during its own
      // creation resets nothing.
      if (window == state.bar) forgetFindBar();
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace vell
