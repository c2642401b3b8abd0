// The find bar's one binding as the browser core keeps it: reading.find binds
// the bar through the real plug-in API over the core, and each way a search
// ends clears the core's record, hides the bar, removes the highlights and
// places the focus as that path asks; nothing else unbinds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/api/access_withdrawal.h"
#include "core/api/plugin_api.h"
#include "core/tab_life_cycle.h"
#include "core/tab_teardown.h"
#include "pluginapi/page_tools.h"
#include "tests/core/core_fakes.h"
#include "tests/pluginapi/fake_services.h"

namespace vell::test {
namespace {

constexpr std::string_view kOwner = "vell.reading";

// Two loaded tabs, the second active; two plug-ins with page.reading, the
// first of them the owner of the bar once it is open.
class FindBarTest : public CoreTest {
 protected:
  FindBarTest() {
    owner = addPlugin(std::string(kOwner), {Permission::PageReading});
    addPlugin("acme.reader", {Permission::PageReading});
    other = openLoadedTab("https://a.test/", "A");
    findIndex = openLoadedTab("https://b.test/", "B");
    findTab = tab(findIndex).tabId;
  }

  bool openFind() { return openFindForTab(api.services(), activeSlot().tabId, kOwner); }
  // What typing into the bar reaches: the engine's searches of each tab.
  std::vector<std::string> searches(std::string_view text) {
    engine.calls.clear();
    relayFindText(api.services(), text, false);
    return engine.calls;
  }
  int highlightRemovals() const {
    return static_cast<int>(std::count(engine.calls.begin(), engine.calls.end(),
                                       "hideFindResults " + std::to_string(findTab)));
  }

