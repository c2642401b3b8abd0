// Keystrokes and WM_HOTKEY messages that start plug-in commands.
#include <gtest/gtest.h>

#include <string>

#include "pluginhost/chords.h"
#include "pluginhost/discovery.h"
#include "pluginhost/keyboard_dispatch.h"
#include "tests/pluginhost/host_fakes.h"
#include "tests/pluginhost/plugin_fixtures.h"

namespace vell {
namespace {

using test::addManifest;
using test::manifestWith;
using BS = BrowserShortcut;

constexpr std::uint32_t kCtrl = kModCtrl;
constexpr std::uint32_t kCtrlShift = kModCtrl | kModShift;

TEST(KeyMapTest, KeystrokesStandForBrowserShortcuts) {
  struct Case {
    std::uint32_t modifiers;
    std::uint32_t key;
    // The number of the BrowserShortcut value, so the table also pins the numbering: reordering
    // the enumeration fails this test.
    int expected;  // -1: none
  };
  const Case cases[] = {
      {kCtrl, vk::kOemPlus, 7}, {kCtrlShift, vk::kAdd, 7}, {kModShift, vk::kF5, 20}, {kCtrlShift, vk::kDelete, 11},
      {kCtrlShift, 'A', 23}, {kCtrlShift, 'B', 19}, {kCtrlShift, 'C', 16}, {kCtrlShift, 'E', 17},
      {kCtrlShift, 'J', 2}, {kCtrlShift, 'L', 22}, {kCtrlShift, 'M', 12}, {kCtrlShift, 'N', 13},
      {kCtrlShift, 'O', 4}, {kCtrlShift, 'R', 20}, {kCtrlShift, 'T', 10}, {kCtrlShift, 'I', 1},
      {kCtrl, '0', 9}, {kCtrl, vk::kNumpad0, 9}, {kCtrl, 'B', 21}, {kCtrl, 'D', 3}, {kCtrl, 'F', 6},
      {kCtrl, 'H', 0}, {kCtrl, 'J', 5}, {kCtrl, 'S', 18}, {kCtrl, 'U', 14}, {kCtrl, vk::kOemMinus, 8},
      {kCtrl, vk::kSubtract, 8}, {kCtrl, vk::kOemComma, 24}, {0, vk::kF9, 25}, {0, vk::kF11, 15}, {0, vk::kF12, 1},
      {0, 0x79 /* F10 */, -1}, {kModAlt, vk::kF9, -1}, {kModAlt | kModCtrl, 'H', -1}, {kCtrlShift, 'K', -1},
      {kCtrl, 'A', -1}, {kModShift, vk::kF9, -1}, {kCtrlShift, '0', -1}, {0, 'H', -1}, {kCtrlShift, vk::kOemMinus, -1},
  };
  for (const Case& c : cases) {
    auto value = browserShortcutForKey(c.modifiers, c.key);
    if (c.expected < 0) {
      EXPECT_FALSE(value) << c.modifiers << " " << c.key;
    } else {
      // Must be an ASSERT, since the next line dereferences the value.
      ASSERT_TRUE(value) << c.modifiers << " " << c.key;
      EXPECT_EQ(static_cast<int>(*value), c.expected) << c.modifiers << " " << c.key;
    }
  }
}

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Slot 0 (program folder): zoom on "Ctrl++", fullscreen on "F11", select on "Ctrl+Shift+A".
    addManifest(t.files, "app", "a", manifestWith("acme.first", R"(["window.fullscreen","ui.commands"])",
                                                  R"([{"id":"zoom","label":"Z","shortcut":"Ctrl++"},)"
                                                  R"({"id":"full","label":"F","shortcut":"F11"},)"
                                                  R"({"id":"sel","label":"S","shortcut":"Ctrl+Shift+A"},)"
                                                  R"({"id":"dev","label":"D","shortcut":"F12"}])"));
    // Slot 1 (profile): the same declarations, with tabs.manage.
    addManifest(t.files, "profile", "b", manifestWith("acme.second", R"(["tabs.manage","ui.commands"])",
                                                      R"([{"id":"sel","label":"S","shortcut":"Ctrl+Shift+A"},)"
                                                      R"({"id":"full","label":"F","shortcut":"F11"},)"
                                                      R"({"id":"bar","label":"B","shortcut":"Ctrl+Shift+R"}])"));
    // The program folder has to be discovered first: the tests address its plug-in as slot 0 and
    // the profile's as slot 1.
    discoverPlugins(t.host, "app", true);
    discoverPlugins(t.host, "profile", false);
    ASSERT_EQ(table().count, 2u);
    for (std::size_t s = 0; s < 2; ++s) {
      slot(s).enabled = 1;
      // Each plug-in starts with exactly what its manifest requests, and tests then add or remove
      // single bits. Neither manifest requests page.inspect, so Ctrl+Shift+R is closed at first.
      slot(s).grantedMask = slot(s).requestedMask;
    }
  }
  PluginTable& table() { return t.host.table; }
  PluginSlot& slot(std::size_t i) { return t.host.table.slots[i]; }
  // The result says whether the key was taken, which is not the same as a command having started:
  // a queued command or an ignored repeat also returns true. Tests therefore pair it with
  // starts().
  bool press(std::uint32_t modifiers, std::uint32_t key, bool repeat = false) {
    return dispatchCommandChord(t.host, modifiers, key, repeat);
  }
  // "slot.command" of every start so far, then forgets them.
  std::string starts() {
    std::string text;
    for (const auto& start : t.runs.starts) {
      // A refused start is marked with "!", so command 0 of slot 0 reads "0.0 " when started and
      // "0.0! " when refused.
      text += std::to_string(start.slot) + "." + std::to_string(start.command) + (start.started ? "" : "!") + " ";
    }
    // Clearing the log does not end a run: the slot stays busy until t.runs.finish is called for
    // it.
    t.runs.starts.clear();
    return text;
  }
  // Writes the slot directly, without the registrar, so a test can build states such as a global
  // hot key that is not registered. A slot holds one hot key, so a second call for the same slot
  // replaces the first. The chord must parse, since the result is dereferenced unchecked.
  void setHotkey(std::size_t s, std::size_t command, const char* chord, bool global, bool registered) {
    slot(s).hotkey = *parseChord(command, chord, global);
    slot(s).hotkey.registered = registered;
    slot(s).hasHotkey = 1;
  }
  void setCustom(std::size_t s, std::size_t command, const char* chord) {
    slot(s).commands[command].customChord = *parseChord(command, chord, false);
    slot(s).commands[command].hasCustomChord = 1;
  }

