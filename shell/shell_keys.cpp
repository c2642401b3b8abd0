#include "shell/shell_keys.h"

#include "common/browser_types.h"
#include "shell/core_calls.h"
#include "shell/core_shell.h"
#include "shell/main_window.h"
#include "shell/platform.h"
#include "shell/shell_state.h"
#include "shell/address_suggestions.h"
#include "shell/ui_stand_ins.h"

namespace vell {
namespace {

constexpr unsigned kAlt = 1;
constexpr unsigned kCtrl = 2;
constexpr unsigned kShift = 4;

unsigned modifierMask(const MSG& message) {
  unsigned mask = 0;
  if ((message.lParam & (1 << 29)) != 0) mask |= kAlt;
  if (GetKeyState(VK_CONTROL) < 0) mask |= kCtrl;
  if (GetKeyState(VK_SHIFT) < 0) mask |= kShift;
  return mask;
}

bool isAddressBox(HWND window) {
  const ShellState& state = shellState();
  return window != nullptr && (window == state.addressBox || window == state.blankTabAddressBox);
}

// The box's text as UTF-8 goes to the core as command 7.
void navigateFromBox(HWND box) {
  hideAddressSuggestions();
  wchar_t text[4096];
  int length = GetWindowTextW(box, text, 4096);
  if (length < 0) return;
  text[length] = L'\0';
  char utf8[16384];
  if (wideToUtf8(text, utf8, sizeof utf8)) runBrowserCommand(BrowserCommand::NavigateToTypedText, 0, utf8);
}

void command(BrowserCommand id, std::uint64_t argument = 0) { runBrowserCommand(id, argument, nullptr); }

}  // namespace

bool translateShellKey(MSG& message) {
  unsigned mask = modifierMask(message);
  WPARAM key = message.wParam;
  // Key messages go to the focus window, so their window is the focus.
  HWND focus = message.hwnd;
  bool composing = focus != nullptr && hasImeComposition(focus);
  if (isAddressBox(focus) && key == VK_RETURN && (mask & (kCtrl | kAlt)) == 0 && !composing) {
    navigateFromBox(focus);
    return true;
  }
  if ((key == 'L' && (mask & kCtrl) != 0) || key == VK_F6) {
    focusAddressBoxInShell();
    return true;
  }
  if (mask == kCtrl && key == 'T') return command(BrowserCommand::NewTab), true;
  if (mask == kCtrl && key == 'W') return command(BrowserCommand::CloseTab, coreActiveTabIndex()), true;
  if (mask == kCtrl && key == VK_TAB) return command(BrowserCommand::NextTab), true;
  if (mask == (kCtrl | kShift) && key == VK_TAB) return command(BrowserCommand::PreviousTab), true;
  if (mask == 0 && key == VK_F5) return command(BrowserCommand::Reload), true;
  if (mask == kAlt && key == VK_LEFT) return command(BrowserCommand::Back), true;
  if (mask == kAlt && key == VK_RIGHT) return command(BrowserCommand::Forward), true;
  return false;
}

}  // namespace vell
