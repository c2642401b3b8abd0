// The plugin.json manifests that ship beside the plug-in programs: each must
// pass the browser's manifest rules (current form), declare exactly the
// program's command ids, request every permission its requests need and the
// first permission of its shipped grant, and mark the commands that open a
// file dialog as interactive.
//
// The rules are restated here until the plug-in host's own manifest reader
// exists; then this test should call that reader instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "common/arena.h"
#include "common/json.h"
#include "common/permission.h"
#include "common/rpc_method.h"
#include "common/text.h"

namespace vell {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

constexpr std::array<std::string_view, 5> kMenuSections = {"page", "library", "privacy", "developer", "extensions"};
constexpr std::array<std::string_view, 26> kBrowserShortcuts = {
    "Ctrl+H",       "F12",    "Ctrl+Shift+J", "Ctrl+D",       "Ctrl+Shift+O", "Ctrl+J",       "Ctrl+F",
    "Ctrl++",       "Ctrl+-", "Ctrl+0",       "Ctrl+Shift+T", "Ctrl+Shift+Delete", "Ctrl+Shift+M", "Ctrl+Shift+N",
    "Ctrl+U",       "F11",    "Ctrl+Shift+C", "Ctrl+Shift+E", "Ctrl+S",       "Ctrl+Shift+B", "Ctrl+Shift+R",
    "Ctrl+B",       "Ctrl+Shift+L", "Ctrl+Shift+A", "Ctrl+,",  "F9"};
// Link-menu actions start at 1.
constexpr std::array<std::string_view, 4> kLinkMenuActions = {"", "open", "copy", "bookmark"};

bool isIdCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

// Letters, digits, '-', '.', '_', not starting or ending with '.'.
bool isValidCommandId(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), isIdCharacter) && text.front() != '.' &&
         text.back() != '.';
}

bool isNumericIdentifier(std::string_view part) {
  return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         (part.size() == 1 || part.front() != '0');
}

bool isIdentifierList(std::string_view text, bool numericWithoutLeadingZero) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return false;
    for (char c : part) {
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    const bool numeric = std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (numericWithoutLeadingZero && numeric && !isNumericIdentifier(part)) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// Semantic Versioning 2.0.0: three numeric parts, optional pre-release and build.
bool isSemanticVersion(std::string_view text) {
  const std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    if (!isIdentifierList(text.substr(plus + 1), false)) return false;
    text = text.substr(0, plus);
  }
  const std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    if (!isIdentifierList(text.substr(dash + 1), true)) return false;
    text = text.substr(0, dash);
  }
  int parts = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    if (!isNumericIdentifier(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start))) {
      return false;
    }
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 3;
}

// What the browser keeps of a command, as far as the cross-field rules need it.
struct ParsedCommand {
  std::string_view id;
  std::string_view label;
  bool hasMenu = false;
  bool hasShortcut = false;
  bool interactive = false;
  bool menuPinned = false;
  bool siteMenu = false;
  bool hasLinkMenu = false;
  bool tabDrop = false;
  bool hasInspectEntry = false;
  bool hasHighlightEntry = false;
};

struct ParsedManifest {
  std::string_view id;
  std::string_view name;
  std::string_view version;
  std::string_view entry;
  std::uint32_t apiVersion = 0;
  PermissionMask requested = 0;
  bool subscribes = false;
  bool hasSettingsPage = false;
  bool hasNetworkRules = false;
  std::vector<ParsedCommand> commands;
};

Status readOptionalEnum(const json::Value& value, std::span<const std::string_view> words, bool& present,
                        std::size_t first = 0) {
  if (value.isNull()) return {};
  auto index = json::readEnum(value, words, {.indices = true, .digitStrings = true});
  if (!index) return fail(index.error());
  if (*index < first) return fail(Error::InvalidEnumTag);
  present = true;
  return {};
}

Status readOptionalText(const json::Value& value, bool& present) {
  if (value.isNull()) return {};
  auto text = json::readText(value, {.maxBytes = 255});
  if (!text) return fail(text.error());
  if (text->empty()) return fail(Error::InvalidText);
  present = true;
  return {};
}

Status readCommand(const json::Value& value, ParsedCommand& command) {
  return json::readObject(
      value, {
                 json::text("id", command.id).maxBytes(63),
                 json::text("label", command.label).maxBytes(255),
                 json::custom("menu",
                              [&](const json::Value& v) { return readOptionalEnum(v, kMenuSections, command.hasMenu); })
                     .optional(),
                 json::custom("shortcut",
                              [&](const json::Value& v) {
                                return readOptionalEnum(v, kBrowserShortcuts, command.hasShortcut);
                              })
                     .optional(),
                 json::boolean("interactive", command.interactive).optional(),
                 json::boolean("menuPinned", command.menuPinned).optional(),
                 json::boolean("siteMenu", command.siteMenu).optional(),
                 json::custom("linkMenu",
                              [&](const json::Value& v) {
                                return readOptionalEnum(v, kLinkMenuActions, command.hasLinkMenu, 1);
                              })
                     .optional(),
                 json::boolean("tabDrop", command.tabDrop).optional(),
                 json::custom("inspectElementMenu",
                              [&](const json::Value& v) { return readOptionalText(v, command.hasInspectEntry); })
                     .optional(),
                 json::custom("highlightLinkMenu",
                              [&](const json::Value& v) { return readOptionalText(v, command.hasHighlightEntry); })
                     .optional(),
             });
}