  test::TestHost t;
};

TEST_F(DispatchTest, ManifestShortcutsPassTheirGates) {
  EXPECT_TRUE(press(kCtrl, vk::kOemPlus));
  EXPECT_EQ(starts(), "0.0 ");
  t.runs.finish(0);
  EXPECT_TRUE(press(0, vk::kF11));
  EXPECT_EQ(starts(), "0.1 ") << "fullscreen from the program folder";
  t.runs.finish(0);
  EXPECT_TRUE(press(kCtrlShift, 'A'));
  EXPECT_EQ(starts(), "1.0 ") << "the first declaring command lacks tabs.manage: the next one is taken";
  // Slot 1 is still busy from the previous press, yet the key is not even taken: a command that
  // fails its gate is not queued either.
  EXPECT_FALSE(press(kModShift, vk::kF5)) << "Ctrl+Shift+R needs page.inspect";
  // The granted mask alone opens the gate, although this manifest never requested the permission.
  slot(1).grantedMask |= permissionBit(Permission::PageInspect);
  t.runs.finish(1);
  EXPECT_TRUE(press(kModShift, vk::kF5));
  EXPECT_EQ(starts(), "1.2 ") << "Shift+F5 reaches Ctrl+Shift+R";
  t.runs.finish(1);
  EXPECT_TRUE(press(kCtrlShift, 'I'));
  EXPECT_EQ(starts(), "0.3 ") << "Ctrl+Shift+I reaches F12";
  EXPECT_FALSE(press(0, 0x79));
  EXPECT_EQ(starts(), "");
}

TEST_F(DispatchTest, TheF11GateWantsUiCommandsOutsideTheProgramFolder) {
  // Takes slot 0 out of the way, because it declares F11 too and would otherwise get the key
  // first.
  slot(0).enabled = 0;
  slot(1).grantedMask = permissionBit(Permission::WindowFullscreen);
  EXPECT_FALSE(press(0, vk::kF11));
  slot(1).grantedMask |= permissionBit(Permission::UiCommands);
  EXPECT_TRUE(press(0, vk::kF11));
  EXPECT_EQ(starts(), "1.1 ");
}

TEST_F(DispatchTest, AutoRepeatRunsOnlyRepeatableShortcutsOfIdlePlugins) {
  // The manifest says "Ctrl++", but the numeric pad's plus reaches it because both keys stand for
  // browser shortcut 7.
  EXPECT_TRUE(press(kCtrl, vk::kAdd, true));
  EXPECT_EQ(starts(), "0.0 ");
  EXPECT_TRUE(press(kCtrl, vk::kAdd, true));
  EXPECT_EQ(starts(), "") << "busy: a repeat is never queued";
  EXPECT_EQ(slot(0).queuedCommand.queued, 0);
  t.runs.finish(0);
  EXPECT_TRUE(press(kCtrl, vk::kAdd, true));
  EXPECT_EQ(starts(), "0.0 ");
  t.runs.finish(0);
  EXPECT_TRUE(press(0, vk::kF11, true)) << "taken";
  EXPECT_EQ(starts(), "") << "F11 never runs on repeat";
}

