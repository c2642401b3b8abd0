/*
 * Turns the core's calls on its window and platform interfaces into calls of the shell's free
 * functions, and hands the engine's tab events to the core. Where the two sides differ, the
 * methods convert: string views become NUL-terminated copies in fixed buffers, process handles
 * become 64-bit integers, and flags become numbers or the reverse. A text too long for its buffer
 * makes the call fail or go on without it, and is not cut. Methods that share a name with the
 * function they call write vell:: in front, since the plain name would find the method itself.
 */
#include "shell/tab_core_services.h"

#include <windows.h>

#include <memory>

#include "core/tab_events.h"
#include "shell/core_shell.h"
#include "shell/file_dialogs.h"
#include "shell/find_bar.h"
#include "shell/main_window.h"
#include "shell/main_window_state.h"
#include "shell/message_dialog.h"
#include "shell/palette.h"
#include "shell/platform.h"
#include "shell/shell_state.h"
#include "shell/single_instance.h"
#include "shell/shell_wiring.h"

namespace vell {

// The pointer is read at each event, so the owner has to clear it before the core it names goes
// away.
void CoreViewEvents::onViewEvent(TabEventKind kind, std::uint64_t tabId, const char* text) {
  if (core != nullptr) handleViewEvent(*core, static_cast<std::int32_t>(kind), tabId, text);
}

void WindowsTabShell::showInfoDialog(std::string_view title, std::string_view text) {
  vell::showInfoDialog(title, text);
}
void WindowsTabShell::refreshTabStrip() { vell::refreshTabStrip(wiring_); }
void WindowsTabShell::updateTabStrip(bool scrollToActive) { vell::updateTabStrip(wiring_, scrollToActive); }
void WindowsTabShell::focusAddressBox() { focusAddressBoxInShell(wiring_); }
void WindowsTabShell::setAddressText(std::string_view address, bool force) { setAddressTextInShell(address, force); }
void WindowsTabShell::setContentStatusText(std::string_view text) { setContentStatusTextInShell(text); }
void WindowsTabShell::setBlankTabMode(bool on) { setBlankTabModeInShell(wiring_, on); }
bool WindowsTabShell::hideFindBar() { return vell::hideFindBar(); }
std::uint64_t WindowsTabShell::showTabSearchPalette() { return vell::showTabSearchPalette(wiring_) ? 1 : 0; }

bool WindowsTabShell::showFindBar() { return vell::showFindBar(wiring_); }
void WindowsTabShell::setFindMatchCount(std::string_view text, std::uint32_t count) {
  vell::setFindMatchCount(text, count);
}

// A title that does not fit proposes the default name.
int WindowsTabShell::pickSavePagePath(std::string_view title, char (&path)[4097], bool& replace) {
  FixedText<4096> titleText;
  // Starts at 0, so replace comes out false when the dialog leaves the flag alone.
  std::uint8_t exists = 0;
  // path is a reference to an array, so sizeof gives its 4097 bytes; for a pointer parameter it
  // would give the size of the pointer.
  const int result =
      vell::pickSavePagePath(titleText.assign(title) ? titleText.c_str() : nullptr, path, sizeof path, exists);
  replace = exists != 0;
  return result;
}

int WindowsTabShell::pickDownloadFolder(std::string_view initial, char (&folder)[4097]) {
  FixedText<4096> start;
  // A start folder that does not fit gives -1 before any dialog opens; a cut path could name a
  // different folder.
  if (!start.assign(initial)) return -1;
  return vell::pickDownloadFolder(start.c_str(), folder, sizeof folder);
}

int WindowsTabShell::pickBookmarksHtmlFile(bool exportFile, char* path, std::size_t capacity) {
  return vell::pickBookmarksHtmlFile(exportFile, path, capacity);
}

void WindowsTabShell::setGdiChrome(bool on) { setGdiChromeInShell(on); }
bool WindowsTabShell::isDarkTheme() { return vell::isDarkTheme(); }
void WindowsTabShell::refreshBookmarkBar() { vell::refreshBookmarkBar(wiring_); }
void WindowsTabShell::showMessageDialog(std::string_view text) { vell::showMessageDialog(text); }
void WindowsTabShell::quitBrowser(int exitCode) { vell::quitBrowser(wiring_, exitCode); }
bool WindowsTabShell::isFocusMode() { return vell::isFocusMode(); }
bool WindowsTabShell::setChromeTheme(bool dark, bool focusMode) {
  return vell::setChromeTheme(wiring_, dark, focusMode);
}
int WindowsTabShell::toggleFullScreen() { return vell::toggleFullScreen(wiring_); }
void WindowsTabShell::leaveFullScreen() { vell::leaveFullScreen(wiring_); }

// The handle crosses the interface as a number, with null becoming 0. The caller keeps it for
// hasProcessExited and gives it back through closeProcessHandle.
std::uint64_t WindowsPlatform::openProcessForWait(std::uint32_t pid) {
  return reinterpret_cast<std::uintptr_t>(vell::openProcessForWait(pid));
}

bool WindowsPlatform::hasProcessExited(std::uint64_t handle) {
  // Narrowing to uintptr_t first gives the pointer cast an integer of the pointer's own width, in
  // 32-bit builds too.
  return vell::hasProcessExited(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle)));
}

