// The engine binding's decisions that need no engine: viewport geometry,
// inspector placement, the element picker, the policies, the page context
// menu and the texts copied out of the engine.
#include "shell/engine/view_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/download_source.h"

namespace vell {
namespace {

// ---- Texts ------------------------------------------------------------------------------

// An engine copy that cuts at the byte, as a careless copy would.
std::size_t byteCuttingCopy(const std::string& text, char* buffer, std::size_t size) {
  // Copies at most size - 1 bytes and ends them with a NUL. The size must be at least 1, since
  // size - 1 would wrap for 0. The result counts the NUL: 14 bytes of text answer 15.
  const std::size_t count = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), count);
  buffer[count] = '\0';
  return count + 1;
}

// The title is 2 + 170 * 3 = 512 bytes. The copy into 512 bytes keeps 511 of them, which is "ab",
// 169 whole characters and two bytes of the last one. takeCutText has to drop those two bytes,
// leaving 2 + 169 * 3 = 509.
TEST(EngineTexts, CutTitleNeverEndsInsideACharacter) {
  std::string title = "ab";
  for (int i = 0; i < 170; ++i) title += "\xE5\xAD\x97";  // 字
  char buffer[512];
  takeCutText([&](char* out, std::size_t size) { return byteCuttingCopy(title, out, size); }, buffer, sizeof buffer);
  EXPECT_EQ(std::strlen(buffer), 509u);
  EXPECT_EQ(std::string(buffer), title.substr(0, 509));
}

TEST(EngineTexts, AddressNotCopiedWholeIsEmpty) {
  // Holds 15 bytes and the NUL. The buffer is reused for each entry, so the last one also shows
  // that neither its own cut copy nor the text of the entry before stays behind.
  char buffer[16];
  for (const auto& entry : std::vector<std::pair<std::string, std::string>>{
           {"http://a.test/", "http://a.test/"},         // 14 bytes: fits
           {"http://a.test/x", "http://a.test/x"},       // 15 bytes and the NUL: fits exactly
           {"http://a.test/xy", ""},                      // cut by the copy: absent
       }) {
    // The lambdas below capture text. A structured binding could not be captured by a lambda
    // before C++20, so the pair's members get names of their own here.
    const std::string& text = entry.first;
    const std::string& expected = entry.second;
    // The second callback compares the copy with the full address. For the 16-byte entry the copy
    // holds 15 bytes, the comparison fails and the buffer must end up empty, because a shortened
    // address would name another page.
    takeWholeText([&](char* out, std::size_t size) { return byteCuttingCopy(text, out, size); },
                  [&](const char* copied) { return text == copied; }, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), expected) << text;
  }
}

// The search text fits with a byte to spare, or is not reported at all.
TEST(EngineTexts, FindTextIsReportedUpTo1022Bytes) {
  // takeFindText gets no size argument, so the buffer is declared with the rule's own constant.
  char buffer[kFindTextBuffer];
  for (const auto& [length, reported] : std::vector<std::pair<std::size_t, bool>>{
           {1, true}, {1022, true}, {1023, false}, {1024, false}, {3000, false}}) {
    const std::string text(length, 'f');
    takeFindText([&](char* out, std::size_t size) { return byteCuttingCopy(text, out, size); },
                 [&](const char* copied) { return text == copied; }, buffer);
    // A text that is too long gives an empty string, not its first 1022 bytes: 1022 comes back
    // whole and 1023 not at all.
    EXPECT_EQ(std::string(buffer), reported ? text : std::string()) << length;
  }
}

TEST(EngineTexts, ZoomFactorOutsideItsRangeReadsAsOneHundred) {
  EXPECT_EQ(zoomFactorPercent(12.0), 100u);
  EXPECT_EQ(zoomFactorPercent(0.05), 100u);
  EXPECT_EQ(zoomFactorPercent(1.25), 125u);
  EXPECT_EQ(zoomFactorPercent(0.1), 10u);
}

