// Page filtering against real rules and settings files, with a recording
// engine binding; every rules text that is sent must parse as the bundle
// reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bundle/request_rules.h"
#include "file_test_support.h"
#include "plugin_slots_support.h"
#include "profile/page_filtering.h"
#include "profile/plugin_settings.h"
#include "profile_test_support.h"

namespace vell {
namespace {

using testing::readFile;
using testing::writeFile;

// Copies both texts, so they can be checked after the caller's buffers are gone. A call is
// recorded even when accept is false, so refused calls count as well.
class RecordingEngine : public RequestPolicyTarget {
 public:
  struct Call {
    std::string rules;
    std::string script;
  };
  bool setRequestPolicy(const char* rules, const char* script) override {
    calls.push_back({rules, script});
    return accept;
  }
  std::vector<Call> calls;
  bool accept = true;
};

// Mixes all three line endings, a lone carriage return included, with blanks around lines, a
// comment and a blank line. What remains is one "-" rule, two "+" rules and one "@" rule.
const std::string kAcceptanceRules =
    "# c\r\n\t-ads.test  \r\n+news.test\t.banner\r@track.test\t/pixel\n   \n+news.test\t#promo > div\n";

// Counts of the rule kinds as the request filter bundle reads the text.
struct RuleCounts {
  std::size_t blocked, paths, exceptions;
  bool operator==(const RuleCounts&) const = default;
};
// A text that does not parse marks the test as failed and counts as all zeros.
RuleCounts bundleCounts(const std::string& text) {
  auto rules = parseRequestRulesText(text);
  EXPECT_TRUE(rules) << text;
  if (!rules) return {};
  return {rules->blockedCount(), rules->pathRuleCount(), rules->exceptionCount()};
}

class PageFilteringTest : public testing::ProfileFolderTest {
 protected:
  void SetUp() override {
    ProfileFolderTest::SetUp();
    pluginFolder = fileInProfile("acme");
    std::filesystem::create_directories(pluginFolder);
    entryPath = pluginFolder + kPathSeparator + "acme.exe";
    // This plug-in takes slot 0, which later tests address by index.
    testing::addPluginSlot(plugins, "acme.filter", {Permission::NetworkFilter}, "list.rules", entryPath);
    // The context points at the fixture's members. Tests therefore start over by assigning a new
    // value to binding, which the context sees at once.
    context = PageFilterContext{&binding, &plugins, &testing::platformFileAccess(), &engine, &stores};
  }

  void writeRules(const std::string& text) { writeFile(pluginFolder + kPathSeparator + "list.rules", text); }
  std::string settingsPath(std::string_view id) {
    char path[4096];
    EXPECT_TRUE(pluginSettingsPath(stores, id, path));
    return path;
  }
  void writeSettings(const std::string& text) { writeFile(settingsPath("acme.filter"), text); }
  std::string settingsText() { return readFile(settingsPath("acme.filter")); }
  void bind() { applyRequestFilterPlugin(context, findRequestFilterPlugin(plugins)); }
  // enabled is the wanted state of filtering on the site: false pauses it, true resumes it.
  Status pause(std::string_view id, std::string_view host, bool enabled = false) {
    Arena arena;
    return setFilterSitePaused(arena, context, id, FilterSiteParams{host, enabled});
  }

