/*
 * Builds the addresses of plug-in settings pages, opens those pages, and lists the settings
 * entries of enabled plug-ins in portions. An address is built in the caller's buffer and returned
 * as a view into it, so the buffer must live until the page has been opened. The two functions
 * that serve settings pages also insist that the asking tab is active and shows an internal page.
 */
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
  // The address is assembled here and copied only when complete, so after a failure the caller's
  // buffer still holds an empty string.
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

namespace {

bool mayServeSettingsPage(const PluginHost& host, std::uint64_t tabId) {
  if (host.services.shell->isPrivateWindow() || host.services.core->isShuttingDown()) return false;
  const ActiveTabFacts active = host.services.core->activeTabFacts();
  return active.tabId != 0 && active.tabId == tabId && active.internalPage == 1;
}

}  // namespace

bool openPluginPage(PluginHost& host, std::string_view pluginId) {
  CoreAccess& core = *host.services.core;
  if (core.isShuttingDown() || core.activeTabId() == 0) return false;
  char buffer[kPluginPageUrlCapacity];
  const std::optional<std::string_view> address = pluginPageUrlById(host.table, pluginId, buffer);
  return address && core.openBuiltinPage(*address);
}

std::size_t listSettingsContributions(const PluginHost& host, std::uint64_t tabId, std::size_t start,
                                      SettingsContribution* out, std::size_t capacity, std::uint32_t& next) {
  next = 0;
  if (capacity == 0 || !mayServeSettingsPage(host, tabId)) return 0;
  std::size_t copied = 0;
  for (std::size_t s = start; s < host.table.count; ++s) {
    const PluginSlot& slot = host.table.slots[s];
    if (!isPluginEnabled(slot) || slot.hasSettings != 1) continue;
    // Capacity is tested after the filter, so next names a slot that has an entry to give: with
    // capacity 2 and entries in slots 0, 3 and 5, next is 5. It cannot be 0 here, as an earlier
    // slot was already copied.
    if (copied == capacity) {
      next = static_cast<std::uint32_t>(s);
      break;
    }
    out[copied++] = slot.settings;
  }
  return copied;
}

bool openSettingsContribution(PluginHost& host, std::uint64_t tabId, std::string_view pluginId) {
  if (!mayServeSettingsPage(host, tabId)) return false;
  for (std::size_t s = 0; s < host.table.count; ++s) {
    const PluginSlot& slot = host.table.slots[s];
    if (slot.hasSettings != 1 || boundedFieldText(slot.id) != pluginId) continue;
    char buffer[kPluginPageUrlCapacity];
    // The first slot that matches decides. A settings entry alone is not enough: pluginPageUrl
    // also requires a page and an enabled plug-in.
    const std::optional<std::string_view> address = pluginPageUrl(host.table, s, buffer);
    return address && host.services.core->openBuiltinPage(*address);
  }
  return false;
}

}  // namespace vell