// The reasons are matched by number, 0 to 3, and a number without a word of its own gives
// "unknown", so a caller can log the result without a check.
TEST(EngineTexts, TerminationReasonWords) {
  EXPECT_STREQ(terminationReasonWord(0), "memory_limit");
  EXPECT_STREQ(terminationReasonWord(1), "cpu_limit");
  EXPECT_STREQ(terminationReasonWord(2), "client_request");
  EXPECT_STREQ(terminationReasonWord(3), "crash");
  EXPECT_STREQ(terminationReasonWord(7), "unknown");
}

// ---- Responsive viewport --------------------------------------------------------------------

TEST(ViewportLayout, FitsTheEmulatedSizeBelowTheToolbar) {
  // The space below the toolbar is 500 - 57 - 2 * 12 = 419 high and 600 - 2 * 12 = 576 wide. The
  // height is the tighter side: 419 / 640 = 0.6546875, while 576 / 390 is above 1. The width
  // becomes 390 * 0.6546875 = 255.3, kept as 255, and centring gives (600 - 255) / 2 = 172.5, kept
  // as 172.
  const ViewportLayout layout = layoutViewport({600, 500, 96, 57, 390, 640, 100, true});
  EXPECT_DOUBLE_EQ(layout.zoom, 0.6546875);
  EXPECT_EQ(layout.left, 172);
  EXPECT_EQ(layout.top, 69);
  EXPECT_EQ(layout.width, 255);
  EXPECT_EQ(layout.height, 419);
  // The shown size is worked back from the whole pixels of the view, so it can be one less than
  // the size asked for: 255 / 0.6546875 = 389.5 gives 389. The height divides evenly, 419 /
  // 0.6546875 = 640.
  EXPECT_EQ(layout.shownWidth, 389u);
  EXPECT_EQ(layout.shownHeight, 640u);
  EXPECT_EQ(layout.fitPercent, 65u);
}

TEST(ViewportLayout, WithoutFitTheSizeIsLimitedToTheSpace) {
  // Same host as in the fitted case, but the zoom stays at 1. The width of 390 fits into 576 and
  // is kept, while the height of 640 is cut to the 419 pixels that are there.
  const ViewportLayout layout = layoutViewport({600, 500, 96, 57, 390, 640, 100, false});
  EXPECT_DOUBLE_EQ(layout.zoom, 1.0);
  EXPECT_EQ(layout.width, 390);
  EXPECT_EQ(layout.height, 419);
  EXPECT_EQ(layout.top, 57 + 12);
  EXPECT_EQ(layout.fitPercent, 100u);
}

TEST(ViewportLayout, HighDpiScalesTheMarginAndTheSize) {
  // At 192 DPI an emulated pixel takes two device pixels, so 300 by 200 becomes 600 by 400. The
  // host has room for more, yet the zoom stays at 1.0: fitting shrinks a page but does not enlarge
  // it. The shown width is back in emulated pixels, 600 / 2 = 300.
  const ViewportLayout layout = layoutViewport({1200, 1000, 192, 114, 300, 200, 100, true});
  EXPECT_DOUBLE_EQ(layout.zoom, 1.0);
  EXPECT_EQ(layout.width, 600);
  EXPECT_EQ(layout.height, 400);
  EXPECT_EQ(layout.shownWidth, 300u);
}

TEST(ViewportLayout, ZoomNeverFallsBelowATenth) {
  // Only 100 - 57 - 24 = 19 pixels of height are left, and 19 / 2400 is about 0.008, so the lower
  // limit of 0.1 takes over. The size is only required to be at least one pixel each way, since a
  // view must not become empty or negative in a tiny host.
  const ViewportLayout layout = layoutViewport({100, 100, 96, 57, 2400, 2400, 100, true});
  EXPECT_DOUBLE_EQ(layout.zoom, 0.1);
  EXPECT_GE(layout.width, 1);
  EXPECT_GE(layout.height, 1);
}

// ---- Inspector ------------------------------------------------------------------------------

