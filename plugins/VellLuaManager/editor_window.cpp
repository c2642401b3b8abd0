// The script editor window: a drop-down of the installed scripts, the source
// in a multi-line edit, the script actions and a status line. Enable,
// disable and remove run on one worker thread at a time; while it runs the
// window sends no request, takes no command and does not close.
#include <windows.h>

#include <commdlg.h>

#include <atomic>
#include <cstring>

#include "common/utf.h"
#include "plugins/VellLuaManager/editor_layout.h"
#include "plugins/VellLuaManager/editor_window.h"

namespace vell::plugin {
namespace {

// The ids must stay consecutive from 101 to 109: control() indexes its array with id - 100,
// createEditorFonts loops from kList to kStatus, and onCommand tests a range.
constexpr int kList = 101;
constexpr int kOpenSource = 102;
constexpr int kImport = 103;
constexpr int kSource = 104;
constexpr int kSave = 105;
constexpr int kEnable = 106;
constexpr int kRemove = 107;
constexpr int kLastError = 108;
constexpr int kStatus = 109;
// Messages from WM_APP up are free for a program's own use, so this one does not collide with a
// system message.
constexpr UINT kWorkerDone = WM_APP + 1;
// Counted in UTF-16 units with the added carriage returns. A source of 16384 line feeds doubles to
// exactly this length when it is shown.
constexpr int kEditLimit = 32768;
// One byte more than is allowed, so that a file that is too large shows itself without being read
// to its end.
constexpr DWORD kImportReadBytes = kMaxImportBytes + 1;
constexpr wchar_t kClassName[] = L"VellLuaEditor";
constexpr wchar_t kTitle[] = L"Lua 脚本编辑器";
constexpr wchar_t kDiscardQuestion[] = L"丢弃未保存的源码改动？";

struct Colours {
  COLORREF window;
  COLORREF edit;
  COLORREF text;
};
constexpr Colours kDark = {RGB(25, 28, 35), RGB(37, 39, 47), RGB(233, 235, 242)};
constexpr Colours kLight = {RGB(242, 244, 249), RGB(255, 255, 255), RGB(20, 22, 29)};

// What the worker needs to know, filled in on the window thread before the worker is created.
struct WorkerParams {
  HWND window = nullptr;
  int control = 0;
  int selection = -1;
};

// One editor per process; the window procedure reaches it here.
struct EditorState {
  // Borrowed from the caller of runLuaEditorWindow, not owned.
  LuaManager* manager = nullptr;
  HWND window = nullptr;
  HWND controls[10] = {};  // by id - 100
  UINT dpi = 96;
  Colours colours = kLight;
  HFONT uiFont = nullptr;
  HFONT editFont = nullptr;
  HBRUSH windowBrush = nullptr;
  HBRUSH editBrush = nullptr;
  // Set by the user's edits, cleared when a source is opened, saved or removed; while it is set,
  // opening another script or closing the window asks first.
  bool dirty = false;
  // Set while the program itself replaces the source, so that a change notice arriving then is not
  // taken for a user's edit.
  bool settingText = false;
  // True from the start of a worker until the window thread has handled its end.
  std::atomic<bool> busy{false};
  WorkerParams worker;
};
EditorState gEditor;

HWND control(int id) { return gEditor.controls[id - 100]; }

// UTF-8 text of the program's own or the manager's into a wide buffer.
bool widen(std::string_view text, wchar_t* out, std::size_t capacity) {
  // wchar_t has 16 bits on Windows, so the buffer can take UTF-16 units directly.
  return utf8ToUtf16(text, reinterpret_cast<char16_t*>(out), capacity).ok();
}

void setControlText(int id, std::string_view text) {
  wchar_t wide[512];
  // A text that does not convert into 512 units leaves the control with its former text.
  if (widen(text, wide, 512)) SetWindowTextW(control(id), wide);
}

void showStatus() {
  // The status can change before the window exists, while its controls are being created, or after
  // it has closed; in those cases there is nothing to update.
  if (gEditor.window == nullptr || control(kStatus) == nullptr) return;
  wchar_t text[kStatusUnits];
  const std::u16string_view status = gEditor.manager->statusText();
  // The view carries no terminator, so the text is copied and ended by hand. The status must be
  // shorter than kStatusUnits to leave room for that.
  std::memcpy(text, status.data(), status.size() * sizeof(wchar_t));
  text[status.size()] = L'\0';
  SetWindowTextW(control(kStatus), text);
}

UINT windowDpi(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Looked up at run time, once, because older Windows versions do not export this function and a
  // direct import would keep the program from starting there. Without it the DPI counts as 96.
  static const auto getDpi = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  const UINT dpi = getDpi != nullptr ? getDpi(window) : 0;
  return dpi == 0 ? 96 : dpi;
}

// Has to run before the first window is created, since the process's DPI awareness can no longer
// be changed afterwards. On systems without the function nothing is declared.
void declareDpiAwareness() {
  using SetContextFn = BOOL(WINAPI*)(HANDLE);
  const auto setContext = reinterpret_cast<SetContextFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
  if (setContext != nullptr) setContext(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)));
}

