// The browser end to end under Wine: the program with the stand-in engine,
// the fixture server on 127.0.0.1 and a fresh profile. Addresses are typed
// into the address box and keys posted to the main window as the user's
// would arrive; what the pages asked for is read from the server's log.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "end_to_end_fixture.h"
#include "end_to_end_support.h"
#include "program_runner.h"
#include "shell_test_support.h"
#include "tests/standin/engine_harness.h"

namespace vell {
namespace {

using standin::test::fixtureRequests;
using standin::test::fixtureUrl;
using standin::test::jsonMember;
using testing::ProgramRun;
using testing::pixelAfterPaint;
using testing::addressBox;
using testing::pageShowing;
using testing::widen;
using testing::waitFor;
using testing::editText;
using testing::fixtureRequestsOf;
using testing::chord;

constexpr wchar_t kSessionSettingsFile[] =
    L"extension-ffc5b937baa687a0f8bf0ae15e852ef68fc3d826d0891e7191b75b2e3e0c8369.json";

class BrowserEndToEnd : public testing::EngineProgramFixture {
 protected:
  static bool showsAddress(HWND main, const std::string& address) {
    return waitFor([&] { return editText(addressBox(main)) == widen(address); });
  }
  // Text typed into the address box, then Enter.
  static void type(HWND main, const std::string& text) {
    testing::typeAddress(addressBox(main), widen(text));
  }
  // A key as the main window gets it; Alt is the message's context bit.
  static void press(HWND main, WPARAM key, bool alt = false) {
    PostMessageW(main, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, key, alt ? (1 | (1 << 29)) : 1);
  }

  // Waits until every page of the engine has finished loading and shows `title`.
  bool settled(const std::string& title) {
    standin::test::ControlClient control(files_.logPath);
    return control.connected() && testing::pagesSettled(control, title);
  }

  // A real click at a screen point with Ctrl held; the pointer stays there.
  static void ctrlClick(int x, int y) {
    SetCursorPos(x, y);
    INPUT inputs[4] = {};
    inputs[0].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = VK_CONTROL;
    inputs[1].type = INPUT_MOUSE;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[2].type = INPUT_MOUSE;
    inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    inputs[3].type = INPUT_KEYBOARD;
    inputs[3].ki.wVk = VK_CONTROL;
    inputs[3].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(4, inputs, sizeof(INPUT));
  }
};

std::string expectedSession() {
  return R"({"version":1,"tabs":[{"url":")" + fixtureUrl("/page/initial") +
         R"(","title":"Vell fixture initial","group":0},{"url":")" + fixtureUrl("/page/second") +
         R"(","title":"Vell fixture second","group":0}],"selected":1,"groups":[]})";
}

