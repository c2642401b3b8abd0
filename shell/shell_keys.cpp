/*
 * Turns a key or hot-key message into a set of facts and an actions object, then leaves the choice
 * of action to runShellKeySteps or runHotkeySteps. The facts are read once, before the steps run,
 * while the actions ask the wiring for the core and the plug-in host at each call. Either can
 * still be null during start-up; an action that needs it then does nothing or answers false or 0.
 * The actions objects live for one message, so what must last longer is kept in ShellState.
 */
#include "shell/shell_keys.h"

#include "common/browser_types.h"
#include "core/browser_core.h"
#include "core/page_tools.h"
#include "core/reopen_tabs.h"
#include "core/tab_group_ops.h"
#include "core/tab_moves.h"
#include "core/tab_selection.h"
#include "core/tab_table.h"
#include "pluginhost/hotkey_windows.h"
#include "pluginhost/keyboard_dispatch.h"
#include "pluginhost/plugin_table.h"
#include "shell/chrome/shell_key_steps.h"
#include "shell/chrome_menus_windows.h"
#include "shell/shell_wiring.h"
#include "shell/core_shell.h"
#include "shell/engine/web_view.h"
#include "shell/main_window.h"
#include "shell/main_window_state.h"
#include "shell/platform.h"
#include "shell/palette.h"
#include "shell/shell_state.h"
#include "shell/address_suggestions.h"

namespace vell {
namespace {

// Alt comes from bit 29 of the message's lParam. Ctrl and Shift are not in the message;
// GetKeyState gives them as of the message being handled, and its result is negative while the key
// is down.
unsigned modifierMask(const MSG& message) {
  unsigned mask = 0;
  if ((message.lParam & (1 << 29)) != 0) mask |= kKeyAlt;
  if (GetKeyState(VK_CONTROL) < 0) mask |= kKeyCtrl;
  if (GetKeyState(VK_SHIFT) < 0) mask |= kKeyShift;
  return mask;
}

// The null test matters: a box that isn't created yet is null too, so a message without a window
// would otherwise match it.
bool isAddressBox(HWND window) {
  const ShellState& state = shellState();
  return window != nullptr && (window == state.addressBox || window == state.blankTabAddressBox);
}

// Counts the content window itself and its descendants at any depth.
bool insideContent(HWND window) {
  HWND content = shellState().contentWindow;
  return window != nullptr && content != nullptr && (window == content || IsChild(content, window));
}

class WindowKeyActions final : public ShellKeyActions {
 public:
  WindowKeyActions(ShellWiring& wiring, HWND focus) : wiring_(wiring), focus_(focus) {}

  void cancelTabDrag() override { vell::cancelTabDrag(); }
  // Kept in ShellState because this object is gone before the next key message is handled.
  std::uint32_t lastForwardedChordKey() override { return shellState().lastForwardedChordKey; }
  void setLastForwardedChordKey(std::uint32_t key) override { shellState().lastForwardedChordKey = key; }
  bool forwardCapturedChord(unsigned modifiers, std::uint32_t key) override {
    return wiring_.forwardCapturedChord(modifiers, key);
  }
  bool stopElementPicker() override { return core() != nullptr && vell::isElementPickerActive(*core()); }
  void leaveFullScreen() override { vell::leaveFullScreen(wiring_); }
  bool clearTabSelection() override { return core() != nullptr && vell::clearTabSelection(*core()); }
  bool handleSuggestionKey() override { return vell::handleSuggestionKey(focus_, key_); }
  void navigateFromAddressBox() override {
    hideAddressSuggestions();
    // At most 4,095 units are read and longer text is cut. At up to 3 UTF-8 bytes a unit that
    // makes 12,285 bytes and the terminator, which fit in the 16,384 of `utf8`. Text that can't be
    // converted starts no navigation.
    wchar_t text[4096];
    const int length = GetWindowTextW(focus_, text, 4096);
    if (length < 0) return;
    text[length] = L'\0';
    char utf8[16384];
    if (wideToUtf8(text, utf8, sizeof utf8)) wiring_.runBrowserCommand(BrowserCommand::NavigateToTypedText, 0, utf8);
  }
  void focusAddressBox() override { focusAddressBoxInShell(wiring_); }
  void showCommandPalette() override { vell::showCommandPalette(wiring_, false); }
  void runCommand(BrowserCommand command, std::uint64_t argument) override {
    wiring_.runBrowserCommand(command, argument, nullptr);
  }
  std::uint64_t activeTabIndex() override { return core() != nullptr ? coreActiveIndex(*core()) : 0; }
  bool hasTabDropCommand() override { return core() != nullptr && vell::hasTabDropCommand(*core()); }
  void moveActiveTabStep(bool down) override {
    if (core() != nullptr) vell::moveActiveTabStep(*core(), down);
  }
  bool dispatchCommandChord(unsigned modifiers, std::uint32_t key, bool repeat) override {
    PluginHost* host = wiring_.host();
    return host != nullptr && vell::dispatchCommandChord(*host, modifiers, key, repeat);
  }
  bool showSiteMenu() override {
    return shellState().mainWindow != nullptr && vell::showSiteMenu(wiring_, shellState().mainWindow);
  }
  std::uint32_t tabFeatureBits() override {
    PluginHost* host = wiring_.host();
    return host != nullptr ? tabPluginFeatureBits(host->table) : 0;
  }
  void selectTabByNumber(std::uint32_t number) override {
    if (core() != nullptr) vell::selectTabByNumber(*core(), number);
  }

