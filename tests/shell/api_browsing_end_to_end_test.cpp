// The second plug-in API group end to end under Wine: the program with the
// stand-in engine, the fixture server on 127.0.0.1, a fresh profile and the
// shipped plug-ins enabled with their grants. Commands run from the command
// palette or by their shortcuts as a user's keys would; the plug-in pages'
// requests are posted as their script messages; what happened is read from
// the profile's files, the server's log and the stand-in's log.
#include <windows.h>

#include <dlgs.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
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
using testing::addressBox;
using testing::fileText;
using testing::widen;
using testing::waitFor;
using testing::editText;
using testing::fixtureRequestsOf;

constexpr wchar_t kBookmarksSettingsFile[] =
    L"extension-4490b9dff2d98c8e1fcb6fcb01307c2dbc44d8f677bb2c8f125a6fe71726d93b.json";

std::string fixtureOrigin() {
  std::string origin = fixtureUrl("/");
  origin.pop_back();
  return origin;
}

// The digits that follow `needle` in `text`; empty when there are none.
std::string numberAfter(const std::string& text, const std::string& needle) {
  const std::size_t at = text.find(needle);
  if (at == std::string::npos) return {};
  const std::size_t start = at + needle.size();
  std::size_t end = start;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  return text.substr(start, end - start);
}

// The id of the newest open page whose committed address starts with `prefix`.
std::string pageStartingWith(const std::string& pages, const std::string& prefix) {
  return testing::newestOpenPageStartingWith(pages, prefix);
}

class ApiBrowsingEndToEnd : public testing::EngineProgramFixture {
 protected:
  HWND startBrowser(ProgramRun& browser, const std::wstring& program = testing::builtProgramPath()) {
    return EngineProgramFixture::startBrowser(browser, {}, program);
  }
  // The address typed without its scheme, as a user types it.
  static void type(HWND main, const std::string& address) {
    testing::typeAddress(addressBox(main), widen(address.substr(std::string("http://").size())));
  }
  // Keys typed on the keyboard into the foreground main window; returns once
  // the window has handled them.
  static void keys(HWND main, std::vector<WORD> held, WORD key) {
    held.push_back(key);
    testing::typeKeysInto(main, held);
  }
  // Ctrl+T; the blank tab's page shows before anything is typed.
  static void newTab(HWND main) {
    keys(main, {VK_CONTROL}, 'T');
    waitFor([&] { return IsWindowVisible(GetDlgItem(main, 1002)) != FALSE; });
  }
  // A press on one row of the vertical tab strip, dragged to the upper half
  // of another row and released there.
  static void dragTabRow(HWND main, int from, int to) {
    constexpr int kRowTop = 134;
    constexpr int kRowHeight = 34;
    const int x = 100;
    const int fromY = kRowTop + from * kRowHeight + kRowHeight / 2;
    const int toY = kRowTop + to * kRowHeight + 6;
    PostMessageW(main, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, fromY));
    for (int step = 1; step <= 4; ++step) {
      PostMessageW(main, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, fromY + (toY - fromY) * step / 4));
      Sleep(60);
    }
    PostMessageW(main, WM_LBUTTONUP, 0, MAKELPARAM(x, toY));
    Sleep(1500);  // the plug-in's run answers the drop
  }
  static bool settled(ControlClient& control, const std::string& title) { return testing::pagesSettled(control, title); }
  // The page of a plug-in once it has opened.
  std::string pluginPage(ControlClient& control, const std::string& pluginId, DWORD limitMs = 30000) {
    std::string page;
    waitFor([&] { return !(page = pageStartingWith(control.command("pages"), "extension://" + pluginId + "/")).empty(); },
            limitMs);
    return page;
  }
  // A plug-in still finishing the run of an earlier shortcut turns the next
  // command away, as a user would see; the test then asks again.
  std::string openPluginPageFromPalette(HWND main, ProgramRun& browser, ControlClient& control,
                                        const std::wstring& label, const std::string& pluginId) {
    std::string page;
    for (int attempt = 0; attempt < 3 && page.empty(); ++attempt) {
      runFromPalette(main, browser, label);
      page = pluginPage(control, pluginId, 10000);
    }
    return page;
  }
  // One request of the page's vellHost bridge; the reply's text.
  static std::string call(ControlClient& control, const std::string& page, const std::string& method,
                          const std::string& params = "{}") {
    const std::string request =
        R"({"jsonrpc":"2.0","id":"1","method":")" + method + R"(","params":)" + params + "}";
    return jsonMember(control.command("script-message " + page + " vellHost " + request, 60000), "reply");
  }
  static std::string result(const std::string& reply) { return jsonMember(reply, "result"); }
  // A request whose operation shows a modal dialog titled `title`: it is
  // posted from a second connection while this thread answers the dialog.
  std::string callAnswering(ProgramRun& browser, const std::string& page, const std::string& method,
                            const std::string& params, const std::wstring& title,
                            const std::function<void(HWND)>& answer) {
    std::string reply;
    std::thread caller([&] {
      ControlClient second(files_.logPath);
      reply = call(second, page, method, params);
    });
    HWND dialog = nullptr;
    EXPECT_TRUE(waitFor([&] {
      dialog = testing::findWindowOfProcess(browser.pid(), L"#32770", true);
      return dialog != nullptr && testing::windowText(dialog) == title;
    })) << (dialog != nullptr ? testing::narrow(testing::windowText(dialog)) : "no dialog");
    if (dialog != nullptr) answer(dialog);
    caller.join();
    return reply;
  }
  std::string callAccepting(ProgramRun& browser, const std::string& page, const std::string& method,
                            const std::string& params, const std::wstring& title) {
    return callAnswering(browser, page, method, params, title,
                         [](HWND dialog) { PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(6, BN_CLICKED), 0); });
  }
  // The engine's log lines whose names hold `part`, for failure messages.
  std::string engineLines(const std::string& part) const {
    std::string text;
    for (const auto& line : standin::test::readLog(files_.logPath)) {
      if (line.name.find(part) != std::string::npos) text += line.json.substr(0, 300) + "\n";
    }
    return text;
  }
};

