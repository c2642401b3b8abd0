/*
 * Turns facts gathered by the caller into MenuModel trees, without showing a menu or running a
 * command. The main and site menus pull plug-in commands from a MenuCommandSource and pass them
 * through appendPluginCommandItem, which sets their text and id; the tab and selection menus
 * depend only on their facts structs. An item's position carries no meaning for the caller, since
 * the choice is identified by id. Rows with id 0 are separators, submenu titles or disabled
 * information lines. Ids are reused between menus, so a chosen id has to be read against the menu
 * that produced it.
 */
#include "shell/chrome/chrome_menus.h"

#include <cstdio>

#include "common/display_text.h"
#include "common/utf.h"

namespace vell {
namespace {

// A label is limited to 255 units within the 299 of a whole item, so even the longest label leaves
// 44 units for the tab character and the shortcut.
constexpr std::size_t kLabelUnits = 255;
constexpr std::size_t kItemUnits = 299;
constexpr std::size_t kGroupNameUnits = 96;

constexpr std::u16string_view kSectionTitles[5] = {u"标签与页面", u"浏览资料", u"隐私与安全", u"开发与诊断", u"扩展工具"};

// The largest 64-bit value has 20 digits, so 24 characters hold it with the terminator.
std::u16string decimal(std::uint64_t value) {
  char digits[24];
  const int n = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
  return std::u16string(digits, digits + n);
}

MenuItem submenu(std::u16string_view title) {
  return {MenuItem::Kind::Submenu, 0, false, std::u16string(title), {}};
}

}  // namespace

// The label is required and the shortcut optional: a bad label adds nothing, while a shortcut that
// fails to convert or doesn't fit is dropped whole, because a shortened key combination would
// mislead.
bool appendPluginCommandItem(std::vector<MenuItem>& menu, MenuCommandSource& source, std::size_t slot,
                             std::size_t command) {
  char16_t text[kItemUnits + 1];
  std::size_t length = 0;
  bool cut = false;
  if (!appendMenuText(text, kLabelUnits, length, source.label(slot, command), cut)) return false;
  const std::string_view shortcut = source.shortcut(slot, command);
  if (!shortcut.empty()) {
    // Works on a copy of the length, so that a failed shortcut leaves the label's own end intact.
    std::size_t withShortcut = length;
    text[withShortcut++] = u'\t';
    bool shortcutCut = false;
    if (!appendMenuText(text, kItemUnits, withShortcut, shortcut, shortcutCut) || shortcutCut) {
      // Ends the text at the label again, over the tab character already written there.
      text[length] = u'\0';
    } else {
      length = withShortcut;
    }
  }
  // Slot 2, command 3 gets 100 + 2 * 14 + 3 = 131. Ids of different slots stay apart only while
  // the command index is below 14.
  menu.push_back({MenuItem::Kind::Item, pluginCommandItemId(slot, command), false, std::u16string(text, length), {}});
  return true;
}

MenuModel buildMainMenu(MenuCommandSource& source, bool privateWindow) {
  MenuModel menu;
  menu.add(11, u"新建标签页\tCtrl+T");
  menu.add(12, u"命令面板\tCtrl+K");
  const std::size_t plugins = source.pluginCount();
  if (plugins > 0) {
    menu.separator();
    // Section submenus are collected here and appended after the loop, so direct commands come
    // first and the sections keep the order of kSectionTitles whatever order the plug-ins have.
    MenuItem sections[5];
    bool sectionMade[5] = {};
    bool direct = false;
    for (std::size_t slot = 0; slot < plugins; ++slot) {
      const std::uint64_t commands = source.commandCount(slot);
      for (std::size_t command = 0; command < commands; ++command) {
        const std::uint32_t place = source.placement(slot, command);
        if (place == 1) {
          // The append stands left of the || on purpose: the other way round, short-circuiting
          // would skip all direct commands after the first.
          direct = appendPluginCommandItem(menu.items, source, slot, command) || direct;
        } else if (place >= 2 && place <= 6) {
          // Placements 2 to 6 map to sections 0 to 4, so 4 lands in kSectionTitles[2]. A command
          // with a placement outside 1 to 6 is left out of this menu.
          const std::size_t s = place - 2;
          if (!sectionMade[s]) {
            sections[s] = submenu(kSectionTitles[s]);
            sectionMade[s] = true;
          }
          appendPluginCommandItem(sections[s].children, source, slot, command);
        }
      }
    }
    bool anySection = false;
    for (bool made : sectionMade) anySection = anySection || made;
    if (direct && anySection) menu.separator();
    for (std::size_t s = 0; s < 5; ++s) {
      if (sectionMade[s]) menu.items.push_back(std::move(sections[s]));
    }
  }
  if (!privateWindow) {
    menu.separator();
    menu.add(14, u"管理插件");
    menu.add(13, u"版本与更新");
  }
  return menu;
}

MenuModel buildSiteMenu(const SiteMenuFacts& facts, MenuCommandSource& source) {
  MenuModel menu;
  char16_t origin[320];
  std::size_t length = 0;
  bool cut = false;
  if (!appendMenuText(origin, 319, length, facts.origin, cut)) return menu;
  menu.add(0, std::u16string_view(origin, length), true);
  if (facts.address.starts_with("http://")) menu.add(0, u"HTTP · 未加密", true);
  if (facts.address.starts_with("https://")) menu.add(0, u"HTTPS · 证书详情不可用", true);
  if (facts.siteMuted) menu.add(0, u"此网站已静音", true);
  if (facts.tabMuted) menu.add(0, u"此标签页已静音", true);
  // Remembers where the information rows end; the separator goes in there afterwards, and only if
  // a command was really added.
  const std::size_t fixedItems = menu.items.size();
  for (std::size_t slot = 0; slot < source.pluginCount(); ++slot) {
    for (std::size_t command = 0; command < source.commandCount(slot); ++command) {
      if (source.isSiteCommand(slot, command)) appendPluginCommandItem(menu.items, source, slot, command);
    }
  }
  if (menu.items.size() > fixedItems) {
    menu.items.insert(menu.items.begin() + static_cast<std::ptrdiff_t>(fixedItems),
                      MenuItem{MenuItem::Kind::Separator, 0, false, {}, {}});
  }
  return menu;
}

MenuModel buildTabMenu(const TabMenuFacts& f) {
  MenuModel menu;
  const bool organising = (f.features & 1) != 0;
  const bool management = (f.features & 2) != 0;
  const bool groups = (f.features & 4) != 0;
  if (f.header) {
    if (groups) menu.add(28, u"管理标签组");
    return menu;
  }
  const std::uint32_t bits = f.statusBits;
  const bool pinned = (bits & 0x8) != 0;
  if (organising) {
    // The last argument of add means disabled, so a clear 0x20 bit greys the item out; the tests
    // on 0x40, 0x80 and 0x100 work the same way.
    menu.add(20, pinned ? u"取消固定标签" : u"固定标签", (bits & 0x20) == 0);
    menu.add(21, (bits & 0x10) != 0 ? u"取消标签静音" : u"静音此标签", (bits & 0x40) == 0);
  }
  if (management) {
    menu.add(23, u"复制标签", (bits & 0x80) == 0);
    menu.add(24, u"复制标签网址", (bits & 0x100) == 0);
  }
  if (groups && !pinned) {
    menu.add(27, u"新建标签组");
    menu.add(28, u"移入标签组…");
    if (f.inGroup) menu.add(29, u"移出标签组");
    menu.separator();
  } else if (!groups && f.features != 0) {
    menu.separator();
  }
  menu.add(22, u"关闭标签");
  if (management) {
    menu.add(25, u"关闭其他标签", f.tabCount < 2);
    menu.add(26, u"关闭下方标签", f.lastTab);
  }
  return menu;
}

MenuModel buildSelectionMenu(const SelectionMenuFacts& f) {
  MenuModel menu;
  menu.add(30, u"关闭所选标签（" + decimal(f.selectedCount) + u"）");
  if ((f.features & 1) != 0) {
    if (f.audioState == 1) menu.add(2, u"静音所选标签");
    if (f.audioState == 0) menu.add(3, u"取消所选标签静音");
  }
  if ((f.features & 4) != 0) {
    if (f.canMoveIn) {
      MenuItem move = submenu(u"将所选标签移入标签组");
      move.children.push_back({MenuItem::Kind::Item, 100, false, u"新建标签组", {}});
      if (!f.groups.empty()) move.children.push_back({MenuItem::Kind::Separator, 0, false, {}, {}});
      // At most 24 groups give ids 102 to 125, where id - 102 is the index in f.groups.
      for (std::size_t i = 0; i < f.groups.size() && i < 24; ++i) {
        char16_t name[kGroupNameUnits * 2 + 1];
        std::size_t length = 0;
        bool cut = false;
        // A name that doesn't convert is shown empty rather than skipped, and the row keeps its
        // member count.
        if (!appendMenuText(name, kGroupNameUnits * 2, length, f.groups[i].name, cut)) length = 0;
        std::u16string text = u"「" + std::u16string(name, length) + u"」 · " + decimal(f.groups[i].memberCount) +
                              u" 个标签";
        move.children.push_back({MenuItem::Kind::Item, static_cast<std::uint32_t>(102 + i), false, text, {}});
      }
      menu.items.push_back(std::move(move));
    }
    if (f.canMoveOut) menu.add(101, u"将所选标签移出标签组");
  }
  menu.add(1, u"取消选择");
  return menu;
}

}  // namespace vell
