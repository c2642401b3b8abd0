// Contents of the main window's pop-up menus (main, site, tab, selection),
// built apart from their tracking. Texts are UTF-16 for the menu calls;
// anything that comes from plug-ins or pages is in the menu form of the
// shared sanitiser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vell {

struct MenuItem {
  enum class Kind : std::uint8_t { Item, Separator, Submenu };
  Kind kind = Kind::Item;
  std::uint32_t id = 0;
  bool disabled = false;
  std::u16string text;
  std::vector<MenuItem> children;  // submenus
};

struct MenuModel {
  std::vector<MenuItem> items;
  void add(std::uint32_t id, std::u16string_view text, bool disabled = false) {
    items.push_back({MenuItem::Kind::Item, id, disabled, std::u16string(text), {}});
  }
  void separator() { items.push_back({MenuItem::Kind::Separator, 0, false, {}, {}}); }
};

// The plug-in commands as the menus see them.
class MenuCommandSource {
 public:
  virtual ~MenuCommandSource() = default;
  virtual std::size_t pluginCount() = 0;  // slots in use, in order
  virtual std::uint64_t commandCount(std::size_t slot) = 0;
  virtual std::string_view label(std::size_t slot, std::size_t command) = 0;     // UTF-8
  virtual std::string_view shortcut(std::size_t slot, std::size_t command) = 0;  // UTF-8
  virtual std::uint32_t placement(std::size_t slot, std::size_t command) = 0;
  virtual bool isSiteCommand(std::size_t slot, std::size_t command) = 0;
};

inline constexpr std::uint32_t kPluginCommandItemBase = 100;
inline constexpr std::uint32_t kCommandsPerPluginItem = 14;
inline constexpr std::uint32_t pluginCommandItemId(std::size_t slot, std::size_t command) {
  return kPluginCommandItemBase + static_cast<std::uint32_t>(slot) * kCommandsPerPluginItem +
         static_cast<std::uint32_t>(command);
}

// Adds the command's item; false (nothing added) when the label is not UTF-8.
bool appendPluginCommandItem(std::vector<MenuItem>& menu, MenuCommandSource& source, std::size_t slot,
                             std::size_t command);

MenuModel buildMainMenu(MenuCommandSource& source, bool privateWindow);

struct SiteMenuFacts {
  std::string_view origin;   // UTF-8
  std::string_view address;  // UTF-8
  bool siteMuted = false;
  bool tabMuted = false;
};
// Empty (not shown) when the origin is not UTF-8.
MenuModel buildSiteMenu(const SiteMenuFacts& facts, MenuCommandSource& source);

struct TabMenuFacts {
  bool header = false;
  std::uint32_t statusBits = 0;
  bool inGroup = false;
  std::uint64_t tabCount = 0;
  bool lastTab = false;
  std::uint32_t features = 0;  // 1 organising, 2 management, 4 groups
};
// Empty when nothing is offered.
MenuModel buildTabMenu(const TabMenuFacts& facts);

struct SelectionGroup {
  std::int32_t groupId;
  std::uint32_t memberCount;
  std::string_view name;  // UTF-8
};
struct SelectionMenuFacts {
  std::uint64_t selectedCount = 0;
  std::uint32_t audioState = 2;  // 1 offer mute, 0 offer unmute
  bool canMoveIn = false;
  bool canMoveOut = false;
  std::vector<SelectionGroup> groups;  // at most 24
  std::uint32_t features = 0;
};
// Item 102 + i names groups[i].
MenuModel buildSelectionMenu(const SelectionMenuFacts& facts);

}  // namespace vell
