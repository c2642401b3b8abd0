// The browser core's services in the Windows build: the engine views, the
// main window, processes and the wall clock, and the forwarding of the
// engine's tab events to the one core value.
#pragma once

#include "core/browser_core.h"
#include "core/core_services.h"
#include "core/process_services.h"
#include "shell/engine/engine_tab_views.h"

namespace vell {

// The main window as the core sees it. Info dialogs, toasts and
// confirmations (answered Cancel) are traced until the message dialogs
// and toasts are built.
class WindowsTabShell final : public TabShell, public CoreWindow {
 public:
  bool isPrivateWindow() const override;
  void showInfoDialog(std::string_view title, std::string_view text) override;
  void showToast(std::string_view title, std::string_view text) override;
  void refreshTabStrip() override;
  void updateTabStrip(bool scrollToActive) override;
  void focusAddressBox() override;
  void setAddressText(std::string_view address, bool force) override;
  void setContentStatusText(std::string_view text) override;
  void setBlankTabMode(bool on) override;
  bool hideFindBar() override;
  std::uint64_t showTabSearchPalette() override;
  void appendToFile(const char* path, std::string_view line) override;

  void setGdiChrome(bool on) override;
  void refreshBookmarkBar() override;
  void showMessageDialog(std::string_view text) override;
  bool showConfirmDialog(std::string_view title, std::string_view text) override;
  void quitBrowser(int exitCode) override;
  bool isFocusMode() override;
  void leaveFocusMode() override;
};

class WindowsProcessWatcher final : public ProcessWatcher {
 public:
  std::uint64_t openProcessForWait(std::uint32_t pid) override;
  bool hasProcessExited(std::uint64_t handle) override;
  void closeProcessHandle(std::uint64_t handle) override;
  std::size_t walkProcessTree(ProcessMemorySampleEntry* samples, std::size_t capacity) override;
};

class SystemWallClock final : public WallClock {
 public:
  std::int64_t unixTimeMs() const override;
  std::uint64_t monotonicMicros() const override;
};

// Tab events of every view go to `core` (none: they are dropped).
void forwardViewEventsTo(BrowserCore* core);

}  // namespace vell
