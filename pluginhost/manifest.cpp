/*
 * Turns the JSON text of a plug-in manifest into a ParsedManifest, in a current form with a list
 * of commands or a legacy form with a single one. parseManifest parses the text once and offers
 * the tree first to readCurrentForm and then, if its fields did not fit, to readLegacyForm. Both
 * hand json::readObject a list of fields, whose custom entries call back into the small readers
 * for enums, permissions, events, commands and settings. The command records are allocated in the
 * caller's arena and the manifest only points at them, so the arena has to outlive the result.
 */
#include "pluginhost/manifest.h"

#include <cstdint>
#include <limits>

#include "pluginhost/permission_names.h"

namespace vell {
namespace {

constexpr std::string_view kRuntimeWords[] = {"native"};
constexpr std::string_view kEventWords[] = {"tabs.changed"};
// These limits are one below the size of the field they are named after, so the longest accepted
// text still leaves the byte that a NUL-terminated copy needs.
constexpr std::size_t kMaxIdBytes = kPluginIdField - 1;
constexpr std::size_t kMaxNameBytes = kPluginNameField - 1;
constexpr std::size_t kMaxFileNameBytes = kPluginFileNameField - 1;
constexpr std::size_t kMaxCommandIdBytes = kCommandIdField - 1;
constexpr std::size_t kMaxEntryBytes = kEntryPathField - 1;

// apiVersion and api_version: a JSON number or a string holding one, whose
// value is a whole number that fits 32 bits.
Result<std::int64_t> readVersionNumber(const json::Value& value) {
  json::NumberForms forms;
  forms.integral = true;
  forms.digitStrings = true;
  return json::readSigned(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                          forms);
}

// Maps a word onto an enumerator by number: the words count up from `first` and the result is cast
// to E, so the order of a word list has to follow the order of its enum. On failure `out` keeps
// the value it had, which is how defaults survive.
template <typename E>
Status readEnumInto(const json::Value& value, std::span<const std::string_view> words, std::uint32_t first, E& out) {
  auto read = readEnumeratedValue(value, words, first);
  if (!read) return fail(read.error());
  out = static_cast<E>(*read);
  return {};
}

Status readPermissionList(const json::Value& value, PermissionMask& mask) {
  auto elements = json::Reader::elementsOf(value);
  if (!elements) return fail(elements.error());
  while (!elements->atEnd()) {
    // The reader itself is passed on, and nothing else in this loop advances it, so
    // parsePermissionValue has to consume the element. Bits are OR-ed in, which makes a repeated
    // permission harmless; bits read before a bad element stay in the mask, but the error ends the
    // whole form.
    auto permission = parsePermissionValue(*elements);
    if (!permission) return fail(permission.error());
    mask |= permissionBit(*permission);
  }
  return {};
}

Status readEventList(const json::Value& value, bool& subscribes) {
  if (!value.isArray()) return fail(Error::UnexpectedToken);
  for (const json::Value& element : value.elements()) {
    std::uint32_t event = 0;
    VELL_TRY(readEnumInto(element, kEventWords, 0, event));
  }
  // An empty list is valid and subscribes to nothing. Testing the size is enough because
  // kEventWords holds a single word, so an element that got this far is tabs.changed; with a
  // second word, `event` would have to be looked at.
  subscribes = value.size() > 0;
  return {};
}

Status readCommand(const json::Value& value, ParsedCommand& command) {
  std::uint32_t linkMenu = 0;
  bool hasLinkMenu = false;
  auto readMenu = [&](const json::Value& v) { return readEnumInto(v, kMenuSectionWords, 0, command.menu); };
  auto readShortcut = [&](const json::Value& v) {
    return readEnumInto(v, kBrowserShortcutNames, 0, command.shortcut);
  };
  // Numbering starts at 1 here, unlike the menu and shortcut words, so that 0 is never the number
  // of a real action.
  auto readLinkMenu = [&](const json::Value& v) { return readEnumInto(v, kLinkMenuActionWords, 1, linkMenu); };
  VELL_TRY(json::readObject(value, {
      json::text("id", command.id).maxBytes(kMaxCommandIdBytes),
      json::text("label", command.label).maxBytes(kMaxNameBytes),
      json::custom("menu", readMenu).optional().nullable().presence(command.hasMenu),
      json::custom("shortcut", readShortcut).optional().nullable().presence(command.hasShortcut),
      json::boolean("interactive", command.interactive).optional(),
      json::boolean("menuPinned", command.menuPinned).optional(),
      json::boolean("siteMenu", command.siteMenu).optional(),
      json::custom("linkMenu", readLinkMenu).optional().nullable().presence(hasLinkMenu),
      json::boolean("tabDrop", command.tabDrop).optional(),
      json::text("inspectElementMenu", command.inspectElementMenu)
          .maxBytes(kMaxNameBytes).optional().nullable().presence(command.hasInspectElementMenu),
      json::text("highlightLinkMenu", command.highlightLinkMenu)
          .maxBytes(kMaxNameBytes).optional().nullable().presence(command.hasHighlightLinkMenu),
  }));
  // The presence flag decides, not the number, so a command without a link menu entry ends up with
  // None whatever `linkMenu` holds.
  command.linkMenu = hasLinkMenu ? static_cast<LinkMenuAction>(linkMenu) : LinkMenuAction::None;
  return {};
}

Status readContributes(const json::Value& value, ParsedManifest& manifest, Arena& arena) {
  // The span reaches the manifest only after the whole array was read, so a bad command leaves
  // manifest.commands empty. Null needs no handling for the settings below, because
  // parseSettingsContribution itself takes it as no settings.
  auto readCommands = [&](const json::Value& v) -> Status {
    auto commands = parseCommandContributions(v, arena);
    if (!commands) return fail(commands.error());
    manifest.commands = *commands;
    return {};
  };
  auto readSettings = [&](const json::Value& v) {
    return parseSettingsContribution(v, manifest.settings, manifest.hasSettings);
  };
  return json::readObject(value, {
      json::custom("commands", readCommands),
      json::custom("settings", readSettings).optional(),
  });
}

Status readCurrentForm(const json::Value& root, ParsedManifest& manifest, Arena& arena) {
  std::string_view version;
  std::int64_t apiVersion = 0;
  auto readApiVersion = [&](const json::Value& v) -> Status {
    auto number = readVersionNumber(v);
    if (!number) return fail(number.error());
    apiVersion = *number;
    return {};
  };
  std::uint32_t runtime = 0;
  auto readRuntime = [&](const json::Value& v) { return readEnumInto(v, kRuntimeWords, 0, runtime); };
  auto contributes = [&](const json::Value& v) { return readContributes(v, manifest, arena); };
  auto events = [&](const json::Value& v) { return readEventList(v, manifest.subscribesTabsChanged); };
  auto permissions = [&](const json::Value& v) { return readPermissionList(v, manifest.requestedMask); };
  VELL_TRY(json::readObject(root, {
      json::text("id", manifest.id).maxBytes(kMaxIdBytes),
      json::text("name", manifest.name).maxBytes(kMaxNameBytes),
      json::text("version", version),
      json::custom("apiVersion", readApiVersion),
      json::text("entry", manifest.entry).maxBytes(kMaxEntryBytes),
      json::custom("runtime", readRuntime),
      json::custom("contributes", contributes),
      json::custom("events", events).optional(),
      json::custom("permissions", permissions).optional(),
      json::text("settingsPage", manifest.settingsPage)
          .maxBytes(kMaxFileNameBytes).optional().nullable().presence(manifest.hasSettingsPage),
      json::text("networkRules", manifest.rulesFile)
          .maxBytes(kMaxFileNameBytes).optional().nullable().presence(manifest.hasRulesFile),
  }));
  // Set only once all fields were read. parseManifest uses this flag to tell a manifest of another
  // shape, which may still be legacy, from a current one that breaks a rule below, so it must stay
  // after readObject and before the checks.
  manifest.currentForm = true;
  // The checks of a parsed current-form manifest; no legacy retry after them.
  if (apiVersion != 2 || !isSemanticVersion(version)) return fail(Error::InvalidManifest);
  // This has to wait for the whole object, because events and permissions are read by separate
  // callbacks and neither can rely on the other having run.
  if (manifest.subscribesTabsChanged && !maskHolds(manifest.requestedMask, Permission::TabsRead)) {
    return fail(Error::InvalidManifest);
  }
  return {};
}

Status readLegacyForm(const json::Value& root, ParsedManifest& manifest, Arena& arena) {
  // The command lives in the arena rather than on the stack because manifest.commands still points
  // at it after this function returns.
  ParsedCommand* command = arena.make<ParsedCommand>();
  if (command == nullptr) return fail(Error::OutOfMemory);
  std::int64_t apiVersion = 0;
  auto readApiVersion = [&](const json::Value& v) -> Status {
    auto number = readVersionNumber(v);
    if (!number) return fail(number.error());
    apiVersion = *number;
    return {};
  };
  auto readMenu = [&](const json::Value& v) { return readEnumInto(v, kMenuSectionWords, 0, command->menu); };
  // Only "tabs.changed" and "tabs.read" count; other strings are ignored.
  auto events = [&](const json::Value& v) -> Status {
    if (!v.isArray()) return fail(Error::UnexpectedToken);
    for (const json::Value& element : v.elements()) {
      if (!element.isString()) return fail(Error::UnexpectedToken);
      if (element.string() == "tabs.changed") manifest.subscribesTabsChanged = true;
    }
    return {};
  };
  // Unknown permission strings are skipped here, whereas readPermissionList fails on what it
  // cannot parse. An element that is not a string still fails the manifest.
  auto permissions = [&](const json::Value& v) -> Status {
    if (!v.isArray()) return fail(Error::UnexpectedToken);
    for (const json::Value& element : v.elements()) {
      if (!element.isString()) return fail(Error::UnexpectedToken);
      if (element.string() == "tabs.read") manifest.requestedMask = permissionBit(Permission::TabsRead);
    }
    return {};
  };
  VELL_TRY(json::readObject(root, {
      json::text("id", manifest.id).maxBytes(kMaxIdBytes),
      json::text("name", manifest.name).maxBytes(kMaxNameBytes),
      json::text("executable", manifest.entry).maxBytes(kMaxEntryBytes),
      json::custom("api_version", readApiVersion),
      json::text("command", command->label).maxBytes(kMaxNameBytes),
      json::custom("menu", readMenu).optional().nullable().presence(command->hasMenu),
      json::custom("events", events).optional(),
      json::custom("permissions", permissions).optional(),
  }));
  manifest.currentForm = false;
  if (apiVersion != 1) return fail(Error::InvalidManifest);
  // This form has no command id of its own, so its one command gets a fixed id; its "command" text
  // has become the label.
  command->id = "run";
  manifest.commands = std::span<const ParsedCommand>(command, 1);
  return {};
}

bool isAlphanumericOrHyphen(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Empty text is not a number, which is what makes isSemanticVersion refuse "1..2".
bool isNumericIdentifier(std::string_view part) {
  if (part.empty()) return false;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty; numeric ones
// without leading zeros when `strictNumbers` (pre-release, not build).
bool areIdentifiers(std::string_view text, bool strictNumbers) {
  if (text.empty()) return false;
  for (;;) {
    std::size_t dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    // Without a dot, substr takes the whole rest and the loop ends below. A trailing dot, as in
    // "rc.", leaves empty text for the next round, and that round fails here.
    if (part.empty()) return false;
    for (char c : part) {
      if (!isAlphanumericOrHyphen(c)) return false;
    }
    // With strict numbers "0" and "0a" pass, while "01" does not.
    if (strictNumbers && isNumericIdentifier(part) && part.size() > 1 && part[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    text.remove_prefix(dot + 1);
  }
}

}  // namespace

bool isSemanticVersion(std::string_view text) {
  // The build part is cut off before the hyphen is looked for, because it may contain hyphens
  // itself: in "1.0.0+a-b" the hyphen starts no pre-release. A second plus ends up inside the
  // build part and is refused there as a character.
  std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    if (!areIdentifiers(text.substr(plus + 1), false)) return false;
    text = text.substr(0, plus);
  }
  std::size_t hyphen = text.find('-');
  if (hyphen != std::string_view::npos) {
    if (!areIdentifiers(text.substr(hyphen + 1), true)) return false;
    text = text.substr(0, hyphen);
  }
  for (int part = 0; part < 3; ++part) {
    std::size_t dot = text.find('.');
    if ((part < 2) != (dot != std::string_view::npos)) return false;
    std::string_view number = text.substr(0, dot);
    if (!isNumericIdentifier(number) || (number.size() > 1 && number[0] == '0')) return false;
    text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  }
  return true;
}

Result<std::span<const ParsedCommand>> parseCommandContributions(const json::Value& commands, Arena& arena) {
  if (!commands.isArray()) return fail(Error::UnexpectedToken);
  std::size_t count = commands.size();
  // No commands is a valid result, an empty span over a null pointer, so null means a failed
  // allocation only when the count is not 0. Commands keep their manifest order.
  ParsedCommand* parsed = count == 0 ? nullptr : arena.allocateArray<ParsedCommand>(count);
  if (count != 0 && parsed == nullptr) return fail(Error::OutOfMemory);
  std::span<const json::Value> elements = commands.elements();
  for (std::size_t i = 0; i < count; ++i) VELL_TRY(readCommand(elements[i], parsed[i]));
  return std::span<const ParsedCommand>(parsed, count);
}

Status parseSettingsContribution(const json::Value& settings, ParsedSettings& out, bool& present) {
  present = false;
  if (settings.isNull()) return {};
  auto readSection = [&](const json::Value& v) { return readEnumInto(v, kSettingsSectionWords, 0, out.section); };
  // The section is optional, so the default is set again here in case the caller's `out` was used
  // before. `present` turns true only after a complete read; when that fails, `out` may be partly
  // filled and must not be used.
  out.section = SettingsSection::Extensions;
  VELL_TRY(json::readObject(settings, {
      json::text("title", out.title).maxBytes(kSettingsTitleField - 1),
      json::text("description", out.description).maxBytes(kSettingsDescriptionField - 1),
      json::custom("section", readSection).optional(),
  }));
  present = true;
  return {};
}

Result<ParsedManifest> parseManifest(std::string_view text, Arena& arena) {
  auto root = json::parse(text, arena);
  if (!root) return fail(root.error());
  ParsedManifest current;
  Status read = readCurrentForm(**root, current, arena);
  if (read) return current;
  // Past this point the current form did not fit, for whatever reason, and its error is dropped:
  // if the legacy form fails too, the caller sees the legacy error. The second attempt fills a
  // fresh manifest, so nothing half-read by the first leaks into it.
  if (current.currentForm) return fail(read.error());
  ParsedManifest legacy;
  Status readLegacy = readLegacyForm(**root, legacy, arena);
  if (!readLegacy) return fail(readLegacy.error());
  return legacy;
}

}  // namespace vell
