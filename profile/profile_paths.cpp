#include "profile/profile_paths.h"

#include "profile/profile_store.h"

namespace vell {
namespace {

char gProfileFolder[4097] = {};

}  // namespace

FixedText<4096> composeProfilePath(std::string_view folder, std::string_view name) {
  FixedText<4096> path;
  char separator[1] = {kPathSeparator};
  if (folder.empty() || !path.assign(folder) || !path.append(std::string_view(separator, 1)) || !path.append(name)) {
    path.clear();
  }
  return path;
}

void setProfileFolder(std::string_view folder) {
  if (!copyToField(gProfileFolder, sizeof gProfileFolder, folder)) gProfileFolder[0] = '\0';
  setStorePath(StoreId::History, composeProfilePath(folder, "history.sqlite3").view());
  setStorePath(StoreId::Bookmarks, composeProfilePath(folder, "bookmarks.sqlite3").view());
  setStorePath(StoreId::Downloads, composeProfilePath(folder, "downloads.sqlite3").view());
  setStorePath(StoreId::Zoom, composeProfilePath(folder, "page-zoom.sqlite3").view());
}

std::string_view profileFolder() { return fieldText(gProfileFolder); }

}  // namespace vell
