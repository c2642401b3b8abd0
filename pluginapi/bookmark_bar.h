// Reading single bookmarks and opening them as tabs, and the bookmark bar:
// whether it is shown, one level of a folder for the bar and its menus, and
// the toggle. The native shell's bar and menus call these with fixed
// signatures; bookmarks.openMany and bookmarks.bar.toggle run over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/result.h"
#include "pluginapi/services.h"
#include "profile/bookmark_bar_item.h"

namespace vell {

inline constexpr std::size_t kBarItemLimit = 24;
inline constexpr std::string_view kBookmarksPluginId = "vell.bookmarks";
inline constexpr std::string_view kBookmarkToastTitle = "书签";
inline constexpr std::string_view kBookmarkTabsFullText = "标签已满。关闭一页后可在后台打开书签。";

enum class OpenBookmarksState : std::uint8_t { Opened = 0, Empty = 1, TabLimit = 2, Unavailable = 3 };
enum class BarToggleResult : std::uint8_t { Shown = 0, Hidden = 1, Unavailable = 2 };

Status loadBookmarkById(PluginApiServices& services, std::uint32_t id, char (&address)[4097], char (&title)[513]);
// All or none: every kept bookmark becomes a dormant tab, or nothing opens.
OpenBookmarksState openBookmarkTabs(PluginApiServices& services, std::uint64_t tabId,
                                    std::span<const std::uint32_t> ids, std::uint32_t& opened,
                                    std::uint32_t& missing);
bool openBookmarkInBackground(PluginApiServices& services, std::uint32_t id, bool background);
bool isBookmarkBarShown(PluginApiServices& services);
std::size_t listBookmarkFolder(PluginApiServices& services, const char* path, std::uint64_t offset,
                               BookmarkBarItem* items, std::size_t capacity, bool& more);
BarToggleResult toggleBookmarkBar(PluginApiServices& services);

}  // namespace vell
