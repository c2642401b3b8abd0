// The task manager's process and tab rows, counters and tab actions.
#include <gtest/gtest.h>

#include "core/task_manager.h"
#include "core/tab_sleep.h"
#include "tests/core/tab_ops_fixture.h"

namespace vell::test {
namespace {

// The listing helpers call the real functions with room for 24 rows and reduce the rows to ids, so
// a test can compare whole lists including their order.
class TaskManagerTest : public TabOpsTest {
 protected:
  // Fills the shared sample that the process list reads. Without this call the rows would come
  // from whatever was sampled before.
  void sample(std::vector<ProcessMemorySampleEntry> tree) {
    platform.tree = std::move(tree);
    sampleProcessMemory(*core, core->process.processes);
  }
  std::vector<std::uint32_t> pids(std::uint32_t key, std::uint32_t offset = 0) {
    ProcessRow rows[24];
    std::size_t count = listTaskProcesses(*core, offset, key, rows, 24);
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(rows[i].pid);
    return out;
  }
  // `total` is optional and receives the number of matches reported next to the rows.
  std::vector<std::uint64_t> matching(std::string_view query, std::uint32_t* total = nullptr) {
    TaskTabRow rows[24];
    std::uint32_t all = 0;
    std::size_t count = listTaskTabs(*core, 0, query, rows, 24, all);
    if (total != nullptr) *total = all;
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(rows[i].tabId);
    return out;
  }
};

// The sample has three processes of 200 bytes to make ties visible. Key 0 keeps the sample's
// order, 1 and 2 sort by memory up and down, 3 and 4 by pid up and down, and the unknown key 7
// falls back to the sample's order.
TEST_F(TaskManagerTest, ProcessOrders) {
  sample({{77, 500}, {300, 200}, {100, 200}, {200, 900}, {50, 200}});
  struct Case {
    std::uint32_t key;
    std::vector<std::uint32_t> expected;
  };
  // Ties go to the smaller pid in both memory orders: key 1 begins with 50, 100, 300, and key 2
  // ends with the same three in the same order.
  const Case cases[] = {
      {0, {77, 300, 100, 200, 50}},  {1, {50, 100, 300, 77, 200}}, {2, {200, 77, 50, 100, 300}},
      {3, {50, 77, 100, 200, 300}},  {4, {300, 200, 100, 77, 50}}, {7, {77, 300, 100, 200, 50}},
  };
  for (const Case& c : cases) EXPECT_EQ(pids(c.key), c.expected) << "key " << c.key;
  // The offset counts in the sorted list: key 1 gives 50, 100, 300, 77, 200, and skipping three
  // leaves 77 and 200. An offset equal to the count gives no rows.
  EXPECT_EQ(pids(1, 3), (std::vector<std::uint32_t>{77, 200}));
  EXPECT_TRUE(pids(0, 5).empty());
  // The shared sample keeps its order.
  EXPECT_EQ(core->process.processes.entries[1].pid, 300u);
}

TEST_F(TaskManagerTest, ProcessRowsCountTabsAndMarkTheBrowser) {
  liveTab("https://a.test/");
  liveTab("https://b.test/");
  // Both views get the same pid, so the row for 100 must count two tabs. The browser's own
  // process, 77, has none.
  tab(0).view->pid = 100;
  tab(1).view->pid = 100;
  sample({{77, 10}, {100, 20}});
  ProcessRow rows[4];
  ASSERT_EQ(listTaskProcesses(*core, 0, 0, rows, 4), 2u);
  EXPECT_EQ(rows[0].browser, 1);
  EXPECT_EQ(rows[0].tabs, 0u);
  EXPECT_EQ(rows[1].browser, 0);
  EXPECT_EQ(rows[1].tabs, 2u);
  EXPECT_EQ(rows[1].privateBytes, 20u);
}

// One query looks at titles and process ids alike: "1234" finds the first tab by its pid and the
// second by its title. The result keeps the tabs' order, and letter case does not matter.
TEST_F(TaskManagerTest, AQueryMatchesTitlesAndAProcess) {
  std::uint64_t byPid = liveTab("https://a.test/", "Alpha");
  std::uint64_t byTitle = liveTab("https://b.test/", "Report 1234 draft");
  liveTab("https://c.test/", "Other");
  openTab(*core, "", false);
  tab(byPid).view->pid = 1234;
  EXPECT_EQ(matching("1234"), (std::vector<std::uint64_t>{tab(byPid).tabId, tab(byTitle).tabId}));
  EXPECT_EQ(matching("REPORT"), (std::vector<std::uint64_t>{tab(byTitle).tabId}));
  // The blank tab was opened without a title, yet it is found by the name it is shown under.
  EXPECT_EQ(matching("新标签页"), (std::vector<std::uint64_t>{activeSlot().tabId}));
  std::uint32_t total = 0;
  // An empty query filters nothing, so the blank tab counts too.
  EXPECT_EQ(matching("", &total).size(), 4u);
  EXPECT_EQ(total, 4u);
}

TEST_F(TaskManagerTest, LongTitlesAreCutOnACharacterBoundary) {
  std::string chinese;
  for (int i = 0; i < 66; ++i) chinese += "中";
  struct Case {
    std::string title;
    std::size_t bytes;
  };
  // Each character takes three bytes, so both titles are 200 bytes long. The results pin the limit
  // to 192: the first fits 64 characters exactly (64 * 3), the second stops at 1 + 63 * 3 = 190
  // because one more character would need 193.
  const Case cases[] = {{chinese + "ab", 192}, {"a" + chinese + "b", 190}};
  for (const Case& c : cases) {
    ASSERT_EQ(c.title.size(), 200u);
    std::uint64_t index = liveTab("https://long.test/", c.title);
    TaskTabRow rows[24];
    std::uint32_t total = 0;
    std::size_t count = listTaskTabs(*core, 0, {}, rows, 24, total);
    // Guards the row access below; the rows follow the tabs' order, so the tab's index is also its
    // row.
    ASSERT_GT(count, index);
    EXPECT_EQ(std::string(rows[index].title).size(), c.bytes);
  }
}

// The page is opened last and is therefore the active tab, which a caller has to be for its
// request to be accepted.
TEST_F(TaskManagerTest, FocusAndDiscard) {
  std::uint64_t playing = liveTab("https://media.test/");
  std::uint64_t idle = liveTab("https://idle.test/");
  std::uint64_t dormant = dormantTab("https://dormant.test/");
  std::uint64_t page = liveTab("https://task-manager.test/");
  tab(playing).view->mediaActive = true;
  const std::uint64_t caller = tab(page).tabId;
  struct Case {
    const char* name;
    std::uint64_t caller;
    std::uint64_t target;
    TaskActionResult expected;
  };
  // The idle tab's row must stay last, since it really puts that tab to sleep. Placed earlier, the
  // row for a page that is not active would meet a dormant tab and be Unavailable for another
  // reason.
  const Case cases[] = {
      {"the active tab", caller, caller, TaskActionResult::Protected},
      {"playing media", caller, tab(playing).tabId, TaskActionResult::Protected},
      {"a dormant tab", caller, tab(dormant).tabId, TaskActionResult::Unavailable},
      {"from a page not active", tab(idle).tabId, tab(idle).tabId, TaskActionResult::Unavailable},
      {"no such tab", caller, 999, TaskActionResult::NotFound},
      {"an idle tab", caller, tab(idle).tabId, TaskActionResult::Done},
  };
  // The last argument chooses the action: true discards, false focuses.
  for (const Case& c : cases) EXPECT_EQ(focusOrDiscardTab(*core, c.caller, c.target, true), c.expected) << c.name;
  EXPECT_EQ(tab(idle).state, TabState::Dormant);
  EXPECT_EQ(tab(idle).view, nullptr);
  // Playing media protects a tab from being discarded, but not from being focused.
  EXPECT_EQ(focusOrDiscardTab(*core, caller, tab(playing).tabId, false), TaskActionResult::Done);
  EXPECT_EQ(core->tabs.activeIndex, playing);
}

// Three tabs are open and one sleeps. `dormantTab` goes through the real `sleepTab`, which is why
// one eviction is counted although no tick has run. The process count comes from the sample and
// not from the tabs.
TEST_F(TaskManagerTest, Counters) {
  liveTab("https://a.test/");
  liveTab("https://b.test/");
  dormantTab("https://c.test/");
  sample({{77, 1000}, {100, 2000}});
  core->sleeping.currentTotal = 3000;
  BrowserCounters counters{};
  readBrowserCounters(*core, counters);
  EXPECT_EQ(counters.open, 3u);
  EXPECT_EQ(counters.live, 2u);
  EXPECT_EQ(counters.dormant, 1u);
  EXPECT_EQ(counters.processes, 2u);
  EXPECT_EQ(counters.evictions, 1u);
  EXPECT_EQ(counters.evicted, 1);
  EXPECT_EQ(counters.afterPending, 1);
  // These two are the limits the tick works with: 300 seconds of idling and six warm tabs.
  EXPECT_EQ(counters.idleSeconds, 300u);
  EXPECT_EQ(counters.warmLimit, 6u);
}

}  // namespace
}  // namespace vell::test
