// The page message bridge through a fake engine: message checks, the script
// runs and their arguments, direct replies, error literals and the reply
// functions that scripts call later.
#include "bundle/page_bridge.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "bundle/page_scripts.h"
#include "bundle/request_filter.h"
#include "tests/bundle/fake_engine.h"

namespace vell {
namespace {

using test::CallOutcome;
using test::FakeContext;
using test::FakeEngine;
using test::FakePage;
using Posted = std::vector<std::pair<std::string, std::string>>;

// SetUp commits the page to this URL, and a message runs its script only when its second line
// equals it. It is 16 bytes long, and the size tests count on that: "42", a newline, the URL and a
// newline make 20 bytes.
constexpr const char* kPageUrl = "https://a.test/p";

// Joins a fake engine, the bundle and one page. A test sets doubles for the scripts it expects,
// sends a message as the engine would, then compares the posted answers with the whole expected
// list, so an extra answer fails as surely as a missing one. Asynchronous scripts need a second
// step: the double stores its reply function, and the test calls it afterwards through callReply.
class PageBridgeTest : public ::testing::Test {
 protected:
  // Initialisation comes first because createPage raises didCreatePage, and the bundle has to be
  // listening by then to learn of the page.
  void SetUp() override {
    bundle.initialize(engine.bundle(), nullptr);
    page = engine.createPage(kPageUrl);
  }
  // Runs while the engine and the bundle still exist, so the counts show what the bundle holds
  // after its messages, not what destruction would clean up. It applies to each test here, failure
  // paths included.
  void TearDown() override {
    EXPECT_EQ(engine.unreleasedCopies(), 0) << "engine objects are released";
    EXPECT_EQ(engine.unreleasedScriptStrings(), 0) << "script strings are released";
  }

  // Sets the double of a built-in script; it records its arguments' texts.
  void onScript(PageScript script, std::function<CallOutcome(FakeContext&, const std::vector<JSValueRef>&)> call) {
    // The double is keyed by the script's text, so setting the same script again replaces the
    // former double. Arguments are cleared on each call and show the latest run only, while the
    // call count grows over all scripts set this way. Counting comes before the double answers, so
    // a double that throws is counted too.
    engine.setFunctionScript(pageScriptText(script), [this, call](FakeContext& context, const std::vector<JSValueRef>& arguments) {
      lastArguments.clear();
      for (JSValueRef argument : arguments) lastArguments.push_back(FakeEngine::textOf(argument));
      ++calls;
      return call(context, arguments);
    });
  }
  // A double that returns a string.
  void returning(PageScript script, std::string result) {
    // The string is made at call time because it needs the context that the script runs in.
    onScript(script, [this, result](FakeContext& context, const std::vector<JSValueRef>&) {
      return CallOutcome{engine.makeString(context, result), false};
    });
  }
  // A double that keeps the reply function it gets last.
  void keepingReply(PageScript script) {
    // Takes the last argument as the reply function, so it suits only scripts that are called with
    // at least one argument. The function is kept past the script's return, which is how a late
    // answer is imitated.
    onScript(script, [this](FakeContext& context, const std::vector<JSValueRef>& arguments) {
      reply = arguments.back();
      replyContext = &context;
      return CallOutcome{engine.makeUndefined(context), false};
    });
  }
  // A body is a request, a page URL and a payload, parted by newlines. The payload is the rest and
  // may hold newlines itself, as the database kind's does.
  void send(std::string_view name, std::string_view body) { engine.postPageMessage(page, name, body); }
  Posted posted() { return engine.postedMessages(page); }
  // Needs a script set by keepingReply, or one that stores the same two fields, to have run
  // before; until then the context pointer is null. Texts become script strings in the context the
  // script ran in. Returns what the reply function returned.
  JSValueRef callReply(std::vector<std::string> texts) {
    std::vector<JSValueRef> arguments;
    for (const std::string& text : texts) arguments.push_back(engine.makeString(*replyContext, text));
    return engine.call(*replyContext, reply, arguments);
  }

