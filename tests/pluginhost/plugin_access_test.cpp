// Enabling, disabling, granting and revoking: the confirmations, the saved
// file, the cancelled run and the withdrawn features.
#include "pluginhost/plugin_access.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pluginhost/chords.h"
#include "pluginhost/discovery.h"
#include "pluginhost/menu_pins.h"
#include "pluginhost/plugin_state.h"
#include "tests/pluginhost/host_fakes.h"
#include "tests/pluginhost/platform_files.h"
#include "tests/pluginhost/plugin_fixtures.h"

namespace vell {
namespace {

using test::addManifest;
using test::kHelloManifest;
using test::manifestWith;
using test::replaced;

const std::string kProfile = "profile";

// Writes one word for each call into a single list, so a test can compare which features were told
// of a change and in what order. Flags become part of the word.
class RecordingWithdrawal final : public AccessWithdrawal {
 public:
  std::vector<std::string> calls;
  void rebindRequestFilter() override { calls.push_back("filter"); }
  void reviewSiteDataSession() override { calls.push_back("siteData"); }
  void reviewPageSourceCapture() override { calls.push_back("source"); }
  void reviewNetworkCapture() override { calls.push_back("capture"); }
  void reviewReaderArticle() override { calls.push_back("reader"); }
  // The reset flag separates two cases: disabling a plug-in gives "devtools off reset", revoking
  // only ui.commands gives "devtools off".
  void setDeveloperExtras(bool on, bool reset) override {
    calls.push_back(std::string("devtools ") + (on ? "on" : "off") + (reset ? " reset" : ""));
  }
  void reviewFindBar() override { calls.push_back("findBar"); }
  void reviewFullScreen() override { calls.push_back("fullScreen"); }
  void clearClosedTabs() override { calls.push_back("closedTabs"); }
  void unmuteAllTabs() override { calls.push_back("unmute"); }
  void clearTabSelection() override { calls.push_back("selection"); }
  void refreshBookmarkBar() override { calls.push_back("bookmarkBar"); }
  void reapplySiteMutes() override { calls.push_back("siteMutes"); }
  void reportNotificationRules(bool stored) override { calls.push_back(stored ? "notify stored" : "notify deny"); }
  void refreshTabStrip() override { calls.push_back("tabStrip"); }
};

// Four plug-ins that the tests address by slot number: 0 is the blocker, 1 the tab tools, 2 hello
// and 3 keys. The numbers follow the order of discovery, so a new fixture plug-in can shift them.
class PluginAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.useProfile(kProfile);
    t.host.services.withdrawal = &owners;
    // manifestWith has no parameter for a rules file, so the member is slipped in before
    // "runtime", a key that occurs once in its text.
    addManifest(t.files, "app", "blocker",
                replaced(manifestWith("vell.blocker", R"(["network.filter"])", R"([{"id":"b","label":"B"}])"),
                         R"("runtime")", R"("networkRules":"block.rules","runtime")"));
    addManifest(t.files, "app", "tabs",
                manifestWith("vell.tab-tools", R"(["tabs.organize","tabs.manage","ui.commands"])",
                             R"([{"id":"t","label":"T"}])"));
    addManifest(t.files, kProfile, "hello", kHelloManifest);
    addManifest(t.files, kProfile, "keys",
                manifestWith("acme.keys", R"(["ui.commands","tabs.read"])",
                             R"([{"id":"a","label":"A","menu":"page"},{"id":"b","label":"B"}])"));
    // The program folder goes first and takes slots 0 and 1. After discovery the tab plug-in is
    // already enabled, while the blocker and the profile plug-ins start disabled.
    discoverPlugins(t.host, "app", true);
    discoverPlugins(t.host, kProfile, false);
    // A fatal failure here keeps the test body from running on slots that are not the expected
    // ones.
    ASSERT_EQ(table().count, 4u);
    // manifestWith calls each plug-in "Test"; slot 0 gets a name of its own for the dialog text
    // checked in the first test.
    ASSERT_TRUE(copyBoundedText(table().slots[0].name, "Blocker"));
  }
  PluginTable& table() { return t.host.table; }
  PluginSlot& slot(std::size_t i) { return t.host.table.slots[i]; }
  std::string statePath() const { return kProfile + kPathSeparator + "plugin-state.json"; }
  // The counter goes up by one when a change is made and stays put when the user declines.
  std::uint32_t generation(std::size_t i) { return slot(i).generation.load(); }