// Site settings, the site menu's sound, the tab tools, bookmarks and the
// bar, a reopened tab; after a restart the session plug-in restores the
// saved tabs.
TEST_F(ApiBrowsingEndToEnd, SiteSettingsTabsBookmarksClosedTabsAndTheSession) {
  const std::string initial = fixtureUrl("/page/initial");
  const std::string second = fixtureUrl("/page/second");
  const std::string origin = fixtureOrigin();
  ProgramRun browser;
  HWND main = startBrowser(browser);
  ASSERT_NE(main, nullptr);
  ControlClient control(files_.logPath);
  ASSERT_TRUE(control.connected());
  type(main, initial);
  ASSERT_TRUE(settled(control, "Vell fixture initial"));

  // The second tab dragged above the first: the tab tools' "reorder" moves it.
  newTab(main);
  type(main, second);
  ASSERT_TRUE(settled(control, "Vell fixture second")) << commands() << control.command("pages");
  dragTabRow(main, 1, 0);
  keys(main, {VK_CONTROL}, '1');
  EXPECT_TRUE(waitFor([&] { return editText(addressBox(main)) == widen(second); })) << testing::narrow(editText(addressBox(main)));
  // Without a run of the sorter the drop only shows its toast and moves nothing.
  EXPECT_EQ(commands().find("showToast\t标签管理\t"), std::string::npos) << commands();
  keys(main, {VK_CONTROL}, 'W');
  ASSERT_TRUE(waitFor([&] { return editText(addressBox(main)) == widen(initial); }));

  // vell.popups "open" on the page: the site settings page for its site.
  const std::string popups = openPluginPageFromPalette(main, browser, control, L"网站设置", "vell.popups");
  ASSERT_FALSE(popups.empty()) << control.command("pages");
  const std::string current = call(control, popups, "siteSettings.current");
  EXPECT_EQ(jsonMember(current, "result.origin"), origin) << current;
  EXPECT_NE(current.find(R"("tools":["page","data","console"])"), std::string::npos) << current;

  // "allow" asks first; accepted, the rule is stored.
  const std::string allowed = callAccepting(browser, popups, "popups.setRule",
                                            R"({"origin":")" + origin + R"(","mode":"allow"})", L"允许网站弹窗？");
  EXPECT_EQ(jsonMember(allowed, "error"), "") << allowed;
  EXPECT_NE(fileText(profileFile(L"popup-rules.json")).find(origin), std::string::npos);

  // The site's zoom is stored and reaches its open page.
  const std::string initialPage = pageStartingWith(control.command("pages"), initial);
  ASSERT_FALSE(initialPage.empty());
  const std::string beforeZoom = jsonMember(control.command("seq"), "seq");
  const std::string zoomed =
      call(control, popups, "siteSettings.zoom.set", R"({"origin":")" + origin + R"(","percent":150})");
  EXPECT_EQ(jsonMember(zoomed, "result.percent"), "150") << zoomed;
  EXPECT_TRUE(testing::exists(profileFile(L"page-zoom.sqlite3")));
  const std::string zoomCall =
      control.command("wait WKPageSetPageZoomFactor page=" + initialPage + " after=" + beforeZoom);
  EXPECT_EQ(jsonMember(zoomCall, "line.percent"), "150") << zoomCall;

  // Back on the page, the site's sound command mutes the site.
  testing::clickTabRow(main, 0);
  ASSERT_TRUE(waitFor([&] { return editText(addressBox(main)) == widen(initial); }));
  runFromPalette(main, browser, L"静音或取消静音此网站");
  EXPECT_TRUE(waitFor([&] { return fileText(profileFile(L"muted-sites.json")).find(origin) != std::string::npos; }))
      << fileText(profileFile(L"muted-sites.json"));

  // The tab tools make a group that the groups page lists and renames, then pin the tab.
  runFromPalette(main, browser, L"新建标签组");
  Sleep(500);
  const std::string groups = openPluginPageFromPalette(main, browser, control, L"管理标签组", "vell.tab-tools");
  ASSERT_FALSE(groups.empty()) << control.command("pages");
  const std::string listed = call(control, groups, "tabs.groups.list");
  const std::string groupId = numberAfter(listed, R"("groups":[{"id":)");
  EXPECT_FALSE(groupId.empty()) << listed;
  const std::string renamed = call(control, groups, "tabs.groups.update",
                                   R"({"id":)" + groupId + R"(,"name":"Fixtures","color":"teal"})");
  EXPECT_EQ(result(renamed), "saved") << renamed;
  EXPECT_NE(call(control, groups, "tabs.groups.list").find(R"("name":"Fixtures","color":"teal")"), std::string::npos);

  keys(main, {VK_CONTROL}, '1');
  ASSERT_TRUE(waitFor([&] { return editText(addressBox(main)) == widen(initial); }));
  runFromPalette(main, browser, L"固定或取消固定标签");
  EXPECT_TRUE(waitFor([&] { return fileText(profileFile(L"pinned-tabs.json")).find(initial) != std::string::npos; }))
      << commands();

  // Ctrl+D keeps the page; Ctrl+Shift+B shows the bar and remembers it.
  keys(main, {VK_CONTROL}, 'D');
  EXPECT_TRUE(waitFor([&] {
    return (fileText(profileFile(L"bookmarks.sqlite3")) + fileText(profileFile(L"bookmarks.sqlite3-wal")))
               .find(initial) != std::string::npos;
  }));
  keys(main, {VK_CONTROL, VK_SHIFT}, 'B');
  EXPECT_TRUE(waitFor([&] {
    return fileText(profileFile(kBookmarksSettingsFile)).find(R"("showBar":true)") != std::string::npos;
  })) << fileText(profileFile(kBookmarksSettingsFile));

  // The bookmark manager lists the saved page.
  const std::string bookmarks = openPluginPageFromPalette(main, browser, control, L"书签管理", "vell.bookmarks");
  ASSERT_FALSE(bookmarks.empty()) << control.command("pages");
  const std::string saved = call(control, bookmarks, "bookmarks.list");
  EXPECT_NE(saved.find(R"("url":")" + initial + "\""), std::string::npos) << saved;
  // Export: the file picked in the save dialog gets the bookmarks.
  const std::wstring exported = folder_.join(L"exported.html");
  const std::string exportReply =
      callAnswering(browser, bookmarks, "bookmarks.exportHtml", "{}", L"导出 HTML 书签", [&](HWND dialog) {
        HWND box = GetDlgItem(dialog, cmb13);
        if (box == nullptr) box = GetDlgItem(dialog, edt1);
        SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(exported.c_str()));
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      });
  EXPECT_EQ(jsonMember(exportReply, "result.state"), "done") << exportReply;
  EXPECT_NE(fileText(exported).find(initial), std::string::npos) << fileText(exported);

  // Opened from the manager, the bookmark becomes a last tab that loads only
  // once it is selected.
  const std::string bookmarkId = numberAfter(saved, R"("bookmarks":[{"id":)");
  ASSERT_FALSE(bookmarkId.empty()) << saved;
  const int loadsBeforeOpening = fixtureRequestsOf("/page/initial");
  const std::string openedMany = call(control, bookmarks, "bookmarks.openMany", R"({"ids":[)" + bookmarkId + "]}");
  EXPECT_EQ(jsonMember(openedMany, "result.state"), "opened") << openedMany;
  EXPECT_EQ(jsonMember(openedMany, "result.opened"), "1") << openedMany;
  Sleep(500);
  EXPECT_EQ(fixtureRequestsOf("/page/initial"), loadsBeforeOpening);
  keys(main, {VK_CONTROL}, '9');
  EXPECT_TRUE(waitFor([&] { return editText(addressBox(main)) == widen(initial); }))
      << testing::narrow(editText(addressBox(main)));
  EXPECT_TRUE(waitFor([&] { return fixtureRequestsOf("/page/initial") == loadsBeforeOpening + 1; }));
  ASSERT_TRUE(settled(control, "Vell fixture initial"));
  const int initialLoads = fixtureRequestsOf("/page/initial");

  // A closed tab comes back with its history.
  newTab(main);
  type(main, initial);
  ASSERT_TRUE(waitFor([&] { return fixtureRequestsOf("/page/initial") == initialLoads + 1; }));
  // Typed only once the page has loaded: its events show its address in the
  // box, which would replace a text typed meanwhile if the window lost the front.
  ASSERT_TRUE(settled(control, "Vell fixture initial"));
  type(main, second);
  ASSERT_TRUE(waitFor([&] { return editText(addressBox(main)) == widen(second); }));
  ASSERT_TRUE(settled(control, "Vell fixture second"));
  Sleep(500);
  keys(main, {VK_CONTROL}, 'W');
  EXPECT_TRUE(waitFor([&] { return editText(addressBox(main)) != widen(second); }));
  const std::string before = jsonMember(control.command("seq"), "seq");
  keys(main, {VK_CONTROL, VK_SHIFT}, 'T');
  EXPECT_TRUE(waitFor([&] { return editText(addressBox(main)) == widen(second); })) << commands();
  // Its saved session, back list and all, goes to the new page.
  const std::string restored = control.command("wait WKPageRestoreFromSessionState after=" + before);
  EXPECT_EQ(jsonMember(restored, "line.decoded"), "true") << restored;
  ASSERT_TRUE(settled(control, "Vell fixture second"));

  DWORD code = 99;
  ASSERT_TRUE(browser.close(code));
  EXPECT_EQ(code, 0u);
  const std::string session = sessionFile();
  EXPECT_NE(session.find(second), std::string::npos) << session;

  // The next start opens a new tab; the session plug-in restores the saved tabs.
  ProgramRun again;
  main = startBrowser(again);
  ASSERT_NE(main, nullptr);
  const int secondLoads = fixtureRequestsOf("/page/second");
  runFromPalette(main, again, L"恢复上次会话");
  EXPECT_TRUE(waitFor([&] { return fixtureRequestsOf("/page/second") > secondLoads; })) << sessionFile();
  ASSERT_TRUE(again.close(code));
  EXPECT_EQ(code, 0u);
}