TEST(InspectorPlacement, NarrowOrLowHostsTakeTheInspectorOut) {
  // The width limit is 500 at 96 DPI and grows with the DPI: 499 is too narrow and 500 is enough,
  // while at 192 DPI even 999 falls short of 1000.
  EXPECT_TRUE(wantsSeparateInspector(1, false, false, true, 499, 96));
  EXPECT_FALSE(wantsSeparateInspector(1, false, false, true, 500, 96));
  EXPECT_TRUE(wantsSeparateInspector(1, false, false, true, 999, 192));
  // From here the host is 2000 wide, so width cannot be the reason. A first argument of 2 takes
  // the inspector out by itself, 0 does so here with the second argument set, and 1 disregards
  // that second argument.
  EXPECT_TRUE(wantsSeparateInspector(2, false, false, true, 2000, 96));
  EXPECT_TRUE(wantsSeparateInspector(0, true, false, true, 2000, 96));
  EXPECT_FALSE(wantsSeparateInspector(1, true, false, true, 2000, 96));
  // With the first argument at 1 and enough width, a set third argument or a cleared fourth one is
  // each enough to take the inspector out.
  EXPECT_TRUE(wantsSeparateInspector(1, false, true, true, 2000, 96));
  EXPECT_TRUE(wantsSeparateInspector(1, false, false, false, 2000, 96));
  // Here the height decides. At 800 wide and 96 DPI the limit lies between 333 and 334.
  EXPECT_TRUE(mustDetachInspector(false, true, 800, 333, 96));
  EXPECT_FALSE(mustDetachInspector(false, true, 800, 334, 96));
}

TEST(ElementPicker, RequestedPickerTurnsOnWhenTheInspectorShows) {
  // The arguments are the state, its deadline, the current time, whether the inspector shows and
  // whether selection is active. While the inspector is not showing, a request stays in state 1
  // and nothing is toggled.
  PickerStep step = tickPicker(1, 6000, 1000, false, false);
  EXPECT_EQ(step.state, 1u);
  EXPECT_FALSE(step.toggleSelection);
  // Once the inspector shows, the toggle is asked for and state 2 waits for selection to become
  // active. The wait gets a new deadline 2,000 ms ahead, 1500 + 2000 = 3500, in place of the
  // request's 6000.
  step = tickPicker(1, 6000, 1500, true, false);
  EXPECT_EQ(step.state, 2u);
  EXPECT_TRUE(step.toggleSelection);
  EXPECT_EQ(step.deadline, 3500u);
  // Selection is reported active, so the wait is over and the state returns to 0.
  step = tickPicker(2, 3500, 1600, true, true);
  EXPECT_EQ(step.state, 0u);
  // The value combines the state with what is really active: a pending request gives 1, and active
  // selection gives 2 even though the state is already back at 0.
  EXPECT_EQ(pickerPropertyValue(1, false), 1u);
  EXPECT_EQ(pickerPropertyValue(0, true), 2u);
  EXPECT_EQ(pickerPropertyValue(0, false), 0u);
}

TEST(ElementPicker, StatesEndAtTheirDeadline) {
  for (std::uint32_t state : {1u, 2u, 3u, 4u}) {
    // The time equals the deadline, which already counts as expired. Without this end a state
    // would wait for good on an inspector that never answers.
    EXPECT_EQ(tickPicker(state, 6000, 6000, false, false).state, 0u) << state;
  }
}

TEST(ElementPicker, EndingWhileTurningOnStopsOnceActive) {
  // Selection was asked for but is not active yet. State 3 remembers the wish to end, and the next
  // tick that sees selection active returns to 0 and sets stopAfter, which tells the caller to
  // stop it then.
  PickerStep step = endPicker(2, 3500, 1600, false);
  EXPECT_EQ(step.state, 3u);
  step = tickPicker(3, 3500, 1700, true, true);
  EXPECT_EQ(step.state, 0u);
  EXPECT_TRUE(step.stopAfter);
  bool changed = false;
  // No state is pending but selection is active, so ending it needs a toggle now. State 4 waits
  // for it to go off, at most until 1700 + 2000 = 3700.
  step = endPicker(0, 0, 1700, true, &changed);
  EXPECT_TRUE(changed);
  EXPECT_TRUE(step.toggleSelection);
  EXPECT_EQ(step.state, 4u);
  EXPECT_EQ(step.deadline, 3700u);
  EXPECT_EQ(tickPicker(4, 3700, 1800, true, false).state, 0u);
  // With nothing pending and nothing active there is nothing to end. changed is still true from
  // the call above, so this also shows that it is written in both cases.
  endPicker(0, 0, 1700, false, &changed);
  EXPECT_FALSE(changed);
  // A request that has not toggled anything yet is simply dropped, with no state to wait in.
  EXPECT_EQ(endPicker(1, 6000, 1700, false).state, 0u);
}

