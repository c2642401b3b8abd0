// The tab groups table and the colour's text form.
#include <gtest/gtest.h>

#include "core/tab_groups.h"
#include "tests/core/core_fakes.h"

namespace vell::test {
namespace {

TEST(TabGroupsTest, NewGroupsTakeIdsNamesAndColoursInTurn) {
  auto table = std::make_unique<TabGroupTable>();
  // Ids start at 1 because 0 in a tab's slot means that it has no group.
  table->nextGroupId = 1;
  TabGroup* first = createTabGroup(*table, {});
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->id, 1u);
  EXPECT_EQ(fieldText(first->name), "标签组 1");
  EXPECT_EQ(first->color, GroupColor::Indigo);
  // There are five colours: groups 1 to 5 take one each and the sixth starts again at Indigo.
  for (int i = 2; i <= 5; ++i) createTabGroup(*table, {});
  TabGroup* sixth = createTabGroup(*table, {});
  EXPECT_EQ(sixth->id, 6u);
  EXPECT_EQ(sixth->color, GroupColor::Indigo);
  for (int i = 7; i <= 24; ++i) ASSERT_NE(createTabGroup(*table, {}), nullptr);
  // The table holds 24 groups; a full table gives null and changes nothing.
  EXPECT_EQ(createTabGroup(*table, {}), nullptr);

  auto tabs = std::make_unique<TabTable>();
  ASSERT_NE(releaseTabGroupIfEmpty(*table, *tabs, 3), nullptr);
  TabGroup* reused = createTabGroup(*table, {});
  ASSERT_NE(reused, nullptr);
  // The freed entry is used again but its id is not, so a stale id 3 cannot match the new group.
  EXPECT_EQ(reused->id, 25u);
}

TEST(TabGroupsTest, ParseGroupColor) {
  EXPECT_EQ(parseGroupColor("rose").value(), GroupColor::Rose);
  EXPECT_EQ(parseGroupColor("3").value(), GroupColor::Rose);
  EXPECT_EQ(parseGroupColor("0").value(), GroupColor::Indigo);
  // Names must match in lower case, and numbers must be one plain digit from 0 to 4.
  for (const char* refused : {"Rose", "3.0", "-0", "5", "", "03", "1e0", " 3"}) {
    auto read = parseGroupColor(refused);
    ASSERT_FALSE(read) << refused;
    EXPECT_EQ(read.error(), Error::InvalidEnumTag);
  }
}

TEST(TabGroupsTest, ReadGroupColorValueTakesStringsAndNumbersOnly) {
  Arena arena;
  auto value = json::parse(R"([2,"teal",true])", arena);
  ASSERT_TRUE(value);
  auto elements = (*value)->elements();
  EXPECT_EQ(readGroupColorValue(elements[0]).value(), GroupColor::Amber);
  EXPECT_EQ(readGroupColorValue(elements[1]).value(), GroupColor::Teal);
  // A wrong JSON type gives another error than an unknown colour name.
  EXPECT_EQ(readGroupColorValue(elements[2]).error(), Error::UnexpectedToken);
}

}  // namespace
}  // namespace vell::test
