// The tab life cycle: opening, activating and closing tabs, and telling the
// plug-ins that listen that the active tab changed.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/plugin_run.h"

namespace vell {

struct BrowserCore;

inline constexpr std::string_view kTabLimitTitle = "Tab limit";
inline constexpr std::string_view kTabLimitText = "This preview supports up to 128 open tabs.";

// A tab at the end, activated; loads the address, or shows the blank tab
// when `address` is empty.
void openTab(BrowserCore& core, std::string_view address, bool notify);
void activateTab(BrowserCore& core, std::uint64_t index, bool notify, bool expandGroup);
void closeTab(BrowserCore& core, std::uint64_t index);

CommandTabContext buildActiveTabContext(const BrowserCore& core);
void broadcastTabChange(BrowserCore& core, const CommandTabContext& context);
// Ends the find bar's search (Esc, "关闭", the find tab's navigation start,
// the owner's withdrawn right): the binding goes, the bar hides and the
// tab's highlights go; with `refocus`, the tab's view takes the focus back
// when it was in the bar and the tab is the active one.
void closeFindBar(BrowserCore& core, bool refocus);
bool startPluginCommandById(BrowserCore& core, std::string_view pluginId, std::string_view commandId,
                            const CommandTabContext& context);

// Ends a multi-selection: every selected flag cleared, generation + 1.
void endMultiSelection(BrowserCore& core);

}  // namespace vell
