// The real profile data behind the core's CoreProfile: the history store,
// search configuration, page zoom, the site rules, userscripts and the
// plug-in settings objects. The same in both builds.
#pragma once

#include "common/file_access.h"
#include "core/core_profile.h"
#include "profile/profile_stores.h"

namespace vell {

class UserScriptRegistry;
class LuaPageBridge;
struct SiteContext;

class ProfileBridge final : public CoreProfile {
 public:
  // Without a registry or bridge no userscript runs; without a site context
  // no site rule reaches a view or the engine.
  ProfileBridge(FileAccess& files, ProfileStores& stores, UserScriptRegistry* registry, LuaPageBridge* bridge,
                const SiteContext* site)
      : files_(files), stores_(stores), registry_(registry), bridge_(bridge), site_(site) {}

  std::optional<std::uint32_t> recordVisit(std::string_view address, std::string_view title,
                                           std::int64_t visitedAtMs) override;
  void renameVisit(std::uint32_t id, std::string_view address, std::string_view title) override;
  std::optional<std::size_t> buildSearchUrl(const SearchConfig& config, std::string_view text,
                                            char (&out)[kSearchAddressCapacity], bool useConfiguration) override;
  std::uint32_t zoomPercentForOrigin(std::string_view origin) override;
  void applySiteMuteToView(EngineView* view, bool internalPage) override;
  void reportNotificationRules(bool storedDecisions) override;
  void runUserScriptsAtFinish(EngineView* view) override;
  Result<const json::Value*> readPluginSettings(Arena& arena, std::string_view pluginId) override;
  Status writePluginSettings(Arena& arena, std::string_view pluginId, const json::Value& value) override;

 private:
  FileAccess& files_;
  ProfileStores& stores_;
  UserScriptRegistry* registry_;
  LuaPageBridge* bridge_;
  const SiteContext* site_;
};

}  // namespace vell
