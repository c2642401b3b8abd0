// Permissions by name or index, the index reader every enumeration shares,
// and the permission texts.
#include <gtest/gtest.h>

#include <string>

#include "common/arena.h"
#include "common/json.h"
#include "pluginhost/permission_names.h"

namespace vell {
namespace {

// A row of the table below; a negative index marks a refusal, which cannot clash with a permission
// since those start at 0.
struct NameCase {
  const char* text;
  int expected;  // permission index, or -1 for InvalidEnumTag
};

// Index texts may carry a sign, leading zeros and single underscores between digits, so "0_3"
// gives 3 and "1_0" gives 10. The bare "-0" is refused while "-00" and "-0_0" give 0; keep these
// rows apart. 41 is the last index and 42 the first refused. Names must match exactly, in case and
// without spaces.
TEST(PermissionNamesTest, ParsePermissionNameTakesNamesAndIndices) {
  const NameCase cases[] = {
      {"history.manage", 3}, {"3", 3}, {"+3", 3}, {"03", 3}, {"0_3", 3}, {"1_0", 10}, {"41", 41},
      {"-00", 0}, {"-0_0", 0}, {"000", 0}, {"network.capture", 41}, {"tabs.read", 0},
      {"42", -1}, {"-0", -1}, {"-1", -1}, {"3.0", -1}, {"3e0", -1}, {"3E0", -1}, {"_3", -1}, {"3_", -1},
      {"", -1}, {"History.manage", -1}, {"tabs.read ", -1}, {"1__0", -1}, {"+_3", -1}, {"99999999999999999999999", -1},
      // At least one digit: a sign alone, or a sign with underscores, is no index.
      {"-", -1}, {"+", -1}, {"-_", -1}, {"-__", -1}, {"+_", -1}, {"_", -1}, {"--0", -1}, {"+-0", -1}, {" 3", -1},
  };
  for (const NameCase& c : cases) {
    // The rows share the same checks, so the trace tells which text failed.
    SCOPED_TRACE(c.text);
    auto parsed = parsePermissionName(c.text);
    if (c.expected < 0) {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error(), Error::InvalidEnumTag);
    } else {
      ASSERT_TRUE(parsed.ok());
      EXPECT_EQ(static_cast<int>(*parsed), c.expected);
    }
  }
}

// The maximum itself is accepted: "1" passes with a maximum of 1 and "2" does not.
TEST(PermissionNamesTest, ParseIndexTextKeepsToItsMaximum) {
  EXPECT_EQ(*parseIndexText("1", 1), 1u);
  EXPECT_EQ(parseIndexText("2", 1).error(), Error::InvalidEnumTag);
  EXPECT_EQ(parseIndexText("9", 0).error(), Error::InvalidEnumTag);
  EXPECT_EQ(*parseIndexText("18446744073709551615", UINT64_MAX), UINT64_MAX);
  // This is 2 to the power 64, one more than fits. A reader that let it wrap would see 0 and pass
  // it as within the maximum.
  EXPECT_EQ(parseIndexText("18446744073709551616", UINT64_MAX).error(), Error::InvalidEnumTag);
}

// The reader steps through the array, and a refused element is consumed too, even a whole {} or
// []. The checks therefore have to stay in the order of the elements.
TEST(PermissionNamesTest, ParsePermissionValueTakesStringsAndNumbersOnly) {
  Arena arena;
  auto tree = json::parse(R"([5,"5","bookmarks.manage",true,null,{},[],5.0,-0,"-00"])", arena);
  ASSERT_TRUE(tree.ok());
  auto reader = json::Reader::elementsOf(**tree);
  ASSERT_TRUE(reader.ok());
  // 5, "5" and "bookmarks.manage" are three spellings of one permission.
  for (int i = 0; i < 3; ++i) {
    auto permission = parsePermissionValue(*reader);
    ASSERT_TRUE(permission.ok());
    EXPECT_EQ(*permission, Permission::BookmarksManage);
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(parsePermissionValue(*reader).error(), Error::UnexpectedToken);
  EXPECT_EQ(parsePermissionValue(*reader).error(), Error::InvalidEnumTag);  // 5.0
  EXPECT_EQ(parsePermissionValue(*reader).error(), Error::InvalidEnumTag);  // -0
  EXPECT_EQ(*parsePermissionValue(*reader), Permission::TabsRead);          // "-00"
  EXPECT_EQ(parsePermissionValue(*reader).error(), Error::UnexpectedToken);  // past the end
}

TEST(PermissionNamesTest, PermissionNameWritesTheDottedName) {
  char buffer[64];
  json::Writer writer(buffer, sizeof buffer);
  writer.beginArray();
  permissionName(writer, Permission::TabsRead);
  permissionName(writer, Permission::SiteDataCookieClear);
  writer.endArray();
  auto length = writer.finish();
  ASSERT_TRUE(length.ok());
  EXPECT_EQ(std::string(buffer, *length), R"(["tabs.read","siteData.cookieClear"])");

  // The quoted name needs 17 characters, so it cannot fit in 8. The writer holds on to the
  // failure, and it is read from finish().
  char tiny[8];
  json::Writer full(tiny, sizeof tiny);
  permissionName(full, Permission::NetworkCapture);
  EXPECT_EQ(full.finish().error(), Error::NoSpaceLeft);
}

// The lookups take a plain number, so one past the last index 41 must give empty text instead of
// reading beyond the table.
TEST(PermissionNamesTest, LabelsAndDescriptionsAreEmptyPastTheTable) {
  EXPECT_EQ(permissionLabel(41), "允许记录手动选中的网页标签的网络事件");
  EXPECT_EQ(permissionLabel(0), "允许读取标题和网址");
  EXPECT_EQ(permissionLabel(42), "");
  EXPECT_EQ(permissionDescription(12),
            "此插件可为已声明的命令添加菜单入口，并设置一个快捷键。链接操作由右键菜单发起，全局快捷键仍需单独确认。");
  EXPECT_EQ(permissionDescription(1000), "");
}

// Values count from the first value given, here 1, so "copy" at position 1 means 2 and the range
// is 1 to 3. That puts both 0 and 4 outside it. A wrong word or number is an InvalidEnumTag, while
// a value of the wrong kind, such as true, is an UnexpectedToken.
TEST(PermissionNamesTest, EnumeratedValuesTakeWordsOrIndicesFromTheirFirstValue) {
  constexpr std::string_view words[] = {"open", "copy", "bookmark"};
  Arena arena;
  auto tree = json::parse(R"(["copy",2,"3","+1","0",0,"Open",true,"4"])", arena);
  ASSERT_TRUE(tree.ok());
  auto values = (*tree)->elements();
  EXPECT_EQ(*readEnumeratedValue(values[0], words, 1), 2u);
  EXPECT_EQ(*readEnumeratedValue(values[1], words, 1), 2u);
  EXPECT_EQ(*readEnumeratedValue(values[2], words, 1), 3u);
  EXPECT_EQ(*readEnumeratedValue(values[3], words, 1), 1u);
  EXPECT_EQ(readEnumeratedValue(values[4], words, 1).error(), Error::InvalidEnumTag);
  EXPECT_EQ(readEnumeratedValue(values[5], words, 1).error(), Error::InvalidEnumTag);
  EXPECT_EQ(readEnumeratedValue(values[6], words, 1).error(), Error::InvalidEnumTag);
  EXPECT_EQ(readEnumeratedValue(values[7], words, 1).error(), Error::UnexpectedToken);
  EXPECT_EQ(readEnumeratedValue(values[8], words, 1).error(), Error::InvalidEnumTag);
}

}  // namespace
}  // namespace vell
