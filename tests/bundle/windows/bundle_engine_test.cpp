// VellRequestFilter.dll inside the stand-in engine's content process: the
// context names the library, the content process loads it, and the page
// messages of the browser come back as replies through the engine, with the
// stand-in's script doubles answering the scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/standin/engine_harness.h"

namespace vell::standin::test {
namespace {

// Filled in by loadEngine during SetUp. It is a global because the callbacks below are plain
// functions that call the engine and get nothing from the fixture but clientInfo.
Engine gEngine;

struct Reply {
  std::string name;
  std::string body;
};

// Written by the page callbacks through clientInfo. Neither member is reset during a test, so a
// wait takes the count first and then looks for a higher one.
struct Recorder {
  std::vector<Reply> replies;
  std::size_t finished = 0;
};

// The client structs carry clientInfo as a pointer to const. Casting that away is allowed because
// it points at the fixture's recorder_, which is not a const object.
Recorder* recorderOf(const void* clientInfo) { return const_cast<Recorder*>(static_cast<const Recorder*>(clientInfo)); }

void didFinish(WKPageRef, WKNavigationRef, WKTypeRef, const void* clientInfo) { ++recorderOf(clientInfo)->finished; }

// A navigation stays pending until its listener is answered. This callback and decideResponse
// accept everything, so a cancelled request in these tests was not refused by the page client.
void decidePolicy(WKPageRef, WKNavigationActionRef, WKFramePolicyListenerRef listener, WKTypeRef, const void*) {
  gEngine.WKFramePolicyListenerUse(listener);
}

void decideResponse(WKPageRef, WKNavigationResponseRef, WKFramePolicyListenerRef listener, WKTypeRef, const void*) {
  gEngine.WKFramePolicyListenerUse(listener);
}

void bundleMessage(WKPageRef, WKStringRef name, WKTypeRef body, const void* clientInfo) {
  // The callback does not own name, so it is retained before takeString gets it. The title check
  // hands takeString the result of WKPageCopyTitle, an owned reference, and the retain gives this
  // call the same footing.
  Reply reply{takeString(gEngine, static_cast<WKStringRef>(gEngine.WKRetain(name))), ""};
  // A missing body, or one of another type than string, is recorded as empty text. The type check
  // must come before the cast below.
  if (body != nullptr && gEngine.WKGetTypeID(body) == gEngine.WKStringGetTypeID()) {
    reply.body = takeString(gEngine, static_cast<WKStringRef>(gEngine.WKRetain(body)));
  }
  recorderOf(clientInfo)->replies.push_back(reply);
}

// Each test gets its own context, host window, view and page, with both page clients pointing at
// recorder_. Tests load a fixture page, post messages in the form "request, line feed, address,
// line feed, argument", and read the answers from the recorder or the effects from the engine's
// log.
class BundleEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = prepareTestFiles();
    ASSERT_TRUE(loadEngine(packagedEngineFolder(), gEngine));
    WKContextConfigurationRef configuration = gEngine.WKContextConfigurationCreate();
    WKStringRef bundle = gEngine.WKStringCreateWithUTF8CString(bundlePath().c_str());
    // The path has to be in the configuration before the context is created from it, as the
    // context is what names the library to the content process.
    gEngine.WKContextConfigurationSetInjectedBundlePath(configuration, bundle);
    gEngine.WKRelease(bundle);
    context_ = gEngine.WKContextCreateWithConfiguration(configuration);
    gEngine.WKRelease(configuration);
    host_ = createHostWindow();

    WKPageConfigurationRef pageConfiguration = gEngine.WKPageConfigurationCreate();
    gEngine.WKPageConfigurationSetContext(pageConfiguration, context_);
    RECT rect = {0, 0, 640, 480};
    view_ = gEngine.WKViewCreate(rect, pageConfiguration, host_);
    gEngine.WKRelease(pageConfiguration);
    page_ = gEngine.WKViewGetPage(view_);

