// Start-up over the core's fakes and in-memory profile and program folders.
#include <gtest/gtest.h>

#include <string>

#include "common/text.h"
#include "core/tab_table.h"
#include "tests/core/process_fakes.h"

namespace vell {
namespace {

using test::ProcessTest;

// A whole start runs against fakes for the engine, window, clock and platform, with the profile
// and program folders in memory. Each test first puts its files, plug-ins and fake answers in
// place, because start() reads them, and then checks the tabs, the engine's recorded loads and the
// process state. The cases cover default values, pinned tabs, the three start-up modes, private
// windows, the release probe, self-test arguments and engine failures. A parameterized test adds
// the request filter, whose binding decides whether the first address may load.
class StartupTest : public ProcessTest {};

// Entry i gets the address ending in /p<i> and the title P<i>, so each one is distinct. A count of
// 0 gives the valid empty list "[]".
std::string pinnedEntries(int count) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ",";
    text += R"({"url":"http://127.0.0.1:8/p)" + std::to_string(i) + R"(","title":"P)" + std::to_string(i) + "\"}";
  }
  return text + "]";
}

TEST_F(StartupTest, NoFilesOpenOneBlankActiveTabWithDefaults) {
  ASSERT_TRUE(start());
  ASSERT_EQ(core->tabs.count, 1u);
  EXPECT_EQ(tab(0).state, TabState::Blank);
  EXPECT_EQ(core->tabs.activeIndex, 0u);
  const MemoryPolicy& policy = core->process.memoryPolicy;
  // These are the values used when there is no memory.json: 300000 ms are five minutes, and the
  // two byte limits are 1024 MiB and 800 MiB.
  EXPECT_EQ(policy.warmTabs, 6u);
  EXPECT_EQ(policy.idleMs, 300000u);
  EXPECT_EQ(policy.pressureBytes, 1073741824u);
  EXPECT_EQ(policy.targetBytes, 838860800u);
  EXPECT_EQ(core->process.release.mode, ReleaseMode::Development);
  EXPECT_EQ(browserVersionText(core->process.release), "0.1.0-preview.103");
  EXPECT_EQ(engine.engineLoads, 1);
  EXPECT_EQ(window.bookmarkBarRefreshes, 1);
  // Comparing the whole list also checks the number of calls: the engine is told once, and told
  // false.
  EXPECT_EQ(engine.developerExtras, std::vector<bool>{false});
  EXPECT_EQ(core->process.profile.identity.processId, 77u);
}

TEST_F(StartupTest, PinnedTabsComeDormantBeforeTheBlankTab) {
  // Of the 30 entries only 24 become tabs. The blank tab comes after them, which makes 25 tabs
  // with the active one at index 24.
  addProfileFile("pinned-tabs.json", pinnedEntries(30));
  ASSERT_TRUE(start());
  ASSERT_EQ(core->tabs.count, 25u);
  for (std::uint64_t i = 0; i < 24; ++i) {
    EXPECT_TRUE(tab(i).pinned) << i;
    EXPECT_EQ(tab(i).state, TabState::Dormant) << i;
    // A dormant tab has no view, so pinned tabs cost no engine view at start-up.
    EXPECT_EQ(tab(i).view, nullptr) << i;
  }
  EXPECT_EQ(tab(24).state, TabState::Blank);
  EXPECT_EQ(core->tabs.activeIndex, 24u);
}

// The first page uses the blank tab instead of adding one, so three pages give three tabs, not
// four. Only that page is loaded; the others wait as dormant tabs with their addresses.
TEST_F(StartupTest, StartupPagesLoadTheFirstIntoTheBlankTab) {
  addPlugin("vell.session", {Permission::TabsSessionManage});
  profile.objects["vell.session"] =
      R"({"startupMode":"pages","startupPages":["http://127.0.0.1:8/1","http://127.0.0.1:8/2","http://127.0.0.1:8/3"]})";
  ASSERT_TRUE(start());
  ASSERT_EQ(core->tabs.count, 3u);
  EXPECT_EQ(core->tabs.activeIndex, 0u);
  EXPECT_EQ(engine.loads.back(), "http://127.0.0.1:8/1");
  EXPECT_EQ(slotUrl(tab(1)), "http://127.0.0.1:8/2");
  EXPECT_EQ(tab(1).state, TabState::Dormant);
  EXPECT_EQ(slotUrl(tab(2)), "http://127.0.0.1:8/3");
}