TEST_F(BrowserEndToEnd, TypedAddressesLoadGoBackAndTheSessionIsSaved) {
  ProgramRun browser;
  HWND main = startBrowser(browser);
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(main, 1002)));  // one blank tab: blank-tab mode

  std::string initial = fixtureUrl("/page/initial");
  type(main, initial.substr(std::string("http://").size()));
  EXPECT_TRUE(waitFor([] { return fixtureRequestsOf("/page/initial") == 1; }));
  EXPECT_TRUE(showsAddress(main, initial)) << testing::narrow(editText(addressBox(main)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(main, 1002)));
  EXPECT_TRUE(settled("Vell fixture initial"));

  std::string second = fixtureUrl("/page/second");
  type(main, second.substr(std::string("http://").size()));
  EXPECT_TRUE(waitFor([] { return fixtureRequestsOf("/page/second") == 1; })) << commands();
  EXPECT_TRUE(showsAddress(main, second)) << testing::narrow(editText(addressBox(main)));
  EXPECT_TRUE(settled("Vell fixture second"));

  press(main, VK_LEFT, true);
  EXPECT_TRUE(showsAddress(main, initial)) << testing::narrow(editText(addressBox(main))) << commands();
  EXPECT_TRUE(settled("Vell fixture initial"));

  int before = static_cast<int>(fixtureRequests().size());
  type(main, "intranet:80");
  // The core's answer is the information dialog, owned by the main window.
  HWND refusal = nullptr;
  EXPECT_TRUE(waitFor([&] {
    refusal = testing::findWindowOfProcess(browser.pid(), L"#32770", true);
    return refusal != nullptr;
  }));
  ASSERT_NE(refusal, nullptr);
  EXPECT_EQ(testing::windowText(refusal), L"Address");
  EXPECT_EQ(GetWindow(refusal, GW_OWNER), main);
  EXPECT_EQ(editText(GetDlgItem(refusal, 101)), L"Enter a valid HTTP or HTTPS address.");
  PostMessageW(refusal, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), 0);
  EXPECT_TRUE(waitFor([&] { return !IsWindow(refusal); }));
  EXPECT_EQ(static_cast<int>(fixtureRequests().size()), before);

  // Handed over by a second start, the address opens in a second, active tab.
  ProgramRun other;
  ASSERT_TRUE(other.start({widen(second)}, environment()));
  DWORD code = 99;
  ASSERT_TRUE(other.waitForExit(code));
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(showsAddress(main, second));
  EXPECT_TRUE(waitFor([] { return fixtureRequestsOf("/page/second") == 2; }));
  EXPECT_TRUE(settled("Vell fixture second"));

  ASSERT_TRUE(browser.close(code));
  EXPECT_EQ(code, 0u);
  std::string text = coreLog();
  std::size_t first = text.find("runBrowserCommand\t12\t0\t\n");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(first, text.rfind("runBrowserCommand\t12\t"));
  EXPECT_EQ(sessionFile(), expectedSession());
}

// The loader's message is the browser's own modal message dialog, owned by
// the main window; closing it ends the program with exit code 1.
TEST_F(BrowserEndToEnd, AnEngineLackingTheUserAgentSetterShowsWhyAndExitsWithOne) {
  const std::wstring engine = standin::test::variantEngineFolder(L"without-custom-user-agent");
  const std::wstring program = engine.substr(0, engine.size() - 7) + L"\\VellBrowser.exe";
  ASSERT_TRUE(CopyFileW(testing::builtProgramPath().c_str(), program.c_str(), FALSE));
  ProgramRun browser;
  ASSERT_TRUE(browser.start({}, environment(), program));
  HWND dialog = browser.waitForWindow(L"#32770");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(testing::windowText(dialog), L"Vell Browser");
  EXPECT_EQ(GetWindow(dialog, GW_OWNER), testing::findWindowOfProcess(browser.pid(), L"VellBrowserWindow"));
  EXPECT_EQ(editText(GetDlgItem(dialog, 101)), L"Packaged engine is missing WKPageSetCustomUserAgent.");
  EXPECT_EQ(testing::windowText(GetDlgItem(dialog, 1)), L"关闭");
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), 0);
  DWORD code = 99;
  ASSERT_TRUE(browser.waitForExit(code));
  EXPECT_EQ(code, 1u);
}

TEST_F(BrowserEndToEnd, RestoreStartsWithTheSelectedTab) {
  CreateDirectoryW(profile().c_str(), nullptr);
  ASSERT_TRUE(testing::writeFile(profile() + L"\\last-session.json", expectedSession()));
  ASSERT_TRUE(testing::writeFile(profile() + L"\\" + kSessionSettingsFile, R"({"startupMode":"restore"})"));
  ProgramRun browser;
  HWND main = startBrowser(browser);
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(waitFor([] { return fixtureRequestsOf("/page/second") == 1; }));
  EXPECT_TRUE(showsAddress(main, fixtureUrl("/page/second")));
  Sleep(500);
  EXPECT_EQ(fixtureRequestsOf("/page/initial"), 0);

  // Ctrl+Tab from the keyboard activates the first tab, which loads then.
  SetForegroundWindow(main);
  testing::waitUntilHandled(main);
  chord(VK_CONTROL, VK_TAB);
  EXPECT_TRUE(waitFor([] { return fixtureRequestsOf("/page/initial") == 1; })) << commands();
  EXPECT_TRUE(showsAddress(main, fixtureUrl("/page/initial")));
  DWORD code = 99;
  ASSERT_TRUE(browser.close(code));
  EXPECT_EQ(code, 0u);
}

