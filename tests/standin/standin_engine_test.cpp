// The stand-in engine under Wine, driven like the browser drives the real
// one: loaded from its folder, every entry point resolved by name, pages
// loaded from the fixture server, callbacks and the JSON log checked, the
// control port used to steer it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/standin/engine_harness.h"

namespace vell::standin::test {
namespace {

// Drives an engine library through its C functions and checks what comes back. The fixture builds
// the context, data store, script controller and host window; makeView adds a page whose client
// records carry a test's Recorder as clientInfo. Callbacks append to that Recorder while the test
// pumps messages, and the test then compares the recorded events, the page's own getters, the JSON
// log and replies from the control port. A Recorder must outlive its view's clients, so
// destroyView detaches them first. Export and crash checks stand apart from the fixture and load
// their own engine or start a separate process.
Engine gEngine;  // the callbacks reach the engine through it

// What a page's clients saw, in order.
struct Recorder {
  // Holds the names of all recorded callbacks in order of arrival; count() looks in here, so a
  // misspelled name simply counts as 0.
  std::vector<std::string> events;
  // Gets one entry per navigation decision, as do actionGestures and actionUrls, so the same index
  // in all three means the same navigation.
  std::vector<WKFrameNavigationType> actionTypes;
  std::vector<bool> actionGestures;
  std::vector<std::string> actionUrls;
  std::vector<std::string> failures;
  std::vector<WKProcessTerminationReason> terminations;
  // Gets one entry per response decision, in step with statuses. A navigation that fails before
  // its response adds nothing to either.
  std::vector<uint32_t> expectedLengths;
  std::vector<int32_t> statuses;
  std::vector<WKPageRenderingProgressEvents> progress;
  bool badClientInfo = false;
  // Set once a callback brings a non-null userData, and not cleared again.
  bool badUserData = false;

  std::size_t count(const std::string& name) const {
    return static_cast<std::size_t>(std::count(events.begin(), events.end(), name));
  }
};

// The C interface hands clientInfo back as a const pointer. Casting the const away is allowed
// because makeView stored the address of a Recorder that is not const.
Recorder* recorderOf(const void* clientInfo) { return const_cast<Recorder*>(static_cast<const Recorder*>(clientInfo)); }

// Common first step of the callbacks. userData defaults to null for those whose signature has
// none, so they cannot set badUserData.
void record(const void* clientInfo, const char* name, WKTypeRef userData = nullptr) {
  Recorder* recorder = recorderOf(clientInfo);
  recorder->events.push_back(name);
  if (userData != nullptr) recorder->badUserData = true;
}

// Notes the kind, gesture and address of the navigation, then allows it before returning. The load
// waits for this answer, so without it no later callback would follow.
void decideNavigationPolicy(WKPageRef, WKNavigationActionRef action, WKFramePolicyListenerRef listener,
                            WKTypeRef userData, const void* clientInfo) {
  record(clientInfo, "decidePolicyForNavigationAction", userData);
  Recorder* recorder = recorderOf(clientInfo);
  recorder->actionTypes.push_back(gEngine.WKNavigationActionGetNavigationType(action));
  recorder->actionGestures.push_back(gEngine.WKNavigationActionHasUnconsumedUserGesture(action));
  // A Copy function gives the caller a reference to release, while the action itself is only lent
  // for the call.
  WKURLRequestRef request = gEngine.WKNavigationActionCopyRequest(action);
  recorder->actionUrls.push_back(takeUrl(gEngine, gEngine.WKURLRequestCopyURL(request)));
  gEngine.WKRelease(request);
  gEngine.WKFramePolicyListenerUse(listener);
}

// Notes length and status while the response is at hand, then lets the load go on to its commit.
void decideResponsePolicy(WKPageRef, WKNavigationResponseRef navigationResponse, WKFramePolicyListenerRef listener,
                          WKTypeRef userData, const void* clientInfo) {
  record(clientInfo, "decidePolicyForNavigationResponse", userData);
  Recorder* recorder = recorderOf(clientInfo);
  WKURLResponseRef response = gEngine.WKNavigationResponseCopyResponse(navigationResponse);
  recorder->expectedLengths.push_back(gEngine.WKURLResponseGetExpectedContentLength(response));
  recorder->statuses.push_back(gEngine.WKURLResponseHTTPStatusCode(response));
  gEngine.WKRelease(response);
  gEngine.WKFramePolicyListenerUse(listener);
}

void didStartProvisional(WKPageRef, WKNavigationRef, WKTypeRef userData, const void* clientInfo) {
  record(clientInfo, "didStartProvisionalNavigation", userData);
}
// Also keeps the error's text, which is how a test tells a refused address from a failure it
// ordered itself.
void didFailProvisional(WKPageRef, WKNavigationRef, WKErrorRef error, WKTypeRef userData, const void* clientInfo) {
  record(clientInfo, "didFailProvisionalNavigation", userData);
  recorderOf(clientInfo)->failures.push_back(takeString(gEngine, gEngine.WKErrorCopyLocalizedDescription(error)));
}
void didCommit(WKPageRef, WKNavigationRef, WKTypeRef userData, const void* clientInfo) {
  record(clientInfo, "didCommitNavigation", userData);
}
void didFinish(WKPageRef, WKNavigationRef, WKTypeRef userData, const void* clientInfo) {
  record(clientInfo, "didFinishNavigation", userData);
}
void didFail(WKPageRef, WKNavigationRef, WKErrorRef, WKTypeRef userData, const void* clientInfo) {
  record(clientInfo, "didFailNavigation", userData);
}
void renderingProgress(WKPageRef, WKPageRenderingProgressEvents events, WKTypeRef userData, const void* clientInfo) {
  record(clientInfo, "renderingProgressDidChange", userData);
  recorderOf(clientInfo)->progress.push_back(events);
}
// This callback has no userData parameter, so the default null is recorded.
void processTerminated(WKPageRef, WKProcessTerminationReason reason, const void* clientInfo) {
  record(clientInfo, "webProcessDidTerminate");
  recorderOf(clientInfo)->terminations.push_back(reason);
}
// The state callbacks bring no value, only the news of a change; tests read the new value from the
// page's getters.
void titleChanged(const void* clientInfo) { record(clientInfo, "didChangeTitle"); }
void activeUrlChanged(const void* clientInfo) { record(clientInfo, "didChangeActiveURL"); }
void canGoBackChanged(const void* clientInfo) { record(clientInfo, "didChangeCanGoBack"); }
void canGoForwardChanged(const void* clientInfo) { record(clientInfo, "didChangeCanGoForward"); }

// Set on each page by makeView and compared with the header the fixture server receives, so the
// two must match to the letter.
const char kUserAgent[] =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.4 "
    "Safari/605.1.15";

// The view is an owned reference, which destroyView releases. The page comes from a Get function
// and is only borrowed, so it is closed but not released, and must not be used once the view is
// gone.
struct View {
  WKViewRef view = nullptr;
  WKPageRef page = nullptr;
  unsigned long long id = 0;  // the stand-in's page id
};

class StandinEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = prepareTestFiles();
    // Everything below calls through gEngine, so a failed load has to end SetUp here.
    ASSERT_TRUE(loadEngine(packagedEngineFolder(), gEngine)) << "WebKit2.dll did not load";
    WKContextConfigurationRef configuration = gEngine.WKContextConfigurationCreate();
    gEngine.WKContextConfigurationSetPrewarmsProcessesAutomatically(configuration, false);
    context_ = gEngine.WKContextCreateWithConfiguration(configuration);
    gEngine.WKRelease(configuration);
    gEngine.WKContextSetCacheModel(context_, kWKCacheModelDocumentBrowser);
    // Keeps site data in memory, so one test's data does not reach the next through the disk.
    dataStore_ = gEngine.WKWebsiteDataStoreCreateNonPersistentDataStore();
    controller_ = gEngine.WKUserContentControllerCreate();
    host_ = createHostWindow();
  }

