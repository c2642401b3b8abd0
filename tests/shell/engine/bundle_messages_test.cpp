// Bundle messages and built-in page script messages in the test process,
// against the stand-in engine with the request filter bundle: requests carry
// the committed address, the bundle's replies are checked and routed, and
// the script message handlers answer every post. A recording fake stands in
// for the receivers of the profile data, the plug-in API and the plug-in host.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/engine/bundle_messages.h"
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

using standin::test::jsonMember;
using standin::test::LogLine;

// Writes down what reaches the receivers, so that a test can compare the whole list and see at
// once what was routed, in which order, and what was dropped.
struct Receivers final : test::NoPageServices {
  std::vector<std::string> replies;  // receiver, tab id, request number, payload
  // One entry for each call from a built-in page: the receiver's label, a space, then the body, or
  // its length when it is over 40 characters.
  std::vector<std::string> pageCalls;
  // What the page call receivers return; false stands for a receiver that refuses.
  bool answer = true;

  void record(const char* receiver, std::uint64_t tabId, std::uint64_t number, std::string_view payload) {
    replies.push_back(std::string(receiver) + " " + std::to_string(tabId) + " " + std::to_string(number) + " " +
                      std::string(payload));
  }
  void onSiteSnapshot(std::uint64_t tabId, std::uint64_t number, std::string_view payload, bool catalog) override {
    record(catalog ? "catalog" : "snapshot", tabId, number, payload);
  }
  void onStoragePage(std::uint64_t tabId, std::uint64_t number, std::string_view payload) override {
    record("storage", tabId, number, payload);
  }
  void onArticleSnapshot(std::uint64_t tabId, std::uint64_t number, std::string_view payload) override {
    record("article", tabId, number, payload);
  }
  void onCacheRemovalMessage(EngineView*, std::uint64_t tabId, std::uint64_t number,
                             std::string_view payload) override {
    record("cache", tabId, number, payload);
  }
  void onDatabaseReply(EngineView*, std::uint64_t tabId, std::uint64_t number, std::string_view payload) override {
    // A long payload is logged as its length, so 20508 characters become "20508". Both branches
    // give a string_view; the temporary string behind the first one lives until record has
    // returned and copied it.
    record("database", tabId, number, payload.size() > 40 ? std::to_string(payload.size()) : payload);
  }
  void applyMediaResult(std::uint64_t tabId, std::uint64_t number, std::string_view payload) override {
    record("media", tabId, number, payload);
  }
  // The text names the receiver, so the page's answer shows which one was called. It is written
  // even when the result is false, which lets a test see that a refused call does not pass this
  // text on to the page.
  bool reply(const char* receiver, std::string_view body, char* out, std::size_t capacity) {
    pageCalls.push_back(std::string(receiver) + " " + (body.size() > 40 ? std::to_string(body.size()) : std::string(body)));
    std::snprintf(out, capacity, "{\"ok\":true,\"from\":\"%s\"}", receiver);
    return answer;
  }
  bool handlePluginSettingsValue(const char* pluginId, std::string_view body, char* out, std::size_t capacity) override {
    // The label holds just what the receiver is given: the plug-in id here, tab id and plug-in id
    // for the host, the tab id for the manager.
    return reply((std::string("settings:") + pluginId).c_str(), body, out, capacity);
  }
  bool bridgePluginPageCall(std::uint64_t tabId, const char* pluginId, std::string_view body, char* out,
                            std::size_t capacity) override {
    return reply((std::string("host:") + std::to_string(tabId) + ":" + pluginId).c_str(), body, out, capacity);
  }
  bool handlePluginManagerRequest(std::uint64_t tabId, std::string_view body, char* out, std::size_t capacity) override {
    return reply(("manager:" + std::to_string(tabId)).c_str(), body, out, capacity);
  }
};

class BundleMessagesTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    loadPackagedEngine(neighbours_);
    // Without the bundle nothing would answer the requests, and the tests would fail later on
    // timeouts that say less.
    ASSERT_TRUE(hasRequestFilterBundle());
  }

  // The views go first, while the engine still runs, then the engine, and the base class last, in
  // the reverse order of SetUp.
  void TearDown() override {
    for (EngineView* view : views_) destroyWebView(view);
    shutdownWebEngine();
    EngineTest::TearDown();
  }

  // Opens a page of the fixture server in a new view and pumps messages until it has navigated.
  // Null when the view cannot be made, the load is refused or no navigation comes in time.
  EngineView* loadedView(std::uint64_t tabId, const std::string& path) {
    EngineView* view = createWebPageView(neighbours_, tabId);
    if (view == nullptr) return nullptr;
    // Stored before the load, so that TearDown destroys the view even when a later step fails.
    views_.push_back(view);
    showWebView(view, true);
    // Read before the load: the wait below looks for a higher value, and a count taken afterwards
    // could already include this navigation.
    const std::uint64_t before = view->navigationCounter;
    if (!loadUrl(view, standin::test::fixtureUrl(path).c_str())) return nullptr;
    if (!standin::test::pumpUntil([&] { return view->navigationCounter > before; })) return nullptr;
    char address[4096];
    // The counter can rise before the address is committed, and requests to the bundle are refused
    // for a view without a committed page.
    standin::test::pumpUntil([&] {
      copyCommittedUrl(view, address, sizeof address);
      return address[0] != '\0';
    });
    return view;
  }

  // The stand-in delivers a reply as if the page's bundle had posted it.
  std::string pageReply(unsigned long long page, const std::string& name, const std::string& body) {
    // Quotes the body as one string on one line: a 4, a line break and {"c":1} go out as
    // "4\n{\"c\":1}".
    std::string quoted = "\"";
    for (char c : body) {
      if (c == '\n') quoted += "\\n";
      else if (c == '"' || c == '\\') quoted += std::string("\\") + c;
      else quoted += c;
    }
    return command("page-reply " + std::to_string(page) + " " + name + " " + quoted + "\"");
  }

  Receivers receivers_;
  test::NoDownloadRecords records_;
  test::NoViewEvents events_;
  // Points at the three members above, which must outlive it; members are destroyed in reverse
  // order, so it goes before them.
  EngineNeighbours neighbours_{&receivers_, &records_, &events_, &systemClock(), nullptr, &host_};
  // Views for TearDown to destroy. Each is added after its null check, so the list holds no null.
  std::vector<EngineView*> views_;
};

TEST_F(BundleMessagesTest, ARequestCarriesTheCommittedAddressAndItsReplyComesBack) {
  // Sets the script's result before the request is made; the same {"a":1} comes back below as the
  // payload of the reply.
  const std::string result = command("script-result applyChange \"{\\\"a\\\":1}\"");
  ASSERT_EQ(jsonMember(result, "ok"), "true") << result;
  EngineView* view = loadedView(7, "/page/initial");
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(inspectSite(view, 42));
  const std::string url = standin::test::fixtureUrl("/page/initial");
  const auto posts = calls("WKPagePostMessageToInjectedBundle");
  bool found = false;
  // Loading the page may post other messages too, so the request is looked up by name instead of
  // by position.
  for (const LogLine& post : posts) {
    if (post.member("messageName") == "VellInspectSite") {
      // The body has three lines: the request number, the committed address and the argument,
      // which is null here.
      EXPECT_EQ(post.member("body"), "WKString \"42\n" + url + "\nnull\"");
      found = true;
    }
  }
  EXPECT_TRUE(found);
  // The reply arrives through the message loop, so nothing is recorded until messages are pumped.
  ASSERT_TRUE(standin::test::pumpUntil([&] { return !receivers_.replies.empty(); }, 10000));
  // The view's tab id 7 and the request number 42 both come back, which ties the reply to its view
  // and its request.
  EXPECT_EQ(receivers_.replies[0], "snapshot 7 42 {\"a\":1}");

  // A built-in page never posts; nor does a view without a committed page.
  EngineView* builtin = createBuiltinPageView(neighbours_, 8, nullptr, "vell://plugins/");
  ASSERT_NE(builtin, nullptr);
  views_.push_back(builtin);
  EXPECT_FALSE(inspectSite(builtin, 1));
  EngineView* blank = createWebPageView(neighbours_, 9);
  ASSERT_NE(blank, nullptr);
  views_.push_back(blank);
  EXPECT_FALSE(controlMedia(blank, 1, "pause"));
  // A null view is refused like the two views above, so callers get false instead of a crash.
  EXPECT_FALSE(postToBundle(nullptr, 1, "null", "VellInspectSite"));
}

