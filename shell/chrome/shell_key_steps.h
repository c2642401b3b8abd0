// The main window's key pre-translation as steps over facts and actions, so
// that the order in which keys are taken is testable without a window.
#pragma once

#include <cstdint>

#include "common/browser_types.h"

namespace vell {

inline constexpr unsigned kKeyAlt = 1;
inline constexpr unsigned kKeyCtrl = 2;
inline constexpr unsigned kKeyShift = 4;

// Virtual keys used here (Windows' values).
namespace vkey {
inline constexpr std::uint32_t Tab = 0x09, Enter = 0x0D, Escape = 0x1B, PageUp = 0x21, PageDown = 0x22, Left = 0x25,
                               Right = 0x27, F5 = 0x74, F6 = 0x75, F9 = 0x78, F11 = 0x7A, F12 = 0x7B;
}

struct ShellKeyFacts {
  unsigned modifiers = 0;  // kKeyAlt | kKeyCtrl | kKeyShift
  std::uint32_t key = 0;
  bool repeat = false;
  bool composing = false;          // the focus window holds an IME composition
  bool focusInContent = false;     // the focus is the content window or inside it
  bool inView = false;             // inside the content window and in a web view's host window
  bool focusInAddressBox = false;  // either address box
  bool tabPressExists = false;
  bool fullScreen = false;
};

class ShellKeyActions {
 public:
  virtual ~ShellKeyActions() = default;
  virtual void cancelTabDrag() = 0;
  virtual std::uint32_t lastForwardedChordKey() = 0;
  virtual void setLastForwardedChordKey(std::uint32_t key) = 0;
  virtual bool forwardCapturedChord(unsigned modifiers, std::uint32_t key) = 0;
  virtual bool stopElementPicker() = 0;
  virtual void leaveFullScreen() = 0;
  virtual bool clearTabSelection() = 0;
  virtual bool handleSuggestionKey() = 0;
  virtual void navigateFromAddressBox() = 0;
  virtual void focusAddressBox() = 0;
  virtual void showCommandPalette() = 0;
  virtual void runCommand(BrowserCommand command, std::uint64_t argument) = 0;
  virtual std::uint64_t activeTabIndex() = 0;
  virtual bool hasTabDropCommand() = 0;
  virtual void moveActiveTabStep(bool down) = 0;
  virtual bool dispatchCommandChord(unsigned modifiers, std::uint32_t key, bool repeat) = 0;
  virtual bool showSiteMenu() = 0;
  virtual std::uint32_t tabFeatureBits() = 0;
  virtual void selectTabByNumber(std::uint32_t number) = 0;
};

// True when the key was consumed.
bool runShellKeySteps(const ShellKeyFacts& facts, ShellKeyActions& actions);

// A system-wide hot key that reached the main window.
struct HotkeyFacts {
  unsigned modifiers = 0;  // kKeyAlt | kKeyCtrl | kKeyShift, 8 for the Windows key
  std::uint32_t key = 0;
  bool mainWindowInFront = false;
  bool focusInContent = false;  // the focus is the content window or inside it
};

class HotkeyActions {
 public:
  virtual ~HotkeyActions() = default;
  virtual bool forwardCapturedChord(unsigned modifiers, std::uint32_t key) = 0;
  // The plug-in command bound to the hot key; true when the hot key was one of ours.
  virtual bool runGlobalHotkey() = 0;
};

// While the manager page records in front, the chord is its, even when a
// plug-in registered it system-wide. True when the hot key was consumed.
bool runHotkeySteps(const HotkeyFacts& facts, HotkeyActions& actions);

}  // namespace vell