  void TearDown() override {
    // These are null when SetUp stopped early. The host window goes after the engine's objects,
    // and the control client is dropped before the test files are removed.
    if (controller_ != nullptr) gEngine.WKRelease(controller_);
    if (dataStore_ != nullptr) gEngine.WKRelease(dataStore_);
    if (context_ != nullptr) gEngine.WKRelease(context_);
    if (host_ != nullptr) DestroyWindow(host_);
    control_.reset();
    // A failed test keeps the engine's log for reading; VELL_TEST_KEEP_LOGS
    // keeps every log.
    if (!HasFailure() && GetEnvironmentVariableW(L"VELL_TEST_KEEP_LOGS", nullptr, 0) == 0) removeTestFiles(files_);
  }

  // Builds a page, looks up its id and attaches both clients. The recorder's address goes into the
  // client records, so it must stay alive until destroyView. The version parameter lets a test
  // offer a navigation record the engine does not accept.
  View makeView(Recorder& recorder, int navigationClientVersion = kVellNavigationClientVersion) {
    WKPageConfigurationRef configuration = gEngine.WKPageConfigurationCreate();
    gEngine.WKPageConfigurationSetContext(configuration, context_);
    gEngine.WKPageConfigurationSetWebsiteDataStore(configuration, dataStore_);
    gEngine.WKPageConfigurationSetUserContentController(configuration, controller_);
    WKPreferencesRef preferences = gEngine.WKPreferencesCreate();
    gEngine.WKPageConfigurationSetPreferences(configuration, preferences);
    RECT rect = {0, 0, 640, 480};
    View view;
    view.view = gEngine.WKViewCreate(rect, configuration, host_);
    gEngine.WKRelease(configuration);
    gEngine.WKRelease(preferences);
    view.page = gEngine.WKViewGetPage(view.view);
    // Asks for the newest page, so this must come right after WKViewCreate; with another page made
    // in between, the id would belong to that one.
    const auto pages = jsonList("pages");
    view.id = pages;

    // The empty braces set the callbacks not named below to null, which the engine reads as not
    // wanted. Without them those slots would hold stray pointers.
    WKPageNavigationClientV1 navigation{};
    navigation.base.version = navigationClientVersion;
    navigation.base.clientInfo = &recorder;
    navigation.decidePolicyForNavigationAction = decideNavigationPolicy;
    navigation.decidePolicyForNavigationResponse = decideResponsePolicy;
    navigation.didStartProvisionalNavigation = didStartProvisional;
    navigation.didFailProvisionalNavigation = didFailProvisional;
    navigation.didCommitNavigation = didCommit;
    navigation.didFinishNavigation = didFinish;
    navigation.didFailNavigation = didFail;
    navigation.renderingProgressDidChange = renderingProgress;
    navigation.webProcessDidTerminate = processTerminated;
    gEngine.WKPageSetPageNavigationClient(view.page, &navigation.base);

    WKPageStateClientV0 state{};
    // The state client has a version of its own, so it keeps working when a test spoils the
    // navigation client's.
    state.base.version = kVellStateClientVersion;
    state.base.clientInfo = &recorder;
    state.didChangeTitle = titleChanged;
    state.didChangeActiveURL = activeUrlChanged;
    state.didChangeCanGoBack = canGoBackChanged;
    state.didChangeCanGoForward = canGoForwardChanged;
    gEngine.WKPageSetPageStateClient(view.page, &state.base);

    WKStringRef userAgent = gEngine.WKStringCreateWithUTF8CString(kUserAgent);
    gEngine.WKPageSetCustomUserAgent(view.page, userAgent);
    gEngine.WKRelease(userAgent);
    // Milestones are reported only when asked for; without this call renderingProgress would not
    // run.
    gEngine.WKPageListenForLayoutMilestones(view.page, kWKDidFirstVisuallyNonEmptyLayout);
    gEngine.WKViewSetIsInWindow(view.view, true);
    return view;
  }

  // Takes the clients off before closing, so that nothing raised by the close reaches a Recorder
  // about to go out of scope. The view is reset afterwards, so its handles cannot be used by
  // mistake. One test closes the page itself before calling this.
  void destroyView(View& view) {
    gEngine.WKPageSetPageNavigationClient(view.page, nullptr);
    gEngine.WKPageSetPageStateClient(view.page, nullptr);
    gEngine.WKPageClose(view.page);
    gEngine.WKRelease(view.view);
    view = View{};
  }

  // Starts the navigation and returns; progress shows up only through callbacks while messages are
  // pumped.
  void load(const View& view, const std::string& url) {
    WKURLRef address = gEngine.WKURLCreateWithUTF8CString(url.c_str());
    gEngine.WKPageLoadURL(view.page, address);
    gEngine.WKRelease(address);
  }

