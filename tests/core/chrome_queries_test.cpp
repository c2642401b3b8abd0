// The chrome recorders' questions answered from a core over the fakes.
#include <gtest/gtest.h>

#include "core/chrome/core_chrome_queries.h"
#include "core/host_access.h"
#include "core/tab_table.h"
#include "tests/core/core_fakes.h"

namespace vell {
namespace {

class ChromeQueriesTest : public test::CoreTest {};

// The core is filled directly, and the answers are compared with the core's own functions or with
// the values set here. The loaded tab is looked up as the last one, so the test does not depend on
// how many tabs were open before.
TEST_F(ChromeQueriesTest, TabsGroupsAndQuickActionsComeFromTheCore) {
  openLoadedTab("http://127.0.0.1/a", "First page");
  core->groups.groups[0].id = 7;
  core->groups.groups[0].color = GroupColor::Teal;
  copyBoundedText(core->groups.groups[0].name, "Work");
  core->selection.selectedCount = 2;

  CoreHostAccess access{*core};
  core->host->services.core = &access;
  CoreChromeQueries queries(*core);
  ASSERT_EQ(queries.tabCount(), tabCount(core->tabs));
  const std::uint64_t last = queries.tabCount() - 1;
  EXPECT_EQ(queries.tabDisplayTitle(last), "First page");
  EXPECT_EQ(queries.tabIdAt(last), tabIdAt(core->tabs, last));
  EXPECT_EQ(queries.activeTabIndex(), activeTabIndex(core->tabs));
  EXPECT_EQ(queries.tabStatusBits(last), tabStatusBits(*core, last));
  EXPECT_EQ(queries.selectedTabTotal(), 2u);
  EXPECT_EQ(queries.tabGroupName(7), "Work");
  // An id without a group, and id 0, give an empty name instead of an error.
  EXPECT_EQ(queries.tabGroupName(8), "");
  EXPECT_EQ(queries.tabGroupName(0), "");

  ASSERT_EQ(queries.countMenuCommandEntries(), 3u);
  EXPECT_EQ(queries.commandEntryLabel(0), "内存诊断");
  EXPECT_EQ(queries.commandEntryLabel(2), "版本与更新");
  // Three entries mean indexes 0 to 2; the index just past the end answers with an empty label.
  EXPECT_EQ(queries.commandEntryLabel(3), "");
}

}  // namespace
}  // namespace vell
