// The profile's tables in memory: the site rules and the records the site
// tools share, the search configuration, the download preferences, the
// privacy clear and the two prompts that allow one at a time. The browser
// core holds the one value and hands each operation the part it works on;
// tests build their own, so nothing carries over from one test to the next.
#pragma once

#include <string_view>

#include "profile/bookmarks_html.h"
#include "profile/download_preferences.h"
#include "profile/privacy_clear.h"
#include "profile/search_engines.h"
#include "profile/site_prompts.h"
#include "profile/site_rules.h"

namespace vell {

struct ProfileTables {
  SiteRuleState siteRules;
  SitePromptState sitePrompts;
  SearchConfig search;
  DownloadPreferencesState downloadPreferences;
  PrivacyClearState privacyClear;
  BookmarksDialogState bookmarksDialog;
};

// The rule and preferences files in `folder`: a path that does not fit
// 4,096 bytes stays empty, and so does every path for an empty folder.
void setProfileTablePaths(ProfileTables& tables, std::string_view folder);

}  // namespace vell
