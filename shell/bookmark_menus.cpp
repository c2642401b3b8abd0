#include "shell/bookmark_menus.h"

#include <cstring>
#include <memory>

#include "common/display_text.h"
#include "shell/platform.h"
#include "shell/shell_state.h"

namespace vell {
namespace {

struct SubmenuEntry {
  HMENU menu;
  char path[kBookmarkFolderPathBytes + 1];
  std::uint64_t skip;
  std::uint8_t filled;
};

struct BookmarkMenuState {
  SubmenuEntry submenus[kBookmarkSubmenus];
  std::uint32_t bookmarkIds[kBookmarkMenuIds];
  std::uint64_t submenuCount;
  std::uint64_t idCount;
};

BookmarkMenuState* gOpenMenu = nullptr;
BookmarkFolderSource* gSource = nullptr;

HMENU addBookmarkFolderSubmenu(BookmarkMenuState& state, std::string_view path, std::uint64_t skip) {
  if (state.submenuCount >= kBookmarkSubmenus || path.size() > kBookmarkFolderPathBytes) return nullptr;
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return nullptr;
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

bool wideLabel(std::string_view title, wchar_t (&wide)[1536]) {
  FixedText<1535> label;
  return bookmarkMenuLabel(title, label) && utf8ToWide(label.c_str(), wide, 512);
}

void appendItem(BookmarkMenuState& state, HMENU menu, const BookmarkFolderItem& item) {
  wchar_t label[1536];
  if (!wideLabel(fieldText(item.title), label)) return;
  if (item.bookmarkId != 0) {
    if (state.idCount >= kBookmarkMenuIds) return;
    const UINT id = kFirstBookmarkItemId + static_cast<UINT>(state.idCount);
    if (AppendMenuW(menu, MF_STRING, id, label)) state.bookmarkIds[state.idCount++] = item.bookmarkId;
    return;
  }
  HMENU submenu = addBookmarkFolderSubmenu(state, fieldText(item.path), 0);
  if (submenu == nullptr) return;
  if (!AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), label)) dropLastSubmenu(state, submenu);
}

void fillEntry(BookmarkMenuState& state, std::size_t index) {
  SubmenuEntry& entry = state.submenus[index];
  entry.filled = 1;
  HMENU menu = entry.menu;
  DeleteMenu(menu, 0, MF_BYPOSITION);
  auto items = std::make_unique<BookmarkFolderItem[]>(kBookmarkMenuPage);
  bool more = false;
  const std::string_view path(entry.path);
  const std::uint64_t skip = entry.skip;
  std::size_t count = 0;
  if (gSource != nullptr) count = gSource->listBookmarkFolder(path, skip, items.get(), kBookmarkMenuPage, more);
  for (std::size_t i = 0; i < count && i < kBookmarkMenuPage; ++i) appendItem(state, menu, items[i]);
  if (more) {
    HMENU rest = addBookmarkFolderSubmenu(state, path, skip + kBookmarkMenuPage);
    if (rest != nullptr && !AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(rest), L"更多书签")) {
      dropLastSubmenu(state, rest);
    }
  }
  if (GetMenuItemCount(menu) > 0) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kManageBookmarksItemId, L"管理全部书签");
}

}  // namespace

void setBookmarkFolderSource(BookmarkFolderSource* source) { gSource = source; }

bool bookmarkMenuLabel(std::string_view title, FixedText<1535>& label) {
  label.clear();
  return appendShownText(
      [&](std::string_view piece) {
        for (std::size_t start = 0; start <= piece.size();) {
          const std::size_t ampersand = piece.find('&', start);
          const std::string_view run =
              piece.substr(start, ampersand == std::string_view::npos ? piece.npos : ampersand + 1 - start);
          if (!label.append(run)) return false;
          if (ampersand == std::string_view::npos) break;
          if (!label.append("&")) return false;
          start = ampersand + 1;
        }
        return true;
      },
      title);
}

void showBookmarkFolderMenu(std::string_view path, std::uint64_t skip, const RECT& anchor) {
  HWND main = shellState().mainWindow;
  if (gOpenMenu != nullptr || gSource == nullptr || main == nullptr || !gSource->isBookmarkBarShown()) return;
  auto state = std::make_unique<BookmarkMenuState>();
  HMENU root = addBookmarkFolderSubmenu(*state, path, skip);
  if (root == nullptr) return;
  RECT screen = anchor;
  MapWindowPoints(main, nullptr, reinterpret_cast<POINT*>(&screen), 2);
  gOpenMenu = state.get();
  fillEntry(*state, 0);
  TPMPARAMS exclude = {sizeof exclude, screen};
  const UINT chosen = static_cast<UINT>(
      TrackPopupMenuEx(root, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_VERTICAL | TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.left,
                       screen.bottom, main, &exclude));
  const bool ctrlHeld = GetKeyState(VK_CONTROL) < 0;
  gOpenMenu = nullptr;
  const std::uint64_t idCount = state->idCount;
  std::uint32_t bookmarkId = 0;
  if (chosen >= kFirstBookmarkItemId && chosen - kFirstBookmarkItemId < idCount) {
    bookmarkId = state->bookmarkIds[chosen - kFirstBookmarkItemId];
  }
  DestroyMenu(root);
  state.reset();
  if (!gSource->isBookmarkBarShown()) return;
  if (chosen == kManageBookmarksItemId) {
    gSource->openBookmarksPage();
  } else if (bookmarkId != 0) {
    gSource->openBookmarkInBackground(bookmarkId, ctrlHeld);
  }
}

bool fillBookmarkFolderMenu(HMENU menu) {
  BookmarkMenuState* state = gOpenMenu;
  if (state == nullptr || menu == nullptr) return false;
  for (std::size_t i = 0; i < state->submenuCount; ++i) {
    if (state->submenus[i].menu != menu) continue;
    if (state->submenus[i].filled == 0) fillEntry(*state, i);
    return true;
  }
  return false;
}

void closeBookmarkMenu() {
  if (gOpenMenu != nullptr) EndMenu();
}

}  // namespace vell
