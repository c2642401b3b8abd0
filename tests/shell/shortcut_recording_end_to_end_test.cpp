// The manager page's shortcut recording in the program under Wine, beside
// the stand-in engine and the fixture server: a plug-in of the profile holds
// a system-wide hot key restored from its state file; while the manager page
// records, the chord is the page's and the plug-in's command does not run;
// a tab switch ends the recording.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "end_to_end_fixture.h"
#include "end_to_end_support.h"
#include "program_runner.h"
#include "shell_test_support.h"
#include "tests/standin/engine_harness.h"

namespace vell {
namespace {

using standin::test::ControlClient;
using standin::test::fixtureUrl;
using standin::test::jsonMember;
using testing::ProgramRun;
using testing::waitFor;

constexpr char kPluginId[] = "test.hotkey";
constexpr char kToast[] = "showToast\tHotkey test\t";
constexpr char kRecordedSeven[] = "dispatchEvent(new CustomEvent('vell-shortcut',{detail:'Ctrl+Shift+7'}))";
constexpr char kRecordedEight[] = "dispatchEvent(new CustomEvent('vell-shortcut',{detail:'Ctrl+Shift+8'}))";
// The first of the two Windows hot-key ids of plug-in slot 0.
constexpr WPARAM kHotkeyIdBase = 0x4100;

// A plug-in of the profile's `plugins` folder whose command "run" shows the
// active tab's title as a toast (the example plug-in's program), with
// Ctrl+Shift+7 as its global hot key in the state file.
void installHotkeyPlugin(const std::wstring& profile) {
  const std::wstring folder = profile + L"\\plugins\\VellHotkeyTest";
  CreateDirectoryW(profile.c_str(), nullptr);
  CreateDirectoryW((profile + L"\\plugins").c_str(), nullptr);
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring built = testing::builtProgramPath();
  const std::wstring example =
      built.substr(0, built.find_last_of(L'\\')) + L"\\plugins\\VellExamplePlugin\\VellExamplePlugin.exe";
  ASSERT_TRUE(CopyFileW(example.c_str(), (folder + L"\\VellExamplePlugin.exe").c_str(), FALSE)) << GetLastError();
  ASSERT_TRUE(testing::writeFile(folder + L"\\plugin.json", R"({"id":"test.hotkey","name":"Hotkey test",
"version":"1.0.0","apiVersion":2,"entry":"VellExamplePlugin.exe","runtime":"native",
"contributes":{"commands":[{"id":"run","label":"Hotkey run"}]},"permissions":["tabs.read","ui.commands"]})"));
  ASSERT_TRUE(testing::writeFile(profile + L"\\plugin-state.json",
                                 R"([{"id":"test.hotkey","enabled":true,"tabs_read":true,"ui_commands":true,)"
                                 R"("hotkey":{"id":"run","shortcut":"Ctrl+Shift+7","scope":"global"}}])"));
}

class ShortcutRecordingEndToEnd : public testing::EngineProgramFixture {
 protected:
  // The window that has the keyboard focus in the program's thread.
  static HWND focusOf(HWND main) {
    GUITHREADINFO gui = {};
    gui.cbSize = sizeof gui;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &gui)) return nullptr;
    return gui.hwndFocus;
  }
  static bool focusInContent(HWND main) {
    HWND content = FindWindowExW(main, nullptr, L"VellContent", nullptr);
    HWND focus = focusOf(main);
    return content != nullptr && focus != nullptr && IsChild(content, focus);
  }
  // The scripts run in page `page` without a user gesture that equal `script`.
  int scriptsRun(const std::string& page, const std::string& script) const {
    int count = 0;
    for (const auto& line : standin::test::readLog(files_.logPath)) {
      count += line.name == "WKPageCallAsyncJavaScriptWithoutUserGesture" && std::to_string(line.page) == page &&
               line.member("script") == script;
    }
    return count;
  }
  int toasts() const { return testing::occurrences(coreLog(), kToast); }
  static std::string ask(ControlClient& control, const std::string& page, const std::string& request) {
    return jsonMember(control.command("script-message " + page + " vellPlugins " + request), "reply");
  }
  // The plug-in's slot: its place in the manager's list.
  static int slotOf(ControlClient& control, const std::string& page, const std::string& id) {
    int slot = 0;
    std::string offset = "0";
    while (offset != "null") {
      const std::string reply = ask(control, page, R"({"op":"list","offset":)" + offset + "}");
      for (std::size_t at = reply.find(R"({"id":")"); at != std::string::npos; at = reply.find(R"({"id":")", at + 1)) {
        if (reply.compare(at + 7, id.size() + 1, id + "\"") == 0) return slot;
        ++slot;
      }
      offset = jsonMember(reply, "next");
      if (offset.empty()) return -1;
    }
    return -1;
  }
};

TEST_F(ShortcutRecordingEndToEnd, TheRecordingManagerPageTakesAGlobalHotKeyUntilAnotherTabIsActive) {
  installHotkeyPlugin(profile());
  ProgramRun browser;
  HWND main = startBrowser(browser, {testing::widen(fixtureUrl("/page/initial"))});
  ASSERT_NE(main, nullptr);
  ControlClient control(files_.logPath);
  ASSERT_TRUE(control.connected());
  ASSERT_TRUE(testing::pagesSettled(control, "Vell fixture initial"));
  testing::typeKeysInto(main, {VK_CONTROL, 'T'});
  ASSERT_TRUE(waitFor([&] { return IsWindowVisible(GetDlgItem(main, 1002)) != FALSE; })) << commands();
  testing::typeAddress(testing::addressBox(main), L"vell://plugins/");
  std::string manager;
  ASSERT_TRUE(waitFor([&] { return !(manager = testing::pageShowing(control.command("pages"), "vell://plugins/")).empty(); }))
      << control.command("pages") << commands();

  // The state file's hot key was registered with Windows at start-up.
  const std::string details = ask(control, manager, R"({"op":"details","id":"test.hotkey"})");
  ASSERT_NE(details.find(R"("globalShortcut":"Ctrl+Shift+7")"), std::string::npos) << details;
  const int slot = slotOf(control, manager, kPluginId);
  ASSERT_GE(slot, 0);
  const WPARAM hotkeyId = kHotkeyIdBase + 2 * static_cast<WPARAM>(slot);
  const LPARAM chord = MAKELPARAM(MOD_CONTROL | MOD_SHIFT, '7');
  // To the first tab and back: the shown view takes the focus.
  testing::typeKeysInto(main, {VK_CONTROL, VK_TAB});
  testing::typeKeysInto(main, {VK_CONTROL, VK_TAB});
  ASSERT_TRUE(waitFor([&] { return focusInContent(main); })) << commands();

  // Not recording: the hot key runs the plug-in's command.
  ASSERT_TRUE(testing::bringToFront(main));
  PostMessageW(main, WM_HOTKEY, hotkeyId, chord);
  ASSERT_TRUE(waitFor([&] { return toasts() == 1; })) << commands();

  // Recording: a chord typed in the page's view, then the hot key, each
  // ends one recording as the page's chord.
  ASSERT_EQ(ask(control, manager, R"({"op":"capture","enabled":true})"), R"({"recording":true})");
  testing::typeKeysInto(main, {VK_CONTROL, VK_SHIFT, '8'});
  EXPECT_TRUE(waitFor([&] { return scriptsRun(manager, kRecordedEight) == 1; })) << commands();
  ASSERT_EQ(ask(control, manager, R"({"op":"capture","enabled":true})"), R"({"recording":true})");
  ASSERT_TRUE(testing::bringToFront(main));
  ASSERT_TRUE(focusInContent(main));
  PostMessageW(main, WM_HOTKEY, hotkeyId, chord);
  EXPECT_TRUE(waitFor([&] { return scriptsRun(manager, kRecordedSeven) == 1; })) << commands();

  // Another tab's activation ends the recording: back on the page, within
  // its ten seconds, the hot key runs the command again. The tabs are
  // switched by clicks on their rows, so that no key reaches the recorder
  // while the other tab is active.
  const std::wstring initial = testing::widen(fixtureUrl("/page/initial"));
  ASSERT_EQ(ask(control, manager, R"({"op":"capture","enabled":true})"), R"({"recording":true})");
  testing::clickTabRow(main, 0);
  ASSERT_TRUE(waitFor([&] { return testing::editText(testing::addressBox(main)) == initial; })) << commands();
  testing::clickTabRow(main, 1);
  ASSERT_TRUE(waitFor([&] { return testing::editText(testing::addressBox(main)) != initial && focusInContent(main); }))
      << commands();
  EXPECT_EQ(toasts(), 1) << "the recorded hot key ran the plug-in's command\n" << commands();
  PostMessageW(main, WM_HOTKEY, hotkeyId, chord);
  EXPECT_TRUE(waitFor([&] { return toasts() == 2; })) << commands();
  EXPECT_EQ(scriptsRun(manager, kRecordedSeven), 1);

  DWORD code = 99;
  ASSERT_TRUE(browser.close(code));
  EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace vell
