/*
 * Checks the chrome's menus as plain data, before a system menu is made from them. Each test fills
 * a facts structure or a fake command source, calls a builder and compares the returned items in
 * order, mostly through expectItems. Ids, texts, disabled flags and separators are all part of
 * what is compared, including the tab before a shortcut and the doubled ampersand that a Windows
 * menu shows as one.
 */
#include "shell/chrome/chrome_menus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/shell/chrome/menu_test_support.h"

namespace vell {
namespace {

using FakeCommands = test::FakeMenuCommands;

struct Expected {
  std::uint32_t id;
  std::u16string text;
  bool disabled = false;
};
// Marks a separator in an expected list; it is compared with the item's kind, not with its id.
constexpr std::uint32_t kSeparator = 0xFFFF;

// Compares two lists item by item. The size check comes first and leaves the helper on a mismatch,
// so the indexing below stays inside both vectors. A separator's text and id are not looked at.
void expectItems(const std::vector<MenuItem>& items, const std::vector<Expected>& expected) {
  ASSERT_EQ(items.size(), expected.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (expected[i].id == kSeparator) {
      EXPECT_EQ(items[i].kind, MenuItem::Kind::Separator) << i;
      continue;
    }
    EXPECT_EQ(items[i].id, expected[i].id) << i;
    EXPECT_EQ(items[i].text, expected[i].text) << i;
    EXPECT_EQ(items[i].disabled, expected[i].disabled) << i;
  }
}

TEST(MainMenu, WithoutPluginsAndInAPrivateWindow) {
  FakeCommands none;
  expectItems(buildMainMenu(none, false).items, {{11, u"新建标签页\tCtrl+T"},
                                                 {12, u"命令面板\tCtrl+K"},
                                                 {kSeparator, u""},
                                                 {14, u"管理插件"},
                                                 {13, u"版本与更新"}});
  // A private window loses the plug-in and version entries, and with them the separator that set
  // them apart.
  expectItems(buildMainMenu(none, true).items, {{11, u"新建标签页\tCtrl+T"}, {12, u"命令面板\tCtrl+K"}});
}

TEST(MainMenu, PluginCommandsGoToTheTopOrTheirSection) {
  FakeCommands source;
  source.plugins = 3;
  // The third value is the placement: 1 puts the command at the top level, 0 leaves it out of this
  // menu, and 5 sends it to the submenu checked below.
  source.commands[{0, 0}] = {"Greet", "Alt+Shift+7", 1, false};
  source.commands[{0, 1}] = {"Hidden", "", 0, false};
  // The source reports four commands for slot 2, because its highest index is 3. Indexes 0 to 2
  // read as unplaced and must add nothing, and slot 1 reports none.
  source.commands[{2, 3}] = {"Trace", "", 5, false};
  const MenuModel menu = buildMainMenu(source, true);
  ASSERT_EQ(menu.items.size(), 6u);
  EXPECT_EQ(menu.items[2].kind, MenuItem::Kind::Separator);
  EXPECT_EQ(menu.items[3].id, 100u);
  EXPECT_EQ(menu.items[3].text, u"Greet\tAlt+Shift+7");
  EXPECT_EQ(menu.items[4].kind, MenuItem::Kind::Separator);
  EXPECT_EQ(menu.items[5].kind, MenuItem::Kind::Submenu);
  EXPECT_EQ(menu.items[5].text, u"开发与诊断");
  // The plug-in ids in these tests fit 100 + 14 × slot + index: slot 0 index 0 gives 100, and slot
  // 2 index 3 gives 100 + 28 + 3 = 131.
  expectItems(menu.items[5].children, {{131, u"Trace"}});
}

TEST(PluginCommandItem, LabelsAreSanitisedAndLimited) {
  FakeCommands source;
  // The ampersand is doubled so that it does not mark an access key, and the tab becomes a space
  // because a tab separates the label from the shortcut.
  source.commands[{0, 0}] = {"A&B\tC", "", 1, false};
  source.commands[{0, 1}] = {std::string(300, 'x'), "Ctrl+1", 1, false};
  // 250 + 1 + 60 = 311 characters exceed the limit, so the whole shortcut is dropped rather than
  // cut. The label above is cut to 255, and its short shortcut still fits.
  source.commands[{0, 2}] = {std::string(250, 'y'), std::string(60, 'k'), 1, false};
  source.commands[{0, 3}] = {"bad\xFF", "", 1, false};
  std::vector<MenuItem> items;
  EXPECT_TRUE(appendPluginCommandItem(items, source, 0, 0));
  EXPECT_TRUE(appendPluginCommandItem(items, source, 0, 1));
  EXPECT_TRUE(appendPluginCommandItem(items, source, 0, 2));
  // A label that is not valid UTF-8 is refused and appends nothing, which is why three items
  // remain.
  EXPECT_FALSE(appendPluginCommandItem(items, source, 0, 3));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].text, u"A&&B C");
  EXPECT_EQ(items[1].text, std::u16string(255, u'x') + u"\tCtrl+1");
  EXPECT_EQ(items[2].text, std::u16string(250, u'y'));  // the shortcut does not fit within 299
}

