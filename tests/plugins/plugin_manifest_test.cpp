// The plugin.json manifests that ship beside the plug-in programs, read by
// the plug-in host's own discovery with the source tree's plugins folder as
// the program folder's: every shipped program must register in the current
// form with the permissions the browser grants it by default. What discovery
// cannot know is checked here against the programs: each manifest declares
// exactly the program's command ids, requests every permission its requests
// need, marks the commands that open a file dialog as interactive, and ships
// the settings page it names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "common/permission.h"
#include "common/rpc_method.h"
#include "pluginhost/discovery.h"
#include "pluginhost/plugin_table.h"
#include "tests/pluginhost/host_fakes.h"
#include "tests/pluginhost/plugin_fixtures.h"

namespace vell {
namespace {

// The program folder as the host sees it in memory.
const std::string kProgramFolder = "app";

std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Every sub-folder of the source tree's plugins folder, with its plugin.json
// where it has one, as (program folder)/plugins/... of the in-memory files.
void copyShippedPluginsFolder(test::MemoryFiles& files) {
  for (const auto& entry : std::filesystem::directory_iterator(VELL_PLUGIN_SOURCE_DIR)) {
    if (!entry.is_directory()) continue;
    const std::string folder = entry.path().filename().string();
    files.addFolder(test::pluginFolderPath(kProgramFolder, folder));
    const std::filesystem::path manifest = entry.path() / "plugin.json";
    if (std::filesystem::exists(manifest)) test::addManifest(files, kProgramFolder, folder, readFile(manifest));
  }
}

PermissionMask maskOf(std::initializer_list<Permission> permissions) {
  PermissionMask mask = 0;
  for (Permission permission : permissions) mask |= permissionBit(permission);
  return mask;
}

struct ShippedProgram {
  const char* folder;
  const char* id;
  std::vector<std::string_view> commandIds;
  std::vector<RpcMethod> methods;             // every request the program can send
  std::vector<std::string_view> interactive;  // commands that open a file dialog
  PermissionMask defaultGrants;               // 0: not a shipped plug-in of the browser, starts disabled
};

const std::vector<ShippedProgram>& shippedPrograms() {
  using M = RpcMethod;
  using P = Permission;
  static const std::vector<ShippedProgram> programs = {
      {"VellExamplePlugin", "vell.example", {"run"}, {M::TabsGetActive}, {}, 0},
      {"VellTabTools",
       "vell.tab-tools",
       {"search", "pin", "mute", "duplicate", "copyAddress", "closeOthers", "closeBelow", "closeSelected", "openLink",
        "copyLink", "reorder", "groupCreate", "groups", "groupRemove"},
       {M::TabsOpenSearch, M::TabsTogglePinned, M::TabsToggleMuted, M::TabsSetSelectionMuted, M::TabsDuplicate,
        M::TabsCopyAddress, M::TabsCloseGroup, M::TabsOpenLink, M::TabsCopyLink, M::TabsReorder, M::TabsGroupsCreate,
        M::TabsGroupsApplySelection, M::TabsGroupsOpen, M::TabsGroupsRemoveTab},
       {},
       maskOf({P::TabsOrganize, P::TabsManage, P::TabsGroups})},
      {"VellDevTools",
       "vell.devtools",
       {"viewportPhone", "viewport", "settings", "hardReload", "inspector", "window", "dock", "console", "elements",
        "resources"},
       {M::DevtoolsViewport, M::UiOpenPage, M::DevtoolsHardReload, M::DevtoolsToggle, M::DevtoolsOpen},
       {},
       maskOf({P::PageInspect})},
      {"VellBookmarks",
       "vell.bookmarks",
       {"bar", "open", "export", "import", "saveLink", "save"},
       {M::BookmarksBarToggle, M::UiOpenPage, M::BookmarksExportHtml, M::BookmarksImportHtml, M::BookmarksSaveLink,
        M::BookmarksSaveActive},
       {"export", "import"},
       maskOf({P::BookmarksManage, P::BookmarksTransfer})},
      {"VellReading",
       "vell.reading",
       {"find", "reader", "fullscreen", "increase", "decrease", "reset"},
       {M::ReadingFind, M::ReadingOpen, M::WindowToggleFullscreen, M::ReadingZoom},
       {},
       maskOf({P::PageReading, P::WindowFullscreen, P::PageReader})},
      {"VellSession",
       "vell.session",
       {"restore", "preferences", "defaultBrowser"},
       {M::TabsSessionRestore, M::UiOpenPage, M::BrowserOpenDefaultApps},
       {},
       maskOf({P::TabsSessionManage, P::BrowserDefaultApp})},
      {"VellRecentTabs", "vell.recent-tabs", {"open", "reopen"}, {M::UiOpenPage, M::TabsClosedReopen}, {},
       maskOf({P::TabsClosedManage})},
      {"VellAppearance", "vell.appearance", {"theme", "focus", "settings"}, {M::WindowAppearanceToggle, M::UiOpenPage},
       {}, maskOf({P::WindowAppearance})},
      {"VellCommandExample", "vell.command-example", {"hello", "settings"}, {M::UiOpenPage}, {}, 0},
      {"VellPageSource", "vell.source", {"save", "open"}, {M::PageSaveHtml, M::PageSourceOpen}, {"save"},
       maskOf({P::PageSource, P::PageSave})},
      {"VellPopups", "vell.popups", {"open", "sound"}, {M::SiteSettingsSoundToggle, M::PopupsOpen}, {},
       maskOf({P::PopupsManage, P::SiteSettingsAutoplay, P::SiteSettingsSound, P::SiteSettingsZoom,
               P::SiteSettingsNotifications})},
      {"VellNetworkCapture", "vell.network", {"open"}, {M::NetworkCaptureOpen}, {}, maskOf({P::NetworkCapture})},
      {"VellPrivateWindow", "vell.private-window", {"open"}, {M::PrivacyOpenPrivateWindow}, {},
       maskOf({P::PrivacyPrivateWindow})},
      {"VellSiteData", "vell.site-data", {"inspect"}, {M::SiteDataOpen}, {},
       maskOf({P::SiteDataRead, P::SiteDataWrite, P::SiteDataCookieDetails, P::SiteDataCookieClear,
               P::SiteDataCacheWrite, P::SiteDataRecords, P::SiteDataDatabaseWrite})},
      {"VellLuaManager", "vell.lua-manager", {"edit"},
       {M::LuaScriptsList, M::SettingsRead, M::LuaScriptsGetSource, M::LuaScriptsInstall, M::LuaScriptsUpdate,
        M::LuaScriptsReloadActive, M::LuaScriptsSetEnabled, M::LuaScriptsRemove, M::LuaScriptsLastError},
       {"edit"}, maskOf({P::LuaScriptsManage})},
  };
  return programs;
}

class ShippedManifests : public ::testing::Test {
 protected:
  void SetUp() override {
    copyShippedPluginsFolder(t.files);
    discoverPlugins(t.host, kProgramFolder, true);
  }