  // Loads and waits for the finish (or a failure).
  bool loadAndWait(const View& view, Recorder& recorder, const std::string& url) {
    // Counted before the load, so that finishes of earlier loads do not end the wait: with one
    // finish on record, the wait lasts until there are two.
    const std::size_t finished = recorder.count("didFinishNavigation");
    const std::size_t failed = recorder.count("didFailProvisionalNavigation");
    load(view, url);
    // True means the load ended, not that it worked: a refused address returns true as well, so
    // tests look at the failures or the title next.
    return pumpUntil([&] {
      return recorder.count("didFinishNavigation") > finished || recorder.count("didFailProvisionalNavigation") > failed;
    });
  }

  ControlClient& control() {
    // Made on first use, which has to come after SetUp has created the context.
    if (!control_) control_ = std::make_unique<ControlClient>(files_.logPath);
    return *control_;
  }

  // The id of the newest page, through the control port.
  unsigned long long jsonList(const char* command) {
    const std::string reply = control().command(command);
    // Takes the last entry of the reply as the newest page.
    const std::size_t last = reply.rfind("{\"page\":");
    // No page in the reply gives 0.
    if (last == std::string::npos) return 0;
    // The searched text is 8 characters long, and stoull stops at the first character that is not
    // a digit, so {"page":12, gives 12.
    return std::stoull(reply.substr(last + 8));
  }

  std::string title(const View& view) { return takeString(gEngine, gEngine.WKPageCopyTitle(view.page)); }
  std::string committedUrl(const View& view) { return takeUrl(gEngine, gEngine.WKPageCopyCommittedURL(view.page)); }

  TestFiles files_;
  WKContextRef context_ = nullptr;
  WKWebsiteDataStoreRef dataStore_ = nullptr;
  WKUserContentControllerRef controller_ = nullptr;
  HWND host_ = nullptr;
  std::unique_ptr<ControlClient> control_;
};

// ---- Exports -------------------------------------------------------------------------

#define VELL_ROW_NAME(name, returnType, parameters) #name,
// Built from the same header lists as the declarations, so a function added there is looked up
// here without further changes.
const char* const kWebKitNames[] = {VELL_WEBKIT_FUNCTIONS(VELL_ROW_NAME)};
const char* const kScriptNames[] = {VELL_JAVASCRIPTCORE_FUNCTIONS(VELL_ROW_NAME)};
#undef VELL_ROW_NAME

TEST(StandinExports, PackagedEngineExportsEveryEntryPointByName) {
  const TestFiles files = prepareTestFiles();
  Engine engine;
  ASSERT_TRUE(loadEngine(packagedEngineFolder(), engine));
  // Looks the names up directly in the library, so a missing one is reported by its name.
  for (const char* name : kWebKitNames) EXPECT_NE(GetProcAddress(engine.library, name), nullptr) << name;
  // WebKit2.dll imports JavaScriptCore.dll, which exports the script functions.
  HMODULE script = GetModuleHandleW(L"JavaScriptCore.dll");
  ASSERT_NE(script, nullptr);
  for (const char* name : kScriptNames) EXPECT_NE(GetProcAddress(script, name), nullptr) << name;
  // The engine functions belong to WebKit2.dll alone; finding one here would mean that the two
  // export lists are mixed up.
  EXPECT_EQ(GetProcAddress(script, "WKRelease"), nullptr);
  removeTestFiles(files);
}

// Loads an engine variant into a local table, which leaves the global one alone. The load must
// succeed although one name is absent, and every other name has to be found, so a variant that
// lost more than intended fails too.
void expectOnlyMissing(const wchar_t* variant, const std::string& missing) {
  const TestFiles files = prepareTestFiles();
  Engine engine;
  ASSERT_TRUE(loadEngine(variantEngineFolder(variant), engine));
  for (const char* name : kWebKitNames) {
    // Compares text, not addresses, because one side is a std::string.
    if (name == missing) EXPECT_EQ(GetProcAddress(engine.library, name), nullptr) << name;
    else EXPECT_NE(GetProcAddress(engine.library, name), nullptr) << name;
  }
  removeTestFiles(files);
}

TEST(StandinExports, VariantLacksOnlyTheCustomUserAgentSetter) {
  // This name is the last one in the required list.
  expectOnlyMissing(L"without-custom-user-agent", "WKPageSetCustomUserAgent");
}

TEST(StandinExports, VariantLacksOnlyTheNotificationTitle) {
  // This one comes from the optional list.
  expectOnlyMissing(L"without-notification-title", "WKNotificationCopyTitle");
}

// ---- Loading pages -------------------------------------------------------------------

TEST_F(StandinEngineTest, PageLoadRaisesCallbacksInTheEngineOrder) {
  Recorder recorder;
  View view = makeView(recorder);
  ASSERT_NE(view.view, nullptr);
  EXPECT_NE(gEngine.WKViewGetWindow(view.view), nullptr);
  // The page has a content process before anything is loaded.
  EXPECT_NE(gEngine.WKPageGetProcessIdentifier(view.page), 0);
  ASSERT_TRUE(loadAndWait(view, recorder, fixtureUrl("/page/initial")));

  const std::vector<std::string> expected = {
      "decidePolicyForNavigationAction", "didChangeActiveURL", "didStartProvisionalNavigation",
      "decidePolicyForNavigationResponse", "didCommitNavigation", "didChangeTitle", "renderingProgressDidChange",
      "didFinishNavigation"};
  std::vector<std::string> seen;
  // Drops events outside the expected list, such as didChangeCanGoBack, but keeps repeats of the
  // listed ones, so a second commit or finish would break the comparison.
  for (const std::string& event : recorder.events) {
    if (std::find(expected.begin(), expected.end(), event) != expected.end()) seen.push_back(event);
  }
  EXPECT_EQ(seen, expected);
  EXPECT_FALSE(recorder.badUserData);
  // Exactly one report, carrying only the milestone that makeView asked for.
  EXPECT_EQ(recorder.progress, std::vector<WKPageRenderingProgressEvents>{kWKDidFirstVisuallyNonEmptyLayout});
  EXPECT_EQ(recorder.statuses, std::vector<int32_t>{200});
  EXPECT_EQ(title(view), "Vell fixture initial");
  EXPECT_EQ(committedUrl(view), fixtureUrl("/page/initial"));

  // The fixture saw the custom user agent, and the page's sub-resources.
  ASSERT_TRUE(pumpUntil([] { return fixtureRequests().size() >= 4; }));
  // Only the page's own request has a fixed place, the first; the sub-resources may arrive in any
  // order, so they are searched for.
  const auto requests = fixtureRequests();
  EXPECT_EQ(requests[0].path, "/page/initial");
  EXPECT_EQ(requests[0].userAgent, kUserAgent);
  EXPECT_EQ(requests[0].host, "127.0.0.1:" + std::to_string(fixturePort()));
  std::vector<std::string> paths;
  for (const auto& request : requests) paths.push_back(request.path);
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/asset/pixel.png"), paths.end());
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/asset/app.js"), paths.end());
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/asset/style.css"), paths.end());

  // Every call and callback is in the log, from both processes.
  const auto log = readLog(files_.logPath);
  // Reads the log of calls, which shows that the address reached the engine unchanged.
  const LogLine* loadCall = findLine(log, "call", "WKPageLoadURL");
  ASSERT_NE(loadCall, nullptr);
  EXPECT_EQ(loadCall->member("url"), fixtureUrl("/page/initial"));
  EXPECT_NE(findLine(log, "callback", "didFinishNavigation"), nullptr);
  EXPECT_NE(findLine(log, "call", "WKContextSetCacheModel"), nullptr);
  EXPECT_EQ(findLine(log, "call", "WKContextSetCacheModel")->member("cacheModel"), "1");
  const LogLine* started = findLine(log, "event", "contentProcessStarted");
  ASSERT_NE(started, nullptr);
  // This line comes from the content process, so both processes write to the same log.
  EXPECT_EQ(started->process, "content");
  destroyView(view);
}

