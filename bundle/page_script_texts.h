// The texts of the built-in page scripts, made from pages/ at build time.
#pragma once

#include <string_view>

namespace vell {

std::string_view siteSnapshotScript();
std::string_view storagePageScript();
std::string_view storageCatalogScript();
std::string_view cacheRemovalScript();
std::string_view domOperationsScript();
std::string_view mediaControlScript();
std::string_view mediaObserverScript();

}  // namespace vell
