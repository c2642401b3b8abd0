// The browser command executor: every user action the core decides arrives
// as one command (a BrowserCommand id from 1 to 30, a 64-bit argument and,
// for navigation, a text); any other id is ignored.
#pragma once

#include <cstdint>
#include <string_view>

namespace vell {

struct BrowserCore;
struct CommandTabContext;
struct TabSlot;

void runBrowserCommand(BrowserCore& core, std::uint32_t id, std::uint64_t argument, const char* text);

// Opens or focuses an internal page; false only when it is not open and 128
// tabs are.
bool openBuiltinPage(BrowserCore& core, std::string_view address);

// The appearance plug-in is usable; false while shutting down.
bool isAppearancePluginActive(const BrowserCore& core);

// The context of a plug-in command for `tab`.
CommandTabContext buildTabContext(const TabSlot& tab);

// Runs a row of the palette (list 0) or the quick actions (list 1).
void runCommandEntry(BrowserCore& core, std::uint64_t row, std::uint8_t list);

inline constexpr std::string_view kAddressDialogTitle = "Address";
inline constexpr std::string_view kAddressDialogText = "Enter a valid HTTP or HTTPS address.";
inline constexpr std::string_view kMemoryDiagnosticsTitle = "内存诊断";
inline constexpr std::string_view kMemoryDiagnosticsText = "请在「管理插件」中启用浏览器任务管理器。";
inline constexpr std::string_view kPluginsPageAddress = "vell://plugins/";
inline constexpr std::string_view kMarketPageAddress = "vell://market/";

}  // namespace vell
