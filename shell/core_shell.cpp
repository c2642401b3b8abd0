/*
 * Applies the core's requests to the native windows: repaints, address and status text, blank-tab
 * mode, focus and the choice of GDI painting. The functions share the shell state and mostly
 * tolerate windows that do not exist yet. Visible changes go through invalidation, so the drawing
 * happens in a later paint. A second part appends tab-separated trace lines to a file when an
 * environment variable names one.
 */
#include "shell/core_shell.h"

#include <cstdio>
#include <cwchar>

#include "common/text.h"
#include "shell/address_suggestions.h"
#include "shell/chrome_paint.h"
#include "shell/main_window.h"
#include "shell/main_window_state.h"
#include "shell/platform.h"
#include "shell/shell_state.h"

namespace vell {
namespace {

// The copy supplies the NUL that a view may lack. Text too long for it, or not convertible, gives
// false.
bool toWide(std::string_view text, wchar_t* out, std::size_t capacity) {
  FixedText<16383> copy;
  return copy.assign(text) && utf8ToWide(copy.c_str(), out, capacity);
}

void showWithoutActivation(HWND window, bool show) {
  if (window != nullptr) ShowWindow(window, show ? SW_SHOWNOACTIVATE : SW_HIDE);
}

}  // namespace

void repaintChromeInShell() {
  ShellState& state = shellState();
  if (state.mainWindow != nullptr) InvalidateRect(state.mainWindow, nullptr, FALSE);
  if (!state.gdiChrome && state.chromeWindow != nullptr) InvalidateRect(state.chromeWindow, nullptr, FALSE);
}

void setAddressTextInShell(std::string_view address, bool force) {
  ShellState& state = shellState();
  HWND box = state.addressBox;
  // An update must not overwrite what the user is typing, so a focused box is changed only when
  // forced.
  if (box == nullptr || (GetFocus() == box && !force)) return;
  wchar_t wide[4096];
  if (!toWide(address, wide, 4096)) return;
  if (force) hideAddressSuggestions();
  wchar_t current[4096];
  int length = GetWindowTextW(box, current, 4096);
  // Setting equal text again would still reset the caret and selection.
  if (length >= 0 && std::wcscmp(current, wide) == 0) return;
  // The edit control reports the change during SetWindowTextW; the flag marks it as made by the
  // program, not typed.
  state.settingAddressText = 1;
  SetWindowTextW(box, wide);
  state.settingAddressText = 0;
}

void setContentStatusTextInShell(std::string_view text) {
  ShellState& state = shellState();
  if (!toWide(text, state.statusText, sizeof state.statusText / sizeof state.statusText[0])) {
    // Text that cannot be converted shows as empty rather than partly written.
    state.statusText[0] = L'\0';
  }
  if (state.contentWindow != nullptr) InvalidateRect(state.contentWindow, nullptr, TRUE);
}

void setBlankTabModeInShell(ShellWiring& wiring, bool on) {
  if (on) leaveFullScreen(wiring);
  ShellState& state = shellState();
  // Windows and the blank-tab address text change only on a real switch, so repeating the current
  // mode keeps what was typed there.
  if (on && !state.blankTabMode) {
    state.blankTabMode = 1;
    if (state.blankTabAddressBox != nullptr) SetWindowTextW(state.blankTabAddressBox, L"");
    showWithoutActivation(state.contentWindow, false);
    showWithoutActivation(state.blankTabAddressBox, true);
  } else if (!on && state.blankTabMode) {
    state.blankTabMode = 0;
    showWithoutActivation(state.contentWindow, true);
    showWithoutActivation(state.blankTabAddressBox, false);
  }
  repaintChromeInShell();
}

void focusAddressBoxInShell(ShellWiring& wiring) {
  leaveFullScreen(wiring);
  HWND box = shellState().addressBox;
  if (box == nullptr) return;
  SetFocus(box);
  // The range 0 to -1 selects the whole text, so typing replaces it.
  SendMessageW(box, EM_SETSEL, 0, -1);
}

void setGdiChromeInShell(bool on) {
  ShellState& state = shellState();
  state.gdiChrome = on ? 1 : 0;
  if (on) releaseChromeSurfaces();
  showWithoutActivation(state.chromeWindow, !on);
  repaintChromeInShell();
}

namespace {

// Several processes may write at once (a second start beside the running
// one), so the file is shared for writing and each line is one append.
void appendTraceLine(FixedText<16383>& line) {
  wchar_t path[kWideUnits];
  DWORD length = GetEnvironmentVariableW(L"VELL_TEST_CORE_LOG", path, kWideUnits);
  // Zero means the variable is unset or empty, which turns tracing off. A length of kWideUnits or
  // more means the path did not fit.
  if (length == 0 || length >= kWideUnits || !line.append("\n")) return;
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line.c_str(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

void traceCoreCall(std::string_view name, std::string_view first) {
  FixedText<16383> line;
  // A line that does not fit is dropped whole, never written in part.
  if (line.assign(name) && line.append("\t") && line.append(first)) appendTraceLine(line);
}

void traceBrowserCommand(BrowserCommand command, std::uint64_t argument, const char* text) {
  // Ample room: at most 10 digits, a tab, 20 digits and the NUL, 32 in all.
  char numbers[48];
  std::snprintf(numbers, sizeof numbers, "%u\t%llu", static_cast<unsigned>(command),
                static_cast<unsigned long long>(argument));
  traceCoreCall("runBrowserCommand", numbers, cStringView(text));
}

void traceCoreCall(std::string_view name, std::string_view first, std::string_view second) {
  FixedText<16383> line;
  if (line.assign(name) && line.append("\t") && line.append(first) && line.append("\t") && line.append(second)) {
    appendTraceLine(line);
  }
}

}  // namespace vell
