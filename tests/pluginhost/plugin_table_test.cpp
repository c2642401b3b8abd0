// The table's look-ups and gates, and its bounded texts.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "pluginhost/discovery.h"
#include "tests/pluginhost/host_fakes.h"
#include "tests/pluginhost/plugin_fixtures.h"

namespace vell {
namespace {

using test::addManifest;
using test::manifestWith;

// Discovers four plug-ins whose slot numbers the tests use directly: 0 is vell.history, 1 is
// vell.tab-tools, 2 is vell.bookmarks and 3 is acme.clear. The first three come from the
// application folder and start enabled with default grants. The last comes from the profile and
// stays disabled until a test enables it.
class PluginTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    addManifest(t.files, "app", "a", manifestWith("vell.history", R"(["history.manage","tabs.read"])",
                                                  R"([{"id":"one","label":"1"},{"id":"two","label":"2"}])"));
    addManifest(t.files, "app", "b", manifestWith("vell.tab-tools", R"(["tabs.organize","tabs.manage","tabs.groups"])",
                                                  R"([{"id":"x","label":"X"}])"));
    addManifest(t.files, "app", "c", manifestWith("vell.bookmarks", R"(["bookmarks.manage","bookmarks.transfer"])",
                                                  R"([{"id":"x","label":"X"}])"));
    addManifest(t.files, "profile", "d", manifestWith("acme.clear", R"(["privacy.clear"])",
                                                      R"([{"id":"x","label":"X"}])"));
    discoverPlugins(t.host, "app", true);
    discoverPlugins(t.host, "profile", false);
    ASSERT_EQ(table().count, 4u);
  }
  PluginTable& table() { return t.host.table; }

  test::TestHost t;
};

TEST_F(PluginTableTest, LookUpsCompareIdsExactly) {
  EXPECT_EQ(findPluginIndex(table(), "vell.history"), 0u);
  EXPECT_FALSE(findPluginIndex(table(), "VELL.HISTORY"));
  EXPECT_FALSE(findPluginIndex(table(), "vell.histor"));
  EXPECT_STREQ(pluginSlotId(table(), 1), "vell.tab-tools");
  EXPECT_EQ(findEnabledPlugin(table(), "vell.history"), 0u);
  EXPECT_FALSE(findEnabledPlugin(table(), "acme.clear")) << "disabled";
  table().slots[3].enabled = 1;
  EXPECT_EQ(findEnabledPlugin(table(), "acme.clear"), 3u) << "the profile folder qualifies too";
  table().slots[0].enabled = 2;
  EXPECT_FALSE(findEnabledPlugin(table(), "vell.history")) << "enabled means exactly 1";
  EXPECT_EQ(findPluginCommand(table().slots[0], "two"), 1u);
  EXPECT_FALSE(findPluginCommand(table().slots[0], "Two"));
}

TEST_F(PluginTableTest, PermissionStateBits) {
  // Bit 0 says that the manifest requests the permission and bit 1 that it is granted.
  // history.manage has both, giving 3; tabs.read is requested but not granted by default, giving
  // 1; network.capture has neither.
  EXPECT_EQ(permissionStateBits(table(), 0, static_cast<std::size_t>(Permission::HistoryManage)), 3u);
  EXPECT_EQ(permissionStateBits(table(), 0, static_cast<std::size_t>(Permission::TabsRead)), 1u);
  EXPECT_EQ(permissionStateBits(table(), 0, static_cast<std::size_t>(Permission::NetworkCapture)), 0u);
#ifndef _WIN32
  // The state file has 42 permission keys, so valid indexes end at 41. An index out of range has
  // to end the process instead of returning a value.
  EXPECT_DEATH((void)permissionStateBits(table(), 0, 42), "index out of bounds");
  EXPECT_DEATH((void)pluginSlotId(table(), 64), "index out of bounds");
#endif
}