  PluginTable plugins{};
  ElementHidingBinding binding;
  RecordingEngine engine;
  PageFilterContext context;
  std::string pluginFolder;
  std::string entryPath;
};

// One rules file is split in two. The "-" and "@" lines go to the engine as request rules,
// followed by a "!" line for each paused host. The "+" lines become the first JSON argument of the
// script, and the paused hosts the second.
TEST_F(PageFilteringTest, BindingSendsTheRequestRulesAndTheScript) {
  writeRules(kAcceptanceRules);
  writeSettings(R"({"pausedSites":["quiet.test"]})");
  bind();
  ASSERT_EQ(engine.calls.size(), 1u);
  EXPECT_EQ(engine.calls[0].rules, "-ads.test\n@track.test\t/pixel\n!quiet.test\n");
  const std::string tail =
      R"(([{"host":"news.test","selector":".banner"},{"host":"news.test","selector":"#promo > div"}],["quiet.test"]);)";
  EXPECT_TRUE(engine.calls[0].script.ends_with(tail)) << engine.calls[0].script;
  // The script is the function text with its call appended directly, so nothing may stand between
  // the two.
  EXPECT_EQ(engine.calls[0].script, std::string(elementHidingFunctionText()) + tail);
  EXPECT_EQ(binding.present, 1);
  EXPECT_EQ(binding.active, 1);
  EXPECT_FALSE(isRequestFilterGateClosed(binding));
  EXPECT_EQ(bundleCounts(engine.calls[0].rules), (RuleCounts{1, 1, 1}));
}

// No good line survives a bad one: the first case has a valid "-" rule and still sends nothing.
// That case also shows that "!" lines, which the sent text does use, are refused in a file. A file
// without any rule is refused too.
TEST_F(PageFilteringTest, OneBadLineOrAnOversizedFileRejectsTheWholeFile) {
  std::string many;
  // 129 element hiding rules are too many, though each is valid by itself.
  for (int i = 0; i < 129; ++i) many += "+news.test\t.a" + std::to_string(i) + "\n";
  const std::string cases[] = {
      "-ads.test\n!x.test\n",
      "+news.test .banner\n",
      "+news.test\t.a;b\n",
      many,
      "@h.test\t/a?b\n",
      "-ads.test\n" + std::string(131072 - 10, '#'),
      "# only comments\n",
      "",
      "-Ads.test\n",
      "+news.test\t" + std::string(257, 'a') + "\n",
      "@h.test\t" + std::string(1, '/') + std::string(1024, 'a') + "\n",
      "@h.test\tpath\n",
      "@h.test\t/a b\n",
      "1abc\n",
  };
  for (const std::string& text : cases) {
    writeRules(text);
    // Each case needs a fresh binding and an empty call list, or the state of the previous case
    // could pass for its result.
    binding = ElementHidingBinding{};
    engine.calls.clear();
    bind();
    EXPECT_TRUE(engine.calls.empty()) << text.substr(0, 40);
    // The plug-in stays bound although its rules are refused. That combination, present but not
    // active, is what closes the gate.
    EXPECT_EQ(binding.present, 1);
    EXPECT_EQ(binding.active, 0);
    EXPECT_TRUE(isRequestFilterGateClosed(binding));
    Arena arena;
    // Binding returns nothing, so the file is loaded once more directly to see the reason.
    auto rules = loadElementHidingRules(arena, *context.files, binding, {});
    ASSERT_FALSE(rules);
    EXPECT_EQ(rules.error(), Error::InvalidRules);
  }
}

TEST_F(PageFilteringTest, TheRulesTextLimitCountsThePausedHosts) {
  writeSettings(R"({"pausedSites":["quiet.test"]})");
  // Builds a file of exactly 131071 bytes, the longest accepted, that ends in a comment of
  // commentBytes bytes. Comments are not sent, so a shorter comment leaves more request text while
  // the file size stays the same.
  auto fileOf = [](std::size_t commentBytes) {
    std::string text;
    // The request lines must fill this many bytes. Each line of the loop has 17, and the number in
    // it grows with the text, so no host repeats. The loop stops with 40 to 56 bytes left, which
    // keeps the host label of the closing line within 63 letters.
    const std::size_t target = 131071 - commentBytes;
    while (text.size() + 17 + 40 <= target) text += "-a" + std::to_string(100000000 + text.size()).substr(0, 9) + ".test\n";
    // One line of the right length ends the request lines exactly.
    std::size_t left = target - text.size();
    // One dash, left - 7 letters and the 6 bytes of ".test\n" add up to left.
    text += "-" + std::string(left - 7, 'b') + ".test\n";
    text += "#" + std::string(commentBytes - 2, 'c') + "\n";
    return text;
  };
  std::string passing = fileOf(13);
  ASSERT_EQ(passing.size(), 131071u);
  writeRules(passing);
  bind();
  ASSERT_EQ(engine.calls.size(), 1u);
  // 131071 - 13 = 131058 bytes of request lines plus the 12 of "!quiet.test\n" give 131070.
  EXPECT_EQ(engine.calls[0].rules.size(), 131070u);
  EXPECT_TRUE(engine.calls[0].rules.ends_with("\n!quiet.test\n"));
  // Without "+" rules there is no script, even though a site is paused.
  EXPECT_TRUE(engine.calls[0].script.empty());
  EXPECT_EQ(bundleCounts(engine.calls[0].rules).exceptions, 1u);

  // One comment byte fewer makes the text to send 131071 bytes, one too many. The file is no
  // longer than before, so only the added paused host takes it over the limit.
  writeRules(fileOf(12));
  binding = ElementHidingBinding{};
  bind();
  EXPECT_EQ(engine.calls.size(), 1u);
  EXPECT_EQ(binding.active, 0);
}

// The engine is still called when the file has no request rules, as the paused hosts alone make up
// a rules text.
TEST_F(PageFilteringTest, ElementHidingRulesAloneSendOnlyThePausedSites) {
  writeRules("+news.test\t.banner\n");
  writeSettings(R"({"pausedSites":["quiet.test"],"other":1})");
  bind();
  ASSERT_EQ(engine.calls.size(), 1u);
  EXPECT_EQ(engine.calls[0].rules, "!quiet.test\n");
  EXPECT_TRUE(engine.calls[0].script.ends_with(R"(([{"host":"news.test","selector":".banner"}],["quiet.test"]);)"));
  ASSERT_TRUE(pause("acme.filter", "a.test"));
  EXPECT_EQ(settingsText(), R"({"pausedSites":["quiet.test","a.test"],"other":1})") << "other members keep their place";
}

TEST_F(PageFilteringTest, TheFirstCandidateIsBoundAndUnbindingClears) {
  // This plug-in qualifies as well, so the slot order decides which one is bound.
  std::size_t second = testing::addPluginSlot(plugins, "zeta.filter", {Permission::NetworkFilter}, "z.rules", entryPath);
  writeRules("-ads.test\n");
  bind();
  EXPECT_EQ(binding.pluginId, "acme.filter");
  plugins.slots[0].enabled = 0;
  plugins.slots[second].enabled = 0;
  // With both plug-ins disabled none is found, and binding that empty result sends two empty texts
  // to clear what the engine holds.
  bind();
  ASSERT_EQ(engine.calls.size(), 2u);
  EXPECT_EQ(engine.calls[1].rules, "");
  EXPECT_EQ(engine.calls[1].script, "");
  EXPECT_EQ(binding.present, 0);
  bind();
  EXPECT_EQ(engine.calls.size(), 2u) << "nothing bound before or after: nothing sent";

  // A plug-in without a rules file or without the grant is passed over.
  plugins.slots[0].enabled = 1;
  plugins.slots[0].rulesFile[0] = '\0';
  plugins.slots[second].enabled = 1;
  // Slot 0 now lacks a rules file name and the second slot lacks the grant, so neither qualifies
  // although both are enabled.
  plugins.slots[second].grantedMask = 0;
  EXPECT_EQ(findRequestFilterPlugin(plugins).present, 0);
}

TEST_F(PageFilteringTest, PausingASiteStoresItAndReportsInheritance) {
  writeRules(kAcceptanceRules);
  writeSettings(R"({"pausedSites":["quiet.test"]})");
  bind();
  // The host is trimmed and lower-cased before it is stored. A host whose parent is already paused
  // still gets its own entry.
  ASSERT_TRUE(pause("acme.filter", " Shop.Quiet.TEST "));
  EXPECT_EQ(settingsText(), R"({"pausedSites":["quiet.test","shop.quiet.test"]})");
  EXPECT_EQ(engine.calls.back().rules, "-ads.test\n@track.test\t/pixel\n!quiet.test\n!shop.quiet.test\n");
  EXPECT_TRUE(engine.calls.back().script.ends_with(R"(],["quiet.test","shop.quiet.test"]);)"));

  Arena arena;
  // Both quiet.test and shop.quiet.test cover this host, and the closer one is reported.
  auto status = activeFilterHost(arena, context, "https://a.shop.quiet.test/x");
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->found);
  EXPECT_EQ(status->state, FilterSiteState::Inherited);
  EXPECT_EQ(status->pausedBy, "shop.quiet.test") << "the longest paused parent";
  EXPECT_EQ(status->host, "a.shop.quiet.test");
  // Upper case and the trailing dot are removed before the lookup. The host has its own entry
  // here, but quiet.test above it is paused too.
  auto listed = activeFilterHost(arena, context, "http://SHOP.quiet.test./");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->state, FilterSiteState::Inherited) << "a paused parent wins over the host's own entry";
  auto own = activeFilterHost(arena, context, "https://quiet.test/");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->state, FilterSiteState::Paused);
  // Escapes in the host are decoded first: %65 is "e", which gives news.test.
  auto encoded = activeFilterHost(arena, context, "https://n%65ws.test/");
  ASSERT_TRUE(encoded);
  EXPECT_EQ(encoded->host, "news.test");
  EXPECT_EQ(encoded->state, FilterSiteState::Filtering);
  // An address without a usable host name is not an error. The call succeeds with found unset.
  for (const char* address : {"https://[::1]/", "not an address", "https://a_b.test/"}) {
    auto none = activeFilterHost(arena, context, address);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->found) << address;
  }

  // Resuming removes it; the rules follow.
  ASSERT_TRUE(pause("acme.filter", "shop.quiet.test", true));
  // Only the host's own entry goes. It remains paused through quiet.test, which is still in the
  // list and in the rules.
  EXPECT_EQ(settingsText(), R"({"pausedSites":["quiet.test"]})");
  EXPECT_EQ(engine.calls.back().rules, "-ads.test\n@track.test\t/pixel\n!quiet.test\n");
}

