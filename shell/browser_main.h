// The native shell's main routine and its start-up steps (exposed so that
// tests can drive single steps in their own process).
#pragma once

#include <windows.h>

#include "shell/chrome_palette.h"

namespace vell {

class ProcessStartupTrace;
// The whole life of the shell: start-up, message loop, tear-down, reporting
// its steps to the process's start-up trace. Returns the process exit code
// (0 to 255).
int runBrowserMain(ProcessStartupTrace& trace);

// The program folder into ShellState.exeDir; false on any failure.
bool settleProgramFolder();

// The profile folder (environment variable, portable flag or LOCALAPPDATA)
// created with its parents and stored in ShellState.profileDir; false on any
// failure, which start-up reports with the profile message box.
bool settleProfileFolder();

// The palette at start: dark for a private window, else dark only when the
// profile's theme file holds exactly "dark".
const ChromePalette* chooseStartupPalette();

// Registers VellBrowserWindow, VellChrome, VellContent and VellPalette.
bool registerShellWindowClasses(HINSTANCE instance);

// Creates the main window and its five children into ShellState; false when
// the main window, the content window or an address box cannot be created.
// The main window, the chrome surface and the content window keep the
// wiring in their user data; the steps go to its start-up trace.
class ShellWiring;
bool createMainWindowAndChildren(ShellWiring& wiring, HINSTANCE instance);

// OLE, common controls, GDI+, Direct2D, DirectWrite and the text formats,
// and their release (benchmarks paint the chrome without the whole start-up).
class StartupTrace;
void startShellLibraries(StartupTrace& trace);
void stopShellLibraries();

}  // namespace vell