  // Declared before the bundle, so it is built first and destroyed last, and the bundle's engine
  // functions have an engine behind them for the bundle's whole life.
  FakeEngine engine;
  RequestFilterBundle bundle{&FakeEngine::lookup};
  FakePage* page = nullptr;
  // Texts of the latest call's arguments; a function reads as "function () {}".
  std::vector<std::string> lastArguments;
  int calls = 0;
  JSValueRef reply = nullptr;
  FakeContext* replyContext = nullptr;
};

// The URL in the body is compared with the page's committed one, here /q against /p. A mismatch is
// answered with a quoted literal after the echoed request.
TEST_F(PageBridgeTest, AnAddressThatMovedOnIsAnsweredSourceChanged) {
  returning(PageScript::SiteSnapshot, "{}");
  send("VellInspectSite", "42\nhttps://a.test/q\nnull");
  EXPECT_EQ(posted(), (Posted{{"VellSiteSnapshot", "42\n\"sourceChanged\""}}));
  // The comparison comes before the script run, so the double is not reached even though it is
  // set.
  EXPECT_EQ(calls, 0);
  // The same check answers under each kind's reply name, and is silent for
  // the DOM operations and the media observer.
  const std::pair<const char*, const char*> kinds[] = {
      {"VellInspectStoragePage", "VellStoragePage"}, {"VellInspectCatalog", "VellSiteCatalog"},
      {"VellReadArticle", "VellArticleSnapshot"},    {"VellRemoveSiteCache", "VellSiteCacheRemoval"},
      {"VellInspectDatabase", "VellSiteDatabase"},   {"VellControlMedia", "VellMediaResult"},
      {"VellApplyLuaDOM", nullptr},                  {"VellObserveMedia", nullptr},
  };
  // Starts from the answer already posted and grows by one for each kind that replies. For a kind
  // with a null reply name the list must stay as it was.
  Posted expected = posted();
  for (const auto& [name, replyName] : kinds) {
    send(name, "7\nhttps://a.test/elsewhere\nnull");
    if (replyName != nullptr) expected.emplace_back(replyName, "7\n\"sourceChanged\"");
    EXPECT_EQ(posted(), expected) << name;
  }
}

// Each body breaks one rule while the rest of it is valid. The script is set to succeed, so a body
// that slipped through would show up as an answer and a call.
TEST_F(PageBridgeTest, BadBodiesAreDroppedWithoutAnAnswer) {
  returning(PageScript::SiteSnapshot, "{\"ok\":1}");
  // The request has 21 digits, one more than the longest accepted.
  send("VellInspectSite", "123456789012345678901\nhttps://a.test/p\nnull");
  // The next three leave one field empty in turn: the payload, the request, then the URL.
  send("VellInspectSite", "42\nhttps://a.test/p\n");
  send("VellInspectSite", "\nhttps://a.test/p\nnull");
  send("VellInspectSite", "42\n\nnull");
  // The length is given because the text holds a NUL, at which a plain literal would end: 20 bytes
  // of request and URL, then "nu", the NUL and "ll" make 25.
  send("VellInspectSite", std::string_view("42\nhttps://a.test/p\nnu\0ll", 25));
  // 20 bytes and 32,747 more make 32,767, one byte over this kind's limit.
  send("VellInspectSite", "42\nhttps://a.test/p\n" + std::string(32767 - 20, 'x'));
  // Names must match exactly; a trailing space makes another name.
  send("VellInspectSite ", "42\nhttps://a.test/p\nnull");
  send("VellRequestPolicy", "42\nhttps://a.test/p\nnull");
  engine.postPageMessageBody(page, "VellInspectSite", engine.number());
  EXPECT_EQ(posted(), Posted{});
  EXPECT_EQ(calls, 0);
  // A request of 20 bytes, or of letters, is accepted and echoed unchanged.
  send("VellInspectSite", "12345678901234567890\nhttps://a.test/p\nnull");
  send("VellInspectSite", "abc\nhttps://a.test/p\nnull");
  EXPECT_EQ(posted(), (Posted{{"VellSiteSnapshot", "12345678901234567890\n{\"ok\":1}"},
                              {"VellSiteSnapshot", "abc\n{\"ok\":1}"}}));
}

// The limit belongs to the kind, and a body over it is dropped, not cut. The prefix is 19 bytes,
// so the first payload has 32,747 bytes and brings the body to 32,766; one more byte is refused
// and the call count stays at 1.
TEST_F(PageBridgeTest, BodiesUpToTheKindsBufferAreAccepted) {
  returning(PageScript::StoragePage, "{}");
  const std::string prefix = "1\nhttps://a.test/p\n";
  send("VellInspectStoragePage", prefix + std::string(32766 - prefix.size(), 'p'));
  EXPECT_EQ(calls, 1);
  send("VellInspectStoragePage", prefix + std::string(32767 - prefix.size(), 'p'));
  EXPECT_EQ(calls, 1);
  onScript(PageScript::DomOperations, [this](FakeContext& context, const std::vector<JSValueRef>&) {
    return CallOutcome{engine.makeUndefined(context), false};
  });
  // The body is 200,019 bytes, far above the storage page's limit. The script gets the URL and the
  // payload but not the request.
  send("VellApplyLuaDOM", "0\nhttps://a.test/p\n" + std::string(200000, 'o'));
  EXPECT_EQ(calls, 2);
  ASSERT_EQ(lastArguments.size(), 2u);
  EXPECT_EQ(lastArguments[0], kPageUrl);
  EXPECT_EQ(lastArguments[1].size(), 200000u);
  // An article's payload is itself the program to evaluate, so the double is keyed by the very
  // spaces sent: 147,454 less 19 is 147,435. It is not a function script and leaves the call count
  // alone.
  engine.setProgram(std::string(147454 - prefix.size(), ' '), "{}");
  send("VellReadArticle", prefix + std::string(147454 - prefix.size(), ' '));
  EXPECT_EQ(posted().back(), (std::pair<std::string, std::string>{"VellArticleSnapshot", "1\n{}"}));
}

// A direct script returns its result at once, and the bridge puts the request and a newline before
// it. Only the last character is checked, as a sign that the text is complete.
TEST_F(PageBridgeTest, DirectResultsArePostedWhenTheyEndInABraceOrAQuote) {
  returning(PageScript::SiteSnapshot, "{\"cookies\":null}");
  send("VellInspectSite", "42\nhttps://a.test/p\nnull");
  // Direct scripts get the request and the payload; the URL is checked by the bridge and not
  // passed on.
  EXPECT_EQ(lastArguments, (std::vector<std::string>{"42", "null"}));
  returning(PageScript::StoragePage, "\"sourceChanged\"");
  send("VellInspectStoragePage", "43\nhttps://a.test/p\n{\"generation\":\"42\"}");
  EXPECT_EQ(lastArguments, (std::vector<std::string>{"43", "{\"generation\":\"42\"}"}));
  // A script that returns undefined: its string form ends in 'd'.
  onScript(PageScript::StoragePage, [this](FakeContext& context, const std::vector<JSValueRef>&) {
    return CallOutcome{engine.makeUndefined(context), false};
  });
  send("VellInspectStoragePage", "44\nhttps://a.test/p\n{}");
  // A result of exactly the cap minus its terminator is posted whole; a longer one is cut first.
  const std::string exact = "{" + std::string(131069, 'x') + "}";
  // One brace, 131,069 letters and one brace make 131,071 bytes. With one letter more, the cut
  // drops the closing brace, the text ends in 'x' and the answer is "invalidResult".
  returning(PageScript::StoragePage, exact);
  send("VellInspectStoragePage", "45\nhttps://a.test/p\n{}");
  returning(PageScript::StoragePage, "{" + std::string(131070, 'x') + "}");
  send("VellInspectStoragePage", "46\nhttps://a.test/p\n{}");
  const Posted all = posted();
  // Stops the test here on a wrong count, since the checks below index the list.
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0], (std::pair<std::string, std::string>{"VellSiteSnapshot", "42\n{\"cookies\":null}"}));
  EXPECT_EQ(all[1], (std::pair<std::string, std::string>{"VellStoragePage", "43\n\"sourceChanged\""}));
  EXPECT_EQ(all[2].second, "44\n\"invalidResult\"");
  EXPECT_EQ(all[3].second, "45\n" + exact);
  EXPECT_EQ(all[4].second, "46\n\"invalidResult\"");
}

