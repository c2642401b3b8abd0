/*
 * Reads the profile folder in a fixed order: paths first, then the bookmark bar setting, download
 * preferences, site rules and userscripts. The readers find their files through the stores and
 * tables, so the paths must be set before any of them runs. The search configuration is a separate
 * call that relies on the same stores.
 */
#include "core/profile_startup.h"

#include "common/arena.h"
#include "common/json.h"
#include "core/folder_paths.h"
#include "profile/plugin_settings.h"
#include "profile/profile_paths.h"
#include "profile/profile_tables.h"
#include "profile/userscripts/userscript_registry.h"

namespace vell {
namespace {

// composeFolderPath gives an empty path when the result would not fit, which serves as the test.
bool fitsInFolder(std::string_view folder, std::string_view name) { return !composeFolderPath(folder, name).empty(); }

}  // namespace

void readBookmarkBarSetting(ProfileStartupState& state, const ProfileStores& stores, FileAccess& files) {
  Arena arena;
  auto settings = readPluginSettings(stores, arena, files, "vell.bookmarks");
  if (!settings) return;
  const json::Value* showBar = (*settings)->find("showBar");
  // A missing member or one that is not a boolean, such as the number 1, leaves the earlier value
  // in place.
  if (showBar != nullptr && showBar->isBool()) state.bookmarkBarSetting = showBar->boolean() ? 1 : 0;
}

void readProfileData(ProfileStartupState& state, ProfileTables& tables, ProfileStores& stores, FileAccess& files,
                     std::string_view profileFolder, ProcessIdentitySource& processes,
                     UserScriptRegistry& userScripts) {
  // Every store, rule and preferences path at once; a path that does not fit stays empty.
  setProfileFolder(stores, profileFolder);
  setProfileTablePaths(tables, profileFolder);
  // The database name only gates the step; the setting itself comes from the plug-in settings.
  if (fitsInFolder(profileFolder, "bookmarks.sqlite3")) readBookmarkBarSetting(state, stores, files);
  if (fitsInFolder(profileFolder, "downloads.sqlite3")) {
    // The id is read first because the start time is looked up by it.
    state.identity.processId = processes.currentProcessId();
    state.identity.startTime = processes.processStartTime(state.identity.processId);
    Arena scratch;
    loadDownloadPreferences(tables.downloadPreferences, files, scratch);
  }
  {
    Arena scratch;
    loadSiteRuleFiles(tables.siteRules, files, scratch);
  }
  userScripts.setFilePath(composeFolderPath(profileFolder, "lua-userscripts.json").view());
  // Must follow setFilePath, which tells the registry where its file is.
  userScripts.loadUserScripts();
}

void readSearchConfiguration(SearchConfig& config, const ProfileStores& stores, FileAccess& files) {
  Arena arena;
  loadSearchConfig(config, stores, arena, files);
}

}  // namespace vell