TEST_F(StandinEngineTest, SecondLoadAndBackNavigationUseTheBackForwardList) {
  Recorder recorder;
  View view = makeView(recorder);
  ASSERT_TRUE(loadAndWait(view, recorder, fixtureUrl("/page/initial")));
  // A single entry in the list leaves nothing to go back to.
  EXPECT_FALSE(gEngine.WKPageCanGoBack(view.page));
  ASSERT_TRUE(loadAndWait(view, recorder, fixtureUrl("/page/second")));
  EXPECT_EQ(title(view), "Vell fixture second");
  EXPECT_TRUE(gEngine.WKPageCanGoBack(view.page));
  // The flag changes once, from false to true on the second load; the first load raises no event
  // for it.
  EXPECT_EQ(recorder.count("didChangeCanGoBack"), 1u);

  // Going back ends in a finish of its own, so the wait needs the count from before it.
  const std::size_t finished = recorder.count("didFinishNavigation");
  gEngine.WKPageGoBack(view.page);
  ASSERT_TRUE(pumpUntil([&] { return recorder.count("didFinishNavigation") > finished; }));
  EXPECT_EQ(title(view), "Vell fixture initial");
  EXPECT_FALSE(gEngine.WKPageCanGoBack(view.page));
  EXPECT_TRUE(gEngine.WKPageCanGoForward(view.page));
  // The last action is the step back. The first one, a load through the API, counts as the "other"
  // kind.
  EXPECT_EQ(recorder.actionTypes.back(), static_cast<WKFrameNavigationType>(kWKFrameNavigationTypeBackForward));
  EXPECT_EQ(recorder.actionTypes.front(), static_cast<WKFrameNavigationType>(kWKFrameNavigationTypeOther));
  destroyView(view);
}

TEST_F(StandinEngineTest, RefusedAddressesFailBeforeTheCommit) {
  Recorder recorder;
  View view = makeView(recorder);
  ASSERT_TRUE(loadAndWait(view, recorder, "http://example.com/"));
  // Stops here if there is no failure, since the next line reads the first entry.
  ASSERT_EQ(recorder.failures.size(), 1u);
  EXPECT_NE(recorder.failures[0].find("loopback"), std::string::npos) << recorder.failures[0];
  // The address is refused before any response or commit, so neither callback may have come.
  EXPECT_EQ(recorder.count("didCommitNavigation"), 0u);
  EXPECT_EQ(recorder.count("decidePolicyForNavigationResponse"), 0u);

  // The empty document needs no fetch.
  ASSERT_TRUE(loadAndWait(view, recorder, "about:blank"));
  EXPECT_EQ(committedUrl(view), "about:blank");
  // Still one failure, so the wait above ended with a real finish.
  EXPECT_EQ(recorder.failures.size(), 1u);

  // A ".test" name reaches the fixture with its own Host.
  const std::string port = std::to_string(fixturePort());
  ASSERT_TRUE(loadAndWait(view, recorder, "http://shop.test:" + port + "/page/host"));
  EXPECT_EQ(title(view), "Host shop.test:" + port);

  // Sub-resources off the machine are refused, not fetched.
  ASSERT_TRUE(loadAndWait(view, recorder, fixtureUrl("/page/external")));
  ASSERT_TRUE(pumpUntil([&] {
    // Reads the log again on each round, because the refusal may be written after the page has
    // finished.
    for (const auto& line : readLog(files_.logPath)) {
      if (line.name == "subresource" && line.member("outcome") == "refused") return true;
    }
    return false;
  }));

  // The control port fails the next navigation on request.
  const std::string reply = control().command("fail-next " + std::to_string(view.id) + " Told to fail.");
  ASSERT_EQ(jsonMember(reply, "ok"), "true") << reply;
  ASSERT_TRUE(loadAndWait(view, recorder, fixtureUrl("/page/second")));
  EXPECT_EQ(recorder.failures.back(), "Told to fail.");
  // A failure before the commit leaves the earlier page in place, so its title remains.
  EXPECT_EQ(title(view), "Vell fixture external");
  destroyView(view);
}

