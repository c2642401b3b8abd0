// The page tools as the browser core and the plug-in host end them.
#include <gtest/gtest.h>

#include "pluginapi/page_tools.h"
#include "tests/pluginapi/page_tools_fixture.h"

namespace vell {
namespace {

using namespace vell::testing;

// Every tool open for example.plugin: page source and article from tab 2
// shown in tab 9, capture of tab 2, find bound to tab 2, full screen.
void everythingOpen(FakeServices& fakes, TestContext& test) {
  webPageActive(fakes, test);
  ASSERT_TRUE(openPageSource(fakes.services, "example.plugin", kSourceTab, kPageAddress));
  onPageSource(fakes.services, 1, "<p>x</p>", 8);
  fakes.core.activate(kSourceTab);
  ASSERT_TRUE(openReader(fakes.services, "example.plugin", kSourceTab, 1));
  onArticleSnapshot(fakes.services, kSourceTab, 1, "{\"a\":1}", 7);
  fakes.core.activate(kSourceTab);
  ASSERT_TRUE(openNetworkCapture(fakes.services, "example.plugin", kSourceTab, 1));
  fakes.core.activate(kSourceTab);
  ASSERT_TRUE(openFindForTab(fakes.services, kSourceTab, "example.plugin"));
  ASSERT_EQ(toggleFullscreenForPlugin(fakes.services, kSourceTab, 1, "example.plugin"), 1);
  clearRecords(fakes);
}

struct Open {
  bool pageSource;
  bool article;
  bool capture;
  bool find;
  bool fullScreen;
};

Open whatIsOpen(const PageTools& tools) {
  return {!tools.pageSource.owner.empty(), !tools.article.owner.empty(), !tools.capture.owner.empty(),
          !tools.find.owner.empty(), !tools.fullScreenOwner.empty()};
}

TEST(PluginApiPageTools, PermissionChangesEndWhatTheOwnerMayNoLongerUse) {
  const PermissionMask all = kAllPermissionsMask;
  const struct {
    const char* name;
    std::string pluginId;
    std::optional<PermissionMask> mask;
    Open expected;
  } cases[] = {
      {"disabled", "example.plugin", std::nullopt, {false, false, false, false, false}},
      {"everything still granted", "example.plugin", all, {true, true, true, true, true}},
      {"another plug-in disabled", "other.plugin", std::nullopt, {true, true, true, true, true}},
      {"page.source revoked", "example.plugin", all & ~permissionBit(Permission::PageSource), {false, true, true, true, true}},
      {"page.reader revoked", "example.plugin", all & ~permissionBit(Permission::PageReader), {true, false, true, true, true}},
      {"network.capture revoked", "example.plugin", all & ~permissionBit(Permission::NetworkCapture),
       {true, true, false, true, true}},
      {"page.reading revoked", "example.plugin", all & ~permissionBit(Permission::PageReading), {true, true, true, false, true}},
      {"window.fullscreen revoked", "example.plugin", all & ~permissionBit(Permission::WindowFullscreen),
       {true, true, true, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServices fakes;
    TestContext test;
    everythingOpen(fakes, test);
    endPageToolsForPlugin(fakes.services, c.pluginId, c.mask);
    const Open open = whatIsOpen(fakes.tools);
    EXPECT_EQ(open.pageSource, c.expected.pageSource);
    EXPECT_EQ(open.article, c.expected.article);
    EXPECT_EQ(open.capture, c.expected.capture);
    EXPECT_EQ(open.find, c.expected.find);
    EXPECT_EQ(open.fullScreen, c.expected.fullScreen);
    EXPECT_EQ(fakes.shell.called("setViewResourceClient 20 off"), !c.expected.capture);
    EXPECT_EQ(fakes.shell.called("leaveFullScreen"), !c.expected.fullScreen);
  }
}

TEST(PluginApiPageTools, TabEvents) {
  FakeServices fakes;
  TestContext test;
  everythingOpen(fakes, test);
  // A navigation of the source tab makes the sessions stale and unbinds find; the capture survives it.
  releasePageToolBuffers(fakes.tools, kSourceTab);
  EXPECT_EQ(fakes.tools.pageSource.record.state, PageSourceState::Stale);
  EXPECT_EQ(fakes.tools.article.record.state, ArticleState::Stale);
  EXPECT_EQ(fakes.tools.find.findTab, 0u);
  EXPECT_TRUE(fakes.tools.capture.recording);
  // Closing the tab that shows the plug-in's page ends all three sessions.
  endPageToolsForTab(fakes.services, kPluginTab);
  EXPECT_EQ(fakes.tools.pageSource.record.state, PageSourceState::Idle);
  EXPECT_EQ(fakes.tools.article.record.state, ArticleState::Idle);
  EXPECT_TRUE(fakes.tools.capture.owner.empty());
  EXPECT_EQ(fakes.shell.calls, std::vector<std::string>{"setViewResourceClient 20 off"});
}

}  // namespace
}  // namespace vell