TEST_F(BundleMessagesTest, RepliesAreCheckedAndRoutedByName) {
  EngineView* view = loadedView(3, "/page/initial");
  ASSERT_NE(view, nullptr);
  const unsigned long long page = newestPageId();
  // The longest body that is taken: 2 characters for the number and line break plus 20508 of
  // payload make 20510.
  const std::string fits = "5\n" + std::string(20510 - 2, 'd');
  EXPECT_EQ(jsonMember(pageReply(page, "VellSiteDatabase", fits), "ok"), "true");
  EXPECT_EQ(jsonMember(pageReply(page, "VellSiteDatabase", fits + "d"), "ok"), "true");
  // Three broken headers: no line break after the number, no number before the line break, and a
  // number that is not made of digits.
  for (const char* dropped : {"12{}", "\n12", "a\n{}"}) pageReply(page, "VellMediaResult", dropped);
  // Names are compared with their case, so the lower-case one finds no receiver, and neither does
  // the name after it.
  pageReply(page, "vellsitesnapshot", "1\n{}");
  pageReply(page, "VellApplyLuaDOM", "1\n{}");
  // Each well-formed reply has its own number, so an entry that went to the wrong receiver would
  // show in the list.
  pageReply(page, "VellStoragePage", "12\n{}");
  pageReply(page, "VellSiteCatalog", "4\n{\"c\":1}");
  pageReply(page, "VellArticleSnapshot", "6\n{}");
  pageReply(page, "VellSiteCacheRemoval", "8\n\"done\"");
  // A non-string body is dropped, whatever its name.
  for (const char* body : {"12", "{\"a\":1}"}) {
    EXPECT_EQ(jsonMember(command("page-reply " + std::to_string(page) + " VellStoragePage " + body), "ok"), "true");
  }
  // The whole list is compared, in the order of posting, so it also proves that none of the
  // dropped messages left an entry.
  EXPECT_EQ(receivers_.replies,
            (std::vector<std::string>{"database 3 5 20508", "storage 3 12 {}", "catalog 3 4 {\"c\":1}", "article 3 6 {}",
                                      "cache 3 8 \"done\""}));

  // Media activity carries the navigation count where other replies carry a request number, and
  // ends up in the view instead of a receiver.
  const std::string current = std::to_string(view->navigationCounter);
  const std::string earlier = std::to_string(view->navigationCounter - 1);
  // A report from the navigation before is ignored, so a page that was left cannot mark the new
  // one as playing.
  pageReply(page, "VellMediaActivity", earlier + "\n{\"playing\":3}");
  EXPECT_EQ(view->mediaActivity, 0u);
  // The count is right here but 4 is out of range, so the mask stays 0; 3 is taken below.
  pageReply(page, "VellMediaActivity", current + "\n{\"playing\":4}");
  EXPECT_EQ(view->mediaActivity, 0u);
  pageReply(page, "VellMediaActivity", current + "\n{\"playing\":3}");
  EXPECT_EQ(view->mediaActivity, 3u);
}

// The audio page's media, started as its own script would: the observer's
// mask and the page's bits follow it, the media control pauses and resumes it.
TEST_F(BundleMessagesTest, PlayingAudioIsObservedPausedAndResumed) {
  EngineView* view = loadedView(7, "/page/audio");
  ASSERT_NE(view, nullptr);
  const unsigned long long page = newestPageId();
  // True means that the request was posted. Whether it had an effect is told by the reply, here
  // "unavailable" because nothing has played yet.
  EXPECT_TRUE(controlMedia(view, 6, "pause"));
  ASSERT_TRUE(standin::test::pumpUntil([&] { return !receivers_.replies.empty(); }, 10000));
  EXPECT_EQ(receivers_.replies.back(), "media 7 6 {\"status\":\"unavailable\"}");

  ASSERT_EQ(jsonMember(command("media-play " + std::to_string(page)), "ok"), "true");
  // The mask reported by the bundle and the engine's own state bits are updated apart from each
  // other, so the wait needs both.
  ASSERT_TRUE(standin::test::pumpUntil([&] { return view->mediaActivity == 1u && mediaStateBits(view) == 1u; }));
  EXPECT_TRUE(controlMedia(view, 7, "pause"));
  // Waiting for the exact count makes sure that back() is the answer to this request and not the
  // one before it.
  ASSERT_TRUE(standin::test::pumpUntil([&] { return receivers_.replies.size() == 2; }, 10000));
  EXPECT_EQ(receivers_.replies.back(), "media 7 7 {\"status\":\"paused\"}");
  // Both must fall to 0 before the resume; otherwise the later wait for 1 could be met by the
  // state left from before the pause.
  ASSERT_TRUE(standin::test::pumpUntil([&] { return view->mediaActivity == 0u && mediaStateBits(view) == 0u; }));

  EXPECT_TRUE(controlMedia(view, 8, "resume"));
  ASSERT_TRUE(standin::test::pumpUntil([&] { return receivers_.replies.size() == 3; }, 10000));
  EXPECT_EQ(receivers_.replies.back(), "media 7 8 {\"status\":\"resumed\"}");
  ASSERT_TRUE(standin::test::pumpUntil([&] { return view->mediaActivity == 1u && mediaStateBits(view) == 1u; }));
  // A seek that cannot be done still gets a reply, so the caller is not left waiting for request
  // 9.
  EXPECT_TRUE(controlMedia(view, 9, "seekForward"));
  ASSERT_TRUE(standin::test::pumpUntil([&] { return receivers_.replies.size() == 4; }, 10000));
  EXPECT_EQ(receivers_.replies.back(), "media 7 9 {\"status\":\"seekUnavailable\"}");
}