HFONT makeFont(int height, const wchar_t* face) {
  // A negative height asks for the height of the characters; a positive one would mean the whole
  // cell, with its internal leading, and give smaller letters.
  return CreateFontW(-height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, face);
}

// Runs at creation and again at each DPI change. gEditor.dpi must hold the new value before the
// call, and the controls must exist, because each of them is sent its font here.
void createEditorFonts() {
  const EditorMetrics metrics = editorMetrics(gEditor.dpi);
  if (gEditor.uiFont != nullptr) DeleteObject(gEditor.uiFont);
  if (gEditor.editFont != nullptr) DeleteObject(gEditor.editFont);
  gEditor.uiFont = makeFont(metrics.uiFontHeight, L"Segoe UI");
  gEditor.editFont = makeFont(metrics.editFontHeight, L"Consolas");
  for (int id = kList; id <= kStatus; ++id) {
    SendMessageW(control(id), WM_SETFONT, reinterpret_cast<WPARAM>(id == kSource ? gEditor.editFont : gEditor.uiFont),
                 TRUE);
  }
}

void place(int id, const ControlRect& rect) {
  MoveWindow(control(id), rect.x, rect.y, rect.width, rect.height, TRUE);
}

void layoutControls() {
  if (control(kSource) == nullptr) return;
  RECT client;
  GetClientRect(gEditor.window, &client);
  // A client rectangle starts at 0,0, so right and bottom are its width and height.
  const EditorLayout layout = layoutEditor(client.right, client.bottom, gEditor.dpi);
  place(kList, layout.list);
  place(kOpenSource, layout.openSource);
  place(kImport, layout.importScript);
  place(kRemove, layout.removeScript);
  place(kSource, layout.source);
  place(kStatus, layout.status);
  place(kLastError, layout.lastError);
  place(kEnable, layout.enable);
  place(kSave, layout.save);
}

int listSelection() {
  const LRESULT selection = SendMessageW(control(kList), CB_GETCURSEL, 0, 0);
  return selection == CB_ERR ? -1 : static_cast<int>(selection);
}

// Rebuilds the list from the manager and selects the wanted index, moved into range. With three
// scripts, 5 selects 2 and -1 selects 0; with none, -1 clears the selection. This lets a caller
// pass the old index after a removal. Selecting this way sends no notification, so no source is
// opened by it.
void fillScriptList(int index) {
  LuaManager& manager = *gEditor.manager;
  SendMessageW(control(kList), CB_RESETCONTENT, 0, 0);
  const std::size_t count = manager.getScriptCount();
  for (std::size_t i = 0; i < count; ++i) {
    char label[kScriptLabelBytes];
    wchar_t wide[kScriptLabelBytes];
    // A label that does not convert is added blank, not left out, so that list positions stay
    // equal to the manager's script indexes.
    if (!widen(manager.formatScriptLabel(i, label), wide, kScriptLabelBytes)) wide[0] = L'\0';
    SendMessageW(control(kList), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide));
  }
  int selected = -1;
  if (count > 0) selected = index < 0 ? 0 : (index >= static_cast<int>(count) ? static_cast<int>(count) - 1 : index);
  SendMessageW(control(kList), CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  const BOOL any = count > 0;
  EnableWindow(control(kList), any);
  EnableWindow(control(kOpenSource), any);
  EnableWindow(control(kRemove), any);
}

