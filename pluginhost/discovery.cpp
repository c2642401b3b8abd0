/*
 * Turns plug-in folders into slots of the plug-in table. discoverPlugins lists the sub-folders of
 * one base folder, registerFolder reads and parses the plugin.json in each, and registerPlugin
 * checks the manifest, fills the slot just past the last counted one and raises the count as its
 * last step. A folder that fails on the way is skipped without a message and the next one is
 * tried. The order in which base folders are read matters, because the first plug-in to register
 * an id keeps it.
 */
#include "pluginhost/discovery.h"

#include <cstring>

#include "common/arena.h"
#include "common/text.h"

namespace vell {
namespace {

struct ShippedPlugin {
  std::string_view id;
  Permission first;
  PermissionMask further;
};

constexpr PermissionMask bits(std::initializer_list<Permission> permissions) {
  PermissionMask mask = 0;
  for (Permission permission : permissions) mask |= permissionBit(permission);
  return mask;
}

using P = Permission;
// Plug-ins that ship with the program: enabled at registration with their
// first permission and those further ones that they also request.
constexpr ShippedPlugin kShippedPlugins[] = {
    {"vell.history", P::HistoryManage, 0},
    {"vell.lua-manager", P::LuaScriptsManage, 0},
    {"vell.devtools", P::PageInspect, 0},
    {"vell.network", P::NetworkCapture, 0},
    {"vell.source", P::PageSource, bits({P::PageSave})},
    {"vell.popups", P::PopupsManage,
     bits({P::SiteSettingsAutoplay, P::SiteSettingsSound, P::SiteSettingsZoom, P::SiteSettingsNotifications})},
    {"vell.bookmarks", P::BookmarksManage, bits({P::BookmarksTransfer})},
    {"vell.downloads", P::DownloadsManage, bits({P::DownloadsPreferences, P::DownloadsOpen})},
    {"vell.site-data", P::SiteDataRead,
     bits({P::SiteDataWrite, P::SiteDataCookieDetails, P::SiteDataCookieClear, P::SiteDataCacheWrite,
           P::SiteDataRecords, P::SiteDataDatabaseWrite})},
    {"vell.reading", P::PageReading, bits({P::WindowFullscreen, P::PageReader})},
    {"vell.recent-tabs", P::TabsClosedManage, 0},
    {"vell.privacy", P::PrivacyClear, 0},
    {"vell.task-manager", P::TaskManagerManage, 0},
    {"vell.media", P::MediaControl, 0},
    {"vell.tab-tools", P::TabsOrganize, bits({P::TabsManage, P::TabsGroups})},
    {"vell.private-window", P::PrivacyPrivateWindow, 0},
    {"vell.search", P::SearchManage, 0},
    {"vell.session", P::TabsSessionManage, bits({P::BrowserDefaultApp})},
    {"vell.settings", P::UiSettings, 0},
    {"vell.appearance", P::WindowAppearance, 0},
};

constexpr std::string_view kBlockerId = "vell.blocker";

// Compared exactly, letter case included. Being listed is not enough: registerPlugin also asks for
// the current form and the program folder.
constexpr std::string_view kPrivateWindowPlugins[] = {
    "vell.private-window", "vell.devtools", "vell.site-data",   "vell.reading",    "vell.source",
    "vell.recent-tabs",    "vell.tab-tools", "vell.task-manager", "vell.appearance",
};

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The alphabet of isValidCommandId has no slash, backslash or colon and a dot may not come first
// or last, so the name cannot be a path, ".." or a bare suffix: ".html" fails on its first
// character, "a.html" passes. The suffix must match in letter case.
bool isValidFileName(std::string_view name, std::size_t minBytes, std::string_view suffix) {
  return isValidCommandId(name) && name.size() >= minBytes && endsWith(name, suffix);
}

// Unlike the suffixes above, .exe is accepted in any letter case, so "Tool.EXE" passes. The size
// test must come before the substr, whose start would otherwise wrap.
bool isValidEntryName(std::string_view entry) {
  return isValidCommandId(entry) && entry.size() >= 4 &&
         asciiEqualsIgnoreCase(entry.substr(entry.size() - 4), ".exe");
}

// Ignores ASCII letter case, so "Vell.History" is refused once "vell.history" holds a slot. Only
// counted slots are searched, which leaves out the remains of a failed registration.
bool idIsTaken(const PluginTable& table, std::string_view id) {
  for (std::size_t i = 0; i < table.count; ++i) {
    if (asciiEqualsIgnoreCase(boundedFieldText(table.slots[i].id), id)) return true;
  }
  return false;
}

// The rules that tie a command's fields together, and those across commands.
struct CommandRuleCounts {
  // One instance serves all commands of a manifest, so each counter caps its kind at one command
  // per plug-in.
  int tabDrop = 0;
  int inspectElement = 0;
  int highlightLink = 0;
};

bool meetsCommandRules(const ParsedCommand& command, PermissionMask requested, CommandRuleCounts& counts) {
  bool linkMenu = command.linkMenu != LinkMenuAction::None;
  if (linkMenu || command.tabDrop) {
    if (command.hasShortcut || command.hasMenu || command.siteMenu || command.menuPinned) return false;
  }
  if (command.tabDrop) {
    if (++counts.tabDrop > 1 || linkMenu || !maskHolds(requested, Permission::TabsOrganize)) return false;
  }
  if (command.hasInspectElementMenu) {
    if (++counts.inspectElement > 1 || linkMenu || command.tabDrop || command.inspectElementMenu.empty() ||
        !maskHolds(requested, Permission::PageInspect)) {
      return false;
    }
  }
  // Refusing a command that also has the inspect-element entry keeps the two exclusive.
  // fillCommand depends on this, as a slot command has room for one context entry only.
  if (command.hasHighlightLinkMenu) {
    if (++counts.highlightLink > 1 || command.hasInspectElementMenu || linkMenu || command.tabDrop ||
        command.highlightLinkMenu.empty() || !maskHolds(requested, Permission::TabsManage)) {
      return false;
    }
  }
  return true;
}

void clearCommand(PluginCommand& command) { std::memset(&command, 0, sizeof command); }

// Everything from defaultMask to the end, and the commands.
void clearSlot(PluginSlot& slot) {
  for (PluginCommand& command : slot.commands) clearCommand(command);
  slot.commandCount = 0;
  slot.requestedMask = 0;
  // With both masks and the enabled flag at zero, a plug-in from outside the program folder
  // registers disabled and without permissions.
  slot.defaultMask = 0;
  slot.grantedMask = 0;
  slot.currentRun = nullptr;
  slot.queuedCommand = {};
  slot.pendingTabMove = {};
  std::memset(&slot.hotkey, 0, sizeof slot.hotkey);
  slot.hasHotkey = 0;
  std::memset(&slot.settings, 0, sizeof slot.settings);
  slot.hasSettings = 0;
  slot.generation.store(0, std::memory_order_release);
  slot.id[0] = '\0';
  slot.name[0] = '\0';
  slot.entryPath[0] = '\0';
  slot.settingsPage[0] = '\0';
  slot.rulesFile[0] = '\0';
  slot.currentForm = 0;
  slot.fromProgramFolder = 0;
  slot.subscribesTabsChanged = 0;
  slot.enabled = 0;
  slot.tabsChangedPending = 0;
}

// Zeroing the command first also means that it starts without a custom chord. NoSpaceLeft is
// returned when a text does not fit its field, and the command is then left half filled for the
// caller to discard.
Status fillCommand(PluginCommand& command, const ParsedCommand& parsed, bool fromProgramFolder) {
  clearCommand(command);
  command.linkMenu = parsed.linkMenu;
  command.hasLinkMenu = parsed.linkMenu != LinkMenuAction::None;
  command.interactive = parsed.interactive;
  command.shortcut = parsed.shortcut;
  command.hasShortcut = parsed.hasShortcut;
  command.menu = parsed.menu;
  command.hasMenu = parsed.hasMenu;
  // Only program-folder plug-ins can pin a menu entry; from elsewhere the wish is dropped without
  // making the manifest invalid.
  command.menuPinned = fromProgramFolder && parsed.menuPinned;
  command.siteMenu = parsed.siteMenu;
  if (parsed.hasInspectElementMenu || parsed.hasHighlightLinkMenu) {
    command.hasContextEntry = 1;
    command.contextEntryKind =
        parsed.hasInspectElementMenu ? ContextEntryKind::InspectElement : ContextEntryKind::HighlightLink;
    std::string_view text = parsed.hasInspectElementMenu ? parsed.inspectElementMenu : parsed.highlightLinkMenu;
    if (!copyBoundedText(command.contextEntryText, text)) return fail(Error::NoSpaceLeft);
  }
  if (!copyBoundedText(command.id, parsed.id) || !copyBoundedText(command.label, parsed.label)) {
    return fail(Error::NoSpaceLeft);
  }
  command.tabDrop = parsed.tabDrop;
  return {};
}

// Writes slot.commands by manifest index without a bounds test, relying on checkManifestRules
// having held the count to 1..kMaxPluginCommands.
Status fillCommands(PluginSlot& slot, const ParsedManifest& manifest, bool fromProgramFolder) {
  CommandRuleCounts counts;
  for (std::size_t i = 0; i < manifest.commands.size(); ++i) {
    const ParsedCommand& parsed = manifest.commands[i];
    if (!isValidCommandId(parsed.id) || parsed.label.empty()) return fail(Error::InvalidManifest);
    if (!meetsCommandRules(parsed, manifest.requestedMask, counts)) return fail(Error::InvalidManifest);
    // Command ids are compared exactly, so "save" and "Save" may coexist, unlike plug-in ids.
    for (std::size_t earlier = 0; earlier < i; ++earlier) {
      if (manifest.commands[earlier].id == parsed.id) return fail(Error::InvalidManifest);
    }
    VELL_TRY(fillCommand(slot.commands[i], parsed, fromProgramFolder));
  }
  return {};
}

// Reads slot.id, so it must run after registerPlugin has copied the id. A manifest without
// settings succeeds and leaves hasSettings at 0; one with settings must also name a settings page.
Status fillSettings(PluginSlot& slot, const ParsedManifest& manifest) {
  if (!manifest.hasSettings) return {};
  const ParsedSettings& settings = manifest.settings;
  if (!manifest.hasSettingsPage || settings.title.empty() || settings.description.empty()) {
    return fail(Error::InvalidManifest);
  }
  if (!copyBoundedText(slot.settings.pluginId, boundedFieldText(slot.id)) ||
      !copyBoundedText(slot.settings.title, settings.title) ||
      !copyBoundedText(slot.settings.description, settings.description)) {
    return fail(Error::NoSpaceLeft);
  }
  slot.settings.section = settings.section;
  slot.hasSettings = 1;
  return {};
}

// Needs id and requestedMask in the slot already. For example, vell.tab-tools requesting
// TabsOrganize and TabsGroups but not TabsManage is enabled with just those two, while without
// TabsOrganize it stays disabled with empty masks. A grant never exceeds what the manifest
// requested.
void applyShippedGrants(PluginSlot& slot) {
  std::string_view id = boundedFieldText(slot.id);
  for (const ShippedPlugin& shipped : kShippedPlugins) {
    if (shipped.id != id) continue;
    if (!maskHolds(slot.requestedMask, shipped.first)) return;
    PermissionMask grants = permissionBit(shipped.first) | (shipped.further & slot.requestedMask);
    slot.defaultMask = grants;
    slot.grantedMask = grants;
    slot.enabled = 1;
    return;
  }
  // The blocker gets a default mask only: grantedMask and enabled stay 0 at registration.
  if (id == kBlockerId && maskHolds(slot.requestedMask, Permission::NetworkFilter)) {
    slot.defaultMask = permissionBit(Permission::NetworkFilter);
  }
}

Status checkManifestRules(const ParsedManifest& manifest) {
  std::size_t commandCount = manifest.commands.size();
  if (!isValidCommandId(manifest.id) || !isValidEntryName(manifest.entry) || manifest.name.empty() ||
      commandCount < 1 || commandCount > kMaxPluginCommands) {
    return fail(Error::InvalidManifest);
  }
  // A current-form id needs a dot inside it, as in "vell.media". The id test above already refused
  // a dot at either end, so there is text on both sides.
  if (manifest.currentForm && manifest.id.find('.') == std::string_view::npos) return fail(Error::InvalidManifest);
  if (manifest.hasSettingsPage && !isValidFileName(manifest.settingsPage, 5, ".html")) {
    return fail(Error::InvalidManifest);
  }
  bool wantsFilter = maskHolds(manifest.requestedMask, Permission::NetworkFilter);
  // The rules file and NetworkFilter go together: a file without the permission, the permission
  // without a file, and a file with a wrong name are all invalid, while having neither is fine.
  if (manifest.hasRulesFile ? !(isValidFileName(manifest.rulesFile, 6, ".rules") && wantsFilter) : wantsFilter) {
    return fail(Error::InvalidManifest);
  }
  return {};
}

// Puts a separator between parts, not before the first: "plugins", "demo" and "plugin.json" give
// plugins/demo/plugin.json where kPathSeparator is a slash. On false, out may hold only the
// leading parts.
template <std::size_t N>
bool joinPath(FixedText<N>& out, std::initializer_list<std::string_view> parts) {
  out.clear();
  bool first = true;
  for (std::string_view part : parts) {
    if (!first && !out.append(std::string_view(&kPathSeparator, 1))) return false;
    if (!out.append(part)) return false;
    first = false;
  }
  return true;
}

// The buffer and arena are lent by discoverPlugins and reused for each folder. registerPlugin
// copies the texts it keeps into the slot, so the parsed manifest is no longer needed when the
// arena is reset. The returned status is ignored, and a refused plug-in is simply absent from the
// table.
void registerFolder(PluginHost& host, std::string_view pluginsFolder, std::string_view folder, bool fromProgramFolder,
                    char (&buffer)[kManifestBufferSize], Arena& arena) {
  FixedText<kEntryPathField - 1> manifestPath;
  if (!joinPath(manifestPath, {pluginsFolder, folder, "plugin.json"})) return;
  auto length = host.services.files->readWholeFile(manifestPath.c_str(), buffer, sizeof buffer);
  if (!length) return;
  std::string_view text(buffer, *length);
  if (std::memchr(text.data(), '\0', text.size()) != nullptr) return;
  arena.reset();
  auto manifest = parseManifest(text, arena);
  if (manifest) (void)registerPlugin(host, pluginsFolder, folder, *manifest, fromProgramFolder);
  arena.reset();
}

}  // namespace

bool isValidCommandId(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  for (char c : text) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                   c == '.' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

bool isPrivateWindowPlugin(std::string_view id) {
  for (std::string_view allowed : kPrivateWindowPlugins) {
    if (allowed == id) return true;
  }
  return false;
}

Status buildPluginEntryPath(std::string_view pluginsFolder, std::string_view folderName, std::string_view entry,
                            char (&out)[kEntryPathField]) {
  FixedText<kEntryPathField - 1> path;
  if (!joinPath(path, {pluginsFolder, folderName, entry})) return fail(Error::NoSpaceLeft);
  std::memcpy(out, path.c_str(), path.size() + 1);
  return {};
}

Status registerPlugin(PluginHost& host, std::string_view pluginsFolder, std::string_view folderName,
                      const ParsedManifest& manifest, bool fromProgramFolder) {
  PluginTable& table = host.table;
  if (table.count >= kMaxPlugins) return fail(Error::LimitExceeded);
  VELL_TRY(checkManifestRules(manifest));
  // In a private window the id alone does not qualify, because a plug-in from another folder could
  // carry a listed id.
  if (host.services.shell->isPrivateWindow() &&
      !(manifest.currentForm && fromProgramFolder && isPrivateWindowPlugin(manifest.id))) {
    return fail(Error::Unavailable);
  }
  if (idIsTaken(table, manifest.id)) return fail(Error::AlreadyExists);

  // The slot is written in place; a failure leaves it beyond the count, where
  // nothing reads it, and the next registration clears it again.
  PluginSlot& slot = table.slots[table.count];
  clearSlot(slot);
  VELL_TRY(buildPluginEntryPath(pluginsFolder, folderName, manifest.entry, slot.entryPath));
  slot.commandCount = manifest.commands.size();
  slot.currentForm = manifest.currentForm;
  slot.fromProgramFolder = fromProgramFolder;
  slot.requestedMask = manifest.requestedMask;
  slot.subscribesTabsChanged = manifest.subscribesTabsChanged;
  if (!copyBoundedText(slot.id, manifest.id) || !copyBoundedText(slot.name, manifest.name) ||
      !copyBoundedText(slot.settingsPage, manifest.hasSettingsPage ? manifest.settingsPage : std::string_view{})) {
    return fail(Error::NoSpaceLeft);
  }
  VELL_TRY(fillSettings(slot, manifest));
  if (!copyBoundedText(slot.rulesFile, manifest.hasRulesFile ? manifest.rulesFile : std::string_view{})) {
    return fail(Error::NoSpaceLeft);
  }
  VELL_TRY(fillCommands(slot, manifest, fromProgramFolder));
  if (fromProgramFolder) applyShippedGrants(slot);
  // Raising the count publishes the slot: loops over the table stop at the count, so everything
  // else must be in place first.
  table.count += 1;
  return {};
}

void discoverPlugins(PluginHost& host, std::string_view baseFolder, bool fromProgramFolder) {
  FixedText<kEntryPathField - 1> pluginsFolder;
  if (!joinPath(pluginsFolder, {baseFolder, "plugins"})) return;
  // Each name has a fixed cell of 256 bytes, 255 and the NUL, so name i starts at i * 256 and all
  // 128 cells take 32,768 bytes.
  constexpr std::size_t kCellSize = kMaxPluginFolderNameBytes + 1;
  Arena arena;
  char* cells = arena.allocateArray<char>(kMaxPluginFolders * kCellSize);
  if (cells == nullptr) return;
  // In the file system's order; a link to a folder elsewhere is not listed,
  // so it never registers what it points to.
  const std::size_t count =
      host.services.files->listSubfolders(pluginsFolder.c_str(), cells, kCellSize, kMaxPluginFolders);
  if (count == 0 || host.table.count >= kMaxPlugins) return;

  Arena manifestArena;
  char buffer[kManifestBufferSize];
  for (std::size_t i = 0; i < count && host.table.count < kMaxPlugins; ++i) {
    const std::string_view folder = fieldText(cells + i * kCellSize, kCellSize);
    if (folder.empty() || !isValidUtf8(folder)) continue;
    registerFolder(host, pluginsFolder.view(), folder, fromProgramFolder, buffer, manifestArena);
  }
}

}  // namespace vell