Status readPermissionList(const json::Value& value, PermissionMask& mask) {
  std::array<std::string_view, kPermissionCount> names{};
  for (std::size_t i = 0; i < kPermissionCount; ++i) names[i] = permissionInfo(i).name;
  if (!value.isArray()) return fail(Error::UnexpectedToken);
  for (const json::Value& element : value.elements()) {
    auto index = json::readEnum(element, names, {.indices = true, .digitStrings = true});
    if (!index) return fail(index.error());
    mask |= permissionBit(static_cast<Permission>(*index));
  }
  return {};
}

// Parses the manifest in the current form; an error names the first fault.
Status parseManifest(const json::Value& root, ParsedManifest& manifest) {
  std::string_view runtime;
  const json::Value* contributes = nullptr;
  const json::Value* events = nullptr;
  const json::Value* permissions = nullptr;
  std::string_view settingsPage;
  std::string_view networkRules;
  VELL_TRY(json::readObject(
      root, {
                json::text("id", manifest.id).maxBytes(95),
                json::text("name", manifest.name).maxBytes(255),
                json::text("version", manifest.version),
                json::integer("apiVersion", manifest.apiVersion).integral().digitStrings(),
                json::text("entry", manifest.entry),
                json::text("runtime", runtime),
                json::anyValue("contributes", contributes),
                json::anyValue("events", events).optional(),
                json::anyValue("permissions", permissions).optional(),
                json::text("settingsPage", settingsPage).optional().nullable().presence(manifest.hasSettingsPage),
                json::text("networkRules", networkRules).optional().nullable().presence(manifest.hasNetworkRules),
            }));
  if (runtime != "native") return fail(Error::InvalidEnumTag);
  if (permissions != nullptr) VELL_TRY(readPermissionList(*permissions, manifest.requested));
  if (events != nullptr) {
    if (!events->isArray()) return fail(Error::UnexpectedToken);
    for (const json::Value& event : events->elements()) {
      constexpr std::array<std::string_view, 1> kEvents = {"tabs.changed"};
      auto index = json::readEnum(event, kEvents, {.indices = true, .digitStrings = true});
      if (!index) return fail(index.error());
    }
    manifest.subscribes = events->size() > 0;
  }
  const json::Value* commands = nullptr;
  const json::Value* settings = nullptr;
  VELL_TRY(json::readObject(*contributes, {
                                              json::anyValue("commands", commands),
                                              json::anyValue("settings", settings).optional(),
                                          }));
  if (settings != nullptr && !settings->isNull()) return fail(Error::InvalidManifest);  // needs a settings page
  if (!commands->isArray()) return fail(Error::UnexpectedToken);
  for (const json::Value& element : commands->elements()) {
    ParsedCommand command;
    VELL_TRY(readCommand(element, command));
    manifest.commands.push_back(command);
  }
  return {};
}

