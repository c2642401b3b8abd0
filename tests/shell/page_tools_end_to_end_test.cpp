// The page tools of the shipped plug-ins end to end under Wine: the program
// with the stand-in engine and its bundle, the fixture server and a fresh
// profile in which the shipped plug-ins are enabled. Shortcuts are typed on
// the keyboard into the main window; the plug-in pages' requests are posted
// as the pages post them, through their vellHost and vellSettings handlers.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "end_to_end_fixture.h"
#include "end_to_end_support.h"
#include "program_runner.h"
#include "shell/chrome_palette.h"
#include "shell_test_support.h"
#include "tests/standin/engine_harness.h"

namespace vell {
namespace {

using standin::test::fixtureUrl;
using standin::test::jsonMember;
using testing::EnvironmentChanges;
using testing::ProgramRun;
using testing::typeKeys;
using testing::addressBox;
using testing::widen;
using testing::waitFor;
using testing::editText;
using testing::fixtureRequestsOf;

// The SHA-256 of the plug-in ids, which name their settings files in the profile.
constexpr wchar_t kDevtoolsIdHash[] = L"65fe4e56345ac63918215d9074a9ed2bc15c160c4f1154d9219b0f9979ae54a8";
constexpr wchar_t kCommandExampleIdHash[] = L"3ce6606797f5cf60e2a000ad273497055a168149439b8d307abd6a121b6593b0";

std::string base64Decoded(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int held = 0;
  for (char c : text) {
    const std::size_t value = alphabet.find(c);
    if (value == std::string::npos) break;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<char>((bits >> held) & 0xFF));
    }
  }
  return out;
}

// The id of the first open page whose committed address starts with `prefix`; empty when none.
std::string pageStartingWith(const std::string& pages, const std::string& prefix) {
  return testing::firstOpenPageStartingWith(pages, prefix);
}

class PageToolsEndToEnd : public testing::EngineProgramFixture {
 protected:
  static void type(HWND main, const std::string& text) { testing::typeAddress(addressBox(main), widen(text)); }
  // A chord typed on the keyboard into the main window; returns once handled.
  static void chord(HWND main, std::vector<WORD> keys) {
    SetForegroundWindow(main);
    testing::waitUntilHandled(main);
    typeKeys(keys);
  }

  // Ctrl+Shift+L, the appearance plug-in's theme chord: true once the screen
  // shows the main window's background in the palette of `theme` and the
  // theme file says `theme`. The file is read once the screen has changed,
  // since the browser writes it before it repaints: a reader holding it open
  // while the browser replaces it would make that write fail.
  static bool switchThemeTo(HWND main, const std::wstring& themeFile, const std::string& theme) {
    chord(main, {VK_CONTROL, VK_SHIFT, 'L'});
    const ChromePalette& palette = theme == "dark" ? kDarkPalette : kLightPalette;
    const COLORREF background = gdiColour(palette[PaletteColour::WindowBackground]);
    RECT client = {};
    GetClientRect(main, &client);
    POINT edge = {2, client.bottom / 2};  // left of the tab rows
    ClientToScreen(main, &edge);
    if (testing::pixelAfterPaint(edge.x, edge.y, background) != background) return false;
    std::string written;
    return testing::readFile(themeFile, written) && written == theme;
  }

  static bool settled(standin::test::ControlClient& control, const std::string& title) {
    return testing::pagesSettled(control, title);
  }

  // Ctrl+Tab until the address box shows `address`.
  static bool cycleTo(HWND main, const std::wstring& address) {
    for (int i = 0; i < 8; ++i) {
      if (editText(addressBox(main)) == address) return true;
      const std::wstring before = editText(addressBox(main));
      chord(main, {VK_CONTROL, VK_TAB});
      waitFor([&] { return editText(addressBox(main)) != before; }, 3000);
    }
    return editText(addressBox(main)) == address;
  }

  // A request posted by the plug-in page `page`; the reply's text.
  std::string call(standin::test::ControlClient& control, const std::string& page, const std::string& method,
                   const std::string& params = "") {
    std::string request = R"({"jsonrpc":"2.0","id":")" + std::to_string(++nextId_) + R"(","method":")" + method + "\"";
    if (!params.empty()) request += ",\"params\":" + params;
    request += "}";
    return jsonMember(control.command("script-message " + page + " vellHost " + request), "reply");
  }

  // One message of a plug-in page's settings bridge, as the page posts it; the reply's text.
  static std::string settingsMessage(standin::test::ControlClient& control, const std::string& page,
                                     const std::string& body) {
    return jsonMember(control.command("script-message " + page + " vellSettings " + body), "reply");
  }
  // The settings file of the plug-in whose id's SHA-256 is `idHash`.
  std::string pluginSettingsFile(const std::wstring& idHash) const {
    std::string text;
    testing::readFile(profile() + L"\\extension-" + idHash + L".json", text);
    return text;
  }
  // The open page whose address is `address`, once it has settled under `title`; empty when it does not.
  std::string pageOpenedAt(standin::test::ControlClient& control, const std::string& address, const std::string& title) {
    std::string page;
    waitFor([&] { return !(page = pageStartingWith(control.command("pages"), address)).empty(); });
    return !page.empty() && settled(control, title) ? page : std::string();
  }
  // A command of a plug-in typed as `keys`, typed again while an earlier run
  // of the plug-in turned it away, until the engine call `effect` is logged once more.
  bool commandTakesEffect(HWND main, const std::vector<WORD>& keys, const std::string& effect) {
    const int before = engineCalls(effect);
    for (int attempt = 0; attempt < 3; ++attempt) {
      chord(main, keys);
      if (waitFor([&] { return engineCalls(effect) > before; }, 10000)) return true;
    }
    return false;
  }
  // Whether the stand-in's latest inspector window is attached to the view's
  // host ("true" or "false"); empty before the first.
  std::string lastInspectorAttached() const {
    std::string attached;
    for (const auto& line : standin::test::readLog(files_.logPath)) {
      if (line.kind == "event" && line.name == "inspectorWindow") attached = jsonMember(line.json, "attached");
    }
    return attached;
  }

  // Another process's visible main window.
  HWND otherBrowserWindow(DWORD pid) const {
    HWND found = nullptr;
    for (HWND window = FindWindowExW(nullptr, nullptr, L"VellBrowserWindow", nullptr); window != nullptr;
         window = FindWindowExW(nullptr, window, L"VellBrowserWindow", nullptr)) {
      DWORD owner = 0;
      GetWindowThreadProcessId(window, &owner);
      if (owner != pid && IsWindowVisible(window)) found = window;
    }
    return found;
  }

  int nextId_ = 0;
};