TEST_F(BrowserEndToEnd, StartAddressThenACrashedTabRecoversWithF5) {
  std::string second = fixtureUrl("/page/second");
  ProgramRun browser;
  HWND main = startBrowser(browser, {widen(second.substr(std::string("http://").size()))});
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(waitFor([] { return fixtureRequestsOf("/page/second") == 1; }));
  EXPECT_TRUE(showsAddress(main, second));

  standin::test::ControlClient control(files_.logPath);
  ASSERT_TRUE(control.connected());
  std::string pages = control.command("pages");
  std::size_t at = pages.find("\"page\":");
  std::string page = at == std::string::npos ? "" : pages.substr(at + 7, pages.find(',', at) - at - 7);
  ASSERT_FALSE(page.empty()) << pages;
  Sleep(500);  // the page has finished and its snapshot is kept
  EXPECT_NE(control.command("crash " + page).find("\"ok\":true"), std::string::npos);
  HWND content = FindWindowExW(main, nullptr, L"VellContent", nullptr);
  ASSERT_TRUE(waitFor([&] { return testing::windowText(content).empty() && !IsWindowVisible(GetDlgItem(main, 1002)); }));
  Sleep(500);  // the tick takes the crashed tab's view away
  press(main, VK_F5);
  EXPECT_TRUE(waitFor([&] {
    std::string now = control.command("pages");
    return now.find(second) != std::string::npos && now.find("\"page\":" + page + ",") == std::string::npos;
  }));

  // Ctrl+T opens a blank tab in front; Ctrl+W closes it again.
  SetForegroundWindow(main);
  testing::waitUntilHandled(main);
  chord(VK_CONTROL, 'T');
  EXPECT_TRUE(waitFor([&] { return IsWindowVisible(GetDlgItem(main, 1002)) != FALSE; })) << commands();
  chord(VK_CONTROL, 'W');
  EXPECT_TRUE(waitFor([&] { return IsWindowVisible(GetDlgItem(main, 1002)) == FALSE; })) << commands();
  EXPECT_TRUE(showsAddress(main, second));
  DWORD code = 99;
  ASSERT_TRUE(browser.close(code));
  EXPECT_EQ(code, 0u);
}