// A profile plug-in with only a page, enabled with the grants it asks for.
void installTestPagePlugin(const std::wstring& profile) {
  const std::wstring folder = profile + L"\\plugins\\VellTestPage";
  CreateDirectoryW(profile.c_str(), nullptr);
  CreateDirectoryW((profile + L"\\plugins").c_str(), nullptr);
  CreateDirectoryW(folder.c_str(), nullptr);
  ASSERT_TRUE(testing::writeFile(folder + L"\\plugin.json", R"({"id":"test.pages","name":"Test pages","version":"1.0.0",
"apiVersion":2,"entry":"VellTestPage.exe","runtime":"native","settingsPage":"page.html","networkRules":"test.rules",
"contributes":{"commands":[{"id":"run","label":"Test run"}]},
"permissions":["history.manage","downloads.manage","media.control","network.filter"]})"));
  ASSERT_TRUE(testing::writeFile(folder + L"\\page.html",
                                 "<!doctype html><html><head><title>Test page</title></head><body></body></html>"));
  ASSERT_TRUE(testing::writeFile(folder + L"\\test.rules", "-blocked.test\n"));
  ASSERT_TRUE(testing::writeFile(profile + L"\\plugin-state.json",
                                 R"([{"id":"test.pages","enabled":true,"tabs_read":false,"history_manage":true,"downloads_manage":true,)"
                                 R"("media_control":true,"network_filter":true}])"));
}

