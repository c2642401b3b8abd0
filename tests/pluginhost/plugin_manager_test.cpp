// The manager page's requests against a fixture table: the strict reader,
// the replies, the tab checks and recording a chord.
#include "pluginhost/plugin_manager.h"

#include <gtest/gtest.h>

#include <string>

#include "pluginhost/discovery.h"
#include "tests/pluginhost/host_fakes.h"
#include "tests/pluginhost/plugin_fixtures.h"

namespace vell {
namespace {

using test::addManifest;
using test::kHelloManifest;
using test::manifestWith;
using test::replaced;

const std::string kProfile = "profile";
constexpr std::uint64_t kManagerTab = 5;
// Shows the same page as kManagerTab but is not the current tab. It may read details, yet it may
// not enable a plug-in, record a chord or open the market.
constexpr std::uint64_t kBackgroundTab = 9;

// Two plug-ins and three tabs: the bundled tab tools in slot 0, hello in slot 1, and the manager
// page open in the current tab, in a background tab and, with a fragment in its address, in tab
// 11.
class PluginManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.useProfile(kProfile);
    addManifest(t.files, "app", "tab-tools",
                replaced(manifestWith("vell.tab-tools", R"(["tabs.organize","tabs.manage"])",
                                      R"([{"id":"t","label":"T"}])"),
                         R"("name":"Test")", R"("name":"Tab Tools")"));
    // The added settings page is what makes "settings" true in the details and gives the settings
    // request something to open.
    addManifest(t.files, kProfile, "hello",
                replaced(kHelloManifest, R"("runtime")", R"("settingsPage":"settings.html","runtime")"));
    discoverPlugins(t.host, "app", true);
    discoverPlugins(t.host, kProfile, false);
    ASSERT_EQ(t.host.table.count, 2u);
    t.core.tabId = kManagerTab;
    t.core.internalPages[kManagerTab] = "vell://plugins/";
    t.core.internalPages[kBackgroundTab] = "vell://plugins/";
    // The fragment makes this a different address, so requests from this tab have to be refused.
    t.core.internalPages[11] = "vell://plugins/#x";
  }
  // The reply text, or {"ok":false} as the native shell answers a refusal.
  std::string ask(std::string_view request, std::uint64_t tab = kManagerTab) {
    // The buffer starts out unset and is read only after a true answer, when it must hold a
    // zero-terminated reply.
    char reply[kManagerReplyCapacity];
    if (!handlePluginManagerRequest(t.host, tab, request, reply, sizeof reply)) return R"({"ok":false})";
    return reply;
  }

  test::TestHost t;
};

TEST_F(PluginManagerTest, ListsEnablesAndShowsDetails) {
  // The order is that of the slots. Both entries fit on one page, so next is null.
  EXPECT_EQ(ask(R"({"op":"list"})"),
            R"({"items":[{"id":"vell.tab-tools","name":"Tab Tools","enabled":true,"bundled":true},)"
            R"({"id":"acme.hello","name":"Hello","enabled":false,"bundled":false}],"next":null,"limit":64})");
  EXPECT_EQ(ask(R"({"op":"enable","id":"acme.hello","enabled":true})"), R"({"result":"saved"})");
  EXPECT_EQ(t.shell.confirmations.size(), 1u);
  // Details also work from the background tab. Enabling hello has granted it nothing yet, and the
  // manifest's "tabs.read", 5 and "5" come out as two permissions because the last two are the
  // same one.
  EXPECT_EQ(ask(R"({"op":"details","id":"acme.hello"})", kBackgroundTab),
            R"({"enabled":true,"settings":true,"permissions":[)"
            R"({"id":"tabs.read","label":"允许读取标题和网址","granted":false},)"
            R"({"id":"bookmarks.manage","label":"允许管理书签","granted":false}],)"
            R"("commands":[{"id":"greet","label":"Greet","shortcut":"","custom":false,"globalShortcut":null,)"
            R"("menuPinned":false,"linkMenu":false,"tabDrop":false}]})");
  // The request names the wanted state, while the access function underneath flips the current
  // one. A wish that is already met must be answered as saved without calling it, or the repeated
  // request would disable the plug-in.
  EXPECT_EQ(ask(R"({"op":"enable","id":"acme.hello","enabled":true})"), R"({"result":"saved"})");
  EXPECT_EQ(t.shell.confirmations.size(), 1u) << "no change, no dialog";
  EXPECT_EQ(ask(R"({"op":"settings","id":"acme.hello"})"), R"({"opened":true})");
  EXPECT_EQ(t.core.opened, (std::vector<std::string>{"extension://acme.hello/settings.html"}));
  // A declined dialog is still an answered request, with its own result; the page can tell it from
  // a refusal.
  t.shell.confirmAnswer = false;
  EXPECT_EQ(ask(R"({"op":"grant","id":"acme.hello","permission":"bookmarks.manage","enabled":true})"),
            R"({"result":"cancelled"})");
  t.shell.confirmAnswer = true;
  // 5 is the index of bookmarks.manage, so this is the grant declined above, given by number.
  EXPECT_EQ(ask(R"({"op":"grant","id":"acme.hello","permission":5,"enabled":true})"), R"({"result":"saved"})");
  // hello's manifest does not request page.source, so it cannot be granted and no dialog decides
  // it.
  EXPECT_EQ(ask(R"({"op":"grant","id":"acme.hello","permission":"page.source","enabled":true})"), R"({"ok":false})");
}

