// The bundle's initialisation, page list, rules messages and request filter,
// driven through a fake engine.
#include "bundle/request_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/bundle/fake_engine.h"

namespace vell {
namespace {

using test::FakeEngine;
using test::FakePage;

// Joins one fake engine to one bundle for each test. A test sets the engine up, calls start once,
// then creates pages, posts policies and sends requests; sendRequest returns true when the request
// may go on.
class RequestFilterTest : public ::testing::Test {
 protected:
  void start(std::optional<std::string> rules) {
    // A missing rules text becomes a null initialisation object, which is different from an empty
    // string object.
    bundle.initialize(engine.bundle(), rules ? engine.string(*rules) : nullptr);
  }
  void policy(std::string_view text) { engine.postBundleMessage("VellRequestPolicy", engine.string(text)); }

  void TearDown() override {
    EXPECT_EQ(engine.unreleasedCopies(), 0) << "every URL and string copied out of the engine is released";
  }

  // The engine is declared before the bundle, so it is built first and destroyed last.
  FakeEngine engine;
  RequestFilterBundle bundle{&FakeEngine::lookup};
};

TEST_F(RequestFilterTest, CancelsBlockedHostsAndPathsExceptOnExceptedSites) {
  // A '-' line blocks a host and its subdomains, an '@' line blocks a path prefix on one host, and
  // a '!' line exempts pages of a site.
  start("-x.y\n-z\n@h.y\t/ads\n!s.y\n");
  ASSERT_TRUE(engine.clientInstalled());
  FakePage* page = engine.createPage("https://p.q/");
  ASSERT_TRUE(engine.hasFilterClient(page));
  // The path prefix is compared by bytes and not by segments, so "/ads" also blocks "/adsense".
  for (const char* url : {"https://x.y/a.js", "https://a.b.x.y/", "https://x.y./", "https://foo.z/", "https://h.y/ads",
                          "https://h.y/ads/1.js", "https://h.y/adsense"}) {
    EXPECT_FALSE(engine.sendRequest(page, url)) << url;
  }
  // "nx.y" ends in "x.y" but not at a label boundary, "/img/ads" has the prefix in the wrong
  // place, and a path rule for "h.y" does not reach its subdomain "w.h.y".
  for (const char* url : {"https://nx.y/", "https://h.y/img/ads", "https://w.h.y/ads", "https://p.q/x.png"}) {
    EXPECT_TRUE(engine.sendRequest(page, url)) << url;
  }
  // The exception looks at the page's site and not at the requested host, and "live.s.y" lies
  // under "s.y". It lifts host rules and path rules alike.
  engine.setCommittedUrl(page, "https://live.s.y/");
  EXPECT_TRUE(engine.sendRequest(page, "https://x.y/a.js"));
  EXPECT_TRUE(engine.sendRequest(page, "https://h.y/ads"));
}

TEST_F(RequestFilterTest, TheProvisionalAddressDecidesDuringANavigation) {
  start("-t.y\n!s.y");
  FakePage* page = engine.createPage("https://p.q/");
  // The committed page "p.q" has no exception, so the request passes only if the provisional
  // address is asked first.
  engine.setProvisionalUrl(page, "https://s.y/next");
  EXPECT_TRUE(engine.sendRequest(page, "https://t.y/"));
  // A provisional address without a usable host falls back to the committed one.
  engine.setProvisionalUrl(page, "about:blank");
  EXPECT_FALSE(engine.sendRequest(page, "https://t.y/"));
  engine.setCommittedUrl(page, "https://s.y/");
  EXPECT_TRUE(engine.sendRequest(page, "https://t.y/"));
  // Without a known site, a blocked request is cancelled.
  engine.setProvisionalUrl(page, std::nullopt);
  engine.setCommittedUrl(page, std::nullopt);
  EXPECT_FALSE(engine.sendRequest(page, "https://t.y/"));
  engine.removeMainFrame(page);
  EXPECT_FALSE(engine.sendRequest(page, "https://t.y/"));
  // An unknown site matters only once a rule has matched; an unblocked host still passes.
  EXPECT_TRUE(engine.sendRequest(page, "https://other.y/"));
}

TEST_F(RequestFilterTest, ARejectedPolicyKeepsTheRulesTheEmptyOneClearsThem) {
  start("-x.y");
  FakePage* page = engine.createPage("https://p.q/");
  // The second line feed makes an empty line, which invalidates the whole text. The valid first
  // line is not applied either, so "c.d" stays open.
  policy("-c.d\n\n");
  EXPECT_FALSE(engine.sendRequest(page, "https://x.y/"));
  EXPECT_TRUE(engine.sendRequest(page, "https://c.d/"));
  // Not a string, or another message name: ignored.
  engine.postBundleMessage("VellRequestPolicy", engine.number());
  // An empty policy would clear the rules, so the block that remains shows that the differently
  // cased name was not acted on.
  engine.postBundleMessage("vellrequestpolicy", engine.string(""));
  EXPECT_FALSE(engine.sendRequest(page, "https://x.y/"));
  policy("");
  EXPECT_FALSE(engine.hasFilterClient(page));
  EXPECT_EQ(bundle.rules().blockedCount(), 0u);
}

TEST_F(RequestFilterTest, PoliciesUpTo131071BytesAreAccepted) {
  start("-x.y");
  FakePage* page = engine.createPage("https://p.q/");
  std::string text = "-big.y\n-";
  // The start of the text is 8 bytes, so 131063 more bring it to exactly 131071.
  text += std::string(131071 - text.size(), 'b');
  policy(text);
  EXPECT_TRUE(engine.sendRequest(page, "https://x.y/"));
  EXPECT_FALSE(engine.sendRequest(page, "https://big.y/"));
  // Restoring the old rule makes the next refusal visible: "x.y" must stay blocked and "big.y"
  // open.
  policy("-x.y");
  text += "b";
  policy(text);
  EXPECT_FALSE(engine.sendRequest(page, "https://x.y/"));
  EXPECT_TRUE(engine.sendRequest(page, "https://big.y/"));
  // A text whose worst-case size is beyond the engine bound is not even converted.
  policy(std::string(131073, 'a'));
  EXPECT_FALSE(engine.sendRequest(page, "https://x.y/"));
}

TEST_F(RequestFilterTest, OnlyPagesWithActiveBlockingCarryTheFilterClient) {
  start(std::nullopt);
  FakePage* early = engine.createPage("https://a.y/");
  EXPECT_FALSE(engine.hasFilterClient(early));
  // Exceptions alone have nothing to lift, so they do not bring in the filter client.
  policy("!a.y\n!b.y\n");
  EXPECT_FALSE(engine.hasFilterClient(early));
  // A policy that turns blocking on must also reach pages that already exist.
  policy("@h.y\t/ads");
  EXPECT_TRUE(engine.hasFilterClient(early));
  FakePage* late = engine.createPage("https://b.y/");
  EXPECT_TRUE(engine.hasFilterClient(late));
  // A destroyed page is no longer listed and no longer updated.
  engine.destroyPage(early);
  policy("");
  // The destroyed page keeps the client it had, because the clearing policy no longer visits it.
  EXPECT_TRUE(engine.hasFilterClient(early));
  EXPECT_FALSE(engine.hasFilterClient(late));
  policy("-z");
  EXPECT_TRUE(engine.hasFilterClient(late));
}

TEST_F(RequestFilterTest, RequestsThatCannotBeExaminedPass) {
  start("-y.y\n@h.z\t/a");
  FakePage* page = engine.createPage("https://p.q/");
  const std::string host254 = std::string(250, 'a') + "." + "y.y";
  ASSERT_EQ(host254.size(), 254u);
  EXPECT_FALSE(engine.sendRequestTo(page, host254, "/"));
  // One byte more than the 254 above makes the host too long to examine, so it passes although it
  // ends in the blocked "y.y".
  EXPECT_TRUE(engine.sendRequestTo(page, std::string(251, 'a') + ".y.y", "/"));
  EXPECT_TRUE(engine.sendRequestTo(page, std::nullopt, "/"));
  EXPECT_TRUE(engine.sendRequestTo(page, "", "/"));
  // Dropping the trailing dot leaves an empty host.
  EXPECT_TRUE(engine.sendRequestTo(page, ".", "/"));
  EXPECT_TRUE(engine.sendRequestTo(page, std::string("x\0.y", 4), "/"));
  // Paths: only the host-and-path rules need one.
  EXPECT_FALSE(engine.sendRequestTo(page, "h.z", "/a" + std::string(2044, 'x')));
  EXPECT_TRUE(engine.sendRequestTo(page, "h.z", "/a" + std::string(2045, 'x')));
  EXPECT_TRUE(engine.sendRequestTo(page, "h.z", std::nullopt));
  // A host rule decides without the path, so its length of 3001 bytes does not matter.
  EXPECT_FALSE(engine.sendRequestTo(page, "a.y.y", "/" + std::string(3000, 'x')));
}

TEST_F(RequestFilterTest, AMissingEngineFunctionLeavesTheBundleInert) {
  // The missing name must be set before start, since initialisation looks the functions up.
  engine.missingNames = {"WKURLCopyPath"};
  start("-x.y");
  EXPECT_FALSE(bundle.active());
  EXPECT_FALSE(engine.clientInstalled());
  // The rules passed to start are not taken over when the binding fails.
  EXPECT_EQ(bundle.rules().blockedCount(), 0u);
  // The names are tried in order and the first missing one ends the binding.
  ASSERT_EQ(engine.lookedUp.size(), 10u);
  EXPECT_EQ(engine.lookedUp.front(), "WKRetain");
  EXPECT_EQ(engine.lookedUp.back(), "WKURLCopyPath");
}

TEST_F(RequestFilterTest, WithoutTheEngineLibraryNothingIsInstalled) {
  engine.webKitLoaded = false;
  start("-x.y");
  EXPECT_FALSE(engine.clientInstalled());
}

TEST_F(RequestFilterTest, InitialisationDataThatIsNotAStringStillInstallsTheClient) {
  bundle.initialize(engine.bundle(), engine.number());
  EXPECT_TRUE(engine.clientInstalled());
  EXPECT_FALSE(bundle.rules().blockingActive());
  // Only the first initialisation acts.
  bundle.initialize(engine.bundle(), engine.string("-x.y"));
  EXPECT_FALSE(bundle.rules().blockingActive());
}

}  // namespace
}  // namespace vell