    // Value-initialised, so that callbacks left unset are null. The version tells the engine which
    // layout follows the base.
    WKPageNavigationClientV1 navigation{};
    navigation.base.version = kVellNavigationClientVersion;
    navigation.base.clientInfo = &recorder_;
    navigation.decidePolicyForNavigationAction = decidePolicy;
    navigation.decidePolicyForNavigationResponse = decideResponse;
    navigation.didFinishNavigation = didFinish;
    gEngine.WKPageSetPageNavigationClient(page_, &navigation.base);
    WKPageInjectedBundleClientV0 injected{};
    injected.base.version = kVellPageInjectedBundleClientVersion;
    injected.base.clientInfo = &recorder_;
    injected.didReceiveMessageFromInjectedBundle = bundleMessage;
    gEngine.WKPageSetPageInjectedBundleClient(page_, &injected.base);
  }

  void TearDown() override {
    // Both clients are removed before the page closes, so that no late callback writes to a
    // recorder_ that is about to be destroyed with the fixture.
    gEngine.WKPageSetPageNavigationClient(page_, nullptr);
    gEngine.WKPageSetPageInjectedBundleClient(page_, nullptr);
    gEngine.WKPageClose(page_);
    // The view and the context came from Create calls and are released here. page_ came from a Get
    // call, is not owned, and so is closed but not released.
    gEngine.WKRelease(view_);
    gEngine.WKRelease(context_);
    if (host_ != nullptr) DestroyWindow(host_);
    // The control client was made from the log path, so it goes before the files are removed.
    control_.reset();
    // With no buffer the call returns the size the value would need, so 0 means the variable is
    // not set. A failed test or a set variable keeps the files for inspection.
    if (!HasFailure() && GetEnvironmentVariableW(L"VELL_TEST_KEEP_LOGS", nullptr, 0) == 0) removeTestFiles(files_);
  }

  static std::string bundlePath() {
    std::string path;
    for (wchar_t c : packagedEngineFolder() + L"\\..\\VellRequestFilter.dll") path += static_cast<char>(c);
    return path;
  }

  // The count is taken before the load starts, so a page that finished earlier cannot satisfy the
  // wait. Returns false when no navigation finished in time.
  bool loadAndWait(const std::string& url) {
    const std::size_t finished = recorder_.finished;
    WKURLRef address = gEngine.WKURLCreateWithUTF8CString(url.c_str());
    gEngine.WKPageLoadURL(page_, address);
    gEngine.WKRelease(address);
    return pumpUntil([&] { return recorder_.finished > finished; });
  }

  void post(const std::string& name, const std::string& body) {
    WKStringRef nameString = gEngine.WKStringCreateWithUTF8CString(name.c_str());
    WKStringRef bodyString = gEngine.WKStringCreateWithUTF8CString(body.c_str());
    gEngine.WKPagePostMessageToInjectedBundle(page_, nameString, bodyString);
    gEngine.WKRelease(nameString);
    gEngine.WKRelease(bodyString);
  }

  // Posts, then waits for the next reply; "" when none came. A message that
  // gets no answer is followed by one that does, so that silence is seen.
  Reply exchange(const std::string& name, const std::string& body) {
    // The first reply after this index is the one returned, even if more have arrived by then.
    // Replies already recorded are skipped.
    const std::size_t before = recorder_.replies.size();
    post(name, body);
    if (!pumpUntil([&] { return recorder_.replies.size() > before; }, 10000)) return {};
    return recorder_.replies[before];
  }

  void setResult(const std::string& needle, const std::string& json) {
    const std::string reply = control().command("script-result " + needle + " " + json);
    ASSERT_EQ(jsonMember(reply, "ok"), "true") << reply;
  }

  // Connects on first use, so a test that sends no command never makes a client.
  ControlClient& control() {
    if (!control_) control_ = std::make_unique<ControlClient>(files_.logPath);
    return *control_;
  }

  TestFiles files_;
  WKContextRef context_ = nullptr;
  WKViewRef view_ = nullptr;
  // Borrowed from view_ and valid only while the view lives.
  WKPageRef page_ = nullptr;
  HWND host_ = nullptr;
  Recorder recorder_;
  std::unique_ptr<ControlClient> control_;
};

