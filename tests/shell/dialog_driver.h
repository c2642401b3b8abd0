// Drives the shell's own windows from inside the test process under Wine:
// a host main window at (0, 0), 1,120 × 760, the dialogs found by class and
// title among this process's windows, and actions run from a second thread
// (for messages posted or sent into a modal loop) or from a thread timer
// that fires inside the modal loop of the user-interface thread.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <thread>

#include "shell_test_support.h"

namespace vell {
class ShellWiring;
}

namespace vell::testing {

// A top-level window of this process with that class (and title, when
// given), visible, polled up to the limit; nullptr when none appeared.
HWND waitForOwnWindow(const wchar_t* className, const wchar_t* title = nullptr, DWORD limitMs = 10000);
// The same without waiting.
HWND findOwnWindow(const wchar_t* className, const wchar_t* title = nullptr);

std::wstring textOf(HWND window);
RECT screenRectOf(HWND window);
// A child's rectangle in its parent's client pixels.
RECT clientRectInParent(HWND child);
void clickButton(HWND dialog, int id);  // posts WM_COMMAND with BN_CLICKED
void postKey(HWND window, WPARAM key);  // posts a key-down and a key-up

// Runs `script` on its own thread; joined when this goes.
class ScriptThread {
 public:
  explicit ScriptThread(std::function<void()> script) : thread_(std::move(script)) {}
  ~ScriptThread() { thread_.join(); }

 private:
  std::thread thread_;
};

// Runs `action` once from a thread timer after `delayMs`, inside whichever
// message loop of this thread is running then.
void runFromTimer(DWORD delayMs, std::function<void()> action);

// The stand-in main window: a plain top-level window at (0, 0), 1,120 × 760,
// given to the shell state for the lifetime of this value. With a wiring it
// keeps it in its user data, and its menu-opening messages go to the
// wiring's bookmark folder menus.
class HostMainWindow {
 public:
  explicit HostMainWindow(ShellWiring* wiring = nullptr);
  ~HostMainWindow();
  HWND window() const { return window_; }
  // From another thread: runs `action` on the window's thread, inside
  // whichever message loop runs there (a modal dialog's, for instance).
  void runOnWindowThread(const std::function<void()>& action) const;

 private:
  HWND window_ = nullptr;
};

// Pumps messages for the given time.
void pumpMessages(DWORD ms);

// A pixel of the screen.
COLORREF screenPixel(int x, int y);

}  // namespace vell::testing
