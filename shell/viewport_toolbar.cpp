/*
 * Runs the toolbar of a view's responsive preview: size boxes, a preset list and buttons to apply,
 * rotate, fit and close. The state is kept in the view's ResponsiveViewportState, and the toolbar
 * window finds its view through its user data. Showing creates the window and subclasses the host
 * and engine windows, layout places the controls and follows the DPI, and destroying undoes it
 * all. User input goes out through the view's ViewportActions table; setViewportFields and
 * setViewportStatus write sizes and state back into the controls.
 */
#include "shell/viewport_toolbar.h"

#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "shell/dialog_rules.h"
#include "shell/engine/web_view.h"
#include "shell/message_dialog.h"
#include "shell/platform.h"

namespace vell {
namespace {

void engineSetSize(EngineView* view, std::uint32_t width, std::uint32_t height) {
  setResponsiveViewportSize(view, width, height);
}
void engineSetFit(EngineView* view, bool fit) { setResponsiveViewportFit(view, fit); }
void engineClose(EngineView* view, bool refocus) { closeResponsiveViewport(view, refocus); }

const ViewportActions kEngineActions = {engineSetSize, engineSetFit, engineClose};

// The view's neighbours choose the actions; the engine binding's by default.
const ViewportActions& actionsOf(const EngineView* view) {
  // Looked up at each call, so a table exchanged later takes effect at once. Either pointer may be
  // null.
  const EngineNeighbours* neighbours = view->neighbours;
  return neighbours != nullptr && neighbours->viewportActions != nullptr ? *neighbours->viewportActions
                                                                         : kEngineActions;
}

ResponsiveViewportState& recordOf(EngineView* view) { return view->responsiveViewport; }

EngineView* viewOfToolbar(HWND toolbar) {
  // Null for messages that arrive during CreateWindowExW, before showResponsiveViewportDialog
  // stores the pointer, so users of the result check it.
  return reinterpret_cast<EngineView*>(GetWindowLongPtrW(toolbar, GWLP_USERDATA));
}

// The DPI the present font was made for, so that measures match the text. It is 0 while there is
// no font, and 96 is used then.
int dpiOf(const ResponsiveViewportState& record) { return record.fontDpi > 0 ? record.fontDpi : 96; }
int px(const ResponsiveViewportState& record, int dip) {
  return scaleDip(dip, static_cast<std::uint32_t>(dpiOf(record)));
}

HWND control(HWND toolbar, int id) { return GetDlgItem(toolbar, id); }

void frame(HDC dc, RECT rect, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FrameRect(dc, &rect, brush);
  DeleteObject(brush);
}

void fill(HDC dc, const RECT& rect, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

// ---- Drawing ----

void drawButton(EngineView* view, const DRAWITEMSTRUCT& item) {
  const DialogColors colours = getDialogColors();
  // An owner-drawn button has no checked state of its own, so whether Fit is on is read from the
  // view at each drawing. Fit looks pressed and focused while it is on.
  const bool fitOn = item.CtlID == kViewportFitId && view->viewportFit != 0;
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  fill(item.hDC, item.rcItem, pressed || fitOn ? colours.hover : colours.control);
  const bool focused = (item.itemState & ODS_FOCUS) != 0;
  frame(item.hDC, item.rcItem, focused || fitOn ? colours.accent : colours.border);
  wchar_t caption[32] = {};
  GetWindowTextW(item.hwndItem, caption, 32);
  HGDIOBJ old = SelectObject(item.hDC, recordOf(view).font);
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, colours.text);
  RECT box = item.rcItem;
  DrawTextW(item.hDC, caption, -1, &box, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
  // The earlier font goes back into the DC; a font still selected there could not be properly
  // deleted when applyFont replaces it.
  SelectObject(item.hDC, old);
}

void drawPreset(EngineView* view, const DRAWITEMSTRUCT& item) {
  const DialogColors colours = getDialogColors();
  const ResponsiveViewportState& record = recordOf(view);
  fill(item.hDC, item.rcItem, (item.itemState & ODS_SELECTED) != 0 ? colours.hover : colours.control);
  if ((item.itemState & ODS_FOCUS) != 0) frame(item.hDC, item.rcItem, colours.accent);
  // A combo box with nothing selected asks for item -1, which as an unsigned number is past the
  // end. Only background and focus frame are drawn then.
  if (item.itemID >= kResponsivePresetCount) return;
  wchar_t label[64];
  // The std::string supplies the terminator the conversion needs, and lives until the call has
  // returned.
  if (!utf8ToWide(std::string(kResponsivePresets[item.itemID].label).c_str(), label, 64)) return;
  RECT box = item.rcItem;
  box.left += px(record, 6);
  box.right -= px(record, 4);
  HGDIOBJ old = SelectObject(item.hDC, record.font);
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, colours.text);
  DrawTextW(item.hDC, label, -1, &box, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  SelectObject(item.hDC, old);
}

// Colour brushes live as long as the process: two solid brushes per colour
// set, shared by every toolbar.
struct ToolbarBrushes {
  COLORREF colours[4] = {};
  HBRUSH brushes[4] = {};
  // The slot to be replaced next, going round from 0 to 3.
  int next = 0;
};

ToolbarBrushes& toolbarBrushes() {
  static ToolbarBrushes cache;
  return cache;
}

// Windows does not free a brush returned for a colour message, so making one per message would
// leak. With different control and surface colours, two themes fill the four slots and switching
// between them makes nothing new; a fifth colour replaces slot 0. A returned brush therefore stays
// valid only until its slot is reused, and callers must not delete it.
HBRUSH brushFor(COLORREF colour) {
  ToolbarBrushes& cache = toolbarBrushes();
  for (int i = 0; i < 4; ++i) {
    if (cache.brushes[i] != nullptr && cache.colours[i] == colour) return cache.brushes[i];
  }
  int& next = cache.next;
  if (cache.brushes[next] != nullptr) DeleteObject(cache.brushes[next]);
  cache.brushes[next] = CreateSolidBrush(colour);
  cache.colours[next] = colour;
  HBRUSH made = cache.brushes[next];
  next = (next + 1) % 4;
  return made;
}

// ---- Commands ----

std::u16string_view editUnits(HWND edit, wchar_t (&buffer)[8]) {
  // Eight units hold seven characters and the terminator, more than the four digits that can be
  // typed. The view points into the caller's buffer, which must outlive it; the cast is sound
  // because wchar_t has 16 bits on Windows.
  const int length = GetWindowTextW(edit, buffer, 8);
  return std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length > 0 ? length : 0);
}

void onPresetChosen(EngineView* view, HWND toolbar) {
  const LRESULT index = SendMessageW(control(toolbar, kViewportPresetsId), CB_GETCURSEL, 0, 0);
  int width = 0;
  int height = 0;
  // Entry 0 applies no size: it moves to the width box and selects its text, so typing replaces
  // it. No selection gives -1 and does nothing.
  if (index == 0) {
    SetFocus(control(toolbar, kViewportWidthId));
    SendMessageW(control(toolbar, kViewportWidthId), EM_SETSEL, 0, -1);
  } else if (index > 0 && getViewportPreset(static_cast<std::size_t>(index), width, height)) {
    actionsOf(view).setSize(view, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  }
}

void onCommand(HWND toolbar, WPARAM wParam) {
  EngineView* view = viewOfToolbar(toolbar);
  // Commands are taken only from the toolbar the record names at present.
  if (view == nullptr || recordOf(view).dialog != toolbar) return;
  const ResponsiveViewportState& record = recordOf(view);
  switch (LOWORD(wParam)) {
    case kViewportApplyId:
      applyViewportFields(view);
      break;
    case kViewportRotateId:
      // Swaps the size in the record, not what is typed in the boxes: 390 by 640 becomes 640 by
      // 390, and text not yet applied is ignored.
      actionsOf(view).setSize(view, record.height, record.width);
      break;
    case kViewportCloseId:
      // Nothing below reads the view or the record again, so the action may destroy the toolbar
      // during the call.
      actionsOf(view).close(view, true);
      break;
    case kViewportFitId:
      actionsOf(view).setFit(view, view->viewportFit == 0);
      break;
    case kViewportPresetsId:
      // The list sends other notifications under the same id, such as opening and focus changes.
      // Only a choice made by the user counts.
      if (HIWORD(wParam) == CBN_SELCHANGE) onPresetChosen(view, toolbar);
      break;
    default:
      break;
  }
}

// ---- Windows ----

LRESULT CALLBACK toolbarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  EngineView* view = viewOfToolbar(window);
  switch (message) {
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(window, &client);
      fill(reinterpret_cast<HDC>(wParam), client, getDialogColors().surface);
      return 1;
    }
    case WM_COMMAND:
      onCommand(window, wParam);
      return 0;
    case WM_MEASUREITEM: {
      auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      // Sent while the combo box is being created, before applyFont has run for it, so these are
      // usually the heights for 96 dpi; applyFont sets them again. Item -1 is the closed field,
      // the others are list rows.
      const int dpi = view != nullptr ? dpiOf(recordOf(view)) : 96;
      item->itemHeight = scaleDip(item->itemID == static_cast<UINT>(-1) ? 22 : 26, static_cast<std::uint32_t>(dpi));
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (view == nullptr) return FALSE;
      if (item.CtlType == ODT_COMBOBOX) {
        drawPreset(view, item);
      } else {
        drawButton(view, item);
      }
      return TRUE;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: {
      const DialogColors colours = getDialogColors();
      SetTextColor(reinterpret_cast<HDC>(wParam), colours.text);
      SetBkColor(reinterpret_cast<HDC>(wParam), colours.control);
      // The brush fills the control around the text and has to match the text's background colour;
      // otherwise the text would stand on a patch of another colour.
      return reinterpret_cast<LRESULT>(brushFor(colours.control));
    }
    case WM_CTLCOLORSTATIC: {
      const DialogColors colours = getDialogColors();
      SetTextColor(reinterpret_cast<HDC>(wParam), colours.secondaryText);
      SetBkColor(reinterpret_cast<HDC>(wParam), colours.surface);
      return reinterpret_cast<LRESULT>(brushFor(colours.surface));
    }
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

LRESULT CALLBACK viewportHostEraseProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                       DWORD_PTR) {
  // A subclass has to come off before its window is gone, and this is the window's last message.
  // It still travels on to the next procedure below.
  if (message == WM_NCDESTROY) RemoveWindowSubclass(window, viewportHostEraseProc, id);
  if (message != WM_ERASEBKGND) return DefSubclassProc(window, message, wParam, lParam);
  RECT client;
  GetClientRect(window, &client);
  // Only erasing is taken over: the host's area is painted in the hover colour, which sets it off
  // from the toolbar's surface colour.
  fill(reinterpret_cast<HDC>(wParam), client, getDialogColors().hover);
  return 1;
}

LRESULT CALLBACK viewportEnginePinProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                       DWORD_PTR data) {
  if (message == WM_NCDESTROY) RemoveWindowSubclass(window, viewportEnginePinProc, id);
  // The other procedures run first, so the position written below has the last word over anything
  // they put there.
  const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
  if (message != WM_WINDOWPOSCHANGING) return result;
  // The data is the view itself, so the view must outlive this subclass.
  // destroyResponsiveViewportDialog removes it.
  const RECT& rect = reinterpret_cast<EngineView*>(data)->responsiveViewport.viewportRect;
  // An empty rectangle means no preview area has been set, and the engine window moves freely.
  if (rect.left >= rect.right) return result;
  auto* position = reinterpret_cast<WINDOWPOS*>(lParam);
  // Position and size count only where their flag is absent. With a rectangle from 100 to 490, any
  // requested width becomes 390.
  if ((position->flags & SWP_NOMOVE) == 0) {
    position->x = rect.left;
    position->y = rect.top;
  }
  if ((position->flags & SWP_NOSIZE) == 0) {
    position->cx = rect.right - rect.left;
    position->cy = rect.bottom - rect.top;
  }
  return result;
}

bool registerToolbarClass() {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = toolbarProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kViewportToolbarClassName;
  // The class is registered once per process; for later toolbars the call fails because it exists,
  // which counts as success.
  return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND createControl(HWND toolbar, const wchar_t* className, const wchar_t* text, DWORD style, int id) {
  // Controls start with no size; layoutResponsiveViewportDialog places them. For a child window
  // the menu argument carries the control's id.
  return CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, toolbar,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

bool createControls(HWND toolbar) {
  // ES_NUMBER only stops other characters from being typed, pasted text can still hold them, so
  // readViewportSize has to judge the text.
  const DWORD edit = WS_BORDER | WS_TABSTOP | ES_NUMBER | ES_AUTOHSCROLL;
  const DWORD button = BS_OWNERDRAW | WS_TABSTOP;
  struct Control {
    int id;
    const wchar_t* className;
    const wchar_t* text;
    DWORD style;
  };
  // The order is also the Tab order, since GetNextDlgTabItem follows the order of creation: width,
  // height, apply, rotate, close, presets, fit. The two static texts have no tab stop.
  const Control controls[] = {
      {kViewportWidthId, L"EDIT", L"", edit},
      {kViewportTimesId, L"STATIC", L"×", SS_CENTER | SS_CENTERIMAGE},
      {kViewportHeightId, L"EDIT", L"", edit},
      {kViewportApplyId, L"BUTTON", L"应用", button},
      {kViewportRotateId, L"BUTTON", L"旋转", button},
      {kViewportCloseId, L"BUTTON", L"关闭", button},
      {kViewportStatusId, L"STATIC", L"", SS_CENTERIMAGE},
      {kViewportPresetsId, L"COMBOBOX", L"尺寸预设",
       CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP},
      {kViewportFitId, L"BUTTON", L"适应窗口", button},
  };
  for (const Control& entry : controls) {
    if (createControl(toolbar, entry.className, entry.text, entry.style, entry.id) == nullptr) return false;
  }
  // Four digits are enough for 2400, the upper limit named in the message of applyViewportFields.
  for (int id : {kViewportWidthId, kViewportHeightId}) SendMessageW(control(toolbar, id), EM_SETLIMITTEXT, 4, 0);
  HWND presets = control(toolbar, kViewportPresetsId);
  // Added in table order and without sorting, so a list position is also the index into
  // kResponsivePresets. drawPreset, onPresetChosen and setViewportFields rely on this.
  for (const ResponsivePreset& preset : kResponsivePresets) {
    wchar_t label[64];
    if (!utf8ToWide(std::string(preset.label).c_str(), label, 64)) return false;
    SendMessageW(presets, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label));
  }
  return true;
}

void applyFont(ResponsiveViewportState& record, int dpi) {
  // Makes the call cheap enough for every layout: work is done only for the first font or a
  // changed DPI.
  if (record.font != nullptr && record.fontDpi == dpi) return;
  // A negative height asks for the height of the characters without the extra line space: 14 at 96
  // dpi, 21 at 144.
  HFONT font = CreateFontW(-scaleDip(14, static_cast<std::uint32_t>(dpi)), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
  // Needs the ids from kViewportWidthId to kViewportFitId to be consecutive. The controls use the
  // font without owning it, so all get the new one before the old one is deleted.
  for (int id = kViewportWidthId; id <= kViewportFitId; ++id) {
    SendMessageW(control(record.dialog, id), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  if (record.font != nullptr) DeleteObject(record.font);
  record.font = font;
  // Set before the lines below, because px scales with it.
  record.fontDpi = dpi;
  HWND presets = control(record.dialog, kViewportPresetsId);
  // Item -1 is the closed field; for a list with rows of one fixed height, item 0 sets the height
  // of every row.
  SendMessageW(presets, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), px(record, 22));
  SendMessageW(presets, CB_SETITEMHEIGHT, 0, px(record, 26));
  SendMessageW(presets, CB_SETDROPPEDWIDTH, px(record, 171), 0);
}

void place(HWND toolbar, int id, const PixelRect& rect) {
  SetWindowPos(control(toolbar, id), nullptr, rect.left, rect.top, rect.width, rect.height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void pressButton(HWND toolbar, HWND button) {
  // Sends what a mouse click on the button would send, so key and mouse both end in onCommand.
  SendMessageW(toolbar, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

}  // namespace

const ViewportActions& engineViewportActions() { return kEngineActions; }

bool showResponsiveViewportDialog(EngineView* view, HWND host, HWND engine) {
  if (view == nullptr || host == nullptr || !registerToolbarClass()) return false;
  ResponsiveViewportState& record = recordOf(view);
  record.owner = view;
  HWND toolbar = CreateWindowExW(WS_EX_CONTROLPARENT, kViewportToolbarClassName, L"响应式预览",
                                 WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, 0, 0, host, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
  if (toolbar == nullptr) return false;
  // Window and view are linked before the controls exist: messages during their creation already
  // reach toolbarProc, and the clean-up after a failure finds the window through the record.
  record.dialog = toolbar;
  SetWindowLongPtrW(toolbar, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
  const UINT dpi = GetDpiForWindow(host);
  // A missing engine window is allowed and is simply not pinned.
  if (!createControls(toolbar) || !SetWindowSubclass(host, viewportHostEraseProc, 1, 0) ||
      (engine != nullptr && !SetWindowSubclass(engine, viewportEnginePinProc, 1, reinterpret_cast<DWORD_PTR>(view)))) {
    destroyResponsiveViewportDialog(view);
    return false;
  }
  // Stored only once its subclass is in place, so destroying takes off just what was added.
  record.engineWindow = engine;
  applyFont(record, dpi != 0 ? static_cast<int>(dpi) : 96);
  // The first showing starts at 390 by 640. Destroying leaves width and height alone, so a later
  // showing returns to the last size.
  if (record.width == 0 || record.height == 0) {
    record.width = 390;
    record.height = 640;
  }
  setViewportFields(view, record.width, record.height);
  return true;
}

void destroyResponsiveViewportDialog(EngineView* view) {
  if (view == nullptr) return;
  ResponsiveViewportState& record = recordOf(view);
  // The host is known only as the toolbar's parent, so it has to be asked for while the toolbar
  // exists.
  HWND host = record.dialog != nullptr ? GetParent(record.dialog) : nullptr;
  if (host != nullptr) RemoveWindowSubclass(host, viewportHostEraseProc, 1);
  if (record.engineWindow != nullptr) RemoveWindowSubclass(record.engineWindow, viewportEnginePinProc, 1);
  record.engineWindow = nullptr;
  // The window goes before the font, since its controls use the font until they are destroyed. As
  // each field is cleared, a second call finds nothing to do.
  if (record.dialog != nullptr) DestroyWindow(record.dialog);
  record.dialog = nullptr;
  // Empty again, which viewportEnginePinProc reads as no pinning.
  record.viewportRect = {};
  if (record.font != nullptr) DeleteObject(record.font);
  record.font = nullptr;
  record.fontDpi = 0;
}

int layoutResponsiveViewportDialog(EngineView* view, int width) {
  if (view == nullptr || recordOf(view).dialog == nullptr) return 0;
  ResponsiveViewportState& record = recordOf(view);
  const UINT dpi = GetDpiForWindow(record.dialog);
  // Also takes up a new DPI, for instance after a move to another monitor, before the layout is
  // computed from it.
  applyFont(record, dpi != 0 ? static_cast<int>(dpi) : 96);
  const ResponsiveToolbarLayout layout =
      computeResponsiveToolbarLayout(width, static_cast<std::uint32_t>(dpiOf(record)));
  HWND toolbar = record.dialog;
  place(toolbar, kViewportWidthId, layout.width);
  place(toolbar, kViewportTimesId, layout.times);
  place(toolbar, kViewportHeightId, layout.heightEdit);
  place(toolbar, kViewportApplyId, layout.apply);
  place(toolbar, kViewportRotateId, layout.rotate);
  place(toolbar, kViewportCloseId, layout.close);
  PixelRect presets = layout.presets;
  // The height given to a drop-down combo box includes its opened list; with the closed height
  // alone the list might have no room.
  presets.height = layout.presetsDropHeight;
  place(toolbar, kViewportPresetsId, presets);
  place(toolbar, kViewportFitId, layout.fit);
  place(toolbar, kViewportStatusId, layout.status);
  SetWindowPos(toolbar, nullptr, 0, 0, width, layout.height, SWP_NOZORDER | SWP_NOACTIVATE);
  // The height in pixels that the toolbar takes from the top of the host; 0 when there is no
  // toolbar.
  return layout.height;
}

void setViewportFields(EngineView* view, std::uint32_t width, std::uint32_t height) {
  if (view == nullptr) return;
  ResponsiveViewportState& record = recordOf(view);
  // Kept even without a toolbar, so the next showing starts with this size.
  record.width = width;
  record.height = height;
  if (record.dialog == nullptr) return;
  wchar_t number[16];
  std::swprintf(number, 16, L"%u", width);
  SetWindowTextW(control(record.dialog, kViewportWidthId), number);
  std::swprintf(number, 16, L"%u", height);
  SetWindowTextW(control(record.dialog, kViewportHeightId), number);
  const std::size_t preset = matchingViewportPreset(static_cast<int>(width), static_cast<int>(height));
  // Selecting by message sends no CBN_SELCHANGE, so this does not come back through onPresetChosen
  // and set the size again.
  SendMessageW(control(record.dialog, kViewportPresetsId), CB_SETCURSEL, preset, 0);
}

void setViewportStatus(EngineView* view, std::uint32_t width, std::uint32_t height, std::uint32_t scalePercent) {
  if (view == nullptr || recordOf(view).dialog == nullptr) return;
  HWND toolbar = recordOf(view).dialog;
  const bool fit = view->viewportFit != 0;
  wchar_t text[96];
  // If a text cannot be converted into the buffer, the control keeps the one it had.
  if (utf8ToWide(viewportStatusText(width, height, scalePercent, fit).c_str(), text, 96)) {
    SetWindowTextW(control(toolbar, kViewportStatusId), text);
  }
  if (utf8ToWide(std::string(viewportFitCaption(fit)).c_str(), text, 96)) {
    SetWindowTextW(control(toolbar, kViewportFitId), text);
  }
  // Drawn again even if the caption is unchanged, as its colours depend on viewportFit.
  InvalidateRect(control(toolbar, kViewportFitId), nullptr, TRUE);
}

void applyViewportFields(EngineView* view) {
  if (view == nullptr || recordOf(view).dialog == nullptr) return;
  HWND toolbar = recordOf(view).dialog;
  wchar_t widthText[8];
  wchar_t heightText[8];
  int width = 0;
  int height = 0;
  // Both boxes must give a usable size. Otherwise the preview keeps its present one, the typed
  // text stays for correcting, and a message names the limits.
  if (readViewportSize(editUnits(control(toolbar, kViewportWidthId), widthText),
                       editUnits(control(toolbar, kViewportHeightId), heightText), width, height)) {
    actionsOf(view).setSize(view, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  } else {
    (void)showToast("响应式预览", "宽度和高度应介于 120 和 2400 之间。");
  }
}

// Meant to run before the message is dispatched: true means the key has been used up, false leaves
// it to normal handling. Combinations with Ctrl are left alone.
bool handleViewportKey(MSG& message) {
  if (message.message != WM_KEYDOWN || GetKeyState(VK_CONTROL) < 0) return false;
  const WPARAM key = message.wParam;
  if (key != VK_TAB && key != VK_RETURN && key != VK_ESCAPE) return false;
  HWND target = message.hwnd;
  HWND toolbar = target != nullptr ? GetParent(target) : nullptr;
  wchar_t className[64] = {};
  // The key belongs to a toolbar only if the focused window's parent has the toolbar's class; the
  // user data must not be read as a view for any other window.
  if (toolbar == nullptr || GetClassNameW(toolbar, className, 64) == 0 ||
      std::wcscmp(className, kViewportToolbarClassName) != 0) {
    return false;
  }
  // While the preset list is open, Enter and Escape belong to it, for choosing or closing.
  if (SendMessageW(control(toolbar, kViewportPresetsId), CB_GETDROPPEDSTATE, 0, 0) != 0) return false;
  EngineView* view = viewOfToolbar(toolbar);
  if (view == nullptr) return false;
  const int id = GetDlgCtrlID(target);
  switch (key) {
    case VK_TAB: {
      // Shift goes backwards; the search wraps around at either end.
      HWND next = GetNextDlgTabItem(toolbar, target, GetKeyState(VK_SHIFT) < 0 ? TRUE : FALSE);
      if (next != nullptr) SetFocus(next);
      return true;
    }
    case VK_RETURN:
      // Outside a dialog's message loop Enter does not press a focused button, so the click is
      // sent by hand.
      if (id == kViewportApplyId || id == kViewportRotateId || id == kViewportCloseId || id == kViewportFitId) {
        pressButton(toolbar, target);
        return true;
      }
      if (id == kViewportWidthId || id == kViewportHeightId) {
        applyViewportFields(view);
        return true;
      }
      // On the preset list Enter is left to the control.
      return false;
    // Only Escape is left here, since other keys were turned away above. It closes the preview
    // from any control of the toolbar.
    default:
      actionsOf(view).close(view, true);
      return true;
  }
}

}  // namespace vell