TEST_F(BundleEngineTest, PageMessagesAreAnsweredThroughTheEngine) {
  const std::string url = fixtureUrl("/page/initial");
  ASSERT_TRUE(loadAndWait(url));
  // Scripts are recognised by a word of their text.
  setResult("applyChange", "\"{\\\"sections\\\":[]}\"");
  // "evaluate" makes the script fail while it is evaluated. The "call" form near the end lets
  // evaluation succeed and fails the call of the resulting function, which is reported with a
  // different error.
  setResult("throwing-article", "{\"throw\":\"evaluate\"}");
  setResult("numeric-article", "5");
  // The value is a JSON string that itself holds JSON. The script's result is therefore the text
  // {"databases":[]}, which appears without outer quotes after "9" and the line feed in the
  // catalog row.
  setResult("indexedDB.databases", "\"{\\\"databases\\\":[]}\"");

  // An empty replyName marks a message that must get no answer; replyBody is not looked at then.
  struct Row {
    const char* label;
    std::string name;
    std::string body;
    std::string replyName;
    std::string replyBody;
  };
  // Never the loaded page in this test, so a request naming it is answered "sourceChanged". That
  // makes it a dependable follow-up after a message that is dropped.
  const std::string other = fixtureUrl("/page/second");
  // The request text is echoed and need not be a number: 20 letters come back unchanged, while 21
  // bytes are dropped. An empty argument is dropped too. A script without a matching double gives
  // the same error as one that throws.
  const Row rows[] = {
      {"snapshot of another address", "VellInspectSite", "42\n" + other + "\nnull", "VellSiteSnapshot",
       "42\n\"sourceChanged\""},
      {"snapshot", "VellInspectSite", "42\n" + url + "\nnull", "VellSiteSnapshot", "42\n{\"sections\":[]}"},
      {"20-byte request of letters", "VellInspectSite", "abcdefghijklmnopqrst\n" + url + "\nnull",
       "VellSiteSnapshot", "abcdefghijklmnopqrst\n{\"sections\":[]}"},
      {"21-byte request", "VellInspectSite", "123456789012345678901\n" + url + "\nnull", "", ""},
      {"empty payload", "VellInspectSite", "42\n" + url + "\n", "", ""},
      {"article that throws", "VellReadArticle", "42\n" + url + "\nthrowing-article", "VellArticleSnapshot",
       "42\n\"evaluationFailed\""},
      {"article that is a number", "VellReadArticle", "42\n" + url + "\nnumeric-article", "VellArticleSnapshot",
       "42\n\"invalidResult\""},
      {"unknown article script", "VellReadArticle", "42\n" + url + "\nno double", "VellArticleSnapshot",
       "42\n\"evaluationFailed\""},
      {"catalog through its reply function", "VellInspectCatalog", "9\n" + url + "\nnull", "VellSiteCatalog",
       "9\n{\"databases\":[]}"},
      {"media control", "VellControlMedia", "7\n" + url + "\npause", "VellMediaResult",
       "7\n{\"status\":\"unavailable\"}"},
      {"media control seeking", "VellControlMedia", "8\n" + url + "\nseekForward", "VellMediaResult",
       "8\n{\"status\":\"seekUnavailable\"}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    if (!row.replyName.empty()) {
      const Reply reply = exchange(row.name, row.body);
      EXPECT_EQ(reply.name, row.replyName);
      EXPECT_EQ(reply.body, row.replyBody);
      continue;
    }
    // Dropped: the next message's answer is the first to come.
    post(row.name, row.body);
    // The follow-up carries request 1, which no dropped row uses. A wrongly sent answer to the
    // dropped message would arrive first and fail the comparison by its number.
    const Reply next = exchange("VellInspectSite", "1\n" + other + "\nnull");
    EXPECT_EQ(next.body, "1\n\"sourceChanged\"");
  }

  // A call of the snapshot's function that throws.
  setResult("applyChange", "{\"throw\":\"call\"}");
  // The new result for applyChange has replaced the one set at the start, so the request that
  // succeeded in the table now fails.
  const Reply thrown = exchange("VellInspectSite", "42\n" + url + "\nnull");
  EXPECT_EQ(thrown.body, "42\n\"conversionFailed\"");
}

