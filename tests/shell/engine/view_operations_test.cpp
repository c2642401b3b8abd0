// View operations and page clients in the test process, against the stand-in
// engine: the policies, events, texts, sizes, inspector, mute, content
// process, website data, permissions, pop-ups and the page context menu. A
// recording fake stands in for the profile data, the plug-in host, the
// plug-in API, the active-page tools and the viewport toolbar; a manual
// clock drives the inspector's deadlines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/engine/engine_loader.h"
#include "shell/engine/page_clients.h"
#include "shell/engine/page_services.h"
#include "shell/engine/web_view.h"
#include "shell/platform.h"
#include "tests/shell/engine/engine_service_stubs.h"
#include "tests/shell/engine/engine_test_base.h"
#include "tests/standin/engine_harness.h"

namespace vell {
namespace {

using standin::test::LogLine;

// The tests set the answer fields before they trigger an action, and the overrides append what
// they were asked to the record lists as the engine's work is pumped. Records are never cleared
// here, so a test that repeats an action must compare sizes or wait for the next count. Calls that
// are not overridden go to test::NoPageServices.
struct RecordingServices final : test::NoPageServices {
  // Answers.
  bool autoplayActive = false;
  std::uint32_t autoplayPolicy = 0;
  bool devtoolsSeparate = false;
  // With 0 no plug-in entry is offered; a test that wants menu entries must set this before it
  // opens the context menu.
  std::uint32_t plugins = 0;
  bool acceptLinks = true;
  // Records.
  std::vector<std::string> calls;
  std::vector<std::uint64_t> resumed;
  std::vector<std::uint32_t> resets;
  std::vector<std::string> popups;
  std::vector<std::string> notificationAsks;
  std::vector<std::string> menuRuns;
  std::vector<std::pair<std::string, std::uint32_t>> captured;
  std::vector<std::string> finds;
  std::vector<std::pair<std::size_t, bool>> saves;  // length, too large

  bool isAutoplayControlActive() override { return autoplayActive; }
  std::uint32_t autoplayPolicyForUrl(const char*) override { return autoplayPolicy; }
  // The record is one string, "tab opener target", with " gesture" added only for a user gesture,
  // so a single comparison covers every argument.
  void noteBlockedPopup(std::uint64_t tabId, const char* opener, const char* target, bool gesture) override {
    popups.push_back(std::to_string(tabId) + " " + opener + " " + target + (gesture ? " gesture" : ""));
  }
  bool onNotificationRequest(std::uint64_t, const char* origin) override {
    notificationAsks.push_back(origin);
    return true;
  }
  void resumeSiteSnapshotAfterLoad(std::uint64_t requestNumber) override { resumed.push_back(requestNumber); }
  void resetSiteSessionOnSignal(std::uint32_t tag) override { resets.push_back(tag); }
  std::uint32_t pluginCount() override { return plugins; }
  // One command for each plug-in means that with plugins = 1 the only pair is slot 0, command 0,
  // which is what the menu test expects to run.
  std::uint32_t pluginCommandCount(std::uint32_t) override { return 1; }
  std::uint8_t contextCommandKind(std::uint32_t, std::uint32_t) override { return 1; }
  // The ampersand is deliberate: a single one marks the access key in a Windows menu text, so the
  // label has to come out doubled as "Open && keep".
  const char* commandLabel(std::uint32_t, std::uint32_t) override { return "Open & keep"; }
  // Fills only the tab and the counter. The address is left alone, yet runContextMenuCommand reads
  // it later, so the caller has to fill it in. On false the context stays untouched.
  bool captureLinkMenuContext(LinkMenuContext& context, std::uint64_t tabId) override {
    if (!acceptLinks) return false;
    context.tabId = tabId;
    context.navigationCounter = 1;
    return true;
  }
  void runContextMenuCommand(const LinkMenuContext& context, std::uint32_t slot, std::uint32_t command) override {
    menuRuns.push_back(std::string(context.address) + " " + std::to_string(slot) + " " + std::to_string(command));
  }
  // A null text is recorded as length 0 whatever length was passed, so a refused document shows up
  // as {0, true}.
  void onMainDocumentForSave(std::uint64_t, const char* text, std::size_t length, bool tooLarge) override {
    saves.push_back({text != nullptr ? length : 0, tooLarge});
  }
  void relayFindResult(std::uint64_t, const char* text, std::uint32_t matches) override {
    finds.push_back(std::string(text) + " " + std::to_string(matches));
  }
  void onCapturedRequest(EngineView*, std::uint64_t, const char* address, std::uint32_t status,
                         std::uint32_t) override {
    captured.push_back({address, status});
  }
  bool readDevtoolsPlacement() override { return devtoolsSeparate; }
  bool canPluginInspect(const char* pluginId) override { return std::string(pluginId) == "vell.devtools"; }
  // The viewport toolbar: a plain child window 57 pixels high.
  std::vector<std::string> statuses;
  // Creates a real child window, because the caller lays out around its handle. A width of 0 means
  // that no size was chosen yet and becomes 390 x 640; a size already set is kept. The viewport
  // test passes 0 x 0 and builds its numbers on this default.
  bool showResponsiveViewportDialog(EngineView* view, HWND host, HWND) override {
    view->responsiveViewport.dialog =
        CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 57, host, nullptr, nullptr, nullptr);
    if (view->responsiveViewport.width == 0) {
      view->responsiveViewport.width = 390;
      view->responsiveViewport.height = 640;
    }
    return view->responsiveViewport.dialog != nullptr;
  }
  // The handle is cleared after the window is destroyed, so that the view does not keep the handle
  // of a window that is gone.
  void destroyResponsiveViewportDialog(EngineView* view) override {
    DestroyWindow(view->responsiveViewport.dialog);
    view->responsiveViewport.dialog = nullptr;
  }
  // Must agree with the height given to CreateWindowExW above: the expected positions in the
  // viewport test start from 57 pixels of toolbar.
  int layoutResponsiveViewportDialog(EngineView*, int) override { return 57; }
  void setViewportStatus(EngineView*, std::uint32_t width, std::uint32_t height, std::uint32_t scale) override {
    statuses.push_back(std::to_string(width) + "x" + std::to_string(height) + " " + std::to_string(scale));
  }
};

// Joins the recording fake, the manual clock and the event recorder of the base class into one
// EngineNeighbours. Each test loads the engine with it first, creates its views after that,
// destroys them and shuts the engine down last.
class ViewOperationsTest : public test::EngineTest {
 protected:
  // Returns null when creation fails, which the tests check before they use the view. With show =
  // false the view stays hidden, as the tests of the download view and of permissions need.
  EngineView* webView(std::uint64_t tabId, bool show = true) {
    EngineView* view = createWebPageView(neighbours_, tabId);
    if (view != nullptr && show) showWebView(view, true);
    return view;
  }

