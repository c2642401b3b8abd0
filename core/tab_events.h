// Tab events from the web engine: each engine callback arrives as a kind, the
// tab id of its view and an optional borrowed text, and drives the tab's
// state, address, title, history visit, snapshot and page tools.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/browser_types.h"

namespace vell {

struct BrowserCore;
struct TabSlot;

void handleViewEvent(BrowserCore& core, std::int32_t kind, std::uint64_t tabId, const char* text);
void syncTitleAndUrl(BrowserCore& core, TabSlot& tab);

// Self-test report lines (nothing without a report path).
void writeFirstPaintLine(BrowserCore& core, std::uint64_t milliseconds, std::string_view signal);
void writeProcessEndReasonLine(BrowserCore& core, std::string_view reason, std::string_view stage);
void writeProcessEndedLine(BrowserCore& core, std::uint64_t tabId);
void writeNavigationFailureLine(BrowserCore& core, std::string_view stage, std::string_view stateWord,
                                std::string_view detail);
// Appends one line built in a 4,096-byte buffer; dropped when it does not fit.
void appendSelfTestLine(BrowserCore& core, std::string_view line);

}  // namespace vell
