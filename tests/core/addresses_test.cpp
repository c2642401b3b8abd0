// Typed text to addresses, and the address tests.
#include <gtest/gtest.h>

#include "core/tab_loading.h"
#include "core/tab_teardown.h"
#include "pluginhost/plugin_manager.h"
#include "profile/address.h"
#include "tests/core/core_fakes.h"

namespace vell::test {
namespace {

// Uses the CoreTest fakes, whose profile records each search it is asked for, so a test can tell
// an address from a search.
class AddressesTest : public CoreTest {};

TEST_F(AddressesTest, TypedTextBecomesAnAddressOrNone) {
  struct Case {
    const char* typed;
    const char* address;  // nullptr: none
  };
  // Without a scheme, a dotted name gets https, while localhost and the listed IP addresses with a
  // port get http; a scheme already typed is kept letter for letter. After a.b or localhost an
  // empty port passes, but 0, 99999 and digits broken by an underscore do not.
  const Case cases[] = {
      {"a.b", "https://a.b"},
      {"  a.b\t\r\n", "https://a.b"},
      {"localhost:8080/x", "http://localhost:8080/x"},
      {"LOCALHOST", "http://LOCALHOST"},
      {"127.0.0.1:3000", "http://127.0.0.1:3000"},
      {"[::1]:8080", "http://[::1]:8080"},
      {"HTTP://A.B", "HTTP://A.B"},
      {"vell://plugins/", "vell://plugins/"},
      {"vell://market/", "vell://market/"},
      {"extension://vell.x/settings.html", "extension://vell.x/settings.html"},
      {"a.b:/x", "https://a.b:/x"},  // an empty port is absent
      {"localhost:", "http://localhost:"},
      {"[::1]", nullptr},
      {"intranet:80", nullptr},
      {"intranet:", nullptr},
      {"a.b:0", nullptr},
      {"a.b:99999", nullptr},
      {"https:///path", nullptr},
      {"https://", nullptr},
      {"https://user@host/", nullptr},
      {"vell://plugins/x", nullptr},
      {"localhost:80_80", nullptr},
      {"a.b:8_0", nullptr},
      {"a\x01.b", nullptr},
      {"", nullptr},
      {"   ", nullptr},
  };
  for (const Case& c : cases) {
    char out[kTypedAddressCapacity];
    auto address = addressFromTypedText(*core, c.typed, out);
    if (c.address == nullptr) {
      // The message is evaluated only when the check fails, which is when an address exists, so
      // reading it here does not touch an error result.
      EXPECT_FALSE(address) << c.typed << " gave " << *address;
    } else {
      ASSERT_TRUE(address) << c.typed;
      EXPECT_EQ(*address, c.address);
    }
  }
  // Refused text must not fall through to a search, so the whole table has to leave this list
  // empty.
  EXPECT_TRUE(profile.searches.empty());
}

TEST_F(AddressesTest, WordsAndPhrasesAreSearchesWithTheProviderFlag) {
  char out[kTypedAddressCapacity];
  auto word = addressFromTypedText(*core, "weather", out);
  ASSERT_TRUE(word);
  EXPECT_EQ(*word, "https://search.test/?q=weather");
  // The first search ran without a provider plugin and is recorded with "-"; from here on the
  // plugin is present and the next one gets "+".
  addPlugin("vell.search", {Permission::SearchManage});
  ASSERT_TRUE(addressFromTypedText(*core, "two words", out));
  ASSERT_EQ(profile.searches.size(), 2u);
  EXPECT_EQ(profile.searches[0], "weather -");
  EXPECT_EQ(profile.searches[1], "two words +");
}

TEST(AddressTests, AcceptableAddressLengthLimit) {
  std::string address = "https://a.test/";
  // Fills the address to exactly 4,096 bytes, 15 typed here and 4,081 added, which is one too
  // many; 4,095 is accepted.
  address.append(4096 - address.size(), 'x');
  EXPECT_FALSE(isAcceptableAddress(address));
  address.pop_back();
  EXPECT_TRUE(isAcceptableAddress(address));
  // A space is refused in the host but accepted in the path.
  EXPECT_FALSE(isAcceptableAddress("https://a b.test/"));
  EXPECT_TRUE(isAcceptableAddress("https://a.test/a b"));
}

TEST(AddressTests, ReopenAddressIsTheSite) {
  // The cut comes at the first "/" or "#" after the host, so the port stays while path, query and
  // fragment go.
  EXPECT_EQ(checkReopenAddress("https://host:8443/path?q").value(), "https://host:8443");
  EXPECT_EQ(checkReopenAddress("http://a.test#frag").value(), "http://a.test");
  EXPECT_FALSE(checkReopenAddress("ftp://a.test/"));
}

// Loads run against fakes: the engine lists the addresses it was given and the window keeps its
// dialogs and status line, which the tests read back.
class LoadingTest : public CoreTest {};

TEST_F(LoadingTest, ALoadMakesTheTabLiveAndLoading) {
  openTab(*core, "https://a.test/", false);
  TabSlot& slot = activeSlot();
  EXPECT_EQ(slot.state, TabState::Live);
  EXPECT_TRUE(slot.loading);
  ASSERT_NE(slot.view, nullptr);
  EXPECT_EQ(engine.loads.back(), "https://a.test/");
  EXPECT_TRUE(slot.view->shown);
}

TEST_F(LoadingTest, UnderPressureALoadWaitsForExitingProcessesAndShowsItsAddress) {
  openTab(*core, "https://a.test/", false);
  openTab(*core, "https://b.test/", false);
  openTab(*core, "https://c.test/", false);
  // Destroying the two views puts their web processes on the watch list, and the load below has to
  // wait for these to exit.
  destroyTabView(*core, tab(0));
  destroyTabView(*core, tab(1));
  ASSERT_EQ(core->watchList.count, 2u);
  core->sleeping.memoryPressure = 1;
  // The three opened tabs have already loaded, so only an unchanged count shows that the waiting
  // load did not reach the engine.
  const std::size_t loads = engine.loads.size();
  loadInTab(*core, tab(0), "https://later.test/");
  EXPECT_EQ(tab(0).waitReason, WaitReason::Load);
  EXPECT_EQ(slotUrl(tab(0)), "https://later.test/");
  EXPECT_EQ(engine.loads.size(), loads);
  platform.exited = {100, 101};
  // The sweep has to run between the exits and the retry, since it takes the exited processes off
  // the watch list that holds the load back.
  removeExitedWebProcesses(*core);
  loadInTab(*core, tab(0), "https://later.test/");  // the tick's retry
  EXPECT_EQ(tab(0).waitReason, WaitReason::None);
  EXPECT_EQ(engine.loads.back(), "https://later.test/");
}

TEST_F(LoadingTest, NoViewMakesTheTabFailedWithTheStatusLine) {
  // Set before the tab opens, so that creating its view fails and the tab has nothing to load
  // into.
  engine.failCreate = true;
  openTab(*core, "https://a.test/", false);
  EXPECT_EQ(activeSlot().state, TabState::Failed);
  EXPECT_EQ(window.statusText, kNoViewText);
}

TEST_F(LoadingTest, AClosedRequestFilterGateLoadsNothing) {
  // Opened with an empty address, so the engine has no load from the setup and the empty list
  // below speaks for the gated load alone.
  openTab(*core, {}, false);
  core->elementHiding.present = 1;
  loadInTab(*core, activeSlot(), "https://a.test/");
  EXPECT_TRUE(engine.loads.empty());
  ASSERT_EQ(window.dialogs.size(), 1u);
  // Only the part before the "|" is compared, which leaves the rest of the recorded dialog free to
  // change.
  EXPECT_EQ(window.dialogs[0].substr(0, window.dialogs[0].find('|')), "请求过滤不可用");
}

TEST_F(LoadingTest, ThePluginManagerPageLoadsItsDocumentAndNothingInAPrivateWindow) {
  openTab(*core, "vell://plugins/", false);
  EXPECT_EQ(activeSlot().state, TabState::Live);
  EXPECT_TRUE(activeSlot().internalPage);
  ASSERT_NE(activeSlot().view, nullptr);
  // The manager page reaches the view as a ready document, so it is checked there and not in the
  // engine's list of loads.
  EXPECT_EQ(activeSlot().view->document, pluginManagerDocument());
  window.privateWindow = true;
  openTab(*core, "vell://plugins/", false);
  EXPECT_EQ(activeSlot().state, TabState::Blank);
}

TEST_F(LoadingTest, APluginPageOfADisabledPluginShowsTheDialog) {
  std::size_t slot = addPlugin("vell.reading", {});
  // The page is found beside the plugin's program: the folder of entryPath joined with this name
  // gives the file that is added below.
  copyBoundedText(host->table.slots[slot].settingsPage, "settings.html");
  copyBoundedText(host->table.slots[slot].entryPath, "C:\\plugins\\reading\\reading.exe");
  files.addFile("C:\\plugins\\reading\\settings.html", "<p>settings</p>");
  // The plugin id is typed in capitals on purpose; it must still find "vell.reading".
  openTab(*core, "extension://VELL.reading/settings.html", false);
  EXPECT_TRUE(activeSlot().internalPage);
  ASSERT_NE(activeSlot().view, nullptr);
  EXPECT_EQ(activeSlot().view->document, "<p>settings</p>");
  // Disabled only after the page has loaded once, so the refusal below is due to this flag and not
  // to a missing file.
  host->table.slots[slot].enabled = 0;
  openTab(*core, "extension://vell.reading/settings.html", false);
  ASSERT_EQ(window.dialogs.size(), 1u);
  EXPECT_EQ(window.dialogs[0].substr(0, window.dialogs[0].find('|')), "插件配置");
}

}  // namespace
}  // namespace vell::test