TEST_F(StandinEngineTest, ContentProcessEndRaisesTerminationWithItsReason) {
  Recorder recorder;
  View view = makeView(recorder);
  ASSERT_TRUE(loadAndWait(view, recorder, fixtureUrl("/page/initial")));
  // Taken while the process is alive, both to end it and to tell it from its successor.
  const DWORD pid = static_cast<DWORD>(gEngine.WKPageGetProcessIdentifier(view.page));
  ASSERT_NE(pid, 0u);
  HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
  ASSERT_NE(process, nullptr);
  // Ending the process from outside, with whatever exit code, has to be reported as a crash.
  TerminateProcess(process, 9);
  CloseHandle(process);
  ASSERT_TRUE(pumpUntil([&] { return recorder.terminations.size() == 1; }));
  EXPECT_EQ(recorder.terminations[0], static_cast<WKProcessTerminationReason>(kWKProcessTerminationReasonCrash));
  // With the process gone the id reads 0 until the next navigation starts another.
  EXPECT_EQ(gEngine.WKPageGetProcessIdentifier(view.page), 0);

  // A new navigation starts a new process; the control port ends it for a
  // memory limit.
  ASSERT_TRUE(loadAndWait(view, recorder, fixtureUrl("/page/second")));
  EXPECT_NE(static_cast<DWORD>(gEngine.WKPageGetProcessIdentifier(view.page)), pid);
  // The extra word picks the reason that the termination callback reports.
  const std::string reply = control().command("crash " + std::to_string(view.id) + " memory");
  ASSERT_EQ(jsonMember(reply, "ok"), "true") << reply;
  ASSERT_TRUE(pumpUntil([&] { return recorder.terminations.size() == 2; }));
  EXPECT_EQ(recorder.terminations[1],
            static_cast<WKProcessTerminationReason>(kWKProcessTerminationReasonExceededMemoryLimit));

  // Closing a page ends its process without the callback.
  ASSERT_TRUE(loadAndWait(view, recorder, fixtureUrl("/page/batch")));
  // Kept before the close, after which the page may no longer name its process.
  const DWORD lastPid = static_cast<DWORD>(gEngine.WKPageGetProcessIdentifier(view.page));
  gEngine.WKPageClose(view.page);
  HANDLE last = OpenProcess(SYNCHRONIZE, FALSE, lastPid);
  // A null handle means that the process is already gone, which is just as good.
  if (last != nullptr) {
    // Polls with a zero timeout instead of blocking, so this thread goes on handling messages,
    // which the engine may need to finish the close.
    EXPECT_TRUE(pumpUntil([&] { return WaitForSingleObject(last, 0) == WAIT_OBJECT_0; }));
    CloseHandle(last);
  }
  // Leaves time for a late callback; the count must stay at the two terminations from before.
  pumpFor(300);
  EXPECT_EQ(recorder.terminations.size(), 2u);
  destroyView(view);
}

TEST_F(StandinEngineTest, SessionStateTypeFollowsTheContextBit) {
  Recorder recorder;
  View view = makeView(recorder);
  ASSERT_TRUE(loadAndWait(view, recorder, fixtureUrl("/page/initial")));
  ASSERT_TRUE(loadAndWait(view, recorder, fixtureUrl("/page/second")));

  // With a null context the result is not a session state object but one of another type.
  WKTypeRef legacy = gEngine.WKPageCopySessionState(view.page, nullptr, nullptr);
  ASSERT_NE(legacy, nullptr);
  EXPECT_NE(gEngine.WKGetTypeID(legacy), gEngine.WKSessionStateGetTypeID());
  gEngine.WKRelease(legacy);

  // The context is read as a number here, not as an address: the value 1 asks for the session
  // state type.
  WKTypeRef state = gEngine.WKPageCopySessionState(view.page, reinterpret_cast<void*>(1), nullptr);
  ASSERT_NE(state, nullptr);
  ASSERT_EQ(gEngine.WKGetTypeID(state), gEngine.WKSessionStateGetTypeID());
  WKDataRef data = gEngine.WKSessionStateCopyData(static_cast<WKSessionStateRef>(state));
  // The serialized form must hold something, as there are two visited pages to describe.
  EXPECT_GT(gEngine.WKDataGetSize(data), 0u);
  gEngine.WKRelease(data);

  Recorder restoredRecorder;
  View restored = makeView(restoredRecorder);
  // Restoring starts a load by itself, so no address is given; the state can be released right
  // after the call.
  gEngine.WKPageRestoreFromSessionState(restored.page, state);
  gEngine.WKRelease(state);
  ASSERT_TRUE(pumpUntil([&] { return restoredRecorder.count("didFinishNavigation") == 1; }));
  // The restored page shows the entry that was current, and going back is possible because the
  // older entry came along.
  EXPECT_EQ(title(restored), "Vell fixture second");
  EXPECT_TRUE(gEngine.WKPageCanGoBack(restored.page));
  destroyView(restored);
  destroyView(view);
}

TEST_F(StandinEngineTest, DestroyedViewLeavesNoObjectsMadeForIt) {
  // The baseline is taken before the view exists, with the fixture's own objects already counted.
  const std::string before = control().command("live");
  Recorder recorder;
  View view = makeView(recorder);
  const unsigned long long id = view.id;
  ASSERT_TRUE(loadAndWait(view, recorder, fixtureUrl("/page/initial")));
  const std::string during = control().command("live page=" + std::to_string(id));
  // Shows that the count for this page does rise, without which the 0 below would prove nothing.
  EXPECT_NE(jsonMember(during, "forPage"), "0") << during;
  destroyView(view);
  // Gives releases that happen after the close time to run.
  pumpFor(200);
  const std::string after = control().command("live page=" + std::to_string(id));
  EXPECT_EQ(jsonMember(after, "forPage"), "0") << after;
  // The total also covers objects not tied to the page id, so something left behind without an
  // owner shows up here.
  EXPECT_EQ(jsonMember(after, "total"), jsonMember(before, "total")) << before << "\n" << after;
}

TEST_F(StandinEngineTest, ClientRecordAboveTheLatestVersionIsIgnored) {
  Recorder recorder;
  // One above the highest accepted version, so the engine has to leave the whole record aside
  // instead of reading part of it.
  View view = makeView(recorder, kVellNavigationClientLatestVersion + 1);
  load(view, fixtureUrl("/page/initial"));
  // loadAndWait would not work here, since the callbacks it counts never come; the control port
  // reports the finish instead.
  const std::string reply = control().command("wait navigationFinished page=" + std::to_string(view.id));
  ASSERT_EQ(jsonMember(reply, "ok"), "true") << reply;
  EXPECT_EQ(recorder.count("decidePolicyForNavigationAction"), 0u);
  EXPECT_EQ(recorder.count("didFinishNavigation"), 0u);
  EXPECT_EQ(recorder.count("didChangeTitle"), 1u);  // the state client (version 0) still works
  const auto log = readLog(files_.logPath);
  EXPECT_NE(findLine(log, "event", "clientIgnored"), nullptr);
  destroyView(view);
}