// The settings are read from disk at each call, so the texts written directly below take effect
// without binding again.
TEST_F(PageFilteringTest, OnlyTheBoundPluginChangesItsListWithinTheLimit) {
  writeRules(kAcceptanceRules);
  bind();
  testing::addPluginSlot(plugins, "other.filter", {Permission::NetworkFilter}, "o.rules", entryPath);
  Status other = pause("other.filter", "x.test");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), Error::NotSelected);
  Status invalid = pause("acme.filter", "bad_host.test");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error(), Error::InvalidHost);

  std::string hosts;
  // 32 hosts fill the list. One more is refused before the engine is called or the file is
  // written, whereas a listed host needs no new place.
  for (int i = 0; i < 32; ++i) hosts += std::string(i ? "," : "") + "\"h" + std::to_string(i) + ".test\"";
  std::string full = "{\"pausedSites\":[" + hosts + "]}";
  writeSettings(full);
  std::size_t calls = engine.calls.size();
  Status limit = pause("acme.filter", "x.test");
  ASSERT_FALSE(limit);
  EXPECT_EQ(limit.error(), Error::LimitExceeded);
  EXPECT_EQ(settingsText(), full);
  EXPECT_EQ(engine.calls.size(), calls);
  EXPECT_TRUE(pause("acme.filter", "h3.test")) << "pausing a listed host changes nothing but succeeds";

  Arena arena;
  auto status = getFilterStatus(arena, context, "acme.filter");
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->preferred);
  EXPECT_TRUE(status->active);
  EXPECT_EQ(status->exceptions.count, 32u);
  auto otherStatus = getFilterStatus(arena, context, "other.filter");
  ASSERT_TRUE(otherStatus);
  EXPECT_FALSE(otherStatus->preferred);

  // A pausedSites value of the wrong type is an error for reading and for pausing. It is not taken
  // as an empty list, which a save would then write over it.
  writeSettings(R"({"pausedSites":"x.test"})");
  auto broken = getFilterStatus(arena, context, "acme.filter");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), Error::InvalidRules);
  EXPECT_EQ(pause("acme.filter", "x.test").error(), Error::InvalidRules);
}

