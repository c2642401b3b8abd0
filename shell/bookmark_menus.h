// The pop-up menus of bookmark folders on the bookmark bar (a sub-folder, or
// the "»" overflow slot): each sub-folder inside is a submenu read only when
// it opens, 24 items at a time with "更多书签" for the rest; choosing a
// bookmark opens it in a tab, "管理全部书签" opens the bookmarks page.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text.h"

namespace vell {

inline constexpr std::size_t kBookmarkMenuPage = 24;
inline constexpr std::size_t kBookmarkSubmenus = 96;
inline constexpr std::size_t kBookmarkMenuIds = 2304;
inline constexpr std::size_t kBookmarkFolderPathBytes = 160;
inline constexpr UINT kManageBookmarksItemId = 1;
inline constexpr UINT kFirstBookmarkItemId = 2;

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
void setBookmarkFolderSource(BookmarkFolderSource* source);

// A title as a menu item shows it: control and formatting characters become
// spaces and "&" is doubled, so that it shows literally; false when it does not fit.
bool bookmarkMenuLabel(std::string_view title, FixedText<1535>& label);

// Shows the folder's menu under the anchor (client pixels of the main window).
void showBookmarkFolderMenu(std::string_view path, std::uint64_t skip, const RECT& anchor);
// The main window's menu-opening message: true when the menu is one of the open folder menu's.
bool fillBookmarkFolderMenu(HMENU menu);
void closeBookmarkMenu();

}  // namespace vell
