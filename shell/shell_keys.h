// The main window's key pre-translation: the message's facts (modifiers,
// focus, composition) go through the key steps, whose actions reach the
// core, the plug-in host and the main window.
#pragma once

#include <windows.h>

namespace vell {

class ShellWiring;

// True when the key was consumed.
bool translateShellKey(ShellWiring& wiring, MSG& message);
// A WM_HOTKEY of the main window: id from wParam, modifiers from the low and
// virtual key from the high word of lParam. True when it was consumed.
bool translateShellHotkey(ShellWiring& wiring, HWND mainWindow, WPARAM wParam, LPARAM lParam);

}  // namespace vell
