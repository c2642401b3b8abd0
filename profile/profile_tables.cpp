/*
 * Gives the download preferences and each rule table in kRuleTables the path of its own file,
 * composed from the one profile folder.
 */
#include "profile/profile_tables.h"

#include "profile/profile_paths.h"

namespace vell {

void setProfileTablePaths(ProfileTables& tables, std::string_view folder) {
  setDownloadPreferencesPath(tables.downloadPreferences,
                             composeProfilePath(folder, "download-preferences.json").view());
  for (RuleTableId table : kRuleTables) {
    setRuleFilePath(tables.siteRules, table, composeProfilePath(folder, ruleFileName(table)).view());
  }
}

}  // namespace vell