TEST_F(PageToolsEndToEnd, ShortcutsOpenTheSourceFindAndZoomOfTheActivePage) {
  // The light palette, so that Ctrl+Shift+L turns it dark.
  CreateDirectoryW(profile().c_str(), nullptr);
  ASSERT_TRUE(testing::writeFile(profile() + L"\\chrome-theme", "light"));
  // The command example, which starts disabled, enabled as the manager would leave it.
  ASSERT_TRUE(testing::writeFile(profile() + L"\\plugin-state.json",
                                 R"([{"id":"vell.command-example","enabled":true,"tabs_read":false}])"));
  ProgramRun browser;
  HWND main = startBrowser(browser);
  ASSERT_NE(main, nullptr);
  standin::test::ControlClient control(files_.logPath);
  ASSERT_TRUE(control.connected());
  // The plug-in manager in the first tab, the page in a second.
  type(main, "vell://plugins/");
  std::string manager;
  EXPECT_TRUE(waitFor([&] { return !(manager = pageStartingWith(control.command("pages"), "vell://plugins/")).empty(); }));
  ASSERT_TRUE(settled(control, "插件 · Vell Browser"));
  chord(main, {VK_CONTROL, 'L'});
  chord(main, {VK_CONTROL, 'T'});
  EXPECT_TRUE(waitFor([&] { return IsWindowVisible(GetDlgItem(main, 1002)) != FALSE; })) << coreLog();
  const std::string initial = fixtureUrl("/page/initial");
  type(main, initial.substr(std::string("http://").size()));
  ASSERT_TRUE(settled(control, "Vell fixture initial"));
  const std::string sourcePage = pageStartingWith(control.command("pages"), initial);
  ASSERT_FALSE(sourcePage.empty());

  // Ctrl+U: the source viewer opens beside the page and reads its source.
  chord(main, {VK_CONTROL, 'U'});
  std::string viewer;
  EXPECT_TRUE(waitFor([&] { return !(viewer = pageStartingWith(control.command("pages"), "extension://vell.source/")).empty(); }))
      << control.command("pages") << coreLog();
  ASSERT_FALSE(viewer.empty());
  std::string status;
  EXPECT_TRUE(waitFor([&] {
    status = call(control, viewer, "pageSource.status");
    return status.find(R"("state":"ready")") != std::string::npos;
  })) << status;
  EXPECT_NE(status.find(R"("generation":1,)"), std::string::npos) << status;
  const std::string bytes = jsonMember(status, "result.bytes");
  const std::string chunk = call(control, viewer, "pageSource.read", R"({"generation":1,"offset":0})");
  const std::string source = base64Decoded(jsonMember(chunk, "result.sourceBase64"));
  EXPECT_EQ(std::to_string(source.size()), bytes) << chunk;
  EXPECT_NE(source.find("<title>Vell fixture initial</title>"), std::string::npos) << source;

  // The source tab navigates: the viewer's record goes stale.
  ASSERT_EQ(jsonMember(control.command("navigate " + sourcePage + " " + fixtureUrl("/page/second") + " link gesture"), "ok"),
            "true");
  EXPECT_TRUE(waitFor([&] {
    status = call(control, viewer, "pageSource.status");
    return status.find(R"("state":"stale")") != std::string::npos;
  })) << status;

  // Back on the source tab, Ctrl+F and "fixture": the engine searches, the bar counts.
  EXPECT_TRUE(cycleTo(main, widen(fixtureUrl("/page/second")))) << control.command("pages");
  chord(main, {VK_CONTROL, 'F'});
  HWND bar = nullptr;
  EXPECT_TRUE(waitFor([&] {
    bar = FindWindowExW(main, nullptr, L"VellFind", nullptr);
    return bar != nullptr && IsWindowVisible(bar);
  })) << coreLog();
  if (bar != nullptr) {
    SendMessageW(GetDlgItem(bar, 1201), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"fixture"));
    EXPECT_TRUE(waitFor([&] { return engineCalls("WKPageFindString", "string", "fixture") > 0; }));
    EXPECT_TRUE(waitFor([&] { return !testing::windowText(GetDlgItem(bar, 1202)).empty(); }));
  }

  // A second tab of the origin; Ctrl++ twice zooms both to 125 and stores
  // the site's row, Ctrl+0 takes both back to 100.
  chord(main, {VK_CONTROL, 'T'});
  type(main, initial.substr(std::string("http://").size()));
  EXPECT_TRUE(waitFor([&] { return editText(addressBox(main)) == widen(initial); }));
  ASSERT_TRUE(settled(control, "Vell fixture initial"));
  std::string zoomed;
  EXPECT_TRUE(waitFor([&] { return !(zoomed = pageStartingWith(control.command("pages"), initial)).empty(); }));
  chord(main, {VK_CONTROL, VK_OEM_PLUS});
  EXPECT_TRUE(waitFor([&] { return engineCalls("WKPageSetPageZoomFactor", "percent", "110") >= 2; })) << coreLog();
  chord(main, {VK_CONTROL, VK_OEM_PLUS});
  EXPECT_TRUE(waitFor([&] { return engineCalls("WKPageSetPageZoomFactor", "percent", "125") >= 2; })) << coreLog();
  EXPECT_TRUE(waitFor([&] { return coreLog().find("\t页面缩放 125%") != std::string::npos; })) << coreLog();
  // The site's row is in the zoom store (its database or its write-ahead log).
  const std::string origin = initial.substr(0, initial.find('/', std::string("http://").size()));
  EXPECT_TRUE(waitFor([&] {
    std::string database, journal;
    testing::readFile(profile() + L"\\page-zoom.sqlite3", database);
    testing::readFile(profile() + L"\\page-zoom.sqlite3-wal", journal);
    return database.find(origin) != std::string::npos || journal.find(origin) != std::string::npos;
  })) << origin;
  for (const auto& line : standin::test::readLog(files_.logPath)) {
    if (line.kind == "call" && line.name == "WKPageSetPageZoomFactor" && line.member("percent") == "125") {
      EXPECT_TRUE(line.member("page") == zoomed || line.member("page") == sourcePage) << line.json;
    }
  }
  // The pop-ups plug-in's page, opened from the manager, lists the site's stored zoom.
  EXPECT_TRUE(cycleTo(main, L"vell://plugins/")) << control.command("pages");
  const std::string opened =
      jsonMember(control.command("script-message " + manager + R"( vellPlugins {"op":"settings","id":"vell.popups"})"),
                 "reply");
  std::string popups;
  EXPECT_TRUE(waitFor([&] { return !(popups = pageStartingWith(control.command("pages"), "extension://vell.popups/")).empty(); }))
      << opened;
  const std::string popupsAddress = "extension://vell.popups/popups.html";
  std::string rules = popups.empty() ? "" : call(control, popups, "siteSettings.zoom.get", "{}");
  EXPECT_NE(rules.find(origin + "\""), std::string::npos) << rules;
  EXPECT_NE(rules.find("125"), std::string::npos) << rules;

  // Ctrl+0 takes both tabs back to 100 and deletes the row.
  EXPECT_TRUE(cycleTo(main, widen(initial))) << control.command("pages");
  chord(main, {VK_CONTROL, '0'});
  EXPECT_TRUE(waitFor([&] { return engineCalls("WKPageSetPageZoomFactor", "percent", "100") >= 2; })) << coreLog();
  EXPECT_TRUE(cycleTo(main, widen(popupsAddress))) << control.command("pages");
  rules = popups.empty() ? "" : call(control, popups, "siteSettings.zoom.get", "{}");
  EXPECT_NE(rules.find(R"("result":)"), std::string::npos) << rules;
  EXPECT_EQ(rules.find(origin + "\""), std::string::npos) << rules;
  EXPECT_TRUE(cycleTo(main, widen(initial))) << control.command("pages");

  // Ctrl+S into a temporary folder: the main document with a byte-order mark, then the save's toast.
  chord(main, {VK_CONTROL, 'S'});
  HWND saveDialog = nullptr;
  EXPECT_TRUE(waitFor([&] {
    saveDialog = testing::findWindowOfProcess(browser.pid(), L"#32770", true);
    return saveDialog != nullptr && testing::windowText(saveDialog) == L"网页另存为 HTML";
  })) << coreLog();
  const std::wstring savedPath = folder_.join(L"saved.html");
  if (saveDialog != nullptr) {
    HWND nameBox = GetDlgItem(saveDialog, 0x47c);
    if (nameBox == nullptr) nameBox = GetDlgItem(saveDialog, 0x480);
    SendMessageW(nameBox, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(savedPath.c_str()));
    PostMessageW(saveDialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(saveDialog, IDOK)));
  }
  std::string saved;
  EXPECT_TRUE(waitFor([&] { return testing::readFile(savedPath, saved) && !saved.empty(); })) << coreLog();
  EXPECT_EQ(saved, "\xEF\xBB\xBF" + source);
  EXPECT_NE(saved.find("<title>Vell fixture initial</title>"), std::string::npos) << saved;
  HWND toast = nullptr;
  EXPECT_TRUE(waitFor([&] {
    toast = testing::findWindowOfProcess(browser.pid(), L"#32770", true);
    return toast != nullptr && testing::windowText(toast) == L"网页另存为";
  }));
  EXPECT_TRUE(waitFor([&] {
    return coreLog().find("showToast\t网页另存为\t已保存网页主文档。") != std::string::npos;
  })) << coreLog();

  // F9: the reader script's answer (the stand-in's for a script holding
  // "Readability") becomes the article; back to the page from the reader.
  const std::string article = R"({"title":"Fixture article","blocks":[{"p":"The first fixture page."}]})";
  std::string quoted = "\"";
  for (char c : article) quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
  quoted += "\"";
  ASSERT_EQ(jsonMember(control.command("script-result Readability " + quoted), "ok"), "true");
  chord(main, {VK_F9});
  std::string reader;
  EXPECT_TRUE(waitFor([&] { return !(reader = pageStartingWith(control.command("pages"), "extension://vell.reading/")).empty(); }))
      << control.command("pages") << coreLog();
  if (!reader.empty()) {
    std::string state;
    EXPECT_TRUE(waitFor([&] {
      state = call(control, reader, "reading.article");
      return state.find(R"("state":"ready")") != std::string::npos;
    })) << state;
    const std::string generation = jsonMember(state, "result.generation");
    const std::string read = call(control, reader, "reading.read", R"({"generation":)" + generation + R"(,"offset":0})");
    EXPECT_EQ(base64Decoded(jsonMember(read, "result.dataBase64")), article) << read;
    EXPECT_EQ(jsonMember(call(control, reader, "reading.returnToPage"), "result"), "true");
    EXPECT_TRUE(waitFor([&] { return editText(addressBox(main)) == widen(initial); }));
  }

  // The command example's settings command opens its page; what the page
  // writes through its settings bridge is the plug-in's settings object.
  runFromPalette(main, browser, L"命令示例设置");
  const std::string example =
      pageOpenedAt(control, "extension://vell.command-example/example.html", "命令示例设置");
  EXPECT_FALSE(example.empty()) << control.command("pages") << coreLog();
  if (!example.empty()) {
    EXPECT_TRUE(testing::writeScreenshot(main, L"command-example-settings-end-to-end.bmp"));
    EXPECT_EQ(settingsMessage(control, example, R"({"op":"read"})"), R"({"ok":true,"value":{}})");
    EXPECT_EQ(settingsMessage(control, example, R"({"op":"write","value":{"greeting":"你好"}})"),
              R"({"ok":true,"value":null})");
    EXPECT_EQ(settingsMessage(control, example, R"({"op":"read"})"), R"({"ok":true,"value":{"greeting":"你好"}})");
    EXPECT_NE(pluginSettingsFile(kCommandExampleIdHash).find(R"("greeting":"你好")"), std::string::npos)
        << pluginSettingsFile(kCommandExampleIdHash);
  }

  // The developer tools' settings page: the placement chosen there is the
  // one that F12 and the console open the inspector in ("preferred").
  runFromPalette(main, browser, L"开发者工具设置");
  const std::string devtools = pageOpenedAt(control, "extension://vell.devtools/devtools.html", "开发者工具设置");
  ASSERT_FALSE(devtools.empty()) << control.command("pages") << coreLog();
  EXPECT_TRUE(testing::writeScreenshot(main, L"devtools-settings-end-to-end.bmp"));
  EXPECT_EQ(settingsMessage(control, devtools, R"({"op":"read"})"), R"({"ok":true,"value":{}})");
  EXPECT_EQ(settingsMessage(control, devtools, R"({"op":"write","value":{"placement":"window"}})"),
            R"({"ok":true,"value":null})");
  EXPECT_NE(pluginSettingsFile(kDevtoolsIdHash).find(R"("placement":"window")"), std::string::npos)
      << pluginSettingsFile(kDevtoolsIdHash);
  for (const char* refused : {"无法打开命令示例。", "无法打开开发者工具设置。"}) {
    EXPECT_EQ(coreLog().find(refused), std::string::npos) << coreLog();
  }

  // F12 on the page: the inspector in a window of its own.
  EXPECT_TRUE(cycleTo(main, widen(initial))) << control.command("pages");
  const int attachedBefore = engineCalls("WKInspectorAttach");
  EXPECT_TRUE(commandTakesEffect(main, {VK_F12}, "WKInspectorShow")) << coreLog();
  // The read passes through the browser's message loop, so the placement of
  // the inspector that F12 showed is settled by the time it answers.
  EXPECT_EQ(settingsMessage(control, devtools, R"({"op":"read"})"), R"({"ok":true,"value":{"placement":"window"}})");
  EXPECT_EQ(lastInspectorAttached(), "false");
  EXPECT_EQ(engineCalls("WKInspectorAttach"), attachedBefore);
  // F12 again closes it; with "docked" chosen on the page, the console opens attached.
  EXPECT_TRUE(commandTakesEffect(main, {VK_F12}, "WKInspectorClose")) << coreLog();
  EXPECT_EQ(settingsMessage(control, devtools, R"({"op":"write","value":{"placement":"docked"}})"),
            R"({"ok":true,"value":null})");
  EXPECT_TRUE(commandTakesEffect(main, {VK_CONTROL, VK_SHIFT, 'J'}, "WKInspectorShowConsole")) << coreLog();
  EXPECT_TRUE(waitFor([&] { return lastInspectorAttached() == "true"; })) << coreLog();
  EXPECT_GT(engineCalls("WKInspectorAttach"), attachedBefore);

  // Ctrl+Shift+L: the dark palette, written for the next start.
  EXPECT_TRUE(switchThemeTo(main, profileFile(L"chrome-theme"), "dark")) << coreLog();

  // F11 enters full screen, F11 again leaves it; entered once more, the
  // reading plug-in's full-screen permission revoked in the manager leaves it.
  const LONG_PTR framed = GetWindowLongPtrW(main, GWL_STYLE);
  chord(main, {VK_F11});
  EXPECT_TRUE(waitFor([&] { return (GetWindowLongPtrW(main, GWL_STYLE) & WS_POPUP) != 0; })) << coreLog();
  chord(main, {VK_F11});
  EXPECT_TRUE(waitFor([&] { return GetWindowLongPtrW(main, GWL_STYLE) == framed; })) << coreLog();
  // Switching tabs may leave full screen, so the manager's own tab enters it.
  EXPECT_TRUE(cycleTo(main, L"vell://plugins/")) << control.command("pages");
  chord(main, {VK_F11});
  EXPECT_TRUE(waitFor([&] { return (GetWindowLongPtrW(main, GWL_STYLE) & WS_POPUP) != 0; })) << coreLog();
  const std::string revoked = jsonMember(
      control.command("script-message " + manager +
                      R"( vellPlugins {"op":"grant","id":"vell.reading","enabled":false,"permission":"window.fullscreen"})"),
      "reply");
  EXPECT_TRUE(waitFor([&] { return GetWindowLongPtrW(main, GWL_STYLE) == framed; })) << revoked;
  EXPECT_TRUE(cycleTo(main, widen(initial))) << control.command("pages");

  // Ctrl+Shift+N, from the address box, starts a private window in a process of its own.
  chord(main, {VK_CONTROL, 'L'});
  chord(main, {VK_CONTROL, VK_SHIFT, 'N'});
  HWND privateWindow = nullptr;
  EXPECT_TRUE(waitFor([&] { return (privateWindow = otherBrowserWindow(browser.pid())) != nullptr; }, 60000))
      << coreLog();
  if (privateWindow != nullptr) {
    EXPECT_EQ(testing::windowText(privateWindow), L"Vell Browser · 隐私浏览");
    DWORD privatePid = 0;
    const DWORD thread = GetWindowThreadProcessId(privateWindow, &privatePid);
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, privatePid);
    // The new window takes the keyboard focus without a click: text typed
    // now lands in its focused box.
    EXPECT_TRUE(waitFor([&] { return GetForegroundWindow() == privateWindow; }, 10000));
    testing::waitUntilHandled(privateWindow);
    for (WORD key : {'V', 'E', 'L', 'L'}) typeKeys({key});
    GUITHREADINFO gui = {};
    gui.cbSize = sizeof gui;
    EXPECT_TRUE(GetGUIThreadInfo(thread, &gui));
    EXPECT_EQ(gui.hwndActive, privateWindow);
    EXPECT_EQ(editText(gui.hwndFocus), L"vell");
    testing::writeScreenshot(privateWindow, L"private-window-typed.bmp");
    PostMessageW(privateWindow, WM_CLOSE, 0, 0);
    if (process != nullptr) {
      EXPECT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
      CloseHandle(process);
    }
  }

  // The network capture from the palette on the active page; its reload
  // records the page and the three sub-resources it loads.
  runFromPalette(main, browser, L"网络记录");
  std::string capture;
  EXPECT_TRUE(waitFor([&] { return !(capture = pageStartingWith(control.command("pages"), "extension://vell.network/")).empty(); }))
      << control.command("pages") << coreLog();
  if (!capture.empty()) {
    const int before = fixtureRequestsOf("/page/initial");
    const std::string reloaded = call(control, capture, "network.capture.control", R"({"action":"reload"})");
    EXPECT_EQ(jsonMember(reloaded, "result"), "ok") << reloaded;
    EXPECT_TRUE(waitFor([&] { return fixtureRequestsOf("/page/initial") > before && fixtureRequestsOf("/asset/pixel.png") >= 2; }));
    std::string list;
    EXPECT_TRUE(waitFor([&] {
      list = call(control, capture, "network.capture.list", "{}");
      return list.find("/asset/pixel.png") != std::string::npos && list.find("/asset/style.css") != std::string::npos &&
             list.find("/asset/app.js") != std::string::npos;
    })) << list;
    for (const char* path : {"/page/initial", "/asset/style.css", "/asset/app.js", "/asset/pixel.png"}) {
      EXPECT_NE(list.find(R"("url":")" + fixtureUrl(path) + R"(","status":200,"kind":"complete")"), std::string::npos)
          << path << "\n" << list;
    }
    EXPECT_EQ(fixtureRequestsOf("/asset/clip.mp4"), 0);
  }

  DWORD code = 99;
  ASSERT_TRUE(browser.close(code));
  EXPECT_EQ(code, 0u);
}

