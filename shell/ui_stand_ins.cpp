// Stand-ins until the windows and painters they name are built. None of
// those windows exists yet, so no message is theirs and nothing needs placing.
#include "shell/ui_stand_ins.h"

#include "shell/shell_state.h"

namespace vell {

bool routeDialogMessage(MSG&) { return false; }
bool isPaletteKeyTarget(HWND) { return false; }
bool handlePaletteKey(MSG&) { return false; }
bool handleFindBarKey(MSG&) { return false; }
bool handleViewportKey(MSG&) { return false; }

LRESULT CALLBACK paletteWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

void hideAddressSuggestions() {}
void placeToast() {}

bool captureSiteMenuContext(SiteMenuContextStandIn&) { return false; }
void runSiteMenuCommand(const SiteMenuContextStandIn&, std::size_t, std::size_t) {}

}  // namespace vell

// ---- STAND-INS for the popups' side; delete with the declarations. ----
namespace vell {

void queueSuggestionQuery(AddressBoxKind) {}
void refreshAddressSuggestions() {}
bool fillBookmarkFolderMenu(HMENU) { return false; }
bool handleSuggestionKey(HWND, WPARAM) { return false; }
void layoutFindBar() {}
void showCommandPalette(bool) {}
void showBookmarkFolderMenu(const char*, bool, int, int, int, int) {}

}  // namespace vell
