// Back to the process-start paths of the profile's stores (kept apart from
// the core's headers, which carry their own view of some profile records).
// The profile's tables belong to each test's own core.
#include "profile/profile_paths.h"

namespace vell::test {

void resetProfileData() { setProfileFolder(""); }

}  // namespace vell::test