  // Fails the test with the command and its reply, and also returns the result, so that a caller
  // can stop at once with ASSERT_TRUE.
  bool ok(const std::string& line) {
    const std::string reply = command(line);
    EXPECT_NE(reply.find("\"ok\":true"), std::string::npos) << line << " -> " << reply;
    return reply.find("\"ok\":true") != std::string::npos;
  }

  // Waits for the n-th log line of that kind and name.
  bool waitForLines(const std::string& kind, const std::string& name, std::size_t count) {
    // The count covers all matching lines logged so far, not just new ones. To wait for one more
    // line, take the size before the action and pass that size plus one.
    return standin::test::pumpUntil([&] { return lines(kind, name).size() >= count; });
  }

  // Counts the finished loads before it starts its own, so an earlier event cannot satisfy the
  // wait. The ASSERT macros return only from this helper: after a failure the calling test runs
  // on, with the failure recorded.
  void loadAndFinish(EngineView* view, const std::string& path) {
    const std::size_t finished = countEvents(TabEventKind::NavigationFinished);
    ASSERT_TRUE(loadUrl(view, standin::test::fixtureUrl(path).c_str()));
    ASSERT_TRUE(waitForEvents(TabEventKind::NavigationFinished, finished + 1)) << path;
  }

  // The decisions the binding gave, in order: "use", "ignore", "download".
  std::vector<std::string> actionDecisions() {
    std::vector<std::string> words;
    // Covers the whole log, so a test that expects a new decision notes the size first and waits
    // for it to grow; the last word alone could still be the previous decision.
    for (const LogLine& line : lines("event", "navigationActionDecided")) words.push_back(line.member("decision"));
    return words;
  }