// ---- Policies -------------------------------------------------------------------------------

NavigationFacts webFacts(std::string_view target, std::string_view method = "GET") {
  // Value-initialised, so each fact not set here is false, zero or empty. A test then changes only
  // the facts its case is about.
  NavigationFacts facts{};
  facts.kind = ViewKind::WebPage;
  facts.hasRequest = true;
  facts.method = method;
  facts.target = target;
  facts.mainFrame = true;
  return facts;
}

TEST(NavigationPolicy, WebPages) {
  struct Case {
    const char* name;
    NavigationFacts facts;
    PolicyAnswer answer;
    bool nonGet;
  };
  // Without a request there is no method to look at. The navigation is ignored and still counted
  // as a non-GET event, as the "no request" row expects.
  NavigationFacts noRequest{};
  noRequest.kind = ViewKind::WebPage;
  // The same data address is refused in the main frame and used in a child frame, so the frame
  // alone decides between the two rows.
  NavigationFacts childData = webFacts("data:text/html,x");
  childData.mainFrame = false;
  // Still in the main frame, where a data address is otherwise ignored: the wish to download must
  // be looked at before that rule.
  NavigationFacts dataDownload = webFacts("data:text/plain,x");
  dataDownload.wantsDownload = true;
  const Case cases[] = {
      {"form post", webFacts("https://a.test/post", "POST"), PolicyAnswer::Use, true},
      {"local file", webFacts("file:///C:/x.txt"), PolicyAnswer::Ignore, false},
      {"main-frame data", webFacts("data:text/html,x"), PolicyAnswer::Ignore, false},
      {"child-frame data", childData, PolicyAnswer::Use, false},
      {"data download", dataDownload, PolicyAnswer::Download, false},
      {"blob", webFacts("blob:https://a.test/1"), PolicyAnswer::Use, false},
      {"no request", noRequest, PolicyAnswer::Ignore, true},
      {"vell page", webFacts("vell://plugins/"), PolicyAnswer::Ignore, false},
  };
  for (const Case& c : cases) {
    const NavigationDecision decision = decideNavigation(c.facts);
    EXPECT_EQ(decision.answer, c.answer) << c.name;
    EXPECT_EQ(decision.nonGetEvent, c.nonGet) << c.name;
    EXPECT_FALSE(decision.openInNewTab) << c.name;
  }
}

TEST(NavigationPolicy, AutoplayPoliciesOneToThreeGoWithTheLoad) {
  // 0 and 4 lie just outside the range on either side and must load without policies, as if no
  // autoplay control were set.
  for (std::uint32_t policy = 0; policy <= 4; ++policy) {
    NavigationFacts facts = webFacts("https://a.test/");
    facts.autoplayControl = true;
    facts.autoplayPolicy = policy;
    const NavigationDecision decision = decideNavigation(facts);
    const bool withPolicies = policy >= 1 && policy <= 3;
    EXPECT_EQ(decision.answer, withPolicies ? PolicyAnswer::UseWithPolicies : PolicyAnswer::Use) << policy;
    // The policy number is only checked when the answer carries it; for a plain Use its value is
    // left open.
    if (withPolicies) {
      EXPECT_EQ(decision.autoplayPolicy, policy);
    }
  }
}

TEST(NavigationPolicy, MutedOriginMutesOnceAndNeverUnmutes) {
  NavigationFacts facts = webFacts("https://loud.test/");
  facts.soundControl = true;
  // The origin is muted and the tab is not yet, so the first decision asks for muting. Once the
  // tab is muted, the same facts ask for nothing more.
  facts.originMuted = true;
  EXPECT_TRUE(decideNavigation(facts).muteTab);
  facts.tabMuted = true;
  EXPECT_FALSE(decideNavigation(facts).muteTab);
  // tabMuted is cleared again so that the child frame is the only reason left not to mute: an
  // embedded muted origin must not silence the whole tab.
  facts.mainFrame = false;
  facts.tabMuted = false;
  EXPECT_FALSE(decideNavigation(facts).muteTab);
}