// The literal tells which step failed. A built-in script that throws, or whose result cannot be
// made a string, gives "conversionFailed"; a payload program that throws gives "evaluationFailed";
// one that yields no string gives "invalidResult".
TEST_F(PageBridgeTest, ScriptFailuresBecomeErrorLiterals) {
  onScript(PageScript::SiteSnapshot, [](FakeContext&, const std::vector<JSValueRef>&) { return CallOutcome{nullptr, true}; });
  send("VellInspectSite", "42\nhttps://a.test/p\nnull");
  onScript(PageScript::SiteSnapshot, [this](FakeContext& context, const std::vector<JSValueRef>&) {
    return CallOutcome{engine.makeUnconvertible(context), false};
  });
  send("VellInspectSite", "43\nhttps://a.test/p\nnull");
  engine.setProgram("throw new Error()", std::nullopt, true);
  send("VellReadArticle", "44\nhttps://a.test/p\nthrow new Error()");
  engine.setProgram("42", std::nullopt);
  send("VellReadArticle", "45\nhttps://a.test/p\n42");
  engine.setProgram("JSON.stringify({a:1})", "{\"a\":1}");
  send("VellReadArticle", "46\nhttps://a.test/p\nJSON.stringify({a:1})");
  // A database payload without its script.
  send("VellInspectDatabase", "47\nhttps://a.test/p\n{\"store\":1}");
  // Here a script does follow the JSON line, but no double knows its text, so evaluating it
  // throws.
  send("VellInspectDatabase", "48\nhttps://a.test/p\n{}\n(function unknown() {})");
  EXPECT_EQ(posted(), (Posted{
                          {"VellSiteSnapshot", "42\n\"conversionFailed\""},
                          {"VellSiteSnapshot", "43\n\"conversionFailed\""},
                          {"VellArticleSnapshot", "44\n\"evaluationFailed\""},
                          {"VellArticleSnapshot", "45\n\"invalidResult\""},
                          {"VellArticleSnapshot", "46\n{\"a\":1}"},
                          {"VellSiteDatabase", "47\n\"evaluationFailed\""},
                          {"VellSiteDatabase", "48\n\"evaluationFailed\""},
                      }));
}

