/*
 * Builds, lays out and paints the browser's message windows from one in-memory template, with a
 * MessageDialog record holding the state of each window. The info window and the toast each reuse
 * a static record, while a modal call owns a heap record until its dialog returns. fillRecord
 * converts and checks the texts before the window that shows them is created or updated;
 * WM_INITDIALOG then ties record and window together and adds controls, fonts, colours and layout.
 * WM_DESTROY leads to forgetDialog, which frees the GDI objects and nulls the handles, so a null
 * window field means the record is not on screen.
 */
#include "shell/message_dialog.h"

#include <algorithm>
#include <cwchar>
#include <memory>

#include "common/display_text.h"
#include "shell/dialog_rules.h"
#include "shell/main_layout.h"
#include "shell/platform.h"
#include "shell/shell_state.h"
#include "shell/single_instance.h"

namespace vell {
namespace {

// The unit limits leave out the terminating null, so each array built from them has one element
// more.
constexpr std::size_t kTitleUnits = 255;
constexpr std::size_t kTextSourceUnits = 8191;
// Room for the worst case of setBodyText: 8191 bare line feeds become 8191 pairs, 2 * 8191 = 16382
// units, which still fits.
constexpr std::size_t kTextUnits = 16383;
constexpr std::size_t kOriginUnits = 319;
constexpr std::size_t kSanitisedBytes = 32768;
constexpr UINT_PTR kToastTimerId = 1;
constexpr UINT kToastMs = 2500;
constexpr UINT kSiteNotificationMs = 4000;

// State behind one dialog window, found again through DWLP_USER. The record owns its fonts and
// brush; a null control handle means that the mode has no such control or that the window is gone.
struct MessageDialog {
  DialogMode mode = DialogMode::Info;
  HWND window = nullptr;
  HWND textBox = nullptr;
  HWND primary = nullptr;
  HWND cancel = nullptr;
  HWND copy = nullptr;
  HFONT bodyFont = nullptr;
  HFONT titleFont = nullptr;
  HBRUSH background = nullptr;
  DialogColors colours = {};
  std::uint32_t dpi = 96;
  std::uint8_t needsScrollBar = 0;
  wchar_t title[kTitleUnits + 1] = {};
  wchar_t text[kTextUnits + 1] = {};
  // Filled by showSiteNotification alone; a non-empty origin selects the toast layout with a
  // separate origin line.
  wchar_t origin[kOriginUnits + 1] = {};
  void (*onClose)() = nullptr;
};

// With a single static record, a new toast takes over the window of one still showing instead of
// opening a second.
MessageDialog& toastRecord() {
  static MessageDialog toast;
  return toast;
}
MessageDialog& infoRecord() {
  static MessageDialog info;
  return info;
}

int px(const MessageDialog& record, int dip) { return scaleDip(dip, record.dpi); }

// ---- Texts ----

// The shown form of a UTF-8 text in UTF-16: control and formatting
// characters become spaces (line breaks kept when `lines`); false when the
// text is not valid UTF-8 or longer than `units`.
bool shownWide(std::string_view text, bool lines, wchar_t* out, std::size_t units) {
  const auto sanitised = std::make_unique<char[]>(kSanitisedBytes);
  std::size_t length = 0;
  sanitised[0] = '\0';
  const bool fits = lines ? appendDisplayLines(sanitised.get(), kSanitisedBytes, length, text)
                          : appendDisplayText(sanitised.get(), kSanitisedBytes, length, text);
  // The size passed is units + 1, so out must have room for the terminating null as well.
  return fits && utf8ToWide(sanitised.get(), out, units + 1);
}

// The body: at most 8,191 converted units, each bare line feed given a carriage return.
bool setBodyText(MessageDialog& record, std::string_view text) {
  auto converted = std::make_unique<wchar_t[]>(kTextSourceUnits + 1);
  // A toast has its line breaks turned into spaces, so the record's mode must be set before its
  // text.
  const bool lines = record.mode != DialogMode::Toast;
  if (!shownWide(text, lines, converted.get(), kTextSourceUnits)) return false;
  std::size_t length = 0;
  for (const wchar_t* unit = converted.get(); *unit != L'\0'; ++unit) {
    // A multiline EDIT control breaks lines at CR LF pairs. The text a, LF, b is therefore stored
    // as a, CR, LF, b, while an existing CR LF pair passes unchanged. The test for the first unit
    // keeps unit[-1] from reading before the buffer.
    if (*unit == L'\n' && (unit == converted.get() || unit[-1] != L'\r')) record.text[length++] = L'\r';
    record.text[length++] = *unit;
  }
  record.text[length] = L'\0';
  return true;
}

// All or nothing: both texts are converted into temporaries and copied only when both succeed, so
// a rejected text leaves the content of an open window as it was.
bool fillRecord(MessageDialog& record, std::string_view title, std::string_view text) {
  wchar_t wideTitle[kTitleUnits + 1];
  if (!shownWide(title, false, wideTitle, kTitleUnits)) return false;
  MessageDialog scratch;
  scratch.mode = record.mode;
  if (!setBodyText(scratch, text)) return false;
  std::wmemcpy(record.title, wideTitle, kTitleUnits + 1);
  std::wmemcpy(record.text, scratch.text, kTextUnits + 1);
  return true;
}

// ---- Resources ----

HFONT makeFont(int height, int weight) {
  // A negative height asks for the character height without the internal leading, rather than for
  // the cell height.
  return CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
}

void makeFonts(MessageDialog& record) {
  HFONT body = makeFont(px(record, 14), FW_NORMAL);
  HFONT title = makeFont(px(record, 18), FW_SEMIBOLD);
  if (record.bodyFont != nullptr) DeleteObject(record.bodyFont);
  if (record.titleFont != nullptr) DeleteObject(record.titleFont);
  record.bodyFont = body;
  record.titleFont = title;
  // The EDIT control uses the font handle without owning it, so it must be given the new font
  // whenever the old one is deleted.
  if (record.textBox != nullptr) SendMessageW(record.textBox, WM_SETFONT, reinterpret_cast<WPARAM>(body), TRUE);
}

// Colours and brush change together: the brush fills the window and the text box, while SetBkColor
// uses the surface colour behind the text, and a mismatch would show as patches.
void takeColours(MessageDialog& record) {
  record.colours = getDialogColors();
  HBRUSH brush = CreateSolidBrush(record.colours.surface);
  if (record.background != nullptr) DeleteObject(record.background);
  record.background = brush;
}

// The fields are nulled after the deletion because the static records are used again; makeFonts
// and takeColours would otherwise delete stale handles at the next opening.
void releaseResources(MessageDialog& record) {
  for (HGDIOBJ object : {static_cast<HGDIOBJ>(record.bodyFont), static_cast<HGDIOBJ>(record.titleFont),
                         static_cast<HGDIOBJ>(record.background)}) {
    if (object != nullptr) DeleteObject(object);
  }
  record.bodyFont = nullptr;
  record.titleFont = nullptr;
  record.background = nullptr;
}

// ---- Layout ----

PixelRect pixelRect(const RECT& rect) {
  return PixelRect{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

// The rectangle the layout is placed against: the one suggested by a DPI change if given, else the
// main window, else the dialog's own rectangle.
PixelRect anchorRect(HWND dialog, const RECT* suggested) {
  RECT rect = {};
  if (suggested != nullptr) return pixelRect(*suggested);
  HWND main = shellState().mainWindow;
  if (main == nullptr || !GetWindowRect(main, &rect)) GetWindowRect(dialog, &rect);
  return pixelRect(rect);
}

PixelRect workAreaNear(const PixelRect& anchor) {
  RECT rect = {anchor.left, anchor.top, anchor.left + anchor.width, anchor.top + anchor.height};
  MONITORINFO information = {};
  information.cbSize = sizeof information;
  // If the monitor cannot be queried, the primary monitor's work area takes its place.
  if (!GetMonitorInfoW(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST), &information)) {
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &information.rcWork, 0);
  }
  return pixelRect(information.rcWork);
}

void setRoundedRegion(const MessageDialog& record, int width, int height) {
  const int corner = px(record, 16);
  // A region excludes its right and bottom edges, hence the extra pixel. Once SetWindowRgn
  // succeeds the system owns the region, so it is deleted here only after a failure.
  HRGN region = CreateRoundRectRgn(0, 0, width + 1, height + 1, corner, corner);
  if (region != nullptr && SetWindowRgn(record.window, region, TRUE) == 0) DeleteObject(region);
}

// Accepts null because some modes lack a control, such as Cancel outside a confirmation.
void place(HWND child, const PixelRect& rect) {
  if (child != nullptr)
    SetWindowPos(child, nullptr, rect.left, rect.top, rect.width, rect.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

int measureText(const MessageDialog& record, int width) {
  HDC dc = GetDC(record.window);
  HGDIOBJ old = SelectObject(dc, record.bodyFont);
  RECT box = {0, 0, std::max(width, 1), 0};
  // DT_CALCRECT draws nothing and only extends the box downwards to the needed height.
  // DT_EDITCONTROL makes the wrapping follow that of an edit control, and DT_NOPREFIX keeps
  // ampersands as ordinary characters.
  DrawTextW(dc, record.text, -1, &box, DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(record.window, dc);
  return box.bottom - box.top;
}

// Places the window and its children from the anchor, the work area and the DPI. The fonts must
// exist first, since the height of the body is measured with bodyFont. A toast has no children and
// returns early.
void layoutMessageDialog(MessageDialog& record, const RECT* suggested = nullptr) {
  const PixelRect anchor = anchorRect(record.window, suggested);
  const PixelRect work = workAreaNear(anchor);
  if (record.mode == DialogMode::Toast) {
    const PixelRect toast = computeToastRect(anchor, work, record.dpi, record.origin[0] != L'\0');
    SetWindowPos(record.window, nullptr, toast.left, toast.top, toast.width, toast.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    setRoundedRegion(record, toast.width, toast.height);
    return;
  }
  DialogGeometryInput input;
  input.anchor = anchor;
  input.work = work;
  input.dpi = record.dpi;
  input.textUnits = std::wcslen(record.text);
  // The wrap width is worked out from the input filled so far, so the anchor, work area and DPI
  // have to be set before this line; the measured height then completes the input.
  input.textHeight = measureText(record, dialogTextWrapWidth(input));
  const DialogGeometry geometry = computeDialogGeometry(input);
  record.needsScrollBar = geometry.needsScrollBar ? 1 : 0;
  SetWindowPos(record.window, nullptr, geometry.window.left, geometry.window.top, geometry.window.width,
               geometry.window.height, SWP_NOZORDER | SWP_NOACTIVATE);
  setRoundedRegion(record, geometry.window.width, geometry.window.height);
  place(record.textBox, geometry.textBox);
  if (record.textBox != nullptr) ShowScrollBar(record.textBox, SB_VERT, geometry.needsScrollBar);
  place(record.primary, geometry.primary);
  place(record.cancel, geometry.cancel);
  if (record.copy != nullptr) {
    place(record.copy, geometry.copy);
    ShowWindow(record.copy, geometry.showsCopy ? SW_SHOWNA : SW_HIDE);
  }
}

// ---- Painting ----

void drawRoundedBox(HDC dc, const RECT& box, int corner, COLORREF fill, COLORREF border) {
  HBRUSH brush = CreateSolidBrush(fill);
  HPEN pen = CreatePen(PS_SOLID, 1, border);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  RoundRect(dc, box.left, box.top, box.right, box.bottom, corner, corner);
  // The old objects go back into the device context first, because a pen or brush must not be
  // deleted while it is selected.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(brush);
  DeleteObject(pen);
}

void drawText(HDC dc, HFONT font, COLORREF colour, const wchar_t* text, RECT box, UINT format) {
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour);
  DrawTextW(dc, text, -1, &box, format | DT_NOPREFIX);
  SelectObject(dc, old);
}

// Draws the background, border and title for each mode. Only a toast has its body drawn here; in
// the other modes the EDIT child shows it.
void paintDialog(MessageDialog& record, HDC dc) {
  RECT client;
  GetClientRect(record.window, &client);
  FillRect(dc, &client, record.background);
  const int corner = px(record, 16);
  drawRoundedBox(dc, client, corner, record.colours.surface, record.colours.border);
  const int inset = px(record, 22);
  RECT titleBox = {inset, px(record, 17), client.right - inset, px(record, 42)};
  const COLORREF titleColour = record.mode == DialogMode::Message ? record.colours.danger : record.colours.text;
  drawText(dc, record.titleFont, titleColour, record.title, titleBox, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
  if (record.mode != DialogMode::Toast) return;
  // This row, 39 to 64 units down, has two uses: with an origin it holds the origin and the body
  // wraps from 68 downwards; without one it holds the toast's text, cut to a single line.
  RECT upper = {inset, px(record, 39), client.right - inset, px(record, 64)};
  if (record.origin[0] != L'\0') {
    drawText(dc, record.bodyFont, record.colours.secondaryText, record.origin, upper,
             DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    RECT body = {inset, px(record, 68), client.right - inset, client.bottom - px(record, 14)};
    drawText(dc, record.bodyFont, record.colours.text, record.text, body,
             DT_WORDBREAK | DT_END_ELLIPSIS | DT_EDITCONTROL);
  } else {
    drawText(dc, record.bodyFont, record.colours.secondaryText, record.text, upper,
             DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
  }
}

void drawDialogButton(MessageDialog& record, const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  // The rounded box leaves the corners of the button uncovered, so the whole rectangle first gets
  // the window's background.
  FillRect(dc, &item.rcItem, record.background);
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  const bool primary = item.hwndItem == record.primary;
  const DialogColors& c = record.colours;
  COLORREF fill = primary ? (pressed ? c.secondaryText : c.accent) : (pressed ? c.hover : c.control);
  COLORREF border = primary ? fill : c.border;
  drawRoundedBox(dc, item.rcItem, px(record, 9), fill, border);
  wchar_t caption[24] = {};
  GetWindowTextW(item.hwndItem, caption, 24);
  drawText(dc, record.bodyFont, primary ? c.textOnAccent : c.text, caption, item.rcItem,
           DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  if ((item.itemState & ODS_FOCUS) != 0) {
    RECT focus = item.rcItem;
    InflateRect(&focus, -4, -4);
    DrawFocusRect(dc, &focus);
  }
}

// ---- Life cycle ----

HWND createChild(MessageDialog& record, const wchar_t* className, const wchar_t* text, DWORD style, int id) {
  return CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, record.window,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

// A modal dialog must end through EndDialog, which hands the code to runModalDialog. The info
// window and the toast are modeless and are destroyed directly; the code is ignored for them.
void closeDialog(MessageDialog& record, int code) {
  if (record.mode == DialogMode::Confirm || record.mode == DialogMode::Message) {
    EndDialog(record.window, code);
  } else {
    DestroyWindow(record.window);
  }
}

bool createControls(MessageDialog& record) {
  if (record.mode == DialogMode::Toast) return true;
  record.textBox = createChild(record, L"EDIT", record.text,
                               WS_VSCROLL | WS_TABSTOP | ES_READONLY | ES_AUTOVSCROLL | ES_MULTILINE, kDialogTextBoxId);
  const DWORD button = BS_OWNERDRAW | WS_TABSTOP;
  // Cancel is created before Continue, which puts it earlier in the Tab order.
  if (record.mode == DialogMode::Confirm) {
    record.cancel = createChild(record, L"BUTTON", L"取消", button, kDialogCancelButtonId);
  }
  if (record.mode == DialogMode::Info)
    record.copy = createChild(record, L"BUTTON", L"复制", button, kDialogCopyButtonId);
  const bool confirm = record.mode == DialogMode::Confirm;
  record.primary = createChild(record, L"BUTTON", confirm ? L"继续" : L"关闭", button,
                               confirm ? kDialogContinueButtonId : kDialogCloseButtonId);
  // A missing Copy button is not counted as a failure, so later uses of record.copy test it for
  // null.
  return record.textBox != nullptr && record.primary != nullptr && (!confirm || record.cancel != nullptr);
}

// WM_INITDIALOG: false when a control could not be made (the dialog is then gone).
bool initialiseDialog(HWND dialog, MessageDialog& record) {
  // Stored before the controls are created, because messages they send to the dialog during
  // creation look the record up here. The procedure also requires record.window to match.
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&record));
  record.window = dialog;
  // Marks a modal dialog as open; runModalDialog refuses a second one until forgetDialog clears
  // the mark.
  if (record.mode == DialogMode::Confirm || record.mode == DialogMode::Message) shellState().openModalDialog = dialog;
  HWND owner = shellState().mainWindow;
  const UINT ownerDpi = owner != nullptr ? GetDpiForWindow(owner) : 0;
  record.dpi = ownerDpi != 0 ? ownerDpi : 96;
  // The dialog's own DPI wins over the owner's; 96 remains only when both queries give 0.
  const UINT ownDpi = GetDpiForWindow(dialog);
  if (ownDpi != 0) record.dpi = ownDpi;
  SetWindowTextW(dialog, record.title);
  if (record.mode == DialogMode::Toast) {
    SetWindowLongPtrW(dialog, GWL_EXSTYLE, GetWindowLongPtrW(dialog, GWL_EXSTYLE) | WS_EX_NOACTIVATE);
  }
  if (!createControls(record)) {
    // For a modeless window this destroys it at once, and WM_DESTROY nulls record.window. That is
    // why showInfoDialog and showToastFor test the field after creation.
    closeDialog(record, IDCANCEL);
    return false;
  }
  // Fonts come before the layout, which measures the body with them.
  makeFonts(record);
  takeColours(record);
  InvalidateRect(dialog, nullptr, TRUE);
  layoutMessageDialog(record);
  if (record.mode == DialogMode::Toast) return true;
  const bool confirm = record.mode == DialogMode::Confirm;
  // A confirmation takes Cancel as its default and gives it the focus, so pressing Enter straight
  // after it opens does not confirm.
  SendMessageW(dialog, DM_SETDEFID, confirm ? kDialogCancelButtonId : GetDlgCtrlID(record.primary), 0);
  SetFocus(record.cancel != nullptr ? record.cancel : record.primary);
  return true;
}

void forgetDialog(MessageDialog& record) {
  ShellState& state = shellState();
  if (state.openModalDialog == record.window) state.openModalDialog = nullptr;
  releaseResources(record);
  record.window = nullptr;
  record.textBox = nullptr;
  record.primary = nullptr;
  record.cancel = nullptr;
  record.copy = nullptr;
  // The callback runs last, when the handles are already null, and its pointer is cleared
  // beforehand so that it runs once per registration.
  if (record.onClose != nullptr) {
    void (*onClose)() = record.onClose;
    record.onClose = nullptr;
    onClose();
  }
}

void onCommand(MessageDialog& record, int id) {
  switch (id) {
    // IDOK has the value 1, the same as the Close button's id, and Esc arrives as IDCANCEL. All of
    // these end as a cancel.
    case IDOK:
    case IDCANCEL:
    case kDialogCancelButtonId:
      closeDialog(record, IDCANCEL);
      break;
    case kDialogContinueButtonId:
      if (record.mode == DialogMode::Confirm) closeDialog(record, kDialogContinueButtonId);
      break;
    case kDialogCopyButtonId:
      // The caption turns into the confirmation only after the clipboard call succeeded;
      // showInfoDialog restores it when the window gets new content.
      if (record.copy != nullptr && setClipboardText(record.window, record.text))
        SetWindowTextW(record.copy, L"已复制");
      break;
    default:
      break;
  }
}

// The low word carries the new DPI. Fonts are remade before the layout measures with them, and the
// suggested rectangle serves as the anchor, not as the final position.
void onDpiChanged(MessageDialog& record, WPARAM wParam, const RECT* suggested) {
  record.dpi = LOWORD(wParam) != 0 ? LOWORD(wParam) : 96;
  makeFonts(record);
  layoutMessageDialog(record, suggested);
  InvalidateRect(record.window, nullptr, TRUE);
}

// The in-memory template: a pop-up tool window clipping its children, no
// controls, menu, class, title or font; the layout sets the real size.
struct DialogTemplate {
  DLGTEMPLATE header;
  WORD menu;
  WORD windowClass;
  WORD title;
};

const DLGTEMPLATE* dialogTemplate() {
  // A dialog template must be aligned to a DWORD. The zeroed words behind the header stand for no
  // menu, the standard dialog class and an empty title.
  alignas(DWORD) static DialogTemplate dialog = {};
  dialog.header.style = WS_POPUP | WS_CLIPCHILDREN;
  dialog.header.dwExtendedStyle = WS_EX_TOOLWINDOW;
  dialog.header.cdit = 0;
  dialog.header.cx = 260;
  dialog.header.cy = 80;
  return &dialog.header;
}

// WM_INITDIALOG is handled before this returns, so the record is then already filled in, or
// cleared again if the controls failed.
HWND createModeless(MessageDialog& record) {
  return CreateDialogIndirectParamW(GetModuleHandleW(nullptr), dialogTemplate(), shellState().mainWindow,
                                    messageDialogProc, reinterpret_cast<LPARAM>(&record));
}

void repaintWithChildren(HWND window) {
  if (window != nullptr) RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

}  // namespace

DialogColors getDialogColors() {
  const ChromePalette& palette = *shellState().palette;
  auto colour = [&](PaletteColour role) { return static_cast<COLORREF>(gdiColour(palette[role])); };
  DialogColors colours;
  colours.surface = colour(PaletteColour::RaisedSurface);
  colours.control = colour(PaletteColour::ControlFill);
  colours.border = colour(PaletteColour::StrongBorder);
  colours.text = colour(PaletteColour::PrimaryText);
  colours.secondaryText = colour(PaletteColour::SecondaryText);
  colours.accent = colour(PaletteColour::Accent);
  // The palettes are compared by address, so the dark text on the accent is used only when the
  // active palette is the kDarkPalette object itself.
  colours.textOnAccent = &palette == &kDarkPalette ? gdiColour(0x10152D) : gdiColour(0xFFFFFF);
  colours.danger = colour(PaletteColour::Danger);
  colours.hover = colour(PaletteColour::HoverFill);
  return colours;
}

// WM_INITDIALOG receives the record in lParam; later messages find it through DWLP_USER. TRUE
// means handled and FALSE leaves the message to the dialog manager.
INT_PTR CALLBACK messageDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // The focus is placed by the initialisation itself.
    (void)initialiseDialog(dialog, *reinterpret_cast<MessageDialog*>(lParam));
    return FALSE;
  }
  auto* record = reinterpret_cast<MessageDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
  // Messages sent before WM_INITDIALOG or after forgetDialog have no matching record and get the
  // default handling.
  if (record == nullptr || record->window != dialog) return FALSE;
  switch (message) {
    case WM_ERASEBKGND:
      // Erasing is skipped because paintDialog fills the whole client area; erasing as well would
      // only add flicker.
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(dialog, &paint);
      paintDialog(*record, dc);
      EndPaint(dialog, &paint);
      return TRUE;
    }
    case WM_DRAWITEM:
      drawDialogButton(*record, *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_CTLCOLOREDIT:
    // A read-only EDIT control asks for its colours with the static message, not the edit one. The
    // brush returned here stays owned by the record.
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, record->colours.secondaryText);
      SetBkColor(dc, record->colours.surface);
      return reinterpret_cast<INT_PTR>(record->background);
    }
    case WM_COMMAND:
      onCommand(*record, LOWORD(wParam));
      return TRUE;
    case WM_CLOSE:
      closeDialog(*record, IDCANCEL);
      return TRUE;
    case WM_TIMER:
      if (wParam == kToastTimerId && record->mode == DialogMode::Toast) DestroyWindow(dialog);
      return TRUE;
    case WM_MOUSEACTIVATE:
      if (record->mode != DialogMode::Toast) return FALSE;
      // A dialog procedure passes this result through DWLP_MSGRESULT and returns TRUE; returning
      // MA_NOACTIVATE itself would not reach the system as the result.
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, MA_NOACTIVATE);
      return TRUE;
    case WM_DPICHANGED:
      onDpiChanged(*record, wParam, reinterpret_cast<const RECT*>(lParam));
      return TRUE;
    case WM_DESTROY:
      KillTimer(dialog, kToastTimerId);
      forgetDialog(*record);
      return TRUE;
    default:
      return FALSE;
  }
}

void showInfoDialog(std::string_view title, std::string_view text) {
  ShellState& state = shellState();
  MessageDialog& info = infoRecord();
  if (state.mainWindow == nullptr) return;
  info.mode = DialogMode::Info;
  if (!fillRecord(info, title, text)) return;
  // An open window keeps its place as the single info window: its texts are replaced, and the
  // layout runs again because the new body may need another height.
  if (info.window != nullptr) {
    SetWindowTextW(info.window, info.title);
    SetWindowTextW(info.textBox, info.text);
    if (info.copy != nullptr) SetWindowTextW(info.copy, L"复制");
    layoutMessageDialog(info);
    repaintWithChildren(info.window);
  } else if (createModeless(info) == nullptr) {
    return;
  }
  if (info.window == nullptr) return;
  HWND front = GetForegroundWindow();
  // The window takes the focus only if the browser or the info window is already in front and no
  // modal dialog is open; otherwise it appears without activation.
  const bool activate = state.openModalDialog == nullptr && (front == state.mainWindow || front == info.window);
  ShowWindow(info.window, activate ? SW_SHOW : SW_SHOWNA);
}

int runModalDialog(DialogMode mode, std::string_view title, std::string_view text) {
  ShellState& state = shellState();
  if (state.mainWindow == nullptr || state.openModalDialog != nullptr) return IDCANCEL;
  // The window holds a raw pointer to this record, which must therefore outlive
  // DialogBoxIndirectParamW; that call returns only after the dialog has ended.
  auto record = std::make_unique<MessageDialog>();
  record->mode = mode;
  if (!fillRecord(*record, title, text)) return IDCANCEL;
  MessageDialog& info = infoRecord();
  // An open info window with the same title gives way to the modal dialog.
  if (info.window != nullptr && std::wcscmp(info.title, record->title) == 0) DestroyWindow(info.window);
  const INT_PTR code = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialogTemplate(), state.mainWindow,
                                               messageDialogProc, reinterpret_cast<LPARAM>(record.get()));
  // Failure codes of the dialog call, such as -1, also become IDCANCEL, so an error is not taken
  // for the user's consent.
  return code == kDialogContinueButtonId ? kDialogContinueButtonId : IDCANCEL;
}

bool showConfirmDialog(std::string_view title, std::string_view text) {
  return runModalDialog(DialogMode::Confirm, title, text) == kDialogContinueButtonId;
}

void showMessageDialog(std::string_view text) { (void)runModalDialog(DialogMode::Message, "Vell Browser", text); }

// Uses toast.origin as it stands: showToast empties it beforehand and showSiteNotification fills
// it. If a toast is already open, its window is reused and only texts, layout and timer change.
bool showToastFor(std::string_view title, std::string_view text, UINT milliseconds) {
  ShellState& state = shellState();
  MessageDialog& toast = toastRecord();
  if (state.mainWindow == nullptr) return false;
  toast.mode = DialogMode::Toast;
  if (!fillRecord(toast, title, text)) return false;
  if (toast.window != nullptr) {
    SetWindowTextW(toast.window, toast.title);
  } else if (createModeless(toast) == nullptr || toast.window == nullptr) {
    return false;
  }
  layoutMessageDialog(toast);
  ShowWindow(toast.window, SW_SHOWNOACTIVATE);
  InvalidateRect(toast.window, nullptr, TRUE);
  // Setting the same timer id again restarts the countdown of a reused toast. Without a timer
  // nothing would close the toast on schedule, so it is destroyed and the call reports failure.
  if (SetTimer(toast.window, kToastTimerId, milliseconds, nullptr) == 0) {
    DestroyWindow(toast.window);
    return false;
  }
  return true;
}

bool showToast(std::string_view title, std::string_view text) {
  // Ends a showing notification, which runs its callback, and empties the origin so that the plain
  // toast is not drawn with it.
  closeSiteNotification();
  return showToastFor(title, text, kToastMs);
}

bool showSiteNotification(std::string_view origin, std::string_view text, void (*onClose)()) {
  // The previous notification must go before its origin is overwritten, so that its own callback
  // runs for it.
  closeSiteNotification();
  MessageDialog& toast = toastRecord();
  if (!shownWide(origin, false, toast.origin, kOriginUnits)) {
    toast.origin[0] = L'\0';
    return false;
  }
  if (!showToastFor("网站通知", text, kSiteNotificationMs)) {
    toast.origin[0] = L'\0';
    return false;
  }
  // Stored only after the toast is up: when this function returns false, the caller's callback has
  // not been kept and will not run.
  toast.onClose = onClose;
  return true;
}

// Leaves a plain toast alone, recognising a notification by its origin. DestroyWindow handles
// WM_DESTROY before it returns, so the callback has run by then. The origin is emptied even
// without a window, since a toast closed by its timer leaves it set.
void closeSiteNotification() {
  MessageDialog& toast = toastRecord();
  if (toast.window != nullptr && toast.origin[0] != L'\0') DestroyWindow(toast.window);
  toast.origin[0] = L'\0';
}

void refreshDialogColours() {
  for (MessageDialog* record : {&infoRecord(), &toastRecord()}) {
    // A closed record is skipped; it takes fresh colours at its next opening, and a brush made now
    // would serve no window.
    if (record->window == nullptr) continue;
    takeColours(*record);
    repaintWithChildren(record->window);
  }
}

void placeToast() {
  MessageDialog& toast = toastRecord();
  if (toast.window != nullptr) layoutMessageDialog(toast);
}

// True means that the dialog manager has consumed the message, for instance a Tab or Esc key, and
// the message loop must not dispatch it again. Modal dialogs run their own loop and do not need
// this.
bool routeDialogMessage(MSG& message) {
  HWND info = infoRecord().window;
  return info != nullptr && (message.hwnd == info || IsChild(info, message.hwnd)) && IsDialogMessageW(info, &message);
}

}  // namespace vell