// The registration checks that follow parsing; empty when the manifest passes.
std::vector<std::string> registrationFaults(const ParsedManifest& m) {
  std::vector<std::string> faults;
  const auto require = [&](bool holds, std::string what) {
    if (!holds) faults.push_back(std::move(what));
  };
  require(m.apiVersion == 2, "apiVersion must be 2");
  require(isSemanticVersion(m.version), "version is no semantic version");
  require(isValidCommandId(m.id) && m.id.find('.') != std::string_view::npos, "bad id");
  require(!m.name.empty(), "empty name");
  require(isValidCommandId(m.entry) && m.entry.size() >= 4 &&
              asciiEqualsIgnoreCase(m.entry.substr(m.entry.size() - 4), ".exe"),
          "bad entry");
  require(!m.subscribes || maskHolds(m.requested, Permission::TabsRead), "tabs.changed needs tabs.read");
  require(m.hasNetworkRules == maskHolds(m.requested, Permission::NetworkFilter), "rules file and network.filter");
  require(!m.commands.empty() && m.commands.size() <= 14, "1 to 14 commands");

  std::set<std::string_view> ids;
  int tabDrops = 0, inspectEntries = 0, highlightEntries = 0;
  for (const ParsedCommand& c : m.commands) {
    const std::string name = "command " + std::string(c.id) + ": ";
    require(isValidCommandId(c.id), name + "bad id");
    require(!c.label.empty(), name + "empty label");
    require(ids.insert(c.id).second, name + "repeated id");
    if (c.hasLinkMenu || c.tabDrop) {
      require(!c.hasShortcut && !c.hasMenu && !c.siteMenu && !c.menuPinned,
              name + "a link-menu or tab-drop command stands in no menu and has no shortcut");
    }
    require(!(c.tabDrop && c.hasLinkMenu), name + "tab drop and link menu");
    tabDrops += c.tabDrop;
    require(!c.tabDrop || maskHolds(m.requested, Permission::TabsOrganize), name + "tab drop needs tabs.organize");
    if (c.hasInspectEntry) {
      ++inspectEntries;
      require(!c.hasLinkMenu && !c.tabDrop, name + "inspect entry on a link or tab-drop command");
      require(maskHolds(m.requested, Permission::PageInspect), name + "inspect entry needs page.inspect");
    }
    if (c.hasHighlightEntry) {
      ++highlightEntries;
      require(!c.hasInspectEntry && !c.hasLinkMenu && !c.tabDrop, name + "highlight entry with another entry");
      require(maskHolds(m.requested, Permission::TabsManage), name + "highlight entry needs tabs.manage");
    }
  }
  require(tabDrops <= 1 && inspectEntries <= 1 && highlightEntries <= 1, "an entry kind on two commands");
  return faults;
}

// ---------------------------------------------------------------------------

struct ShippedProgram {
  const char* folder;
  const char* id;
  std::vector<std::string_view> commandIds;
  std::vector<RpcMethod> methods;                  // every request the program can send
  std::vector<std::string_view> interactive;       // commands that open a file dialog
  std::optional<Permission> firstGrant;            // of the browser's table of shipped plug-ins
};

const std::vector<ShippedProgram>& shippedPrograms() {
  using M = RpcMethod;
  static const std::vector<ShippedProgram> programs = {
      {"VellExamplePlugin", "vell.example", {"run"}, {M::TabsGetActive}, {}, std::nullopt},
      {"VellTabTools",
       "vell.tab-tools",
       {"search", "pin", "mute", "duplicate", "copyAddress", "closeOthers", "closeBelow", "closeSelected", "openLink",
        "copyLink", "reorder", "groupCreate", "groups", "groupRemove"},
       {M::TabsOpenSearch, M::TabsTogglePinned, M::TabsToggleMuted, M::TabsSetSelectionMuted, M::TabsDuplicate,
        M::TabsCopyAddress, M::TabsCloseGroup, M::TabsOpenLink, M::TabsCopyLink, M::TabsReorder, M::TabsGroupsCreate,
        M::TabsGroupsApplySelection, M::TabsGroupsOpen, M::TabsGroupsRemoveTab},
       {},
       Permission::TabsOrganize},
      {"VellDevTools",
       "vell.devtools",
       {"viewportPhone", "viewport", "settings", "hardReload", "inspector", "window", "dock", "console", "elements",
        "resources"},
       {M::DevtoolsViewport, M::UiOpenPage, M::DevtoolsHardReload, M::DevtoolsToggle, M::DevtoolsOpen},
       {},
       Permission::PageInspect},
      {"VellBookmarks",
       "vell.bookmarks",
       {"bar", "open", "export", "import", "saveLink", "save"},
       {M::BookmarksBarToggle, M::UiOpenPage, M::BookmarksExportHtml, M::BookmarksImportHtml, M::BookmarksSaveLink,
        M::BookmarksSaveActive},
       {"export", "import"},
       Permission::BookmarksManage},
      {"VellReading",
       "vell.reading",
       {"find", "reader", "fullscreen", "increase", "decrease", "reset"},
       {M::ReadingFind, M::ReadingOpen, M::WindowToggleFullscreen, M::ReadingZoom},
       {},
       Permission::PageReading},
      {"VellSession",
       "vell.session",
       {"restore", "preferences", "defaultBrowser"},
       {M::TabsSessionRestore, M::UiOpenPage, M::BrowserOpenDefaultApps},
       {},
       Permission::TabsSessionManage},
      {"VellRecentTabs", "vell.recent-tabs", {"open", "reopen"}, {M::UiOpenPage, M::TabsClosedReopen}, {},
       Permission::TabsClosedManage},
      {"VellAppearance", "vell.appearance", {"theme", "focus", "settings"}, {M::WindowAppearanceToggle, M::UiOpenPage},
       {}, Permission::WindowAppearance},
      {"VellCommandExample", "vell.command-example", {"hello", "settings"}, {M::UiOpenPage}, {}, std::nullopt},
      {"VellPageSource", "vell.source", {"save", "open"}, {M::PageSaveHtml, M::PageSourceOpen}, {"save"},
       Permission::PageSource},
      {"VellPopups", "vell.popups", {"open", "sound"}, {M::SiteSettingsSoundToggle, M::PopupsOpen}, {},
       Permission::PopupsManage},
      {"VellNetworkCapture", "vell.network", {"open"}, {M::NetworkCaptureOpen}, {}, Permission::NetworkCapture},
      {"VellPrivateWindow", "vell.private-window", {"open"}, {M::PrivacyOpenPrivateWindow}, {},
       Permission::PrivacyPrivateWindow},
      {"VellSiteData", "vell.site-data", {"open"}, {M::SiteDataOpen}, {}, Permission::SiteDataRead},
  };
  return programs;
}

