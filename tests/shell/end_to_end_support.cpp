/*
 * Drives the program's windows from another process with typed keys and window messages, and polls
 * for the results. waitFor is the base of nearly every wait here, and waitUntilHandled builds on
 * it to tell when a window's thread has worked through its queue. The typing helpers note the
 * foreground window before they send keys, then wait on that window, since a key such as Ctrl+K
 * can bring another one to the front.
 */
#include "end_to_end_support.h"

#include "program_runner.h"
#include "tests/standin/engine_harness.h"

namespace vell::testing {

bool waitFor(const std::function<bool()>& done, DWORD limitMs) {
  // The limit counts the sleeps, not the time spent in the condition: 3000 gives 60 looks and a
  // last one, however long each takes.
  for (DWORD waited = 0; waited < limitMs; waited += 50) {
    if (done()) return true;
    Sleep(50);
  }
  return done();
}

std::wstring editText(HWND edit) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(edit, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return {};
  // WM_GETTEXT counts the ending null in the buffer size, hence one more; the resize below drops
  // it.
  std::wstring text(length + 1, L'\0');
  SendMessageTimeoutW(edit, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 5000,
                      &length);
  text.resize(length);
  return text;
}

bool waitUntilHandled(HWND window, DWORD limitMs) {
  // One pixel is enough to make a paint message due; the update region is empty again once the
  // window has painted.
  RECT corner = {0, 0, 1, 1};
  if (window == nullptr || !InvalidateRect(window, &corner, FALSE)) return false;
  return waitFor([&] { return GetUpdateRect(window, nullptr, FALSE) == FALSE; }, limitMs);
}

void chord(WORD modifier, WORD key) {
  INPUT inputs[4] = {};
  for (INPUT& input : inputs) input.type = INPUT_KEYBOARD;
  inputs[0].ki.wVk = modifier;
  inputs[1].ki.wVk = key;
  inputs[2].ki.wVk = key;
  inputs[2].ki.dwFlags = KEYEVENTF_KEYUP;
  inputs[3].ki.wVk = modifier;
  inputs[3].ki.dwFlags = KEYEVENTF_KEYUP;
  HWND target = GetForegroundWindow();
  // One call for all four events keeps other input from falling between them.
  SendInput(4, inputs, sizeof(INPUT));
  waitUntilHandled(target);
}

void typeKeys(const std::vector<WORD>& keys) {
  std::vector<INPUT> inputs;
  for (WORD key : keys) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    inputs.push_back(input);
  }
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = *key;
    input.ki.dwFlags = KEYEVENTF_KEYUP;
    inputs.push_back(input);
  }
  HWND target = GetForegroundWindow();
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  waitUntilHandled(target);
}

void typeKeysInto(HWND main, const std::vector<WORD>& keys) {
  bringToFront(main);
  waitUntilHandled(main);
  typeKeys(keys);
  waitUntilHandled(main);
}

void clickTabRow(HWND main, int row) {
  // The 17 is half of the 34 step, so the click lands mid-row: row 0 gives y 151, row 2 gives 219.
  const LPARAM point = MAKELPARAM(100, 134 + row * 34 + 17);
  PostMessageW(main, WM_LBUTTONDOWN, MK_LBUTTON, point);
  PostMessageW(main, WM_LBUTTONUP, 0, point);
}

void typeAddress(HWND box, const std::wstring& text) {
  waitUntilHandled(box);
  SendMessageW(box, WM_LBUTTONDOWN, MK_LBUTTON, 0);
  SendMessageW(box, WM_LBUTTONUP, 0, 0);
  SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  // The text was sent and is in place by now; Enter is posted so that it passes through the
  // program's message loop.
  PostMessageW(box, WM_KEYDOWN, VK_RETURN, 1);
}

COLORREF pixelAfterPaint(int x, int y, COLORREF expected, int tries) {
  COLORREF seen = CLR_INVALID;
  for (int i = 0; i < tries; ++i) {
    HDC screen = GetDC(nullptr);
    seen = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    if (seen == expected) break;
    Sleep(50);
  }
  return seen;
}

bool bringToFront(HWND main) {
  // The request is repeated because Windows may refuse a change of foreground window.
  return waitFor([&] {
    SetForegroundWindow(main);
    Sleep(50);
    return GetForegroundWindow() == main;
  }, 3000);
}

bool runFromPalette(HWND main, DWORD pid, const std::wstring& label) {
  bringToFront(main);
  Sleep(100);
  typeKeys({VK_CONTROL, 'K'});
  HWND palette = nullptr;
  if (!waitFor([&] { return (palette = findWindowOfProcess(pid, L"VellPalette", true)) != nullptr; })) return false;
  HWND edit = FindWindowExW(palette, nullptr, L"Edit", nullptr);
  if (edit == nullptr) return false;
  SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(label.c_str()));
  Sleep(100);
  PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 1);
  // The palette must be destroyed; a hidden one would still count as open.
  return waitFor([&] { return !IsWindow(palette); });
}

int fixtureRequestsOf(const std::string& path) {
  int count = 0;
  for (const auto& request : standin::test::fixtureRequests()) count += request.path == path;
  return count;
}

}  // namespace vell::testing