// The program folder's plug-ins as manifests only: "vell.history" and
// "vell.downloads" provide history and downloads once discovered with their
// grants, so visits and downloads are recorded for the test page to read.
constexpr char kHistoryManifest[] = R"({"id":"vell.history","name":"历史记录","version":"1.0.0","apiVersion":2,
"entry":"VellHistory.exe","runtime":"native","contributes":{"commands":[{"id":"open","label":"历史记录"}]},
"permissions":["history.manage"]})";
constexpr char kDownloadsManifest[] = R"({"id":"vell.downloads","name":"下载","version":"1.0.0","apiVersion":2,
"entry":"VellDownloads.exe","runtime":"native","contributes":{"commands":[{"id":"open","label":"下载"}]},
"permissions":["downloads.manage","downloads.preferences"]})";

// A copy of the built program, its bundle and engine with those manifests; its program path.
std::wstring copyProgramWithProviders(const std::wstring& to) {
  const std::wstring built = testing::builtProgramPath();
  const std::wstring from = built.substr(0, built.find_last_of(L'\\'));
  for (const wchar_t* sub : {L"", L"\\engine", L"\\plugins", L"\\plugins\\VellHistory", L"\\plugins\\VellDownloads"}) {
    if (!CreateDirectoryW((to + sub).c_str(), nullptr)) return {};
  }
  for (const wchar_t* name : {L"VellBrowser.exe", L"VellRequestFilter.dll", L"engine\\WebKit2.dll",
                              L"engine\\JavaScriptCore.dll", L"engine\\WebKitWebProcess.exe"}) {
    if (!CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE)) return {};
  }
  if (!testing::writeFile(to + L"\\plugins\\VellHistory\\plugin.json", kHistoryManifest) ||
      !testing::writeFile(to + L"\\plugins\\VellDownloads\\plugin.json", kDownloadsManifest)) {
    return {};
  }
  return to + L"\\VellBrowser.exe";
}