TEST_F(DispatchTest, ABusyPluginQueuesTheCommandForTheTab) {
  EXPECT_TRUE(press(kCtrl, vk::kOemPlus));
  // The tab changes between the two presses, so the queued command must carry the tab of the
  // second press (9, counter 4) and not that of the running command (7, counter 3).
  t.core.tabId = 9;
  t.core.navigationCounter = 4;
  EXPECT_TRUE(press(0, vk::kF11));
  EXPECT_EQ(starts(), "0.0 ");
  EXPECT_EQ(slot(0).queuedCommand.queued, 1);
  EXPECT_EQ(slot(0).queuedCommand.command, 1u);
  EXPECT_EQ(slot(0).queuedCommand.tabId, 9u);
  EXPECT_EQ(slot(0).queuedCommand.navigationCounter, 4u);
}

TEST_F(DispatchTest, CustomChordsComeFirstAndRepeatsDoNothing) {
  setCustom(1, 2, "Alt+Shift+1");
  // Both plug-ins now answer to one chord, and the custom one wins although its plug-in sits in
  // the later slot.
  setHotkey(0, 0, "Alt+Shift+1", false, false);
  EXPECT_TRUE(press(kChordAltShift, '1'));
  EXPECT_EQ(starts(), "1.2 ") << "a custom chord wins over a browser-scope hot key";
  EXPECT_TRUE(press(kChordAltShift, '1'));
  EXPECT_EQ(starts(), "") << "queued, not started";
  EXPECT_EQ(slot(1).queuedCommand.command, 2u);
  // The slot is idle again, so the empty log after the next press is due to the repeat flag and
  // not to a busy plug-in. Finishing here does not start the queued command.
  t.runs.finish(1);
  EXPECT_TRUE(press(kChordAltShift, '1', true));
  EXPECT_EQ(starts(), "");
  slot(1).enabled = 0;
  EXPECT_TRUE(press(kChordAltShift, '1'));
  EXPECT_EQ(starts(), "0.0 ") << "the custom chord of a disabled plug-in does not act";
}

TEST_F(DispatchTest, BrowserScopeHotkeys) {
  setHotkey(0, 2, "Ctrl+Shift+C", false, false);
  setHotkey(1, 1, "Ctrl+Shift+C", false, false);
  // Gives command 2 of slot 0 a custom chord besides its hot key, which takes that hot key out of
  // the search and leaves Ctrl+Shift+C to slot 1.
  setCustom(0, 2, "Alt+Shift+2");
  EXPECT_TRUE(press(kCtrlShift, 'C'));
  EXPECT_EQ(starts(), "1.1 ") << "a hot key whose command has a custom chord is skipped";
  EXPECT_TRUE(press(kCtrlShift, 'C'));
  EXPECT_EQ(starts(), "");
  EXPECT_EQ(slot(1).queuedCommand.queued, 1);
  // Slot 1 is busy with a command queued, and the same press was taken a moment ago; without an
  // active tab, or during shutdown, the key is not taken at all.
  t.core.hasTab = false;
  EXPECT_FALSE(press(kCtrlShift, 'C'));
  t.core.hasTab = true;
  t.core.shuttingDown = true;
  EXPECT_FALSE(press(kCtrlShift, 'C'));
  t.core.shuttingDown = false;
  slot(1).grantedMask &= ~permissionBit(Permission::UiCommands);
  // Idle again, so the refusal below can come only from the missing permission.
  t.runs.finish(1);
  EXPECT_FALSE(press(kCtrlShift, 'C')) << "no hot key without ui.commands, and no manifest Ctrl+Shift+C";
  setHotkey(0, 0, "Ctrl+Shift+Z", true, true);
  EXPECT_FALSE(press(kCtrlShift, 'Z')) << "a global hot key does not act in the window";
}

TEST_F(DispatchTest, ACommandBoundToAHotkeyIsNotReachedByItsManifestShortcut) {
  setHotkey(0, 0, "Alt+Shift+P", false, false);
  // No other plug-in declares "Ctrl++", so hiding this command leaves the key untaken. The three
  // states of the same hot key follow: browser scope hides the manifest shortcut, global but
  // unregistered does not, global and registered does.
  EXPECT_FALSE(press(kCtrl, vk::kOemPlus));
  setHotkey(0, 0, "Alt+Shift+P", true, false);
  EXPECT_TRUE(press(kCtrl, vk::kOemPlus)) << "an unregistered global hot key does not hide it";
  EXPECT_EQ(starts(), "0.0 ");
  t.runs.finish(0);
  setHotkey(0, 0, "Alt+Shift+P", true, true);
  EXPECT_FALSE(press(kCtrl, vk::kOemPlus));
  setCustom(0, 1, "Alt+Shift+3");
  // Slot 1 declares F11 as well but has no window.fullscreen, so it does not step in for the
  // hidden command.
  EXPECT_FALSE(press(0, vk::kF11)) << "a command with a custom chord is not reached by its manifest shortcut";
}

