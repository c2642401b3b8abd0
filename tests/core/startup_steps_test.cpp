// The profile and plug-in steps of start-up over in-memory files.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/folder_paths.h"
#include "core/plugin_startup.h"
#include "core/profile_startup.h"
#include "profile/plugin_settings.h"
#include "profile/profile_paths.h"
#include "profile/profile_tables.h"
#include "profile/userscripts/userscript_registry.h"
#include "tests/pluginhost/memory_files.h"
#include "tests/pluginhost/plugin_fixtures.h"
#include "tests/common/shell_answers_fake.h"

namespace vell {
namespace {

// The profile and plug-in steps of start-up run here without the whole core, over in-memory files
// and small fakes that give fixed answers or record calls. The profile tests lay out files, call
// readProfileData once and look at the state and tables it filled. The plug-in tests register
// manifests from a program and a profile folder, then check which plug-ins got in and when the
// developer extras are wanted.
class NoDialogs final : public RecordingShellAnswers {
 public:
  bool showConfirmDialog(std::string_view, std::string_view) override { return false; }
};

class FixedIdentity final : public ProcessIdentitySource {
 public:
  std::uint32_t currentProcessId() override { return 4242; }
  // The start time is 99 only for the process id given above, so reading 99 back proves that the
  // reader asked about its own process.
  std::uint64_t processStartTime(std::uint32_t pid) override { return pid == 4242 ? 99 : 0; }
};

class RecordingExtras final : public DeveloperExtrasSwitch {
 public:
  // The count tells an explicit "off" apart from no call at all, which on alone cannot do as it
  // starts out false.
  int calls = 0;
  bool on = false;
  void setDeveloperExtras(bool value) override {
    ++calls;
    on = value;
  }
};

std::string settingsPathOf(const ProfileStores& stores, std::string_view pluginId) {
  char path[4096];
  EXPECT_TRUE(pluginSettingsPath(stores, pluginId, path).ok());
  return path;
}

// Members are built in the order they are declared, so files and dialogs must stay above scripts,
// which is constructed from them.
struct ProfileFixture {
  ProfileTables tables;
  ProfileStores stores;
  test::MemoryFiles files;
  NoDialogs dialogs;
  UserScriptRegistry scripts{files, dialogs};
  FixedIdentity identity;
  ProfileStartupState state;