void setEditorEnabled(bool enable) {
  // These controls act on the open script and are of use only while there is one.
  for (const int id : {kSource, kSave, kEnable, kLastError}) EnableWindow(control(id), enable);
  setControlText(kEnable, enable && gEditor.manager->isSelectedScriptEnabled() ? "停用脚本" : "启用脚本");
}

// Puts the list back on the open script when a switch to another one did not take place.
void selectOpenScript() {
  const auto open = gEditor.manager->openScript();
  if (open) SendMessageW(control(kList), CB_SETCURSEL, *open, 0);
}

bool askDiscard() {
  // "No" is the default button, so pressing Enter without reading keeps the edits.
  return MessageBoxW(gEditor.window, kDiscardQuestion, kTitle, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void openScriptSource() {
  LuaManager& manager = *gEditor.manager;
  const int selection = listSelection();
  // Choosing the script that is already open does nothing; reading it again would throw away the
  // edits.
  if (selection < 0 || (manager.openScript() && *manager.openScript() == static_cast<std::size_t>(selection))) return;
  if (gEditor.dirty && !askDiscard()) {
    selectOpenScript();
    return;
  }
  // The three static buffers are too large to put on the stack lightly. They are shared between
  // calls, so this function must stay on the window thread.
  static char source[kMaxSourceBytes];
  const auto read = manager.readSourceBase64(static_cast<std::size_t>(selection), source);
  if (!read) {
    selectOpenScript();
    return;
  }
  // UTF-8 never needs more UTF-16 units than it has bytes; the extra unit is for the terminator.
  static wchar_t wide[kMaxSourceBytes + 1];
  const Result<std::size_t> units = utf8ToUtf16(*read, reinterpret_cast<char16_t*>(wide), kMaxSourceBytes + 1);
  if (!units.ok()) return;
  // Doubled for the worst case, a text of line feeds alone, where each one gains a carriage
  // return.
  static wchar_t shown[2 * kMaxSourceBytes + 1];
  const std::size_t length =
      insertCarriageReturns({reinterpret_cast<const char16_t*>(wide), *units}, reinterpret_cast<char16_t*>(shown));
  shown[length] = L'\0';
  gEditor.settingText = true;
  SetWindowTextW(control(kSource), shown);
  gEditor.settingText = false;
  // The manager's open script changes only after the new text is in the control, so a failed read
  // or conversion leaves the former script open with its text.
  manager.setOpenScript(static_cast<std::size_t>(selection));
  gEditor.dirty = false;
  setEditorEnabled(true);
  SetFocus(control(kSource));
  manager.setStatusText("编辑 Lua 源码，Ctrl+S 保存并重载。");
}

void saveAndReloadScript() {
  LuaManager& manager = *gEditor.manager;
  if (!manager.openScript()) return;
  const int length = GetWindowTextLengthW(control(kSource));
  // The limit set on the control holds back typing and pasting but not text set by the program, so
  // the length is tested again before copying.
  if (length > kEditLimit) {
    manager.setStatusText("脚本超过 16 KiB。");
    return;
  }
  static wchar_t text[kEditLimit + 1];
  const int copied = GetWindowTextW(control(kSource), text, kEditLimit + 1);
  // One UTF-16 unit needs at most three bytes of UTF-8: a surrogate pair takes four, but for two
  // units.
  static char utf8[kEditLimit * 3 + 1];
  const Result<std::size_t> size =
      utf16ToUtf8({reinterpret_cast<const char16_t*>(text), static_cast<std::size_t>(copied)}, utf8, sizeof utf8);
  if (!size.ok() || *size == 0 || *size > kMaxSourceBytes) {
    manager.setStatusText("脚本内容为空、编码无效或超过 16 KiB。");
    return;
  }
  // On failure the text stays in the control and dirty stays set, so the user can correct it and
  // save again.
  if (!manager.updateScriptSource({utf8, *size})) return;
  gEditor.dirty = false;
  // The new source may change the script's label, so the list is built again with the same script
  // selected.
  fillScriptList(static_cast<int>(*manager.openScript()));
  setEditorEnabled(true);
}

void importScriptFile() {
  LuaManager& manager = *gEditor.manager;
  wchar_t path[2048] = {};
  OPENFILENAMEW dialog = {};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = gEditor.window;
  // The filter is a list of name and pattern pairs, each ended by a NUL, with one more NUL after
  // the last.
  dialog.lpstrFilter = L"Lua 用户脚本 (*.lua)\0*.lua\0\0";
  dialog.lpstrFile = path;
  dialog.nMaxFile = 2048;
  dialog.lpstrTitle = L"导入 Lua 用户脚本";
  // OFN_NOCHANGEDIR keeps the dialog from leaving the process in the folder the user browsed to.
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  // A cancelled dialog ends the import without a status text.
  if (!GetOpenFileNameW(&dialog)) return;
  const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    manager.setStatusText("无法读取脚本文件。");
    return;
  }
  static char bytes[kImportReadBytes];
  DWORD total = 0;
  bool readOk = true;
  // One read may return less than was asked for, so reading goes on until the end of the file,
  // where got is 0, or until the buffer is full, which means the file is too large.
  while (total < kImportReadBytes) {
    DWORD got = 0;
    if (!ReadFile(file, bytes + total, kImportReadBytes - total, &got, nullptr)) {
      readOk = false;
      break;
    }
    if (got == 0) break;
    total += got;
  }
  CloseHandle(file);
  if (!readOk || total == 0 || total > kMaxImportBytes) {
    manager.setStatusText("请选择 16 KiB 以内的 UTF-8 Lua 文件。");
    return;
  }
  if (!manager.installScript({bytes, total})) return;
  // Selects the last entry as the new script: with three scripts after the import, index 2.
  fillScriptList(static_cast<int>(manager.getScriptCount()) - 1);
  // Unsaved edits are kept: the import is listed, but the list goes back to the script being
  // edited.
  if (gEditor.dirty) {
    selectOpenScript();
    return;
  }
  openScriptSource();
  // Comes after openScriptSource, which sets a status text of its own that would otherwise replace
  // this one.
  manager.setStatusText("已导入。启用前需要确认网站范围。");
}

DWORD WINAPI scriptWorkerThread(void*) {
  const WorkerParams params = gEditor.worker;
  LuaManager& manager = *gEditor.manager;
  // Removal acts on the list's selection as it was when the worker started; the other action takes
  // no index and leaves the choice of script to the manager.
  const bool done = params.control == kRemove ? manager.removeScript(static_cast<std::size_t>(params.selection))
                                              : manager.setScriptEnabled();
  // Posted, not sent, so the worker does not wait for the window. Re-enabling the controls and
  // refilling the list are left to onWorkerDone on the window thread.
  PostMessageW(params.window, kWorkerDone, static_cast<WPARAM>(params.control), done ? 1 : 0);
  return 0;
}

// Marks the editor busy, locks the controls and hands the request to a new thread. Enabling needs
// an open script; removing needs only a selection.
void startScriptWorker(int id) {
  LuaManager& manager = *gEditor.manager;
  const int selection = listSelection();
  if (selection < 0 || (id == kEnable && !manager.openScript())) return;
  gEditor.busy.store(true, std::memory_order_release);
  for (const int each : {kList, kOpenSource, kImport, kRemove, kSave, kEnable, kLastError, kSource}) {
    EnableWindow(control(each), FALSE);
  }
  // Must be complete before CreateThread, because the worker copies it as its first step.
  gEditor.worker = {gEditor.window, id, selection};
  const HANDLE thread = CreateThread(nullptr, 0, scriptWorkerThread, nullptr, 0, nullptr);
  if (thread != nullptr) {
    // Closing the handle does not stop the thread; its end is reported through kWorkerDone.
    CloseHandle(thread);
    return;
  }
  // No worker means no kWorkerDone message, so the busy flag and the controls are restored here,
  // much as onWorkerDone does.
  manager.setStatusText("无法处理脚本请求。");
  gEditor.busy.store(false, std::memory_order_release);
  EnableWindow(control(kImport), TRUE);
  fillScriptList(listSelection());
  setEditorEnabled(manager.openScript().has_value());
}

void onWorkerDone(WPARAM id, LPARAM success) {
  // A completion message that arrives while no worker is recorded is ignored.
  if (!gEditor.busy.load(std::memory_order_acquire)) return;
  LuaManager& manager = *gEditor.manager;
  const int selection = listSelection();
  // Once a script is removed its text must go too, and clearing dirty prevents a question about
  // edits to a script that no longer exists.
  if (id == kRemove && success == 1) {
    gEditor.dirty = false;
    gEditor.settingText = true;
    SetWindowTextW(control(kSource), L"");
    gEditor.settingText = false;
  }
  gEditor.busy.store(false, std::memory_order_release);
  EnableWindow(control(kImport), TRUE);
  // The old index is moved into range: after removing the last of three scripts, 2 becomes 1.
  fillScriptList(selection);
  setEditorEnabled(manager.openScript().has_value());
}

void onCommand(int id, int notification) {
  // The range leaves out the status line and also the ids 1 and 2, which dialog key handling sends
  // for Enter and Escape.
  if (gEditor.busy.load(std::memory_order_acquire) || id < kList || id > kLastError) return;
  switch (id) {
    case kList:
      // Sent when the user has settled on an entry, not while moving through the open list.
      if (notification == CBN_SELENDOK) openScriptSource();
      break;
    case kOpenSource: openScriptSource(); break;
    case kImport: importScriptFile(); break;
    case kSource:
      if (notification == EN_CHANGE && gEditor.manager->openScript() && !gEditor.settingText) gEditor.dirty = true;
      break;
    case kSave: saveAndReloadScript(); break;
    case kLastError: gEditor.manager->showLastRunError(); break;
    case kEnable:
    case kRemove: startScriptWorker(id); break;
    default: break;
  }
}

struct ControlLayout {
  int id;
  const wchar_t* className;
  const wchar_t* text;
  DWORD style;
};

// The controls get a token size here and their real place from layoutControls. For a child window
// the menu argument carries the control id, which later comes back in WM_COMMAND.
bool createControls(HWND window) {
  const ControlLayout controls[] = {
      {kList, L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
      {kOpenSource, L"BUTTON", L"打开源码", BS_PUSHBUTTON | WS_TABSTOP},
      {kImport, L"BUTTON", L"导入脚本…", BS_PUSHBUTTON | WS_TABSTOP},
      {kRemove, L"BUTTON", L"移除脚本…", BS_PUSHBUTTON | WS_TABSTOP},
      {kSource, L"EDIT", L"", ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP},
      {kSave, L"BUTTON", L"保存并重载", BS_PUSHBUTTON | WS_TABSTOP},
      {kEnable, L"BUTTON", L"启用脚本", BS_PUSHBUTTON | WS_TABSTOP},
      {kLastError, L"BUTTON", L"查看运行错误", BS_PUSHBUTTON | WS_TABSTOP},
      {kStatus, L"STATIC", L"", SS_LEFT},
  };
  for (const ControlLayout& control : controls) {
    const HWND child =
        CreateWindowExW(0, control.className, control.text, WS_CHILD | WS_VISIBLE | control.style, 0, 0, 10, 10, window,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)), GetModuleHandleW(nullptr), nullptr);
    if (child == nullptr) return false;
    gEditor.controls[control.id - 100] = child;
  }
  return true;
}

