// Where the profile's files live. The browser core composes the paths once
// at start-up; a private window has no profile folder and composes none, so
// every store and file of the profile is unavailable there.
#pragma once

#include <string_view>

#include "common/text.h"
#include "profile/profile_stores.h"

namespace vell {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Keeps `folder` in `stores` (where the plug-ins' settings files are) and
// composes the path of every store in it; a path that does not fit 4,096
// bytes stays empty. The rule and preferences files
// of the profile's tables are composed by setProfileTablePaths.
void setProfileFolder(ProfileStores& stores, std::string_view folder);

// The folder, the separator and the name; empty when it does not fit or
// the folder is empty.
FixedText<4096> composeProfilePath(std::string_view folder, std::string_view name);

// The folder `stores` were given last, empty when none (or when it did not fit).
std::string_view profileFolder(const ProfileStores& stores);

}  // namespace vell
