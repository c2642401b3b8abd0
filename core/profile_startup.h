// Start-up's reading of the profile folder: the paths of the stores and
// rule files, the bookmark bar setting, the process identity, the download
// preferences, the site rules, the userscripts and the search configuration.
// Never in a private window. Nothing here fails start-up: a file that is
// missing or unusable leaves its defaults.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/file_access.h"

namespace vell {

class UserScriptRegistry;
struct ProfileTables;
struct ProfileStores;
struct SearchConfig;

// Who this process is, so that download records of this run can be told apart.
struct ProcessIdentity {
  std::uint32_t processId = 0;
  std::uint64_t startTime = 0;
};

class ProcessIdentitySource {
 public:
  virtual ~ProcessIdentitySource() = default;
  virtual std::uint32_t currentProcessId() = 0;
  virtual std::uint64_t processStartTime(std::uint32_t processId) = 0;
};

struct ProfileStartupState {
  std::uint8_t bookmarkBarSetting = 0;  // the bookmarks plug-in's showBar; the bar's toggle changes it later
  ProcessIdentity identity;
};

// Step 4 of start-up: the store and rule paths, the rule files, the
// download preferences and the userscripts, in their order.
void readProfileData(ProfileStartupState& state, ProfileTables& tables, ProfileStores& stores, FileAccess& files,
                     std::string_view profileFolder, ProcessIdentitySource& processes, UserScriptRegistry& userScripts);

// Step 5: the search configuration.
void readSearchConfiguration(SearchConfig& config, const ProfileStores& stores, FileAccess& files);

// The bookmarks plug-in's showBar when it is a JSON boolean; otherwise the
// setting stays.
void readBookmarkBarSetting(ProfileStartupState& state, const ProfileStores& stores, FileAccess& files);

}  // namespace vell
