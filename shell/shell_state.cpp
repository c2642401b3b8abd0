/*
 * Holds the one ShellState behind a function and reads it through small free functions;
 * ShellHostFacts answers the engine binding through the same functions, so both see one state.
 */
#include "shell/shell_state.h"

#include "shell/platform.h"

namespace vell {

ShellState& shellState() {
  static ShellState state;
  return state;
}

// Follows the current palette at each call, so `palette` must never be set to null.
COLORREF paletteColour(PaletteColour role) { return gdiColour((*shellState().palette)[role]); }

const char* getProfileDir() { return shellState().profileDir.c_str(); }
const char* getExeDir() { return shellState().exeDir.c_str(); }
bool isPrivateWindow() { return shellState().privateWindow != 0; }
bool isFocusMode() { return shellState().focusMode != 0; }
// Compares the pointer, not the colours: a copy of the dark palette would count as light.
bool isDarkTheme() { return shellState().palette == &kDarkPalette; }
HWND getMainWindow() { return shellState().mainWindow; }
HWND getContentWindow() { return shellState().contentWindow; }

const char* ShellHostFacts::programFolder() const { return getExeDir(); }
const char* ShellHostFacts::profileFolder() const { return getProfileDir(); }
HWND ShellHostFacts::mainWindow() const { return getMainWindow(); }
HWND ShellHostFacts::contentWindow() const { return getContentWindow(); }
bool ShellHostFacts::isDarkTheme() const { return vell::isDarkTheme(); }
bool ShellHostFacts::isFocusMode() const { return vell::isFocusMode(); }

}  // namespace vell