TEST_F(StandinEngineTest, ClickAndScriptNavigationCarryTheirKinds) {
  Recorder recorder;
  View view = makeView(recorder);
  ASSERT_TRUE(loadAndWait(view, recorder, fixtureUrl("/page/initial")));
  // Serves both waits below.
  const std::size_t finished = recorder.count("didFinishNavigation");
  ASSERT_EQ(jsonMember(control().command("click " + std::to_string(view.id) + " 0"), "ok"), "true");
  ASSERT_TRUE(pumpUntil([&] { return recorder.count("didFinishNavigation") > finished; }));
  EXPECT_EQ(recorder.actionTypes.back(), static_cast<WKFrameNavigationType>(kWKFrameNavigationTypeLinkClicked));
  // A click counts as a user gesture, whereas the navigation by script further down does not.
  EXPECT_TRUE(recorder.actionGestures.back());
  EXPECT_EQ(recorder.actionUrls.back(), fixtureUrl("/page/second"));
  EXPECT_EQ(title(view), "Vell fixture second");

  ASSERT_EQ(jsonMember(control().command("navigate " + std::to_string(view.id) + " " + fixtureUrl("/page/batch")), "ok"),
            "true");
  // The click has already added one finish, so this waits for a second: from 1 at the start, past
  // 2, to 3.
  ASSERT_TRUE(pumpUntil([&] { return recorder.count("didFinishNavigation") > finished + 1; }));
  EXPECT_EQ(recorder.actionTypes.back(), static_cast<WKFrameNavigationType>(kWKFrameNavigationTypeOther));
  EXPECT_FALSE(recorder.actionGestures.back());
  EXPECT_EQ(title(view), "Vell fixture batch");
  destroyView(view);
}

TEST_F(StandinEngineTest, UnknownLengthReadsAsAllOnes) {
  Recorder recorder;
  View view = makeView(recorder);
  ASSERT_TRUE(loadAndWait(view, recorder, fixtureUrl("/no-length")));
  ASSERT_EQ(recorder.expectedLengths.size(), 1u);
  // The length is an unsigned 32-bit number, so -1 for "unknown" reads as 0xFFFFFFFF. Code that
  // takes it for a size would expect about 4 GB.
  EXPECT_EQ(recorder.expectedLengths[0], 0xFFFFFFFFu);
  ASSERT_TRUE(loadAndWait(view, recorder, fixtureUrl("/page/batch")));
  // Index 1 is the second load, whose response does state its length.
  EXPECT_LT(recorder.expectedLengths[1], 0xFFFFFFFFu);
  destroyView(view);
}

// Belongs to the resource-load client, which gets its own clientInfo apart from the page's
// Recorder.
struct ResourceRecorder {
  std::vector<std::string> responses;  // "status url"
  std::vector<std::string> completions;  // "ok url" / "error url"
  // Set when the page argument has the type of a URL, the sign of arguments shifted by one place.
  bool badPage = false;
};

// Here clientInfo comes first, while the navigation callbacks get it last. With the wrong order
// the cast below would turn some other object into a recorder.
void resourceResponse(const void* clientInfo, WKPageRef page, WKURLRef url, WKURLResponseRef response) {
  auto* recorder = const_cast<ResourceRecorder*>(static_cast<const ResourceRecorder*>(clientInfo));
  if (gEngine.WKGetTypeID(page) == gEngine.WKGetTypeID(url)) recorder->badPage = true;
  recorder->responses.push_back(std::to_string(gEngine.WKURLResponseHTTPStatusCode(response)) + " " +
                                takeString(gEngine, gEngine.WKURLCopyString(url)));
}

// A null error means success; the response is not looked at, since a refused resource has none.
void resourceComplete(const void* clientInfo, WKPageRef, WKURLRef url, WKURLResponseRef, WKErrorRef error) {
  auto* recorder = const_cast<ResourceRecorder*>(static_cast<const ResourceRecorder*>(clientInfo));
  recorder->completions.push_back(std::string(error == nullptr ? "ok " : "error ") +
                                  takeString(gEngine, gEngine.WKURLCopyString(url)));
}

TEST_F(StandinEngineTest, ResourceLoadClientGetsItsClientInfoFirst) {
  Recorder recorder;
  View view = makeView(recorder);
  ResourceRecorder resources;
  WKPageResourceLoadClientV0 client{};
  client.base.version = kVellPageResourceLoadClientVersion;
  client.base.clientInfo = &resources;
  client.didReceiveResponse = resourceResponse;
  client.didCompleteWithError = resourceComplete;
  gEngine.WKPageSetResourceLoadClient(view.page, &client.base);
  ASSERT_TRUE(loadAndWait(view, recorder, fixtureUrl("/page/external")));
  // The refused image may complete after the page has finished, so it gets a wait of its own.
  ASSERT_TRUE(pumpUntil([&] { return resources.completions.size() == 2; }));
  EXPECT_FALSE(resources.badPage);
  // Two completions but one response: the image is refused before a server could answer.
  EXPECT_EQ(resources.responses, std::vector<std::string>{"200 " + fixtureUrl("/page/external")});
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(resources.completions,
            (std::vector<std::string>{"ok " + fixtureUrl("/page/external"), "error http://203.0.113.7/remote.png"}));
  // destroyView does not know about this client, so it is detached here, before the local recorder
  // goes away.
  gEngine.WKPageSetResourceLoadClient(view.page, nullptr);
  destroyView(view);
}

// ---- Scripts and messages ------------------------------------------------------------

std::string gHandlerBody;
// Checks the message, stores its text together with the context for the test to compare, and
// answers with "pong". The body is borrowed from the message, so it is not released.
void scriptMessageHandler(WKScriptMessageRef message, WKCompletionListenerRef reply, const void* context) {
  WKTypeRef body = gEngine.WKScriptMessageGetBody(message);
  ASSERT_EQ(gEngine.WKGetTypeID(body), gEngine.WKStringGetTypeID());
  // Room for the longest possible UTF-8 form, terminator included.
  std::string text(gEngine.WKStringGetMaximumUTF8CStringSize(static_cast<WKStringRef>(body)), '\0');
  // The returned count includes the terminator, hence the minus one: "ping me" gives 8 and the
  // text is cut to 7.
  text.resize(gEngine.WKStringGetUTF8CString(static_cast<WKStringRef>(body), text.data(), text.size()) - 1);
  gHandlerBody = text + "@" + std::to_string(reinterpret_cast<std::uintptr_t>(context));
  EXPECT_TRUE(gEngine.WKFrameInfoGetIsMainFrame(gEngine.WKScriptMessageGetFrameInfo(message)));
  WKStringRef answer = gEngine.WKStringCreateWithUTF8CString("pong");
  // The sender waits for this answer. The handler still owns its own reference to the string and
  // releases it afterwards.
  gEngine.WKCompletionListenerComplete(reply, answer);
  gEngine.WKRelease(answer);
}