  test::TestHost t;
  RecordingWithdrawal owners;
};

TEST_F(PluginAccessTest, EnablingTheFilterPluginWarnsAndBindsItsRules) {
  ASSERT_EQ(slot(0).enabled, 0);
  // Without a permission the call flips the whole plug-in between enabled and disabled; with one
  // it flips that permission. There is no argument for the wanted state, so a test has to know the
  // state it starts from.
  EXPECT_EQ(setPluginAccessWithConfirmation(t.host, 0, std::nullopt), ManagerResult::Saved);
  ASSERT_EQ(t.shell.confirmations.size(), 1u);
  EXPECT_EQ(t.shell.confirmations[0],
            "启用插件？\n「Blocker」将立即拦截匹配规则的网页请求。你可以在它的设置中为单个站点暂停过滤。");
  EXPECT_EQ(slot(0).enabled, 1);
  EXPECT_EQ(slot(0).grantedMask, permissionBit(Permission::NetworkFilter));
  // Only the ends of the list matter here: the request filter is rebound first and the tab strip
  // is redrawn last.
  EXPECT_EQ(owners.calls.front(), "filter");
  EXPECT_EQ(owners.calls.back(), "tabStrip");
  EXPECT_FALSE(t.host.accessConfirmationOpen);
}

// U+202E reverses the direction of the text after it and could make the dialog show a misleading
// name. It has to come out as a space, and the program's path follows on a line of its own.
TEST_F(PluginAccessTest, EnablingAProfilePluginShowsItsProgramWithTheNameMadeSafe) {
  ASSERT_TRUE(copyBoundedText(slot(2).name, "He\u202Ello"));
  EXPECT_EQ(setPluginAccessWithConfirmation(t.host, 2, std::nullopt), ManagerResult::Saved);
  ASSERT_EQ(t.shell.confirmations.size(), 1u);
  const std::string expected = "启用插件？\n「He llo」将按当前 Windows 用户权限运行。\n" +
                               std::string(boundedFieldText(slot(2).entryPath));
  EXPECT_EQ(t.shell.confirmations[0], expected);
  // The file name keeps the capitals it has in the manifest.
  EXPECT_NE(std::string(boundedFieldText(slot(2).entryPath)).find("Hello.EXE"), std::string::npos);
}

// The tab plug-in starts enabled, so it is switched off first to get at the enabling dialog. That
// dialog speaks of default permissions, where a profile plug-in's dialog shows the program path.
TEST_F(PluginAccessTest, AProgramFolderPluginIsEnabledWithItsDefaults) {
  ASSERT_EQ(setPluginAccessWithConfirmation(t.host, 1, std::nullopt), ManagerResult::Saved);  // disable
  EXPECT_TRUE(t.shell.confirmations.empty()) << "disabling asks nothing";
  owners.calls.clear();
  ASSERT_EQ(setPluginAccessWithConfirmation(t.host, 1, std::nullopt), ManagerResult::Saved);
  EXPECT_EQ(t.shell.confirmations.at(0), "启用插件？\n启用「Test」及其默认权限。");
}

