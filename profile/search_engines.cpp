/*
 * Turns typed text into a search address by putting the percent-encoded query in place of the
 * {query} marker of an engine's template, and checks, stores and reloads the choice of engines
 * behind it. Settings are parsed into views, then validated into a fresh SearchConfig of
 * fixed-size fields, which replaces the one in force only after every step has succeeded. Saving
 * and loading share that validation, so stored settings meet the same rules as new ones. The
 * caller owns the configuration; lookups return views into it or into the built-in table.
 */
#include "profile/search_engines.h"

#include <cstring>

#include "common/text.h"
#include "profile/plugin_settings.h"
#include "profile/uri.h"

#ifndef VELL_SEARCH_HOST_G
#error "the search hosts are build settings (profile/CMakeLists.txt)"
#endif

namespace vell {
namespace {

// Entry 0 is also the fallback template of buildSearchUrl, so reordering changes the default
// engine. These entries do not pass through isValidTemplate: each must hold the marker once,
// because text behind the first marker is copied as it stands.
constexpr SearchEngineText kBuiltinEngines[] = {
    {"g", "Google", "https://" VELL_SEARCH_HOST_G "/search?q={query}"},
    {"b", "Bing", "https://" VELL_SEARCH_HOST_B "/search?q={query}"},
    {"ddg", "DuckDuckGo", "https://" VELL_SEARCH_HOST_DDG "/?q={query}"},
    {"bd", "百度", "https://" VELL_SEARCH_HOST_BD "/s?wd={query}"},
};

constexpr std::string_view kQueryMarker = "{query}";

// At most 16 bytes, so the alias and its NUL fit the 17-byte field that copyEngine fills
// unchecked. A blank is outside the set, which lets buildSearchUrl end an alias at the first
// blank. "my-1" passes; "-my" and "My" do not.
bool isValidAlias(std::string_view alias) {
  if (alias.empty() || alias.size() > 16) return false;
  for (char c : alias) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return alias[0] != '-';
}

// The limit counts bytes, not characters: 21 Chinese characters of 3 bytes make 63 and pass, 22
// make 66 and fail. Bytes from 0x80 up get through the loop because isValidUtf8 has already
// checked them.
bool isValidEngineName(std::string_view name) {
  if (name.empty() || name.size() > 64 || !isValidUtf8(name)) return false;
  bool onlySpaces = true;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (c != ' ') onlySpaces = false;
  }
  return !onlySpaces;
}

// The marker must stand once, inside a named query parameter. For "?a=1&q={query}" the parameter
// text is "a=1&q=", cut after its last '&' to "q=", and passes; "?a=1&{query}" leaves no '=' and
// "?={query}" has an empty name, so both fail.
bool isValidTemplate(std::string_view text) {
  if (text.size() < 8 || text.size() > 480 || !asciiStartsWithIgnoreCase(text, "https://")) return false;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // A '#' would start a fragment, which is not sent to the server, so a query behind it would be
    // lost.
    if (byte < 0x21 || byte > 0x7E || c == '"' || c == '<' || c == '>' || c == '\\' || c == '#') return false;
  }
  std::size_t marker = text.find(kQueryMarker);
  if (marker == std::string_view::npos || text.find(kQueryMarker, marker + 1) != std::string_view::npos) return false;
  std::size_t question = text.find('?');
  if (question == std::string_view::npos || question > marker) return false;
  // The parameter that holds the query: from the last '&' (or the '?') up to the marker.
  std::string_view parameter = text.substr(question + 1, marker - question - 1);
  std::size_t ampersand = parameter.rfind('&');
  if (ampersand != std::string_view::npos) parameter.remove_prefix(ampersand + 1);
  std::size_t equals = parameter.find('=');
  if (equals == std::string_view::npos || equals == 0) return false;

  // The marker's 7 bytes become one 'x', so the parser judges an address shaped like a real
  // search. The longest template, 480 bytes, gives 474 here.
  char sample[481];
  std::size_t length = 0;
  std::memcpy(sample, text.data(), marker);
  length = marker;
  sample[length++] = 'x';
  std::string_view after = text.substr(marker + kQueryMarker.size());
  std::memcpy(sample + length, after.data(), after.size());
  length += after.size();
  auto parts = parseUri(std::string_view(sample, length));
  return parts && !parts->host.empty() && !parts->hasUserInfo && !(parts->hasPort && parts->port == 0);
}