TEST_F(StandinEngineTest, ScriptMessageReachesItsHandlerAndTheReplyIsRead) {
  WKStringRef name = gEngine.WKStringCreateWithUTF8CString("vellHost");
  // The context is a plain number that is never dereferenced; it returns as the "@7" in the stored
  // text. The page made below shares this controller, so it sees the handler.
  gEngine.WKUserContentControllerAddScriptMessageHandler(controller_, name, scriptMessageHandler,
                                                         reinterpret_cast<const void*>(7));
  gEngine.WKRelease(name);
  Recorder recorder;
  View view = makeView(recorder);
  // Everything after the handler name, spaces included, is the message body.
  const std::string reply = control().command("script-message " + std::to_string(view.id) + " vellHost ping me");
  EXPECT_EQ(jsonMember(reply, "ok"), "true") << reply;
  EXPECT_EQ(jsonMember(reply, "reply"), "pong");
  EXPECT_EQ(gHandlerBody, "ping me@7");
  // No handler has this name, so the message must be turned down instead of reaching vellHost.
  const std::string missing = control().command("script-message " + std::to_string(view.id) + " vellPlugins x");
  EXPECT_EQ(jsonMember(missing, "ok"), "false");
  // The controller outlives the view, so the handler is taken off it explicitly.
  gEngine.WKUserContentControllerRemoveAllUserMessageHandlers(controller_);
  destroyView(view);
}

std::vector<std::string> gScriptResults;
// Writes one line per result: the label from the context, whether there is a value, and whether
// there is an error, as in "theme:null".
void scriptFinished(WKTypeRef result, WKErrorRef error, void* context) {
  gScriptResults.push_back(std::string(static_cast<const char*>(context)) + (result == nullptr ? ":null" : ":value") +
                           (error == nullptr ? "" : ":error"));
}

TEST_F(StandinEngineTest, HtmlStringIsHandedOverExactlyAndThemeScriptsApply) {
  Recorder recorder;
  View view = makeView(recorder);
  // The unquoted attributes and missing closing tags are there to show any rewriting: the engine
  // has to receive the text exactly as it is.
  const std::string html =
      "<!doctype html><html data-vell-theme=light data-vell-focus-mode=false><meta charset=utf-8><title>Built-in</title>"
      "<p>x</p>";
  WKStringRef text = gEngine.WKStringCreateWithUTF8CString(html.c_str());
  // The base address becomes the committed address, although nothing is fetched from it.
  WKURLRef base = gEngine.WKURLCreateWithUTF8CString("vell://plugins/");
  gEngine.WKPageLoadHTMLString(view.page, text, base);
  gEngine.WKRelease(text);
  gEngine.WKRelease(base);
  ASSERT_TRUE(pumpUntil([&] { return recorder.count("didFinishNavigation") == 1; }));
  EXPECT_EQ(committedUrl(view), "vell://plugins/");
  EXPECT_EQ(title(view), "Built-in");
  std::string document = control().command("document " + std::to_string(view.id));
  EXPECT_EQ(jsonMember(document, "lastHtmlString"), html);

  // The theme script is answered by the stand-in's double: the root's data
  // attributes change without a reload.
  WKStringRef script = gEngine.WKStringCreateWithUTF8CString(
      "Object.assign(document.documentElement.dataset,{vellTheme:'dark',vellFocusMode:'true'})");
  // An empty dictionary, not null: null arguments end the content process, as the next test shows.
  WKDictionaryRef arguments = gEngine.WKDictionaryCreate(nullptr, nullptr, 0);
  // The const is cast away because the context parameter is a plain void pointer; the callback
  // only reads the label.
  static const char kTag[] = "theme";
  gEngine.WKPageCallAsyncJavaScriptWithoutUserGesture(view.page, script, arguments, nullptr,
                                                      const_cast<char*>(kTag), scriptFinished);
  gEngine.WKRelease(arguments);
  gEngine.WKRelease(script);
  ASSERT_TRUE(pumpUntil([] { return !gScriptResults.empty(); }));
  // The script has no return statement, so there is neither a value nor an error.
  EXPECT_EQ(gScriptResults[0], "theme:null");
  document = control().command("document " + std::to_string(view.id));
  // In the DOM, dataset.vellTheme is the attribute data-vell-theme, so the script's camel-case
  // names show up here with hyphens.
  EXPECT_NE(document.find("[\"data-vell-theme\",\"dark\"]"), std::string::npos) << document;
  EXPECT_NE(document.find("[\"data-vell-focus-mode\",\"true\"]"), std::string::npos) << document;
  // Still one finish, so the attributes changed in the document that was already loaded.
  EXPECT_EQ(recorder.count("didFinishNavigation"), 1u);
  destroyView(view);
}

TEST_F(StandinEngineTest, NullScriptArgumentsCrashTheContentProcess) {
  Recorder recorder;
  View view = makeView(recorder);
  ASSERT_TRUE(loadAndWait(view, recorder, fixtureUrl("/page/batch")));
  WKStringRef script = gEngine.WKStringCreateWithUTF8CString("return 1");
  // The first null stands in for the arguments dictionary and is the one that matters. There is no
  // completion function either, so the termination callback is the only sign.
  gEngine.WKPageCallAsyncJavaScriptWithoutUserGesture(view.page, script, nullptr, nullptr, nullptr, nullptr);
  gEngine.WKRelease(script);
  ASSERT_TRUE(pumpUntil([&] { return recorder.terminations.size() == 1; }));
  EXPECT_EQ(recorder.terminations[0], static_cast<WKProcessTerminationReason>(kWKProcessTerminationReasonCrash));
  destroyView(view);
}

// ---- Values and completions -------------------------------------------------------------

