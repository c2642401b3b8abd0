#include "shell/chrome/shell_key_steps.h"

#include <initializer_list>

namespace vell {
namespace {

bool isOneOf(std::uint32_t key, std::initializer_list<std::uint32_t> keys) {
  for (std::uint32_t k : keys)
    if (k == key) return true;
  return false;
}

}  // namespace

bool runShellKeySteps(const ShellKeyFacts& f, ShellKeyActions& a) {
  const unsigned M = f.modifiers;
  const std::uint32_t key = f.key;
  const bool ctrl = (M & kKeyCtrl) != 0;
  const bool alt = (M & kKeyAlt) != 0;
  // 1. Esc ends a tab press or drag and nothing else.
  if (f.tabPressExists && M == 0 && key == vkey::Escape) {
    a.cancelTabDrag();
    return true;
  }
  // 2. Chords the plug-in manager's shortcut recorder takes from a view.
  if (f.inView) {
    if (f.repeat && key == a.lastForwardedChordKey() && key != 0) return true;
    a.setLastForwardedChordKey(0);
    if (a.forwardCapturedChord(M, key)) {
      a.setLastForwardedChordKey(key);
      return true;
    }
  }
  // 3. Esc: element picker, full screen, selection.
  if (M == 0 && key == vkey::Escape && !f.composing) {
    if (a.stopElementPicker()) return true;
    if (f.fullScreen) {
      if (!f.repeat) a.leaveFullScreen();
      return true;
    }
    if (a.clearTabSelection()) return true;
  }
  // 4, 5. The address boxes.
  if (f.focusInAddressBox && M == 0 && !f.composing && a.handleSuggestionKey()) return true;
  if (f.focusInAddressBox && key == vkey::Enter && !ctrl && !alt && !f.composing) {
    a.navigateFromAddressBox();
    return true;
  }
  // 6, 7. Ctrl+Shift+L is the appearance plug-in's default theme chord: a
  // plug-in that holds it takes it before the address box would.
  if (key == 'L' && M == (kKeyCtrl | kKeyShift) && !f.composing && a.dispatchCommandChord(M, key, f.repeat)) {
    return true;
  }
  if ((key == 'L' && ctrl) || key == vkey::F6) {
    a.focusAddressBox();
    return true;
  }
  if (key == 'K' && ctrl) {
    a.showCommandPalette();
    return true;
  }
  // 8. Tabs.
  if (M == kKeyCtrl) {
    if (key == vkey::Tab) return a.runCommand(BrowserCommand::NextTab, 0), true;
    if (key == 'W') return a.runCommand(BrowserCommand::CloseTab, a.activeTabIndex()), true;
    if (key == 'T') return a.runCommand(BrowserCommand::NewTab, 0), true;
  } else if (ctrl && (M & (kKeyShift | kKeyAlt)) != 0) {
    if (key == vkey::Tab) {
      a.runCommand((M & kKeyShift) != 0 ? BrowserCommand::PreviousTab : BrowserCommand::NextTab, 0);
      return true;
    }
    if (key == 'W') return a.runCommand(BrowserCommand::CloseTab, a.activeTabIndex()), true;
  }
  // 9. Moving the active tab.
  if (M == (kKeyCtrl | kKeyShift) && (key == vkey::PageUp || key == vkey::PageDown) && !f.fullScreen) {
    if (a.hasTabDropCommand() && !f.repeat) a.moveActiveTabStep(key == vkey::PageDown);
    return true;
  }
  // 10. Chords that plug-ins may take before the browser's own meaning.
  const bool pluginFirst = (M == kKeyCtrl && key == 'B') || (M == (kKeyCtrl | kKeyShift) && key == 'R') ||
                           (M == kKeyShift && key == vkey::F5);
  if (pluginFirst && !f.composing && a.dispatchCommandChord(M, key, f.repeat)) return true;
  // 11, 12. Reload and history.
  if (key == vkey::F5 || (key == 'R' && ctrl)) return a.runCommand(BrowserCommand::Reload, 0), true;
  if (alt && key == vkey::Right) return a.runCommand(BrowserCommand::Forward, 0), true;
  if (alt && key == vkey::Left) return a.runCommand(BrowserCommand::Back, 0), true;
  // 13. The site menu.
  if (M == kKeyAlt && key == 'I' && !f.composing) {
    if (f.repeat) return true;
    return a.showSiteMenu();
  }
  // 14. Inside the content window but in no view only a few keys go on.
  if (f.focusInContent && !f.inView) {
    const bool reserved = M == (kKeyCtrl | kKeyShift) && isOneOf(key, {'A', 'C', 'E', 'I', 'J'});
    if (!(key == vkey::F11 || key == vkey::F12 || reserved)) return false;
  }
  // 15. Plug-in chords.
  if ((alt || ctrl || isOneOf(key, {vkey::F9, vkey::F11, vkey::F12})) && !f.composing &&
      a.dispatchCommandChord(M, key, f.repeat)) {
    return true;
  }
  // 16. Tab numbers and paging, with tab management.
  const bool digit = key >= '1' && key <= '9';
  if (M == kKeyCtrl && (digit || key == vkey::PageUp || key == vkey::PageDown) && !f.composing &&
      (a.tabFeatureBits() & 2) != 0) {
    if (digit) {
      if (!f.repeat) a.selectTabByNumber(key - '0');
    } else {
      a.runCommand(key == vkey::PageUp ? BrowserCommand::PreviousTab : BrowserCommand::NextTab, 0);
    }
    return true;
  }
  return false;
}

bool runHotkeySteps(const HotkeyFacts& facts, HotkeyActions& actions) {
  if (facts.mainWindowInFront && facts.focusInContent && actions.forwardCapturedChord(facts.modifiers, facts.key)) {
    return true;
  }
  return actions.runGlobalHotkey();
}

}  // namespace vell