  test::TestHost t;
};

TEST_F(ShippedManifests, EveryShippedProgramRegistersFromTheProgramFolder) {
  EXPECT_EQ(t.host.table.count, shippedPrograms().size()) << "a manifest was refused, or an unknown one registered";
  for (const ShippedProgram& program : shippedPrograms()) {
    SCOPED_TRACE(program.folder);
    const auto index = findPluginIndex(t.host.table, program.id);
    ASSERT_TRUE(index.has_value()) << program.id << " did not register";
    const PluginSlot& slot = pluginSlot(t.host.table, *index);
    EXPECT_EQ(slot.currentForm, 1);
    EXPECT_EQ(slot.fromProgramFolder, 1);
    // The entry is the program that the build places beside the manifest.
    EXPECT_EQ(std::string(boundedFieldText(slot.entryPath)),
              test::pluginFolderPath(kProgramFolder, program.folder) + kPathSeparator + program.folder + ".exe");
  }
}

TEST_F(ShippedManifests, ShippedPluginsStartWithTheirDefaultGrants) {
  for (const ShippedProgram& program : shippedPrograms()) {
    SCOPED_TRACE(program.folder);
    const auto index = findPluginIndex(t.host.table, program.id);
    ASSERT_TRUE(index.has_value());
    const PluginSlot& slot = pluginSlot(t.host.table, *index);
    EXPECT_EQ(slot.defaultMask, program.defaultGrants);
    EXPECT_EQ(slot.grantedMask, program.defaultGrants);
    EXPECT_EQ(isPluginEnabled(slot), program.defaultGrants != 0);
  }
}

TEST_F(ShippedManifests, CommandsAndPermissionsFitTheirPrograms) {
  for (const ShippedProgram& program : shippedPrograms()) {
    SCOPED_TRACE(program.folder);
    const auto index = findPluginIndex(t.host.table, program.id);
    ASSERT_TRUE(index.has_value());
    const PluginSlot& slot = pluginSlot(t.host.table, *index);

    std::vector<std::string_view> commandIds;
    for (std::size_t i = 0; i < slot.commandCount; ++i) {
      const PluginCommand& command = slot.commands[i];
      const std::string_view id = boundedFieldText(command.id);
      commandIds.push_back(id);
      const bool opensFileDialog =
          std::find(program.interactive.begin(), program.interactive.end(), id) != program.interactive.end();
      EXPECT_EQ(command.interactive == 1, opensFileDialog) << id;
    }
    EXPECT_EQ(commandIds, program.commandIds);

    for (RpcMethod method : program.methods) {
      const auto permission = methodPermission(method);
      if (permission) {
        EXPECT_TRUE(maskHolds(slot.requestedMask, *permission))
            << rpcMethodName(method) << " needs " << permissionInfo(*permission).name;
      }
    }
  }
}

// A settings command opens nothing unless its page ships: every program that
// asks for its own page names one in its manifest, and every named page lies
// beside the manifest, in the source tree and in the built program folder.
TEST_F(ShippedManifests, SettingsPagesShipBesideTheirPrograms) {
  for (const ShippedProgram& program : shippedPrograms()) {
    SCOPED_TRACE(program.folder);
    const auto index = findPluginIndex(t.host.table, program.id);
    ASSERT_TRUE(index.has_value());
    const std::string page(boundedFieldText(pluginSlot(t.host.table, *index).settingsPage));
    const bool opensOwnPage =
        std::find(program.methods.begin(), program.methods.end(), RpcMethod::UiOpenPage) != program.methods.end();
    if (opensOwnPage) {
      EXPECT_FALSE(page.empty()) << program.id << " sends ui.openPage but names no settings page";
    }
    if (page.empty()) continue;
    for (const char* root : {VELL_PLUGIN_SOURCE_DIR, VELL_PLUGIN_OUT_DIR}) {
      const std::filesystem::path path = std::filesystem::path(root) / program.folder / page;
      EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path.string();
    }
  }
}

}  // namespace
}  // namespace vell
