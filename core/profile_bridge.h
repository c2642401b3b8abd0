// The real profile data behind the core's TabProfile and settings services:
// the history store, search configuration, page zoom, userscripts and the
// plug-in settings objects. The same in both builds.
#pragma once

#include "common/file_access.h"
#include "core/core_services.h"

namespace vell {

class UserScriptRegistry;
class LuaPageBridge;

class ProfileTabServices final : public TabProfile {
 public:
  // Without a registry or bridge no userscript runs.
  ProfileTabServices(UserScriptRegistry* registry, LuaPageBridge* bridge) : registry_(registry), bridge_(bridge) {}

  std::optional<std::uint32_t> recordVisit(std::string_view address, std::string_view title,
                                           std::int64_t visitedAtMs) override;
  void renameVisit(std::uint32_t id, std::string_view address, std::string_view title) override;
  std::optional<std::size_t> buildSearchUrl(std::string_view text, char (&out)[kSearchAddressCapacity],
                                            bool useConfiguration) override;
  std::uint32_t zoomPercentForOrigin(std::string_view origin) override;
  // The muted-sites rule reaches views through the engine binding's page services.
  void applySiteMuteToView(EngineView*, bool) override {}
  void runUserScriptsAtFinish(EngineView* view) override;

 private:
  UserScriptRegistry* registry_;
  LuaPageBridge* bridge_;
};

class ProfilePluginSettings final : public PluginSettingsAccess {
 public:
  explicit ProfilePluginSettings(FileAccess& files) : files_(files) {}
  Result<const json::Value*> readPluginSettings(Arena& arena, std::string_view pluginId) override;
  Status writePluginSettings(Arena& arena, std::string_view pluginId, const json::Value& value) override;

 private:
  FileAccess& files_;
};

}  // namespace vell