TEST_F(BundleEngineTest, UserscriptOperationsReachTheDocumentAndAnswerNothing) {
  const std::string url = fixtureUrl("/page/initial");
  ASSERT_TRUE(loadAndWait(url));
  post("VellApplyLuaDOM", "0\n" + url + "\n[{\"kind\":1,\"selector\":\"h1\",\"value\":\"hi\"},"
                          "{\"kind\":2,\"selector\":\"p\",\"value\":\"\"},"
                          "{\"kind\":1,\"selector\":\"title\",\"value\":\"Renamed \u2713\"}]");
  // Messages are handled in order: once this one is answered, the
  // operations have been applied.
  EXPECT_EQ(exchange("VellInspectSite", "1\n" + fixtureUrl("/page/second") + "\nnull").body, "1\n\"sourceChanged\"");
  // The single reply belongs to the inspect request, so the operations message was answered with
  // nothing.
  EXPECT_EQ(recorder_.replies.size(), 1u);
  const std::vector<LogLine> log = readLog(files_.logPath);
  std::vector<std::string> operations;
  for (const LogLine& line : log) {
    if (line.name == "domOperation") {
      // An empty value leaves a trailing space, which is why the second expected entry below is "2
      // p " and not "2 p".
      operations.push_back(line.member("operationKind") + " " + line.member("selector") + " " + line.member("value"));
    }
  }
  // The bytes E2 9C 93 are the UTF-8 form of U+2713, the check mark posted above. The comparison
  // also fixes the order of the operations.
  EXPECT_EQ(operations, (std::vector<std::string>{"1 h1 hi", "2 p ", "1 title Renamed \xE2\x9C\x93"}));
  // The title element's text is the page's title.
  EXPECT_TRUE(pumpUntil([&] { return takeString(gEngine, gEngine.WKPageCopyTitle(page_)) == "Renamed \xE2\x9C\x93"; }));
  const LogLine* applied = findLine(log, "event", "domOperationsApplied");
  ASSERT_NE(applied, nullptr);
  // The log line must come from the content process, where the bundle runs.
  EXPECT_EQ(applied->process, "content");
}

TEST_F(BundleEngineTest, BlockedNavigationsAndRedirectsNeverReachTheNetwork) {
  // The policy arrives as a bundle message to the running content process.
  ASSERT_TRUE(loadAndWait(fixtureUrl("/page/second")));
  // Taken after the first page has loaded, so that requests made before the policy are left out of
  // the check at the end.
  const std::size_t before = fixtureRequests().size();
  WKStringRef name = gEngine.WKStringCreateWithUTF8CString("VellRequestPolicy");
  WKStringRef rules = gEngine.WKStringCreateWithUTF8CString("-blocked.test\n@127.0.0.1\t/asset/\n");
  // The policy is posted to the context, whereas the other messages in these tests go to a page.
  gEngine.WKContextPostMessageToInjectedBundle(context_, name, rules);
  gEngine.WKRelease(name);
  gEngine.WKRelease(rules);

  const std::string port = std::to_string(fixturePort());
  WKURLRef address = gEngine.WKURLCreateWithUTF8CString(("http://www.blocked.test:" + port + "/page/host").c_str());
  gEngine.WKPageLoadURL(page_, address);
  gEngine.WKRelease(address);
  // Reads the whole log anew each time, so the list grows over the test: one entry after the
  // direct navigation, two after the redirect.
  const auto cancelled = [&] {
    std::vector<std::string> urls;
    for (const LogLine& line : readLog(files_.logPath)) {
      if (line.name == "requestCancelled") urls.push_back(line.member("url"));
    }
    return urls;
  };
  ASSERT_TRUE(pumpUntil([&] { return cancelled().size() == 1; }));
  // A redirect to a blocked host is cancelled before it is followed.
  const std::string target = "http://blocked.test:" + port + "/page/host";
  address = gEngine.WKURLCreateWithUTF8CString(fixtureUrl("/redirect?to=" + target).c_str());
  gEngine.WKPageLoadURL(page_, address);
  gEngine.WKRelease(address);
  ASSERT_TRUE(pumpUntil([&] { return cancelled().size() == 2; }));
  // The entry is the redirect's target, not the /redirect address, which is on the fixture server
  // and may be requested.
  EXPECT_EQ(cancelled()[1], target);
  // A permitted page must still load after two cancels. Its request also marks the end of the
  // range checked below.
  ASSERT_TRUE(loadAndWait(fixtureUrl("/page/initial")));
  const std::vector<FixtureRequest> requests = fixtureRequests();
  // Guards the call of back() and makes sure the loop has something to check.
  ASSERT_GT(requests.size(), before);
  EXPECT_EQ(requests.back().path, "/page/initial");
  for (std::size_t i = before; i < requests.size(); ++i) {
    const FixtureRequest& request = requests[i];
    // Only the host is searched. The /redirect request also carries the blocked name, but in its
    // query.
    EXPECT_EQ(request.host.find("blocked.test"), std::string::npos) << request.path;
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // path begins with /asset/.
    EXPECT_NE(request.path.rfind("/asset/", 0), 0u) << request.path;
  }
}

}  // namespace
}  // namespace vell::standin::test

