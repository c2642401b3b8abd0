// Back to the process-start state of the profile data's tables (kept apart
// from the core's headers, which carry their own view of some profile records).
#include "profile/download_preferences.h"
#include "profile/profile_paths.h"
#include "profile/search_engines.h"
#include "profile/site_rules.h"

namespace vell::test {

void resetProfileData() {
  setProfileFolder("");
  resetSiteRules();
  resetDownloadPreferences();
  resetSearchConfig();
}

}  // namespace vell::test