// The window that holds the keyboard focus of the main window's thread.
HWND focusOf(HWND main) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &info) ? info.hwndFocus : nullptr;
}

std::wstring classOf(HWND window) {
  wchar_t name[64] = {};
  if (window != nullptr) GetClassNameW(window, name, 64);
  return name;
}

HWND findBarOf(HWND main) { return FindWindowExW(main, nullptr, L"VellFind", nullptr); }
bool findBarShown(HWND main) {
  HWND bar = findBarOf(main);
  return bar != nullptr && IsWindowVisible(bar);
}

// The find bar opened by Ctrl+F (the reading plug-in's command) and closed by
// each way a search ends; the stand-in logs the highlights each close removes.
class FindBarEndToEnd : public PageToolsEndToEnd {
 protected:
  // Ctrl+F, typed again while an earlier run of the plug-in turned it away,
  // until the bar shows with the focus in its text box.
  static bool openFindBar(HWND main) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      chord(main, {VK_CONTROL, 'F'});
      if (waitFor([&] { return findBarShown(main) && focusOf(main) == GetDlgItem(findBarOf(main), 1201); }, 10000)) {
        return true;
      }
    }
    return false;
  }
  // Times the engine was told to remove the find highlights of `page`.
  int highlightRemovals(const std::string& page) const { return engineCalls("WKPageHideFindUI", "page", page); }
  // Waits for the bar to go and for one more removal of the page's highlights.
  bool closedWithHighlights(HWND main, const std::string& page, int before) const {
    return waitFor([&] { return !findBarShown(main); }) && waitFor([&] { return highlightRemovals(page) > before; });
  }
  // The text typed into the bar's box; true once the engine searched it.
  bool searchFor(HWND main, const std::wstring& text) const {
    SendMessageW(GetDlgItem(findBarOf(main), 1201), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    std::string utf8;
    for (wchar_t c : text) utf8.push_back(static_cast<char>(c));
    return waitFor([&] { return engineCalls("WKPageFindString", "string", utf8) > 0; }, 10000);
  }
};

