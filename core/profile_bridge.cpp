/*
 * Hands each profile request of the core to the free function of the same name, adding the stores,
 * file access or site context that the core does not pass itself. Data requests go to the stores,
 * mute and notification rules to the site context, and userscripts to the registry and page
 * bridge.
 */
#include "core/profile_bridge.h"

#include "profile/history_store.h"
#include "profile/plugin_settings.h"
#include "profile/search_engines.h"
#include "profile/site_prompts.h"
#include "profile/userscripts/userscript_runner.h"
#include "profile/zoom_store.h"

namespace vell {

// The caller's buffer is passed on as a reference to an array, whose size is part of its type, so
// the two capacities must stay equal.
static_assert(kSearchAddressCapacity == kSearchUrlCapacity);

// The vell:: prefix is needed here and in the other methods: without it the name would find the
// member itself instead of the free function.
std::optional<std::uint32_t> ProfileBridge::recordVisit(std::string_view address, std::string_view title,
                                                             std::int64_t visitedAtMs) {
  return vell::recordVisit(stores_, address, title, visitedAtMs);
}

void ProfileBridge::renameVisit(std::uint32_t id, std::string_view address, std::string_view title) {
  (void)vell::renameVisit(stores_, id, address, title);  // a failed rename leaves the old title
}

std::optional<std::size_t> ProfileBridge::buildSearchUrl(const SearchConfig& config, std::string_view text,
                                                         char (&out)[kSearchAddressCapacity], bool useConfiguration) {
  return vell::buildSearchUrl(config, text, out, useConfiguration);
}

std::uint32_t ProfileBridge::zoomPercentForOrigin(std::string_view origin) {
  return vell::zoomPercentForOrigin(stores_, origin);
}

void ProfileBridge::applySiteMuteToView(EngineView* view, bool internalPage) {
  if (site_ != nullptr) vell::applySiteMuteToView(*site_, view, internalPage);
}

void ProfileBridge::reportNotificationRules(bool storedDecisions) {
  if (site_ != nullptr) vell::reportNotificationRules(*site_, storedDecisions);
}

// Needs both the registry and the page bridge; with either one null the call does nothing.
void ProfileBridge::runUserScriptsAtFinish(EngineView* view) {
  if (registry_ != nullptr && bridge_ != nullptr) vell::runUserScriptsAtFinish(*registry_, *bridge_, view);
}

Result<const json::Value*> ProfileBridge::readPluginSettings(Arena& arena, std::string_view pluginId) {
  return vell::readPluginSettings(stores_, arena, files_, pluginId);
}

Status ProfileBridge::writePluginSettings(Arena& arena, std::string_view pluginId, const json::Value& value) {
  return vell::writePluginSettings(stores_, arena, files_, pluginId, value);
}

}  // namespace vell
