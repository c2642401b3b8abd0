// The page tools as the browser core and the plug-in host end them.
#include <gtest/gtest.h>

#include "pluginapi/page_tools.h"
#include "tests/pluginapi/page_tools_fixture.h"

namespace vell {
namespace {

using namespace vell::testing;

// Every tool open for example.plugin: page source and article from tab 2
// shown in tab 9, capture of tab 2, find bound to tab 2, full screen. The
// find binding is the core's record, which only the core clears: the page
// tools' endings leave it bound.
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
  bool fullScreen;
};

Open whatIsOpen(const PageTools& tools) {
  return {!tools.pageSource.owner.empty(), !tools.article.owner.empty(), !tools.capture.owner.empty(),
          !tools.fullScreenOwner.empty()};
}

void expectFindStillBound(const FakeServices& fakes) {
  EXPECT_EQ(fakes.core.find.findTab, kSourceTab);
  EXPECT_EQ(fakes.core.find.owner.view(), "example.plugin");
}

TEST(PluginApiPageTools, PermissionChangesEndWhatTheOwnerMayNoLongerUse) {
  const PermissionMask all = kAllPermissionsMask;
  const struct {
    const char* name;
    std::string pluginId;
    std::optional<PermissionMask> mask;
    Open expected;
  } cases[] = {
      {"disabled", "example.plugin", std::nullopt, {false, false, false, false}},
      {"everything still granted", "example.plugin", all, {true, true, true, true}},
      {"another plug-in disabled", "other.plugin", std::nullopt, {true, true, true, true}},
      {"page.source revoked", "example.plugin", all & ~permissionBit(Permission::PageSource), {false, true, true, true}},
      {"page.reader revoked", "example.plugin", all & ~permissionBit(Permission::PageReader), {true, false, true, true}},
      {"network.capture revoked", "example.plugin", all & ~permissionBit(Permission::NetworkCapture),
       {true, true, false, true}},
      {"page.reading revoked", "example.plugin", all & ~permissionBit(Permission::PageReading), {true, true, true, true}},
      {"window.fullscreen revoked", "example.plugin", all & ~permissionBit(Permission::WindowFullscreen),
       {true, true, true, false}},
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
    EXPECT_EQ(open.fullScreen, c.expected.fullScreen);
    expectFindStillBound(fakes);
    EXPECT_EQ(fakes.shell.called("setViewResourceClient 20 off"), !c.expected.capture);
    EXPECT_EQ(fakes.shell.called("leaveFullScreen"), !c.expected.fullScreen);
  }
}

TEST(PluginApiPageTools, TabEvents) {
  FakeServices fakes;
  TestContext test;
  everythingOpen(fakes, test);
  // A navigation of the source tab makes the sessions stale; the capture and the find binding survive it.
  releasePageToolBuffers(fakes.tools, kSourceTab);
  EXPECT_EQ(fakes.tools.pageSource.record.state, PageSourceState::Stale);
  EXPECT_EQ(fakes.tools.article.record.state, ArticleState::Stale);
  expectFindStillBound(fakes);
  EXPECT_TRUE(fakes.tools.capture.recording);
  // Closing the tab that shows the plug-in's page ends all three sessions,
  // through the two events the core sends for it.
  endPageSessionsForTab(fakes.tools, kPluginTab);
  endCaptureForTab(fakes.services, kPluginTab);
  EXPECT_EQ(fakes.tools.pageSource.record.state, PageSourceState::Idle);
  EXPECT_EQ(fakes.tools.article.record.state, ArticleState::Idle);
  EXPECT_TRUE(fakes.tools.capture.owner.empty());
  EXPECT_EQ(fakes.shell.calls, std::vector<std::string>{"setViewResourceClient 20 off"});
  endPageSessionsForTab(fakes.tools, kSourceTab);
  endCaptureForTab(fakes.services, kSourceTab);
  expectFindStillBound(fakes);
}

}  // namespace
}  // namespace vell