// The manager page loads from the address box, and its vellPlugins
// messages are answered with the shipped plug-ins; then rows of the tab
// strip are selected with Ctrl held (the tab tools are on).
TEST_F(BrowserEndToEnd, TheManagerPageListsThePluginsAndCtrlClickSelectsRows) {
  ProgramRun browser;
  HWND main = startBrowser(browser);
  ASSERT_NE(main, nullptr);
  type(main, "vell://plugins/");
  standin::test::ControlClient control(files_.logPath);
  ASSERT_TRUE(control.connected());
  std::string page;
  EXPECT_TRUE(waitFor([&] { return !(page = pageShowing(control.command("pages"), "vell://plugins/")).empty(); }))
      << control.command("pages") << commands();
  ASSERT_FALSE(page.empty());
  const std::string document = control.command("document " + page);
  EXPECT_NE(document.find("<title>插件 · Vell Browser</title>"), std::string::npos) << document.substr(0, 400);

  // Every shipped plug-in, page by page; none from a profile.
  std::string items;
  for (const char* offset : {"0", "8"}) {
    const std::string reply =
        control.command("script-message " + page + R"( vellPlugins {"op":"list","offset":)" + offset + "}");
    items += jsonMember(reply, "reply");
  }
  for (const char* id : {"vell.appearance", "vell.tab-tools", "vell.bookmarks", "vell.session"}) {
    EXPECT_NE(items.find(std::string(R"({"id":")") + id + R"(","name":)"), std::string::npos) << id << "\n" << items;
  }
  EXPECT_NE(items.find(R"("next":8,"limit":64})"), std::string::npos) << items;
  EXPECT_NE(items.find(R"("next":null,"limit":64})"), std::string::npos) << items;
  EXPECT_EQ(items.find(R"("bundled":false)"), std::string::npos) << items;
  const std::string refused = control.command("script-message " + page + R"( vellPlugins {"op":"list","x":1})");
  EXPECT_EQ(jsonMember(refused, "reply"), R"({"ok":false})") << refused;

  // Two more tabs, the last active: with Ctrl held, a click on the second
  // row selects it beside the active third; Esc ends the selection.
  // The Ctrl key reaches the window's thread only while it is in front.
  SetWindowPos(main, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE);
  ASSERT_TRUE(testing::bringToFront(main));
  SetCursorPos(1200, 900);
  for (int i = 0; i < 2; ++i) {
    PostMessageW(main, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(250, 105));
    PostMessageW(main, WM_LBUTTONUP, 0, MAKELPARAM(250, 105));
  }
  EXPECT_TRUE(waitFor([&] { return testing::occurrences(coreLog(), "runBrowserCommand\t1\t0\t\n") == 2; })) << commands();
  const COLORREF background = RGB(0xEE, 0xF0, 0xF3);
  const COLORREF selected = RGB(0xED, 0xEB, 0xFD);
  const COLORREF accent = RGB(0x5B, 0x4D, 0xF0);
  EXPECT_EQ(pixelAfterPaint(245, 225, RGB(0xFF, 0xFF, 0xFF)), RGB(0xFF, 0xFF, 0xFF));  // the active row
  testing::waitUntilHandled(main);
  ctrlClick(100, 188);
  EXPECT_EQ(pixelAfterPaint(245, 188, selected), selected) << commands();
  EXPECT_EQ(pixelAfterPaint(245, 225, selected), selected);
  EXPECT_EQ(pixelAfterPaint(263, 188, accent), accent);
  testing::writeScreenshot(main, L"tab-strip-selection.bmp");
  press(main, VK_ESCAPE);
  SetCursorPos(1200, 900);
  EXPECT_EQ(pixelAfterPaint(263, 188, background), background);
  EXPECT_EQ(pixelAfterPaint(245, 225, RGB(0xFF, 0xFF, 0xFF)), RGB(0xFF, 0xFF, 0xFF));

  DWORD code = 99;
  ASSERT_TRUE(browser.close(code));
  EXPECT_EQ(code, 0u);
}

// The engine's address of `path` padded by a query to exactly `length` bytes.
std::string addressOfLength(const std::string& path, std::size_t length) {
  std::string address = fixtureUrl(path) + "?";
  address.append(length - address.size(), 'a');
  return address;
}

std::string pathOf(const std::string& address) { return address.substr(address.find('/', std::string("http://").size())); }

// The page's content process ends; once the tick has taken the crashed
// tab's view away, F5 reloads the tab.
void crashThenF5(HWND main, standin::test::ControlClient& control, const std::string& page) {
  Sleep(300);
  EXPECT_NE(control.command("crash " + page).find("\"ok\":true"), std::string::npos);
  HWND content = FindWindowExW(main, nullptr, L"VellContent", nullptr);
  EXPECT_TRUE(waitFor([&] { return testing::windowText(content).empty(); }));
  Sleep(500);
  PostMessageW(main, WM_KEYDOWN, VK_F5, 1);
}

// The id of the page that is not closed ("" when none is).
std::string openPage(standin::test::ControlClient& control) {
  std::string pages = control.command("pages");
  std::size_t open = pages.find("\"closed\":false");
  std::size_t at = open == std::string::npos ? std::string::npos : pages.rfind("\"page\":", open);
  return at == std::string::npos ? "" : pages.substr(at + 7, pages.find(',', at) - at - 7);
}

TEST_F(BrowserEndToEnd, DataLinksAreIgnoredAndA4095ByteAddressIsStored) {
  ProgramRun browser;
  HWND main = startBrowser(browser);
  ASSERT_NE(main, nullptr);
  standin::test::ControlClient control(files_.logPath);
  ASSERT_TRUE(control.connected());
  // No page keeps a session snapshot, so a crashed tab reloads its stored address.
  ASSERT_EQ(jsonMember(control.command("session-size all 2097153"), "ok"), "true");
  std::string links = fixtureUrl("/page/links");
  type(main, links.substr(std::string("http://").size()));
  EXPECT_TRUE(showsAddress(main, links)) << testing::narrow(editText(addressBox(main)));
  ASSERT_TRUE(settled("Vell fixture links"));
  std::string page = openPage(control);
  ASSERT_FALSE(page.empty());

  // The page's own link to a data: address is ignored in the main frame.
  std::string before = jsonMember(control.command("seq"), "seq");
  std::string clicked = control.command("click " + page + " 0");
  ASSERT_EQ(jsonMember(clicked, "ok"), "true") << clicked;
  std::string decided = control.command("wait navigationActionDecided page=" + page + " after=" + before);
  EXPECT_EQ(jsonMember(decided, "line.decision"), "ignore") << decided;
  Sleep(500);  // a tick or two, in which a wrong address would reach the box
  std::string pages = control.command("pages");
  EXPECT_NE(pages.find("\"committedUrl\":\"" + links + "\",\"activeUrl\":\"" + links + "\",\"title\":\"Vell fixture links\""),
            std::string::npos)
      << pages;
  EXPECT_EQ(pages.find("data:"), std::string::npos) << pages;
  EXPECT_EQ(editText(addressBox(main)), widen(links));

  // An active address of 4,095 bytes is stored whole: the box shows it, a
  // crashed tab reloads it and the session keeps it.
  std::string fits = addressOfLength("/page/second", 4095);
  ASSERT_EQ(jsonMember(control.command("navigate " + page + " " + fits + " link gesture"), "ok"), "true");
  EXPECT_TRUE(waitFor([&] { return fixtureRequestsOf(pathOf(fits)) == 1; }));
  EXPECT_TRUE(settled("Vell fixture second"));
  EXPECT_TRUE(showsAddress(main, fits)) << editText(addressBox(main)).size() << commands();
  crashThenF5(main, control, page);
  EXPECT_TRUE(waitFor([&] { return fixtureRequestsOf(pathOf(fits)) == 2; })) << commands();
  EXPECT_TRUE(settled("Vell fixture second"));
  EXPECT_EQ(editText(addressBox(main)), widen(fits));

  DWORD code = 99;
  ASSERT_TRUE(browser.close(code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(sessionFile(), R"({"version":1,"tabs":[{"url":")" + fits +
                               R"(","title":"Vell fixture second","group":0}],"selected":0,"groups":[]})")
      << commands();
}