// Recording and saving are separate steps. The capture request arms the recorder, the next usable
// chord is sent to the page as an event, and nothing is stored until the page sends a shortcut
// request of its own.
TEST_F(PluginManagerTest, RecordsOneChordAndSavesIt) {
  ASSERT_EQ(ask(R"({"op":"enable","id":"acme.hello","enabled":true})"), R"({"result":"saved"})");
  EXPECT_FALSE(forwardCapturedChord(t.host, kChordAltShift, '7')) << "not recording";
  EXPECT_EQ(ask(R"({"op":"capture","enabled":true})"), R"({"recording":true})");
  // Ctrl+Alt is not a pair the recorder takes. The key goes on to the page, and recording
  // continues, as the next chord shows.
  EXPECT_FALSE(forwardCapturedChord(t.host, kModCtrl | kModAlt, 'K')) << "passes through";
  // True means the key was used up by the recorder and must not act as a shortcut as well.
  EXPECT_TRUE(forwardCapturedChord(t.host, kChordAltShift, '7'));
  EXPECT_EQ(t.core.scripts, (std::vector<std::string>{
                                "dispatchEvent(new CustomEvent('vell-shortcut',{detail:'Alt+Shift+7'}))"}));
  // The first chord ended the recording, so the next one is an ordinary key press again.
  EXPECT_FALSE(forwardCapturedChord(t.host, kChordAltShift, '8')) << "one chord per recording";

  EXPECT_EQ(ask(R"({"op":"shortcut","id":"acme.hello","command":"greet","shortcut":"Alt+Shift+7"})"),
            R"({"result":"saved"})");
  EXPECT_EQ(t.files.contents(kProfile + kPathSeparator + "plugin-shortcuts.json"),
            R"([{"plugin":"acme.hello","command":"greet","shortcut":"Alt+Shift+7"}])");
  // The saved chord redraws the tab strip once.
  EXPECT_EQ(t.core.stripRefreshes, 1);
  // The request itself is well formed, so the page gets a named result instead of a refusal and
  // can tell the user what was wrong.
  EXPECT_EQ(ask(R"({"op":"shortcut","id":"acme.hello","command":"greet","shortcut":"Ctrl+Alt+7"})"),
            R"({"result":"invalidShortcut"})");
}

