// Page filtering: the filter plug-in (network.filter with a rules file) is
// bound, its rules file is split into the request rules text that the
// request filter bundle applies and the element-hiding rules that a page
// script applies, and the sites whose filtering the user paused are added.
// The paused hosts live in the filter plug-in's own settings object under
// "pausedSites" and are read on every use.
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
#include "pluginhost/plugin_table.h"
#include "profile/profile_stores.h"

namespace vell {

inline constexpr std::size_t kRulesFileCapacity = 131072;  // a rules file is smaller
inline constexpr std::size_t kRequestRulesTextLimit = 131070;
inline constexpr std::size_t kElementHidingRuleLimit = 128;
inline constexpr std::size_t kPausedSiteLimit = 32;
inline constexpr std::size_t kSelectorLimit = 256;
inline constexpr std::size_t kBlockedPathLimit = 1024;

// The bound filter plug-in. The texts point into its plug-in slot, which
// lives for the whole process. The browser core keeps the one binding.
struct ElementHidingBinding {
  std::string_view pluginId;
  std::string_view entryPath;  // the plug-in's program file
  std::string_view rulesFile;  // the manifest's file name
  std::uint8_t present = 0;    // a filter plug-in is bound
  std::uint8_t active = 0;     // its rules reached the engine
};

// Loads and restores wait while a bound filter's rules have not reached the
// engine: a failed binding stops navigation here on purpose.
inline bool isRequestFilterGateClosed(const ElementHidingBinding& binding) {
  return binding.present != 0 && binding.active == 0;
}

struct ElementHidingRule {
  std::string_view host;
  std::string_view selector;
};

struct PausedSites {
  std::string_view hosts[kPausedSiteLimit];
  std::size_t count = 0;
  std::span<const std::string_view> view() const { return {hosts, count}; }
};

// What page filtering asks of the web engine binding: posts the request rules
// text to every content process (and keeps it for new ones) and makes the
// script the only shared user script, at document start in the main frame
// (none when empty). False, with nothing changed, when it cannot.
class RequestPolicyTarget {
 public:
  virtual ~RequestPolicyTarget() = default;
  virtual bool setRequestPolicy(const char* requestRules, const char* script) = 0;
};

struct PageFilterContext {
  ElementHidingBinding* binding = nullptr;
  const PluginTable* plugins = nullptr;
  FileAccess* files = nullptr;
  RequestPolicyTarget* engine = nullptr;
  const ProfileStores* stores = nullptr;  // where the plug-ins' settings files are
};

// The first enabled slot in table order that holds network.filter and names
// a rules file; present 0 when there is none.
ElementHidingBinding findRequestFilterPlugin(const PluginTable& plugins);

// Stores the binding and pushes its rules. A failure keeps the rules the
// engine already has and leaves the binding inactive.
void applyRequestFilterPlugin(const PageFilterContext& context, const ElementHidingBinding& binding);

// "pausedSites" of a settings object: at most 32 valid host names; a missing
// member is the empty list; anything else is InvalidRules.
Result<PausedSites> readPausedSites(const json::Value& settings);

struct FilterRules {
  std::string_view requestRules;  // NUL-terminated in the arena
  std::string_view script;        // NUL-terminated; empty without element-hiding rules
};
// Reads and checks the bound plug-in's rules file. InvalidRules for an
// unreadable, oversized or malformed file or an empty result, NoSpaceLeft
// for a rules path past 4,095 bytes, OutOfMemory.
Result<FilterRules> loadElementHidingRules(Arena& arena, FileAccess& files, const ElementHidingBinding& binding,
                                           std::span<const std::string_view> paused);

// The element-hiding function expression applied to (rules, paused).
Result<std::string_view> buildElementHidingScript(Arena& arena, std::span<const ElementHidingRule> rules,
                                                  std::span<const std::string_view> paused);

enum class FilterSiteState : std::uint8_t { Filtering = 0, Paused = 1, Inherited = 2 };
// "filtering", "paused", "inherited".
std::string_view filterSiteStateWord(FilterSiteState state);

struct FilterSiteStatus {
  bool found = false;
  std::string_view pluginId;  // texts in the caller's arena
  std::string_view host;
  FilterSiteState state = FilterSiteState::Filtering;
  std::optional<std::string_view> pausedBy;
};
// The filtering state of the page address's host under the bound and active
// filter plug-in; not found for an address without a valid host name.
Result<FilterSiteStatus> activeFilterHost(Arena& arena, const PageFilterContext& context, std::string_view address);

struct FilterStatus {
  bool preferred = false;  // the caller is the bound filter plug-in
  bool active = false;     // ... and its rules reached the engine
  PausedSites exceptions;  // the caller's own paused hosts
};
Result<FilterStatus> getFilterStatus(Arena& arena, const PageFilterContext& context, std::string_view callerId);

struct FilterSiteParams {
  std::string_view host;
  bool enabled = false;  // true: filter the host again; false: pause it
};
// {"host": string, "enabled": bool}, nothing else.
Result<FilterSiteParams> parseFilterSiteParams(const json::Value& params);

// Changes the bound plug-in's paused list, re-sends the rules and saves the
// settings object. NotSelected unless the caller is the bound plug-in,
// InvalidHost, LimitExceeded for a 33rd host, IOError when the engine refused
// the rules, and the errors of the rules file and the settings object. When
// only the saving failed the engine gets the old rules back.
Status setFilterSitePaused(Arena& arena, const PageFilterContext& context, std::string_view callerId,
                           const FilterSiteParams& params);

// The fixed function expression of the element-hiding script (pages/element_hiding.js).
std::string_view elementHidingFunctionText();

}  // namespace vell