// Copies without length checks, so the texts must have passed the validators first. Clearing the
// whole entry beforehand supplies the NUL behind each text.
void copyEngine(SearchEngine& engine, const SearchEngineText& text) {
  engine = SearchEngine{};
  std::memcpy(engine.alias, text.alias.data(), text.alias.size());
  std::memcpy(engine.name, text.name.data(), text.name.size());
  std::memcpy(engine.templateText, text.templateText.data(), text.templateText.size());
}

// Checks shape only. A NUL in a text is left to the validators, each of which refuses it, so the
// caller gets a result such as InvalidAlias instead of a parse error.
Status readEngine(const json::Value& value, SearchEngineText& engine) {
  if (!value.isObject()) return fail(Error::UnexpectedToken);
  return json::readObject(value, {
      json::text("alias", engine.alias).allowNul(),
      json::text("name", engine.name).allowNul(),
      json::text("template", engine.templateText).allowNul(),
  });
}

// Takes an unsigned byte: the parts of a multi-byte UTF-8 character are 0x80 or more, match no
// range and are escaped.
bool isUnreservedByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The params object with the two switches set to their effective values
// (replaced in place, or added at the end).
Result<std::string_view> paramsWithSwitches(Arena& arena, const json::Value& params, const SearchConfig& config) {
  // The extra 64 bytes are for switches that `params` lacks: in compact form, with comma and the
  // value false, they take 23 and 25 bytes, 48 together.
  constexpr std::size_t kCapacity = kPluginSettingsLimit + 64;
  char* buffer = static_cast<char*>(arena.allocate(kCapacity, 1));
  if (buffer == nullptr) return fail(Error::OutOfMemory);
  json::Writer writer(buffer, kCapacity);
  bool wroteHistory = false;
  bool wroteBookmarks = false;
  writer.beginObject();
  for (json::Member member : params.members()) {
    writer.key(member.name());
    if (member.name() == "suggestHistory") {
      writer.boolean(config.suggestHistory);
      wroteHistory = true;
    } else if (member.name() == "suggestBookmarks") {
      writer.boolean(config.suggestBookmarks);
      wroteBookmarks = true;
    } else {
      writer.value(member.value());
    }
  }
  // A switch the request left out is still written, because loadSearchConfig fills gaps from a
  // fresh SearchConfig, where both are true. Without this, a switch that is off would be on again
  // after a restart.
  if (!wroteHistory) {
    writer.member("suggestHistory", config.suggestHistory);
  }
  if (!wroteBookmarks) {
    writer.member("suggestBookmarks", config.suggestBookmarks);
  }
  writer.endObject();
  auto length = writer.finish();
  if (!length) return fail(length.error());
  return std::string_view(buffer, *length);
}

}  // namespace

// The words are indexed by the enum's value, so both lists must keep the same order:
// InvalidDefault is 5 and word 5 is "invalidDefault".
std::string_view searchConfigResultWord(SearchConfigResult result) {
  static constexpr std::string_view kWords[] = {"saved",           "invalidAlias",   "duplicateAlias", "invalidName",
                                                "invalidTemplate", "invalidDefault", "tooMany",        "unavailable"};
  return kWords[checkIndex(static_cast<std::size_t>(result), std::size(kWords))];
}

std::span<const SearchEngineText> builtinSearchEngines() { return kBuiltinEngines; }

// The texts stay views into `value`, so the JSON and the arena must outlive the request. No alias
// or template is judged here, and a missing "preferred" leaves the request's initial "g".
Result<SearchConfigRequest> parseSearchConfig(Arena& arena, const json::Value& value) {
  if (!value.isObject()) return fail(Error::UnexpectedToken);
  SearchConfigRequest request;
  bool history = false;
  bool bookmarks = false;
  // The presence flags tell a missing switch from one set to false; a missing one leaves the
  // optional empty, and validateSearchConfig then keeps the value in force.
  bool hasHistory = false;
  bool hasBookmarks = false;
  VELL_TRY(json::readObject(value, {
      json::custom("custom",
                   [&](const json::Value& custom) -> Status {
                     if (!custom.isArray()) return fail(Error::UnexpectedToken);
                     auto* engines = arena.allocateArray<SearchEngineText>(custom.size());
                     // Null means a full arena only when elements were asked for; an empty list is
                     // valid.
                     if (engines == nullptr && custom.size() != 0) return fail(Error::OutOfMemory);
                     std::size_t index = 0;
                     for (const json::Value& element : custom.elements()) {
                       VELL_TRY(readEngine(element, engines[index]));
                       ++index;
                     }
                     request.engines = std::span<const SearchEngineText>(engines, index);
                     return {};
                   }).optional(),
      json::text("preferred", request.preferred).optional().allowNul(),
      json::boolean("suggestHistory", history).optional().nullable().presence(hasHistory),
      json::boolean("suggestBookmarks", bookmarks).optional().nullable().presence(hasBookmarks),
  }));
  if (hasHistory) request.suggestHistory = history;
  if (hasBookmarks) request.suggestBookmarks = bookmarks;
  return request;
}