TEST_F(FindBarEndToEnd, TheBarClosesWhereItsSearchEnds) {
  ProgramRun browser;
  HWND main = startBrowser(browser);
  ASSERT_NE(main, nullptr);
  standin::test::ControlClient control(files_.logPath);
  ASSERT_TRUE(control.connected());
  // The plug-in manager in the first tab, the page in a second.
  type(main, "vell://plugins/");
  const std::string manager = pageOpenedAt(control, "vell://plugins/", "插件 · Vell Browser");
  ASSERT_FALSE(manager.empty()) << control.command("pages");
  chord(main, {VK_CONTROL, 'T'});
  EXPECT_TRUE(waitFor([&] { return IsWindowVisible(GetDlgItem(main, 1002)) != FALSE; })) << coreLog();
  const std::string initial = fixtureUrl("/page/initial");
  type(main, initial.substr(std::string("http://").size()));
  ASSERT_TRUE(settled(control, "Vell fixture initial"));
  const std::string page = pageStartingWith(control.command("pages"), initial);
  ASSERT_FALSE(page.empty());

  // Ctrl+F: "页内查找" with the focus in its box; Esc closes it, removes the
  // highlights and gives the page's view the focus, where typing searches nothing.
  ASSERT_TRUE(openFindBar(main)) << coreLog();
  EXPECT_EQ(testing::windowText(findBarOf(main)), L"页内查找");
  EXPECT_TRUE(searchFor(main, L"fixture")) << coreLog();
  int removed = highlightRemovals(page);
  chord(main, {VK_ESCAPE});
  EXPECT_TRUE(closedWithHighlights(main, page, removed)) << coreLog();
  EXPECT_TRUE(waitFor([&] { return classOf(focusOf(main)) == L"VellStandinView"; })) << classOf(focusOf(main));
  const int searches = engineCalls("WKPageFindString");
  chord(main, {'V'});
  testing::waitUntilHandled(main);
  EXPECT_EQ(engineCalls("WKPageFindString"), searches);

  // "关闭".
  ASSERT_TRUE(openFindBar(main)) << coreLog();
  removed = highlightRemovals(page);
  PostMessageW(GetDlgItem(findBarOf(main), 1205), BM_CLICK, 0, 0);
  EXPECT_TRUE(closedWithHighlights(main, page, removed)) << coreLog();

  // Ctrl+T: another tab comes forward. Ctrl+W closes it again.
  ASSERT_TRUE(openFindBar(main)) << coreLog();
  removed = highlightRemovals(page);
  chord(main, {VK_CONTROL, 'T'});
  EXPECT_TRUE(closedWithHighlights(main, page, removed)) << coreLog();
  chord(main, {VK_CONTROL, 'W'});
  EXPECT_TRUE(waitFor([&] { return editText(addressBox(main)) == widen(initial); }));

  // A same-document navigation of the find tab leaves the bar searching that tab.
  ASSERT_TRUE(openFindBar(main)) << coreLog();
  EXPECT_EQ(jsonMember(control.command("anchor " + page + " part"), "ok"), "true");
  EXPECT_TRUE(waitFor([&] { return editText(addressBox(main)) == widen(initial + "#part"); }));
  EXPECT_TRUE(findBarShown(main));
  EXPECT_TRUE(searchFor(main, L"initial")) << coreLog();
  EXPECT_TRUE(waitFor([&] { return !testing::windowText(GetDlgItem(findBarOf(main), 1202)).empty(); }));

  // An address typed into the same tab starts its navigation.
  removed = highlightRemovals(page);
  const std::string second = fixtureUrl("/page/second");
  type(main, second.substr(std::string("http://").size()));
  EXPECT_TRUE(closedWithHighlights(main, page, removed)) << coreLog();
  ASSERT_TRUE(settled(control, "Vell fixture second"));

  // Closing its tab.
  ASSERT_TRUE(openFindBar(main)) << coreLog();
  removed = highlightRemovals(page);
  chord(main, {VK_CONTROL, 'W'});
  EXPECT_TRUE(closedWithHighlights(main, page, removed)) << coreLog();
  EXPECT_TRUE(waitFor([&] { return editText(addressBox(main)) == L"vell://plugins/"; }));

  // On the manager's own tab, vell.reading disabled from that page.
  ASSERT_TRUE(openFindBar(main)) << coreLog();
  removed = highlightRemovals(manager);
  const std::string disabled = control.command("script-message " + manager +
                                               R"( vellPlugins {"op":"enable","id":"vell.reading","enabled":false})");
  EXPECT_NE(jsonMember(disabled, "reply").find("saved"), std::string::npos) << disabled;
  EXPECT_TRUE(closedWithHighlights(main, manager, removed)) << coreLog();

  DWORD code = 99;
  ASSERT_TRUE(browser.close(code));
  EXPECT_EQ(code, 0u);
}

