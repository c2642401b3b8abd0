#include "pluginhost/plugin_pages.h"

#include "common/text.h"

namespace vell {

std::optional<std::string_view> pluginPageUrl(const PluginTable& table, std::size_t index,
                                              char (&buffer)[kPluginPageUrlCapacity]) {
  buffer[0] = '\0';
  if (index >= table.count) return std::nullopt;
  const PluginSlot& slot = pluginSlot(table, index);
  std::string_view page = boundedFieldText(slot.settingsPage);
  if (page.empty() || !isPluginEnabled(slot)) return std::nullopt;
  FixedText<kPluginPageUrlCapacity - 1> address;
  if (!address.assign("extension://") || !address.append(boundedFieldText(slot.id)) || !address.append("/") ||
      !address.append(page)) {
    return std::nullopt;
  }
  std::memcpy(buffer, address.c_str(), address.size() + 1);
  return std::string_view(buffer, address.size());
}

std::optional<std::string_view> pluginPageUrlById(const PluginTable& table, std::string_view pluginId,
                                                  char (&buffer)[kPluginPageUrlCapacity]) {
  buffer[0] = '\0';
  auto index = findPluginIndex(table, pluginId);
  if (!index) return std::nullopt;
  return pluginPageUrl(table, *index, buffer);
}

}  // namespace vell