// Since built-in engines are searched first, a custom engine cannot take over one of their
// aliases. A view of a custom template points into `config` and changes with it.
std::optional<std::string_view> findSearchEngine(const SearchConfig& config, std::string_view alias) {
  for (const SearchEngineText& engine : kBuiltinEngines) {
    if (asciiEqualsIgnoreCase(engine.alias, alias)) return engine.templateText;
  }
  for (std::size_t i = 0; i < config.customCount && i < kCustomEngineLimit; ++i) {
    if (asciiEqualsIgnoreCase(fieldText(config.engines[i].alias), alias)) return fieldText(config.engines[i].templateText);
  }
  return std::nullopt;
}

// `output` doubles as the list of engines accepted so far: the lookup in it finds both a clash
// with a built-in alias and a repeat within the request. It is cleared first, so it must not be
// the same object as `inForce`, and on failure it may be half filled.
SearchConfigResult validateSearchConfig(const SearchConfig& inForce, const SearchConfigRequest& request,
                                        SearchConfig& output) {
  output = SearchConfig{};
  // Must come before the loop, which writes to output.engines without a bounds check of its own.
  if (request.engines.size() > kCustomEngineLimit) return SearchConfigResult::TooMany;
  for (const SearchEngineText& engine : request.engines) {
    if (!isValidAlias(engine.alias)) return SearchConfigResult::InvalidAlias;
    if (findSearchEngine(output, engine.alias)) return SearchConfigResult::DuplicateAlias;
    if (!isValidEngineName(engine.name)) return SearchConfigResult::InvalidName;
    if (!isValidTemplate(engine.templateText)) return SearchConfigResult::InvalidTemplate;
    copyEngine(output.engines[output.customCount++], engine);
  }
  // Runs after the loop so that the request's own engines can be preferred. The alias check also
  // bounds the copy below to 16 bytes; it refuses "G", although the lookup alone would accept it.
  if (!isValidAlias(request.preferred) || !findSearchEngine(output, request.preferred)) {
    return SearchConfigResult::InvalidDefault;
  }
  std::memcpy(output.preferred, request.preferred.data(), request.preferred.size());
  output.suggestHistory = request.suggestHistory.value_or(inForce.suggestHistory);
  output.suggestBookmarks = request.suggestBookmarks.value_or(inForce.suggestBookmarks);
  return SearchConfigResult::Saved;
}

SearchConfigResult setSearchConfig(SearchConfig& config, const ProfileStores& stores, Arena& arena, FileAccess& files,
                                   const SearchConfigRequest& request, const json::Value& params) {
  // Works on a local copy and assigns it last, so a failed validation or write leaves the
  // configuration in force untouched.
  SearchConfig validated;
  SearchConfigResult result = validateSearchConfig(config, request, validated);
  if (result != SearchConfigResult::Saved) return result;
  if (!params.isObject()) return SearchConfigResult::Unavailable;
  auto text = paramsWithSwitches(arena, params, validated);
  if (!text) return SearchConfigResult::Unavailable;
  // The settings writer takes a parsed value, so the text just composed is parsed again.
  auto stored = json::parse(*text, arena);
  if (!stored) return SearchConfigResult::Unavailable;
  if (!writePluginSettings(stores, arena, files, kSearchPluginId, **stored)) return SearchConfigResult::Unavailable;
  config = validated;
  return SearchConfigResult::Saved;
}