// The bar open over a page takes each theme the chord switches to, as the
// screen shows it, with no resize of the window.
TEST_F(FindBarEndToEnd, TheOpenBarTakesTheThemeOnTheScreen) {
  CreateDirectoryW(profile().c_str(), nullptr);
  ASSERT_TRUE(testing::writeFile(profileFile(L"chrome-theme"), "light"));
  ProgramRun browser;
  HWND main = startBrowser(browser);
  ASSERT_NE(main, nullptr);
  standin::test::ControlClient control(files_.logPath);
  ASSERT_TRUE(control.connected());
  const std::string initial = fixtureUrl("/page/initial");
  type(main, initial.substr(std::string("http://").size()));
  ASSERT_TRUE(settled(control, "Vell fixture initial"));
  ASSERT_TRUE(openFindBar(main)) << coreLog();
  HWND bar = findBarOf(main);
  RECT frame;
  ASSERT_TRUE(GetWindowRect(main, &frame));
  RECT barRect;
  ASSERT_TRUE(GetWindowRect(bar, &barRect));
  // Inside the bar's frame, away from its text box and buttons.
  const POINT surface = {barRect.left + 4, barRect.top + 4};
  RECT box;
  ASSERT_TRUE(GetWindowRect(GetDlgItem(bar, 1201), &box));
  const POINT boxPoint = {box.right - 4, (box.top + box.bottom) / 2};
  auto expectColours = [&](const ChromePalette& palette, const wchar_t* screenshot) {
    const COLORREF surfaceColour = gdiColour(palette[PaletteColour::RaisedSurface]);
    const COLORREF boxColour = gdiColour(palette[PaletteColour::ControlFill]);
    EXPECT_EQ(testing::pixelAfterPaint(surface.x, surface.y, surfaceColour), surfaceColour) << screenshot;
    EXPECT_EQ(testing::pixelAfterPaint(boxPoint.x, boxPoint.y, boxColour), boxColour) << screenshot;
    EXPECT_TRUE(testing::writeScreenshot(main, screenshot));
  };
  expectColours(kLightPalette, L"find-bar-light-end-to-end.bmp");

  ASSERT_TRUE(switchThemeTo(main, profileFile(L"chrome-theme"), "dark")) << coreLog();
  expectColours(kDarkPalette, L"find-bar-dark-end-to-end.bmp");
  ASSERT_TRUE(switchThemeTo(main, profileFile(L"chrome-theme"), "light")) << coreLog();
  expectColours(kLightPalette, L"find-bar-light-again-end-to-end.bmp");

  // Shown all along, where it was, in a window that kept its size.
  EXPECT_TRUE(findBarShown(main));
  RECT frameAfter;
  RECT barAfter;
  ASSERT_TRUE(GetWindowRect(main, &frameAfter));
  ASSERT_TRUE(GetWindowRect(bar, &barAfter));
  EXPECT_TRUE(EqualRect(&frame, &frameAfter));
  EXPECT_TRUE(EqualRect(&barRect, &barAfter));

  DWORD code = 99;
  ASSERT_TRUE(browser.close(code));
  EXPECT_EQ(code, 0u);
}

