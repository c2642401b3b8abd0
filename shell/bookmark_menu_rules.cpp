/*
 * Turns one page of stored folder items into menu lines without touching any menu.
 * bookmarkMenuLabel makes each title displayable for planFolderMenu, which then adds the closing
 * lines.
 */
#include "shell/bookmark_menu_rules.h"

#include "common/display_text.h"

namespace vell {

bool bookmarkMenuLabel(std::string_view title, MenuLabel& label) {
  label.clear();
  if (!isValidUtf8(title)) return false;
  return appendShownText(
      [&](std::string_view piece) {
        for (std::size_t start = 0; start <= piece.size();) {
          const std::size_t ampersand = piece.find('&', start);
          // Each run keeps its "&" and a second one follows it: "A&B" is appended as "A&", "&",
          // "B".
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

std::size_t planFolderMenu(std::string_view path, std::uint64_t skip, const BookmarkFolderItem* items,
                           std::size_t count, bool more, FolderMenuLine* lines) {
  std::size_t used = 0;
  for (std::size_t i = 0; i < count && i < kBookmarkMenuPage; ++i) {
    FolderMenuLine& line = lines[used];
    // `used` stays put on a rejected title, so the next item overwrites this slot.
    if (!bookmarkMenuLabel(fieldText(items[i].title), line.label)) continue;
    line.kind = items[i].bookmarkId != 0 ? FolderLineKind::Bookmark : FolderLineKind::Folder;
    line.bookmarkId = items[i].bookmarkId;
    line.path = items[i].bookmarkId != 0 ? std::string_view() : fieldText(items[i].path);
    line.skip = 0;
    ++used;
  }
  // The skip counts stored items, not shown lines, so rejected titles do not shift the pages: 0,
  // 24, 48.
  if (more) lines[used++] = FolderMenuLine{FolderLineKind::More, {}, 0, path, skip + kBookmarkMenuPage};
  if (used > 0) lines[used++] = FolderMenuLine{FolderLineKind::Separator, {}, 0, {}, 0};
  lines[used++] = FolderMenuLine{FolderLineKind::Manage, {}, 0, {}, 0};
  return used;
}

}  // namespace vell
