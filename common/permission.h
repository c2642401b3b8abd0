// The 42 plug-in permissions in their fixed order. The position is the bit
// number in a PermissionMask; dotted names are used in manifests and on the
// wire, snake_case keys in plugin-state.json.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vell {

enum class Permission : std::uint8_t {
  TabsRead = 0,
  LuaScriptsManage = 1,
  PageInspect = 2,
  HistoryManage = 3,
  NetworkFilter = 4,
  BookmarksManage = 5,
  DownloadsManage = 6,
  SiteDataRead = 7,
  PageReading = 8,
  TabsClosedManage = 9,
  PrivacyClear = 10,
  TaskManagerManage = 11,
  UiCommands = 12,
  TabsOrganize = 13,
  PrivacyPrivateWindow = 14,
  TabsManage = 15,
  SearchManage = 16,
  SiteDataWrite = 17,
  SiteDataCookieDetails = 18,
  SiteSettingsAutoplay = 19,
  SiteSettingsSound = 20,
  TabsSessionManage = 21,
  BookmarksTransfer = 22,
  PageSource = 23,
  PopupsManage = 24,
  WindowFullscreen = 25,
  PageSave = 26,
  TabsGroups = 27,
  BrowserDefaultApp = 28,
  PageReader = 29,
  SiteDataCacheWrite = 30,
  SiteDataRecords = 31,
  SiteDataDatabaseWrite = 32,
  WindowAppearance = 33,
  SiteSettingsZoom = 34,
  DownloadsPreferences = 35,
  DownloadsOpen = 36,
  SiteDataCookieClear = 37,
  UiSettings = 38,
  SiteSettingsNotifications = 39,
  MediaControl = 40,
  NetworkCapture = 41,
};

inline constexpr std::size_t kPermissionCount = 42;

// u64 set over Permission; bits 42 to 63 are always 0.
using PermissionMask = std::uint64_t;
inline constexpr PermissionMask kAllPermissionsMask = (PermissionMask{1} << kPermissionCount) - 1;

constexpr PermissionMask permissionBit(Permission permission) {
  return PermissionMask{1} << static_cast<unsigned>(permission);
}
constexpr bool maskHolds(PermissionMask mask, Permission permission) {
  return (mask & permissionBit(permission)) != 0;
}

struct PermissionInfo {
  std::string_view name;         // dotted, e.g. "tabs.read"
  std::string_view stateKey;     // snake_case key in plugin-state.json
  std::string_view label;        // shown next to the permission on the manager page
  std::string_view description;  // shown in the enable and grant confirmations
};

// Index 0 to 41; a larger index is a defect.
const PermissionInfo& permissionInfo(std::size_t index);
inline const PermissionInfo& permissionInfo(Permission permission) {
  return permissionInfo(static_cast<std::size_t>(permission));
}

// The permission whose dotted name equals `name` exactly, or none.
std::optional<Permission> lookupPermissionName(std::string_view name);

}  // namespace vell
