// Search engines: four built-in engines and up to 5 custom ones, the
// preferred engine and two switches of the address suggestions, kept in the
// settings object of the plug-in `vell.search`, and the search address built
// from typed text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/arena.h"
#include "common/file_access.h"
#include "common/json.h"
#include "common/result.h"
#include "profile/profile_stores.h"

namespace vell {

inline constexpr std::size_t kCustomEngineLimit = 5;
inline constexpr std::size_t kSearchUrlCapacity = 4096;
inline constexpr std::string_view kSearchPluginId = "vell.search";

struct SearchEngine {
  char alias[17] = {};
  char name[65] = {};
  char templateText[481] = {};
};

struct SearchConfig {
  std::uint8_t customCount = 0;
  char preferred[17] = {};  // empty: the default engine
  SearchEngine engines[kCustomEngineLimit];
  bool suggestHistory = true;
  bool suggestBookmarks = true;
};

struct SearchEngineText {
  std::string_view alias;
  std::string_view name;
  std::string_view templateText;
};

// A configuration as parsed, or as reported by getSearchConfig. Texts are
// views into the JSON value or the configuration in force.
struct SearchConfigRequest {
  std::string_view preferred = "g";
  std::span<const SearchEngineText> engines;
  std::optional<bool> suggestHistory;
  std::optional<bool> suggestBookmarks;
};

enum class SearchConfigResult : std::uint8_t {
  Saved = 0,
  InvalidAlias = 1,
  DuplicateAlias = 2,
  InvalidName = 3,
  InvalidTemplate = 4,
  InvalidDefault = 5,
  TooMany = 6,
  Unavailable = 7,
};
std::string_view searchConfigResultWord(SearchConfigResult result);

// The four built-in engines in their order; engine 0 is the default.
std::span<const SearchEngineText> builtinSearchEngines();

// UnexpectedToken for a value of the wrong kind, UnknownField for another
// key, MissingField for an engine without alias, name or template. The
// engine list lives in the arena.
Result<SearchConfigRequest> parseSearchConfig(Arena& arena, const json::Value& value);

// Built-in aliases first (without ASCII case), then the custom engines.
std::optional<std::string_view> findSearchEngine(const SearchConfig& config, std::string_view alias);

// Checks the request in order; on Saved `output` holds the configuration.
// Switches that the request leaves out keep the values of `inForce`.
SearchConfigResult validateSearchConfig(const SearchConfig& inForce, const SearchConfigRequest& request,
                                        SearchConfig& output);

// search.setConfig: validates, stores `params` with the effective switches
// in the settings object of `vell.search`, then puts the configuration in force.
SearchConfigResult setSearchConfig(SearchConfig& config, const ProfileStores& stores, Arena& arena, FileAccess& files,
                                   const SearchConfigRequest& request, const json::Value& params);

// search.getConfig: a view of the configuration (the engine list in `engines`).
SearchConfigRequest getSearchConfig(const SearchConfig& config,
                                    std::span<SearchEngineText, kCustomEngineLimit> engines);

// A JSON array of {"alias","name","template"} objects.
void writeSearchEngines(json::Writer& writer, std::span<const SearchEngineText> engines);

// Start-up: the stored configuration replaces the initial one only when it
// reads, parses and validates.
void loadSearchConfig(SearchConfig& config, const ProfileStores& stores, Arena& arena, FileAccess& files);

// The search address for typed text, NUL-terminated in `out`; none when it
// does not fit 4,095 bytes or names an engine with nothing to search.
std::optional<std::size_t> buildSearchUrl(const SearchConfig& config, std::string_view text,
                                          char (&out)[kSearchUrlCapacity], bool useConfiguration);

}  // namespace vell
