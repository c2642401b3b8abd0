// What the browser core asks of the main window: its tab strip, address box
// and status line, the find bar and palette, dialogs, pickers and toasts, the
// chrome's painter, theme and full screen, and the end of the browser. The Windows build answers
// it over the native shell, native tests with the one recording fake in
// tests/core/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/shell_answers.h"

namespace vell {

class CoreWindow : public virtual ShellAnswers {
 public:
  virtual ~CoreWindow() = default;

  virtual void showInfoDialog(std::string_view title, std::string_view text) = 0;
  // A modal message box titled with the program's name.
  virtual void showMessageDialog(std::string_view text) = 0;

  virtual void refreshTabStrip() = 0;
  virtual void updateTabStrip(bool scrollToActive) = 0;
  virtual void refreshBookmarkBar() = 0;
  // Leaves full screen, then gives the address box the focus with its text selected.
  virtual void focusAddressBox() = 0;
  virtual void setAddressText(std::string_view address, bool force) = 0;
  virtual void setContentStatusText(std::string_view text) = 0;
  // Turning it on leaves full screen first.
  virtual void setBlankTabMode(bool on) = 0;
  // Hides the find bar; true when the keyboard focus was inside it.
  virtual bool hideFindBar() = 0;
  // Opens the command palette on the tab list; its result for the plug-in API.
  virtual std::uint64_t showTabSearchPalette() = 0;

  // The plug-in API's find: shows the bar and its match count.
  virtual bool showFindBar() = 0;
  virtual void setFindMatchCount(std::string_view text, std::uint32_t count) = 0;

  // Modal pickers: 1 chosen, 0 cancelled, -1 error.
  // The save dialog of a page, proposing a name made from the title; also
  // -2 for a name that is not .html or .htm. `replace`: the file exists.
  virtual int pickSavePagePath(std::string_view title, char (&path)[4097], bool& replace) = 0;
  // Titled "选择下载文件夹".
  virtual int pickDownloadFolder(std::string_view initial, char (&folder)[4097]) = 0;
  // The save dialog (export) or the open dialog (import) of bookmarks HTML files.
  virtual int pickBookmarksHtmlFile(bool exportFile, char* path, std::size_t capacity) = 0;

  virtual void setGdiChrome(bool on) = 0;
  virtual bool isDarkTheme() = 0;
  virtual bool isFocusMode() = 0;
  virtual bool setChromeTheme(bool dark, bool focusMode) = 0;
  // 1 entered full screen, 0 left it, -1 refused or failed.
  virtual int toggleFullScreen() = 0;
  virtual void leaveFullScreen() = 0;
  // Ends the browser: runs the shut-down command once and leaves the message loop.
  virtual void quitBrowser(int exitCode) = 0;
};

}  // namespace vell
