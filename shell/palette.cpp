/*
 * Runs one pop-up window with a query box above a list, and turns the chosen row into a browser
 * command. showCommandPalette builds the window, its children and the first rows; each edit of the
 * query then refills the list through fillPaletteList. Every row carries a number as item data,
 * and runPaletteSelection reads that number back to decide what to run. All functions share the
 * single PaletteState, which WM_DESTROY resets, so anything still needed from it must be copied
 * before the window is destroyed.
 */
#include "shell/palette.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "shell/address_suggestions.h"
#include "shell/shell_wiring.h"
#include "shell/main_layout.h"
#include "shell/main_window.h"
#include "shell/platform.h"
#include "shell/shell_state.h"

namespace vell {
namespace {

// The edit control is limited to this many units, so a buffer of one more unit holds the whole
// query and its terminator.
constexpr int kQueryUnits = 4095;
// Large enough for any query: a UTF-16 unit needs at most three UTF-8 bytes, and 4095 × 3 = 12285.
constexpr std::size_t kTypedTextBytes = 16383;
// The palette window posts this to itself to be closed after the current message has been handled.
constexpr UINT kClosePaletteMessage = WM_APP + 1;

// State of the one palette. The window owns both children, so destroying it destroys them too;
// returnFocus is a borrowed handle that may die while the palette is open. tabSearch selects the
// mode and has a meaning only while a window is open or being created.
struct PaletteState {
  HWND window = nullptr;
  HWND edit = nullptr;
  HWND list = nullptr;
  std::uint8_t tabSearch = 0;
  HWND returnFocus = nullptr;
};

// The state is unguarded, so it belongs to the user-interface thread.
PaletteState& palette() {
  static PaletteState state;
  return state;
}

int px(int dip) { return scaleDip(dip, shellState().dpi); }

// The wiring the open palette keeps in its user data; null while none is open.
ShellWiring* openWiring() {
  HWND window = palette().window;
  return window != nullptr ? wiringOf(window) : nullptr;
}

COLORREF colour(PaletteColour role) { return paletteColour(role); }

// The search is ordinal, so the result does not depend on the user's locale. FindStringOrdinal
// gives the position of the match, or -1 for none; position 0 is a match too, hence the comparison
// with zero.
bool containsIgnoringCase(std::u16string_view text, std::u16string_view query) {
  return FindStringOrdinal(FIND_FROMSTART, reinterpret_cast<const wchar_t*>(text.data()), static_cast<int>(text.size()),
                           reinterpret_cast<const wchar_t*>(query.data()), static_cast<int>(query.size()), TRUE) >= 0;
}

// Does nothing when no palette is open, so callers need not check first.
void destroyPalette(bool giveFocusBack) {
  PaletteState& state = palette();
  if (state.window == nullptr) return;
  // Copied first because DestroyWindow sends WM_DESTROY before it returns, and that handler clears
  // the state.
  HWND target = state.returnFocus;
  DestroyWindow(state.window);
  // The earlier focus window may have been destroyed or hidden while the palette was open, so it
  // is tested again here.
  if (giveFocusBack && target != nullptr && IsWindow(target) && IsWindowVisible(target)) SetFocus(target);
}

// Placement of each mode; false when the main window has no rectangle.
bool paletteRect(bool tabSearch, RECT& rect) {
  HWND main = shellState().mainWindow;
  RECT frame = {};
  if (main == nullptr || !GetWindowRect(main, &frame)) return false;
  const int width = px(clientWidthDip() >= 740 ? 540 : 450);
  const int height = px(312);
  // Centres the palette over the main window: with a frame from 100 to 1100 and a width of 540,
  // left is 100 + (1000 - 540) / 2 = 330.
  rect.left = frame.left + (frame.right - frame.left - width) / 2;
  rect.top = frame.top + px(62);
  rect.right = rect.left + width;
  rect.bottom = rect.top + height;
  if (!tabSearch) return true;
  MONITORINFO information = {};
  information.cbSize = sizeof information;
  // Without monitor data the tab search falls back to the command palette's rectangle computed
  // above.
  if (!GetMonitorInfoW(MonitorFromWindow(main, MONITOR_DEFAULTTONEAREST), &information)) return true;
  const RECT work = information.rcWork;
  // On a small work area the size shrinks first, so that the clamping below can fit the whole
  // window inside.
  const int searchWidth = std::min<int>(px(440), work.right - work.left);
  const int searchHeight = std::min<int>(px(376), work.bottom - work.top);
  // Keeps the window near the frame's right edge but within the work area. With a work area from 0
  // to 1920, a width of 440 and an unscaled offset of 136, a frame ending at 1900 gives 1324,
  // while one ending at 2100 would give 1524 and is held at 1480.
  rect.left = std::max<int>(work.left, std::min<int>(frame.right - px(136) - searchWidth, work.right - searchWidth));
  rect.top = std::max<int>(work.top, std::min<int>(frame.top + px(48), work.bottom - searchHeight));
  rect.right = rect.left + searchWidth;
  rect.bottom = rect.top + searchHeight;
  return true;
}

// Children start with no size; layoutPalette places them. For a child window the menu argument
// carries the control id, which later comes back in WM_COMMAND.
HWND createChild(HWND parent, DWORD exStyle, const wchar_t* className, DWORD style, int id) {
  return CreateWindowExW(exStyle, className, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

// Declared ahead because createChildren installs it, while its body needs functions defined
// further down.
LRESULT CALLBACK paletteListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR);

bool createChildren(PaletteState& state) {
  const bool tabSearch = state.tabSearch != 0;
  state.edit = createChild(state.window, WS_EX_CLIENTEDGE, L"EDIT", ES_AUTOHSCROLL | WS_TABSTOP, kPaletteEditId);
  // There is no sorting style, so rows stay in the order they are appended. The tab search draws
  // its own rows, and LBS_HASSTRINGS makes the list keep the text and the item data apart; without
  // it the pointer given to LB_ADDSTRING would itself be stored as the item data.
  const DWORD listStyle =
      WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY | (tabSearch ? LBS_OWNERDRAWFIXED | LBS_HASSTRINGS : 0);
  state.list = createChild(state.window, tabSearch ? 0 : WS_EX_CLIENTEDGE, L"LISTBOX", listStyle, kPaletteListId);
  // A child that was created is left in place here; the caller destroys the window and the child
  // goes with it.
  if (state.edit == nullptr || state.list == nullptr) return false;
  SendMessageW(state.edit, EM_SETLIMITTEXT, kQueryUnits, 0);
  const wchar_t* cue = tabSearch ? L"搜索标题或网址" : L"搜索标签页、命令，或输入网址";
  // TRUE keeps the hint visible while the empty edit control has the focus, which is its usual
  // state in a palette just opened.
  SendMessageW(state.edit, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(cue));
  HFONT font = shellState().uiFont;
  if (font != nullptr) {
    SendMessageW(state.edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SendMessageW(state.list, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  if (tabSearch) {
    // Rows of an owner-drawn list with fixed height share one height, so index 0 sets it for all
    // of them. It must match the 46 given for WM_MEASUREITEM and the two text lines in drawTabRow.
    SendMessageW(state.list, LB_SETITEMHEIGHT, 0, px(46));
    SetWindowSubclass(state.list, paletteListProc, 1, 0);
  }
  return true;
}

// Can run before the children exist, since WM_SIZE may arrive early; hence the null checks.
void layoutPalette(HWND window) {
  PaletteState& state = palette();
  RECT client;
  GetClientRect(window, &client);
  // The tab search has no caption and paints its own heading, so both children move down by this
  // band.
  const int band = state.tabSearch ? px(34) : 0;
  if (state.edit != nullptr) {
    SetWindowPos(state.edit, nullptr, px(12), band + px(12), client.right - px(24), px(27),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (state.list != nullptr) {
    // The list starts 8 below the edit control (12 + 27 + 8 = 47) and ends 12 above the bottom.
    // With the band its top is 81 and its height is the client height less 93, which leaves the
    // same margin of 12.
    SetWindowPos(state.list, nullptr, px(12), band + px(47), client.right - px(24), client.bottom - px(59) - band,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// A missing selection gives the value 0, which is also a real row value: the placeholder in the
// tab search and the first entry in the command palette. Callers must therefore test `index`
// against LB_ERR.
std::int64_t selectedValue(int& index) {
  const PaletteState& state = palette();
  index = static_cast<int>(SendMessageW(state.list, LB_GETCURSEL, 0, 0));
  if (index == LB_ERR) return 0;
  return static_cast<std::int64_t>(SendMessageW(state.list, LB_GETITEMDATA, index, 0));
}

void moveSelection(int step) {
  const PaletteState& state = palette();
  const int count = static_cast<int>(SendMessageW(state.list, LB_GETCOUNT, 0, 0));
  if (count <= 0) return;
  int current = static_cast<int>(SendMessageW(state.list, LB_GETCURSEL, 0, 0));
  // Wraps at both ends; adding count keeps the sum from going negative. With 5 rows, up from row 0
  // gives (0 - 1 + 5) % 5 = 4, and down from row 4 gives 5 + 5 = 10, so row 0. With nothing
  // selected, down starts at the first row and up at the last.
  int next = current == LB_ERR ? (step > 0 ? 0 : count - 1) : (current + step + count) % count;
  SendMessageW(state.list, LB_SETCURSEL, next, 0);
}

// Tab search rows hold tab ids rather than positions, so a row still finds its tab after others
// were opened, closed or moved. The id is turned into an index only now; values below 1, such as
// the placeholder's 0, do nothing.
void runTabSearchRow(ShellWiring& wiring, std::int64_t value) {
  if (value < 1) return;
  PaletteCore& core = wiring.paletteCore();
  const std::uint64_t index = core.tabIndexOfId(static_cast<std::uint64_t>(value));
  // An index outside the tab range means the tab is gone; the palette stays open with a fresh
  // list.
  if (index >= core.tabCount()) {
    fillPaletteList();
    return;
  }
  // Must be asked before ActivateTab changes the answer. The old focus is restored only when the
  // chosen tab is already the active one.
  const bool alreadyActive = index == core.activeTabIndex();
  destroyPalette(alreadyActive);
  wiring.runBrowserCommand(BrowserCommand::ActivateTab, index, nullptr);
}

// The wiring comes in as a reference because openWiring returns null once the palette is
// destroyed.
void runCommandPaletteRow(ShellWiring& wiring, std::int64_t value) {
  PaletteState& state = palette();
  wchar_t text[kQueryUnits + 1] = {};
  // Read before the edit control is destroyed on the next line.
  GetWindowTextW(state.edit, text, kQueryUnits + 1);
  destroyPalette(false);
  // Value ranges decide the action: -2 opens the typed text, 1000 and above is a tab (1003 is tab
  // 3), and 0 to 999 is a command entry. Other negative values do nothing.
  if (value == kTypedTextRow) {
    auto utf8 = std::make_unique<char[]>(kTypedTextBytes + 1);
    if (wideToUtf8(text, utf8.get(), kTypedTextBytes + 1)) {
      wiring.runBrowserCommand(BrowserCommand::NavigateToTypedText, 0, utf8.get());
    }
  } else if (value >= kFirstTabRow) {
    wiring.runBrowserCommand(BrowserCommand::ActivateTab, static_cast<std::uint64_t>(value - kFirstTabRow), nullptr);
  } else if (value >= 0) {
    wiring.paletteCore().runCommandEntry(static_cast<std::uint64_t>(value));
  }
}

void fillBrush(HDC dc, const RECT& rect, COLORREF fill) {
  HBRUSH brush = CreateSolidBrush(fill);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

// Takes a copy because the view need not end in a terminator, which utf8ToWide relies on. Text of
// up to 4096 bytes is drawn; longer or unconvertible text leaves the line blank. DT_NOPREFIX shows
// an ampersand as it is instead of underlining the next letter.
void drawLine(HDC dc, std::string_view text, RECT box, COLORREF textColour, UINT format) {
  char copy[4097];
  wchar_t wide[4096];
  if (text.size() >= sizeof copy) return;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  if (!utf8ToWide(copy, wide, 4096)) return;
  SetTextColor(dc, textColour);
  DrawTextW(dc, wide, -1, &box, format | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
}

// Draws from the core's current title and address, not from the text stored in the list. If the
// tab has closed since the list was filled, just the background is painted.
void drawTabRow(const DRAWITEMSTRUCT& item) {
  ShellWiring* wiring = openWiring();
  // An owner-drawn list that is empty may ask for item -1 to show the focus; there is no row to
  // draw then.
  if (item.itemID == static_cast<UINT>(-1)) return;
  const auto value = static_cast<std::int64_t>(item.itemData);
  // The placeholder has the value 0, so it is not highlighted even though it is the selected row.
  const bool selected = (item.itemState & ODS_SELECTED) != 0 && value >= 1;
  fillBrush(item.hDC, item.rcItem, colour(selected ? PaletteColour::AccentTint : PaletteColour::RaisedSurface));
  HGDIOBJ old = shellState().uiFont != nullptr ? SelectObject(item.hDC, shellState().uiFont) : nullptr;
  SetBkMode(item.hDC, TRANSPARENT);
  RECT box = item.rcItem;
  box.left += px(10);
  box.right -= px(10);
  if (value == kNoMatchRow) {
    SetTextColor(item.hDC, colour(PaletteColour::SecondaryText));
    DrawTextW(item.hDC, L"没有匹配的标签页", -1, &box, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  } else if (wiring != nullptr) {
    PaletteCore& core = wiring->paletteCore();
    const std::uint64_t index = core.tabIndexOfId(static_cast<std::uint64_t>(value));
    if (index < core.tabCount()) {
      const std::string_view title = core.tabTitle(index);
      const std::string_view url = core.tabUrl(index);
      // A second line is drawn only when the address adds something. The row of 46 is then split
      // at 23, title above and address below.
      if (!url.empty() && url != title) {
        RECT upper = {box.left, box.top + px(2), box.right, box.top + px(23)};
        RECT lower = {box.left, upper.bottom, box.right, box.bottom};
        drawLine(item.hDC, title, upper, colour(PaletteColour::PrimaryText), DT_VCENTER);
        drawLine(item.hDC, url, lower, colour(PaletteColour::SecondaryText), DT_VCENTER);
      } else {
        drawLine(item.hDC, title, box, colour(PaletteColour::PrimaryText), DT_VCENTER);
      }
    }
  }
  // The device context belongs to the list box, so its earlier font is put back.
  if (old != nullptr) SelectObject(item.hDC, old);
}

void paintHeader(HWND window, HDC dc) {
  RECT client;
  GetClientRect(window, &client);
  fillBrush(dc, client, colour(PaletteColour::RaisedSurface));
  HGDIOBJ old = shellState().uiFont != nullptr ? SelectObject(dc, shellState().uiFont) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour(PaletteColour::PrimaryText));
  // The band ends at 46, exactly where layoutPalette puts the edit control (34 + 12).
  RECT band = {px(12), 0, client.right, px(46)};
  DrawTextW(dc, L"搜索打开的标签", -1, &band, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  if (old != nullptr) SelectObject(dc, old);
}

// Makes a single click choose a row in the tab search; the command palette's list is not
// subclassed and relies on the double-click notification.
LRESULT CALLBACK paletteListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR) {
  // This is the last message a window receives, so the subclass is removed here.
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(list, paletteListProc, id);
    return DefSubclassProc(list, message, wParam, lParam);
  }
  if (message != WM_LBUTTONUP) return DefSubclassProc(list, message, wParam, lParam);
  const int selected = static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
  RECT row = {};
  // The list captures the mouse during a click, so the release can lie outside it; the casts to
  // short keep negative coordinates negative.
  const POINT point = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  // A release on the empty space below the rows, or away from the selected row, must not run
  // anything.
  const bool overSelected = selected != LB_ERR &&
                            SendMessageW(list, LB_GETITEMRECT, selected, reinterpret_cast<LPARAM>(&row)) != LB_ERR &&
                            PtInRect(&row, point);
  // The list box finishes the click first, including the release of its mouse capture, because
  // running the selection may destroy it.
  const LRESULT result = DefSubclassProc(list, message, wParam, lParam);
  // The default handling can send notifications to the palette, so make sure this list is still
  // the current one.
  if (overSelected && palette().list == list) runPaletteSelection();
  return result;
}

}  // namespace

bool showCommandPalette(ShellWiring& wiring, bool tabSearch) {
  PaletteState& state = palette();
  ShellState& shell = shellState();
  if (shell.mainWindow == nullptr) return false;
  HWND front = GetForegroundWindow();
  bool activate = true;
  // The tab search takes the focus only if the main window or the palette is in front; otherwise
  // it appears without activation and does not interrupt another program.
  if (tabSearch) activate = front != nullptr && (front == shell.mainWindow || front == state.window);
  if (state.window != nullptr && (state.tabSearch != 0) == tabSearch) {
    if (activate) SetFocus(state.edit);
    return true;
  }
  // A change of mode rebuilds the window, since the styles of the window and the list differ
  // between the modes.
  if (state.window != nullptr) destroyPalette(true);
  RECT rect = {};
  if (!paletteRect(tabSearch, rect)) return false;
  // Must be set before the children are created and laid out, as both steps read it.
  state.tabSearch = tabSearch ? 1 : 0;
  // Taken before the new window receives the focus. The command palette stores null and therefore
  // gives no focus back.
  state.returnFocus = tabSearch && activate ? GetFocus() : nullptr;
  const DWORD style = tabSearch ? WS_POPUP | WS_BORDER | WS_CLIPCHILDREN
                                : WS_POPUP | WS_BORDER | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  // The main window becomes the owner, so the palette stays above it and is destroyed with it. The
  // wiring's address travels as the creation parameter, which the window procedure picks up in
  // WM_NCCREATE.
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kPaletteWindowClassName, tabSearch ? L"搜索打开的标签" : L"命令面板",
                                style, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                                shell.mainWindow, nullptr, GetModuleHandleW(nullptr), &wiring);
  if (window == nullptr) {
    state.returnFocus = nullptr;
    return false;
  }
  // Messages sent during creation arrive before this assignment, so the procedure's comparisons
  // with state.window fail for them.
  state.window = window;
  if (!createChildren(state)) {
    destroyPalette(tabSearch);
    return false;
  }
  layoutPalette(window);
  fillPaletteList();
  // Shown last, when the children are placed and the rows filled in.
  ShowWindow(window, activate ? SW_SHOW : SW_SHOWNOACTIVATE);
  if (activate) SetFocus(state.edit);
  return true;
}

bool showTabSearchPalette(ShellWiring& wiring) {
  hideAddressSuggestions();
  return showCommandPalette(wiring, true);
}

void closePalette() { destroyPalette(palette().tabSearch != 0); }

bool isPaletteKeyTarget(HWND window) {
  HWND palettes = palette().window;
  return palettes != nullptr && window != nullptr && (window == palettes || IsChild(palettes, window));
}

// True means the key was used up here. Other keys return false and can go on to the edit control,
// so typing still works while the arrows move the list's selection.
bool handlePaletteKey(MSG& message) {
  if (message.message != WM_KEYDOWN || palette().window == nullptr) return false;
  switch (message.wParam) {
    case VK_RETURN:
      runPaletteSelection();
      return true;
    case VK_ESCAPE:
      destroyPalette(palette().tabSearch != 0);
      return true;
    case VK_UP:
      moveSelection(-1);
      return true;
    case VK_DOWN:
      moveSelection(1);
      return true;
    default:
      return false;
  }
}

// Rebuilds all rows from the current query; the earlier selection is not kept.
void fillPaletteList() {
  PaletteState& state = palette();
  if (state.list == nullptr) return;
  wchar_t query[kQueryUnits + 1];
  const int length = GetWindowTextW(state.edit, query, kQueryUnits + 1);
  const std::u16string_view queryUnits(reinterpret_cast<const char16_t*>(query), length > 0 ? length : 0);
  // Redrawing is off while rows are replaced, to avoid flicker; it has to be turned on again below
  // or the list would stay frozen.
  SendMessageW(state.list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(state.list, LB_RESETCONTENT, 0, 0);
  if (ShellWiring* wiring = openWiring()) {
    PaletteCore& core = wiring->paletteCore();
    auto contains = [](std::u16string_view text, std::u16string_view part) { return containsIgnoringCase(text, part); };
    // Cuts a row at 4096 units, leaving one for the terminator. A negative index reports that the
    // row was not added, so no value is attached.
    auto append = [&](std::u16string_view text, std::int64_t value) {
      wchar_t row[4097];
      const std::size_t units = std::min<std::size_t>(text.size(), 4096);
      std::memcpy(row, text.data(), units * sizeof(wchar_t));
      row[units] = L'\0';
      const LRESULT index = SendMessageW(state.list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
      if (index >= 0) SendMessageW(state.list, LB_SETITEMDATA, index, static_cast<LPARAM>(value));
    };
    if (state.tabSearch) {
      fillTabSearchRows(core, queryUnits, contains, append);
    } else {
      fillCommandPaletteRows(core, queryUnits, contains, append);
    }
  }
  // The first row is preselected so that Enter works at once. In an empty list this has no effect.
  SendMessageW(state.list, LB_SETCURSEL, 0, 0);
  SendMessageW(state.list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(state.list, nullptr, TRUE);
}

void runPaletteSelection() {
  PaletteState& state = palette();
  int index = 0;
  const std::int64_t value = selectedValue(index);
  // Fetched while the window still exists; the row functions may destroy it before they use the
  // wiring.
  ShellWiring* wiring = openWiring();
  if (wiring == nullptr || index == LB_ERR) return;
  if (state.tabSearch) {
    runTabSearchRow(*wiring, value);
  } else {
    runCommandPaletteRow(*wiring, value);
  }
}

LRESULT CALLBACK paletteWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  PaletteState& state = palette();
  // Stored at the first chance, because the creation parameter is available only in creation
  // messages. The message still goes on to DefWindowProcW, whose result lets creation continue.
  if (message == WM_NCCREATE) keepCreationWiring(window, lParam);
  switch (message) {
    case WM_SIZE:
      layoutPalette(window);
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == kPaletteEditId && HIWORD(wParam) == EN_CHANGE) fillPaletteList();
      if (LOWORD(wParam) == kPaletteListId && HIWORD(wParam) == LBN_DBLCLK) runPaletteSelection();
      return 0;
    case WM_ACTIVATE:
      // Closing is posted rather than done here, because the system is still in the middle of
      // switching activation.
      if (LOWORD(wParam) == WA_INACTIVE && state.tabSearch && window == state.window) {
        PostMessageW(window, kClosePaletteMessage, 0, 0);
      }
      break;
    case kClosePaletteMessage:
      if (window == state.window) DestroyWindow(window);
      return 0;
    case WM_PAINT:
      // The command palette has an ordinary caption and needs no heading, so the default painting
      // serves it.
      if (!state.tabSearch || window != state.window) break;
      {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        paintHeader(window, dc);
        EndPaint(window, &paint);
      }
      return 0;
    case WM_MEASUREITEM:
      // An owner-drawn list with fixed height asks for this while it is being created, before
      // LB_SETITEMHEIGHT can be sent.
      reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = px(46);
      return TRUE;
    case WM_DRAWITEM:
      drawTabRow(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetBkColor(dc, colour(PaletteColour::ControlFill));
      SetTextColor(dc, colour(PaletteColour::PrimaryText));
      return reinterpret_cast<LRESULT>(shellState().backgroundBrush);
    }
    case WM_DESTROY:
      // Covers every way the window can go, including the caption's close button and the end of
      // its owner. A window not yet recorded as the palette leaves the state alone.
      if (window == state.window) state = PaletteState{};
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace vell
