// Keyboard input that starts plug-in commands: a plug-in's system-wide hot
// key (WM_HOTKEY), and key-downs in the browser window that match a custom
// chord, a browser-scope hot key or a command's manifest shortcut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/plugin_run.h"
#include "pluginhost/plugin_host.h"

namespace vell {

// Virtual-key codes that the manifest shortcuts use besides letters and digits.
namespace vk {
inline constexpr std::uint32_t kDelete = 0x2E;
inline constexpr std::uint32_t kNumpad0 = 0x60;
inline constexpr std::uint32_t kAdd = 0x6B;
inline constexpr std::uint32_t kSubtract = 0x6D;
inline constexpr std::uint32_t kF5 = 0x74;
inline constexpr std::uint32_t kF9 = 0x78;
inline constexpr std::uint32_t kF11 = 0x7A;
inline constexpr std::uint32_t kF12 = 0x7B;
inline constexpr std::uint32_t kOemPlus = 0xBB;
inline constexpr std::uint32_t kOemComma = 0xBC;
inline constexpr std::uint32_t kOemMinus = 0xBD;
}  // namespace vk

// The manifest shortcut that a keystroke stands for (modifiers: 1 Alt,
// 2 Ctrl, 4 Shift), or none.
std::optional<BrowserShortcut> browserShortcutForKey(std::uint32_t modifiers, std::uint32_t key);

// A WM_HOTKEY: id from wParam, modifiers from the low and key from the high
// word of lParam. True when it was the registered hot key of an enabled
// plug-in that holds ui.commands; its command starts unless the plug-in is
// busy (then it is dropped).
bool onGlobalHotkey(PluginHost& host, std::uint32_t id, std::uint32_t modifiers, std::uint32_t key);

// A key-down in the browser window; true when a plug-in command took it.
bool dispatchCommandChord(PluginHost& host, std::uint32_t modifiers, std::uint32_t key, bool autoRepeat);

// Starts the command, or, while the plug-in is busy, queues it for the tab
// of `tab` (unless `dropWhenBusy` or the context is not valid).
void runOrQueueCommand(PluginHost& host, std::size_t slot, std::size_t command, const CommandTabContext& tab,
                       bool dropWhenBusy);

}  // namespace vell