NavigationFacts builtinFacts(std::string_view page, std::string_view target) {
  // mainFrame stays false here, unlike in webFacts, and the answers expected of built-in pages
  // come out without it.
  NavigationFacts facts{};
  facts.kind = ViewKind::BuiltinPage;
  facts.builtinUrl = page;
  facts.hasRequest = true;
  facts.method = "GET";
  facts.target = target;
  facts.docsHost = "docs.test";
  return facts;
}

TEST(NavigationPolicy, MarketPageOpensDocumentationAndPluginLinksInANewTab) {
  struct Case {
    const char* target;
    bool opens;
  };
  // The host must match whole: one letter more or one less is refused, and so is the right host
  // over plain http. Each of these targets is ignored in the market page itself, even when it
  // opens in a new tab.
  for (const Case& c : {Case{"https://docs.test/a", true}, Case{"https://docs.testx/", false},
                        Case{"https://docs.tes/", false}, Case{"vell://plugins/", true},
                        Case{"https://other.test/", false}, Case{"http://docs.test/a", false}}) {
    const NavigationDecision decision = decideNavigation(builtinFacts("vell://market/", c.target));
    EXPECT_EQ(decision.answer, PolicyAnswer::Ignore) << c.target;
    EXPECT_EQ(decision.openInNewTab, c.opens) << c.target;
  }
  // The address has an empty host and the configured host is empty too. A bare comparison would
  // find them equal, so an unset documentation host must be ruled out first.
  NavigationFacts noHost = builtinFacts("vell://market/", "https:///a");
  noHost.docsHost = "";
  EXPECT_FALSE(decideNavigation(noHost).openInNewTab);
  // The page's own address and the blank page are the targets that load in place.
  EXPECT_EQ(decideNavigation(builtinFacts("vell://market/", "vell://market/")).answer, PolicyAnswer::Use);
  EXPECT_EQ(decideNavigation(builtinFacts("vell://market/", "about:blank")).answer, PolicyAnswer::Use);
}

TEST(NavigationPolicy, PluginPagesOpenGestureLinksButNeverData) {
  NavigationFacts facts = builtinFacts("vell://plugin/x/", "https://a.test/");
  facts.pluginPage = true;
  // The target is an ordinary https address; what is lacking is the user's gesture, without which
  // a plugin page could open tabs by itself.
  EXPECT_FALSE(decideNavigation(facts).openInNewTab);
  facts.userGesture = true;
  EXPECT_TRUE(decideNavigation(facts).openInNewTab);
  // Type 5 is refused even with a gesture, while type 0 with the same facts opens the tab.
  facts.navigationType = 5;
  EXPECT_FALSE(decideNavigation(facts).openInNewTab);
  // The type goes back to 0 so that the data address is the only reason for the refusal. The
  // address is restored below in the same way before the method changes.
  facts.navigationType = 0;
  facts.target = "data:text/html,x";
  EXPECT_FALSE(decideNavigation(facts).openInNewTab);
  facts.target = "https://a.test/";
  facts.method = "POST";
  EXPECT_FALSE(decideNavigation(facts).openInNewTab);
}

TEST(NavigationPolicy, LinkDownloadViewTakesOnlyGetOfValidSources) {
  NavigationFacts facts{};
  facts.kind = ViewKind::LinkDownload;
  facts.hasRequest = true;
  facts.method = "GET";
  // The rule gets the verdict on the address as a ready fact, so the target text can stay empty
  // here.
  facts.targetValidSource = true;
  EXPECT_EQ(decideNavigation(facts).answer, PolicyAnswer::Use);
  // A refused navigation must also report the failure, since this view has no page that could show
  // it.
  facts.method = "POST";
  NavigationDecision decision = decideNavigation(facts);
  EXPECT_EQ(decision.answer, PolicyAnswer::Ignore);
  EXPECT_TRUE(decision.linkDownloadFailed);
  facts.hasRequest = false;
  EXPECT_TRUE(decideNavigation(facts).linkDownloadFailed);
}

