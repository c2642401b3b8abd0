// A bookmark folder's menu lines: one page of items, the rest behind
// "更多书签", a separator only after items, titles shown with their
// ampersands and without controls.
#include "shell/bookmark_menu_rules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace vell {
namespace {

// Checks how a folder's items become menu lines, with no window involved. Each test builds items
// with the helper, has planFolderMenu fill a caller-owned line array, then checks the returned
// count before reading the lines. Label escaping is tested both through the planner and directly.
BookmarkFolderItem bookmark(const std::string& title, std::uint32_t id) {
  BookmarkFolderItem item = {};
  std::snprintf(item.title, sizeof item.title, "%s", title.c_str());
  item.bookmarkId = id;
  return item;
}

TEST(BookmarkMenuLines, ALongFolderShowsOnePageAndMore) {
  auto items = std::make_unique<BookmarkFolderItem[]>(kBookmarkMenuPage);
  for (std::uint32_t i = 0; i < kBookmarkMenuPage; ++i) items[i] = bookmark("B" + std::to_string(i), 100 + i);
  FolderMenuLine lines[kFolderMenuLines];
  const std::size_t used = planFolderMenu("Top", 24, items.get(), kBookmarkMenuPage, true, lines);
  // 24 bookmarks, More, a separator and Manage make 27. More carries the next offset: the skip of
  // 24 passed in plus the 24 items shown gives 48.
  ASSERT_EQ(used, 27u);
  EXPECT_EQ(lines[0].kind, FolderLineKind::Bookmark);
  EXPECT_EQ(lines[0].label.view(), "B0");
  EXPECT_EQ(lines[23].bookmarkId, 123u);
  EXPECT_EQ(lines[24].kind, FolderLineKind::More);
  EXPECT_EQ(lines[24].path, "Top");
  EXPECT_EQ(lines[24].skip, 48u);
  EXPECT_EQ(lines[25].kind, FolderLineKind::Separator);
  EXPECT_EQ(lines[26].kind, FolderLineKind::Manage);
}

TEST(BookmarkMenuLines, EmptyFoldersFoldersAndLabels) {
  FolderMenuLine lines[kFolderMenuLines];
  ASSERT_EQ(planFolderMenu("", 0, nullptr, 0, false, lines), 1u);
  EXPECT_EQ(lines[0].kind, FolderLineKind::Manage);

  // Id 0 marks a folder, which is opened by path. The third title ends in a truncated UTF-8
  // sequence and gets no line, so three items give 4 lines.
  BookmarkFolderItem items[3] = {bookmark("R&D\tx", 7), bookmark("Work", 0), bookmark("bad\xC3", 8)};
  std::snprintf(items[1].path, sizeof items[1].path, "%s", "Top / Work");
  ASSERT_EQ(planFolderMenu("Top", 0, items, 3, false, lines), 4u);
  EXPECT_EQ(lines[0].label.view(), "R&&D x");
  EXPECT_EQ(lines[1].kind, FolderLineKind::Folder);
  EXPECT_EQ(lines[1].path, "Top / Work");
  EXPECT_EQ(lines[2].kind, FolderLineKind::Separator);

  MenuLabel label;
  // Each ampersand is doubled, and the three-byte direction override U+202E becomes one space.
  ASSERT_TRUE(bookmarkMenuLabel("&&a\xE2\x80\xAE&", label));
  EXPECT_EQ(label.view(), "&&&&a &&");
}

}  // namespace
}  // namespace vell
