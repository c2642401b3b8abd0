// The content area's status and the address box for the active tab.
#pragma once

#include <string_view>

namespace vell {

struct BrowserCore;

inline constexpr std::string_view kWaitingText = "Waiting for an available WebKit process...";
inline constexpr std::string_view kBlankText = "Open a page from the address bar";
inline constexpr std::string_view kRestoringText = "Restoring tab...";
inline constexpr std::string_view kCrashedText = "This tab's web process stopped. Press F5 to recover the page.";
inline constexpr std::string_view kFailedText = "Page load failed. Enter an address to try again.";

void refreshContentStatus(BrowserCore& core, bool forceAddress);

}  // namespace vell