TEST_F(BundleMessagesTest, PluginPageMessagesAreServedOrAnsweredRefused) {
  EngineView* plugin = createBuiltinPageView(neighbours_, 4, "vell.sample", "vell://plugin/vell.sample/");
  ASSERT_NE(plugin, nullptr);
  views_.push_back(plugin);
  // Taken before the manager's view is made, since that page then becomes the newest.
  const unsigned long long pluginPage = newestPageId();
  EngineView* manager = createBuiltinPageView(neighbours_, 5, nullptr, "vell://plugins/");
  ASSERT_NE(manager, nullptr);
  views_.push_back(manager);
  const unsigned long long managerPage = newestPageId();

  // Posts to a script message handler and returns the text that the page gets back. The extra
  // words in "from" stand between the handler's name and the body.
  auto post = [&](unsigned long long page, const std::string& handler, const std::string& body,
                  const std::string& verb = "script-message", const std::string& from = "") {
    const std::string reply = command(verb + " " + std::to_string(page) + " " + handler + " " + from + body);
    EXPECT_EQ(jsonMember(reply, "ok"), "true") << reply;
    return jsonMember(reply, "reply");
  };
  EXPECT_EQ(post(pluginPage, "vellHost", "{\"m\":1}"), "{\"ok\":true,\"from\":\"host:4:vell.sample\"}");
  EXPECT_EQ(post(pluginPage, "vellSettings", "{\"op\":\"read\"}"), "{\"ok\":true,\"from\":\"settings:vell.sample\"}");
  EXPECT_EQ(post(managerPage, "vellPlugins", "{\"op\":\"list\"}"), "{\"ok\":true,\"from\":\"manager:5\"}");
  // 8190 characters is the longest body that reaches the receiver; with 8191 the page is refused
  // and the receiver is not called.
  EXPECT_EQ(post(pluginPage, "vellHost", std::string(8190, 'x')), "{\"ok\":true,\"from\":\"host:4:vell.sample\"}");
  EXPECT_EQ(post(pluginPage, "vellHost", std::string(8191, 'x')), "{\"ok\":false}");
  // Names the frame and the kind of value as well: "main number 42" posts the number 42 from the
  // main frame.
  auto postFrom = [&](const std::string& frame, const std::string& kind, const std::string& body) {
    return post(pluginPage, "vellHost", "", "script-message-from", frame + " " + kind + " " + body);
  };
  // Anything but a string is refused, and so is a string from a child frame; each post still gets
  // an answer.
  EXPECT_EQ(postFrom("main", "number", "42"), "{\"ok\":false}");
  EXPECT_EQ(postFrom("main", "object", "x"), "{\"ok\":false}");
  EXPECT_EQ(postFrom("child", "string", "{}"), "{\"ok\":false}");
  // An empty string from the main frame is a valid body and is served, which is why one entry
  // below ends in a space.
  EXPECT_EQ(postFrom("main", "string", ""), "{\"ok\":true,\"from\":\"host:4:vell.sample\"}");
  receivers_.answer = false;
  // The receiver is called and fills the buffer with an "ok":true text, but its false result
  // decides what the page gets.
  EXPECT_EQ(post(pluginPage, "vellHost", "{}"), "{\"ok\":false}");
  // Six of the ten posts reached a receiver. The too long body, the number, the object and the
  // child frame's string were stopped before that and leave no entry.
  EXPECT_EQ(receivers_.pageCalls,
            (std::vector<std::string>{"host:4:vell.sample {\"m\":1}", "settings:vell.sample {\"op\":\"read\"}",
                                      "manager:5 {\"op\":\"list\"}", "host:4:vell.sample 8190",
                                      "host:4:vell.sample ", "host:4:vell.sample {}"}));
}

}  // namespace
}  // namespace vell
