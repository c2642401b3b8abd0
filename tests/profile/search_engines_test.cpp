/*
 * Follows a search configuration from its JSON request to the address built from typed text. set()
 * parses a request and passes it to setSearchConfig, which validates it, saves it to the search
 * plug-in's settings file and updates the SearchConfig that search() reads. Malformed requests
 * fail in parseSearchConfig with an Error, while well-formed ones that break a rule come back as a
 * SearchConfigResult. Other tests load the stored file into a configuration, as the start-up does,
 * or make the write fail.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/text.h"
#include "file_test_support.h"
#include "profile/plugin_settings.h"
#include "profile/search_engines.h"
#include "profile_test_support.h"

namespace vell {
namespace {

class SearchEnginesTest : public testing::ProfileFolderTest {
 protected:
  const json::Value& parse(const std::string& text) {
    auto value = json::parse(text, arena);
    EXPECT_TRUE(value) << text;
    return **value;
  }

  // The request must parse, so this helper suits validation cases and not parse errors. The
  // Unavailable returned after a failed parse only ends the call, as the expectation has already
  // failed the test.
  SearchConfigResult set(const std::string& text) {
    const json::Value& params = parse(text);
    auto request = parseSearchConfig(arena, params);
    EXPECT_TRUE(request) << text;
    if (!request) return SearchConfigResult::Unavailable;
    return setSearchConfig(config, stores, arena, files, *request, params);
  }

  std::string search(const std::string& text, bool useConfiguration = true) {
    char out[kSearchUrlCapacity];
    auto length = buildSearchUrl(config, text, out, useConfiguration);
    return length ? std::string(out, *length) : std::string("<none>");
  }

  static std::string engine(const std::string& alias, const std::string& templateText, const std::string& name = "N") {
    return R"({"alias":")" + alias + R"(","name":")" + name + R"(","template":")" + templateText + R"("})";
  }

  Arena arena;
  FileAccess& files = posixFileAccess();
  // Refers to the entry in the fixture's tables, so set() and search() work on the same object.
  SearchConfig& config = tables.search;
};

TEST_F(SearchEnginesTest, CustomAliasSearchWithTheConfigurationInUse) {
  ASSERT_EQ(set(R"({"custom":[)" + engine("wiki", "https://wiki.example/w?search={query}&x=1") + "]}"),
            SearchConfigResult::Saved);
  // The alias matches without regard to case. Only "a b" replaces {query}, with the space as %20,
  // and the rest of the template stays behind it.
  EXPECT_EQ(search("@WIKI a b"), "https://wiki.example/w?search=a%20b&x=1");
  // Without the configuration the alias is unknown, so the whole text is searched with the
  // built-in default, its @ written as %40.
  EXPECT_EQ(search("@WIKI a b", false), "https://" VELL_TEST_SEARCH_HOST_G "/search?q=%40WIKI%20a%20b");
}

TEST_F(SearchEnginesTest, AliasTyping) {
  // Spaces after the alias and at the end are dropped, while the one between the words is kept.
  EXPECT_EQ(search("@b  several words "), "https://" VELL_TEST_SEARCH_HOST_B "/search?q=several%20words");
  // With no space after it, "@b" is ordinary text to search for. Followed by spaces alone, as in
  // the next line, it selects an engine with nothing to search, and no address results.
  EXPECT_EQ(search("@b"), "https://" VELL_TEST_SEARCH_HOST_G "/search?q=%40b");
  EXPECT_EQ(search("@b   "), "<none>");
  EXPECT_EQ(search("@nope x"), "https://" VELL_TEST_SEARCH_HOST_G "/search?q=%40nope%20x");
  // Each byte of the UTF-8 character is encoded separately, while letters and ~ _ . - pass
  // unchanged.
  EXPECT_EQ(search("\xE4\xB8\xAD~a_b.c-d"), "https://" VELL_TEST_SEARCH_HOST_G "/search?q=%E4%B8%AD~a_b.c-d");
}

TEST_F(SearchEnginesTest, AddressesThatDoNotFitGiveNone) {
  std::string prefix = "https://" VELL_TEST_SEARCH_HOST_G "/search?q=";
  // One byte of the buffer is kept for the terminator. With room letters the address has exactly
  // kSearchUrlCapacity - 1 characters; one more letter must give no address, not a cut one.
  std::size_t room = kSearchUrlCapacity - 1 - prefix.size();
  EXPECT_EQ(search(std::string(room, 'a'), false).size(), kSearchUrlCapacity - 1);
  EXPECT_EQ(search(std::string(room + 1, 'a'), false), "<none>");
  EXPECT_EQ(search(std::string(room / 3 + 1, ' '), false), "<none>");
}

TEST_F(SearchEnginesTest, ValidationResultsInOrder) {
  // Here custom is the inside of the JSON array, so one case can hold two engines joined by a
  // comma.
  struct Case {
    std::string custom;
    SearchConfigResult result;
  };
  const std::string good = "https://s.example/?q={query}";
  // An alias must be well formed before it is compared with others: "B" is InvalidAlias for its
  // capital, while "ddg" is fine in form but already built in. A template has to use https, in
  // either case, with a host, no user name and a usable port; 0 and 70000 are refused. {query}
  // must appear exactly once, as the value of a parameter after the question mark, so "?{query}"
  // fails and "?a=1&q={query}" is saved.
  const Case cases[] = {
      {engine("Wiki", good), SearchConfigResult::InvalidAlias},
      {engine("-w", good), SearchConfigResult::InvalidAlias},
      {engine(std::string(17, 'a'), good), SearchConfigResult::InvalidAlias},
      {engine("B", good), SearchConfigResult::InvalidAlias},
      {engine("ddg", good), SearchConfigResult::DuplicateAlias},
      {engine("w", good) + "," + engine("w", good), SearchConfigResult::DuplicateAlias},
      {engine("w", good, "   "), SearchConfigResult::InvalidName},
      {engine("w", good, std::string(65, 'n')), SearchConfigResult::InvalidName},
      {engine("w", good, "a\\u0001"), SearchConfigResult::InvalidName},
      {engine("w", "HTTPS://s.example/?q={query}"), SearchConfigResult::Saved},
      {engine("w", "https://s.example/?q= {query}"), SearchConfigResult::InvalidTemplate},
      {engine("w", "https://s.example/?q={query}#f"), SearchConfigResult::InvalidTemplate},
      {engine("w", "https://s.example/?q={query}{query}"), SearchConfigResult::InvalidTemplate},
      {engine("w", "https://s.example/{query}?q=1"), SearchConfigResult::InvalidTemplate},
      {engine("w", "https://s.example/?{query}"), SearchConfigResult::InvalidTemplate},
      {engine("w", "https://s.example/?a=1&{query}"), SearchConfigResult::InvalidTemplate},
      {engine("w", "http://s.example/?q={query}"), SearchConfigResult::InvalidTemplate},
      {engine("w", "https://u@s.example/?q={query}"), SearchConfigResult::InvalidTemplate},
      {engine("w", "https://s.example:0/?q={query}"), SearchConfigResult::InvalidTemplate},
      {engine("w", "https://s.example:70000/?q={query}"), SearchConfigResult::InvalidTemplate},
      {engine("w", "https:///?q={query}"), SearchConfigResult::InvalidTemplate},
      {engine("w", "https://s.example/?a=1&q={query}"), SearchConfigResult::Saved},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(set(R"({"custom":[)" + c.custom + "]}"), c.result) << c.custom;
  }
  // Each of the six engines also has a bad alias and template, so TooMany shows that the count is
  // checked before any entry.
  std::string six;
  for (int i = 0; i < 6; ++i) six += std::string(i ? "," : "") + engine("Bad", "x");
  EXPECT_EQ(set(R"({"custom":[)" + six + "]}"), SearchConfigResult::TooMany);
  EXPECT_EQ(set(R"({"preferred":"nope"})"), SearchConfigResult::InvalidDefault);
  EXPECT_EQ(set(R"({"preferred":"BD"})"), SearchConfigResult::InvalidDefault);
}

TEST_F(SearchEnginesTest, ParseErrors) {
  // A value of the wrong type gives UnexpectedToken, a key that is not known UnknownField, and an
  // engine lacking one of its keys MissingField.
  EXPECT_EQ(parseSearchConfig(arena, parse("[]")).error(), Error::UnexpectedToken);
  EXPECT_EQ(parseSearchConfig(arena, parse(R"({"custom":{}})")).error(), Error::UnexpectedToken);
  EXPECT_EQ(parseSearchConfig(arena, parse(R"({"custom":[1]})")).error(), Error::UnexpectedToken);
  EXPECT_EQ(parseSearchConfig(arena, parse(R"({"custom":[{"alias":1,"name":"n","template":"t"}]})")).error(),
            Error::UnexpectedToken);
  EXPECT_EQ(parseSearchConfig(arena, parse(R"({"suggestHistory":"yes"})")).error(), Error::UnexpectedToken);
  EXPECT_EQ(parseSearchConfig(arena, parse(R"({"other":1})")).error(), Error::UnknownField);
  EXPECT_EQ(parseSearchConfig(arena, parse(R"({"custom":[{"alias":"a","name":"n","template":"t","x":1}]})")).error(),
            Error::UnknownField);
  EXPECT_EQ(parseSearchConfig(arena, parse(R"({"custom":[{"alias":"a","name":"n"}]})")).error(), Error::MissingField);
  // A null switch is accepted where the string "yes" was not, and a missing preferred engine
  // becomes "g".
  auto defaults = parseSearchConfig(arena, parse(R"({"suggestHistory":null})"));
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->preferred, "g");
  EXPECT_FALSE(defaults->suggestHistory);
}

TEST_F(SearchEnginesTest, SetConfigStoresTheEffectiveSwitchesAndTheStartUpReadsThemBack) {
  ASSERT_EQ(set(R"({"suggestHistory":false})"), SearchConfigResult::Saved);
  // This request leaves out suggestHistory, which the one before turned off. The file must still
  // spell it out as false.
  ASSERT_EQ(set(R"({"preferred":"ddg","custom":[)" + engine("w", "https://w.example/?q={query}") +
                R"(],"suggestBookmarks":false})"),
            SearchConfigResult::Saved);
  char path[4096];
  ASSERT_TRUE(pluginSettingsPath(stores, kSearchPluginId, path));
  // Compared as exact text, so the order of the keys and the absence of spaces count too.
  EXPECT_EQ(testing::readFile(path),
            R"({"preferred":"ddg","custom":[{"alias":"w","name":"N","template":"https://w.example/?q={query}"}],)"
            R"("suggestBookmarks":false,"suggestHistory":false})");
  EXPECT_EQ(search("x y"), "https://" VELL_TEST_SEARCH_HOST_DDG "/?q=x%20y");

  // A new object, so whatever it holds after loading can only have come from the file.
  SearchConfig loaded;
  loadSearchConfig(loaded, stores, arena, files);
  EXPECT_EQ(fieldText(loaded.preferred), "ddg");
  EXPECT_EQ(loaded.customCount, 1u);
  EXPECT_FALSE(loaded.suggestHistory);
  EXPECT_FALSE(loaded.suggestBookmarks);
  // The caller supplies room for the largest number of custom engines, and the view covers just
  // the part in use, here one. The array must stay in scope while the view is read.
  SearchEngineText engines[kCustomEngineLimit];
  SearchConfigRequest view = getSearchConfig(loaded, engines);
  EXPECT_EQ(view.preferred, "ddg");
  ASSERT_EQ(view.engines.size(), 1u);
  EXPECT_EQ(view.engines[0].alias, "w");

  char buffer[512];
  json::Writer writer(buffer, sizeof buffer);
  writeSearchEngines(writer, view.engines);
  EXPECT_EQ(std::string(buffer, *writer.finish()),
            R"([{"alias":"w","name":"N","template":"https://w.example/?q={query}"}])");
}

TEST_F(SearchEnginesTest, AStoredConfigurationThatNoLongerValidatesIsIgnored) {
  char path[4096];
  ASSERT_TRUE(pluginSettingsPath(stores, kSearchPluginId, path));
  // The text is valid JSON and parses as a request, but no engine has the alias "zzz".
  testing::writeFile(path, R"({"preferred":"zzz"})");
  loadSearchConfig(config, stores, arena, files);
  // The field stays empty and does not take the "g" that parsing fills in, so nothing of the
  // stored request was applied. The file is left as it was, not rewritten or removed.
  EXPECT_EQ(fieldText(config.preferred), "");
  EXPECT_EQ(testing::readFile(path), R"({"preferred":"zzz"})");
}

TEST_F(SearchEnginesTest, AFailedWriteAnswersUnavailableAndKeepsTheConfiguration) {
  // Taking the folder away after set-up makes the settings write fail, although "b" is a valid
  // choice. The configuration in memory may change only once the write has succeeded.
  setProfileFolder(stores, "");
  EXPECT_EQ(set(R"({"preferred":"b"})"), SearchConfigResult::Unavailable);
  EXPECT_EQ(fieldText(config.preferred), "");
}

TEST(SearchEngineLookup, BuiltinsComeFirstWithoutCase) {
  SearchConfig config;
  // The lookup returns the template with {query} still in it; filling it in is left to
  // buildSearchUrl.
  EXPECT_EQ(*findSearchEngine(config, "DDG"), "https://" VELL_TEST_SEARCH_HOST_DDG "/?q={query}");
  EXPECT_FALSE(findSearchEngine(config, "w"));
  EXPECT_EQ(builtinSearchEngines().size(), 4u);
  EXPECT_EQ(builtinSearchEngines()[3].name, "百度");
  EXPECT_EQ(searchConfigResultWord(SearchConfigResult::InvalidTemplate), "invalidTemplate");
}

}  // namespace
}  // namespace vell