TEST_F(StandinEngineTest, StringsConvertLikeTheEngine) {
  WKStringRef string = gEngine.WKStringCreateWithUTF8CString("h\xC3\xA9llo");
  // Five UTF-16 units with at most 3 bytes each, plus the terminator: 16. The string itself needs
  // only 7.
  EXPECT_EQ(gEngine.WKStringGetMaximumUTF8CStringSize(string), 5u * 3 + 1);
  char buffer[8];
  // In 3 bytes the two-byte second letter does not fit beside "h" and the terminator, so it is
  // left out whole instead of being cut in half, and 2 bytes are written.
  EXPECT_EQ(gEngine.WKStringGetUTF8CString(string, buffer, 3), 2u);
  EXPECT_STREQ(buffer, "h");
  EXPECT_EQ(gEngine.WKStringGetUTF8CString(string, buffer, sizeof(buffer)), 7u);
  EXPECT_TRUE(gEngine.WKStringIsEqualToUTF8CString(string, "h\xC3\xA9llo"));
  EXPECT_FALSE(gEngine.WKStringIsEqualToUTF8CString(string, "hello"));
  EXPECT_EQ(gEngine.WKGetTypeID(string), gEngine.WKStringGetTypeID());
  gEngine.WKRelease(string);
  WKURLRef url = gEngine.WKURLCreateWithUTF8CString("HTTP://Shop.Test:81/a/b?c");
  // Scheme and host come back in lower case, while the full string further down keeps its original
  // spelling.
  EXPECT_EQ(takeString(gEngine, gEngine.WKURLCopyScheme(url)), "http");
  EXPECT_EQ(takeString(gEngine, gEngine.WKURLCopyHostName(url)), "shop.test");
  EXPECT_EQ(takeString(gEngine, gEngine.WKURLCopyPath(url)), "/a/b");
  EXPECT_EQ(takeString(gEngine, gEngine.WKURLCopyString(url)), "HTTP://Shop.Test:81/a/b?c");
  gEngine.WKRelease(url);
  WKContextMenuItemRef separator = gEngine.WKContextMenuItemSeparatorItem();
  // Both calls return the same shared object, so it is not released here; releasing it is one of
  // the fatal cases at the end.
  EXPECT_EQ(separator, gEngine.WKContextMenuItemSeparatorItem());
  EXPECT_EQ(gEngine.WKContextMenuItemGetTag(separator), 0u);
}

int gCompletions = 0;
// Adds the number behind the context, so a completion called with the wrong pointer would spoil
// the total.
void completion(void* context) { gCompletions += *static_cast<int*>(context); }

TEST_F(StandinEngineTest, CompletionFunctionsAreCalledLaterOnTheBrowserThread) {
  // A local is enough as context, because the test does not return before the five completions
  // have run.
  int one = 1;
  gEngine.WKWebsiteDataStoreRemoveMemoryCaches(dataStore_, &one, completion);
  gEngine.WKWebsiteDataStoreRemoveNetworkCache(dataStore_, &one, completion);
  gEngine.WKWebsiteDataStoreRemoveAllFetchCaches(dataStore_, &one, completion);
  gEngine.WKWebsiteDataStoreRemoveAllServiceWorkerRegistrations(dataStore_, &one, completion);
  gEngine.WKWebsiteDataStoreRemoveLocalStorage(dataStore_, &one, completion);
  gEngine.WKWebsiteDataStoreRemoveLocalStorage(dataStore_, &one, nullptr);  // tolerated
  // A null completion is accepted here and for local storage, but not for the memory and network
  // caches, which are among the fatal cases below.
  gEngine.WKHTTPCookieStoreDeleteAllCookies(gEngine.WKWebsiteDataStoreGetHTTPCookieStore(dataStore_), &one, nullptr);
  // Nothing may run inside the calls themselves; completions arrive only once messages are pumped.
  EXPECT_EQ(gCompletions, 0);
  // Seven calls, but two have no completion, which leaves five.
  ASSERT_TRUE(pumpUntil([] { return gCompletions == 5; }));
}

}  // namespace
}  // namespace vell::standin::test

namespace vell::standin::test {
namespace {

// ---- Calls that crash the real engine end the process here ------------------------------

TEST(StandinFaults, CallsThatCrashTheEngineEndTheProcessWithAFaultLine) {
  // Each name is handed to standin_probe.exe and also becomes part of that run's log file name.
  const char* cases[] = {"release-null",      "retain-null",    "type-of-null",
                         "double-release",    "separator-release", "memory-caches-without-completion",
                         "network-cache-without-completion", "wrong-type"};
  const TestFiles files = prepareTestFiles();
  // Runs one case in a process of its own, because the call under test ends the process. Returns
  // the exit code and whether the log holds a fault line.
  auto run = [&](const std::string& name) {
    const std::wstring log = files.prefix + L"-" + widen(name) + L".jsonl";
    // Kept in a modifiable string because CreateProcessW may write to its command line; the quotes
    // allow for spaces in the paths.
    std::wstring commandLine = L"\"" + std::wstring(VELL_TEST_BIN_DIR_W) + L"\\standin_probe.exe\" " + widen(name) +
                               L" \"" + log + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    EXPECT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
    // A probe still running after 30 seconds has no exit code yet, so GetExitCodeProcess reports
    // STILL_ACTIVE (259), which matches none of the expected values.
    WaitForSingleObject(info.hProcess, 30000);
    DWORD exitCode = 0;
    GetExitCodeProcess(info.hProcess, &exitCode);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    const auto lines = readLog(log);
    bool fault = false;
    for (const auto& line : lines) fault = fault || line.kind == "fault";
    return std::make_pair(exitCode, fault);
  };
  for (const char* name : cases) {
    const auto [exitCode, fault] = run(name);
    // 0xC0000005 is the Windows status for an access violation, so a probe that ended in an
    // orderly way with an error code does not pass.
    EXPECT_EQ(exitCode, 0xC0000005u) << name;
    EXPECT_TRUE(fault) << name;
  }
  // The counterpart: a run without a fatal call must end normally, which shows that the faults
  // above come from the calls and not from the probe.
  const auto [exitCode, fault] = run("harmless");
  EXPECT_EQ(exitCode, 0u);
  EXPECT_FALSE(fault);

  // A browser that ends with a page open takes its content process along.
  run("exit-with-page");
  const auto lines = readLog(files.prefix + L"-exit-with-page.jsonl");
  const LogLine* launched = findLine(lines, "event", "contentProcessLaunched");
  ASSERT_NE(launched, nullptr);
  // The process id comes from the log, as the content process was started by the probe and not by
  // this test. A null handle means it has already ended.
  HANDLE content = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(launched->member("processId"))));
  if (content != nullptr) {
    // A plain blocking wait is enough, because this test has no engine of its own whose messages
    // need handling.
    EXPECT_EQ(WaitForSingleObject(content, 20000), WAIT_OBJECT_0);
    CloseHandle(content);
  }
  if (!::testing::Test::HasFailure()) removeTestFiles(files);
}

}  // namespace
}  // namespace vell::standin::test