// The returned views point into `config` and the caller's `engines` array; both must outlive the
// result and stay unchanged while it is read.
SearchConfigRequest getSearchConfig(const SearchConfig& config,
                                    std::span<SearchEngineText, kCustomEngineLimit> engines) {
  SearchConfigRequest view;
  std::string_view preferred = fieldText(config.preferred);
  view.preferred = preferred.empty() ? std::string_view("g") : preferred;
  std::size_t count = config.customCount < kCustomEngineLimit ? config.customCount : kCustomEngineLimit;
  for (std::size_t i = 0; i < count; ++i) {
    engines[i] = {fieldText(config.engines[i].alias), fieldText(config.engines[i].name),
                  fieldText(config.engines[i].templateText)};
  }
  view.engines = std::span<const SearchEngineText>(engines.data(), count);
  view.suggestHistory = config.suggestHistory;
  view.suggestBookmarks = config.suggestBookmarks;
  return view;
}

// Uses the same three keys that readEngine expects, so the array can be sent back as "custom".
void writeSearchEngines(json::Writer& writer, std::span<const SearchEngineText> engines) {
  writer.beginArray();
  for (const SearchEngineText& engine : engines) {
    writer.beginObject();
    writer.member("alias", engine.alias);
    writer.member("name", engine.name);
    writer.member("template", engine.templateText);
    writer.endObject();
  }
  writer.endArray();
}

// Each failure returns without a report and leaves `config` as it was.
void loadSearchConfig(SearchConfig& config, const ProfileStores& stores, Arena& arena, FileAccess& files) {
  auto settings = readPluginSettings(stores, arena, files, kSearchPluginId);
  if (!settings) return;
  auto request = parseSearchConfig(arena, **settings);
  if (!request) return;
  SearchConfig validated;
  // Validated against the start value, not the one in force.
  if (validateSearchConfig(SearchConfig{}, *request, validated) == SearchConfigResult::Saved) config = validated;
}

// With the configuration on, "@b cats" searches engine b for "cats", and "@b " yields none. An
// unknown alias, or "@b" without a blank, is no command: the whole text, '@' included, goes to the
// preferred engine.
std::optional<std::size_t> buildSearchUrl(const SearchConfig& config, std::string_view text,
                                          char (&out)[kSearchUrlCapacity], bool useConfiguration) {
  out[0] = '\0';
  std::string_view templateText = kBuiltinEngines[0].templateText;
  std::string_view query = text;
  if (useConfiguration) {
    std::string_view preferred = fieldText(config.preferred);
    if (auto found = findSearchEngine(config, preferred.empty() ? std::string_view("g") : preferred)) {
      templateText = *found;
    }
    std::size_t blank = text.find(' ');
    if (!text.empty() && text[0] == '@' && blank != std::string_view::npos) {
      if (auto named = findSearchEngine(config, text.substr(1, blank - 1))) {
        query = trimBlanks(text.substr(blank + 1));
        if (query.empty()) return std::nullopt;
        templateText = *named;
      }
    }
  }
  std::size_t marker = templateText.find(kQueryMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  std::string_view before = templateText.substr(0, marker);
  std::string_view after = templateText.substr(marker + kQueryMarker.size());
  // Keeps the copy below within `out` and the later subtraction from wrapping below zero.
  if (before.size() + after.size() >= kSearchUrlCapacity) return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t length = 0;
  std::memcpy(out, before.data(), before.size());
  length = before.size();
  // The bound covers the text before the marker and the query together. With 30 bytes before and
  // none after, 4,065 bytes remain, enough for 1,355 escaped bytes.
  std::size_t room = kSearchUrlCapacity - 1 - after.size();  // what the query may take
  for (char c : query) {
    auto byte = static_cast<unsigned char>(c);
    std::size_t need = isUnreservedByte(byte) ? 1 : 3;
    // Tests the whole escape at once, so an address never ends in half of one; a query that is too
    // long fails instead of being cut.
    if (length + need > room) {
      out[0] = '\0';
      return std::nullopt;
    }
    if (need == 1) {
      out[length++] = c;
    } else {
      // Each byte is escaped by itself: a blank becomes %20, and "é" (0xC3 0xA9) becomes %C3%A9.
      out[length++] = '%';
      out[length++] = kHex[byte >> 4];
      out[length++] = kHex[byte & 0x0F];
    }
  }
  std::memcpy(out + length, after.data(), after.size());
  length += after.size();
  out[length] = '\0';
  return length;
}

}  // namespace vell
