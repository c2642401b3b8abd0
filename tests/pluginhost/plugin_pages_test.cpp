// Plug-in page addresses.
#include <gtest/gtest.h>

#include <string>

#include "pluginhost/plugin_pages.h"
#include "tests/pluginhost/host_fakes.h"

namespace vell {
namespace {

// Fills the next free slot by hand, so these tests need neither a manifest nor discovery. The
// returned index is the value of count before it grew: the first slot added to an empty table is
// 0. The results of the copies are not checked, so ids and pages passed in must fit their fields.
std::size_t addSlot(PluginTable& table, const char* id, const char* page) {
  std::size_t index = table.count++;
  copyBoundedText(table.slots[index].id, id);
  copyBoundedText(table.slots[index].settingsPage, page);
  table.slots[index].enabled = 1;
  return index;
}

TEST(PluginPages, AnEnabledPluginWithAPageHasItsAddress) {
  PluginTable table{};
  addSlot(table, "vell.popups", "popups.html");
  std::size_t noPage = addSlot(table, "vell.plain", "");
  char buffer[kPluginPageUrlCapacity];
  EXPECT_EQ(pluginPageUrlById(table, "vell.popups", buffer), "extension://vell.popups/popups.html");
  EXPECT_FALSE(pluginPageUrlById(table, "VELL.popups", buffer)) << "ids compare byte for byte";
  EXPECT_FALSE(pluginPageUrlById(table, "vell.plain", buffer));
  // noPage is 1 and the table holds two slots, so this asks for index 2, the first one past the
  // used slots, which has to give no address.
  EXPECT_FALSE(pluginPageUrl(table, noPage + 1, buffer));
  table.slots[0].enabled = 0;
  EXPECT_FALSE(pluginPageUrlById(table, "vell.popups", buffer));

  // The longest id and page name still fit the buffer.
  std::string id(95, 'i');
  // The address is 12 characters of scheme, 95 of id, one slash and 95 of page name, 203 in all.
  std::string page(95, 'p');
  std::size_t longest = addSlot(table, id.c_str(), page.c_str());
  auto address = pluginPageUrl(table, longest, buffer);
  ASSERT_TRUE(address);
  EXPECT_EQ(*address, "extension://" + id + "/" + page);
}

}  // namespace
}  // namespace vell

namespace vell {
namespace {

class PluginPagesHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fourteen slots overflow the 12 entries of one listing. The last, acme.p13, has neither a
    // page nor settings, which leaves 13 contributions to list.
    for (int i = 0; i < 14; ++i) {
      const std::string id = "acme.p" + std::to_string(i);
      std::size_t slot = addSlot(t.host.table, id.c_str(), i == 13 ? "" : "page.html");
      PluginSlot& s = t.host.table.slots[slot];
      s.hasSettings = i == 13 ? 0 : 1;
      copyBoundedText(s.settings.pluginId, id);
      copyBoundedText(s.settings.title, "T" + std::to_string(i));
    }
    t.core.internalPage = true;
  }
  // start is taken by value and next by reference, so a test may pass the same variable for both
  // and the old value is still the one used as the start.
  std::size_t list(std::uint64_t tab, std::size_t start, std::uint32_t& next) {
    return listSettingsContributions(t.host, tab, start, entries, 12, next);
  }

  test::TestHost t;
  SettingsContribution entries[12];
};

TEST_F(PluginPagesHostTest, SettingsContributionsComeInPagesForTheActiveInternalPage) {
  std::uint32_t next = 99;
  EXPECT_EQ(list(t.core.tabId, 0, next), 12u);
  EXPECT_EQ(next, 12u);
  EXPECT_STREQ(entries[11].title, "T11");
  // Going on from 12 finds acme.p12 and passes over acme.p13. A next of 0 then means that nothing
  // is left.
  EXPECT_EQ(list(t.core.tabId, next, next), 1u);
  EXPECT_EQ(next, 0u);
  EXPECT_STREQ(entries[0].pluginId, "acme.p12");
  EXPECT_EQ(list(t.core.tabId, 64, next), 0u);

  // 99 is a value no listing here gives, so the 0 checked below proves that a refused call writes
  // next as well.
  next = 99;
  EXPECT_EQ(list(t.core.tabId + 1, 0, next), 0u) << "not the active tab";
  EXPECT_EQ(next, 0u);
  t.core.internalPage = false;
  EXPECT_EQ(list(t.core.tabId, 0, next), 0u) << "a web page";
  t.core.internalPage = true;
  t.shell.privateWindow = true;
  EXPECT_EQ(list(t.core.tabId, 0, next), 0u);
}

TEST_F(PluginPagesHostTest, OpeningFocusesOrOpensTheEnabledPluginsPage) {
  EXPECT_TRUE(openPluginPage(t.host, "acme.p1"));
  EXPECT_TRUE(openSettingsContribution(t.host, t.core.tabId, "acme.p2"));
  EXPECT_FALSE(openSettingsContribution(t.host, t.core.tabId, "acme.p13")) << "no contribution";
  EXPECT_FALSE(openSettingsContribution(t.host, t.core.tabId + 1, "acme.p2"));
  // Only the two accepted calls reached the core. The refused ones must leave no trace in this
  // list.
  EXPECT_EQ(t.core.opened,
            (std::vector<std::string>{"extension://acme.p1/page.html", "extension://acme.p2/page.html"}));
  t.host.table.slots[1].enabled = 0;
  EXPECT_FALSE(openPluginPage(t.host, "acme.p1"));
  EXPECT_FALSE(openSettingsContribution(t.host, t.core.tabId, "acme.p1"));
  t.core.openAnswer = false;
  EXPECT_FALSE(openPluginPage(t.host, "acme.p2")) << "128 tabs";
  // openAnswer goes back to true so that the missing tab alone can cause the refusal.
  t.core.hasTab = false;
  t.core.openAnswer = true;
  EXPECT_FALSE(openPluginPage(t.host, "acme.p2"));
}

}  // namespace
}  // namespace vell