TEST_F(PluginTableTest, TabFeatureBitsFollowTheFirstDefaultHolder) {
  EXPECT_EQ(tabPluginFeatureBits(table()), 7u);
  table().slots[1].grantedMask &= ~permissionBit(Permission::TabsManage);
  // Losing tabs.manage clears only the bit worth 2, so 7 becomes 5. Disabling the plug-in then
  // clears the rest, whatever it is still granted.
  EXPECT_EQ(tabPluginFeatureBits(table()), 5u);
  table().slots[1].enabled = 0;
  EXPECT_EQ(tabPluginFeatureBits(table()), 0u);
  EXPECT_FALSE(hasActivePermission(table(), Permission::NetworkCapture));
  EXPECT_TRUE(hasActivePermission(table(), Permission::HistoryManage));
}

TEST_F(PluginTableTest, BookmarkTransferAndPrivacyGates) {
  EXPECT_TRUE(mayTransferBookmarks(t.host, 7, "vell.bookmarks"));
  EXPECT_FALSE(mayTransferBookmarks(t.host, 8, "vell.bookmarks")) << "not the active tab";
  t.shell.privateWindow = true;
  EXPECT_FALSE(mayTransferBookmarks(t.host, 7, "vell.bookmarks"));
  // The window is made ordinary again so that the next refusal can come only from the missing
  // grant.
  t.shell.privateWindow = false;
  table().slots[2].grantedMask &= ~permissionBit(Permission::BookmarksTransfer);
  EXPECT_FALSE(mayTransferBookmarks(t.host, 7, "vell.bookmarks"));

  EXPECT_FALSE(mayClearPrivacy(t.host, 7, "acme.clear"));
  table().slots[3].enabled = 1;
  table().slots[3].grantedMask = permissionBit(Permission::PrivacyClear);
  EXPECT_TRUE(mayClearPrivacy(t.host, 7, "acme.clear"));
  t.shell.privateWindow = true;
  EXPECT_TRUE(mayClearPrivacy(t.host, 7, "acme.clear")) << "a private window may clear";
  t.core.shuttingDown = true;
  EXPECT_FALSE(mayClearPrivacy(t.host, 7, "acme.clear"));
  // The shutdown flag is cleared first, which leaves the missing tab as the only reason for the
  // refusal. Tab id 0 must not pass for a match when there is no tab.
  t.core.shuttingDown = false;
  t.core.hasTab = false;
  EXPECT_FALSE(mayClearPrivacy(t.host, 0, "acme.clear"));
}

TEST_F(PluginTableTest, GenerationAdvancesAtomicallyWhileRunThreadsRead) {
  PluginSlot& slot = table().slots[0];
  // The reader holds a pointer into the slot, so the slot must stay in place until the thread is
  // joined.
  const std::atomic<std::uint32_t>* seen = &slot.generation;  // what a run holds
  std::thread reader([seen] {
    std::uint32_t last = 0;
    for (int i = 0; i < 10000; ++i) {
      std::uint32_t now = seen->load(std::memory_order_acquire);
      // Equal values are fine, since the reader may load several times between two advances. Only
      // a step backwards is an error.
      ASSERT_GE(now, last);
      last = now;
    }
  });
  for (int i = 0; i < 1000; ++i) advancePluginGeneration(slot);
  reader.join();
  // The count started at 0 and one thread advanced it 1000 times, so a lower number would mean a
  // lost step.
  EXPECT_EQ(slot.generation.load(), 1000u);
}

TEST(BoundedTextTest, TextsAreRefusedNeverCut) {
  // Six bytes hold five characters and the terminator, so "abcde" just fits and "abcdef" doesn't.
  char field[6];
  EXPECT_TRUE(copyBoundedText(field, "abcde"));
  EXPECT_STREQ(field, "abcde");
  EXPECT_FALSE(copyBoundedText(field, "abcdef"));
  // A refused copy empties the field, so the earlier "abcde" can't be taken for the new text.
  EXPECT_STREQ(field, "");
  // The explicit length of 3 keeps the embedded zero byte in the view; a plain literal would end
  // at it.
  EXPECT_FALSE(copyBoundedText(field, std::string_view("a\0b", 3)));
  // This byte begins a two-byte UTF-8 sequence and is invalid alone. With its second byte, as
  // below, it is accepted.
  EXPECT_FALSE(copyBoundedText(field, "\xC3"));
  EXPECT_TRUE(copyBoundedText(field, "\xC3\xA9"));
  EXPECT_EQ(boundedFieldText(field), "\xC3\xA9");
}

}  // namespace
}  // namespace vell
