// What the tests of the chrome's menus feed them, shared by the tests of the
// menu contents and of the system menus made from them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/chrome/chrome_menus.h"

namespace vell::test {

// The plug-in commands that the menus list, set by a test per plug-in slot
// and command index; a command the test did not set reads as empty and
// unplaced.
struct FakeMenuCommand {
  std::string label;
  std::string shortcut;
  std::uint32_t place = 0;
  bool site = false;
};

class FakeMenuCommands final : public MenuCommandSource {
 public:
  std::map<std::pair<std::size_t, std::size_t>, FakeMenuCommand> commands;
  std::size_t plugins = 0;

  std::size_t pluginCount() override { return plugins; }
  std::uint64_t commandCount(std::size_t slot) override {
    std::uint64_t n = 0;
    for (const auto& [key, command] : commands)
      if (key.first == slot) n = std::max<std::uint64_t>(n, key.second + 1);
    return n;
  }
  std::string_view label(std::size_t s, std::size_t c) override { return find(s, c).label; }
  std::string_view shortcut(std::size_t s, std::size_t c) override { return find(s, c).shortcut; }
  std::uint32_t placement(std::size_t s, std::size_t c) override { return find(s, c).place; }
  bool isSiteCommand(std::size_t s, std::size_t c) override { return find(s, c).site; }

 private:
  const FakeMenuCommand& find(std::size_t s, std::size_t c) {
    static const FakeMenuCommand none{};
    auto it = commands.find({s, c});
    return it == commands.end() ? none : it->second;
  }
};

// Two selected tabs that may move in and out of groups, with one group whose
// name has an ampersand, and every feature of the menu on.
inline SelectionMenuFacts selectionWithAmpersandGroup() {
  SelectionMenuFacts facts;
  facts.selectedCount = 2;
  facts.audioState = 1;
  facts.canMoveIn = true;
  facts.canMoveOut = true;
  facts.groups = {{5, 3, "R&D"}};
  facts.features = 7;
  return facts;
}

}  // namespace vell::test