TEST(ResponsePolicy, AttachmentsAndUnshowableTypesDownload) {
  // The type could be shown, but the attachment mark wins. The next two rows drop the mark, and
  // then whether the type can be shown decides between Download and Use.
  EXPECT_EQ(decideResponse({ViewKind::WebPage, true, true, true, 200, true}).answer, PolicyAnswer::Download);
  EXPECT_EQ(decideResponse({ViewKind::WebPage, true, false, false, 200, true}).answer, PolicyAnswer::Download);
  EXPECT_EQ(decideResponse({ViewKind::WebPage, true, false, true, 200, true}).answer, PolicyAnswer::Use);
  // In a link download view a good answer gives state 1 together with Download. State 4 stands for
  // the answers that are not taken: a type that would be shown as a page, a 404 or no response at
  // all.
  EXPECT_EQ(decideResponse({ViewKind::LinkDownload, true, false, false, 200, true}).linkDownloadState, 1);
  EXPECT_EQ(decideResponse({ViewKind::LinkDownload, true, false, false, 200, true}).answer, PolicyAnswer::Download);
  EXPECT_EQ(decideResponse({ViewKind::LinkDownload, true, false, true, 200, true}).linkDownloadState, 4);
  EXPECT_EQ(decideResponse({ViewKind::LinkDownload, true, false, false, 404, true}).linkDownloadState, 4);
  // The status and type are fine, but the last field says that the source is not valid, which is
  // enough to ignore the response.
  EXPECT_EQ(decideResponse({ViewKind::LinkDownload, true, false, false, 200, false}).answer, PolicyAnswer::Ignore);
  EXPECT_EQ(decideResponse({ViewKind::LinkDownload, false, false, false, 0, false}).linkDownloadState, 4);
}

TEST(DownloadSource, AcceptableAddressesWithoutBackslash) {
  EXPECT_TRUE(isValidDownloadSource("https://a.test/file.zip"));
  // Web address parsers read a backslash in an http or https address as a slash, so the text would
  // not mean the same to each reader.
  EXPECT_FALSE(isValidDownloadSource("https://a.test/dir\\file.zip"));
  EXPECT_FALSE(isValidDownloadSource("ftp://a.test/file.zip"));
  EXPECT_FALSE(isValidDownloadSource("data:text/plain,x"));
  // The prefix has 15 bytes, so the address is 15 + 4081 = 4096 bytes long, which is already too
  // much.
  EXPECT_FALSE(isValidDownloadSource(std::string("https://a.test/") + std::string(4081, 'a')));
  EXPECT_TRUE(isStorableDownloadSource("http://127.0.0.1:8080/download"));
  EXPECT_FALSE(isStorableDownloadSource("http://127.0.0.1\\x/download"));
}

// ---- Context menu ---------------------------------------------------------------------------

struct Emitted {
  MenuEmit what;
  // The position in the proposed menu, not the item's tag: with the tags 1, 2, 3, 0, 8 an index of
  // 4 means the item tagged 8.
  std::size_t index;
};

std::vector<Emitted> walk(const ProposedWalk& facts, const std::vector<std::uint32_t>& tags, bool* changed) {
  std::vector<Emitted> out;
  *changed = walkProposedMenu(facts, tags.data(), tags.size(), [&](MenuEmit what, std::size_t index) {
    // Records each item in the order it is emitted. The answer is true each time, so no test here
    // covers a callback that answers false.
    out.push_back({what, index});
    return true;
  });
  return out;
}

