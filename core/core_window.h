// What the browser core asks of the main window: its tab strip, address box
// and status line, the find bar and palette, dialogs and toasts, the chrome's
// painter and theme, and the end of the browser. The Windows build answers
// it over the native shell, native tests with the one recording fake in
// tests/core/.
#pragma once

#include <cstdint>
#include <string_view>

namespace vell {

class CoreWindow {
 public:
  virtual ~CoreWindow() = default;
  // Fixed for the life of the process.
  virtual bool isPrivateWindow() const = 0;

  virtual void showInfoDialog(std::string_view title, std::string_view text) = 0;
  virtual void showToast(std::string_view title, std::string_view text) = 0;
  // A modal message box titled with the program's name.
  virtual void showMessageDialog(std::string_view text) = 0;
  // Cancel and Continue; true only for Continue.
  virtual bool showConfirmDialog(std::string_view title, std::string_view text) = 0;

  virtual void refreshTabStrip() = 0;
  virtual void updateTabStrip(bool scrollToActive) = 0;
  virtual void refreshBookmarkBar() = 0;
  virtual void focusAddressBox() = 0;
  virtual void setAddressText(std::string_view address, bool force) = 0;
  virtual void setContentStatusText(std::string_view text) = 0;
  virtual void setBlankTabMode(bool on) = 0;
  // Hides the find bar; true when the keyboard focus was inside it.
  virtual bool hideFindBar() = 0;
  // Opens the command palette on the tab list; its result for the plug-in API.
  virtual std::uint64_t showTabSearchPalette() = 0;

  virtual void setGdiChrome(bool on) = 0;
  virtual bool isFocusMode() = 0;
  // Leaves focus mode, keeping the dark or light theme.
  virtual void leaveFocusMode() = 0;
  // Ends the browser: runs the shut-down command once and leaves the message loop.
  virtual void quitBrowser(int exitCode) = 0;
};

}  // namespace vell
