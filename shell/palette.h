// One pop-up window of class VellPalette in two modes: the command palette
// (Ctrl+K) lists the core's command entries, the open tabs and a row that
// opens or searches the typed text; the tab search lists only the open tabs
// with their addresses and closes when it loses activation. Choosing a row
// hands the decision to the browser core.
#pragma once

#include <windows.h>

#include <cstdint>

#include "shell/palette_rows.h"

namespace vell {

inline constexpr int kPaletteEditId = 1003;
inline constexpr int kPaletteListId = 1004;

class ShellWiring;

// The core's side of the palette: its rows and the tab and entry it runs.
class PaletteCore : public PaletteSource {
 public:
  virtual std::uint64_t tabIndexOfId(std::uint64_t tabId) = 0;
  virtual std::uint64_t activeTabIndex() = 0;
  virtual void runCommandEntry(std::uint64_t row) = 0;
};

// Opens the palette in the mode asked or brings the focus to an open one;
// true when a palette is open afterwards. The palette window keeps the
// wiring in its user data: its rows come from the wiring's palette core and
// its choices go to the wiring's commands.
bool showCommandPalette(ShellWiring& wiring, bool tabSearch);
bool showTabSearchPalette(ShellWiring& wiring);
void closePalette();

bool isPaletteKeyTarget(HWND window);
bool handlePaletteKey(MSG& message);
void fillPaletteList();
void runPaletteSelection();

LRESULT CALLBACK paletteWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace vell
