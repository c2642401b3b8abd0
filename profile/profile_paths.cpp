/*
 * Builds the paths of the profile's files and hands them to the four SQLite stores; a store left
 * with an empty path cannot be opened.
 */
#include "profile/profile_paths.h"

#include "profile/profile_store.h"

namespace vell {
FixedText<4096> composeProfilePath(std::string_view folder, std::string_view name) {
  FixedText<4096> path;
  char separator[1] = {kPathSeparator};
  if (folder.empty() || !path.assign(folder) || !path.append(std::string_view(separator, 1)) || !path.append(name)) {
    path.clear();
  }
  return path;
}

void setProfileFolder(ProfileStores& stores, std::string_view folder) {
  // A folder too long for the field is dropped whole, since a shortened path would name another
  // place. Connections already open are not touched, so call this before a store is first used.
  if (!copyToField(stores.folder, sizeof stores.folder, folder)) stores.folder[0] = '\0';
  setStorePath(stores, StoreId::History, composeProfilePath(folder, "history.sqlite3").view());
  setStorePath(stores, StoreId::Bookmarks, composeProfilePath(folder, "bookmarks.sqlite3").view());
  setStorePath(stores, StoreId::Downloads, composeProfilePath(folder, "downloads.sqlite3").view());
  setStorePath(stores, StoreId::Zoom, composeProfilePath(folder, "page-zoom.sqlite3").view());
}

std::string_view profileFolder(const ProfileStores& stores) { return fieldText(stores.folder); }

}  // namespace vell
