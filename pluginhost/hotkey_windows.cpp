/*
 * Ties plug-in hot keys to the Windows API: ids are registered on one window, and its hot key
 * messages are unpacked for onGlobalHotkey.
 */
#include "pluginhost/hotkey_windows.h"

#include "pluginhost/keyboard_dispatch.h"

namespace vell {

bool WindowHotkeyRegistrar::registerGlobalHotkey(std::uint32_t id, std::uint32_t modifiers, std::uint32_t key) {
  if (window_ == nullptr) return false;
  return RegisterHotKey(window_, static_cast<int>(id), modifiers | MOD_NOREPEAT, key) != FALSE;
}

void WindowHotkeyRegistrar::unregisterGlobalHotkey(std::uint32_t id) {
  if (window_ != nullptr) UnregisterHotKey(window_, static_cast<int>(id));
}

bool routeHotkeyMessage(PluginHost& host, WPARAM wParam, LPARAM lParam) {
  // Ids of other registrations (negative or beyond 32 bits) are not ours.
  if (wParam > 0xFFFFFFFFu) return false;
  // For example, Ctrl+Shift+K arrives as 0x004B0006, which splits into modifiers 6 and key 0x4B.
  auto bits = static_cast<std::uintptr_t>(lParam);
  return onGlobalHotkey(host, static_cast<std::uint32_t>(wParam), static_cast<std::uint32_t>(bits & 0xFFFF),
                        static_cast<std::uint32_t>((bits >> 16) & 0xFFFF));
}

}  // namespace vell