void WindowsPlatform::closeProcessHandle(std::uint64_t handle) {
  vell::closeProcessHandle(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle)));
}

std::size_t WindowsPlatform::walkProcessTree(ProcessMemorySampleEntry* samples, std::size_t capacity) {
  // The walk fills the shell's sample type, so its results pass through a temporary array before
  // they are copied field by field.
  auto taken = std::make_unique<ProcessMemorySample[]>(capacity);
  std::size_t count = vell::walkProcessTree(taken.get(), capacity);
  // Both limits are needed in case the walk counts more processes than it had room for: with a
  // capacity of 64 and a count of 70, 64 entries are copied and 64 is returned.
  for (std::size_t i = 0; i < count && i < capacity; ++i) samples[i] = {taken[i].pid, taken[i].privateBytes};
  return count < capacity ? count : capacity;
}

std::int64_t WindowsPlatform::unixTimeMs() { return static_cast<std::int64_t>(vell::unixTimeMs()); }
std::uint64_t WindowsPlatform::monotonicMicros() { return vell::monotonicMicros(); }

std::uint32_t WindowsPlatform::currentProcessId() { return vell::currentProcessId(); }
std::uint64_t WindowsPlatform::processStartTime(std::uint32_t pid) { return vell::processStartTime(pid); }
std::string_view WindowsPlatform::programFolder() { return shellState().exeDir.view(); }
std::string_view WindowsPlatform::profileFolder() { return shellState().profileDir.view(); }
bool WindowsPlatform::isLowMemory() { return vell::isLowMemory(); }
bool WindowsPlatform::appendLine(const char* path, std::string_view line) {
  FixedText<16383> copy;
  // The copy is made before the file is touched, so a line that is too long gives false and no
  // part of it is written.
  return copy.assign(line) && vell::appendToFile(path, copy.c_str());
}
bool WindowsPlatform::copyTextToClipboard(std::string_view text) {
  FixedText<16383> copy;
  return copy.assign(text) && vell::copyTextToClipboard(copy.c_str());
}
bool WindowsPlatform::saveFileAtomic(std::string_view path, std::string_view bytes, bool replace) {
  FixedText<4096> file;
  // Only the path needs a terminator. The contents go with their length, so zero bytes in them are
  // kept.
  return file.assign(path) && vell::saveFileAtomic(file.c_str(), bytes.data(), bytes.size(), replace ? 1 : 0);
}
bool WindowsPlatform::restartAsPrivateWindow() { return vell::restartAsPrivateWindow(); }
DefaultBrowserSettingsResult WindowsPlatform::openDefaultBrowserSettings() {
  return vell::openDefaultBrowserSettings();
}

}  // namespace vell