// The steps fail in turn, and the engine is repaired between them to show that a failure is not
// remembered: request 3 succeeds after the failures of 1 and 2.
TEST_F(PageBridgeTest, FrameWorldAndContextFailuresAreNamed) {
  returning(PageScript::SiteSnapshot, "{}");
  engine.failWorldCreation = true;
  send("VellInspectSite", "1\nhttps://a.test/p\nnull");
  engine.failWorldCreation = false;
  engine.failContext = true;
  send("VellInspectSite", "2\nhttps://a.test/p\nnull");
  engine.failContext = false;
  send("VellInspectSite", "3\nhttps://a.test/p\nnull");
  send("VellInspectSite", "4\nhttps://a.test/p\nnull");
  // A frame without a committed URL counts as unavailable, not as moved on, since there is nothing
  // to compare with.
  engine.setCommittedUrl(page, std::nullopt);
  send("VellInspectSite", "5\nhttps://a.test/p\nnull");
  engine.removeMainFrame(page);
  send("VellInspectSite", "6\nhttps://a.test/p\nnull");
  EXPECT_EQ(posted(), (Posted{
                          {"VellSiteSnapshot", "1\n\"worldUnavailable\""},
                          {"VellSiteSnapshot", "2\n\"contextUnavailable\""},
                          {"VellSiteSnapshot", "3\n{}"},
                          {"VellSiteSnapshot", "4\n{}"},
                          {"VellSiteSnapshot", "5\n\"frameUnavailable\""},
                          {"VellSiteSnapshot", "6\n\"frameUnavailable\""},
                      }));
  // One world for the process, made again only after a failure.
  EXPECT_EQ(engine.worldsCreated, 1);
}