  // Must be set before the steps run: handleSuggestionKey passes it on and gets no key of its own.
  WPARAM key_ = 0;

 private:
  BrowserCore* core() { return wiring_.core(); }
  ShellWiring& wiring_;
  HWND focus_;
};

class WindowHotkeyActions final : public HotkeyActions {
 public:
  WindowHotkeyActions(ShellWiring& wiring, WPARAM wParam, LPARAM lParam)
      : wiring_(wiring), wParam_(wParam), lParam_(lParam) {}

  bool forwardCapturedChord(unsigned modifiers, std::uint32_t key) override {
    return wiring_.forwardCapturedChord(modifiers, key);
  }
  // Hands on the message's raw parameters, because the hot key's id is in wParam and
  // translateShellHotkey doesn't copy it into the facts.
  bool runGlobalHotkey() override {
    PluginHost* host = wiring_.host();
    return host != nullptr && routeHotkeyMessage(*host, wParam_, lParam_);
  }

 private:
  ShellWiring& wiring_;
  WPARAM wParam_;
  LPARAM lParam_;
};

}  // namespace

bool translateShellKey(ShellWiring& wiring, MSG& message) {
  ShellState& state = shellState();
  // Key messages go to the focus window, so their window is the focus.
  HWND focus = message.hwnd;
  ShellKeyFacts facts;
  facts.modifiers = modifierMask(message);
  facts.key = static_cast<std::uint32_t>(message.wParam);
  // Bit 30 is set when the key was already down, which marks the auto-repeats of a held key.
  facts.repeat = (message.lParam & (1 << 30)) != 0;
  facts.composing = focus != nullptr && hasImeComposition(focus);
  facts.focusInContent = insideContent(focus);
  // The host window holds the page, a docked inspector and the viewport
  // toolbar: keys typed in any of them are the page's.
  facts.inView = facts.focusInContent && isInWebViewHost(focus);
  facts.focusInAddressBox = isAddressBox(focus);
  facts.tabPressExists = state.pressedTabId != 0;
  facts.fullScreen = state.fullScreen != 0;
  WindowKeyActions actions(wiring, focus);
  actions.key_ = message.wParam;
  return runShellKeySteps(facts, actions);
}

bool translateShellHotkey(ShellWiring& wiring, HWND mainWindow, WPARAM wParam, LPARAM lParam) {
  HotkeyFacts facts;
  // The low word may also carry MOD_NOREPEAT, which is no key.
  facts.modifiers = static_cast<unsigned>(LOWORD(lParam)) & (MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN);
  // Ctrl+Shift+K arrives as 0x004B0006: modifiers 6 (MOD_CONTROL 2 and MOD_SHIFT 4) and key 0x4B.
  // With MOD_NOREPEAT the low word is 0x4006, and the mask above still leaves 6.
  facts.key = HIWORD(lParam);
  facts.mainWindowInFront = mainWindow != nullptr && GetForegroundWindow() == mainWindow;
  // WM_HOTKEY names the main window, not the focus window, so the focus is asked for here. It is
  // null when another thread's window has it, and insideContent then answers false.
  facts.focusInContent = insideContent(GetFocus());
  WindowHotkeyActions actions(wiring, wParam, lParam);
  return runHotkeySteps(facts, actions);
}

}  // namespace vell