TEST(PageContextMenu, PluginEntryReplacesOpenInNewWindowAndSeparatesTheRest) {
  MenuGenerations menus{};
  startMenuGeneration(menus);
  // The first generation's tags start at this number, and takeMenuChoice reads a chosen tag
  // relative to it.
  EXPECT_EQ(menus.tagBase, 10896u);
  bool changed = false;
  // Tag 1 is left out. A separator comes first, to set the plugin entry apart, then the items at 1
  // and 2, the menu's own separator and the item at 4. The plugin entry itself is not among the
  // emitted items.
  const auto items = walk({true, true, false, false, false}, {1, 2, 3, 0, 8}, &changed);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].what, MenuEmit::Separator);
  EXPECT_EQ(items[1].index, 1u);
  EXPECT_EQ(items[2].index, 2u);
  EXPECT_EQ(items[3].what, MenuEmit::Separator);
  EXPECT_EQ(items[4].index, 4u);
  EXPECT_TRUE(changed);
}

TEST(PageContextMenu, UnchangedMenuKeepsTheProposedOne) {
  // Starts as true so that the expected false can only come from the walk.
  bool changed = true;
  const auto items = walk({false, false, false, false, false}, {2, 0, 8}, &changed);
  EXPECT_EQ(items.size(), 3u);
  EXPECT_FALSE(changed);
  // The separator between two items above was kept without a change. Here one leads and one
  // trails, with nothing to separate, and the walk reports a changed menu.
  walk({false, false, false, false, false}, {0, 2, 0}, &changed);
  EXPECT_TRUE(changed);
}

TEST(PageContextMenu, ReplacementsHappenOnceAndNeedALabel) {
  bool changed = false;
  // Two items tagged 101 give a single replacement. The item tagged 57 disappears because the last
  // flag, which allows its own replacement, is not set.
  auto items = walk({false, false, false, true, false}, {101, 57, 101}, &changed);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].what, MenuEmit::LinkReplacement);
  EXPECT_TRUE(changed);
  // With the last flag set, 57 is replaced instead of dropped, and the item tagged 2 follows it.
  items = walk({false, false, false, true, true}, {57, 2}, &changed);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].what, MenuEmit::InspectReplacement);
}

TEST(PageContextMenu, ChoiceIsUsedOnceAndOnlyFromTheCurrentGeneration) {
  MenuGenerations menus{};
  startMenuGeneration(menus);
  // Marks the first tag of this generation as on offer. The tag after it has no mark and is
  // refused below, although it belongs to the same generation.
  menus.marks[0] = 1;
  menus.pending.tabId = 7;
  LinkMenuContext context{};
  // 9 is not a result expected here, so the zeros checked later must have been written by the
  // successful call.
  std::uint32_t slot = 9;
  std::uint32_t command = 9;
  // A choice from another tab is refused without using up the mark, or the right tab could not
  // succeed two lines further down.
  EXPECT_FALSE(takeMenuChoice(menus, 8, menus.tagBase, context, slot, command));
  EXPECT_FALSE(takeMenuChoice(menus, 7, menus.tagBase + 1, context, slot, command));
  EXPECT_TRUE(takeMenuChoice(menus, 7, menus.tagBase, context, slot, command));
  EXPECT_EQ(context.tabId, 7u);
  EXPECT_EQ(slot, 0u);
  EXPECT_EQ(command, 0u);
  // The same tab and tag again: the first success has spent the choice, so a command cannot run
  // twice.
  EXPECT_FALSE(takeMenuChoice(menus, 7, menus.tagBase, context, slot, command));
  // After 60 more starts the base is back at its first value. Tags come from a range that repeats,
  // so an old tag number does come round again.
  for (int i = 0; i < 60; ++i) startMenuGeneration(menus);
  EXPECT_EQ(menus.tagBase, 10896u);
  EXPECT_EQ(menus.generation, 1u);
}

TEST(PageContextMenu, LabelsAreShownTextWithDoubledAmpersands) {
  char label[32];
  // The escape character turns into a space, hence two spaces before "Share". A single ampersand
  // in a Windows menu marks the access key and is not shown, so it is doubled.
  ASSERT_TRUE(menuLabel("Save & \x1b" "Share", label, sizeof label));
  EXPECT_STREQ(label, "Save &&  Share");
  // Four ampersands double to eight bytes, and with the NUL that makes nine. The label does not
  // fit into 8 and is refused, not cut.
  EXPECT_FALSE(menuLabel("&&&&", label, 8));
}

}  // namespace
}  // namespace vell
