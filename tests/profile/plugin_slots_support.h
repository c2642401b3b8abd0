// Plug-in table slots for the profile's permission gates, filled directly
// (discovery has its own tests), and the platform's real file access.
#pragma once

#include <initializer_list>
#include <string_view>

#include "common/file_access.h"
#include "pluginhost/plugin_table.h"

namespace vell::testing {

// Appends an enabled plug-in holding `granted` (also its default mask).
inline std::size_t addPluginSlot(PluginTable& table, std::string_view id, std::initializer_list<Permission> granted,
                                 std::string_view rulesFile = {}, std::string_view entryPath = {}) {
  std::size_t index = table.count++;
  PluginSlot& slot = table.slots[index];
  copyBoundedText(slot.id, id);
  copyBoundedText(slot.rulesFile, rulesFile);
  copyBoundedText(slot.entryPath, entryPath);
  for (Permission permission : granted) {
    slot.grantedMask |= permissionBit(permission);
    slot.defaultMask |= permissionBit(permission);
  }
  slot.enabled = 1;
  return index;
}

// Real files: POSIX natively, the native shell's Windows implementation under Wine.
FileAccess& platformFileAccess();

}  // namespace vell::testing
