// System-wide hot keys of plug-ins on Windows: registration on the main
// window and the routing of its WM_HOTKEY messages.
#pragma once

#include <windows.h>

#include <cstdint>

#include "pluginhost/plugin_host.h"

namespace vell {

// RegisterHotKey and UnregisterHotKey on one window (the main window), with
// MOD_NOREPEAT added to every registration. Without a window nothing is
// registered.
class WindowHotkeyRegistrar final : public HotkeyRegistrar {
 public:
  explicit WindowHotkeyRegistrar(HWND window = nullptr) : window_(window) {}
  void setWindow(HWND window) { window_ = window; }

  bool registerGlobalHotkey(std::uint32_t id, std::uint32_t modifiers, std::uint32_t key) override;
  void unregisterGlobalHotkey(std::uint32_t id) override;

 private:
  HWND window_;
};

// A WM_HOTKEY of the main window: id from wParam, modifiers from the low
// and virtual key from the high word of lParam. True when handled.
bool routeHotkeyMessage(PluginHost& host, WPARAM wParam, LPARAM lParam);

}  // namespace vell
