// The active-page tools: inspector, hard reload, responsive viewport,
// the placement preference and reloading for a userscript.
#include <gtest/gtest.h>

#include "core/page_tools.h"
#include "profile/userscripts/userscript_registry.h"
#include "tests/core/tab_ops_fixture.h"
#include "tests/common/shell_answers_fake.h"

namespace vell::test {
namespace {

// Any confirmation the script registry asks for is answered with yes, so no step of the script
// test stops at a dialog.
class AcceptingConfirmations final : public RecordingShellAnswers {
 public:
  bool showConfirmDialog(std::string_view, std::string_view) override { return true; }
};

// Opens two tabs and leaves the second, page_, active. The first exists so that a test can name a
// tab that is not active. id() and counter() read the slot at each call, so they follow the page
// if it navigates.
class PageToolsTest : public TabOpsTest {
 protected:
  PageToolsTest() {
    addPlugin("vell.devtools", {Permission::PageInspect});
    liveTab("https://other.test/");
    page_ = liveTab("https://site.test/docs/page", "Docs");
  }
  TabSlot& page() { return tab(page_); }
  std::uint64_t id() { return page().tabId; }
  std::uint64_t counter() { return page().navigationCounter; }
  std::uint64_t page_;
};

TEST_F(PageToolsTest, TheToggleClosesAnOpenInspectorAndOpensItAgain) {
  // The call is a toggle despite its name: 1 means the inspector was opened, 0 that it was closed,
  // and -1 that the request did not fit the active page.
  ASSERT_EQ(ensureInspectorOpen(*core, id(), counter()), 1);
  EXPECT_EQ(engine.calls.back(), "showInspector 0 2");
  EXPECT_EQ(ensureInspectorOpen(*core, id(), counter()), 0);
  EXPECT_EQ(ensureInspectorOpen(*core, id(), counter()), 1);
  // The tab id alone is not enough. The navigation counter must match too, or a request made for
  // one page would act on the page that replaced it.
  EXPECT_EQ(ensureInspectorOpen(*core, id(), counter() - 1), -1);  // an older page
  EXPECT_EQ(ensureInspectorOpen(*core, tab(0).tabId, tab(0).navigationCounter), -1);  // not the active tab
  page().view->pickerActive = true;
  // Asking also resets the flag: the first call reports the picker as active and the second, with
  // nothing in between, does not.
  EXPECT_TRUE(isElementPickerActive(*core));
  EXPECT_FALSE(isElementPickerActive(*core));
}

TEST_F(PageToolsTest, HardReload) {
  struct Case {
    const char* name;
    std::uint8_t nonGet, inputSeen, loading;
    HardReloadResult expected;
  };
  // Each refusing case sets a single flag, so the result shows which flag caused it. A reload
  // could send a form again or lose typed text, and these two cases get results of their own.
  const Case cases[] = {
      {"form post", 1, 0, 0, HardReloadResult::Resubmission},
      {"typed input", 0, 1, 0, HardReloadResult::Edited},
      {"loading", 0, 0, 1, HardReloadResult::Unavailable},
      {"plain page", 0, 0, 0, HardReloadResult::Started},
  };
  // All three flags are written in each round, so none carries over, and clearing the engine's
  // calls makes the count belong to this case: one call for a started reload, none for a refusal.
  for (const Case& c : cases) {
    page().nonGet = c.nonGet;
    page().inputSeen = c.inputSeen;
    page().loading = c.loading;
    engine.calls.clear();
    EXPECT_EQ(hardReloadActivePage(*core, id(), counter()), c.expected) << c.name;
    EXPECT_EQ(engine.calls.size(), c.expected == HardReloadResult::Started ? 1u : 0u) << c.name;
  }
}

TEST_F(PageToolsTest, TheViewportTurnsOnOnlyOnALoadedPageAndOffAnyTime) {
  page().loading = 1;
  EXPECT_EQ(setResponsiveViewport(*core, "vell.devtools", id(), counter(), 390, 844, 1), ViewportResult::Unavailable);
  page().loading = 0;
  EXPECT_EQ(setResponsiveViewport(*core, "vell.devtools", id(), counter(), 390, 844, 1), ViewportResult::Enabled);
  // Turning the viewport off must work during a load, or the page would be stuck at 390 by 844
  // until it finished. The call takes zero sizes and -1.
  page().loading = 1;
  EXPECT_EQ(setResponsiveViewport(*core, "vell.devtools", id(), counter(), 0, 0, -1), ViewportResult::Disabled);
  // Loading is cleared so that the next refusal can only come from the plug-in, which lacks the
  // permission to inspect.
  page().loading = 0;
  EXPECT_EQ(setResponsiveViewport(*core, "acme.none", id(), counter(), 390, 844, 1), ViewportResult::Unavailable);
  EXPECT_TRUE(canPluginInspect(*core, "vell.devtools"));
  EXPECT_FALSE(canPluginInspect(*core, "acme.none"));
}

TEST_F(PageToolsTest, ThePlacementPreference) {
  struct Case {
    const char* settings;
    bool window;
  };
  // Only the exact string "window" counts. A different case, another type, a missing key or a
  // value that is not an object falls back to false.
  const Case cases[] = {
      {R"({"placement":"window"})", true},  {R"({"placement":"Window"})", false},
      {R"({"placement":1})", false},        {R"({})", false},
      {R"([])", false},
  };
  for (const Case& c : cases) {
    profile.objects["vell.devtools"] = c.settings;
    EXPECT_EQ(readDevtoolsPlacement(*core), c.window) << c.settings;
  }
  profile.objects["vell.devtools"] = R"({"placement":"window"})";
  // The stored setting still says "window", so the false that follows comes from the private
  // window.
  window.privateWindow = true;
  EXPECT_FALSE(readDevtoolsPlacement(*core));
}

TEST_F(PageToolsTest, AScriptReloadSparesAPagePlayingMedia) {
  AcceptingConfirmations confirmations;
  UserScriptRegistry scripts(files, confirmations);
  scripts.setFilePath("P:\\profile\\lua-userscripts.json");
  core->services.userScripts = &scripts;
  auto installed = scripts.installUserScript(
      "-- ==VellUserScript==\n-- @name Docs\n-- @api 1\n-- @match https://site.test/docs/*\n"
      "-- ==/VellUserScript==\nvell.dom.setText(\"h1\", \"hi\")\n");
  ASSERT_TRUE(installed.ok());
  const std::string scriptId(installed->id);
  EXPECT_EQ(reloadActiveForScript(*core, scriptId), ScriptReloadResult::NoMatchingPage);  // still disabled
  bool alive = true;
  auto isAlive = [&alive] { return alive; };
  LivenessTest test(isAlive);
  ASSERT_TRUE(scripts.setUserScriptEnabled(scriptId, true, &test).ok());

  // A page with active media is protected, since a reload would interrupt it. The empty call list
  // shows that the engine was not asked at all.
  page().view->mediaActive = true;
  EXPECT_EQ(reloadActiveForScript(*core, scriptId), ScriptReloadResult::ProtectedPage);
  EXPECT_TRUE(engine.calls.empty());
  page().view->mediaActive = false;
  EXPECT_EQ(reloadActiveForScript(*core, scriptId), ScriptReloadResult::Reloaded);
  EXPECT_EQ(engine.calls.back(), "reload " + std::to_string(id()));
  // The match is made against the address the view has committed. Changing it alone, with the slot
  // left as it was, is enough to end the match.
  page().view->committedUrl = "https://site.test/blog/";
  EXPECT_EQ(reloadActiveForScript(*core, scriptId), ScriptReloadResult::NoMatchingPage);
  EXPECT_EQ(reloadActiveForScript(*core, std::string(64, 'f')), ScriptReloadResult::NoMatchingPage);
  // The registry is a local object and is destroyed at the end of this test, before the core, so
  // the core must not keep a pointer to it.
  core->services.userScripts = nullptr;
}

}  // namespace
}  // namespace vell::test
