/*
 * Answers the plug-in host's calls from plain public fields and keeps logs of them, so a test
 * steers by setting fields and checks by reading the logs. The TestHost constructor points the
 * host's services at its own members, which is how the calls arrive here. A start goes through
 * RecordingRuns, which marks the slot busy in the same table the host reads, and the slot stays
 * busy until the test calls finish.
 */
#include "tests/pluginhost/host_fakes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pluginhost/discovery.h"

namespace vell::test {

bool FakeHotkeys::registerGlobalHotkey(std::uint32_t id, std::uint32_t modifiers, std::uint32_t key) {
  char line[64];
  std::snprintf(line, sizeof line, "register 0x%x %u %u", id, modifiers, key);
  calls.push_back(line);
  // The attempt is logged before this check, so calls also shows refusals. An id that is already
  // held is refused whatever its chord, while one chord under two ids is accepted.
  if (holds(id) || refusedKeys.count(key)) return false;
  registered.push_back({id, modifiers, key});
  return true;
}

void FakeHotkeys::unregisterGlobalHotkey(std::uint32_t id) {
  char line[64];
  std::snprintf(line, sizeof line, "unregister 0x%x", id);
  calls.push_back(line);
  registered.erase(std::remove_if(registered.begin(), registered.end(),
                                  [&](const Registration& r) { return r.id == id; }),
                   registered.end());
}

bool FakeHotkeys::holds(std::uint32_t id) const {
  return std::any_of(registered.begin(), registered.end(), [&](const Registration& r) { return r.id == id; });
}

void FakeCore::buildActiveTabContext(CommandTabContext& out) const {
  std::memset(&out, 0, sizeof out);
  if (!hasTab) return;
  out.tabId = tabId;
  out.navigationCounter = navigationCounter;
  std::strcpy(out.title, "Example");
  std::strcpy(out.address, "https://example.test/");
  out.ready = 1;
  out.valid = 1;
}

ActiveTabFacts FakeCore::activeTabFacts() const {
  ActiveTabFacts facts{};
  if (!hasTab) return facts;
  facts.tabId = tabId;
  facts.navigationCounter = navigationCounter;
  facts.committedWebPage = committedWebPage ? 1 : 0;
  facts.internalPage = internalPage ? 1 : 0;
  facts.muted = tabMuted ? 1 : 0;
  return facts;
}

bool FakeCore::activeCommittedOrigin(char (&out)[kMenuOriginField]) const {
  // The field needs room for a terminating zero, so an origin of exactly kMenuOriginField bytes is
  // refused; out is untouched on refusal.
  if (origin.empty() || origin.size() >= kMenuOriginField) return false;
  std::memset(out, 0, sizeof out);
  std::memcpy(out, origin.data(), origin.size());
  return true;
}

bool FakeCore::isAcceptableAddress(std::string_view address) const {
  return address.starts_with("https://") && address.size() > 8 && address.find(' ') == std::string_view::npos;
}

std::string_view FakeCore::builtinCommandLabel(std::uint64_t row, bool shortList) const {
  static const std::string_view labels[] = {"B0", "B1", "B2", "B3", "B4", "B5"};
  // With the default counts, row 3 has a label in the full list but is empty in the short one,
  // which has 3 rows.
  return row < builtinCommandRows(shortList) ? labels[row] : std::string_view();
}

bool RecordingRuns::startPluginRun(std::size_t slot, std::size_t command, RunKind kind, const CommandTabContext& tab) {
  bool started = !refuse && slot < table_.count && table_.slots[slot].currentRun == nullptr;
  starts.push_back({slot, command, kind, tab.tabId, tab.valid, started});
  // With occupySlot off the slot stays idle, so a later start succeeds as well.
  if (started && occupySlot) table_.slots[slot].currentRun = &run_;
  return started;
}

void RecordingRuns::finish(std::size_t slot) { table_.slots[slot].currentRun = nullptr; }

TestHost::TestHost() {
  host.services.files = &files;
  host.services.shell = &shell;
  host.services.hotkeys = &hotkeys;
  host.services.core = &core;
  host.services.runs = &runs;
}

void TestHost::useProfile(const std::string& folder) {
  files.addFolder(folder);
  host.statePath.assign(folder + kPathSeparator + "plugin-state.json");
  host.shortcutsPath.assign(folder + kPathSeparator + "plugin-shortcuts.json");
}

}  // namespace vell::test
