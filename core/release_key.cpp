// The release-signing key comes from the build settings VELL_RELEASE_PUBLIC_KEY
// and VELL_RELEASE_KEY_ID (checked when the build is configured); this is the
// only file that sees them, so a new key rebuilds only this file.
#include "core/update_check.h"

#ifndef VELL_RELEASE_PUBLIC_KEY_TEXT
#error "VELL_RELEASE_PUBLIC_KEY_TEXT is set by the build (empty for a build without a release key)"
#endif

namespace vell {

ReleaseKey builtInReleaseKey() { return ReleaseKey{VELL_RELEASE_PUBLIC_KEY_TEXT, VELL_RELEASE_KEY_ID_TEXT}; }

}  // namespace vell
