// System-wide hot keys under Wine: registration on a window of the test's
// own, and WM_HOTKEY messages posted to it (there is no window manager to
// give a real key press the focus), routed to the plug-in host.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "pluginhost/chords.h"
#include "pluginhost/discovery.h"
#include "pluginhost/hotkey_windows.h"
#include "pluginhost/plugin_state.h"
#include "tests/pluginhost/host_fakes.h"
#include "tests/pluginhost/plugin_fixtures.h"

namespace vell {
namespace {

using test::addManifest;
using test::manifestWith;

const std::string kProfile = "profile";
constexpr UINT kCtrlShift = MOD_CONTROL | MOD_SHIFT;

struct Routed {
  PluginHost* host = nullptr;
  int handled = 0;
  int ignored = 0;
};
// The window procedure is a plain function with no pointer to the fixture, so the host and the
// counts reach it through this global. SetUp fills it and TearDown clears it before the fixture's
// host is gone.
Routed routed;

LRESULT CALLBACK testWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_HOTKEY && routed.host != nullptr) {
    (routeHotkeyMessage(*routed.host, wParam, lParam) ? routed.handled : routed.ignored) += 1;
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

class HotkeyWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = testWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VellPluginHostHotkeyTest";
    // The class is never unregistered, so from the second test in the process on this call fails,
    // and its result is not checked; CreateWindowExW then uses the class from the first test.
    RegisterClassW(&windowClass);
    window_ = CreateWindowExW(0, L"VellPluginHostHotkeyTest", L"hot keys", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window_, nullptr);
    // The registrar needs the window before a restored or changed shortcut makes it register
    // anything. It replaces the fake hot keys, while the other services stay fakes.
    registrar_.setWindow(window_);
    t.host.services.hotkeys = &registrar_;
    routed = Routed{&t.host};

    t.useProfile(kProfile);
    addManifest(t.files, kProfile, "a-first", manifestWith("acme.first", "[]", R"([{"id":"x","label":"X"}])"));
    addManifest(t.files, kProfile, "b-keys",
                manifestWith("acme.keys", R"(["ui.commands"])", R"([{"id":"a","label":"A"},{"id":"go","label":"Go"}])"));
    // The tests rely on acme.keys being slot 1 and go being its command 1; the ids for that slot
    // are 0x4102 with toggle 0 and 0x4103 with toggle 1.
    discoverPlugins(t.host, kProfile, false);
    ASSERT_EQ(t.host.table.count, 2u);
  }

  void TearDown() override {
    // The range covers both ids of slot 1 and is freed while the window still exists; for an id
    // not held the call merely fails. The probe id 0x4200 lies outside it, so a test that gets
    // that id must release it.
    for (std::uint32_t id = 0x4100; id < 0x4106; ++id) UnregisterHotKey(window_, static_cast<int>(id));
    routed = Routed{};
    DestroyWindow(window_);
  }