bool onCreate(HWND window) {
  // Stored here because CreateWindowExW has not returned yet, and showStatus and layoutControls
  // already need the handle during creation.
  gEditor.window = window;
  gEditor.dpi = windowDpi(window);
  if (!createControls(window)) return false;
  SendMessageW(control(kSource), EM_SETLIMITTEXT, kEditLimit, 0);
  fillScriptList(0);
  for (const int id : {kSource, kSave, kEnable, kLastError}) EnableWindow(control(id), FALSE);
  setControlText(kEnable, "启用脚本");
  gEditor.manager->setStatusText(gEditor.manager->getScriptCount() > 0 ? "选择一个已安装的 Lua 用户脚本。"
                                                                         : "导入 .lua 文件后可查看和编辑源码。");
  createEditorFonts();
  layoutControls();
  return true;
}

// Text colour and background colour cover the letters, and the returned brush fills the rest, so
// the two backgrounds must match. A disabled edit control reports as a static one, which is why
// the source is recognised by its handle and not by the message.
LRESULT colourControl(HDC dc, HWND child) {
  const bool edit = child == control(kSource);
  SetTextColor(dc, gEditor.colours.text);
  SetBkColor(dc, edit ? gEditor.colours.edit : gEditor.colours.window);
  return reinterpret_cast<LRESULT>(edit ? gEditor.editBrush : gEditor.windowBrush);
}

