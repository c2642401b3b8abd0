// What the browser core asks of the profile data: history visits, the
// search address, page zoom, the site rules that reach a view or the engine,
// userscripts at a page's finish and the plug-ins' settings objects.
// core/profile_bridge answers it over the real profile data in both builds;
// native tests use the one recording fake in tests/core/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/arena.h"
#include "common/json.h"
#include "common/result.h"

namespace vell {

struct EngineView;
struct SearchConfig;

inline constexpr std::size_t kSearchAddressCapacity = 4096;

class CoreProfile {
 public:
  virtual ~CoreProfile() = default;
  virtual std::optional<std::uint32_t> recordVisit(std::string_view address, std::string_view title,
                                                   std::int64_t visitedAtMs) = 0;
  virtual void renameVisit(std::uint32_t id, std::string_view address, std::string_view title) = 0;
  // The search address for typed text by the configuration, NUL-terminated in `out`.
  virtual std::optional<std::size_t> buildSearchUrl(const SearchConfig& config, std::string_view text,
                                                    char (&out)[kSearchAddressCapacity], bool useConfiguration) = 0;
  virtual std::uint32_t zoomPercentForOrigin(std::string_view origin) = 0;
  // Sets the view's muted-sites flag from the rule (off while the rule is not
  // in force); never the tab's own mute. Nothing for an internal page.
  virtual void applySiteMuteToView(EngineView* view, bool internalPage) = 0;
  // Tells the engine every stored notification decision again: the rule's
  // own, or deny for every one when `storedDecisions` is false.
  virtual void reportNotificationRules(bool storedDecisions) = 0;
  virtual void runUserScriptsAtFinish(EngineView* view) = 0;

  // The per-plug-in settings objects.
  virtual Result<const json::Value*> readPluginSettings(Arena& arena, std::string_view pluginId) = 0;
  virtual Status writePluginSettings(Arena& arena, std::string_view pluginId, const json::Value& value) = 0;
};

}  // namespace vell
