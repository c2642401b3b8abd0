// The core's fakes with real plug-in runs behind the core's process
// services: runs start without threads, and a test ends them with endRun.
#pragma once

#include <string>
#include <vector>

#include "core/tab_groups.h"
#include "core/plugin_runs_for_core.h"
#include "pluginhost/runs.h"
#include "tests/core/core_fakes.h"
#include "tests/common/shell_answers_fake.h"

namespace vell::test {

class CoreRunNeighbours final : public RunThreadStarter, public RunShell, public RunCore, public RecordingShellAnswers {
 public:
  explicit CoreRunNeighbours(BrowserCore*& core) : core_(core) {}
  bool startRunThread(PluginRun& run) override;
  std::uint64_t browserWindow() override { return 1; }
  bool isDarkTheme() override { return false; }
  void showInfoDialog(std::string_view title, std::string_view text) override;
  void showToast(std::string_view title, std::string_view text) override;
  std::uint64_t selectionGeneration() override;
  bool runTabDropCommand(const TabMove& move) override;
  bool isSelfTestRunning() override { return false; }
  void takeSelfTestRunResult(std::size_t, RunResult, std::string_view) override {}

  std::vector<PluginRun*> started;
  std::vector<std::string> shown;

 private:
  BrowserCore*& core_;
};

class TabOpsTest : public CoreTest {
 protected:
  TabOpsTest();
  ~TabOpsTest() override;

  // The tab tools: tabs.manage, tabs.organize, tabs.groups and ui.commands,
  // with the commands "mute", "groupCreate" and the drop command "sort".
  std::size_t addTabTools();
  // Ends the slot's current run as done and finishes it as the tick's pump does.
  void endRun(std::size_t slot);
  // A finished live tab, or one put to sleep with a snapshot (dormant).
  std::uint64_t liveTab(const std::string& url, const std::string& title = "Page");
  std::uint64_t dormantTab(const std::string& url, const std::string& title = "Page");
  // A group holding the tabs from `first` to `last`.
  std::uint32_t groupTabs(std::uint64_t first, std::uint64_t last, bool collapsed = false);

  CoreRunNeighbours neighbours{core};
  PluginRuns pluginRuns{*host, RunServices{&neighbours, &neighbours, &neighbours, &clock}};
  PluginRunsForCore coreRuns{pluginRuns};
};

}  // namespace vell::test
