/*
 * Lets tab tests use the real plug-in run code without threads. Starting a run only records it,
 * and it stays the slot's current run until `endRun` writes a result and has it finished. What a
 * run asks of the core is passed on to the core's own functions, and dialogs and toasts are kept
 * as text. The other helpers prepare live, sleeping and grouped tabs.
 */
#include "tests/core/tab_ops_fixture.h"

#include "core/tab_moves.h"
#include "core/tab_sleep.h"

namespace vell::test {

// Returning true tells the caller that the run is under way. The list holds bare pointers and does
// not keep a run alive.
bool CoreRunNeighbours::startRunThread(PluginRun& run) {
  started.push_back(&run);
  return true;
}

void CoreRunNeighbours::showInfoDialog(std::string_view title, std::string_view text) {
  shown.push_back("dialog " + std::string(title) + "|" + std::string(text));
}

void CoreRunNeighbours::showToast(std::string_view title, std::string_view text) {
  shown.push_back("toast " + std::string(title) + "|" + std::string(text));
}

// The `vell::` prefix is needed: inside the class the plain name finds this member and hides the
// free function.
std::uint64_t CoreRunNeighbours::selectionGeneration() { return vell::selectionGeneration(*core_); }

bool CoreRunNeighbours::runTabDropCommand(const TabMove& move) { return vell::runTabDropCommand(*core_, move); }

// The body runs after the members are built, so `coreRuns` is ready when the core gets its
// address.
TabOpsTest::TabOpsTest() { core->services.runs = &coreRuns; }

// A test may stop with runs still open. They are freed here, while the host's table still exists,
// and the slot is cleared so that no pointer to a freed run stays behind.
TabOpsTest::~TabOpsTest() {
  for (std::size_t i = 0; i < host->table.count; ++i) {
    PluginSlot& slot = host->table.slots[i];
    freePluginRun(slot.currentRun);
    slot.currentRun = nullptr;
  }
}

std::size_t TabOpsTest::addTabTools() {
  std::size_t index = addPlugin("vell.tab-tools", {Permission::TabsManage, Permission::TabsOrganize,
                                                   Permission::TabsGroups, Permission::UiCommands});
  PluginSlot& slot = host->table.slots[index];
  const char* commands[] = {"mute", "groupCreate", "sort"};
  for (std::size_t c = 0; c < 3; ++c) copyBoundedText(slot.commands[c].id, commands[c]);
  // Index 2 is "sort"; this flag, not the name, marks it as the command that takes drops.
  slot.commands[2].tabDrop = 1;
  slot.commandCount = 3;
  return index;
}

void TabOpsTest::endRun(std::size_t slot) {
  PluginRun* run = host->table.slots[slot].currentRun;
  ASSERT_NE(run, nullptr);
  copyBoundedText(run->message, "ok");
  run->toast = 1;
  // The result goes in before `done`, both with release order, as a run's thread would have to
  // publish them: whoever sees `done` can read the rest.
  run->resultCode.store(static_cast<std::uint8_t>(RunResult::Done), std::memory_order_release);
  run->done.store(1, std::memory_order_release);
  pluginRuns.finishEndedRun(slot, buildActiveTabContext(*core));
}

std::uint64_t TabOpsTest::liveTab(const std::string& url, const std::string& title) {
  return openLoadedTab(url, title);
}

std::uint64_t TabOpsTest::dormantTab(const std::string& url, const std::string& title) {
  std::uint64_t index = openLoadedTab(url, title);
  // A freshly opened tab is the active one, so tab 0 takes over before this one is put to sleep.
  // At index 0 there is no other tab to switch to.
  if (index > 0) activateTab(*core, 0, false, false);
  TabSlot& slot = tab(index);
  sleepTab(*core, slot, engine.webProcessId(slot.view), clock.tickMs());
  return index;
}

std::uint32_t TabOpsTest::groupTabs(std::uint64_t first, std::uint64_t last, bool collapsed) {
  TabGroup* group = createTabGroup(core->groups, {});
  group->collapsed = collapsed ? 1 : 0;
  // Both ends are included, so (3, 4) marks two tabs. The tabs are only marked, not moved, so the
  // range should be adjacent already.
  for (std::uint64_t i = first; i <= last; ++i) tab(i).groupId = group->id;
  return group->id;
}

}  // namespace vell::test