namespace vell::standin::test {
namespace {

// Results chosen by the call: a needle may name a word of the request's JSON
// argument, a once-only result is used by one call, and "hold" never replies.
TEST_F(BundleEngineTest, ScriptResultsAreChosenByTheCallOnceOrHeld) {
  const std::string url = fixtureUrl("/page/initial");
  ASSERT_TRUE(loadAndWait(url));
  // Follows the JSON argument in every request of this test, so the needle siteDatabase matches
  // them all.
  const std::string script = "\n(function siteDatabase(request, url, payload, reply) {})";
  setResult("siteDatabase", "\"{\\\"state\\\":\\\"ready\\\",\\\"stores\\\":[]}\"");
  // A records request matches this needle as well as siteDatabase, and the replies below expect
  // this result for it.
  setResult("\"records\":{", "\"{\\\"state\\\":\\\"ready\\\",\\\"records\\\":[]}\"");
  const std::string structure = "{\"name\":\"db1\",\"version\":3,\"revision\":1}";
  const std::string records = "{\"name\":\"db1\",\"version\":3,\"revision\":1,\"records\":{\"store\":\"s\",\"offset\":0}}";

  EXPECT_EQ(exchange("VellInspectDatabase", "1\n" + url + "\n" + structure + script).body,
            "1\n{\"state\":\"ready\",\"stores\":[]}");
  EXPECT_EQ(exchange("VellInspectDatabase", "2\n" + url + "\n" + records + script).body,
            "2\n{\"state\":\"ready\",\"records\":[]}");

  // Two once-only results for the structure, in order, then the standing one again.
  for (const char* value : {"\"{\\\"state\\\":\\\"changed\\\"}\"", "\"{\\\"state\\\":\\\"unavailable\\\"}\""}) {
    // The closing brace makes the needle match only the structure, which ends in "revision":1}. In
    // the records request a comma follows the 1, so request 4 uses up neither result and request 5
    // still gets the second.
    const std::string reply = control().command(std::string("script-result-once \"revision\":1} ") + value);
    ASSERT_EQ(jsonMember(reply, "ok"), "true") << reply;
  }
  EXPECT_EQ(exchange("VellInspectDatabase", "3\n" + url + "\n" + structure + script).body, "3\n{\"state\":\"changed\"}");
  EXPECT_EQ(exchange("VellInspectDatabase", "4\n" + url + "\n" + records + script).body,
            "4\n{\"state\":\"ready\",\"records\":[]}");
  EXPECT_EQ(exchange("VellInspectDatabase", "5\n" + url + "\n" + structure + script).body,
            "5\n{\"state\":\"unavailable\"}");
  EXPECT_EQ(exchange("VellInspectDatabase", "6\n" + url + "\n" + structure + script).body,
            "6\n{\"state\":\"ready\",\"stores\":[]}");

  // A held record page never answers: the next request's answer is the first to come.
  ASSERT_EQ(jsonMember(control().command("script-result-once \"records\":{ hold"), "ok"), "true");
  // Posted without waiting, as no reply will come. The next answer must then start with 8, not 7.
  post("VellInspectDatabase", "7\n" + url + "\n" + records + script);
  EXPECT_EQ(exchange("VellInspectDatabase", "8\n" + url + "\n" + structure + script).body,
            "8\n{\"state\":\"ready\",\"stores\":[]}");
  // A result that is not valid JSON is refused by the command itself.
  EXPECT_EQ(jsonMember(control().command("script-result-once x {bad"), "ok"), "false");
}

}  // namespace
}  // namespace vell::standin::test
