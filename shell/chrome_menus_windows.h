// The main window's pop-up menus: built from their contents, tracked
// modally with the result returned, destroyed, then acted on.
#pragma once

#include <windows.h>

#include <cstdint>

#include "shell/chrome/chrome_menus.h"

namespace vell {

class ShellWiring;
struct PluginHost;

// anchor: client pixels; it stays uncovered.
void showMainMenu(ShellWiring& wiring, HWND window, const RECT& anchor, bool openAbove, bool rightAlign);
// True when the menu was shown.
bool showSiteMenu(ShellWiring& wiring, HWND window);
void showTabContextMenu(ShellWiring& wiring, HWND window, POINT screen);
void showSelectionMenu(ShellWiring& wiring, HWND window, POINT screen, std::uint64_t generation,
                       std::uint32_t features);

// A system menu of the model (submenus included); null when it cannot be made.
HMENU createMenuOf(const std::vector<MenuItem>& items);

// The plug-in commands of the host (none before start-up made it).
class HostMenuCommands final : public MenuCommandSource {
 public:
  explicit HostMenuCommands(const PluginHost* host) : host_(host) {}
  std::size_t pluginCount() override;
  std::uint64_t commandCount(std::size_t slot) override;
  std::string_view label(std::size_t slot, std::size_t command) override;
  std::string_view shortcut(std::size_t slot, std::size_t command) override;
  std::uint32_t placement(std::size_t slot, std::size_t command) override;
  bool isSiteCommand(std::size_t slot, std::size_t command) override;

 private:
  const PluginHost* host_;
};

}  // namespace vell
