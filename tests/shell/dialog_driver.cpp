/*
 * Finds the process's own windows, sends them input and runs actions inside their message loops,
 * so that tests can work dialogs that block their caller. Window searches go through one
 * enumeration callback, either once or polled. Deferred actions wait in a map shared by all
 * threads, keyed by timer id, until the timer's callback takes them out and runs them. The host
 * window registers itself in the shell state and runs actions sent from other threads in its
 * window procedure. Whatever is posted, timed or sent across threads needs a message loop running
 * on the receiving thread.
 */
#include "dialog_driver.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <map>
#include <mutex>
#include <vector>

#include "shell/bookmark_menus.h"
#include "shell/main_window.h"
#include "shell/shell_wiring.h"
#include "shell/shell_state.h"

namespace vell::testing {
namespace {

// What to look for, and the answer. A null title matches any; found stays null when nothing fits.
struct Search {
  const wchar_t* className;
  const wchar_t* title;
  HWND found;
};

// TRUE goes on to the next window, FALSE ends the enumeration at the first match. The title is
// compared last, since reading it sends a message to the window.
BOOL CALLBACK matchWindow(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<Search*>(parameter);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  if (std::wcscmp(name, search->className) != 0) return TRUE;
  if (search->title != nullptr && textOf(window) != search->title) return TRUE;
  search->found = window;
  return FALSE;
}

// Guards the map below, which threads share although each timer fires on the thread that set it.
std::mutex gTimerLock;
std::map<UINT_PTR, std::function<void()>> gTimerActions;

void CALLBACK timerFired(HWND, UINT, UINT_PTR id, DWORD) {
  // System timers repeat. Stopped first, since the action may run a modal loop that would let the
  // timer fire again.
  KillTimer(nullptr, id);
  std::function<void()> action;
  {
    // The action is moved out and erased under the lock but runs after it is released: it may call
    // runFromTimer itself, which takes the same lock, and this mutex cannot be locked twice by one
    // thread.
    std::lock_guard<std::mutex> hold(gTimerLock);
    auto found = gTimerActions.find(id);
    if (found == gTimerActions.end()) return;
    action = std::move(found->second);
    gTimerActions.erase(found);
  }
  action();
}

// The main window's rows that reach the shell's small windows: menus that
// open go to the bookmark folder menus.
constexpr UINT kRunActionMessage = WM_APP + 77;

LRESULT CALLBACK hostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // No return here: the default handling must still answer WM_NCCREATE, or the window would not be
  // created.
  if (message == WM_NCCREATE) keepCreationWiring(window, lParam);
  if (message == WM_INITMENUPOPUP && wiringOf(window) != nullptr) {
    wiringOf(window)->bookmarkMenus().fill(reinterpret_cast<HMENU>(wParam));
  }
  // lParam points to the sender's own function object. It stays alive because the sender waits in
  // SendMessageW until this returns.
  if (message == kRunActionMessage) {
    (*reinterpret_cast<const std::function<void()>*>(lParam))();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

HWND findOwnWindow(const wchar_t* className, const wchar_t* title) {
  Search search = {className, title, nullptr};
  EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND waitForOwnWindow(const wchar_t* className, const wchar_t* title, DWORD limitMs) {
  // Looks at least once, even with a limit of 0; a limit of 100 gives six looks, 20 ms apart. The
  // sleep pumps no messages, so a window that the calling thread itself has to open cannot appear
  // during the wait.
  for (DWORD waited = 0; waited <= limitMs; waited += 20) {
    if (HWND found = findOwnWindow(className, title)) return found;
    Sleep(20);
  }
  return nullptr;
}

std::wstring textOf(HWND window) {
  wchar_t text[4096] = {};
  DWORD_PTR length = 0;
  // Bounded to 5 seconds, so a hung window cannot hang the test. The buffer starts zeroed: on a
  // timeout the text is empty. Longer texts are cut to 4,095 characters.
  SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &length);
  return text;
}

RECT screenRectOf(HWND window) {
  RECT rect = {};
  GetWindowRect(window, &rect);
  return rect;
}

RECT clientRectInParent(HWND child) {
  RECT rect = screenRectOf(child);
  // Treats the rectangle as its two corner points, hence the 2, and maps them from the screen to
  // the parent's client area.
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

void clickButton(HWND dialog, int id) {
  // Posted, not sent: the click may open another modal dialog, and the script has to go on to
  // drive it.
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void postKey(HWND window, WPARAM key) {
  PostMessageW(window, WM_KEYDOWN, key, 1);
  // A key-up carries a repeat count of 1 and the two top bits: the key was down and is being
  // released.
  PostMessageW(window, WM_KEYUP, key, 0xC0000001);
}

void runFromTimer(DWORD delayMs, std::function<void()> action) {
  std::lock_guard<std::mutex> hold(gTimerLock);
  // Without a window the system picks the id, so it is known only after the call. The timer
  // belongs to the calling thread and fires when that thread pumps messages.
  const UINT_PTR id = SetTimer(nullptr, 0, delayMs, timerFired);
  gTimerActions[id] = std::move(action);
}

HostMainWindow::HostMainWindow(ShellWiring* wiring) {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = hostProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"VellTestHostWindow";
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  RegisterClassW(&windowClass);  // a second registration fails harmlessly
  // The wiring travels as the creation parameter, which hostProc stores at WM_NCCREATE, before
  // this call returns.
  window_ = CreateWindowExW(0, L"VellTestHostWindow", L"Vell Browser", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                            1120, 760, nullptr, nullptr, GetModuleHandleW(nullptr), wiring);
  ShellState& state = shellState();
  // Set once the window exists. DPI is fixed at 96 so that one DIP is one pixel; the brush is made
  // only if the state has none and stays there for later hosts.
  state.mainWindow = window_;
  state.dpi = 96;
  if (state.backgroundBrush == nullptr)
    state.backgroundBrush = CreateSolidBrush(paletteColour(PaletteColour::ControlFill));
  pumpMessages(20);
}

void HostMainWindow::runOnWindowThread(const std::function<void()>& action) const {
  // Returns only when the action has finished. The window's thread must be pumping messages, or
  // the caller waits.
  SendMessageW(window_, kRunActionMessage, 0, reinterpret_cast<LPARAM>(&action));
}

HostMainWindow::~HostMainWindow() {
  ShellState& state = shellState();
  // Cleared only if it is still this window, so a host made later keeps its place.
  if (state.mainWindow == window_) state.mainWindow = nullptr;
  DestroyWindow(window_);
  pumpMessages(20);
}

void pumpMessages(DWORD ms) {
  // At least one pass is made, so even 0 ms empties the queue. Timers due in that time run their
  // actions here.
  const ULONGLONG end = GetTickCount64() + ms;
  do {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(5);
  } while (GetTickCount64() < end);
}

COLORREF screenPixel(int x, int y) {
  HDC screen = GetDC(nullptr);
  const COLORREF colour = GetPixel(screen, x, y);
  ReleaseDC(nullptr, screen);
  return colour;
}

}  // namespace vell::testing
