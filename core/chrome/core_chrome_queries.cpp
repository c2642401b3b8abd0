#include "core/chrome/core_chrome_queries.h"

#include "core/command_entries.h"
#include "core/commands.h"
#include "core/tab_operation_stand_ins.h"
#include "core/tab_table.h"
#include "pluginhost/plugin_host.h"

namespace vell {
namespace {

constexpr std::uint8_t kQuickActionList = static_cast<std::uint8_t>(CommandList::QuickActions);

}  // namespace

std::uint64_t CoreChromeQueries::tabCount() { return vell::tabCount(core_.tabs); }
std::uint64_t CoreChromeQueries::activeTabIndex() { return vell::activeTabIndex(core_.tabs); }
std::uint64_t CoreChromeQueries::tabIdAt(std::uint64_t index) { return vell::tabIdAt(core_.tabs, index); }
std::uint32_t CoreChromeQueries::tabStatusBits(std::uint64_t index) { return vell::tabStatusBits(core_, index); }
std::string_view CoreChromeQueries::tabDisplayTitle(std::uint64_t index) {
  return vell::tabDisplayTitle(core_.tabs, index);
}
std::uint32_t CoreChromeQueries::activeTabHistoryFlags() { return vell::activeTabHistoryFlags(core_); }
std::uint64_t CoreChromeQueries::selectedTabTotal() { return vell::selectedTabTotal(core_); }

std::string_view CoreChromeQueries::tabGroupName(std::int64_t groupId) {
  if (groupId <= 0) return {};
  for (const TabGroup& group : core_.groups.groups) {
    if (group.id == static_cast<std::uint64_t>(groupId)) return boundedFieldText(group.name);
  }
  return {};
}

bool CoreChromeQueries::isAppearancePluginActive() { return vell::isAppearancePluginActive(core_); }

std::uint64_t CoreChromeQueries::countMenuCommandEntries() {
  return countCommandEntries(core_.host->table, isPrivateWindow(core_), kQuickActionList);
}

std::string_view CoreChromeQueries::commandEntryLabel(std::uint64_t row) {
  const CommandEntry entry = resolveCommandEntry(core_.host->table, isPrivateWindow(core_), row, kQuickActionList);
  if (!entry.found) return {};
  if (entry.kind == CommandEntryKind::Builtin) return entry.label;
  if (entry.pluginSlot >= core_.host->table.count) return {};
  const PluginSlot& slot = core_.host->table.slots[entry.pluginSlot];
  if (entry.commandIndex >= slot.commandCount) return {};
  return boundedFieldText(slot.commands[entry.commandIndex].label);
}

}  // namespace vell