// The order is engine first, file second. When the save fails, the old rules must be sent again,
// or the engine would go on filtering by a list that was never stored.
TEST_F(PageFilteringTest, AFailedSaveSendsTheOldRulesBack) {
  writeRules("-ads.test\n");
  // The settings come to 9 + 4066 + 19 = 4094 bytes, which can still be read. The new entry
  // "quiet.test" adds 12 with its quotes and makes the file too large to save.
  std::string padding(4096 - 30, 'p');
  std::string settings = R"({"note":")" + padding + R"(","pausedSites":[]})";
  writeSettings(settings);
  bind();
  Status saved = pause("acme.filter", "quiet.test");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), Error::TooLarge);
  EXPECT_EQ(settingsText(), settings);
  // The three calls are the binding, the attempt with the new host and the return to the old
  // rules. Stopping here on fewer keeps the index below in range.
  ASSERT_GE(engine.calls.size(), 3u);
  EXPECT_EQ(engine.calls[engine.calls.size() - 2].rules, "-ads.test\n!quiet.test\n");
  EXPECT_EQ(engine.calls.back().rules, "-ads.test\n");

  engine.accept = false;
  Status refused = pause("acme.filter", "a.test");
  // The same save would again be too large, so getting IOError shows that the engine's refusal
  // ends the call before the save is tried.
  EXPECT_EQ(refused.error(), Error::IOError);
  EXPECT_EQ(settingsText(), settings);
}