TEST_F(PluginManagerTest, EscapeTimeoutAndAnotherTabEndTheRecording) {
  ASSERT_EQ(ask(R"({"op":"capture","enabled":true})"), R"({"recording":true})");
  // Escape without modifiers is used up too, but the page receives null in place of a chord and so
  // learns that recording ended.
  EXPECT_TRUE(forwardCapturedChord(t.host, 0, 27));
  EXPECT_EQ(t.core.scripts.back(), "dispatchEvent(new CustomEvent('vell-shortcut',{detail:null}))");

  ASSERT_EQ(ask(R"({"op":"capture","enabled":true})"), R"({"recording":true})");
  // The limit counts as passed once exactly this much time has gone by. The late key is not taken,
  // and handling it is what switches the recording off.
  t.core.now += kCaptureTimeoutMs;
  EXPECT_FALSE(forwardCapturedChord(t.host, kChordCtrlShift, 'A'));
  EXPECT_EQ(t.host.shortcutCapture.active, 0);

  ASSERT_EQ(ask(R"({"op":"capture","enabled":true})"), R"({"recording":true})");
  // Without a view there is nowhere to send the event, so the key is let through and the recording
  // waits.
  t.core.hasView = false;
  EXPECT_FALSE(forwardCapturedChord(t.host, kChordCtrlShift, 'A'));
  EXPECT_EQ(t.host.shortcutCapture.active, 1) << "recording stays on without a view";
  // Another tab as the current one ends the recording, even though the view is still missing.
  // Otherwise a chord typed there could be recorded for the manager page.
  t.core.tabId = kBackgroundTab;
  EXPECT_FALSE(forwardCapturedChord(t.host, kChordCtrlShift, 'A'));
  EXPECT_EQ(t.host.shortcutCapture.active, 0);

  // Both the tab and the view have to be back before the page can start a new recording.
  t.core.tabId = kManagerTab;
  t.core.hasView = true;
  ASSERT_EQ(ask(R"({"op":"capture","enabled":true})"), R"({"recording":true})");
  // The page can stop recording itself; a valid chord is then left alone.
  EXPECT_EQ(ask(R"({"op":"capture","enabled":false})"), R"({"recording":false})");
  EXPECT_FALSE(forwardCapturedChord(t.host, kChordCtrlShift, 'A'));
}

// Each row differs from a good request in one respect, so a refusal points to one rule. Where the
// tab is the reason, the request would be answered from the manager tab.
TEST_F(PluginManagerTest, RefusesWrongTabsAndMalformedRequests) {
  const struct {
    std::string_view request;
    std::uint64_t tab;
  } refused[] = {
      {R"({"op":"list"})", 11},                                   // address with a fragment
      {R"({"op":"list"})", 12},                                   // no such tab
      {R"({"op":"list","ofset":0})", kManagerTab},                // unknown member
      {R"({"op":"list","op":"list"})", kManagerTab},              // repeated member
      {R"({"op":"list"} x)", kManagerTab},                        // text after the object
      {R"({"offset":0})", kManagerTab},                           // no op
      {R"({"op":"lists"})", kManagerTab},
      {R"({"op":"list","offset":-1})", kManagerTab},
      {R"({"op":"list","offset":3})", kManagerTab},               // past the count
      {R"({"op":"details"})", kManagerTab},                       // no id
      {R"({"op":"details","id":"ACME.hello"})", kManagerTab},     // ids are exact
      {R"({"op":"enable","id":"acme.hello"})", kManagerTab},      // no wish
      {R"({"op":"enable","id":"acme.hello","enabled":true})", kBackgroundTab},
      {R"({"op":"capture","enabled":true})", kBackgroundTab},
      {R"({"op":"market"})", kBackgroundTab},
      {R"({"op":"capture"})", kManagerTab},
      {R"({"op":"settings","id":"acme.hello"})", kManagerTab},    // disabled: no page
      {R"({"op":"menuPin","id":"vell.tab-tools","command":"t"})", kManagerTab},
  };
  // All refusals look the same to the page, so the request is printed to show which row failed.
  for (const auto& c : refused) EXPECT_EQ(ask(c.request, c.tab), R"({"ok":false})") << c.request;

  // Operations have indices as well as names, and an index may come as a string: 2 is enable.
  // hello is already disabled, so the wish is met at once.
  EXPECT_EQ(ask(R"({"op":"2","id":"acme.hello","enabled":false})"), R"({"result":"saved"})") << "op by number";
  // 1 is details. A null for a member the operation does not need counts as if it were left out.
  // The 16 characters compared end just after the first comma.
  EXPECT_EQ(ask(R"({"op":1,"id":"vell.tab-tools","permission":null,"command":null})", kBackgroundTab).substr(0, 16),
            R"({"enabled":true,)");
  // An offset equal to the count is valid and gives an empty page; 3, one further, is refused
  // above.
  EXPECT_EQ(ask(R"({"op":"list","offset":2})"), R"({"items":[],"next":null,"limit":64})");
  EXPECT_EQ(ask(R"({"op":"market"})"), R"({"opened":true})");
  EXPECT_EQ(t.core.opened, (std::vector<std::string>{"vell://market/"}));

  // A private window refuses even a plain list from the right tab.
  t.shell.privateWindow = true;
  EXPECT_EQ(ask(R"({"op":"list"})"), R"({"ok":false})");
}