TEST(ShippedManifests, PassTheManifestRulesAndFitTheirPrograms) {
  for (const ShippedProgram& program : shippedPrograms()) {
    SCOPED_TRACE(program.folder);
    const std::string text = readFile(std::string(VELL_PLUGIN_SOURCE_DIR) + "/" + program.folder + "/plugin.json");
    ASSERT_FALSE(text.empty());
    EXPECT_LT(text.size(), 8192u);
    EXPECT_EQ(text.find('\0'), std::string::npos);

    Arena arena;
    auto root = json::parse(text, arena);
    ASSERT_TRUE(root) << errorName(root.error());
    ParsedManifest manifest;
    const Status parsed = parseManifest(**root, manifest);
    ASSERT_TRUE(parsed) << errorName(parsed.error());
    for (const std::string& fault : registrationFaults(manifest)) ADD_FAILURE() << fault;

    EXPECT_EQ(manifest.id, program.id);
    EXPECT_EQ(manifest.entry, std::string(program.folder) + ".exe");
    // Settings pages come later: no manifest names one yet.
    EXPECT_FALSE(manifest.hasSettingsPage);

    std::vector<std::string_view> commandIds;
    for (const ParsedCommand& command : manifest.commands) {
      commandIds.push_back(command.id);
      const bool shouldBeInteractive =
          std::find(program.interactive.begin(), program.interactive.end(), command.id) != program.interactive.end();
      EXPECT_EQ(command.interactive, shouldBeInteractive) << command.id;
    }
    EXPECT_EQ(commandIds, program.commandIds);

    for (RpcMethod method : program.methods) {
      const auto permission = methodPermission(method);
      if (permission) {
        EXPECT_TRUE(maskHolds(manifest.requested, *permission))
            << rpcMethodName(method) << " needs " << permissionInfo(*permission).name;
      }
    }
    if (program.firstGrant) {
      EXPECT_TRUE(maskHolds(manifest.requested, *program.firstGrant));
    }
  }
}

TEST(ShippedManifests, TheCheckerRefusesWhatTheRulesRefuse) {
  const std::string base = R"("name":"n","version":"1.0.0","apiVersion":2,"entry":"a.exe","runtime":"native")";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"unknown top-level key", R"({"id":"a.b",)" + base + R"(,"contributes":{"commands":[{"id":"x","label":"x"}]},"description":"d"})"},
      {"no dot in the id", R"({"id":"ab",)" + base + R"(,"contributes":{"commands":[{"id":"x","label":"x"}]}})"},
      {"two tab-drop commands", R"({"id":"a.b",)" + base + R"(,"permissions":["tabs.organize"],"contributes":{"commands":[{"id":"x","label":"x","tabDrop":true},{"id":"y","label":"y","tabDrop":true}]}})"},
      {"a link-menu command with a menu", R"({"id":"a.b",)" + base + R"(,"contributes":{"commands":[{"id":"x","label":"x","linkMenu":"open","menu":"page"}]}})"},
      {"an inspect entry without page.inspect", R"({"id":"a.b",)" + base + R"(,"contributes":{"commands":[{"id":"x","label":"x","inspectElementMenu":"i"}]}})"},
      {"the event without tabs.read", R"({"id":"a.b",)" + base + R"(,"events":["tabs.changed"],"contributes":{"commands":[{"id":"x","label":"x"}]}})"},
      {"version 01.0.0", R"({"id":"a.b","name":"n","version":"01.0.0","apiVersion":2,"entry":"a.exe","runtime":"native","contributes":{"commands":[{"id":"x","label":"x"}]}})"},
      {"an unknown shortcut", R"({"id":"a.b",)" + base + R"(,"contributes":{"commands":[{"id":"x","label":"x","shortcut":"Ctrl+Q"}]}})"},
  };
  for (const auto& [name, text] : cases) {
    Arena arena;
    auto root = json::parse(text, arena);
    ASSERT_TRUE(root) << name;
    ParsedManifest manifest;
    const Status parsed = parseManifest(**root, manifest);
    EXPECT_TRUE(!parsed || !registrationFaults(manifest).empty()) << name;
  }
}

}  // namespace
}  // namespace vell