// History, downloads, media and the network filter through a test plug-in's page.
TEST_F(ApiBrowsingEndToEnd, ATestPluginPageReadsHistoryDownloadsControlsMediaAndTheFilter) {
  const std::wstring program = copyProgramWithProviders(folder_.join(L"program"));
  ASSERT_FALSE(program.empty());
  installTestPagePlugin(profile());
  const std::wstring saved = folder_.join(L"saved");
  CreateDirectoryW(saved.c_str(), nullptr);
  std::string savedJson;
  for (char c : folder_.utf8(L"saved")) savedJson += c == '\\' ? std::string("\\\\") : std::string(1, c);
  ASSERT_TRUE(testing::writeFile(profileFile(L"download-preferences.json"),
                                 R"({"folder":")" + savedJson + R"(","askWhereToSave":false})"));
  const std::string initial = fixtureUrl("/page/initial");
  const std::string audio = fixtureUrl("/page/audio");
  ProgramRun browser;
  HWND main = startBrowser(browser, program);
  ASSERT_NE(main, nullptr);
  ControlClient control(files_.logPath);
  ASSERT_TRUE(control.connected());
  type(main, initial);
  ASSERT_TRUE(settled(control, "Vell fixture initial"));
  type(main, audio);
  ASSERT_TRUE(settled(control, "Vell fixture audio"));
  const std::string web = pageStartingWith(control.command("pages"), audio);
  ASSERT_FALSE(web.empty());

  // A link to the download, clicked in the page, saves the file.
  auto finishedDownloads = [&] {
    int count = 0;
    for (const auto& line : standin::test::readLog(files_.logPath)) count += line.name == "downloadDidFinish";
    return count;
  };
  ASSERT_EQ(jsonMember(control.command("navigate " + web + " " + fixtureUrl("/download") + " gesture link"), "ok"),
            "true");
  ASSERT_TRUE(waitFor([&] { return finishedDownloads() == 1; }));
  // The page's audio element plays.
  ASSERT_EQ(jsonMember(control.command("media-play " + web), "ok"), "true");

  newTab(main);
  testing::typeAddress(addressBox(main), L"extension://test.pages/page.html");
  const std::string page = pluginPage(control, "test.pages");
  ASSERT_FALSE(page.empty()) << control.command("pages") << commands();

  const std::string visits = call(control, page, "history.list");
  EXPECT_EQ(jsonMember(visits, "error"), "") << visits;
  EXPECT_NE(visits.find(R"("url":")" + initial + "\""), std::string::npos) << visits;
  EXPECT_NE(visits.find(R"("url":")" + audio + "\""), std::string::npos) << visits;

  std::string downloads;
  EXPECT_TRUE(waitFor([&] {
    downloads = call(control, page, "downloads.list");
    return downloads.find(R"("state":"complete")") != std::string::npos;
  })) << downloads;
  EXPECT_NE(downloads.find("vell-fixture.txt"), std::string::npos) << downloads;

  // The engine tells of the sound once the content process has played it.
  std::string media;
  waitFor([&] { return (media = call(control, page, "media.list")).find(R"("tabs":[{)") != std::string::npos; });
  const std::string tabId = numberAfter(media, R"("tabs":[{"id":)");
  ASSERT_FALSE(tabId.empty()) << media << engineLines("edia");
  EXPECT_NE(media.find(R"("audio":true)"), std::string::npos) << media;
  const std::string pause =
      R"({"action":"pause","id":)" + tabId + R"(,"navigation":)" + numberAfter(media, R"("navigation":)") + "}";
  EXPECT_EQ(result(call(control, page, "media.control", pause)), "pending");
  // The request filter bundle's answer ends the pending action.
  std::string answered;
  EXPECT_TRUE(waitFor([&] {
    answered = call(control, page, "media.list");
    return answered.find(R"("pending":false)") != std::string::npos;
  })) << answered;
  EXPECT_NE(answered.find(R"("playbackResult":"paused")"), std::string::npos) << answered;

  const std::string filter = call(control, page, "network.filter.status");
  EXPECT_EQ(jsonMember(filter, "error"), "") << filter;
  EXPECT_EQ(jsonMember(filter, "result.active"), "true") << filter;  // its rules are bound

  DWORD code = 99;
  ASSERT_TRUE(browser.close(code));
  EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace vell