TEST_F(PluginAccessTest, GrantingAsksAndDecliningChangesNothing) {
  ASSERT_EQ(setPluginAccessWithConfirmation(t.host, 2, std::nullopt), ManagerResult::Saved);
  // Both values are taken after enabling, so a later difference can only come from the declined
  // grant.
  const std::string fileBefore = t.files.contents(statePath());
  const std::uint32_t generationBefore = generation(2);
  t.shell.confirmations.clear();
  t.shell.confirmAnswer = false;
  EXPECT_EQ(setPluginAccessWithConfirmation(t.host, 2, Permission::BookmarksManage), ManagerResult::Cancelled);
  ASSERT_EQ(t.shell.confirmations.size(), 1u);
  EXPECT_EQ(t.shell.confirmations[0], "授予插件权限？\nHello（acme.hello）\n此插件可读取、添加、编辑和删除本机书签。");
  EXPECT_EQ(t.files.contents(statePath()), fileBefore);
  EXPECT_EQ(generation(2), generationBefore);
  EXPECT_FALSE(slotGrants(slot(2), Permission::BookmarksManage));

  t.shell.confirmAnswer = true;
  owners.calls.clear();
  // The same request, now accepted, sets the permission and moves the generation on by one. A
  // grant notifies just three features, not the full list that disabling goes through.
  EXPECT_EQ(setPluginAccessWithConfirmation(t.host, 2, Permission::BookmarksManage), ManagerResult::Saved);
  EXPECT_TRUE(slotGrants(slot(2), Permission::BookmarksManage));
  EXPECT_EQ(generation(2), generationBefore + 1);
  EXPECT_EQ(owners.calls, (std::vector<std::string>{"fullScreen", "bookmarkBar", "tabStrip"}));
}

TEST_F(PluginAccessTest, RefusalsAnswerUnavailableWithoutADialog) {
  // Four slots are filled, so 4 is the first index past the table.
  EXPECT_EQ(setPluginAccessWithConfirmation(t.host, 4, std::nullopt), ManagerResult::Unavailable);
  EXPECT_EQ(setPluginAccessWithConfirmation(t.host, 2, Permission::TabsRead), ManagerResult::Unavailable)
      << "disabled";
  EXPECT_EQ(setPluginAccessWithConfirmation(t.host, 1, Permission::PageSource), ManagerResult::Unavailable)
      << "not requested";
  // An open shortcut dialog blocks access changes as well, so two confirmations cannot overlap.
  t.host.shortcutConfirmationOpen = true;
  EXPECT_EQ(setPluginAccessWithConfirmation(t.host, 0, std::nullopt), ManagerResult::Unavailable);
  t.host.shortcutConfirmationOpen = false;
  // The hook runs while the first dialog is open and asks to flip slot 1. Disabling shows no
  // dialog, so the confirmation count alone would not reveal a request that slipped through; slot
  // 1 still being enabled does.
  t.shell.whileConfirming = [this] {
    EXPECT_EQ(setPluginAccessWithConfirmation(t.host, 1, std::nullopt), ManagerResult::Unavailable);
  };
  EXPECT_EQ(setPluginAccessWithConfirmation(t.host, 0, std::nullopt), ManagerResult::Saved);
  EXPECT_EQ(t.shell.confirmations.size(), 1u);
  EXPECT_EQ(slot(1).enabled, 1);
}

