// Menu pins through the plug-in API and the manager page, main-menu
// placement and the menu accessors, against plugin-state.json.
#include "pluginhost/menu_pins.h"

#include <gtest/gtest.h>

#include <string>

#include "pluginhost/discovery.h"
#include "pluginhost/plugin_state.h"
#include "tests/pluginhost/host_fakes.h"
#include "tests/pluginhost/plugin_fixtures.h"

namespace vell {
namespace {

using test::addManifest;
using test::manifestWith;

const std::string kProfile = "profile";
using R = CommandSettingResult;

// Builds fourteen commands in which number n has index n - 1. c1 has a menu section, c2 to c13
// have none, and c14 belongs to the link menu. The middle twelve are exactly as many as may be
// pinned, which lets the tests fill the menu and then try one more.
std::string toolsCommands() {
  std::string commands = R"([{"id":"c1","label":"C1","menu":"library"})";
  for (int i = 2; i <= 13; ++i) {
    commands += R"(,{"id":"c)" + std::to_string(i) + R"(","label":"C)" + std::to_string(i) + R"("})";
  }
  return commands + R"(,{"id":"c14","label":"C14","linkMenu":"bookmark"}])";
}

// Slot 0 is vell.page from the program folder, with two commands its manifest already pins; slot 1
// is acme.tools from the profile. The order of the two discovery calls decides these positions.
class MenuPinsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.useProfile(kProfile);
    addManifest(t.files, "app", "page",
                manifestWith("vell.page", R"(["tabs.read"])",
                             R"([{"id":"p","label":"P","menu":"page","menuPinned":true},)"
                             R"({"id":"q","label":"Q","menuPinned":true}])"));
    addManifest(t.files, kProfile, "tools",
                manifestWith("acme.tools", R"(["ui.commands","bookmarks.manage","tabs.manage"])", toolsCommands()));
    discoverPlugins(t.host, "app", true);
    discoverPlugins(t.host, kProfile, false);
    ASSERT_EQ(table().count, 2u);
    slot(0).enabled = 1;
    slot(1).enabled = 1;
    // The manifest also asks for tabs.manage, but it is not granted here; the checks must follow
    // the granted mask and not the requested one.
    slot(1).grantedMask = permissionBit(Permission::UiCommands) | permissionBit(Permission::BookmarksManage);
  }
  PluginTable& table() { return t.host.table; }
  PluginSlot& slot(std::size_t i) { return t.host.table.slots[i]; }
  std::string statePath() const { return kProfile + kPathSeparator + "plugin-state.json"; }
  // contents() throws for a file that does not exist, so this may be called only after something
  // has been saved.
  std::string stateFile() const { return t.files.contents(statePath()); }
  MenuPinState pinOf(std::size_t s, std::size_t c) { return slot(s).commands[c].pinState; }

  test::TestHost t;
};

// Fills the twelve places through the plug-in API and then tries a thirteenth. Removing a command
// that has a section hides it from the menu altogether, where the manager page would put it back
// into its section.
TEST_F(MenuPinsTest, TheApiPinsUpToTwelveAndHidesOnRemove) {
  for (int i = 2; i <= 13; ++i) {
    EXPECT_EQ(setCommandMenuPin(t.host, "acme.tools", "c" + std::to_string(i), true), R::Saved) << i;
  }
  // The count is 12 although the manifest of vell.page pins two commands of its own, so those do
  // not use up the user's places.
  EXPECT_EQ(countPinnedCommands(table()), 12u);
  EXPECT_NE(stateFile().find(R"("menu_items":["c2","c3","c4")"), std::string::npos) << stateFile();
  EXPECT_EQ(setCommandMenuPin(t.host, "acme.tools", "c1", true), R::LimitReached);

  // Deleting the state file makes a write visible: had pinning c2 again saved anything, the file
  // would be back.
  t.files.remove(statePath());
  EXPECT_EQ(setCommandMenuPin(t.host, "acme.tools", "c2", true), R::Saved);
  EXPECT_FALSE(t.files.exists(statePath())) << "re-pinning writes nothing";

  EXPECT_EQ(setCommandMenuPin(t.host, "acme.tools", "c1", false), R::Saved);
  EXPECT_EQ(pinOf(1, 0), MenuPinState::Hidden);
  EXPECT_NE(stateFile().find(R"("hidden_menu_items":["c1"])"), std::string::npos) << stateFile();
  EXPECT_EQ(commandMenuPlacement(table(), 1, 0), 0u);
}

// Covers the refusals one by one: a link command has no place in the main menu, an unknown id is
// the one case reported as NotFound, ids are case-sensitive, and nothing may change while an
// access confirmation is open.
TEST_F(MenuPinsTest, TheApiRefusesWhatItMayNotPin) {
  EXPECT_EQ(setCommandMenuPin(t.host, "acme.tools", "c14", true), R::Unavailable);
  EXPECT_EQ(setCommandMenuPin(t.host, "acme.tools", "nope", true), R::NotFound);
  EXPECT_EQ(setCommandMenuPin(t.host, "vell.page", "p", true), R::Unavailable) << "no ui.commands";
  EXPECT_EQ(setCommandMenuPin(t.host, "ACME.tools", "c2", true), R::Unavailable);
  t.host.accessConfirmationOpen = true;
  EXPECT_EQ(setCommandMenuPin(t.host, "acme.tools", "c2", true), R::Unavailable);
  t.host.accessConfirmationOpen = false;
  // Unpinning a command without a section goes back to the default.
  EXPECT_EQ(setCommandMenuPin(t.host, "acme.tools", "c2", false), R::Saved);
  EXPECT_EQ(pinOf(1, 1), MenuPinState::Default);
}

