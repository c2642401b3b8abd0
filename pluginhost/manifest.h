// plugin.json in its two forms. Parsing maps the text onto a ParsedManifest
// whose texts live in the caller's arena; the rules that need the plug-in
// table (id rules, file names, command rules) are checked at registration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/arena.h"
#include "common/json.h"
#include "common/permission.h"
#include "common/result.h"
#include "pluginhost/plugin_table.h"

namespace vell {

// A manifest must be smaller than this.
inline constexpr std::size_t kManifestBufferSize = 8192;

struct ParsedCommand {
  std::string_view id;
  std::string_view label;
  MenuSection menu = MenuSection::Page;
  bool hasMenu = false;
  BrowserShortcut shortcut = BrowserShortcut::CtrlH;
  bool hasShortcut = false;
  bool interactive = false;
  bool menuPinned = false;
  bool siteMenu = false;
  LinkMenuAction linkMenu = LinkMenuAction::None;
  bool tabDrop = false;
  std::string_view inspectElementMenu;
  bool hasInspectElementMenu = false;
  std::string_view highlightLinkMenu;
  bool hasHighlightLinkMenu = false;
};

struct ParsedSettings {
  std::string_view title;
  std::string_view description;
  SettingsSection section = SettingsSection::Extensions;
};

struct ParsedManifest {
  bool currentForm = false;
  std::string_view id;
  std::string_view name;
  std::string_view entry;
  std::string_view settingsPage;  // empty when none
  bool hasSettingsPage = false;
  std::string_view rulesFile;     // empty when none
  bool hasRulesFile = false;
  std::span<const ParsedCommand> commands;
  ParsedSettings settings;
  bool hasSettings = false;
  PermissionMask requestedMask = 0;
  bool subscribesTabsChanged = false;
};

// Parses the manifest text in the current form and, when that fails for any
// reason, in the legacy form; then applies each form's own checks
// (apiVersion 2 and a Semantic Versioning version, or api_version 1; events
// only with tabs.read). The error is the parse's, or InvalidManifest for a
// failed check; a manifest that parsed in the current form is never tried
// in the legacy form.
Result<ParsedManifest> parseManifest(std::string_view text, Arena& arena);

// Semantic Versioning 2.0.0: three numeric parts without leading zeros, an
// optional pre-release and an optional build part.
bool isSemanticVersion(std::string_view text);

// Commands of `contributes`, and its optional settings entry (none for null).
Result<std::span<const ParsedCommand>> parseCommandContributions(const json::Value& commands, Arena& arena);
Status parseSettingsContribution(const json::Value& settings, ParsedSettings& out, bool& present);

}  // namespace vell