LRESULT CALLBACK luaEditorWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // Returning -1 destroys the window and makes CreateWindowExW return null, which
    // runLuaEditorWindow reports as false.
    case WM_CREATE: return onCreate(window) ? 0 : -1;
    case WM_SIZE: layoutControls(); return 0;
    // This message first arrives before WM_CREATE, when gEditor.dpi still holds its initial 96.
    case WM_GETMINMAXINFO: {
      const EditorMetrics metrics = editorMetrics(gEditor.dpi);
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      info->ptMinTrackSize = {metrics.minWidth, metrics.minHeight};
      return 0;
    }
    case 0x02E0: {  // WM_DPICHANGED
      // The DPI is stored first, because the fonts and the layout run by the resize below both
      // read it.
      gEditor.dpi = HIWORD(wParam) == 0 ? 96 : HIWORD(wParam);
      createEditorFonts();
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
      return colourControl(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_COMMAND: onCommand(LOWORD(wParam), HIWORD(wParam)); return 0;
    case kWorkerDone: onWorkerDone(wParam, lParam); return 0;
    case WM_CLOSE:
      // The worker still uses the manager and posts to this window, so closing waits until it has
      // ended.
      if (gEditor.busy.load(std::memory_order_acquire)) return 0;
      if (gEditor.dirty && !askDiscard()) return 0;
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      // Ends the message loop in runLuaEditorWindow.
      PostQuitMessage(0);
      return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

// Creates the window and runs its message loop until it closes. Returns false only if the window
// could not be created; the manager must outlive the call.
bool runLuaEditorWindow(LuaManager& manager, std::uint64_t ownerHandle, bool dark) {
  gEditor.manager = &manager;
  gEditor.colours = dark ? kDark : kLight;
  gEditor.windowBrush = CreateSolidBrush(gEditor.colours.window);
  gEditor.editBrush = CreateSolidBrush(gEditor.colours.edit);
  declareDpiAwareness();
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = luaEditorWndProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hbrBackground = gEditor.windowBrush;
  windowClass.lpszClassName = kClassName;
  const HWND owner = reinterpret_cast<HWND>(static_cast<UINT_PTR>(ownerHandle));
  HWND window = nullptr;
  if (RegisterClassExW(&windowClass) != 0) {
    window = CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, kTitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                             CW_USEDEFAULT, CW_USEDEFAULT, 850, 630, owner != nullptr && IsWindow(owner) ? owner : nullptr,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  if (window == nullptr) {
    DeleteObject(gEditor.windowBrush);
    DeleteObject(gEditor.editBrush);
    return false;
  }
  ShowWindow(window, SW_SHOWNORMAL);
  showStatus();
  MSG message;
  // GetMessageW returns 0 for the quit message and -1 for an error, and both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Ctrl+S is caught ahead of the controls, so it works wherever the focus is. It is swallowed
    // even while a worker runs, when nothing is saved.
    if (message.message == WM_KEYDOWN && message.wParam == 'S' && GetKeyState(VK_CONTROL) < 0) {
      if (!gEditor.busy.load(std::memory_order_acquire)) saveAndReloadScript();
      continue;
    }
    // Handles keys such as Tab for moving between controls; a message it has processed must not be
    // dispatched again.
    if (IsDialogMessageW(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  for (HGDIOBJ object : {static_cast<HGDIOBJ>(gEditor.uiFont), static_cast<HGDIOBJ>(gEditor.editFont),
                         static_cast<HGDIOBJ>(gEditor.windowBrush), static_cast<HGDIOBJ>(gEditor.editBrush)}) {
    if (object != nullptr) DeleteObject(object);
  }
  // The array still holds the handles of destroyed controls, so this null is what keeps a later
  // showStatus from using them.
  gEditor.window = nullptr;
  return true;
}

class WindowEditor final : public ScriptEditor {
 public:
  bool runEditor(LuaManager& manager, std::uint64_t ownerWindow, bool dark) override {
    return runLuaEditorWindow(manager, ownerWindow, dark);
  }
  void statusChanged() override { showStatus(); }
};

}  // namespace

std::unique_ptr<ScriptEditor> makeScriptEditor() { return std::make_unique<WindowEditor>(); }

}  // namespace vell::plugin
