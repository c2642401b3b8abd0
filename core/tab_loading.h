// Addresses and loading a tab: the address tests, typed text to address,
// and loadInTab, the one way an address gets into a tab (web pages, the
// plug-in manager and market pages, plug-in settings pages).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vell {

struct BrowserCore;
struct TabSlot;

inline constexpr std::size_t kTypedAddressCapacity = 4096;

// The scheme and host part of an acceptable address ("https://host:8443").
std::optional<std::string_view> checkReopenAddress(std::string_view address);
// The address for text typed into the address box, in `out`; none when the
// text makes no address.
std::optional<std::string_view> addressFromTypedText(BrowserCore& core, std::string_view text,
                                                     char (&out)[kTypedAddressCapacity]);
// The same without a search provider: text that would be a search gives none.
std::optional<std::string_view> addressFromTypedTextNoSearch(std::string_view text,
                                                             char (&out)[kTypedAddressCapacity]);

void loadInTab(BrowserCore& core, TabSlot& tab, std::string_view address);
// `document` none: the page cannot be built, and the tab shows the failure.
void serveInternalPage(BrowserCore& core, TabSlot& tab, std::string_view address, const char* pluginId,
                       const char* document);
bool ensureTabView(BrowserCore& core, TabSlot& tab);

// The content area's status line texts.
inline constexpr std::string_view kNoViewText = "Could not create a WebKit view or use this address.";
inline constexpr std::string_view kInternalPageFailedText = "无法打开内置页面。";

}  // namespace vell
