// Plug-in page addresses.
#include <gtest/gtest.h>

#include <string>

#include "pluginhost/plugin_pages.h"

namespace vell {
namespace {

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
  EXPECT_FALSE(pluginPageUrl(table, noPage + 1, buffer));
  table.slots[0].enabled = 0;
  EXPECT_FALSE(pluginPageUrlById(table, "vell.popups", buffer));

  // The longest id and page name still fit the buffer.
  std::string id(95, 'i');
  std::string page(95, 'p');
  std::size_t longest = addSlot(table, id.c_str(), page.c_str());
  auto address = pluginPageUrl(table, longest, buffer);
  ASSERT_TRUE(address);
  EXPECT_EQ(*address, "extension://" + id + "/" + page);
}

}  // namespace
}  // namespace vell