  RecordingServices services_;
  test::NoDownloadRecords records_;
  // Time stands still until a test calls advance, so a deadline can be met to the exact unit
  // without real waiting.
  ManualClock clock_{100000};
  // Holds pointers to the members above and to objects of the base class, so it must not be used
  // after the fixture is gone.
  EngineNeighbours neighbours_{&services_, &records_, &recordedEvents_, &clock_, nullptr, &host_};
};

// ---- Policies -------------------------------------------------------------------------------

TEST_F(ViewOperationsTest, WebPagePoliciesAndTheirEvents) {
  loadPackagedEngine(neighbours_);
  EngineView* view = webView(3);
  ASSERT_NE(view, nullptr);
  // Read directly after the view is created, while its page is still the newest; the commands
  // address a page by this number.
  const std::string page = std::to_string(newestPageId());
  loadAndFinish(view, "/page/links");
  // Drops the events of the first load. Without this, front() below would be one of them and not
  // the event of the form post.
  events_.clear();

  // A form post: event 7, then it loads.
  ASSERT_TRUE(ok("navigate " + page + " " + standin::test::fixtureUrl("/posted") + " post link gesture"));
  ASSERT_TRUE(waitForEvents(TabEventKind::NavigationFinished, 1));
  ASSERT_FALSE(events_.empty());
  // The event is expected at the front, so it has to be reported before any event of the load that
  // follows it.
  EXPECT_EQ(events_.front().kind, TabEventKind::NonGetNavigation);
  EXPECT_EQ(actionDecisions().back(), "use");

  // A local file and content no site owns, as the top document: ignored, no event.
  for (const char* target : {"file:///C:/x.txt", "data:text/html,x"}) {
    events_.clear();
    // The log already ends in other decisions. Only a longer list proves that this target was
    // decided, since the second target expects the same word as the first.
    const std::size_t before = actionDecisions().size();
    ASSERT_TRUE(ok("navigate " + page + " " + target + " link gesture"));
    ASSERT_TRUE(standin::test::pumpUntil([&] { return actionDecisions().size() > before; })) << target;
    EXPECT_EQ(actionDecisions().back(), "ignore") << target;
    // An event that must not come cannot be waited for, so the messages are pumped a little longer
    // to let a late one show up.
    standin::test::pumpFor(100);
    EXPECT_TRUE(events_.empty()) << target;
  }
  // A child frame keeps them.
  ASSERT_TRUE(ok("navigate " + page + " data:text/html,x child"));
  ASSERT_TRUE(waitForLines("event", "childFrameNavigation", 1));
  EXPECT_EQ(lines("event", "childFrameNavigation").back().member("loaded"), "true");
  // An <a download> click downloads.
  ASSERT_TRUE(ok("navigate " + page + " " + standin::test::fixtureUrl("/download") + " link gesture download"));
  ASSERT_TRUE(standin::test::pumpUntil([&] { return actionDecisions().back() == "download"; }));

  // Responses: attachments and octets download, HTML is shown.
  for (const auto& [path, expected] : std::vector<std::pair<std::string, std::string>>{
           {"/download", "download"}, {"/octet", "download"}, {"/page/second", "use"}}) {
    // Taken before the load, so that the check below reads the decision on this response and not
    // the one of the previous path.
    const std::size_t before = lines("event", "navigationResponseDecided").size();
    ASSERT_TRUE(loadUrl(view, standin::test::fixtureUrl(path).c_str()));
    ASSERT_TRUE(waitForLines("event", "navigationResponseDecided", before + 1)) << path;
    EXPECT_EQ(lines("event", "navigationResponseDecided").back().member("decision"), expected)
        << path << " " << lines("callback", "decidePolicyForNavigationResponse").back().json;
  }
  destroyWebView(view);
  shutdownWebEngine();
}

TEST_F(ViewOperationsTest, AutoplayPoliciesGoWithTheMainFrameLoad) {
  loadPackagedEngine(neighbours_);
  EngineView* view = webView(3);
  ASSERT_NE(view, nullptr);
  services_.autoplayActive = true;
  // Of the three values only 3 is expected to travel with the decision; 0 and 4 are both logged as
  // -1. The load itself must be allowed in each case, so a policy never blocks navigation here.
  for (std::uint32_t policy : {3u, 0u, 4u}) {
    services_.autoplayPolicy = policy;
    loadAndFinish(view, "/page/second");
    const LogLine decided = lines("event", "navigationActionDecided").back();
    EXPECT_EQ(decided.member("decision"), "use") << policy;
    EXPECT_EQ(decided.member("autoplayPolicy"), policy == 3 ? "3" : "-1") << policy;
  }
  destroyWebView(view);
  shutdownWebEngine();
}

TEST_F(ViewOperationsTest, MarketPageOpensOnlyThePluginManagerInANewTab) {
  loadPackagedEngine(neighbours_);
  EngineView* view = createBuiltinPageView(neighbours_, 4, nullptr, "vell://market/");
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(loadBuiltinPage(view, "<p>market</p>"));
  ASSERT_TRUE(waitForEvents(TabEventKind::NavigationFinished, 1));
  const std::string page = std::to_string(newestPageId());
  // Removes the events of the built-in page's own load, so that the counts below concern the two
  // link clicks.
  events_.clear();
  ASSERT_TRUE(ok("navigate " + page + " vell://plugins/ link gesture"));
  ASSERT_TRUE(waitForEvents(TabEventKind::OpenInNewTab, 1));
  EXPECT_EQ(events_.back().text, "vell://plugins/");
  // The target opens elsewhere, so the market page itself must stay where it is: the event comes
  // with a refused navigation.
  EXPECT_EQ(actionDecisions().back(), "ignore");
  const std::size_t before = actionDecisions().size();
  ASSERT_TRUE(ok("navigate " + page + " https://other.test/ link gesture"));
  ASSERT_TRUE(standin::test::pumpUntil([&] { return actionDecisions().size() > before; }));
  EXPECT_EQ(actionDecisions().back(), "ignore");
  // The count is still the 1 from the first link. The foreign address is refused without opening a
  // tab.
  EXPECT_EQ(countEvents(TabEventKind::OpenInNewTab), 1u);
  destroyWebView(view);
  shutdownWebEngine();
}

TEST_F(ViewOperationsTest, LinkDownloadViewDownloadsOnlyAttachmentsOfGetRequests) {
  loadPackagedEngine(neighbours_);
  // The tab number is 0 and the view is never shown: it exists only to start a download.
  EngineView* view = webView(0, false);
  ASSERT_NE(view, nullptr);
  EngineDownloads& downloads = engineDownloads();
  // This assignment gives the view its special role. It has to come before the loads, and
  // destroyWebView must clear it again, as the check near the end shows, or the pointer would
  // outlive the view.
  downloads.linkDownloadView = view;
  const std::string page = std::to_string(newestPageId());

  // The state goes back to 0 before each of the three cases; otherwise the waits for a non-zero
  // state would end at once on the previous result.
  downloads.linkDownloadState = 0;
  ASSERT_TRUE(loadUrl(view, standin::test::fixtureUrl("/download").c_str()));
  // Requested (1), then the engine's download starts (2).
  ASSERT_TRUE(standin::test::pumpUntil([&] { return downloads.linkDownloadState == 2; }));
  ASSERT_TRUE(waitForLines("event", "navigationResponseDecided", 1));
  EXPECT_EQ(lines("event", "navigationResponseDecided").back().member("decision"), "download");

  downloads.linkDownloadState = 0;
  ASSERT_TRUE(ok("navigate " + page + " " + standin::test::fixtureUrl("/download") + " post"));
  ASSERT_TRUE(standin::test::pumpUntil([&] { return downloads.linkDownloadState != 0; }));
  EXPECT_EQ(downloads.linkDownloadState, 4);
  // The post is refused at the navigation action, before a request is answered, although the
  // address is the same one that downloaded above.
  EXPECT_EQ(actionDecisions().back(), "ignore");

  downloads.linkDownloadState = 0;
  ASSERT_TRUE(loadUrl(view, standin::test::fixtureUrl("/page/initial").c_str()));
  ASSERT_TRUE(standin::test::pumpUntil([&] { return downloads.linkDownloadState != 0; }));
  EXPECT_EQ(downloads.linkDownloadState, 4);
  // Here the refusal can only come with the response, when the content is known. The log still
  // ends in "download" from the first case, so the test waits for the new line instead of reading
  // it at once.
  ASSERT_TRUE(standin::test::pumpUntil(
      [&] { return lines("event", "navigationResponseDecided").back().member("decision") == "ignore"; }));
  destroyWebView(view);
  EXPECT_EQ(downloads.linkDownloadView, nullptr);
  shutdownWebEngine();
}

// ---- Process ends and failures ----------------------------------------------------------------

TEST_F(ViewOperationsTest, TerminationReasonsAndLongErrorTexts) {
  loadPackagedEngine(neighbours_);
  EngineView* view = webView(5);
  ASSERT_NE(view, nullptr);
  const std::string page = std::to_string(newestPageId());
  // 7 is not among the reasons 0 to 3 and must still give a word, "unknown", rather than an empty
  // text or a failure.
  const std::pair<const char*, const char*> reasons[] = {
      {"0", "memory_limit"}, {"1", "cpu_limit"}, {"2", "client_request"}, {"3", "crash"}, {"7", "unknown"}};
  std::uint64_t counter = view->navigationCounter;
  std::size_t ended = 0;
  for (const auto& [reason, word] : reasons) {
    // Each round needs a fresh load, because the previous one ended the content process. The
    // counter is read again after it, since loading may change it too.
    loadAndFinish(view, "/page/second");
    counter = view->navigationCounter;
    ASSERT_TRUE(ok("crash " + page + " " + reason));
    // Events pile up over the rounds, so the awaited total rises from 1 to 5 with them.
    ASSERT_TRUE(waitForEvents(TabEventKind::WebProcessTerminated, ++ended));
    EXPECT_EQ(events_.back().text, word);
    // A process end counts as exactly one navigation step, so that something remembered with the
    // old counter no longer matches the page.
    EXPECT_EQ(view->navigationCounter, counter + 1);
  }
  ASSERT_TRUE(ok("fail-next " + page + " " + std::string(600, 'e')));
  ASSERT_TRUE(loadUrl(view, standin::test::fixtureUrl("/page/initial").c_str()));
  ASSERT_TRUE(waitForEvents(TabEventKind::NavigationFailed, 1));
  // The 600 characters are cut to 511, which with the terminating zero fill 512 bytes. Unlike the
  // committed address, an error text may be shortened.
  EXPECT_EQ(events_.back().text, std::string(511, 'e'));
  destroyWebView(view);
  shutdownWebEngine();
}

// ---- Texts, find, zoom, session state, documents ---------------------------------------------

TEST_F(ViewOperationsTest, CommittedAddressIsWholeOrEmpty) {
  loadPackagedEngine(neighbours_);
  EngineView* view = webView(6);
  ASSERT_NE(view, nullptr);
  const std::string base = standin::test::fixtureUrl("/page/second?");
  for (const std::size_t length : {std::size_t{63}, std::size_t{62}}) {
    // Pads the address to exactly 63 or 62 characters. The base must not be longer than that: the
    // subtraction is unsigned and would wrap to a huge length.
    const std::string address = base + std::string(length - base.size(), 'q');
    ASSERT_TRUE(loadUrl(view, address.c_str()));
    ASSERT_TRUE(standin::test::pumpUntil([&] {
      // The larger buffer keeps the limit under test out of this wait, which only establishes that
      // the new address is committed.
      char out[128];
      copyCommittedUrl(view, out, sizeof out);
      return address == out;
    }));
    char out[64];
    copyCommittedUrl(view, out, sizeof out);
    // With 64 bytes, 62 characters are copied and 63 give an empty string, even though 63 and a
    // terminator would fit. A cut address would name another page, so the function gives all or
    // nothing.
    EXPECT_EQ(std::string(out), length == 63 ? "" : address) << length;
    char title[512];
    char active[64];
    copyTitleAndUrl(view, title, sizeof title, active, sizeof active);
    EXPECT_EQ(std::string(active), address) << length;  // capacity - 1 bytes fit whole
  }
  destroyWebView(view);
  shutdownWebEngine();
}

TEST_F(ViewOperationsTest, FindZoomAndSessionState) {
  loadPackagedEngine(neighbours_);
  EngineView* view = webView(8);
  ASSERT_NE(view, nullptr);
  const std::string page = std::to_string(newestPageId());
  loadAndFinish(view, "/page/initial");

  findInPage(view, "vell", true);
  const auto find = calls("WKPageFindString");
  ASSERT_EQ(find.size(), 1u);
  // The log holds decimal text, so 0xD9 is compared as "217".
  EXPECT_EQ(find[0].member("options"), std::to_string(0xD9));
  EXPECT_EQ(find[0].member("maxMatchCount"), "999");
  // The first result must be in before the second search starts; only then does a size of 2 below
  // mean that the second one has answered.
  ASSERT_TRUE(standin::test::pumpUntil([&] { return !services_.finds.empty(); }));
  // More matches than the maximum arrive as the largest count.
  loadAndFinish(view, "/size/4000");
  findInPage(view, "x", false);
  ASSERT_TRUE(standin::test::pumpUntil([&] { return services_.finds.size() == 2; }));
  // 4294967295 is the largest 32-bit value, so it means "more than 999 were found" and must not be
  // shown as a true count.
  EXPECT_EQ(services_.finds.back(), "x 4294967295");
  loadAndFinish(view, "/page/initial");

  // Sets the factor behind the back of setZoomPercent. 12.0 would be 1200 percent, and
  // getZoomPercent is expected to answer 100 for it instead of passing it on.
  engineApi().WKPageSetPageZoomFactor(view->page, 12.0);
  EXPECT_EQ(getZoomPercent(view), 100u);
  setZoomPercent(view, 150);
  EXPECT_EQ(getZoomPercent(view), 150u);

  // 2097152 bytes are 2 MiB, the largest state that is handed out; one byte more gives null.
  ASSERT_TRUE(ok("session-size " + page + " 2097152"));
  WKTypeRef state = copySessionState(view);
  EXPECT_NE(state, nullptr);
  // The caller owns the returned state and has to release it, or the live count below would not be
  // empty.
  releaseEngineObject(state);
  ASSERT_TRUE(ok("session-size " + page + " 2097153"));
  EXPECT_EQ(copySessionState(view), nullptr);
  const std::string live = command("live");
  // No state object may be left alive, which also covers the oversized one: the function has to
  // release what it refuses to return.
  EXPECT_EQ(standin::test::jsonMember(live, "byType.SessionState"), "") << live;
  EXPECT_EQ(calls("WKPageCopySessionState").back().member("sessionStateObject"), "true");

  destroyWebView(view);
  shutdownWebEngine();
}

TEST_F(ViewOperationsTest, SavedDocumentOf16MiBIsDeliveredAndOneByteMoreIsTooLarge) {
  loadPackagedEngine(neighbours_);
  EngineView* view = webView(8);
  ASSERT_NE(view, nullptr);
  for (const std::size_t size : {std::size_t{16} * 1024 * 1024, std::size_t{16} * 1024 * 1024 + 1}) {
    const std::size_t finished = countEvents(TabEventKind::NavigationFinished);
    ASSERT_TRUE(loadUrl(view, standin::test::fixtureUrl("/size/" + std::to_string(size)).c_str()));
    // Does not use loadAndFinish, because a document of 16 MiB gets the longer limit of 90000
    // here.
    ASSERT_TRUE(standin::test::pumpUntil([&] { return countEvents(TabEventKind::NavigationFinished) > finished; }, 90000));
    const std::size_t before = services_.saves.size();
    ASSERT_TRUE(requestMainResource(view, 77));
    ASSERT_TRUE(standin::test::pumpUntil([&] { return services_.saves.size() > before; }, 90000));
    const auto& [length, tooLarge] = services_.saves.back();
    // 16777216 bytes arrive in full. 16777217 bytes bring length 0 and the too-large flag, never a
    // shortened document.
    EXPECT_EQ(length, size > 16u * 1024 * 1024 ? 0u : size);
    EXPECT_EQ(tooLarge, size > 16u * 1024 * 1024);
  }
  destroyWebView(view);
  shutdownWebEngine();
}

// ---- Inspector and element picker ----------------------------------------------------------

TEST_F(ViewOperationsTest, ElementPickerOpensTheInspectorAndWithholdsClicks) {
  loadPackagedEngine(neighbours_);
  ShowWindow(content_, SW_SHOWNA);  // a hidden host ends the picker
  EngineView* view = webView(9);
  ASSERT_NE(view, nullptr);
  MoveWindow(view->hostWindow, 0, 0, 800, 600, FALSE);
  layoutWebView(view, false);
  const std::string page = std::to_string(newestPageId());
  loadAndFinish(view, "/page/initial");
  // The delay keeps the inspector from showing for a while, which holds the picker in state 1 long
  // enough to send it clicks.
  ASSERT_TRUE(ok("inspector-delay 300"));

  ASSERT_TRUE(showInspector(view, 3, 2));
  EXPECT_EQ(view->pickerState, 1u);
  EXPECT_EQ(view->pickerProperty, 1u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(GetPropW(view->engineWindow, L"VellInspectorPickerState")), 1u);

  // A press and release meanwhile never reach the page.
  PostMessageW(view->engineWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  PostMessageW(view->engineWindow, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  // The message loop's routing: clicks aimed at a view pass the picker's filter first.
  int withheld = 0;
  // This limit uses real time, because the manual clock does not move inside this loop and would
  // never end it.
  const ULONGLONG deadline = GetTickCount64() + 5000;
  while (withheld < 2 && GetTickCount64() < deadline) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      // The range covers the left button's press, release and double click. A withheld message is
      // skipped before DispatchMessageW, so the engine window never sees it; all others go on as
      // usual.
      if (message.message >= WM_LBUTTONDOWN && message.message <= WM_LBUTTONDBLCLK &&
          filterPickerClick(message.hwnd, message.message)) {
        ++withheld;
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(10);
  }
  EXPECT_EQ(withheld, 2);

  // The inspector shows, the selection goes on, the property becomes 2.
  ASSERT_TRUE(standin::test::pumpUntil([&] {
    // The inspector's deadlines move only through advance and tickInspectors. The next test but
    // one shows a limit of 5000, so steps of 50 leave about 100 passes; much larger steps could
    // use it up before the inspector shows.
    clock_.advance(50);
    tickInspectors(neighbours_);
    return view->pickerProperty == 2;
  }));
  // The picker's own work is over at state 0, while the property stays at 2 for the selection that
  // is still going on.
  EXPECT_EQ(view->pickerState, 0u);
  EXPECT_TRUE(lines("event", "pageClick").empty());

  // After the picker the page gets its clicks again.
  PostMessageW(view->engineWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  ASSERT_TRUE(waitForLines("event", "pageClick", 1));
  EXPECT_TRUE(closeInspector(view));
  destroyWebView(view);
  shutdownWebEngine();
}

TEST_F(ViewOperationsTest, HidingWhileThePickerTurnsOnTurnsItOffOnceActive) {
  loadPackagedEngine(neighbours_);
  ShowWindow(content_, SW_SHOWNA);
  EngineView* view = webView(19);
  ASSERT_NE(view, nullptr);
  MoveWindow(view->hostWindow, 0, 0, 800, 600, FALSE);
  ASSERT_TRUE(ok("inspector-delay 300"));
  ASSERT_TRUE(showInspector(view, 3, 1));
  // Stops at state 2, where the selection has been asked for but the picker has not yet settled.
  // Hiding the view at this moment is the case under test.
  ASSERT_TRUE(standin::test::pumpUntil([&] {
    clock_.advance(10);
    tickInspectors(neighbours_);
    return view->pickerState == 2;
  }));
  showWebView(view, false);
  // The engine offers only a toggle. A second call before the first took effect could leave the
  // selection on, so state 3 remembers that it has to be turned off once active.
  EXPECT_EQ(view->pickerState, 3u);
  ASSERT_TRUE(standin::test::pumpUntil([&] {
    clock_.advance(10);
    tickInspectors(neighbours_);
    return view->pickerState == 0 && !engineApi().WKInspectorIsElementSelectionActive(view->inspector);
  }));
  // Exactly two toggles, one on and one off; an odd number would leave the selection active.
  EXPECT_EQ(calls("WKInspectorToggleElementSelection").size(), 2u);
  EXPECT_EQ(view->pickerProperty, 0u);
  destroyWebView(view);
  shutdownWebEngine();
}

TEST_F(ViewOperationsTest, InspectorThatNeverShowsDropsThePicker) {
  loadPackagedEngine(neighbours_);
  ShowWindow(content_, SW_SHOWNA);  // a hidden host ends the picker
  EngineView* view = webView(10);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(ok("inspector-delay never"));
  ASSERT_TRUE(showInspector(view, 3, 0));
  // The limit is 5000 on the manual clock: at 4999 the picker still waits, and the 1 added below
  // ends it.
  clock_.advance(4999);
  tickInspectors(neighbours_);
  EXPECT_EQ(view->pickerState, 1u);
  clock_.advance(1);
  tickInspectors(neighbours_);
  EXPECT_EQ(view->pickerState, 0u);
  EXPECT_EQ(view->pickerProperty, 0u);
  // The window property is removed, not just set to 0, and agrees with pickerProperty, which is 0
  // by then.
  EXPECT_EQ(GetPropW(view->engineWindow, L"VellInspectorPickerState"), nullptr);
  destroyWebView(view);
  shutdownWebEngine();
}

TEST_F(ViewOperationsTest, NarrowHostPutsTheInspectorInItsOwnWindow) {
  loadPackagedEngine(neighbours_);
  // 499 lies just below the limit of 500 and 800 well above it. The width decides although the
  // preference is the same in both rounds.
  for (const int width : {499, 800}) {
    EngineView* view = webView(11);
    ASSERT_NE(view, nullptr);
    MoveWindow(view->hostWindow, 0, 0, width, 600, FALSE);
    services_.devtoolsSeparate = false;  // the preference says attached
    ASSERT_TRUE(showInspector(view, 0, 2));
    EXPECT_EQ(view->inspectorAttached, width >= 500 ? 1 : 0) << width;
    const LogLine window = lines("event", "inspectorWindow").back();
    EXPECT_EQ(window.member("childOfHost"), width >= 500 ? "true" : "false") << width;
    destroyWebView(view);
  }
  shutdownWebEngine();
}

// ---- Responsive viewport ------------------------------------------------------------------

TEST_F(ViewOperationsTest, ResponsiveViewportFitsTheEmulatedSizeBelowTheToolbar) {
  loadPackagedEngine(neighbours_);
  EngineView* view = webView(18);
  ASSERT_NE(view, nullptr);
  MoveWindow(view->hostWindow, 0, 0, 600, 500, FALSE);
  EXPECT_EQ(applyResponsiveViewport(view, "vell.devtools", 0, 0, 1), 0u);
  EXPECT_TRUE(isResponsiveViewportOn(view));
  RECT placed;
  GetWindowRect(view->engineWindow, &placed);
  // Passing the RECT as two points turns both corners from screen into host coordinates, in which
  // the expected numbers are given.
  MapWindowPoints(HWND_DESKTOP, view->hostWindow, reinterpret_cast<POINT*>(&placed), 2);
  // The numbers follow from a margin of 12 pixels: 500 - 57 - 24 leaves a height of 419, and 419 /
  // 640 is a scale of about 0.655. 390 times that is 255 wide, centred at (600 - 255) / 2 = 172,
  // and the top is 57 + 12 = 69.
  EXPECT_EQ(placed.left, 172);
  EXPECT_EQ(placed.top, 69);
  EXPECT_EQ(placed.right - placed.left, 255);
  EXPECT_EQ(placed.bottom - placed.top, 419);
  ASSERT_FALSE(services_.statuses.empty());
  // The size is worked back from whole pixels: 255 * 640 / 419 is 389.5, cut to 389, so the
  // reported width can be one less than the 390 asked for. The scale is cut to 65 percent.
  EXPECT_EQ(services_.statuses.back(), "389x640 65");
  EXPECT_EQ(calls("WKPageSetPageZoomFactor").back().member("percent"), "65");
  // The engine runs at 65 percent, but the user's own zoom is still reported as 100; the fitting
  // scale must not leak into it.
  EXPECT_EQ(getZoomPercent(view), 100u);

  // Another owner may not keep it once it lost the permission; closing restores the zoom.
  EXPECT_EQ(applyResponsiveViewport(view, "other.plugin", 0, 0, 1), 0u);
  // canPluginInspect in the fake accepts only "vell.devtools", so the viewport now owned by
  // "other.plugin" has to be closed.
  resetResponsiveViewports(neighbours_);
  EXPECT_FALSE(isResponsiveViewportOn(view));
  EXPECT_EQ(calls("WKPageSetPageZoomFactor").back().member("percent"), "100");
  GetClientRect(view->engineWindow, &placed);
  EXPECT_EQ(placed.right, 600);
  // An owner name of 96 characters is refused with 2, where success gives 0.
  EXPECT_EQ(applyResponsiveViewport(view, std::string(96, 'p').c_str(), 0, 0, 1), 2u);
  destroyWebView(view);
  shutdownWebEngine();
}

// ---- Mute and the content process -------------------------------------------------------------

TEST_F(ViewOperationsTest, SiteAndTabMuteCombine) {
  loadPackagedEngine(neighbours_);
  EngineView* view = webView(12);
  ASSERT_NE(view, nullptr);
  setSiteMuted(view, true);
  setSiteMuted(view, true);
  setTabMuted(view, true);
  setSiteMuted(view, false);
  setTabMuted(view, false);
  std::vector<std::string> states;
  for (const LogLine& line : calls("WKPageSetMuted")) states.push_back(line.member("mutedState"));
  // Five calls reach the engine as four, so the repeated one adds nothing. Lifting the site mute
  // still sends 1 because the tab is muted; only when both are off does 0 follow.
  EXPECT_EQ(states, (std::vector<std::string>{"1", "1", "1", "0"}));
  EXPECT_FALSE(isTabMuted(view));
  const std::string page = std::to_string(newestPageId());
  ASSERT_TRUE(ok("media " + page + " 6"));
  // Of 6, binary 110, only the bit worth 2 may come through. The view's own mediaActivity then
  // adds the bit worth 1, which makes 3.
  EXPECT_EQ(mediaStateBits(view), 2u);
  view->mediaActivity = 1;
  EXPECT_EQ(mediaStateBits(view), 3u);
  destroyWebView(view);
  shutdownWebEngine();
}

TEST_F(ViewOperationsTest, KillEndsOnlyTheEngineContentProcess) {
  loadPackagedEngine(neighbours_);
  EngineView* view = webView(13);
  ASSERT_NE(view, nullptr);
  loadAndFinish(view, "/page/initial");
  const std::string page = std::to_string(newestPageId());
  // Names the test program itself as the content process. If killWebProcess did not check what it
  // ends, this whole test run would stop here.
  ASSERT_TRUE(ok("pid " + page + " " + std::to_string(GetCurrentProcessId())));
  EXPECT_FALSE(killWebProcess(view));  // another program: it lives (this test goes on)
  ASSERT_TRUE(ok("pid " + page + " 0"));
  EXPECT_FALSE(killWebProcess(view));
  // Brings back the real process number, so the refusals above are shown to come from the check
  // and not from a view that cannot be killed at all.
  ASSERT_TRUE(ok("pid " + page + " own"));
  EXPECT_TRUE(killWebProcess(view));
  ASSERT_TRUE(waitForEvents(TabEventKind::WebProcessTerminated, 1));
  const auto exits = lines("event", "contentProcessExited");
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].member("exitCode"), "31");
  destroyWebView(view);
  shutdownWebEngine();
}

// ---- Cookies and website data -------------------------------------------------------------

TEST_F(ViewOperationsTest, WebsiteDataGroupsAndSiteCookies) {
  loadPackagedEngine(neighbours_);
  // Holds back the completions, so that the state between asking and finishing can be examined.
  ASSERT_TRUE(ok("removals hold"));
  EXPECT_EQ(clearWebsiteData(neighbours_, 3), 3u);
  // The result tells which groups were started, as bits: 3 starts groups 1 and 2, and asking for 1
  // again while it is pending starts nothing.
  EXPECT_EQ(clearWebsiteData(neighbours_, 1), 0u);
  EXPECT_FALSE(deleteSiteCookies(neighbours_, "http://a.test/", 1));
  // The cookie group's five removals were asked first: four done still refuse.
  ASSERT_TRUE(ok("removals release 4"));
  // Gives the four completions time to arrive. The group may report only after its fifth, since a
  // reset on a partial removal would come while cookies are still there.
  standin::test::pumpFor(200);
  EXPECT_TRUE(services_.resets.empty());
  EXPECT_FALSE(deleteSiteCookies(neighbours_, "http://a.test/", 1));
  ASSERT_TRUE(ok("removals release 1"));
  ASSERT_TRUE(standin::test::pumpUntil([&] { return services_.resets.size() == 1; }));
  EXPECT_EQ(services_.resets[0], 1u);

  // The fifth done, site cookies may go while the cache group still waits.
  EXPECT_FALSE(deleteSiteCookies(neighbours_, "example.test", 9));
  // The bare name above is refused for want of a scheme. This address has subdomains, a port and a
  // path, and all of them must be dropped to reach "example.test".
  const std::string address = "http://a.b.example.test:" + std::to_string(standin::test::fixturePort()) + "/p";
  EXPECT_TRUE(deleteSiteCookies(neighbours_, address.c_str(), 9));
  ASSERT_TRUE(ok("removals release"));
  ASSERT_TRUE(standin::test::pumpUntil([&] { return services_.resets.size() == 2 && !services_.resumed.empty(); }));
  // Each group reports exactly once. The cache group's signal and the cookie deletion are released
  // together, so the wait above needs both records.
  EXPECT_EQ(std::count(services_.resets.begin(), services_.resets.end(), 1u), 1);
  EXPECT_EQ(std::count(services_.resets.begin(), services_.resets.end(), 2u), 1);
  EXPECT_EQ(services_.resumed, std::vector<std::uint64_t>{9});
  const auto deletion = calls("WKWebsiteDataStoreStatisticsDeleteCookiesForTesting");
  // Just one call in all: the refused attempts must not have reached the engine.
  ASSERT_EQ(deletion.size(), 1u);
  EXPECT_EQ(deletion[0].member("registrableDomain"), "example.test");
  EXPECT_EQ(deletion[0].member("includeHttpOnlyCookies"), "true");
  clearMemoryCaches();
  standin::test::pumpFor(100);
  shutdownWebEngine();
}

TEST_F(ViewOperationsTest, CapturedRequestsReportStatusesInRange) {
  loadPackagedEngine(neighbours_);
  EngineView* view = webView(14);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(canDeleteSiteCookies(neighbours_));
  ASSERT_TRUE(setViewResourceClient(view, true));
  // Turning capture on a second time succeeds as well, so callers need not keep track of it.
  EXPECT_TRUE(setViewResourceClient(view, true));
  loadAndFinish(view, "/status/600");
  ASSERT_TRUE(standin::test::pumpUntil([&] { return !services_.captured.empty(); }));
  bool sawPage = false;
  for (const auto& [address, status] : services_.captured) {
    if (address.find("/status/600") == std::string::npos) continue;
    sawPage = true;
    // 600 is outside the range of HTTP statuses and is reported as 0.
    EXPECT_EQ(status, 0u);
  }
  // Without this check the loop would pass even if the page's own request had never been captured.
  EXPECT_TRUE(sawPage);
  EXPECT_TRUE(setViewResourceClient(view, false));
  destroyWebView(view);
  shutdownWebEngine();
}

TEST_F(ViewOperationsTest, EngineWithoutCaptureOrSiteCookies) {
  loadPackagedEngine(neighbours_, standin::test::variantEngineFolder(L"without-capture-and-site-cookies"));
  EngineView* view = webView(15);
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(canDeleteSiteCookies(neighbours_));
  EXPECT_FALSE(setViewResourceClient(view, true));
  // The address is well formed, so the refusal is due to this engine variant, as
  // canDeleteSiteCookies announced.
  EXPECT_FALSE(deleteSiteCookies(neighbours_, "https://example.test/", 1));
  destroyWebView(view);
  shutdownWebEngine();
}

// ---- Permissions and pop-ups ----------------------------------------------------------------

TEST_F(ViewOperationsTest, HiddenViewIsDeniedWithoutAskingAndPopupsAreNoted) {
  loadPackagedEngine(neighbours_);
  EngineView* view = webView(16, false);
  ASSERT_NE(view, nullptr);
  loadAndFinish(view, "/page/initial");
  const std::string page = std::to_string(newestPageId());
  const std::string reply = command("permission " + page + " https://a.test");
  // The reply already carries the decision: a hidden view denies at once, and the request is not
  // left open for an answer that nobody can give.
  EXPECT_EQ(standin::test::jsonMember(reply, "decided"), "true") << reply;
  EXPECT_EQ(standin::test::jsonMember(reply, "allowed"), "false") << reply;
  EXPECT_TRUE(services_.notificationAsks.empty());

  const std::string popup = command("popup " + page + " https://a.test/x gesture");
  EXPECT_EQ(standin::test::jsonMember(popup, "created"), "false") << popup;
  ASSERT_EQ(services_.popups.size(), 1u);
  EXPECT_EQ(services_.popups[0], "16 " + standin::test::fixtureUrl("/page/initial") + " https://a.test/x gesture");
  command("popup " + page + " data:text/html,x gesture");
  // The count stays at 1: a pop-up to a data address is not noted, as it has no site to name.
  EXPECT_EQ(services_.popups.size(), 1u);
  destroyWebView(view);
  shutdownWebEngine();
}

// ---- Page context menu -------------------------------------------------------------------------

TEST_F(ViewOperationsTest, PluginEntriesJoinTheLinkMenuAndRunOnce) {
  loadPackagedEngine(neighbours_);
  EngineView* view = webView(17);
  ASSERT_NE(view, nullptr);
  loadAndFinish(view, "/page/initial");
  const std::string page = std::to_string(newestPageId());
  // Taken before any menu opens and compared at the end, so an item or array that the menu code
  // fails to release shows up as a difference.
  const std::string liveBefore = standin::test::jsonMember(command("live page=" + page), "forPage");
  services_.plugins = 1;

  std::string reply = command("context-menu " + page + " https://a.test/l Label 1,2,3,0,8 1 10896");
  // The proposed tags were 1,2,3,0,8. The plug-in's entry 10896 and a 0 now lead, tag 1 is gone,
  // and the rest keep their order.
  EXPECT_EQ(standin::test::jsonMember(reply, "tags"), "10896,0,2,3,0,8") << reply;
  // "Open && keep" is 12 characters long, so the cut compares exactly the first title.
  EXPECT_EQ(standin::test::jsonMember(reply, "titles").substr(0, 12), "Open && keep") << reply;
  ASSERT_EQ(services_.menuRuns.size(), 1u);
  EXPECT_EQ(services_.menuRuns[0], "https://a.test/l 0 0");
  // A context is used once.
  reply = command("context-menu " + page + " - - 2 1 10896");
  // The same tag is chosen again, but this menu has no link and the earlier context is spent, so
  // nothing may run.
  EXPECT_EQ(services_.menuRuns.size(), 1u);

  // More than 256 proposed items come back as they were.
  reply = command("context-menu " + page + " https://a.test/l Label 2 257 -");
  EXPECT_EQ(standin::test::jsonMember(reply, "sameArray"), "true") << reply;
  EXPECT_EQ(standin::test::jsonMember(reply, "count"), "257") << reply;
  // Lets pending releases finish before the live objects are counted again.
  standin::test::pumpFor(100);
  EXPECT_EQ(standin::test::jsonMember(command("live page=" + page), "forPage"), liveBefore);
  destroyWebView(view);
  shutdownWebEngine();
}

}  // namespace
}  // namespace vell