// The script's return value is not an answer; the post comes when the reply function is called.
// The reply text carries the request itself and is posted as it stands.
TEST_F(PageBridgeTest, AsynchronousScriptsAnswerThroughTheirReplyFunction) {
  keepingReply(PageScript::StorageCatalog);
  send("VellInspectCatalog", "5\nhttps://a.test/p\nnull");
  // The catalog script gets no payload: request, URL and reply function only.
  EXPECT_EQ(lastArguments, (std::vector<std::string>{"5", kPageUrl, "function () {}"}));
  EXPECT_EQ(posted(), Posted{});
  EXPECT_EQ(FakeEngine::textOf(callReply({"5\n{\"indexedDB\":null,\"cacheStorage\":null}"})), "undefined");
  // Two arguments, a text that does not end in a brace, or one that cannot be
  // converted post nothing.
  callReply({"5\n{}", "extra"});
  // A quoted literal is refused here, although a direct result may end in a quote.
  callReply({"5\n\"sourceChanged\""});
  callReply({""});
  const std::vector<JSValueRef> unconvertible{engine.makeUnconvertible(*replyContext)};
  engine.call(*replyContext, reply, unconvertible);
  // A call from a child frame posts nothing either.
  FakeContext& child = FakeEngine::contextOf(engine.addChildFrame(page));
  // The text would be accepted from the main frame, so the calling frame alone decides.
  engine.call(child, reply, {engine.makeString(child, "5\n{}")});
  // A text beyond 65,535 bytes is cut, and posted only if the cut text ends in a brace.
  callReply({"5\n{" + std::string(65531, 'x') + "}"});
  callReply({"5\n{" + std::string(65532, 'x') + "}"});
  const Posted all = posted();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], (std::pair<std::string, std::string>{"VellSiteCatalog", "5\n{\"indexedDB\":null,\"cacheStorage\":null}"}));
  EXPECT_EQ(all[1].second.size(), 65535u);
}

// These kinds pass the payload as third argument, between the URL and the reply function.
TEST_F(PageBridgeTest, EachAsynchronousKindHasItsArgumentsAndReplyName) {
  struct Row {
    const char* name;
    PageScript script;
    const char* payload;
    const char* replyName;
  };
  const Row rows[] = {
      {"VellRemoveSiteCache", PageScript::CacheRemoval, "{\"previous\":\"5\",\"name\":\"c\"}", "VellSiteCacheRemoval"},
      {"VellControlMedia", PageScript::MediaControl, "pause", "VellMediaResult"},
      {"VellObserveMedia", PageScript::MediaObserver, "null", "VellMediaActivity"},
  };
  for (const Row& row : rows) {
    keepingReply(row.script);
    send(row.name, std::string("9\n") + kPageUrl + "\n" + row.payload);
    EXPECT_EQ(lastArguments, (std::vector<std::string>{"9", kPageUrl, row.payload, "function () {}"})) << row.name;
    callReply({"9\n{\"status\":\"paused\"}"});
    EXPECT_EQ(posted().back(), (std::pair<std::string, std::string>{row.replyName, "9\n{\"status\":\"paused\"}"}));
  }
  // The observer's reply function stays usable for every change.
  callReply({"9\n{\"playing\":1}"});
  callReply({"9\n{\"playing\":0}"});
  // Three answers from the rows and two more from the observer's function, which is still the
  // stored one because its row ran last.
  EXPECT_EQ(posted().size(), 5u);
  // The database script comes in the payload after its JSON argument.
  engine.setFunctionScript("(function (request, url, argument, reply) {})",
                           [this](FakeContext& context, const std::vector<JSValueRef>& arguments) {
                             lastArguments.clear();
                             for (JSValueRef argument : arguments) lastArguments.push_back(FakeEngine::textOf(argument));
                             reply = arguments.back();
                             replyContext = &context;
                             return CallOutcome{nullptr, false};
                           });
  // The first newline in the payload parts the JSON argument from the script, and the script
  // receives the JSON part alone.
  send("VellInspectDatabase", "10\nhttps://a.test/p\n{\"store\":\"s\"}\n(function (request, url, argument, reply) {})");
  EXPECT_EQ(lastArguments, (std::vector<std::string>{"10", kPageUrl, "{\"store\":\"s\"}", "function () {}"}));
  callReply({"10\n{\"records\":[]}"});
  EXPECT_EQ(posted().back(), (std::pair<std::string, std::string>{"VellSiteDatabase", "10\n{\"records\":[]}"}));
}

