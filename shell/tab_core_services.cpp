#include "shell/tab_core_services.h"

#include <windows.h>

#include <memory>

#include "core/tab_events.h"
#include "shell/engine/page_clients.h"
#include "shell/find_bar.h"
#include "shell/message_dialog.h"
#include "shell/platform.h"
#include "shell/shell_state.h"

namespace vell {
namespace {

// The page clients call a plain function; this is the core it reaches.
BrowserCore* gEventCore = nullptr;

void forwardViewEvent(TabEventKind kind, std::uint64_t tabId, const char* text) {
  if (gEventCore != nullptr) handleViewEvent(*gEventCore, static_cast<std::int32_t>(kind), tabId, text);
}

bool toWide(std::string_view text, wchar_t* out, std::size_t capacity) {
  FixedText<4 * kWideUnits> copy;
  return copy.assign(text) && utf8ToWide(copy.c_str(), out, capacity);
}

void invalidate(HWND window) {
  if (window != nullptr) InvalidateRect(window, nullptr, FALSE);
}

}  // namespace

void forwardViewEventsTo(BrowserCore* core) {
  gEventCore = core;
  setViewEventHandler(core != nullptr ? forwardViewEvent : nullptr);
}

bool WindowsTabShell::isPrivateWindow() const { return shellState().privateWindow != 0; }

void WindowsTabShell::showInfoDialog(std::string_view title, std::string_view text) {
  vell::showInfoDialog(title, text);
}

void WindowsTabShell::showToast(std::string_view title, std::string_view text) { (void)vell::showToast(title, text); }

void WindowsTabShell::refreshTabStrip() { invalidate(shellState().chromeWindow); }
void WindowsTabShell::updateTabStrip(bool) { invalidate(shellState().chromeWindow); }

void WindowsTabShell::focusAddressBox() {
  if (shellState().addressBox != nullptr) SetFocus(shellState().addressBox);
}

void WindowsTabShell::setAddressText(std::string_view address, bool force) {
  ShellState& state = shellState();
  if (state.addressBox == nullptr) return;
  if (!force && GetFocus() == state.addressBox) return;  // the user is typing
  auto wide = std::make_unique<wchar_t[]>(4 * kWideUnits);
  if (!toWide(address, wide.get(), 4 * kWideUnits)) return;
  state.settingAddressText = 1;
  SetWindowTextW(state.addressBox, wide.get());
  state.settingAddressText = 0;
}

void WindowsTabShell::setContentStatusText(std::string_view text) {
  ShellState& state = shellState();
  if (!toWide(text, state.statusText, std::size(state.statusText))) state.statusText[0] = L'\0';
  invalidate(state.contentWindow);
}

void WindowsTabShell::setBlankTabMode(bool on) {
  shellState().blankTabMode = on ? 1 : 0;
  invalidate(shellState().contentWindow);
}

// The find bar is not built yet: it never holds the focus.
bool WindowsTabShell::hideFindBar() { return vell::hideFindBar(); }

// The command palette is not built yet: nothing opens.
std::uint64_t WindowsTabShell::showTabSearchPalette() { return 0; }

void WindowsTabShell::appendToFile(const char* path, std::string_view line) {
  FixedText<4095> copy;
  if (copy.assign(line)) vell::appendToFile(path, copy.c_str());
}

std::uint64_t WindowsProcessWatcher::openProcessForWait(std::uint32_t pid) {
  return reinterpret_cast<std::uintptr_t>(vell::openProcessForWait(pid));
}

bool WindowsProcessWatcher::hasProcessExited(std::uint64_t handle) {
  return vell::hasProcessExited(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle)));
}

void WindowsProcessWatcher::closeProcessHandle(std::uint64_t handle) {
  vell::closeProcessHandle(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle)));
}

std::size_t WindowsProcessWatcher::walkProcessTree(ProcessMemorySampleEntry* samples, std::size_t capacity) {
  auto taken = std::make_unique<ProcessMemorySample[]>(capacity);
  std::size_t count = vell::walkProcessTree(taken.get(), capacity);
  for (std::size_t i = 0; i < count && i < capacity; ++i) samples[i] = {taken[i].pid, taken[i].privateBytes};
  return count < capacity ? count : capacity;
}

std::int64_t SystemWallClock::unixTimeMs() const { return static_cast<std::int64_t>(vell::unixTimeMs()); }
std::uint64_t SystemWallClock::monotonicMicros() const { return vell::monotonicMicros(); }

}  // namespace vell
