// The bookmark folder menus under Wine: the menu is read back from inside
// its tracking loop (a thread timer), submenus filled as they open.
#include "shell/bookmark_menus.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dialog_driver.h"
#include "shell/shell_state.h"
#include "shell_test_support.h"
#include "test_wiring.h"

namespace vell {
namespace {

// Runs the real folder menus against an in-memory folder source and checks what Windows holds in
// them. The fake source serves entries from a map and logs reads and opened bookmarks. Since
// show() stays in the menu's tracking loop, a timer set beforehand does the work inside it: it
// reads the menu, fills submenus or posts keys. What it finds is copied into the test's locals and
// asserted after the menu has ended.
struct Entry {
  std::string title;
  std::string path;
  std::uint32_t id;
};

class FakeFolders final : public BookmarkFolderSource {
 public:
  bool barShown = true;
  std::map<std::string, std::vector<Entry>> folders;
  std::vector<std::string> reads;
  std::vector<std::string> opened;

  bool isBookmarkBarShown() override { return barShown; }
  // Logs the read as path@skip, then copies entries from skip until the folder or the capacity
  // runs out. With 30 entries and a capacity of 24, skip 0 writes 24 and sets more; skip 24 writes
  // 6 and clears it.
  std::size_t listBookmarkFolder(std::string_view path, std::uint64_t skip, BookmarkFolderItem* items,
                                 std::size_t capacity, bool& more) override {
    reads.push_back(std::string(path) + "@" + std::to_string(skip));
    // Indexing the map adds an empty folder for an unknown path, so such a path lists as empty
    // instead of failing.
    const std::vector<Entry>& entries = folders[std::string(path)];
    std::size_t written = 0;
    for (std::size_t i = skip; i < entries.size() && written < capacity; ++i, ++written) {
      BookmarkFolderItem& item = items[written];
      std::snprintf(item.title, sizeof item.title, "%s", entries[i].title.c_str());
      std::snprintf(item.path, sizeof item.path, "%s", entries[i].path.c_str());
      item.bookmarkId = entries[i].id;
    }
    more = skip + written < entries.size();
    return written;
  }
  void openBookmarkInBackground(std::uint32_t id, bool ctrl) override {
    opened.push_back(std::to_string(id) + (ctrl ? " ctrl" : ""));
  }
  void openBookmarksPage() override { opened.push_back("page"); }
};

struct MenuItem {
  std::wstring text;
  UINT id;
  bool separator;
  bool submenu;
};

std::vector<MenuItem> itemsOf(HMENU menu) {
  std::vector<MenuItem> items;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[512] = {};
    // Set up afresh for each item, because GetMenuItemInfoW overwrites cch with the length of the
    // text it returned.
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 512;
    GetMenuItemInfoW(menu, i, TRUE, &info);
    items.push_back({text, info.wID, (info.fType & MFT_SEPARATOR) != 0, info.hSubMenu != nullptr});
  }
  return items;
}

// #32768 is the system's window class for popup menus, and MN_GETHMENU asks such a window for its
// menu handle. The result is null when no menu is showing.
HMENU trackedMenu() {
  HWND popup = FindWindowW(L"#32768", nullptr);
  return popup != nullptr ? reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0)) : nullptr;
}

class BookmarkMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Thirty entries overflow one page of 24, leaving six for the submenu behind "更多书签".
    for (std::uint32_t i = 0; i < 30; ++i) folders_.folders[""].push_back({"B" + std::to_string(i), "", 100 + i});
    folders_.folders["Work"] = {};
  }
  // Opens the folder's menu; `inspect` runs inside the menu loop, then the menu ends.
  void openMenu(const std::string& path, std::uint64_t skip, std::function<void(HMENU)> inspect) {
    // The timer has to be set before show(), which returns only once the menu ends; EndMenu in the
    // callback is what lets it return.
    testing::runFromTimer(300, [inspect] {
      inspect(trackedMenu());
      EndMenu();
    });
    menus_.show(host_.window(), path, skip, RECT{100, 49, 180, 76});
  }

  // Declaration order matters: the wiring takes the folders by reference, menus_ is obtained from
  // the wiring, and the host window gets a pointer to it.
  FakeFolders folders_;
  testing::TestWiring wiring_{folders_};
  BookmarkMenus& menus_ = wiring_.bookmarkMenus();
  testing::HostMainWindow host_{&wiring_};
};

