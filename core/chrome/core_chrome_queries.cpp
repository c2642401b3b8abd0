/*
 * Forwards each chrome question to a free function over the core, its tab table or its plugin
 * host, keeping no copy of an answer.
 */
#include "core/chrome/core_chrome_queries.h"

#include <cstdint>

#include "core/commands.h"
#include "core/tab_group_ops.h"
#include "core/tab_selection.h"
#include "core/tab_table.h"
#include "pluginhost/menu_context.h"
#include "pluginhost/plugin_host.h"

namespace vell {
// The vell:: prefix is needed: inside the class the plain name finds the member, which takes no
// argument, and the call would not compile.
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
  // Checked before the cast to 32 bits, which would turn 4294967297 into group 1; ids out of range
  // read as unnamed.
  if (groupId <= 0 || groupId > UINT32_MAX) return {};
  return vell::tabGroupName(core_, static_cast<std::uint32_t>(groupId));
}

bool CoreChromeQueries::isAppearancePluginActive() { return vell::isAppearancePluginActive(core_); }

std::uint64_t CoreChromeQueries::countMenuCommandEntries() {
  // The flag must match the one in commandEntryLabel, so that counted and labelled rows come from
  // the same list.
  return vell::countMenuCommandEntries(*core_.host, true);
}

std::string_view CoreChromeQueries::commandEntryLabel(std::uint64_t row) {
  return vell::commandEntryLabel(*core_.host, row, true);
}

}  // namespace vell