// An empty error marks the one case that must pass, and it shows that the order of the two members
// does not matter. Each other case breaks one rule: a missing member, an extra one, a wrong type,
// or a value that is not an object.
TEST_F(PageFilteringTest, SiteParamsAreExactlyHostAndEnabled) {
  struct Case {
    const char* json;
    std::optional<Error> error;
  };
  const Case cases[] = {
      {R"({"enabled":false,"host":"a.test"})", std::nullopt},
      {R"({"host":"a.test"})", Error::MissingField},
      {R"({"host":"a.test","enabled":true,"x":1})", Error::UnknownField},
      {R"({"host":1,"enabled":true})", Error::UnexpectedToken},
      {R"([1])", Error::InvalidParams},
  };
  for (const Case& c : cases) {
    // The parsed value lives in this arena, so the arena has to outlast the checks on params.
    Arena arena;
    auto value = json::parse(c.json, arena);
    ASSERT_TRUE(value);
    auto params = parseFilterSiteParams(**value);
    if (!c.error) {
      ASSERT_TRUE(params) << c.json;
      EXPECT_EQ(params->host, "a.test");
      EXPECT_FALSE(params->enabled);
    } else {
      ASSERT_FALSE(params) << c.json;
      EXPECT_EQ(params.error(), *c.error) << c.json;
    }
  }
}

#ifndef _WIN32
// The target holds a rule that is accepted in a regular file, so the link itself is the reason for
// the refusal.
TEST_F(PageFilteringTest, ALinkedRulesFileIsRefused) {
  writeFile(fileInProfile("elsewhere.rules"), "-ads.test\n");
  std::filesystem::create_symlink(fileInProfile("elsewhere.rules"), pluginFolder + "/list.rules");
  bind();
  EXPECT_TRUE(engine.calls.empty());
  EXPECT_EQ(binding.active, 0);
}
#endif

}  // namespace
}  // namespace vell