// Disabling saves first and changes the slot and the hot key afterwards. The test runs the same
// request twice, once with a save that fails and once with one that works, and looks at what each
// leaves behind.
TEST_F(PluginAccessTest, DisablingUnregistersTheHotKeyAfterTheSave) {
  // The state is set directly in the slot, so no file has been written and no feature notified
  // before the request under test.
  slot(3).enabled = 1;
  slot(3).grantedMask = slot(3).requestedMask;
  slot(3).hotkey = *parseChord(1, "Alt+Shift+K", true);
  slot(3).hotkey.toggle = 1;
  slot(3).hotkey.registered = 1;
  slot(3).hasHotkey = 1;
  slot(3).commands[0].pinState = MenuPinState::Hidden;
  slot(3).commands[1].pinState = MenuPinState::Pinned;
  // The fake must really hold the key, or there would be nothing to release later. The call is
  // then cleared from the log so that only the effects of disabling show up.
  ASSERT_TRUE(t.hotkeys.registerGlobalHotkey(hotkeyId(3, 1), kChordAltShift, 'K'));
  t.hotkeys.calls.clear();

  // Real files: a folder where plugin-state.json should be fails the save and everything stays.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("vell-access-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  const std::filesystem::path stateFile = folder / "plugin-state.json";
  std::filesystem::create_directories(stateFile);
  // The files are swapped only after discovery has filled the table from the memory files. From
  // here on just the state file is read and written on disk.
  t.host.services.files = &test::platformFiles();
  ASSERT_TRUE(t.host.statePath.assign(stateFile.string()));
  // The save fails, so the plug-in stays enabled, its pins and key remain and no feature is told.
  // Releasing the key before the save would leave an enabled plug-in without its shortcut.
  EXPECT_EQ(setPluginAccessWithConfirmation(t.host, 3, std::nullopt), ManagerResult::Unavailable);
  EXPECT_EQ(slot(3).enabled, 1);
  EXPECT_EQ(slot(3).hasHotkey, 1);
  EXPECT_EQ(slot(3).commands[0].pinState, MenuPinState::Hidden);
  EXPECT_TRUE(t.hotkeys.holds(hotkeyId(3, 1)));
  EXPECT_TRUE(t.hotkeys.calls.empty());
  EXPECT_TRUE(owners.calls.empty());

  // With the folder gone the path is free for a file, and the unchanged request goes through.
  std::filesystem::remove(stateFile);
  EXPECT_EQ(setPluginAccessWithConfirmation(t.host, 3, std::nullopt), ManagerResult::Saved);
  EXPECT_EQ(slot(3).enabled, 0);
  EXPECT_EQ(slot(3).grantedMask, 0u);
  EXPECT_EQ(slot(3).hasHotkey, 0);
  // Disabling drops even a pin the user set; revoking ui.commands, tested below, keeps it.
  EXPECT_EQ(slot(3).commands[1].pinState, MenuPinState::Default);
  // The buffer is as large as a state file may be and is cut down to the length that was read.
  std::string written(kPluginStateFileLimit, '\0');
  auto length = test::platformFiles().readWholeFile(stateFile.string().c_str(), written.data(), written.size());
  ASSERT_TRUE(length.ok());
  written.resize(*length);
  EXPECT_NE(written.find(R"("id":"acme.keys","enabled":false)"), std::string::npos) << written;
  // Exactly one call is expected, for the id that hotkeyId(3, 1) gave above.
  EXPECT_EQ(t.hotkeys.calls, (std::vector<std::string>{"unregister 0x4107"}));
  std::filesystem::remove_all(folder);
}

// Command a has a menu entry of its own and gets hidden; b has none and gets pinned. Revoking the
// permission puts a back to its default and leaves b pinned, and the saved file has to agree with
// the slot on both.
TEST_F(PluginAccessTest, RevokingUiCommandsUnhidesButKeepsUserPins) {
  slot(3).enabled = 1;
  slot(3).grantedMask = slot(3).requestedMask;
  ASSERT_EQ(setCommandMenuPin(t.host, "acme.keys", "a", false), CommandSettingResult::Saved);
  ASSERT_EQ(setCommandMenuPin(t.host, "acme.keys", "b", true), CommandSettingResult::Saved);
  EXPECT_EQ(setPluginAccessWithConfirmation(t.host, 3, Permission::UiCommands), ManagerResult::Saved);
  EXPECT_EQ(slot(3).commands[0].pinState, MenuPinState::Default);
  EXPECT_EQ(slot(3).commands[1].pinState, MenuPinState::Pinned);
  EXPECT_NE(t.files.contents(statePath()).find(R"("menu_items":["b"])"), std::string::npos);
  EXPECT_EQ(t.files.contents(statePath()).find(R"("hidden_menu_items":["a"])"), std::string::npos);
  // This time devtools goes off without a reset, as the plug-in itself stays enabled.
  EXPECT_EQ(owners.calls, (std::vector<std::string>{"devtools off", "fullScreen", "tabStrip"}));
}

// Lists the full sequence for a disabled plug-in: each method of the recorder runs once, in this
// order, with the tab strip last. A change of order in the code under test shows up here.
TEST_F(PluginAccessTest, DisablingTheTabPluginUnmutesAndClearsTheSelection) {
  ASSERT_EQ(setPluginAccessWithConfirmation(t.host, 1, std::nullopt), ManagerResult::Saved);
  EXPECT_EQ(owners.calls,
            (std::vector<std::string>{"filter", "siteData", "source", "capture", "reader", "devtools off reset",
                                      "findBar", "fullScreen", "closedTabs", "unmute", "selection", "bookmarkBar",
                                      "siteMutes", "notify deny", "tabStrip"}));
}

}  // namespace
}  // namespace vell