TEST_F(DispatchTest, GlobalHotkeysCheckTheirIdAndToggleBit) {
  setHotkey(1, 2, "Alt+Shift+7", true, true);
  slot(1).hotkey.toggle = 1;
  // Each slot has two ids, one per toggle value: 0x4100 + 2 * 1 + 1 = 0x4103 for slot 1 with
  // toggle 1.
  const std::uint32_t id = hotkeyId(1, 1);
  EXPECT_EQ(id, 0x4103u);
  // Each of these five calls departs from the accepted one in a single respect: the toggle, the
  // modifiers, the key, an id just below 0x4100, and slot 5 in a table of two. None may start a
  // command or raise the window.
  EXPECT_FALSE(onGlobalHotkey(t.host, hotkeyId(1, 0), kChordAltShift, '7')) << "the other toggle bit";
  EXPECT_FALSE(onGlobalHotkey(t.host, id, kChordCtrlShift, '7'));
  EXPECT_FALSE(onGlobalHotkey(t.host, id, kChordAltShift, '8'));
  EXPECT_FALSE(onGlobalHotkey(t.host, 0x40FF, kChordAltShift, '7'));
  EXPECT_FALSE(onGlobalHotkey(t.host, hotkeyId(5, 1), kChordAltShift, '7'));
  EXPECT_EQ(starts(), "");
  EXPECT_EQ(t.shell.frontCount, 0);
  EXPECT_TRUE(onGlobalHotkey(t.host, id, kChordAltShift, '7'));
  EXPECT_EQ(starts(), "1.2 ");
  EXPECT_EQ(t.shell.frontCount, 1);
  EXPECT_TRUE(onGlobalHotkey(t.host, id, kChordAltShift, '7')) << "taken while busy";
  EXPECT_EQ(starts(), "") << "and dropped, not queued";
  EXPECT_EQ(slot(1).queuedCommand.queued, 0);
  // From here on the slot is idle and each condition is restored before the next is broken, so
  // every refusal has one cause.
  t.runs.finish(1);
  slot(1).hotkey.registered = 0;
  EXPECT_FALSE(onGlobalHotkey(t.host, id, kChordAltShift, '7'));
  slot(1).hotkey.registered = 1;
  slot(1).grantedMask &= ~permissionBit(Permission::UiCommands);
  EXPECT_FALSE(onGlobalHotkey(t.host, id, kChordAltShift, '7'));
  slot(1).grantedMask |= permissionBit(Permission::UiCommands);
  t.core.hasTab = false;
  EXPECT_FALSE(onGlobalHotkey(t.host, id, kChordAltShift, '7'));
}

TEST_F(DispatchTest, RunOrQueueCommand) {
  CommandTabContext tab{};
  tab.valid = 1;
  tab.tabId = 5;
  runOrQueueCommand(t.host, 0, 1, tab, false);
  EXPECT_EQ(starts(), "0.1 ");
  // Slot 0 stays busy from the first call to the end. The cases that must leave the queue empty
  // come before the one that fills it, because nothing here empties it again.
  runOrQueueCommand(t.host, 0, 2, tab, true);
  EXPECT_EQ(slot(0).queuedCommand.queued, 0) << "dropped when busy";
  tab.valid = 0;
  runOrQueueCommand(t.host, 0, 2, tab, false);
  EXPECT_EQ(slot(0).queuedCommand.queued, 0) << "no tab to queue it for";
  tab.valid = 1;
  runOrQueueCommand(t.host, 0, 2, tab, false);
  EXPECT_EQ(slot(0).queuedCommand.queued, 1);
  EXPECT_EQ(slot(0).queuedCommand.tabId, 5u);
  EXPECT_EQ(starts(), "");
}

TEST_F(DispatchTest, ARefusedStartIsDroppedButTheKeyIsTaken) {
  // The fake refuses without occupying the slot, so this is a failed start on an idle plug-in, not
  // the busy case that queues.
  t.runs.refuse = true;
  EXPECT_TRUE(press(kCtrl, vk::kOemPlus));
  EXPECT_EQ(starts(), "0.0! ");
}

}  // namespace
}  // namespace vell
