// One entry of a bookmark folder as the bookmark bar and its menus list it:
// a bookmark, or a sub-folder with its full path. The plug-in API fills
// these from the bookmark store; the chrome painter and the shell draw them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vell {

inline constexpr std::size_t kBookmarkTitleCapacity = 512;       // 511 bytes and the terminator
inline constexpr std::size_t kBookmarkFolderPathCapacity = 161;  // 160 bytes and the terminator

struct BookmarkBarItem {
  std::uint32_t bookmarkId;  // 0: the entry is a sub-folder
  char title[kBookmarkTitleCapacity];
  char folderPath[kBookmarkFolderPathCapacity];  // sub-folders only
};

}  // namespace vell
