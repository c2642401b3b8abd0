/*
 * Turns typing in an address box into a pop-up list of matching addresses and a chosen row into a
 * navigation. A text change hides the list and starts a timer; when it fires, the rows are
 * collected, placed, copied into an owner-drawn list box and shown without activation. One shared
 * state links the steps: the window procedures draw and hit-test from its rows and count, and the
 * key handler acts only for its owner box. Mouse and keyboard choices both end in
 * acceptSuggestion, which hides the list before it navigates.
 */
#include "shell/address_suggestions.h"

#include <commctrl.h>

#include <cstring>

#include "shell/shell_wiring.h"
#include "shell/main_window.h"
#include "shell/message_dialog.h"
#include "shell/platform.h"
#include "shell/shell_state.h"

namespace vell {
namespace {

constexpr int kListId = 1;
constexpr std::size_t kQueryBytes = 1024;

struct SuggestionsState {
  HWND popup = nullptr;
  HWND list = nullptr;
  // The box whose query is pending or whose rows are showing; null while neither holds, which
  // makes handleSuggestionKey leave keys alone.
  HWND ownerBox = nullptr;
  // Rows at or past this count are treated as absent by drawing, hit-testing and accepting, even
  // though `rows` may still hold old text.
  std::size_t count = 0;
  int hover = -1;
  // Taken from the address box at each refresh; px() scales all row drawing by it.
  std::uint32_t dpi = 96;
  SuggestionRow rows[kSuggestionRows] = {};
  bool classRegistered = false;
};

SuggestionsState& suggestions() {
  static SuggestionsState state;
  return state;
}

int px(int dip) { return scaleDip(dip, suggestions().dpi); }

void fill(HDC dc, const RECT& rect, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

void drawUtf8(HDC dc, const char* text, RECT box, COLORREF colour, UINT format) {
  wchar_t wide[4096];
  if (!utf8ToWide(text, wide, 4096)) return;
  SetTextColor(dc, colour);
  DrawTextW(dc, wide, -1, &box, format | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
}

void drawRow(const DRAWITEMSTRUCT& item) {
  SuggestionsState& state = suggestions();
  // Windows sends item -1 when an empty list box needs its focus drawn; there is no row behind it.
  if (item.itemID == static_cast<UINT>(-1) || item.itemID >= state.count) return;
  const SuggestionRow& row = state.rows[item.itemID];
  const DialogColors colours = getDialogColors();
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  const bool lit = selected || static_cast<int>(item.itemID) == state.hover;
  fill(item.hDC, item.rcItem, lit ? colours.hover : colours.surface);
  const RECT& r = item.rcItem;
  if (selected) fill(item.hDC, RECT{r.left, r.top, r.left + px(3), r.bottom}, colours.accent);
  SetBkMode(item.hDC, TRANSPARENT);
  // A row without a title shows its address on both lines. At 96 dpi the first line spans 0 to 25
  // and the second 23 to 46, the full row height.
  const char* first = row.title[0] != '\0' ? row.title : row.address;
  drawUtf8(item.hDC, first, RECT{r.left + px(12), r.top, r.right - px(62), r.top + px(25)}, colours.text, 0);
  drawUtf8(item.hDC, row.address, RECT{r.left + px(12), r.top + px(23), r.right - px(12), r.bottom},
           colours.secondaryText, 0);
  const bool bookmark = row.fromBookmarks != 0;
  drawUtf8(item.hDC, bookmark ? "书签" : "历史", RECT{r.right - px(62), r.top, r.right - px(12), r.top + px(25)},
           bookmark ? colours.accent : colours.secondaryText, DT_RIGHT);
}

int rowAt(HWND list, LPARAM lParam) {
  const LRESULT hit = SendMessageW(list, LB_ITEMFROMPOINT, 0, lParam);
  // The high word is nonzero when the point lies outside the client area; the low word then still
  // names the nearest item, which must not count as a hit.
  if (HIWORD(hit) != 0) return -1;
  const int row = LOWORD(hit);
  return row < static_cast<int>(suggestions().count) ? row : -1;
}

LRESULT CALLBACK suggestionsListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR) {
  SuggestionsState& state = suggestions();
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
      // Swallowing button presses keeps the list box from taking the focus and changing its
      // selection. The focus has to stay in the address box, since queryText refuses an unfocused
      // one; the choice is made on button release.
      return 0;
    case WM_MOUSEMOVE: {
      const int row = rowAt(list, lParam);
      if (row != state.hover) {
        state.hover = row;
        // A leave request is used up once WM_MOUSELEAVE arrives. Leaving resets the hover to -1,
        // so re-entering over a row counts as a change and requests it again.
        TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, list, 0};
        TrackMouseEvent(&track);
        InvalidateRect(list, nullptr, FALSE);
      }
      return 0;
    }
    case WM_MOUSELEAVE:
      state.hover = -1;
      InvalidateRect(list, nullptr, FALSE);
      return 0;
    case WM_LBUTTONUP: {
      const int row = rowAt(list, lParam);
      if (row >= 0) acceptSuggestion(static_cast<std::size_t>(row));
      return 0;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(list, suggestionsListProc, id);
      break;
    default:
      break;
  }
  return DefSubclassProc(list, message, wParam, lParam);
}

LRESULT CALLBACK suggestionsWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The wiring arrives as the creation parameter and is kept at once; acceptSuggestion later reads
  // it back from the window.
  if (message == WM_NCCREATE) keepCreationWiring(window, lParam);
  switch (message) {
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_MEASUREITEM:
      // Sent while the list box is being created, so it uses the DPI of that moment; fillList sets
      // the height again for each refresh.
      reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = px(46);
      return TRUE;
    case WM_DRAWITEM:
      drawRow(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_DESTROY: {
      SuggestionsState& state = suggestions();
      // A pop-up destroyed because its list could not be made was never stored, so the state is
      // cleared only for the stored one. After that the next query creates a new pair.
      if (window == state.popup) {
        state.popup = nullptr;
        state.list = nullptr;
        state.count = 0;
      }
      return 0;
    }
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

bool registerClassOnce() {
  bool& registered = suggestions().classRegistered;
  if (registered) return true;
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = suggestionsWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kSuggestionsClassName;
  // A class that already exists under this name counts as registered, so creation can go on.
  registered = RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  return registered;
}

PixelRect screenRectOf(HWND window) {
  RECT rect = {};
  GetWindowRect(window, &rect);
  return PixelRect{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

PixelRect workAreaNear(HWND window) {
  MONITORINFO information = {};
  information.cbSize = sizeof information;
  if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &information)) {
    // Falls back to the primary monitor's work area when the nearest monitor cannot be queried.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &information.rcWork, 0);
  }
  const RECT& work = information.rcWork;
  return PixelRect{work.left, work.top, work.right - work.left, work.bottom - work.top};
}

// The box's text as UTF-8 when a query may be made of it.
bool queryText(HWND box, char (&utf8)[kQueryBytes + 1]) {
  // Text still being composed in an IME is not final, so no query is made of it. Losing the focus
  // during the timer delay also ends the query here.
  if (box == nullptr || GetFocus() != box || !IsWindowVisible(box) || hasImeComposition(box)) return false;
  const int length = GetWindowTextLengthW(box);
  if (length <= 0 || static_cast<std::size_t>(length) > kSuggestionQueryUnits) return false;
  wchar_t text[kSuggestionQueryUnits + 1] = {};
  GetWindowTextW(box, text, kSuggestionQueryUnits + 1);
  return wideToUtf8(text, utf8, sizeof utf8);
}

std::size_t fillList(HWND box, std::size_t rows, int rowHeight) {
  SuggestionsState& state = suggestions();
  SendMessageW(state.list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(state.list, LB_RESETCONTENT, 0, 0);
  SendMessageW(state.list, WM_SETFONT, SendMessageW(box, WM_GETFONT, 0, 0), FALSE);
  SendMessageW(state.list, LB_SETITEMHEIGHT, 0, rowHeight);
  std::size_t added = 0;
  wchar_t title[512];
  wchar_t address[4096];
  wchar_t line[4700];
  for (; added < rows; ++added) {
    const SuggestionRow& row = state.rows[added];
    // Stopping instead of skipping keeps list index and `rows` index equal, which drawing and
    // accepting rely on. A title that fails to convert only becomes empty.
    if (!utf8ToWide(row.address, address, 4096)) break;
    if (!utf8ToWide(row.title, title, 512)) title[0] = L'\0';
    // drawRow paints from `rows`, not from this string, which is the text the list box itself
    // holds for the item. Title and address take at most 511 + 4095 = 4606 units, leaving 94 for
    // the separator and the terminator.
    std::swprintf(line, 4700, L"%ls%ls%ls", title, suggestionSeparator(title).data(), address);
    SendMessageW(state.list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
  }
  SendMessageW(state.list, WM_SETREDRAW, TRUE, 0);
  return added;
}

}  // namespace

void queueSuggestionQuery(HWND box) {
  SuggestionsState& state = suggestions();
  ShellState& shell = shellState();
  // Must run before the owner is set, because hiding clears it and stops the earlier timer. Each
  // keystroke thus restarts the delay, and only a pause in typing leads to a query.
  hideAddressSuggestions();
  if (box == nullptr || GetFocus() != box || shell.privateWindow || shell.mainWindow == nullptr) return;
  state.ownerBox = box;
  SetTimer(shell.mainWindow, kSuggestionQueryTimerId, kSuggestionQueryDelayMs, nullptr);
}

void refreshAddressSuggestions(ShellWiring& wiring) {
  SuggestionsState& state = suggestions();
  // Window timers repeat until killed, and one query per pause is wanted.
  if (shellState().mainWindow != nullptr) KillTimer(shellState().mainWindow, kSuggestionQueryTimerId);
  HWND box = state.ownerBox;
  // Ownership is given up first and restored only when rows are ready, so each early return leaves
  // the keys to the box.
  state.ownerBox = nullptr;
  char query[kQueryBytes + 1];
  if (!queryText(box, query)) return;
  const std::size_t found = wiring.suggestionSource().collectAddressSuggestions(query, state.rows, kSuggestionRows);
  if (found == 0 || !showAddressSuggestions(wiring, shellState().mainWindow)) return;
  const UINT dpi = GetDpiForWindow(box);
  state.dpi = dpi != 0 ? dpi : 96;
  SuggestionPlacementInput input;
  input.box = screenRectOf(box);
  input.work = workAreaNear(box);
  input.dpi = state.dpi;
  input.rows = std::min(found, kSuggestionRows);
  const SuggestionPlacement placement = placeSuggestions(input);
  if (!placement.shown) return;
  // Set before filling so that the rows count as present while the list is built, then lowered to
  // those added.
  state.count = placement.rows;
  const std::size_t added = fillList(box, placement.rows, placement.rowHeight);
  state.count = added;
  if (added == 0) return;
  state.ownerBox = box;
  state.hover = -1;
  // The border takes one pixel on each side. Three rows of 46 give a list height of 138 and a
  // pop-up height of 140.
  const int listWidth = placement.popup.width - 2;
  const int listHeight = static_cast<int>(added) * placement.rowHeight;
  SetWindowPos(state.list, nullptr, 0, 0, listWidth, listHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(state.popup, HWND_TOP, placement.popup.left, placement.popup.top, placement.popup.width, listHeight + 2,
               SWP_NOACTIVATE | SWP_SHOWWINDOW);
  InvalidateRect(state.popup, nullptr, TRUE);
}

// Makes sure the pop-up and its list exist but leaves them hidden; refreshAddressSuggestions sizes
// and reveals them. An existing pop-up is reused and only its wiring is renewed.
bool showAddressSuggestions(ShellWiring& wiring, HWND owner) {
  SuggestionsState& state = suggestions();
  if (state.popup != nullptr) {
    keepWiring(state.popup, wiring);
    return true;
  }
  if (owner == nullptr || !registerClassOnce()) return false;
  HWND popup = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, kSuggestionsClassName, L"地址栏建议",
                               WS_POPUP | WS_BORDER, 0, 0, 0, 0, owner, nullptr, GetModuleHandleW(nullptr), &wiring);
  if (popup == nullptr) return false;
  HWND list = CreateWindowExW(
      0, L"LISTBOX", L"", WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT, 0, 0, 0,
      0, popup, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kListId)), GetModuleHandleW(nullptr), nullptr);
  if (list == nullptr || !SetWindowSubclass(list, suggestionsListProc, 1, 0)) {
    // Destroying the pop-up also destroys a list that was created but not subclassed.
    DestroyWindow(popup);
    return false;
  }
  state.popup = popup;
  state.list = list;
  return true;
}

void hideAddressSuggestions() {
  SuggestionsState& state = suggestions();
  if (shellState().mainWindow != nullptr) KillTimer(shellState().mainWindow, kSuggestionQueryTimerId);
  state.ownerBox = nullptr;
  state.count = 0;
  state.hover = -1;
  if (state.popup != nullptr) ShowWindow(state.popup, SW_HIDE);
}

bool handleSuggestionKey(HWND window, WPARAM key) {
  SuggestionsState& state = suggestions();
  if (window == nullptr || window != state.ownerBox) return false;
  // Tested before the visibility check, so Esc also cancels a query whose timer is still running.
  if (key == VK_ESCAPE) {
    hideAddressSuggestions();
    return true;
  }
  if (state.count == 0 || state.popup == nullptr || !IsWindowVisible(state.popup)) return false;
  const int selected = static_cast<int>(SendMessageW(state.list, LB_GETCURSEL, 0, 0));
  switch (key) {
    case VK_DOWN:
    case VK_UP:
      SendMessageW(state.list, LB_SETCURSEL, nextSuggestionSelection(selected, state.count, key == VK_DOWN), 0);
      return true;
    case VK_RETURN:
      // With no row selected, Enter is not consumed and the box handles the typed text itself.
      if (selected < 0) return false;
      acceptSuggestion(static_cast<std::size_t>(selected));
      return true;
    default:
      return false;
  }
}

void acceptSuggestion(std::size_t row) {
  SuggestionsState& state = suggestions();
  if (row >= state.count) return;
  ShellWiring* wiring = state.popup != nullptr ? wiringOf(state.popup) : nullptr;
  if (wiring == nullptr) return;
  char address[4096];
  // The command gets a private copy, since `rows` is shared and the next refresh overwrites it.
  std::memcpy(address, state.rows[row].address, sizeof address);
  address[sizeof address - 1] = '\0';
  hideAddressSuggestions();
  wiring->runBrowserCommand(BrowserCommand::NavigateToTypedText, 0, address);
}

}  // namespace vell