TEST_F(StartupTest, ABareAddressLoadsAndRestoresNothing) {
  addPlugin("vell.session", {Permission::TabsSessionManage});
  profile.objects["vell.session"] = R"({"startupMode":"restore"})";
  addProfileFile("last-session.json",
                 R"({"version":1,"tabs":[{"url":"http://127.0.0.1:8/old","title":"Old","group":0}],"selected":0,"groups":[]})");
  ASSERT_TRUE(start({u"127.0.0.1:8/new"}));
  ASSERT_EQ(core->tabs.count, 1u);
  EXPECT_EQ(engine.loads, std::vector<std::string>{"http://127.0.0.1:8/new"});
}

TEST_F(StartupTest, RestoreModeRestoresTheLastSession) {
  addPlugin("vell.session", {Permission::TabsSessionManage});
  profile.objects["vell.session"] = R"({"startupMode":"restore"})";
  addProfileFile("last-session.json",
                 R"({"version":1,"tabs":[{"url":"http://127.0.0.1:8/a","title":"A","group":0},)"
                 R"({"url":"http://127.0.0.1:8/b","title":"B","group":0}],"selected":1,"groups":[]})");
  ASSERT_TRUE(start());
  // The order and the exact number of tabs are left open; what counts is that the saved selection,
  // index 1, is the active tab.
  EXPECT_GE(core->tabs.count, 2u);
  EXPECT_EQ(slotUrl(*activeTab(core->tabs)), "http://127.0.0.1:8/b");
}

TEST_F(StartupTest, PrivateWindowReadsNoProfileFile) {
  window.privateWindow = true;
  // Even this file from the program folder has no effect in a private window: the mode stays
  // Development and the version text is empty.
  addProgramFile("release-mode", "portable");
  addProfileFile("memory.json", R"({"warm_tabs":10})");
  addProfileFile("pinned-tabs.json", pinnedEntries(2));
  ASSERT_TRUE(start());
  // The two pinned entries would have made three tabs, and memory.json would have set warmTabs to
  // 10.
  EXPECT_EQ(core->tabs.count, 1u);
  EXPECT_EQ(core->process.release.mode, ReleaseMode::Development);
  EXPECT_EQ(browserVersionText(core->process.release), "");
  EXPECT_EQ(core->process.memoryPolicy.warmTabs, 6u);
}

TEST_F(StartupTest, PortableBuildSchedulesItsFirstCheck) {
  // The line end after the word must not keep the mode from being recognized.
  addProgramFile("release-mode", "portable\r\n");
  // The first check is planned from the clock's value at the start, so it is set beforehand: 40000
  // + 12000 = 52000.
  clock.set(40000);
  ASSERT_TRUE(start());
  EXPECT_EQ(core->process.release.mode, ReleaseMode::Portable);
  EXPECT_EQ(core->process.release.nextUpdateCheck, 52000u);
}

TEST_F(StartupTest, ReleaseProbeOpensOneBlankTabWithoutTheEngine) {
  // The underscore in the version code is only a separator between digits, so "1_000" is read as
  // 1000.
  ASSERT_TRUE(start({u"--dristo-probe", u"/probe.txt", u"portable", u"1_000"}));
  EXPECT_EQ(core->process.release.mode, ReleaseMode::Portable);
  EXPECT_EQ(core->process.release.version.versionCode, 1000u);
  EXPECT_EQ(core->tabs.count, 1u);
  EXPECT_EQ(engine.engineLoads, 0);
  // The probe does not accept every release mode; with development the start fails.
  EXPECT_FALSE(start({u"--dristo-probe", u"/probe.txt", u"development", u"1"}));
}

TEST_F(StartupTest, EngineFailureShowsTheMessageAndFails) {
  engine.failure = "WebKit2.dll was not found in the engine folder.";
  EXPECT_FALSE(start());
  EXPECT_EQ(window.messages, std::vector<std::string>{engine.failure});
  // The engine is loaded before the first tab is made, so a failure leaves the tab table empty.
  EXPECT_EQ(core->tabs.count, 0u);
}

// A self-test run must not wait on a message box, so the reason is appended to the report file
// named on the command line and the window shows nothing.
TEST_F(StartupTest, SelfTestEngineFailureGoesToTheReport) {
  engine.failure = "no engine";
  EXPECT_FALSE(start({u"--smoke", u"http://127.0.0.1:9", u"/report.txt"}));
  EXPECT_TRUE(window.messages.empty());
  EXPECT_EQ(platform.appended["/report.txt"], "FAIL engine: no engine\n");
}

// One start with or without a filter plug-in. active is true only if the rules are valid and the
// engine accepts them; policies lists what the engine was handed, including a policy it then
// refused.
struct FilterStartCase {
  const char* name;
  const char* rules;  // nullptr: no filter plug-in
  bool engineAccepts;
  std::vector<std::string> policies;  // request rules text, "|", script
  bool active;
};

class FilterStartTest : public ProcessTest, public ::testing::WithParamInterface<FilterStartCase> {
 protected:
  // Must run before start(). The slot holds only the file name of the rules, while the file itself
  // is added under the plug-in's own folder, where the slot's entry path also points.
  void addFilterPlugin(const std::string& rules) {
    std::size_t index = addPlugin("acme.filter", {Permission::NetworkFilter});
    PluginSlot& slot = host->table.slots[index];
    const std::string folder = "/profile/plugins/acme.filter";
    copyBoundedText(slot.entryPath, folder + "/acme.exe");
    copyBoundedText(slot.rulesFile, "list.rules");
    files.addFile(folder + "/list.rules", rules);
  }
};

// A failed binding starts the browser all the same, but with the gate
// closed: the argument's address is not loaded unfiltered.
TEST_P(FilterStartTest, TheFilterPluginIsBoundOnceTheEngineLoaded) {
  const FilterStartCase& c = GetParam();
  if (c.rules != nullptr) addFilterPlugin(c.rules);
  engine.acceptsPolicy = c.engineAccepts;
  ASSERT_TRUE(start({u"http://127.0.0.1:8/page"}));
  EXPECT_EQ(engine.policies, c.policies);
  const ElementHidingBinding& binding = core->elementHiding;
  // present and pluginId are set even when the binding failed. This is what separates "no filter
  // wanted" from "filter wanted but not working".
  EXPECT_EQ(binding.present, c.rules != nullptr ? 1 : 0);
  EXPECT_EQ(binding.pluginId, c.rules != nullptr ? "acme.filter" : "");
  EXPECT_EQ(binding.active, c.active ? 1 : 0);
  // The gate is open without a filter plug-in or with an active one. For invalidRules and
  // engineRefuses it is closed, so no load may be recorded.
  bool gateOpen = c.rules == nullptr || c.active;
  EXPECT_EQ(isRequestFilterGateClosed(binding), !gateOpen);
  EXPECT_EQ(engine.loads, gateOpen ? std::vector<std::string>{"http://127.0.0.1:8/page"} : std::vector<std::string>{});
}

// In "bound" the comment line is dropped from the rules, and nothing follows the "|" because there
// is no script. Invalid rules are stopped earlier, so in that case the engine gets no policy at
// all.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterStartTest,
    ::testing::Values(FilterStartCase{"none", nullptr, true, {}, false},
                      FilterStartCase{"bound", "# ads\n-ads.test\n", true, {"-ads.test\n|"}, true},
                      FilterStartCase{"invalidRules", "!x.test\n", true, {}, false},
                      FilterStartCase{"engineRefuses", "-ads.test\n", false, {"-ads.test\n|"}, false}),
    [](const ::testing::TestParamInfo<FilterStartCase>& info) { return std::string(info.param.name); });

TEST_F(StartupTest, SmokeAddressMustStayOnLoopback) {
  // Everything before the @ is user information, so the real host is example.test although the
  // text begins like a loopback address. The start is refused before the engine loads.
  EXPECT_FALSE(start({u"--smoke", u"http://127.0.0.1:80@example.test/", u"/report.txt"}));
  EXPECT_EQ(engine.engineLoads, 0);
}

}  // namespace
}  // namespace vell
