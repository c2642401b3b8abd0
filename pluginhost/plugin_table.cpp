/*
 * Works on the fixed array of plug-in slots: copies text into its fields, checks indices, and
 * searches slots and commands by id. Searches go in index order and stop at the first match, so an
 * earlier entry wins when ids repeat. The permission queries combine a slot's masks with its
 * enabled flag. Apart from the text copy and the generation step, these functions change nothing
 * themselves.
 */
#include "pluginhost/plugin_table.h"

#include <cstring>

#include "common/defect.h"
#include "common/text.h"

namespace vell {

// The order must stay that of BrowserShortcut: position 7 is CtrlPlus and reads "Ctrl++". A
// missing entry would still compile and leave an empty name at the end.
const std::string_view kBrowserShortcutNames[kBrowserShortcutCount] = {
    "Ctrl+H",       "F12",          "Ctrl+Shift+J", "Ctrl+D",       "Ctrl+Shift+O",      "Ctrl+J",
    "Ctrl+F",       "Ctrl++",       "Ctrl+-",       "Ctrl+0",       "Ctrl+Shift+T",      "Ctrl+Shift+Delete",
    "Ctrl+Shift+M", "Ctrl+Shift+N", "Ctrl+U",       "F11",          "Ctrl+Shift+C",      "Ctrl+Shift+E",
    "Ctrl+S",       "Ctrl+Shift+B", "Ctrl+Shift+R", "Ctrl+B",       "Ctrl+Shift+L",      "Ctrl+Shift+A",
    "Ctrl+,",       "F9",
};

bool copyBoundedText(char* field, std::size_t capacity, std::string_view text) {
  if (capacity == 0) return false;
  if (text.empty()) {  // an empty view may have no data pointer at all
    field[0] = '\0';
    return true;
  }
  // Clearing the field here keeps a refused text from leaving the previous one in place.
  if (!isValidUtf8(text)) {
    field[0] = '\0';
    return false;
  }
  return copyToField(field, capacity, text);
}

std::string_view boundedFieldText(const char* field, std::size_t capacity) {
  return fieldText(field, capacity);
}

void advancePluginGeneration(PluginSlot& slot) {
  slot.generation.fetch_add(1, std::memory_order_acq_rel);
}

PluginSlot& pluginSlot(PluginTable& table, std::size_t index) {
  return table.slots[checkIndex(index, kMaxPlugins)];
}

const PluginSlot& pluginSlot(const PluginTable& table, std::size_t index) {
  return table.slots[checkIndex(index, kMaxPlugins)];
}

const char* pluginSlotId(const PluginTable& table, std::size_t index) {
  return pluginSlot(table, index).id;
}

std::optional<std::size_t> findPluginIndex(const PluginTable& table, std::string_view id) {
  for (std::size_t i = 0; i < table.count; ++i) {
    if (boundedFieldText(table.slots[i].id) == id) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> findEnabledPlugin(const PluginTable& table, std::string_view id) {
  for (std::size_t i = 0; i < table.count; ++i) {
    const PluginSlot& slot = table.slots[i];
    // A disabled slot with this id is passed over and the search goes on, whereas findPluginIndex
    // stops at it.
    if (isPluginEnabled(slot) && boundedFieldText(slot.id) == id) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> findCommandCapablePlugin(const PluginTable& table, std::string_view id) {
  for (std::size_t i = 0; i < table.count; ++i) {
    const PluginSlot& slot = table.slots[i];
    if (isPluginEnabled(slot) && slotGrants(slot, Permission::UiCommands) && boundedFieldText(slot.id) == id) {
      return i;
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> findPluginCommand(const PluginSlot& slot, std::string_view commandId) {
  // The count is stored apart from the array, so it is capped at 14 before it bounds the loop.
  std::size_t count = slot.commandCount < kMaxPluginCommands ? slot.commandCount : kMaxPluginCommands;
  for (std::size_t i = 0; i < count; ++i) {
    if (boundedFieldText(slot.commands[i].id) == commandId) return i;
  }
  return std::nullopt;
}

std::uint32_t permissionStateBits(const PluginTable& table, std::size_t slot, std::size_t permission) {
  const PluginSlot& record = pluginSlot(table, slot);
  // The 1 needs the mask's own type: with 42 permissions, shifting a 32-bit int would overflow.
  PermissionMask bit = PermissionMask{1} << checkIndex(permission, kPermissionCount);
  return ((record.requestedMask & bit) != 0 ? 1u : 0u) | ((record.grantedMask & bit) != 0 ? 2u : 0u);
}

bool hasActivePermission(const PluginTable& table, Permission permission) {
  for (std::size_t i = 0; i < table.count; ++i) {
    const PluginSlot& slot = table.slots[i];
    // The first slot that holds the permission by default decides alone: if it is disabled, the
    // answer is false even when a later slot is enabled and granted.
    if (maskHolds(slot.defaultMask, permission)) return isPluginEnabled(slot) && slotGrants(slot, permission);
  }
  return false;
}

std::uint32_t tabPluginFeatureBits(const PluginTable& table) {
  std::uint32_t bits = 0;
  // With organize and groups active but not manage, the result is 1 | 4 = 5.
  if (hasActivePermission(table, Permission::TabsOrganize)) bits |= 1;
  if (hasActivePermission(table, Permission::TabsManage)) bits |= 2;
  if (hasActivePermission(table, Permission::TabsGroups)) bits |= 4;
  return bits;
}

}  // namespace vell