TEST_F(BookmarkMenuTest, LongFoldersArePagedAndSubmenusReadOnce) {
  std::vector<MenuItem> root;
  std::vector<MenuItem> moreBefore;
  std::vector<MenuItem> moreAfter;
  bool filled = false;
  bool filledAgain = false;
  openMenu("", 0, [&](HMENU menu) {
    root = itemsOf(menu);
    HMENU more = GetSubMenu(menu, 24);
    moreBefore = itemsOf(more);
    // Filling twice must read the folder once: the log checked below holds a single "@24".
    filled = menus_.fill(more);
    filledAgain = menus_.fill(more);
    moreAfter = itemsOf(more);
  });
  ASSERT_EQ(root.size(), 27u);
  for (UINT i = 0; i < 24; ++i) {
    // Command 1 is Manage, so bookmarks count from 2. The numbering runs on into the submenu,
    // where B24 gets 2 + 24 = 26.
    EXPECT_EQ(root[i].id, 2 + i);
    EXPECT_EQ(root[i].text, L"B" + std::to_wstring(i));
  }
  EXPECT_EQ(root[24].text, L"更多书签");
  EXPECT_TRUE(root[24].submenu);
  EXPECT_TRUE(root[25].separator);
  EXPECT_EQ(root[26].text, L"管理全部书签");
  EXPECT_EQ(root[26].id, 1u);
  ASSERT_EQ(moreBefore.size(), 1u);
  EXPECT_EQ(moreBefore[0].text, L"正在读取…");
  EXPECT_TRUE(filled);
  EXPECT_TRUE(filledAgain);
  ASSERT_EQ(moreAfter.size(), 8u);  // six bookmarks, a separator, manage
  EXPECT_EQ(moreAfter[0].text, L"B24");
  EXPECT_EQ(moreAfter[0].id, 26u);
  EXPECT_EQ(moreAfter[7].text, L"管理全部书签");
  EXPECT_EQ(folders_.reads, (std::vector<std::string>{"@0", "@24"}));
  EXPECT_FALSE(menus_.fill(CreatePopupMenu()));  // no folder menu is open
}

TEST_F(BookmarkMenuTest, EmptyFoldersAmpersandsAndAHiddenBar) {
  folders_.folders["Top"] = {{"R&D\tx", "", 7}, {"Work", "Top / Work", 0}, {"bad\xC3", "", 8}};
  std::vector<MenuItem> root;
  std::vector<MenuItem> work;
  openMenu("Top", 0, [&](HMENU menu) {
    root = itemsOf(menu);
    HMENU sub = GetSubMenu(menu, 1);
    // "Top / Work" is not a key of the map, so the fake lists it as empty and the submenu holds
    // just the manage line, without a separator.
    menus_.fill(sub);
    work = itemsOf(sub);
  });
  ASSERT_EQ(root.size(), 4u);
  EXPECT_EQ(root[0].text, L"R&&D x");
  EXPECT_EQ(root[1].text, L"Work");
  EXPECT_TRUE(root[1].submenu);
  EXPECT_TRUE(root[2].separator);
  ASSERT_EQ(work.size(), 1u);
  EXPECT_EQ(work[0].text, L"管理全部书签");

  folders_.barShown = false;
  folders_.reads.clear();
  // No timer is set to end a menu here: with the bar hidden, show() has to return by itself,
  // without reading any folder.
  menus_.show(host_.window(), "", 0, RECT{100, 49, 180, 76});
  EXPECT_TRUE(folders_.reads.empty());
}

TEST_F(BookmarkMenuTest, ChoosingABookmarkOpensIt) {
  testing::runFromTimer(300, [] {
    HWND popup = FindWindowW(L"#32768", nullptr);
    // The second item, chosen with the keys (the menu takes them from the thread's queue).
    for (WPARAM key : {WPARAM(VK_DOWN), WPARAM(VK_DOWN), WPARAM(VK_RETURN)}) {
      PostMessageW(popup, WM_KEYDOWN, key, 0);
    }
  });
  testing::runFromTimer(3000, [] { EndMenu(); });  // bounded, should the keys not reach the menu
  menus_.show(host_.window(), "", 0, RECT{100, 49, 180, 76});
  // The first Down highlights B0 and the second B1, whose id is 100 + 1. The missing " ctrl"
  // suffix shows it was opened without that flag.
  EXPECT_EQ(folders_.opened, std::vector<std::string>{"101"});
}

}  // namespace
}  // namespace vell
