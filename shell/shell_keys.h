// The main window's key pre-translation, as far as it is built: Enter in an
// address box navigates; Ctrl+T, Ctrl+W, Ctrl+Tab, Ctrl+Shift+Tab, F5,
// Alt+Left and Alt+Right become browser commands; Ctrl+L and F6 focus the
// address box.
#pragma once

#include <windows.h>

namespace vell {

// True when the key was consumed.
bool translateShellKey(MSG& message);

}  // namespace vell