// The media control double fails in the same way and is answered, which shows that the silence
// belongs to the two kinds and not to the failure.
TEST_F(PageBridgeTest, FailuresOfTheDomOperationsAndTheObserverAreNeverPosted) {
  onScript(PageScript::DomOperations, [](FakeContext&, const std::vector<JSValueRef>&) { return CallOutcome{nullptr, true}; });
  onScript(PageScript::MediaObserver, [](FakeContext&, const std::vector<JSValueRef>&) { return CallOutcome{nullptr, true}; });
  send("VellApplyLuaDOM", "0\nhttps://a.test/p\n{");
  send("VellObserveMedia", "3\nhttps://a.test/p\nnull");
  onScript(PageScript::MediaControl, [](FakeContext&, const std::vector<JSValueRef>&) { return CallOutcome{nullptr, true}; });
  send("VellControlMedia", "4\nhttps://a.test/p\npause");
  // All three scripts ran, so the missing answers do not come from dropped messages.
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(posted(), (Posted{{"VellMediaResult", "4\n\"conversionFailed\""}}));
}

// A message that arrives before the library is loaded is dropped without an answer, not queued:
// request 1 does not appear even after the later binding succeeds.
TEST_F(PageBridgeTest, MessagesWaitForTheScriptEngineLibrary) {
  returning(PageScript::SiteSnapshot, "{}");
  engine.javaScriptCoreLoaded = false;
  // Forgets the names looked up during SetUp, so that the counts below cover messages only.
  engine.lookedUp.clear();
  send("VellInspectSite", "1\nhttps://a.test/p\nnull");
  EXPECT_EQ(posted(), Posted{});
  EXPECT_EQ(engine.lookedUp.size(), 16u);  // 15 engine names, then the first script-engine name
  engine.javaScriptCoreLoaded = true;
  send("VellInspectSite", "2\nhttps://a.test/p\nnull");
  EXPECT_EQ(posted(), (Posted{{"VellSiteSnapshot", "2\n{}"}}));
  // The lookup stops at the first missing name and starts over with the next message: 16 names at
  // first, then all 26, which makes 42.
  EXPECT_EQ(engine.lookedUp.size(), 16u + 26u);
  // Bound once: later messages look nothing up.
  send("VellInspectSite", "3\nhttps://a.test/p\nnull");
  EXPECT_EQ(engine.lookedUp.size(), 16u + 26u);
}

TEST_F(PageBridgeTest, AResultWithANulInsideIsNotPostedCutShort) {
  // Nine bytes with the NUL as the seventh. Cut there, the text would end in a quote and pass the
  // check of the last character, so the NUL has to be noticed separately.
  returning(PageScript::SiteSnapshot, std::string("{\"a\":\"\0\"}", 9));
  send("VellInspectSite", "1\nhttps://a.test/p\nnull");
  EXPECT_EQ(posted(), (Posted{{"VellSiteSnapshot", "1\n\"invalidResult\""}}));
}

}  // namespace
}  // namespace vell