TEST(SiteMenu, FactsThenSiteCommandsAfterASeparator) {
  FakeCommands source;
  source.plugins = 1;
  // Placement 0 would hide this command from the main menu; here the site flag alone gets it
  // listed.
  source.commands[{0, 2}] = {"Block", "", 0, true};
  SiteMenuFacts facts{"https://a.test", "https://a.test/page", true, false};
  const MenuModel menu = buildSiteMenu(facts, source);
  expectItems(menu.items, {{0, u"https://a.test", true},
                           {0, u"HTTPS · 证书详情不可用", true},
                           {0, u"此网站已静音", true},
                           {kSeparator, u""},
                           {102, u"Block"}});
  // An origin that is not valid UTF-8 empties the whole menu, even though the source still has a
  // site command.
  EXPECT_TRUE(buildSiteMenu({"\xFF", "", false, false}, source).items.empty());
}

TEST(TabMenu, ItemsFollowFeatureBitsAndStatus) {
  TabMenuFacts first{false, 0x1E0, false, 2, false, 7};
  expectItems(buildTabMenu(first).items, {{20, u"固定标签"},
                                          {21, u"静音此标签"},
                                          {23, u"复制标签"},
                                          {24, u"复制标签网址"},
                                          {27, u"新建标签组"},
                                          {28, u"移入标签组…"},
                                          {kSeparator, u""},
                                          {22, u"关闭标签"},
                                          {25, u"关闭其他标签"},
                                          {26, u"关闭下方标签"}});
  TabMenuFacts last = first;
  last.lastTab = true;
  // Closing the tabs below makes no sense on the last tab, so the final item stays in place but is
  // disabled.
  EXPECT_TRUE(buildTabMenu(last).items.back().disabled);
  TabMenuFacts bare = first;
  bare.features = 0;
  // Without feature bits only closing is left, and the separator goes too.
  expectItems(buildTabMenu(bare).items, {{22, u"关闭标签"}});
  TabMenuFacts pinnedMuted{false, 0x8 | 0x10, true, 1, true, 3};
  // Pin and mute switch to their undo texts, and the two group items are absent. Everything but
  // closing this tab is shown disabled.
  expectItems(buildTabMenu(pinnedMuted).items, {{20, u"取消固定标签", true},
                                                {21, u"取消标签静音", true},
                                                {23, u"复制标签", true},
                                                {24, u"复制标签网址", true},
                                                {kSeparator, u""},
                                                {22, u"关闭标签"},
                                                {25, u"关闭其他标签", true},
                                                {26, u"关闭下方标签", true}});
  expectItems(buildTabMenu({true, 0, true, 2, false, 4}).items, {{28, u"管理标签组"}});
  // Differs from the call above only in the last value: 4 gives the group item, 3 gives an empty
  // menu.
  EXPECT_TRUE(buildTabMenu({true, 0, true, 2, false, 3}).items.empty());
}

TEST(SelectionMenu, GroupNamesShowTheirAmpersands) {
  SelectionMenuFacts facts = test::selectionWithAmpersandGroup();
  const MenuModel menu = buildSelectionMenu(facts);
  ASSERT_EQ(menu.items.size(), 5u);
  EXPECT_EQ(menu.items[0].text, u"关闭所选标签（2）");
  EXPECT_EQ(menu.items[1].id, 2u);
  EXPECT_EQ(menu.items[2].text, u"将所选标签移入标签组");
  // Group entries start at 102, because 100 is the new group and 101 is used by an item of the
  // parent menu.
  expectItems(menu.items[2].children, {{100, u"新建标签组"}, {kSeparator, u""}, {102, u"「R&&D」 · 3 个标签"}});
  EXPECT_EQ(menu.items[3].id, 101u);
  EXPECT_EQ(menu.items[4].id, 1u);
  // The fixture still allows moving in and out of groups, but with no feature bits only closing
  // and clearing the selection remain.
  facts.features = 0;
  expectItems(buildSelectionMenu(facts).items, {{30, u"关闭所选标签（2）"}, {1, u"取消选择"}});
}

}  // namespace
}  // namespace vell