  void read() { readProfileData(state, tables, stores, files, "/profile", identity, scripts); }
};

// Only the JSON value true shows the bar. The string "true", false and a profile with no settings
// file all give 0.
TEST(ProfileStartup, BookmarkBarTakesOnlyABoolean) {
  for (const auto& [settings, shown] : {std::pair{R"({"showBar":true})", 1}, std::pair{R"({"showBar":"true"})", 0},
                                        std::pair{R"({"showBar":false})", 0}, std::pair{"", 0}}) {
    ProfileFixture f;
    // The stores must know the folder first, because the settings path in the next line is worked
    // out from them.
    setProfileFolder(f.stores, "/profile");
    // The empty text stands for "no file", not for an empty file.
    if (*settings != '\0') f.files.addFile(settingsPathOf(f.stores, "vell.bookmarks"), settings);
    f.read();
    EXPECT_EQ(f.state.bookmarkBarSetting, shown) << settings;
  }
}

TEST(ProfileStartup, ReadsIdentityRulesPreferencesAndScripts) {
  ProfileFixture f;
  // Both rules name the same origin, so they must end up as one entry: the count below is 1, not
  // 2.
  f.files.addFile(composeFolderPath("/profile", "popup-rules.json").c_str(),
                  R"([{"origin":"https://a.test","mode":"allow"},{"origin":"https://a.test","mode":"block"}])");
  f.files.addFile(composeFolderPath("/profile", "download-preferences.json").c_str(), R"({"askWhereToSave":false})");
  f.read();
  EXPECT_EQ(f.state.identity.processId, 4242u);
  EXPECT_EQ(f.state.identity.startTime, 99u);
  EXPECT_EQ(f.tables.siteRules.popups.count, 1u);
  // This must come from the file: the test shows that a stored false is taken over.
  EXPECT_FALSE(f.tables.downloadPreferences.current.askWhereToSave);
  EXPECT_EQ(f.scripts.count(), 0u);
}

TEST(ProfileStartup, AFolderTooLongForTheDownloadsStoreSkipsIdentityAndPreferences) {
  ProfileFixture f;
  // The file name has 17 characters, so the folder gets 4096 - 1 - 17 + 1 = 4079. Folder and name
  // alone then make 4096 characters, which leaves no room for the terminator in a path of 4096
  // bytes.
  std::string folder(4096 - 1 - std::string_view("downloads.sqlite3").size() + 1, 'p');
  folder[0] = '/';
  readProfileData(f.state, f.tables, f.stores, f.files, folder, f.identity, f.scripts);
  // The identity source would have given 4242, so 0 means that the step was not reached.
  EXPECT_EQ(f.state.identity.processId, 0u);
}

class PrivateFlag final : public HostShell, public RecordingShellAnswers {
 public:
  explicit PrivateFlag(bool on) { privateWindowAnswer = on; }
  void bringMainWindowToFront() override {}
};

TEST(PluginStartup, PrivateWindowRegistersProgramPluginsOnly) {
  for (bool privateWindow : {false, true}) {
    test::MemoryFiles files;
    PrivateFlag shell(privateWindow);
    auto host = std::make_unique<PluginHost>();
    // registerPlugins works through the host's services, so files and shell are set before the
    // call.
    host->services.files = &files;
    host->services.shell = &shell;
    test::addManifest(files, "app", "one", test::manifestWith("vell.one", R"(["tabs.read"])",
                                                                R"([{"id":"go","label":"Go"}])"));
    test::addManifest(files, "profile", "hello", test::kHelloManifest);
    RecordingExtras extras;
    // A private window passes an empty profile folder. The program folder is the same in both
    // rounds, yet its plug-in is registered only in the normal one.
    registerPlugins(*host, "app", privateWindow ? "" : "profile", extras);
    // Only the private-window plug-ins of the program folder would register there.
    EXPECT_EQ(host->table.count, privateWindow ? 0u : 2u);
    EXPECT_EQ(host->statePath.empty(), privateWindow);
    // The switch is set exactly once per start, even when no plug-in was registered, and it is
    // turned off here because neither round wants the extras.
    EXPECT_EQ(extras.calls, 1);
    EXPECT_FALSE(extras.on);
  }
}

// The slot starts as an enabled plug-in with an InspectElement command and the PageInspect
// permission. Each step then changes one condition, so every result can be put down to that
// change.
TEST(PluginStartup, DeveloperExtrasFollowAnInspectElementCommand) {
  auto table = std::make_unique<PluginTable>();
  table->count = 1;
  PluginSlot& slot = table->slots[0];
  slot.enabled = 1;
  slot.commandCount = 1;
  slot.commands[0].hasContextEntry = 1;
  slot.commands[0].contextEntryKind = ContextEntryKind::InspectElement;
  slot.grantedMask = permissionBit(Permission::PageInspect);
  // PageInspect is not enough for a plug-in from outside the program folder. It also needs
  // UiCommands, granted further down, while a plug-in of the program folder does without it.
  EXPECT_FALSE(wantsDeveloperExtras(*table));
  slot.fromProgramFolder = 1;
  EXPECT_TRUE(wantsDeveloperExtras(*table));
  slot.fromProgramFolder = 0;
  slot.grantedMask |= permissionBit(Permission::UiCommands);
  EXPECT_TRUE(wantsDeveloperExtras(*table));
  // The permissions are unchanged here; another kind of context entry alone takes the wish away.
  slot.commands[0].contextEntryKind = ContextEntryKind::HighlightLink;
  EXPECT_FALSE(wantsDeveloperExtras(*table));
  slot.commands[0].contextEntryKind = ContextEntryKind::InspectElement;
  slot.enabled = 0;
  EXPECT_FALSE(wantsDeveloperExtras(*table));
}

}  // namespace
}  // namespace vell