  testing::FakeSiteData siteData;
  CorePluginApi api{*core, clock, siteData};
  CoreAccessWithdrawal withdrawal{*core, api.services()};
  std::size_t owner = 0;
  std::uint64_t other = 0;
  std::uint64_t findIndex = 0;
  std::uint64_t findTab = 0;
};

TEST_F(FindBarTest, ReadingFindBindsTheCoresRecordThatTheRelaysSearch) {
  EXPECT_TRUE(searches("vell").empty()) << "not bound yet";
  ASSERT_TRUE(openFind());
  EXPECT_TRUE(window.findBarShown);
  EXPECT_EQ(core->findBar.findTab, findTab);
  EXPECT_EQ(core->findBar.owner.view(), kOwner);
  EXPECT_EQ(searches("vell"), std::vector<std::string>{"find " + std::to_string(findTab) + " vell"});
  EXPECT_EQ(searches(""), std::vector<std::string>{"hideFindResults " + std::to_string(findTab)});
}

// The ways a bound search may end, and others that must leave it bound.
enum class Path {
  CloseButton,  // Esc or "关闭"
  NavigationStart,
  OtherTabsNavigation,
  OwnerLosesReading,
  OwnerDisabled,
  OtherPluginLosesReading,
  OtherTabActivated,
  NewTab,
  FindTabClosed,
  ViewTornDown,
  ProcessLost,
  Commit,
  SameDocument,
  TitleChange,
};

struct Ending {
  const char* name;
  Path path;
  bool focusInBar;  // what hideFindBar reports
  bool closes;
  bool removesHighlights;
  bool refocusesView;  // the find tab's view shown again, so that it takes the focus
  bool focusesAddressBox;
};

class FindBarEndingTest : public FindBarTest, public ::testing::WithParamInterface<Ending> {
 protected:
  void take(Path path) {
    PluginSlot& reader = host->table.slots[owner];
    switch (path) {
      case Path::CloseButton: closeFindBar(*core, true); break;
      case Path::NavigationStart: event(TabEventKind::NavigationStarted, findTab); break;
      case Path::OtherTabsNavigation: event(TabEventKind::NavigationStarted, tab(other).tabId); break;
      case Path::OwnerLosesReading:
        reader.grantedMask &= ~permissionBit(Permission::PageReading);
        withdrawal.reviewFindBar();
        break;
      case Path::OwnerDisabled:
        reader.enabled = 0;
        withdrawal.reviewFindBar();
        break;
      case Path::OtherPluginLosesReading:
        host->table.slots[owner + 1].grantedMask = 0;
        withdrawal.reviewFindBar();
        break;
      case Path::OtherTabActivated: activateTab(*core, other, false, false); break;
      case Path::NewTab: openTab(*core, {}, true); break;
      case Path::FindTabClosed: closeTab(*core, findIndex); break;
      case Path::ViewTornDown: destroyTabView(*core, tab(findIndex)); break;
      case Path::ProcessLost: event(TabEventKind::WebProcessTerminated, findTab, "crashed"); break;
      case Path::Commit: event(TabEventKind::NavigationCommitted, findTab); break;
      case Path::SameDocument: event(TabEventKind::SameDocumentNavigation, findTab); break;
      case Path::TitleChange: event(TabEventKind::TitleChanged, findTab); break;
    }
  }
};

TEST_P(FindBarEndingTest, EachEndOfTheSearchClosesTheBarAsItsPathAsks) {
  const Ending& c = GetParam();
  ASSERT_TRUE(openFind());
  window.focusInFindBar = c.focusInBar;
  engine.calls.clear();
  engine.shownTabs.clear();
  const int addressFocused = window.addressFocused;
  take(c.path);
  EXPECT_EQ(core->findBar.findTab, c.closes ? 0u : findTab);
  EXPECT_EQ(core->findBar.owner.empty(), c.closes);
  EXPECT_EQ(window.findBarHidden, c.closes ? 1 : 0);
  EXPECT_EQ(highlightRemovals(), c.removesHighlights ? 1 : 0);
  EXPECT_EQ(std::count(engine.shownTabs.begin(), engine.shownTabs.end(), findTab), c.refocusesView ? 1 : 0);
  EXPECT_EQ(window.addressFocused - addressFocused, c.focusesAddressBox ? 1 : 0);
  // Typing afterwards searches the find tab only while the bar is bound to it.
  if (findTabIndex(core->tabs, findTab) && activeSlot().tabId == findTab && activeSlot().finished) {
    EXPECT_EQ(searches("vell").empty(), c.closes);
  } else {
    EXPECT_TRUE(searches("vell").empty());
  }
}

const Ending kEndings[] = {
    // name, path, focus in the bar; closes, removes highlights, refocuses the view, focuses the address box
    {"CloseWithTheFocusInTheBar", Path::CloseButton, true, true, true, true, false},
    {"CloseWithTheFocusElsewhere", Path::CloseButton, false, true, true, false, false},
    {"NavigationStartOfTheFindTab", Path::NavigationStart, true, true, true, true, false},
    {"NavigationStartOfAnotherTab", Path::OtherTabsNavigation, true, false, false, false, false},
    {"OwnerLosesPageReading", Path::OwnerLosesReading, true, true, true, true, false},
    {"OwnerDisabled", Path::OwnerDisabled, false, true, true, false, false},
    {"AnotherPluginLosesPageReading", Path::OtherPluginLosesReading, true, false, false, false, false},
    {"AnotherTabActivated", Path::OtherTabActivated, true, true, true, false, false},
    // The blank tab's own step focuses the address box.
    {"ANewTab", Path::NewTab, true, true, true, false, true},
    {"TheFindTabClosed", Path::FindTabClosed, true, true, true, false, false},
    {"TheFindTabsViewTornDown", Path::ViewTornDown, false, true, true, false, false},
    {"LostContentProcessWithTheFocusInTheBar", Path::ProcessLost, true, true, false, false, true},
    {"LostContentProcessWithTheFocusElsewhere", Path::ProcessLost, false, true, false, false, false},
    {"CommitOfTheFindTab", Path::Commit, true, false, false, false, false},
    {"SameDocumentNavigationOfTheFindTab", Path::SameDocument, true, false, false, false, false},
    {"TitleChangeOfTheFindTab", Path::TitleChange, true, false, false, false, false},
};

INSTANTIATE_TEST_SUITE_P(Paths, FindBarEndingTest, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vell::test