  // Posts a WM_HOTKEY as Windows would send it, and dispatches it.
  void postHotkey(std::uint32_t id, UINT modifiers, UINT key) {
    // The low word carries the modifiers and the high word the key: Ctrl+Shift+9 is 0x00390006.
    ASSERT_TRUE(PostMessageW(window_, WM_HOTKEY, id, MAKELPARAM(modifiers, key)));
    MSG message;
    for (int i = 0; i < 100 && PeekMessageW(&message, window_, 0, 0, PM_REMOVE); ++i) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  void restoreGlobalHotkey(const char* chord) {
    t.files.addFile(kProfile + kPathSeparator + "plugin-state.json",
                    std::string(R"([{"id":"acme.keys","enabled":true,"tabs_read":false,"ui_commands":true,)") +
                        R"("hotkey":{"id":"go","shortcut":")" + chord + R"(","scope":"global"}}])");
    restorePluginSettings(t.host);
  }

  HWND window_ = nullptr;
  WindowHotkeyRegistrar registrar_;
  test::TestHost t;
};

TEST_F(HotkeyWindowsTest, ARestoredGlobalHotkeyStartsItsCommandFromItsOwnIdOnly) {
  restoreGlobalHotkey("Ctrl+Shift+9");
  const PluginSlot& keys = t.host.table.slots[1];
  ASSERT_EQ(keys.hasHotkey, 1);
  ASSERT_EQ(keys.hotkey.registered, 1) << "RegisterHotKey on the test window";
  EXPECT_EQ(keys.hotkey.toggle, 0);
  // Windows refuses a chord that is already registered, even by the same window under another id,
  // so this failure shows that the registrar really holds it.
  EXPECT_FALSE(RegisterHotKey(window_, 0x4200, kCtrlShift | MOD_NOREPEAT, '9')) << "the chord is taken";

  postHotkey(0x4103, kCtrlShift, '9');  // the other toggle bit
  EXPECT_EQ(routed.ignored, 1);
  EXPECT_TRUE(t.runs.starts.empty());

  postHotkey(0x4102, kCtrlShift, '9');
  EXPECT_EQ(routed.handled, 1);
  ASSERT_EQ(t.runs.starts.size(), 1u);
  EXPECT_EQ(t.runs.starts[0].slot, 1u);
  EXPECT_EQ(t.runs.starts[0].command, 1u);
  EXPECT_EQ(t.runs.starts[0].kind, RunKind::Command);
  EXPECT_EQ(t.shell.frontCount, 1);

  // Slot 1 is still busy here, but a matching message would count as handled all the same; the
  // refusal comes from the modifiers, 5 against the registered 6.
  postHotkey(0x4102, MOD_ALT | MOD_SHIFT, '9');  // other modifiers
  EXPECT_EQ(routed.ignored, 2);
}

TEST_F(HotkeyWindowsTest, MovingTheHotkeyRegistersTheOtherIdBeforeDroppingTheFirst) {
  restoreGlobalHotkey("Ctrl+Shift+9");
  ASSERT_EQ(t.host.table.slots[1].hotkey.registered, 1);
  const int requester = 1;
  Liveness live{&requester, [](const void*) { return true; }};
  ASSERT_EQ(setCommandShortcut(t.host, "acme.keys", "go", "Alt+Shift+8", true, live), CommandSettingResult::Saved);
  EXPECT_EQ(t.host.table.slots[1].hotkey.toggle, 1);
  // The old chord is free again; the new one is held by the second id.
  EXPECT_TRUE(RegisterHotKey(window_, 0x4200, kCtrlShift | MOD_NOREPEAT, '9'));
  UnregisterHotKey(window_, 0x4200);
  EXPECT_FALSE(RegisterHotKey(window_, 0x4200, MOD_ALT | MOD_SHIFT | MOD_NOREPEAT, '8'));

  // Id 0x4102 belonged to the old chord: with toggle now 1, a late message under it must start
  // nothing even if it carries the new chord.
  postHotkey(0x4102, MOD_ALT | MOD_SHIFT, '8');
  EXPECT_TRUE(t.runs.starts.empty());
  postHotkey(0x4103, MOD_ALT | MOD_SHIFT, '8');
  EXPECT_EQ(t.runs.starts.size(), 1u);
}

TEST_F(HotkeyWindowsTest, AChordTakenElsewhereIsAConflictAndNoWindowRegistersNothing) {
  ASSERT_TRUE(RegisterHotKey(window_, 0x4200, MOD_ALT | MOD_SHIFT | MOD_NOREPEAT, '6'));
  t.host.table.slots[1].enabled = 1;
  t.host.table.slots[1].grantedMask = permissionBit(Permission::UiCommands);
  t.useProfile(kProfile);
  const int requester = 1;
  Liveness live{&requester, [](const void*) { return true; }};
  EXPECT_EQ(setCommandShortcut(t.host, "acme.keys", "go", "Alt+Shift+6", true, live), CommandSettingResult::Conflict);
  EXPECT_EQ(t.host.table.slots[1].hasHotkey, 0);
  UnregisterHotKey(window_, 0x4200);

  WindowHotkeyRegistrar none;
  // RegisterHotKey takes a null window to mean the calling thread, so a registrar without a window
  // has to refuse by itself.
  EXPECT_FALSE(none.registerGlobalHotkey(0x4100, kCtrlShift, '5'));
  none.unregisterGlobalHotkey(0x4100);
}

}  // namespace
}  // namespace vell
