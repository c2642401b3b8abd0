// The browser core's services in the Windows build: the main window and the
// platform (the engine's is shell/engine/engine_tab_views.h), and the
// forwarding of the engine's tab events to the core.
#pragma once

#include "core/browser_core.h"
#include "core/core_services.h"
#include "shell/engine/engine_tab_views.h"
#include "shell/shell_answers.h"

namespace vell {

class ShellWiring;

// The main window as the core sees it; toasts go through the core's trace.
class WindowsTabShell final : public CoreWindow, public WindowsShellAnswers {
 public:
  explicit WindowsTabShell(ShellWiring& wiring) : wiring_(wiring) {}
  void showInfoDialog(std::string_view title, std::string_view text) override;
  void showMessageDialog(std::string_view text) override;
  void refreshTabStrip() override;
  void updateTabStrip(bool scrollToActive) override;
  void refreshBookmarkBar() override;
  void focusAddressBox() override;
  void setAddressText(std::string_view address, bool force) override;
  void setContentStatusText(std::string_view text) override;
  void setBlankTabMode(bool on) override;
  bool hideFindBar() override;
  std::uint64_t showTabSearchPalette() override;
  bool showFindBar() override;
  void setFindMatchCount(std::string_view text, std::uint32_t count) override;
  int pickSavePagePath(std::string_view title, char (&path)[4097], bool& replace) override;
  int pickDownloadFolder(std::string_view initial, char (&folder)[4097]) override;
  int pickBookmarksHtmlFile(bool exportFile, char* path, std::size_t capacity) override;
  void setGdiChrome(bool on) override;
  bool isDarkTheme() override;
  bool isFocusMode() override;
  bool setChromeTheme(bool dark, bool focusMode) override;
  int toggleFullScreen() override;
  void leaveFullScreen() override;
  void quitBrowser(int exitCode) override;

 private:
  ShellWiring& wiring_;
};

// The program's folders, the clocks, processes, memory, the clipboard and
// report lines over the Win32 calls.
class WindowsPlatform final : public CorePlatform {
 public:
  std::uint32_t currentProcessId() override;
  std::uint64_t processStartTime(std::uint32_t pid) override;
  std::string_view programFolder() override;
  std::string_view profileFolder() override;
  bool isLowMemory() override;
  bool appendLine(const char* path, std::string_view line) override;
  bool copyTextToClipboard(std::string_view text) override;
  bool saveFileAtomic(std::string_view path, std::string_view bytes, bool replace) override;
  bool restartAsPrivateWindow() override;
  DefaultBrowserSettingsResult openDefaultBrowserSettings() override;
  std::int64_t unixTimeMs() override;
  std::uint64_t monotonicMicros() override;
  std::uint64_t openProcessForWait(std::uint32_t pid) override;
  bool hasProcessExited(std::uint64_t handle) override;
  void closeProcessHandle(std::uint64_t handle) override;
  std::size_t walkProcessTree(ProcessMemorySampleEntry* samples, std::size_t capacity) override;
};

// The engine binding's tab events for the browser core; dropped while
// there is no core.
class CoreViewEvents final : public ViewEventSink {
 public:
  BrowserCore* core = nullptr;
  void onViewEvent(TabEventKind kind, std::uint64_t tabId, const char* text) override;
};

}  // namespace vell
