// The session plug-in's start-up preferences: a new tab, the last session
// or a list of start-up pages, kept in the settings object of vell.session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/arena.h"
#include "common/json.h"
#include "common/result.h"

namespace vell {

struct BrowserCore;

enum class StartupMode : std::uint8_t { NewTab = 0, Restore = 1, Pages = 2 };
inline constexpr std::string_view kStartupModeWords[] = {"newTab", "restore", "pages"};
inline constexpr std::size_t kStartupPageCount = 8;
inline constexpr std::size_t kStartupPageBytes = 1024;
inline constexpr std::size_t kStartupPagesBudget = 3072;
inline constexpr std::string_view kSessionPluginId = "vell.session";

struct StartupPreferences {
  std::string_view pages[kStartupPageCount + 1];  // one more, so that nine can be refused
  std::size_t pageCount = 0;
  bool tooManyPages = false;
  bool autoRestore = false;
  std::optional<StartupMode> mode;
};

struct StoredStartupPreferences {
  StartupMode mode;
  std::uint64_t pageCount;
  char pages[kStartupPageCount][kStartupPageBytes];
  std::uint64_t pageLengths[kStartupPageCount];
};

// UnexpectedToken, InvalidEnumTag, UnknownField or OutOfMemory. Page texts stay in the value's arena.
Result<StartupPreferences> parseStartupPreferences(const json::Value& value);
bool validateStartupPages(const StartupPreferences& preferences);
void applyStartupPreferences(BrowserCore& core, const StartupPreferences& preferences);
bool setStartupPreferences(BrowserCore& core, Arena& arena, const StartupPreferences& preferences,
                           const json::Value& value);
// Start-up: read, parse, validate and apply; any failure keeps the initial values.
void loadStartupPreferences(BrowserCore& core, Arena& arena);
std::size_t getStartupPages(const BrowserCore& core, std::string_view (&out)[kStartupPageCount]);

}  // namespace vell
