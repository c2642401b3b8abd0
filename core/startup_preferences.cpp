/*
 * Carries the session plug-in's start-up choice between its JSON settings and the fixed arrays in
 * core.startup. Parsing yields views into the JSON value, validation judges them as a whole, and
 * applying copies the bytes, so the value must stay alive until then. Loading runs that whole
 * chain; setting only saves and applies, so its caller has to validate first.
 */
#include "core/startup_preferences.h"

#include <cstring>

#include "core/browser_core.h"
#include "profile/address.h"

namespace vell {
namespace {

Status readPages(const json::Value& value, StartupPreferences& preferences) {
  if (!value.isArray()) return fail(Error::UnexpectedToken);
  for (const json::Value& page : value.elements()) {
    // No length limit applies here; validateStartupPages judges sizes later, so an overlong page
    // is a validation failure and not a parse error.
    auto text = json::readText(page, {.maxBytes = SIZE_MAX, .allowNul = true});
    if (!text) return fail(text.error());
    // Nine pages are kept and a tenth only sets the flag, yet later entries are still read, so a
    // wrong type among them fails the parse.
    if (preferences.pageCount < kStartupPageCount + 1) {
      preferences.pages[preferences.pageCount++] = *text;
    } else {
      preferences.tooManyPages = true;
    }
  }
  return {};
}

Status readMode(const json::Value& value, StartupPreferences& preferences) {
  // Null leaves the mode unset, as a missing field does, and autoRestore then decides.
  if (value.isNull()) return {};
  auto index = json::readEnum(value, kStartupModeWords, {.indices = true, .digitStrings = true});
  if (!index) return fail(index.error());
  // The word's position becomes the enum value, so kStartupModeWords must keep the order of
  // StartupMode: "pages" is at 2, and Pages is 2.
  preferences.mode = static_cast<StartupMode>(*index);
  return {};
}

bool isPortText(std::string_view text) {
  if (text.empty()) return true;  // an empty port is absent
  if (text.size() > 5) return false;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return true;  // not a port the address test looks at: the host decides
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value <= 65535;
}

// Accepts what the address test accepts, refusing an empty host and a port above 65,535.
bool hasUsableHost(std::string_view address) {
  std::size_t scheme = asciiStartsWithIgnoreCase(address, "https://") ? 8 : 7;
  std::string_view rest = address.substr(scheme);
  std::string_view authority = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
  std::string_view host = authority;
  std::string_view port;
  // Brackets are handled first because the host inside them has colons of its own: "[::1]:8080"
  // gives "[::1]" and "8080". A bare "[]" is refused as empty.
  if (authority.starts_with('[')) {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
    }
    if (host.size() <= 2) return false;
  } else if (std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  return !host.empty() && isPortText(port);
}

bool isPageValid(std::string_view page) {
  return isAcceptableAddress(page) && page.find_first_of(" \"\\") == std::string_view::npos && hasUsableHost(page);
}

}  // namespace

Result<StartupPreferences> parseStartupPreferences(const json::Value& value) {
  StartupPreferences preferences;
  Status read = json::readObject(value, {
      json::custom("startupPages", [&](const json::Value& pages) { return readPages(pages, preferences); }).optional(),
      json::boolean("autoRestore", preferences.autoRestore).optional(),
      json::custom("startupMode", [&](const json::Value& mode) { return readMode(mode, preferences); })
          .optional()
          .nullable(),
  });
  if (!read) return fail(read.error());
  return preferences;
}

bool validateStartupPages(const StartupPreferences& preferences) {
  if (preferences.tooManyPages || preferences.pageCount > kStartupPageCount) return false;
  // An empty list is fine unless the mode asks for pages, which needs at least one.
  if (preferences.pageCount == 0) return !(preferences.mode && *preferences.mode == StartupMode::Pages);
  std::size_t budget = kStartupPagesBudget;
  for (std::size_t i = 0; i < preferences.pageCount; ++i) {
    std::string_view page = preferences.pages[i];
    // The budget covers all pages together: three of 1,024 bytes use up the 3,072. Testing against
    // what is left also keeps the subtraction below from wrapping.
    if (page.size() > kStartupPageBytes || page.size() > budget) return false;
    if (!isPageValid(page)) return false;
    for (std::size_t j = 0; j < i; ++j) {
      // Compared byte for byte, so two spellings of one address count as different pages.
      if (preferences.pages[j] == page) return false;
    }
    budget -= page.size();
  }
  return true;
}

void applyStartupPreferences(BrowserCore& core, const StartupPreferences& preferences) {
  StoredStartupPreferences& stored = core.startup;
  // An explicit mode wins; autoRestore matters only without one.
  if (preferences.mode) {
    stored.mode = *preferences.mode;
  } else {
    stored.mode = preferences.autoRestore ? StartupMode::Restore : StartupMode::NewTab;
  }
  stored.pageCount = 0;
  for (std::size_t i = 0; i < preferences.pageCount && i < kStartupPageCount; ++i) {
    std::string_view page = preferences.pages[i];
    if (page.size() > kStartupPageBytes) continue;  // validated callers never pass one
    // No NUL is added, since a page may fill all 1,024 bytes; readers must use pageLengths.
    std::memcpy(stored.pages[stored.pageCount], page.data(), page.size());
    stored.pageLengths[stored.pageCount] = page.size();
    stored.pageCount += 1;
  }
}

bool setStartupPreferences(BrowserCore& core, Arena& arena, const StartupPreferences& preferences,
                           const json::Value& value) {
  if (core.sessionFile.path.empty() || core.services.profile == nullptr) return false;
  // Saved before it is applied, so a failed write leaves the running core on its old preferences.
  if (!core.services.profile->writePluginSettings(arena, kSessionPluginId, value)) return false;
  applyStartupPreferences(core, preferences);
  return true;
}

void loadStartupPreferences(BrowserCore& core, Arena& arena) {
  if (core.services.profile == nullptr) return;
  auto value = core.services.profile->readPluginSettings(arena, kSessionPluginId);
  if (!value) return;
  auto preferences = parseStartupPreferences(**value);
  if (!preferences || !validateStartupPages(*preferences)) return;
  applyStartupPreferences(core, *preferences);
}

std::size_t getStartupPages(const BrowserCore& core, std::string_view (&out)[kStartupPageCount]) {
  const StoredStartupPreferences& stored = core.startup;
  for (std::uint64_t i = 0; i < stored.pageCount; ++i) {
    // These views point into core.startup and show other text once preferences are applied again.
    // Entries of `out` past the returned count are left untouched.
    out[i] = std::string_view(stored.pages[i], stored.pageLengths[i]);
  }
  return stored.pageCount;
}

}  // namespace vell