TEST_F(MenuPinsTest, AFailedSaveRestoresThePin) {
  // Without a path the state cannot be saved. The pin is set before the save is tried, so it has
  // to be put back, or the menu would show something the next start would not.
  t.host.statePath.clear();
  EXPECT_EQ(setCommandMenuPin(t.host, "acme.tools", "c3", true), R::Unavailable);
  EXPECT_EQ(pinOf(1, 2), MenuPinState::Default);
}

// Turning off a manifest pin needs a state of its own, Unpinned, because Default would mean pinned
// again. Turning it back on returns to Default, since the manifest already says so and nothing
// needs storing.
TEST_F(MenuPinsTest, TheManagerMovesAManifestPinIntoItsSection) {
  EXPECT_EQ(commandMenuPlacement(table(), 0, 0), 1u);
  EXPECT_EQ(setMenuPinFromManager(t.host, 0, "p", false), R::Saved);
  EXPECT_EQ(pinOf(0, 0), MenuPinState::Unpinned);
  EXPECT_NE(stateFile().find(R"("unpinned_menu_items":["p"])"), std::string::npos) << stateFile();
  EXPECT_EQ(commandMenuPlacement(table(), 0, 0), 2u) << "the page section";
  EXPECT_EQ(setMenuPinFromManager(t.host, 0, "p", true), R::Saved);
  EXPECT_EQ(pinOf(0, 0), MenuPinState::Default);
}

// With twelve pins taken, q can still be restored because a manifest pin returns to its default
// without claiming a place, while c1 would be a thirteenth pin. Slot 2 does not exist, and a
// disabled plug-in cannot be changed even to remove a pin.
TEST_F(MenuPinsTest, PinningAManifestPinNeedsNoFreePlace) {
  for (int i = 2; i <= 13; ++i) ASSERT_EQ(setMenuPinFromManager(t.host, 1, "c" + std::to_string(i), true), R::Saved);
  ASSERT_EQ(setMenuPinFromManager(t.host, 0, "q", false), R::Saved);
  EXPECT_EQ(setMenuPinFromManager(t.host, 0, "q", true), R::Saved);
  EXPECT_EQ(setMenuPinFromManager(t.host, 1, "c1", true), R::LimitReached);
  EXPECT_EQ(setMenuPinFromManager(t.host, 1, "c14", true), R::Unavailable);
  EXPECT_EQ(setMenuPinFromManager(t.host, 2, "c1", true), R::Unavailable);
  slot(1).enabled = 0;
  EXPECT_EQ(setMenuPinFromManager(t.host, 1, "c2", false), R::Unavailable);
}

// The placement is a number: 0 for not in the menu, 1 for the pinned part, 2 for the page section
// and 3 for the library section. A pin comes before the section, and a disabled plug-in or an
// index out of range gives 0.
TEST_F(MenuPinsTest, PlacementFollowsStateManifestAndRights) {
  EXPECT_EQ(commandMenuPlacement(table(), 1, 0), 3u) << "library section with ui.commands";
  EXPECT_EQ(commandMenuPlacement(table(), 1, 1), 0u) << "no section";
  // Written straight into the table, without a save, because placement reads the table and not the
  // state file.
  slot(1).commands[1].pinState = MenuPinState::Pinned;
  // With no rights left, c1 loses its section but c2 keeps its pin: the pin is the user's choice,
  // the section the plug-in's.
  slot(1).grantedMask = 0;
  EXPECT_EQ(commandMenuPlacement(table(), 1, 0), 0u) << "a section needs ui.commands";
  EXPECT_EQ(commandMenuPlacement(table(), 1, 1), 1u) << "a user's pin stays";
  slot(1).enabled = 0;
  EXPECT_EQ(commandMenuPlacement(table(), 1, 1), 0u);
  EXPECT_EQ(commandMenuPlacement(table(), 1, 99), 0u);
  EXPECT_EQ(commandMenuPlacement(table(), 5, 0), 0u);
}

TEST_F(MenuPinsTest, LinkCommandsNeedTheirPermission) {
  EXPECT_EQ(contextCommandKind(table(), 1, 13), 3u);
  slot(1).grantedMask = permissionBit(Permission::UiCommands);
  EXPECT_EQ(contextCommandKind(table(), 1, 13), 0u);
  EXPECT_EQ(contextCommandKind(table(), 1, 0), 0u);
}

// The text must name keys that work at this moment. A global hot key counts once it is registered,
// and a custom chord takes precedence even while that hot key stays registered.
TEST_F(MenuPinsTest, ShortcutTextPrefersTheCustomChord) {
  EXPECT_EQ(commandShortcutText(table(), 1, 1), "");
  slot(1).hasHotkey = 1;
  slot(1).hotkey = *parseChord(1, "Alt+Shift+H", true);
  EXPECT_EQ(commandShortcutText(table(), 1, 1), "") << "an unregistered global hot key";
  slot(1).hotkey.registered = 1;
  EXPECT_EQ(commandShortcutText(table(), 1, 1), "Alt+Shift+H");
  slot(1).commands[1].customChord = *parseChord(1, "Ctrl+Shift+K", false);
  slot(1).commands[1].hasCustomChord = 1;
  EXPECT_EQ(commandShortcutText(table(), 1, 1), "Ctrl+Shift+K");
  EXPECT_EQ(commandLabel(table(), 1, 1), "C2");
  // Fourteen commands have indexes 0 to 13, so 14 is the first one out of range and yields an
  // empty label.
  EXPECT_EQ(commandLabel(table(), 1, 14), "");
  EXPECT_EQ(pluginCommandCount(table(), 1), 14u);
}

}  // namespace
}  // namespace vell