// The main window's frame as the user sees it: its style and its rectangle on the screen.
struct Frame {
  LONG_PTR style = 0;
  RECT rect = {};
  bool operator==(const Frame& other) const { return style == other.style && EqualRect(&rect, &other.rect); }
};
Frame frameOf(HWND main) {
  Frame frame;
  frame.style = GetWindowLongPtrW(main, GWL_STYLE);
  GetWindowRect(main, &frame.rect);
  return frame;
}

// The address box's selection as [start, end) in UTF-16 units.
std::pair<int, int> selectionOf(HWND box) {
  DWORD_PTR packed = 0;
  if (!SendMessageTimeoutW(box, EM_GETSEL, 0, 0, SMTO_ABORTIFHUNG, 5000, &packed)) return {-1, -1};
  return {LOWORD(packed), HIWORD(packed)};
}

// Full screen entered with F11 on a loaded page ends wherever the address box
// takes the focus, so that what the user types lands in a box that is shown.
class FullScreenEndToEnd : public PageToolsEndToEnd {
 protected:
  // F11, typed again while an earlier run of the reading plug-in turned it
  // away, until the window is a pop-up (the framed window has no caption to lose).
  static bool enterFullScreen(HWND main) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      chord(main, {VK_F11});
      if (waitFor([&] { return (GetWindowLongPtrW(main, GWL_STYLE) & WS_POPUP) != 0; }, 10000)) return true;
    }
    return false;
  }
  // The window has its frame from before full screen back and the address box
  // is shown with the focus.
  static bool leftForTheAddressBox(HWND main, const Frame& framed) {
    return waitFor([&] {
      return frameOf(main) == framed && IsWindowVisible(addressBox(main)) && focusOf(main) == addressBox(main);
    });
  }
};

TEST_F(FullScreenEndToEnd, ANewTabAndTheAddressBoxCommandLeaveFullScreen) {
  ProgramRun browser;
  HWND main = startBrowser(browser);
  ASSERT_NE(main, nullptr);
  standin::test::ControlClient control(files_.logPath);
  ASSERT_TRUE(control.connected());
  const std::string initial = fixtureUrl("/page/initial");
  type(main, initial.substr(std::string("http://").size()));
  ASSERT_TRUE(settled(control, "Vell fixture initial"));
  const Frame framed = frameOf(main);

  // F11, then "聚焦地址栏" from the palette: the page's address is selected.
  ASSERT_TRUE(enterFullScreen(main)) << coreLog();
  EXPECT_FALSE(IsWindowVisible(addressBox(main)));
  runFromPalette(main, browser, L"聚焦地址栏");
  EXPECT_TRUE(leftForTheAddressBox(main, framed)) << classOf(focusOf(main)) << "\n" << coreLog();
  const int length = static_cast<int>(widen(initial).size());
  EXPECT_TRUE(waitFor([&] { return selectionOf(addressBox(main)) == std::pair<int, int>(0, length); }))
      << selectionOf(addressBox(main)).first << "," << selectionOf(addressBox(main)).second;
  EXPECT_TRUE(testing::writeScreenshot(main, L"full-screen-left-by-address-command.bmp"));

  // F11 again, then Ctrl+T: the new tab's address box is shown with the focus and takes what is typed.
  ASSERT_TRUE(enterFullScreen(main)) << coreLog();
  EXPECT_FALSE(IsWindowVisible(addressBox(main)));
  chord(main, {VK_CONTROL, 'T'});
  EXPECT_TRUE(leftForTheAddressBox(main, framed)) << classOf(focusOf(main)) << "\n" << coreLog();
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(main, 1002)));
  for (WORD key : {'V', 'E', 'L', 'L'}) typeKeys({key});
  EXPECT_TRUE(waitFor([&] { return editText(addressBox(main)) == L"vell"; }))
      << testing::narrow(editText(addressBox(main)));
  EXPECT_TRUE(testing::writeScreenshot(main, L"full-screen-left-by-new-tab.bmp"));

  DWORD code = 99;
  ASSERT_TRUE(browser.close(code));
  EXPECT_EQ(code, 0u);
}

// The left edge of the content window in the main window's client area, in DIP.
int contentLeftDip(HWND main) {
  HWND content = FindWindowExW(main, nullptr, L"VellContent", nullptr);
  RECT rect;
  if (content == nullptr || !GetWindowRect(content, &rect)) return -1;
  MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&rect), 2);
  return MulDiv(rect.left, 96, static_cast<int>(GetDpiForWindow(main)));
}

