// The pop-up menus of bookmark folders on the bookmark bar (a sub-folder, or
// the "»" overflow slot): each sub-folder inside is a submenu read only when
// it opens, 24 items at a time with "更多书签" for the rest; choosing a
// bookmark opens it in a tab, "管理全部书签" opens the bookmarks page.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/bookmark_menu_rules.h"

namespace vell {

inline constexpr std::size_t kBookmarkSubmenus = 96;
inline constexpr std::size_t kBookmarkMenuIds = 2304;
inline constexpr UINT kManageBookmarksItemId = 1;
inline constexpr UINT kFirstBookmarkItemId = 2;

// The folder menus of one main window over the source of their items (the
// bookmark bar reads the same source).
class BookmarkMenus {
 public:
  explicit BookmarkMenus(BookmarkFolderSource& source) : source_(source) {}
  BookmarkMenus(const BookmarkMenus&) = delete;
  BookmarkMenus& operator=(const BookmarkMenus&) = delete;

  BookmarkFolderSource& source() { return source_; }
  // Shows the folder's menu under the anchor (client pixels of `owner`, the
  // main window, whose menu-opening messages come to fill).
  void show(HWND owner, std::string_view path, std::uint64_t skip, const RECT& anchor);
  // The owner's menu-opening message: true when the menu is one of the open folder menu's.
  bool fill(HMENU menu);
  void close();

  // The submenus and bookmark ids of the tracked menu.
  struct OpenMenu;

 private:
  BookmarkFolderSource& source_;
  OpenMenu* open_ = nullptr;  // while a menu is tracked
};

}  // namespace vell
