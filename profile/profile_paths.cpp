#include "profile/profile_paths.h"

#include "common/text.h"
#include "profile/download_preferences.h"
#include "profile/profile_store.h"
#include "profile/site_rules.h"

namespace vell {
namespace {

char gProfileFolder[4097] = {};

// The folder, the separator and the name; empty when it does not fit.
FixedText<4096> composePath(std::string_view folder, std::string_view name) {
  FixedText<4096> path;
  char separator[1] = {kPathSeparator};
  if (folder.empty() || !path.assign(folder) || !path.append(std::string_view(separator, 1)) || !path.append(name)) {
    path.clear();
  }
  return path;
}

}  // namespace

void setProfileFolder(std::string_view folder) {
  if (!copyToField(gProfileFolder, sizeof gProfileFolder, folder)) gProfileFolder[0] = '\0';
  setStorePath(StoreId::History, composePath(folder, "history.sqlite3").view());
  setStorePath(StoreId::Bookmarks, composePath(folder, "bookmarks.sqlite3").view());
  setStorePath(StoreId::Downloads, composePath(folder, "downloads.sqlite3").view());
  setStorePath(StoreId::Zoom, composePath(folder, "page-zoom.sqlite3").view());
  setDownloadPreferencesPath(composePath(folder, "download-preferences.json").view());
  for (RuleTableId table : kRuleTables) setRuleFilePath(table, composePath(folder, ruleFileName(table)).view());
}

std::string_view profileFolder() { return fieldText(gProfileFolder); }

}  // namespace vell
