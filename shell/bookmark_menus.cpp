/*
 * Runs a folder menu from opening to the chosen action, reading a submenu's items only when it is
 * about to open. show builds the root and blocks while the menu is tracked; meanwhile the owner's
 * opening messages reach fill, which finds the menu in the record behind open_ and fills it once.
 * Menu handles, paths and bookmark ids live in that one record, and show frees it before acting on
 * the choice.
 */
#include "shell/bookmark_menus.h"

#include <cstring>
#include <memory>

#include "shell/platform.h"

namespace vell {
namespace {

struct SubmenuEntry {
  HMENU menu;
  char path[kBookmarkFolderPathBytes + 1];
  std::uint64_t skip;
  std::uint8_t filled;
};

}  // namespace

struct BookmarkMenus::OpenMenu {
  SubmenuEntry submenus[kBookmarkSubmenus];
  // Indexed by item id minus kFirstBookmarkItemId; 2304 slots are 96 submenus of 24 bookmarks.
  std::uint32_t bookmarkIds[kBookmarkMenuIds];
  std::uint64_t submenuCount;
  std::uint64_t idCount;
};

namespace {

using BookmarkMenuState = BookmarkMenus::OpenMenu;

HMENU addBookmarkFolderSubmenu(BookmarkMenuState& state, std::string_view path, std::uint64_t skip) {
  if (state.submenuCount >= kBookmarkSubmenus || path.size() > kBookmarkFolderPathBytes) return nullptr;
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return nullptr;
  // Holds position 0 until fillEntry deletes it, so a new submenu must start with exactly this one
  // item.
  if (!AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, L"正在读取…")) {
    DestroyMenu(menu);
    return nullptr;
  }
  SubmenuEntry& entry = state.submenus[state.submenuCount++];
  entry.menu = menu;
  std::memcpy(entry.path, path.data(), path.size());
  entry.path[path.size()] = '\0';
  entry.skip = skip;
  entry.filled = 0;
  return menu;
}

// A submenu that could not be attached goes, and its entry is given back.
void dropLastSubmenu(BookmarkMenuState& state, HMENU menu) {
  DestroyMenu(menu);
  if (state.submenuCount > 0 && state.submenus[state.submenuCount - 1].menu == menu) --state.submenuCount;
}

void appendLine(BookmarkMenuState& state, HMENU menu, const FolderMenuLine& line) {
  wchar_t label[512];
  const bool labelled = line.kind == FolderLineKind::Bookmark || line.kind == FolderLineKind::Folder;
  if (labelled && !utf8ToWide(line.label.c_str(), label, 512)) return;
  switch (line.kind) {
    case FolderLineKind::Bookmark: {
      if (state.idCount >= kBookmarkMenuIds) return;
      const UINT id = kFirstBookmarkItemId + static_cast<UINT>(state.idCount);
      // The count grows only when the item was added, so ids stay dense: the fourth bookmark gets
      // id 5 and index 3.
      if (AppendMenuW(menu, MF_STRING, id, label)) state.bookmarkIds[state.idCount++] = line.bookmarkId;
      return;
    }
    case FolderLineKind::Folder:
    case FolderLineKind::More: {
      HMENU submenu = addBookmarkFolderSubmenu(state, line.path, line.skip);
      if (submenu == nullptr) return;
      const wchar_t* caption = line.kind == FolderLineKind::More ? L"更多书签" : label;
      // An attached submenu is destroyed along with its parent; one that failed to attach belongs
      // to no menu and must be destroyed here.
      if (!AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), caption)) dropLastSubmenu(state, submenu);
      return;
    }
    case FolderLineKind::Separator:
      // Planned lines can be dropped above for want of room, so the menu itself is asked whether
      // there is anything to separate.
      if (GetMenuItemCount(menu) > 0) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      return;
    case FolderLineKind::Manage:
      AppendMenuW(menu, MF_STRING, kManageBookmarksItemId, L"管理全部书签");
      return;
  }
}

void fillEntry(BookmarkFolderSource& source, BookmarkMenuState& state, std::size_t index) {
  SubmenuEntry& entry = state.submenus[index];
  // Set before the source is called, so that a repeated opening message does not delete and read
  // again.
  entry.filled = 1;
  HMENU menu = entry.menu;
  DeleteMenu(menu, 0, MF_BYPOSITION);
  auto items = std::make_unique<BookmarkFolderItem[]>(kBookmarkMenuPage);
  bool more = false;
  // The entry's path is copied: new submenus may be registered while the lines are applied.
  char path[kBookmarkFolderPathBytes + 1];
  std::memcpy(path, entry.path, sizeof path);
  const std::uint64_t skip = entry.skip;
  const std::size_t count = source.listBookmarkFolder(path, skip, items.get(), kBookmarkMenuPage, more);
  auto lines = std::make_unique<FolderMenuLine[]>(kFolderMenuLines);
  const std::size_t used = planFolderMenu(path, skip, items.get(), count, more, lines.get());
  for (std::size_t i = 0; i < used; ++i) appendLine(state, menu, lines[i]);
}

}  // namespace

void BookmarkMenus::show(HWND owner, std::string_view path, std::uint64_t skip, const RECT& anchor) {
  if (open_ != nullptr || owner == nullptr || !source_.isBookmarkBarShown()) return;
  auto state = std::make_unique<BookmarkMenuState>();
  HMENU root = addBookmarkFolderSubmenu(*state, path, skip);
  if (root == nullptr) return;
  RECT screen = anchor;
  MapWindowPoints(owner, nullptr, reinterpret_cast<POINT*>(&screen), 2);
  // fill needs open_ while TrackPopupMenuEx runs its own message loop; `state` remains the owner.
  open_ = state.get();
  fillEntry(source_, *state, 0);
  TPMPARAMS exclude = {sizeof exclude, screen};
  const UINT chosen = static_cast<UINT>(
      TrackPopupMenuEx(root, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_VERTICAL | TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.left,
                       screen.bottom, owner, &exclude));
  const bool ctrlHeld = GetKeyState(VK_CONTROL) < 0;
  open_ = nullptr;
  // What is needed later is copied out before the menus and the state go. An id of 5 gives index
  // 3; 0, from a cancelled menu, matches nothing.
  const std::uint64_t idCount = state->idCount;
  std::uint32_t bookmarkId = 0;
  if (chosen >= kFirstBookmarkItemId && chosen - kFirstBookmarkItemId < idCount) {
    bookmarkId = state->bookmarkIds[chosen - kFirstBookmarkItemId];
  }
  DestroyMenu(root);
  state.reset();
  // The bar may have been hidden while the menu was up; the choice is then dropped.
  if (!source_.isBookmarkBarShown()) return;
  if (chosen == kManageBookmarksItemId) {
    source_.openBookmarksPage();
  } else if (bookmarkId != 0) {
    source_.openBookmarkInBackground(bookmarkId, ctrlHeld);
  }
}

bool BookmarkMenus::fill(HMENU menu) {
  OpenMenu* state = open_;
  if (state == nullptr || menu == nullptr) return false;
  for (std::size_t i = 0; i < state->submenuCount; ++i) {
    if (state->submenus[i].menu != menu) continue;
    if (state->submenus[i].filled == 0) fillEntry(source_, *state, i);
    return true;
  }
  return false;
}

void BookmarkMenus::close() {
  // Tracking then ends and show, still on the stack, does the clean-up.
  if (open_ != nullptr) EndMenu();
}

}  // namespace vell