// A 4,096-byte active address does not fit the tab whole, so the tab keeps
// the address it had: a crashed tab then reloads that one.
TEST_F(BrowserEndToEnd, AnOverlongActiveAddressLeavesTheStoredOne) {
  ProgramRun browser;
  HWND main = startBrowser(browser);
  ASSERT_NE(main, nullptr);
  standin::test::ControlClient control(files_.logPath);
  ASSERT_TRUE(control.connected());
  ASSERT_EQ(jsonMember(control.command("session-size all 2097153"), "ok"), "true");
  std::string links = fixtureUrl("/page/links");
  type(main, links.substr(std::string("http://").size()));
  ASSERT_TRUE(settled("Vell fixture links"));
  std::string page = openPage(control);
  std::string tooLong = addressOfLength("/page/batch", 4096);
  ASSERT_EQ(jsonMember(control.command("navigate " + page + " " + tooLong + " link gesture"), "ok"), "true");
  EXPECT_TRUE(waitFor([&] { return fixtureRequestsOf(pathOf(tooLong)) == 1; }));
  EXPECT_TRUE(settled("Vell fixture batch"));
  crashThenF5(main, control, page);
  EXPECT_TRUE(waitFor([&] { return fixtureRequestsOf("/page/links") == 2; })) << commands();
  EXPECT_EQ(fixtureRequestsOf(pathOf(tooLong)), 1);
  EXPECT_TRUE(settled("Vell fixture links"));
  EXPECT_EQ(editText(addressBox(main)), widen(links));
  DWORD code = 99;
  ASSERT_TRUE(browser.close(code));
  EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace vell
