/*
 * Finds, counts and labels the plug-in commands offered in menus, and starts the chosen one. For
 * page menus, the capture functions note the active tab's id and navigation counter, and the run
 * functions compare them with the active page again before starting anything, so a choice made
 * after a tab switch or a navigation does nothing. The command rows are numbered by walking the
 * plug-in table, and the counting and the labelling have to apply the same order and filters for a
 * row number to mean the same in both.
 */
#include "pluginhost/menu_context.h"

#include <cstring>

#include "pluginhost/menu_pins.h"

namespace vell {
namespace {

bool isShuttingDown(const PluginHost& host) { return host.services.core->isShuttingDown(); }

// The active tab when it is a committed, live web page; none otherwise.
std::optional<ActiveTabFacts> activeWebPage(const PluginHost& host) {
  // During shutdown the tab facts are not asked for at all. A tab id of 0 counts as no tab.
  if (isShuttingDown(host)) return std::nullopt;
  const ActiveTabFacts facts = host.services.core->activeTabFacts();
  if (facts.tabId == 0 || facts.committedWebPage != 1) return std::nullopt;
  return facts;
}

// The tab id alone would not do: the same tab may show another page by now, which the navigation
// counter reveals.
bool isStillTheActivePage(const PluginHost& host, std::uint64_t tabId, std::uint64_t navigationCounter) {
  const std::optional<ActiveTabFacts> facts = activeWebPage(host);
  return facts && facts->tabId == tabId && facts->navigationCounter == navigationCounter;
}

std::optional<std::string_view> findSpecialEntry(const PluginHost& host, std::uint64_t tabId,
                                                 ContextEntryKind kind, Permission needed) {
  const std::optional<ActiveTabFacts> facts = activeWebPage(host);
  if (!facts || facts->tabId != tabId) return std::nullopt;
  const PluginTable& table = host.table;
  for (std::size_t s = 0; s < table.count; ++s) {
    const PluginSlot& slot = table.slots[s];
    // The plug-in must be enabled, hold the permission that goes with this kind of entry, and be
    // allowed to place commands. The first match in table order wins, so later plug-ins with the
    // same kind of entry are not offered.
    if (!isPluginEnabled(slot) || !slotGrants(slot, needed) || !mayPlaceCommands(slot)) continue;
    for (std::size_t c = 0; c < slot.commandCount; ++c) {
      const PluginCommand& command = slot.commands[c];
      if (command.hasContextEntry == 1 && command.contextEntryKind == kind) {
        return boundedFieldText(command.contextEntryText);
      }
    }
  }
  return std::nullopt;
}

std::uint64_t builtinRows(const PluginHost& host, bool shortList) {
  return host.services.core->builtinCommandRows(shortList);
}

}  // namespace

// Built-in rows come first, then the chordable commands of enabled plug-ins. `shortList` affects
// the built-in part alone.
std::uint64_t countMenuCommandEntries(const PluginHost& host, bool shortList) {
  std::uint64_t rows = builtinRows(host, shortList);
  for (std::size_t s = 0; s < host.table.count; ++s) {
    const PluginSlot& slot = host.table.slots[s];
    if (!isPluginEnabled(slot)) continue;
    for (std::size_t c = 0; c < slot.commandCount; ++c) rows += isChordableCommand(slot.commands[c]) ? 1 : 0;
  }
  return rows;
}

std::string_view commandEntryLabel(const PluginHost& host, std::uint64_t row, bool shortList) {
  const std::uint64_t builtin = builtinRows(host, shortList);
  if (row < builtin) return host.services.core->builtinCommandLabel(row, shortList);
  std::uint64_t number = builtin;
  for (std::size_t s = 0; s < host.table.count; ++s) {
    const PluginSlot& slot = host.table.slots[s];
    if (!isPluginEnabled(slot)) continue;
    for (std::size_t c = 0; c < slot.commandCount; ++c) {
      if (!isChordableCommand(slot.commands[c])) continue;
      // Compares first, then counts on. With 5 built-in rows, row 5 is the first chordable plug-in
      // command and row 6 the second; a row past the end yields an empty label.
      if (number++ == row) return boundedFieldText(slot.commands[c].label);
    }
  }
  return {};
}

bool captureSiteMenuContext(const PluginHost& host, SiteMenuContext& out) {
  // Cleared before the first check, so a false return leaves all zeros. The origin goes through a
  // local buffer for the same reason: no field of `out` is set until nothing can fail any more.
  std::memset(&out, 0, sizeof out);
  const std::optional<ActiveTabFacts> facts = activeWebPage(host);
  if (!facts) return false;
  char origin[kMenuOriginField] = {};
  if (!host.services.core->activeCommittedOrigin(origin)) return false;
  out.tabId = facts->tabId;
  out.navigationCounter = facts->navigationCounter;
  out.siteMuted = host.services.core->isActiveSiteMuted() ? 1 : 0;
  out.tabMuted = facts->muted != 0 ? 1 : 0;
  std::memcpy(out.origin, origin, sizeof origin);
  out.origin[kMenuOriginField - 1] = '\0';
  return true;
}

void runSiteMenuCommand(PluginHost& host, PluginRuns& runs, const SiteMenuContext& context, std::size_t slot,
                        std::size_t command) {
  // Slot and command were picked from a menu shown earlier, so they are checked against the table
  // as it is now.
  if (!isSiteMenuCommand(host.table, slot, command)) return;
  if (!isStillTheActivePage(host, context.tabId, context.navigationCounter)) return;
  CommandTabContext tab;
  host.services.core->buildActiveTabContext(tab);
  if (tab.valid != 1) return;
  runs.startUserPluginCommand(slot, command, tab);
}

bool captureLinkMenuContext(const PluginHost& host, LinkMenuContext& context, std::uint64_t tabId) {
  const std::optional<ActiveTabFacts> facts = activeWebPage(host);
  if (!facts || facts->tabId != tabId) return false;
  // The address is input, already in the context. strnlen stops at the end of the field if there
  // is no NUL. The tab id and counter are written only on success.
  const std::string_view link(context.address, strnlen(context.address, sizeof context.address));
  if (!host.services.core->isAcceptableAddress(link)) return false;
  context.tabId = facts->tabId;
  context.navigationCounter = facts->navigationCounter;
  return true;
}

void runContextMenuCommand(PluginHost& host, PluginRuns& runs, const LinkMenuContext& context, std::size_t slot,
                           std::size_t command) {
  if (!isStillTheActivePage(host, context.tabId, context.navigationCounter)) return;
  CommandTabContext tab;
  host.services.core->buildActiveTabContext(tab);
  const std::uint32_t action = contextCommandKind(host.table, slot, command);
  if (action == 0) return;
  LinkMenuPayload* payload = allocLinkMenuPayload();
  if (payload == nullptr) return;
  payload->link = context;
  payload->action = static_cast<LinkMenuAction>(action);
  payload->used = 0;
  RunOptions options;
  options.payload = payload;
  // When the start succeeds the run has the payload and it must not be touched here; when it fails
  // it is still ours to free. The checks that can end this function early come before the
  // allocation, so they have nothing to release.
  if (!runs.startPluginRun(slot, command, RunKind::Command, tab, options)) freeLinkMenuPayload(payload);
}

// The tab has to be the active one, and each kind is tied to its own permission: TabsManage here,
// PageInspect for the inspect entry below.
std::optional<std::string_view> findLinkMenuCommand(const PluginHost& host, std::uint64_t tabId) {
  return findSpecialEntry(host, tabId, ContextEntryKind::HighlightLink, Permission::TabsManage);
}

std::optional<std::string_view> findInspectMenuCommand(const PluginHost& host, std::uint64_t tabId) {
  return findSpecialEntry(host, tabId, ContextEntryKind::InspectElement, Permission::PageInspect);
}

}  // namespace vell
