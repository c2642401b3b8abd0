/*
 * Checks how one running index is resolved over the built-in rows first and the listed plugin
 * commands after them. The tests share a plugin table with just two listable commands and vary the
 * private flag and the last argument, 0 for the palette and 1 for the quick actions. Counts and
 * single lookups are checked together, since callers walk the rows by index up to the count.
 */
#include "core/command_entries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace vell {
namespace {

std::unique_ptr<PluginTable> tableWithPlugins() {
  auto table = std::make_unique<PluginTable>();
  table->count = 3;
  // Slot 0: disabled; slot 1: a link command, then two listed; slot 2: only a tab-drop command.
  table->slots[0].enabled = 0;
  table->slots[0].commandCount = 1;
  table->slots[1].enabled = 1;
  table->slots[1].commandCount = 3;
  table->slots[1].commands[0].hasLinkMenu = 1;
  table->slots[2].enabled = 1;
  table->slots[2].commandCount = 1;
  table->slots[2].commands[0].tabDrop = 1;
  return table;
}

TEST(CommandEntries, PaletteRowsInANormalWindow) {
  auto table = tableWithPlugins();
  EXPECT_EQ(resolveCommandEntry(*table, false, 0, 0).label, "新建标签页");
  CommandEntry market = resolveCommandEntry(*table, false, 5, 0);
  EXPECT_EQ(market.label, "插件市场");
  EXPECT_EQ(market.command, 19u);
  EXPECT_EQ(market.kind, CommandEntryKind::Builtin);
  CommandEntry first = resolveCommandEntry(*table, false, 6, 0);
  EXPECT_EQ(first.kind, CommandEntryKind::PluginCommand);
  EXPECT_EQ(first.pluginSlot, 1u);
  // The command index is the position inside the plugin, hidden commands included, so the first
  // listed command is 1.
  EXPECT_EQ(first.commandIndex, 1u);
  EXPECT_EQ(resolveCommandEntry(*table, false, 7, 0).commandIndex, 2u);
  CommandEntry past = resolveCommandEntry(*table, false, 8, 0);
  // Past the end, found is 0 and the other fields checked are empty, so callers must test found
  // first.
  EXPECT_EQ(past.found, 0);
  EXPECT_EQ(past.command, 0u);
  EXPECT_EQ(past.label.size(), 0u);
  // Six built-in rows and two plugin commands.
  EXPECT_EQ(countCommandEntries(*table, false, 0), 8u);
}

TEST(CommandEntries, PrivateWindowHidesThreeRows) {
  auto table = tableWithPlugins();
  // Three built-in rows remain, so the plugin commands move up from index 6 to 3.
  CommandEntry first = resolveCommandEntry(*table, true, 3, 0);
  EXPECT_EQ(first.kind, CommandEntryKind::PluginCommand);
  EXPECT_EQ(first.pluginSlot, 1u);
  EXPECT_EQ(countCommandEntries(*table, true, 0), 5u);
}

TEST(CommandEntries, QuickActions) {
  auto table = tableWithPlugins();
  CommandEntry memory = resolveCommandEntry(*table, false, 0, 1);
  EXPECT_EQ(memory.label, "内存诊断");
  EXPECT_EQ(memory.kind, CommandEntryKind::Builtin);
  EXPECT_EQ(memory.found, 1);
  EXPECT_EQ(resolveCommandEntry(*table, false, 1, 1).label, "管理插件");
  EXPECT_EQ(resolveCommandEntry(*table, false, 2, 1).label, "版本与更新");
  EXPECT_EQ(resolveCommandEntry(*table, false, 3, 1).kind, CommandEntryKind::PluginCommand);
  // In a private window one built-in action remains, so index 1 is already a plugin command and
  // the count is 1 + 2 = 3.
  EXPECT_EQ(resolveCommandEntry(*table, true, 1, 1).kind, CommandEntryKind::PluginCommand);
  EXPECT_EQ(countCommandEntries(*table, false, 1), 5u);
  EXPECT_EQ(countCommandEntries(*table, true, 1), 3u);
}

}  // namespace
}  // namespace vell