// The responsive-viewport toolbar of any view of the window; null when none.
HWND viewportToolbar(HWND main) {
  HWND found = nullptr;
  EnumChildWindows(
      main,
      [](HWND window, LPARAM out) -> BOOL {
        wchar_t name[64] = {};
        if (GetClassNameW(window, name, 64) > 0 && std::wstring(name) == L"VellResponsiveViewport") {
          *reinterpret_cast<HWND*>(out) = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Disabled in the manager, a plug-in leaves nothing of its own behind: focus
// mode that the appearance plug-in entered is left with the "◧" button, and
// the developer tools' responsive viewport ends with the page's own zoom.
TEST_F(PageToolsEndToEnd, DisabledPluginsLeaveFocusModeAndTheResponsiveViewportBehind) {
  ProgramRun browser;
  HWND main = startBrowser(browser);
  ASSERT_NE(main, nullptr);
  standin::test::ControlClient control(files_.logPath);
  ASSERT_TRUE(control.connected());
  type(main, "vell://plugins/");
  const std::string manager = pageOpenedAt(control, "vell://plugins/", "插件 · Vell Browser");
  ASSERT_FALSE(manager.empty()) << control.command("pages");
  auto disable = [&](const std::string& id) {
    return jsonMember(control.command("script-message " + manager + R"( vellPlugins {"op":"enable","id":")" + id +
                                      R"(","enabled":false})"),
                      "reply");
  };
  ASSERT_EQ(contentLeftDip(main), 281);

  // The appearance plug-in's "focus" narrows the sidebar; with the plug-in
  // disabled, the button takes the window out of focus mode in the same theme.
  chord(main, {VK_CONTROL, 'B'});
  EXPECT_TRUE(waitFor([&] { return contentLeftDip(main) == 9; })) << contentLeftDip(main) << coreLog();
  EXPECT_EQ(disable("vell.appearance"), R"({"result":"saved"})");
  RECT client;
  ASSERT_TRUE(GetClientRect(main, &client));
  const int dpi = static_cast<int>(GetDpiForWindow(main));
  const LPARAM button = MAKELPARAM(MulDiv(MulDiv(client.right, 96, dpi) - 197, dpi, 96), MulDiv(24, dpi, 96));
  PostMessageW(main, WM_LBUTTONDOWN, MK_LBUTTON, button);
  PostMessageW(main, WM_LBUTTONUP, 0, button);
  EXPECT_TRUE(waitFor([&] { return contentLeftDip(main) == 281; })) << contentLeftDip(main) << coreLog();
  EXPECT_FALSE(testing::exists(profileFile(L"chrome-theme"))) << "the theme was not written";
  // The sidebar is painted again where the content was.
  testing::bringToFront(main);
  testing::waitUntilHandled(main);
  POINT sidebar = {MulDiv(140, dpi, 96), MulDiv(600, dpi, 96)};
  ClientToScreen(main, &sidebar);
  const COLORREF windowBackground = RGB(0xEE, 0xF0, 0xF3);
  EXPECT_EQ(testing::pixelAfterPaint(sidebar.x, sidebar.y, windowBackground), windowBackground);
  EXPECT_TRUE(testing::writeScreenshot(main, L"focus-mode-left-end-to-end.bmp"));

  // A page zoomed to 110%, shown in the phone-sized viewport that fits it.
  chord(main, {VK_CONTROL, 'T'});
  const std::string initial = fixtureUrl("/page/initial");
  type(main, initial.substr(std::string("http://").size()));
  ASSERT_TRUE(settled(control, "Vell fixture initial"));
  const std::string page = pageStartingWith(control.command("pages"), initial);
  ASSERT_FALSE(page.empty());
  auto zoomsOfPage = [&] {
    std::vector<std::string> percents;
    for (const auto& line : standin::test::readLog(files_.logPath)) {
      if (line.kind == "call" && line.name == "WKPageSetPageZoomFactor" && line.member("page") == page) {
        percents.push_back(line.member("percent"));
      }
    }
    return percents;
  };
  chord(main, {VK_CONTROL, VK_OEM_PLUS});
  EXPECT_TRUE(waitFor([&] { return !zoomsOfPage().empty() && zoomsOfPage().back() == "110"; })) << coreLog();
  const std::size_t zoomedBefore = zoomsOfPage().size();
  runFromPalette(main, browser, L"手机尺寸预览");
  HWND toolbar = nullptr;
  EXPECT_TRUE(waitFor([&] { return (toolbar = viewportToolbar(main)) != nullptr; })) << coreLog();
  ASSERT_NE(toolbar, nullptr);
  // The fit zooms the page out to show the whole phone screen.
  EXPECT_TRUE(waitFor([&] { return zoomsOfPage().size() > zoomedBefore && zoomsOfPage().back() != "110"; }))
      << coreLog();

  // The developer tools disabled from the manager: the toolbar is gone and
  // the page is back at its own zoom.
  EXPECT_TRUE(cycleTo(main, L"vell://plugins/")) << control.command("pages");
  EXPECT_EQ(disable("vell.devtools"), R"({"result":"saved"})");
  EXPECT_TRUE(waitFor([&] { return !IsWindow(toolbar) && viewportToolbar(main) == nullptr; })) << coreLog();
  ASSERT_FALSE(zoomsOfPage().empty());
  EXPECT_EQ(zoomsOfPage().back(), "110");
  EXPECT_TRUE(cycleTo(main, widen(initial))) << control.command("pages");
  EXPECT_EQ(viewportToolbar(main), nullptr);

  DWORD code = 99;
  ASSERT_TRUE(browser.close(code));
  EXPECT_EQ(code, 0u);
}

// The test plug-in's commands, one custom chord each, drive the script
// registry, data clearing, search engines and task manager; its replies are
// checked against the profile's files and the stand-in's processes.
class ServicesEndToEnd : public PageToolsEndToEnd {
 protected:
  std::wstring replies() const { return folder_.join(L"services.log"); }
  // The replies logged so far, as method and reply text.
  std::vector<std::pair<std::string, std::string>> loggedReplies() const {
    std::string text;
    testing::readFile(replies(), text);
    std::vector<std::pair<std::string, std::string>> lines;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      if (end == std::string::npos) break;
      const std::string line = text.substr(at, end - at);
      const std::size_t tab = line.find('\t');
      lines.emplace_back(line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1));
      at = end + 1;
    }
    return lines;
  }
  // Alt+Shift+`digit`, the command's custom chord; the replies it logs, `count` of them.
  std::vector<std::pair<std::string, std::string>> runCommand(HWND main, char digit, std::size_t count) {
    const std::size_t before = loggedReplies().size();
    chord(main, {VK_MENU, VK_SHIFT, static_cast<WORD>(digit)});
    std::vector<std::pair<std::string, std::string>> lines;
    waitFor([&] { return (lines = loggedReplies()).size() >= before + count; });
    if (lines.size() < before) return {};
    return {lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()};
  }
  std::string userScripts() const {
    std::string text;
    testing::readFile(profile() + L"\\lua-userscripts.json", text);
    return text;
  }
  // The plug-in settings files of the profile, joined.
  std::string pluginSettingsFiles() const {
    std::string all;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((profile() + L"\\extension-*.json").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return all;
    do {
      std::string text;
      testing::readFile(profile() + L"\\" + found.cFileName, text);
      all += text + "\n";
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return all;
  }
};

TEST_F(ServicesEndToEnd, ATestPluginDrivesScriptsClearingSearchAndTheTaskManager) {
  // The test plug-in in the profile, enabled with its four permissions.
  const std::wstring plugins = profile() + L"\\plugins";
  const std::wstring installed = plugins + L"\\VellServicesContract";
  CreateDirectoryW(profile().c_str(), nullptr);
  CreateDirectoryW(plugins.c_str(), nullptr);
  CreateDirectoryW(installed.c_str(), nullptr);
  for (const wchar_t* name : {L"\\plugin.json", L"\\VellServicesContract.exe"}) {
    ASSERT_TRUE(CopyFileW((std::wstring(VELL_SERVICES_PLUGIN_DIR) + name).c_str(), (installed + name).c_str(), FALSE))
        << GetLastError();
  }
  ASSERT_TRUE(testing::writeFile(profile() + L"\\plugin-state.json",
                                 R"([{"id":"vell.services-contract","enabled":true,"tabs_read":false,"lua_scripts_manage":true,)"
                                 R"("privacy_clear":true,"search_manage":true,"task_manager_manage":true}])"));
  std::string chords = "[";
  const char* commands[] = {"lua-install", "lua-update", "lua-remove", "privacy", "search", "tasks", "privacy-status"};
  for (int i = 0; i < 7; ++i) {
    chords += std::string(i == 0 ? "" : ",") + R"({"plugin":"vell.services-contract","command":")" + commands[i] +
              R"(","shortcut":"Alt+Shift+)" + std::to_string(i + 1) + "\"}";
  }
  ASSERT_TRUE(testing::writeFile(profile() + L"\\plugin-shortcuts.json", chords + "]"));
  EnvironmentChanges changes = environment();
  changes[L"VELL_TEST_SERVICES_LOG"] = replies();
  ProgramRun browser;
  ASSERT_TRUE(browser.start({}, changes));
  HWND main = browser.waitForWindow(L"VellBrowserWindow");
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(testing::waitForText(log(), "runBrowserCommand\t8\t"));
  standin::test::ControlClient control(files_.logPath);
  ASSERT_TRUE(control.connected());
  const std::string initial = fixtureUrl("/page/initial");
  type(main, initial.substr(std::string("http://").size()));
  ASSERT_TRUE(settled(control, "Vell fixture initial"));

  // Scripts: installed, updated, removed, each seen in lua-userscripts.json.
  auto lines = runCommand(main, '1', 2);
  ASSERT_EQ(lines.size(), 2u) << coreLog();
  EXPECT_EQ(lines[0].first, "lua.scripts.install");
  EXPECT_EQ(jsonMember(lines[0].second, "result.name"), "Vell services contract") << lines[0].second;
  EXPECT_EQ(jsonMember(lines[0].second, "result.enabled"), "false") << lines[0].second;
  const std::string firstId = jsonMember(lines[0].second, "result.id");
  EXPECT_NE(lines[1].second.find(R"({"id":")" + firstId + R"(","name":"Vell services contract","enabled":false})"),
            std::string::npos) << lines[1].second;
  EXPECT_NE(userScripts().find("@name Vell services contract\\n"), std::string::npos) << userScripts();

  lines = runCommand(main, '2', 3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].first, "lua.scripts.update");
  EXPECT_EQ(jsonMember(lines[1].second, "result.name"), "Vell services contract updated") << lines[1].second;
  EXPECT_NE(lines[2].second.find(R"("name":"Vell services contract updated")"), std::string::npos) << lines[2].second;
  EXPECT_EQ(lines[2].second.find(R"("name":"Vell services contract",)"), std::string::npos) << lines[2].second;
  EXPECT_NE(userScripts().find("@name Vell services contract updated\\n"), std::string::npos) << userScripts();
  EXPECT_EQ(userScripts().find("@name Vell services contract\\n"), std::string::npos) << userScripts();

  lines = runCommand(main, '3', 3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].first, "lua.scripts.remove");
  EXPECT_EQ(jsonMember(lines[1].second, "result"), "null") << lines[1].second;
  EXPECT_EQ(lines[2].second.find("Vell services contract"), std::string::npos) << lines[2].second;
  EXPECT_EQ(userScripts().find("Vell services contract"), std::string::npos) << userScripts();

  // Clearing: the confirmation is accepted with its own button, then the status.
  const std::size_t beforeClear = loggedReplies().size();
  chord(main, {VK_MENU, VK_SHIFT, '4'});
  HWND confirm = nullptr;
  EXPECT_TRUE(waitFor([&] {
    confirm = testing::findWindowOfProcess(browser.pid(), L"#32770", true);
    return confirm != nullptr && testing::windowText(confirm) == L"清除浏览数据？";
  })) << coreLog();
  if (confirm != nullptr) {
    HWND accept = GetDlgItem(confirm, 6);
    EXPECT_EQ(testing::windowText(accept), L"继续");
    PostMessageW(confirm, WM_COMMAND, MAKEWPARAM(6, BN_CLICKED), reinterpret_cast<LPARAM>(accept));
  }
  EXPECT_TRUE(waitFor([&] { return (lines = loggedReplies()).size() >= beforeClear + 2; })) << coreLog();
  if (lines.size() >= beforeClear + 2) {
    EXPECT_EQ(lines[beforeClear].first, "privacy.clear");
    EXPECT_EQ(jsonMember(lines[beforeClear].second, "result"), "started") << lines[beforeClear].second;
    const std::string& status = lines[beforeClear + 1].second;
    EXPECT_EQ(lines[beforeClear + 1].first, "privacy.status");
    const std::string state = jsonMember(status, "result.state");
    EXPECT_TRUE(state == "running" || state == "waitingForEngine" || state == "complete") << status;
    EXPECT_NE(status.find(R"("failed":{"history":false,"siteData":false,"cache":false})"), std::string::npos) << status;
  }

  // The engine was asked to drop its caches but not the site data; once it
  // answers, the status is complete.
  EXPECT_TRUE(waitFor([&] { return engineCalls("WKWebsiteDataStoreRemoveNetworkCache") > 0; }));
  EXPECT_EQ(engineCalls("WKHTTPCookieStoreDeleteAllCookies"), 0);
  std::string finished;
  EXPECT_TRUE(waitFor([&] {
    lines = runCommand(main, '7', 1);
    finished = lines.empty() ? "" : lines.back().second;
    return jsonMember(finished, "result.state") == "complete";
  })) << finished;

  // Search engines: read, set, read back; the setting is in the profile.
  lines = runCommand(main, '5', 3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].first, "search.getConfig");
  EXPECT_EQ(lines[0].second.find("contract.example"), std::string::npos) << lines[0].second;
  EXPECT_EQ(jsonMember(lines[1].second, "result"), "saved") << lines[1].second;
  EXPECT_NE(lines[2].second.find(
                R"("custom":[{"alias":"vt","name":"Vell contract search","template":"https://contract.example/find?q={query}"}])"),
            std::string::npos)
      << lines[2].second;
  EXPECT_EQ(jsonMember(lines[2].second, "result.config.suggestBookmarks"), "false") << lines[2].second;
  EXPECT_NE(pluginSettingsFiles().find("https://contract.example/find?q={query}"), std::string::npos)
      << pluginSettingsFiles();

  // Task manager: the tab rows carry the stand-in's content-process ids,
  // which the process view lists beside the browser's own.
  lines = runCommand(main, '6', 2);
  ASSERT_EQ(lines.size(), 2u);
  const std::string pages = control.command("pages");
  const std::string page = pageStartingWith(pages, initial);
  const std::size_t at = pages.find("\"page\":" + page + ",");
  ASSERT_NE(at, std::string::npos) << pages;
  const std::string pid = jsonMember(pages.substr(at - 1, pages.find('}', at) - at + 2), "pid");
  ASSERT_FALSE(pid.empty()) << pages;
  EXPECT_NE(lines[0].second.find(R"("title":"Vell fixture initial","phase":"live","pid":)" + pid + ","),
            std::string::npos) << lines[0].second << "\n" << pages;
  const std::size_t row = lines[1].second.find(R"({"pid":)" + pid + ",");
  ASSERT_NE(row, std::string::npos) << lines[1].second;
  EXPECT_EQ(lines[1].second.compare(lines[1].second.find('}', row) - 25, 26, R"(,"tabs":1,"browser":false})"), 0)
      << lines[1].second;
  EXPECT_NE(lines[1].second.find(R"("pid":)" + std::to_string(browser.pid()) + ","), std::string::npos)
      << lines[1].second;
  EXPECT_NE(lines[1].second.find(R"("browser":true)"), std::string::npos) << lines[1].second;

  DWORD code = 99;
  ASSERT_TRUE(browser.close(code));
  EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace vell
