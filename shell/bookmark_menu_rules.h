// What a bookmark folder's menu holds, before any menu exists: its
// bookmarks and sub-folders with their shown labels, the "更多书签" submenu
// for the rest of a long folder, a separator and "管理全部书签".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text.h"

namespace vell {

inline constexpr std::size_t kBookmarkMenuPage = 24;
inline constexpr std::size_t kBookmarkFolderPathBytes = 160;

// One item of a folder as the bookmarks store lists it.
struct BookmarkFolderItem {
  char title[512];                          // UTF-8
  char path[kBookmarkFolderPathBytes + 1];  // a sub-folder's path ("parent / name")
  std::uint32_t bookmarkId;                 // 0 for a sub-folder
};

// The bookmarks plug-in's and the profile's side of the menus.
class BookmarkFolderSource {
 public:
  virtual ~BookmarkFolderSource() = default;
  virtual bool isBookmarkBarShown() = 0;
  // Up to `capacity` items of the folder after `skip` of them; `more` when others follow.
  virtual std::size_t listBookmarkFolder(std::string_view path, std::uint64_t skip, BookmarkFolderItem* items,
                                         std::size_t capacity, bool& more) = 0;
  virtual void openBookmarkInBackground(std::uint32_t bookmarkId, bool ctrlHeld) = 0;
  virtual void openBookmarksPage() = 0;
};

using MenuLabel = FixedText<1535>;

// A title as a menu item shows it: control and formatting characters become
// spaces and "&" is doubled, so that it shows literally; false when it is not
// UTF-8 or does not fit.
bool bookmarkMenuLabel(std::string_view title, MenuLabel& label);

enum class FolderLineKind : std::uint8_t { Bookmark, Folder, More, Separator, Manage };

struct FolderMenuLine {
  FolderLineKind kind;
  MenuLabel label;           // bookmarks and folders
  std::uint32_t bookmarkId;  // bookmarks
  std::string_view path;     // folders and More (borrowed from the items or the caller)
  std::uint64_t skip;        // More: the items to skip in that folder
};

inline constexpr std::size_t kFolderMenuLines = kBookmarkMenuPage + 3;

// The lines of one page of a folder into `lines` (room for kFolderMenuLines);
// items whose title is unusable are left out.
std::size_t planFolderMenu(std::string_view path, std::uint64_t skip, const BookmarkFolderItem* items,
                           std::size_t count, bool more, FolderMenuLine* lines);

}  // namespace vell