// A second host is used because the fixture's own table already holds two plug-ins. With 20
// entries and 8 to a page, the page at 8 holds 8 to 15 and points on to 16, and the page at 16
// holds the last four and ends the chain with null.
TEST_F(PluginManagerTest, PagesOfEightFollowNext) {
  test::TestHost many;
  many.useProfile(kProfile);
  for (int i = 0; i < 20; ++i) {
    addManifest(many.files, kProfile, "p" + std::to_string(i),
                manifestWith("acme.p" + std::to_string(i), R"(["tabs.read"])", R"([{"id":"a","label":"A"}])"));
  }
  discoverPlugins(many.host, kProfile, false);
  ASSERT_EQ(many.host.table.count, 20u);
  char reply[kManagerReplyCapacity];
  ASSERT_TRUE(writePluginListPage(many.host.table, reply, sizeof reply, 8));
  EXPECT_NE(std::string(reply).find(R"("next":16,"limit":64})"), std::string::npos);
  ASSERT_TRUE(writePluginListPage(many.host.table, reply, sizeof reply, 16));
  EXPECT_NE(std::string(reply).find(R"("next":null,"limit":64})"), std::string::npos);
  // 20 would still be accepted as an empty page; 21 is the first offset past the count.
  EXPECT_FALSE(writePluginListPage(many.host.table, reply, sizeof reply, 21));
  // A list that does not fit is reported as a failure, so the page is not handed half a JSON text.
  EXPECT_FALSE(writePluginListPage(many.host.table, reply, 40, 0)) << "does not fit";
}

// The caller owns the buffer. A chord prefix of 100 characters is too long for it and gives no
// script at all, not a shortened one that would break in the page.
TEST(CaptureEventScript, FitsItsBuffer) {
  char buffer[kCaptureScriptSize];
  EXPECT_EQ(buildCaptureEventScript("Ctrl+Shift+", 'Q', buffer),
            "dispatchEvent(new CustomEvent('vell-shortcut',{detail:'Ctrl+Shift+Q'}))");
  EXPECT_FALSE(buildCaptureEventScript(std::string(100, 'x'), 'Q', buffer));
}

}  // namespace
}  // namespace vell

namespace vell {
namespace {

// Plug-in names and labels come from manifests and may contain markup, so the page must not use
// calls that parse text as HTML or run it as code. It must not load anything from outside either.
TEST(PluginManagerDocument, IsOneSelfContainedDocumentThatSetsTextOnly) {
  const std::string_view document = pluginManagerDocument();
  EXPECT_TRUE(document.starts_with("<!doctype html>"));
  EXPECT_NE(document.find("vellPlugins"), std::string_view::npos);
  // The page has to listen for the same event name that buildCaptureEventScript sends; renaming it
  // on one side alone would stop recorded chords from arriving.
  EXPECT_NE(document.find("vell-shortcut"), std::string_view::npos);
  // This is a plain text search through the whole document, so one of these words in a comment or
  // a visible text fails the test as well.
  for (std::string_view absent : {"src=", "<link", "http:", "https:", "innerHTML", "outerHTML", "insertAdjacentHTML",
                                  "document.write", "eval("}) {
    EXPECT_EQ(document.find(absent), std::string_view::npos) << absent;
  }
}

}  // namespace
}  // namespace vell
