// The site-data inspector end to end under Wine: the browser program with the
// stand-in engine and its bundle, the fixture server and a fresh profile
// holding a cookie database. The site-data command runs from the command
// palette as the user would run it; the plug-in page's vellHost messages are
// sent through the stand-in's control port, and the inspected page's scripts
// answer with the results the test sets there. One browser start covers the
// session from opening to its end.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "profile/sqlite_api.h"
#include "end_to_end_support.h"
#include "program_runner.h"
#include "shell/message_dialog.h"
#include "shell/palette.h"
#include "shell_test_support.h"
#include "tests/standin/engine_harness.h"

namespace vell {
namespace {

using standin::test::ControlClient;
using standin::test::fixtureUrl;
using standin::test::jsonMember;
using testing::EnvironmentChanges;
using testing::ProgramRun;
using testing::TemporaryFolder;
using testing::waitFor;
using testing::editText;
using testing::chord;

constexpr char kPluginPage[] = "extension://vell.site-data/";

// The id of the open page whose committed address starts with `prefix`.
std::string pageShowing(ControlClient& control, const std::string& prefix) {
  const std::string pages = control.command("pages");
  std::size_t at = 0;
  std::string found;
  while ((at = pages.find("\"committedUrl\":\"" + prefix, at)) != std::string::npos) {
    const std::size_t start = pages.rfind("\"page\":", at);
    const std::size_t closed = pages.find("\"closed\":", start);
    if (start != std::string::npos && closed != std::string::npos && pages.compare(closed + 9, 5, "false") == 0) {
      found = pages.substr(start + 7, pages.find(',', start) - start - 7);
    }
    at += 1;
  }
  return found;
}

// A JSON text as a JSON string, for the control port's string arguments.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string group(const std::string& entries) { return R"({"entries":[)" + entries + R"(],"more":false})"; }
std::string entry(const std::string& name, const std::string& value) {
  return R"({"name":")" + name + R"(","value":")" + value + R"(","shortened":false})";
}
std::string snapshot(const std::string& cookies, const std::string& theme, const std::string& tail = "") {
  return R"({"cookies":)" + group(cookies) + R"(,"local":)" + group(entry("theme", theme)) + R"(,"session":null)" +
         tail + "}";
}

class SiteDataEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = standin::test::prepareTestFiles();
    ASSERT_TRUE(loadSqliteApi());
    ASSERT_TRUE(CreateDirectoryW(profile().c_str(), nullptr));
  }
  void TearDown() override {
    if (!HasFailure()) standin::test::removeTestFiles(files_);
  }

  std::wstring profile() const { return folder_.join(L"profile"); }
  EnvironmentChanges environment() const {
    return {{L"VELL_BROWSER_PROFILE_DIR", profile()}, {L"VELL_TEST_CORE_LOG", folder_.join(L"core.log")}};
  }

  // The engine's cookie database as a test makes it: the site's session
  // cookie, its HTTP-only one and another site's.
  void writeCookies() {
    sqlite3* db = nullptr;
    const std::string path = testing::narrow(profile() + L"\\Cookies.db");
    ASSERT_EQ(sqliteApi().open(path.c_str(), &db), kSqliteOk);
    const int outcome = sqliteApi().exec(
        db,
        "CREATE TABLE Cookie (name TEXT NOT NULL, value TEXT, domain TEXT NOT NULL, path TEXT NOT NULL, "
        "expires INTEGER NOT NULL, size INTEGER NOT NULL, session INTEGER NOT NULL, httponly INTEGER NOT NULL "
        "DEFAULT 0, secure INTEGER NOT NULL DEFAULT 0, created REAL NOT NULL DEFAULT 0, samesite INTEGER NOT NULL "
        "DEFAULT 0, lastupdated INTEGER NOT NULL DEFAULT CURRENT_TIMESTAMP, UNIQUE(name, domain, path)); "
        "PRAGMA user_version = 2; INSERT INTO Cookie (name,value,domain,path,expires,size,session,httponly) VALUES "
        "('sid','1','127.0.0.1','/',0,4,1,0), ('secret','2','127.0.0.1','/',0,7,1,1), "
        "('other','3','other.test','/',0,6,1,0);",
        nullptr, nullptr, nullptr);
    sqliteApi().close(db);
    ASSERT_EQ(outcome, kSqliteOk);
  }

  // The names in the cookie database, in row order.
  std::string cookieNames() {
    sqlite3* db = nullptr;
    const std::string path = testing::narrow(profile() + L"\\Cookies.db");
    if (sqliteApi().open(path.c_str(), &db) != kSqliteOk) return "-";
    sqlite3_stmt* statement = nullptr;
    sqliteApi().prepare_v2(db, "SELECT name FROM Cookie ORDER BY rowid", -1, &statement, nullptr);
    std::string names;
    while (statement != nullptr && sqliteApi().step(statement) == kSqliteRow) {
      if (!names.empty()) names += ",";
      names += reinterpret_cast<const char*>(sqliteApi().column_text(statement, 0));
    }
    sqliteApi().finalize(statement);
    sqliteApi().close(db);
    return names;
  }

  ControlClient& control() {
    if (!control_) control_ = std::make_unique<ControlClient>(files_.logPath);
    return *control_;
  }
  // The page script's result: its JSON text, as the string the script returns.
  void result(const std::string& needle, const std::string& json) {
    const std::string reply = control().command("script-result " + needle + " " + (json == "hold" ? json : quoted(json)));
    ASSERT_EQ(jsonMember(reply, "ok"), "true") << reply;
  }

  // One vellHost message of the plug-in page; the browser's reply text.
  std::string call(const std::string& method, const std::string& params = "") {
    std::string request = R"({"jsonrpc":"2.0","id":")" + std::to_string(++calls_) + R"(","method":")" + method + "\"";
    if (!params.empty()) request += R"(,"params":)" + params;
    request += "}";
    const std::string reply = control().command("script-message " + pluginPage_ + " vellHost " + request);
    return jsonMember(reply, "reply");
  }
  // Asks siteData.status until its state is `state`; the last status.
  std::string statusWhen(const std::string& state, DWORD limitMs = 15000) {
    std::string status;
    waitFor([&] { return (status = call("siteData.status")).find(R"("state":")" + state + "\"") != std::string::npos; },
            limitMs);
    return status;
  }
  std::string generationOf(const std::string& status) {
    return jsonMember(status, "result.generation");
  }

  // The command palette, filtered to the site-data command, then Enter.
  void runSiteDataCommand(ProgramRun& browser, HWND main) {
    // Another program's window may take the focus for a moment: asked again.
    HWND palette = nullptr;
    for (int attempt = 0; attempt < 5 && palette == nullptr; ++attempt) {
      SetForegroundWindow(main);
      chord(VK_CONTROL, 'K');
      waitFor([&] { return (palette = testing::findWindowOfProcess(browser.pid(), L"VellPalette", true)) != nullptr; },
              3000);
    }
    ASSERT_NE(palette, nullptr);
    HWND edit = GetDlgItem(palette, kPaletteEditId);
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"网站数据"));
    PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 1);
  }

  bool bundleMessagePosted(const std::string& name, const std::string& text) {
    for (const auto& line : standin::test::readLog(files_.logPath)) {
      if (line.name == "WKPagePostMessageToInjectedBundle" && line.member("messageName") == name &&
          line.member("body").find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  // True once the inspected page's content process has answered every
  // inspection sent to it: a held evaluation keeps it busy, and a snapshot
  // asked for meanwhile times out.
  bool inspectionsAnswered() {
    std::size_t sent = 0;
    std::size_t answered = 0;
    for (const auto& line : standin::test::readLog(files_.logPath)) {
      sent += line.name == "WKPagePostMessageToInjectedBundle" && line.member("messageName") == "VellInspectSite";
      answered += line.name == "WKBundlePagePostMessage" && line.member("messageName") == "VellSiteSnapshot";
    }
    return answered == sent;
  }

  bool logged(const std::string& name) {
    for (const auto& line : standin::test::readLog(files_.logPath)) {
      if (line.name == name) return true;
    }
    return false;
  }

  TemporaryFolder folder_;
  standin::test::TestFiles files_;
  std::unique_ptr<ControlClient> control_;
  std::string pluginPage_;
  int calls_ = 0;
};

TEST_F(SiteDataEndToEnd, TheCommandInspectsThePageThroughThePluginPageUntilItsTabCloses) {
  writeCookies();
  ProgramRun browser;
  ASSERT_TRUE(browser.start({}, environment()));
  HWND main = browser.waitForWindow(L"VellBrowserWindow");
  ASSERT_NE(main, nullptr);
  const std::string initial = fixtureUrl("/page/initial");
  testing::typeAddress(GetDlgItem(main, 1001), standin::test::widen(initial));
  ASSERT_TRUE(control().connected());
  std::string inspected;
  ASSERT_TRUE(waitFor([&] {
    const std::string pages = control().command("pages");
    return pages.find("\"loading\":true") == std::string::npos &&
           !(inspected = pageShowing(control(), initial)).empty();
  }));

  result("applyChange", snapshot(entry("sid", "1"), "dark"));
  result(R"("replacement":"light")", snapshot(entry("sid", "1"), "light", R"(,"mutation":"saved")"));
  runSiteDataCommand(browser, main);
  ASSERT_TRUE(waitFor([&] { return !(pluginPage_ = pageShowing(control(), kPluginPage)).empty(); }))
      << control().command("pages");
  EXPECT_TRUE(waitFor([&] { return editText(GetDlgItem(main, 1001)).starts_with(L"extension://vell.site-data/"); }))
      << testing::narrow(editText(GetDlgItem(main, 1001)));
  EXPECT_TRUE(bundleMessagePosted("VellInspectSite", "1\n" + initial + "\nnull"));

  // Ready, the list, and an edit that ends saved.
  std::string status = statusWhen("ready");
  EXPECT_NE(status.find(R"("origin":")" + fixtureUrl("") + "\""), std::string::npos) << status;
  std::string generation = generationOf(status);
  const std::string list = call("siteData.list", R"({"group":"local"})");
  EXPECT_NE(list.find(R"("entries":[{"id":0,"name":"theme","length":4,"shortened":false}],"more":false)"),
            std::string::npos) << list;
  const std::string update =
      call("siteData.update", R"({"id":0,"group":"local","generation":)" + generation + R"(,"value":"light"})");
  EXPECT_NE(update.find(R"("result":true)"), std::string::npos) << update;
  status = statusWhen("ready");
  EXPECT_NE(status.find(R"("mutation":"saved")"), std::string::npos) << status;
  generation = generationOf(status);

  // The cookies of the engine's database: the HTTP-only one is not removable.
  const std::string cookies = call("siteData.cookiePage", R"({"generation":)" + generation + "}");
  EXPECT_NE(cookies.find(R"("name":"sid")"), std::string::npos) << cookies;
  EXPECT_EQ(cookies.find(R"("name":"other")"), std::string::npos) << cookies;
  const std::size_t secret = cookies.find(R"("name":"secret")");
  ASSERT_NE(secret, std::string::npos) << cookies;
  const std::size_t removable = cookies.find(R"("removable":)", secret);
  ASSERT_NE(removable, std::string::npos) << cookies;
  EXPECT_EQ(cookies.compare(removable + 12, 5, "false"), 0) << cookies;

  // Clearing the site's cookies: confirmed in the browser's dialog, the
  // engine deletes the site's rows, and the re-read snapshot ends "cleared".
  EXPECT_NE(status.find(R"("cookieClear":true)"), std::string::npos) << status;
  std::thread confirm([&] {
    HWND dialog = nullptr;
    waitFor([&] {
      dialog = testing::findWindowOfProcess(browser.pid(), L"#32770", true);
      return dialog != nullptr && testing::windowText(dialog) == L"清除站点 Cookie？";
    }, 15000);
    if (dialog != nullptr) PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kDialogContinueButtonId, BN_CLICKED), 0);
  });
  const std::string cleared = call("siteData.clearCookies", R"({"generation":)" + generation + "}");
  confirm.join();
  EXPECT_NE(cleared.find(R"("result":"started")"), std::string::npos) << cleared;
  status = statusWhen("ready");
  EXPECT_NE(status.find(R"("mutation":"cleared")"), std::string::npos) << status;
  EXPECT_EQ(cookieNames(), "other");
  generation = generationOf(status);

  // Thirty-three cookies are more than a snapshot may hold.
  std::string many;
  for (int i = 0; i < 33; ++i) many += (i == 0 ? "" : ",") + entry("c" + std::to_string(i), "1");
  result("applyChange", snapshot(many, "light"));
  EXPECT_NE(call("siteData.refresh").find(R"("result":true)"), std::string::npos);
  status = statusWhen("unavailable");
  EXPECT_NE(status.find(R"("failure":"invalidResult")"), std::string::npos) << status;

  // A snapshot body of 524,320 bytes is more than the reply buffer: dropped,
  // the request times out.
  result("applyChange", "hold");
  EXPECT_NE(call("siteData.refresh").find(R"("result":true)"), std::string::npos);
  status = statusWhen("pending");
  const std::string number = generationOf(status);
  std::string body = snapshot(entry("sid", "1"), "dark");
  body.append(524320 - number.size() - 1 - body.size(), ' ');
  const std::string posted =
      control().command("page-reply " + inspected + " VellSiteSnapshot " + quoted(number + "\n" + body));
  ASSERT_EQ(jsonMember(posted, "ok"), "true") << posted.substr(0, 300);
  Sleep(1000);
  EXPECT_NE(call("siteData.status").find(R"("state":"pending")"), std::string::npos);
  status = statusWhen("unavailable", 10000);
  EXPECT_NE(status.find(R"("failure":"timedOut")"), std::string::npos) << status;
  // Two bytes shorter, the body and its NUL fit the buffer: taken.
  EXPECT_NE(call("siteData.refresh").find(R"("result":true)"), std::string::npos);
  const std::string next = generationOf(statusWhen("pending"));
  body.resize(body.size() - 2 - (next.size() - number.size()));
  ASSERT_EQ(jsonMember(control().command("page-reply " + inspected + " VellSiteSnapshot " + quoted(next + "\n" + body)),
                       "ok"), "true");
  statusWhen("ready", 5000);
  EXPECT_NE(call("siteData.status").find(R"("state":"ready")"), std::string::npos);

  // The web inspector opens on the inspected tab, which becomes the active
  // tab; Ctrl+Tab goes back to the plug-in page.
  EXPECT_NE(call("siteData.openInspector").find(R"("result":true)"), std::string::npos);
  EXPECT_TRUE(waitFor([&] { return logged("WKInspectorShowResources"); }));
  EXPECT_TRUE(waitFor([&] { return editText(GetDlgItem(main, 1001)) == standin::test::widen(initial); }));
  bool back = false;
  for (int attempt = 0; attempt < 5 && !back; ++attempt) {
    SetForegroundWindow(main);
    chord(VK_CONTROL, VK_TAB);
    back = waitFor([&] { return editText(GetDlgItem(main, 1001)).starts_with(L"extension://vell.site-data/"); }, 3000);
  }
  ASSERT_TRUE(back);

  // Reloading the inspected page leaves the session stale.
  ASSERT_TRUE(waitFor([&] { return inspectionsAnswered(); }));
  result("applyChange", snapshot(entry("sid", "1"), "dark"));
  EXPECT_NE(call("siteData.refresh").find(R"("result":true)"), std::string::npos);
  status = statusWhen("ready");
  EXPECT_NE(status.find(R"("state":"ready")"), std::string::npos) << status;
  ASSERT_EQ(jsonMember(control().command("navigate " + inspected + " " + initial), "ok"), "true");
  status = statusWhen("stale");
  EXPECT_NE(status.find(R"("state":"stale")"), std::string::npos) << status;

  // With the plug-in page's tab closed, a newly opened plug-in page finds no session.
  bool closed = false;
  // A retry comes only after a wait long enough for a slow close, so that a
  // second Ctrl+W never closes the inspected page too.
  for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
    SetForegroundWindow(main);
    chord(VK_CONTROL, 'W');
    closed = waitFor([&] { return pageShowing(control(), kPluginPage).empty(); }, 12000);
  }
  ASSERT_TRUE(closed) << control().command("pages");
  // The reloaded page's events would show its address again in the box.
  ASSERT_TRUE(waitFor([&] { return control().command("pages").find("\"loading\":true") == std::string::npos; }));
  testing::typeAddress(GetDlgItem(main, 1001), L"vell://plugins/");
  std::string manager;
  ASSERT_TRUE(waitFor([&] { return !(manager = pageShowing(control(), "vell://plugins/")).empty(); }));
  const std::string opened =
      control().command("script-message " + manager + R"( vellPlugins {"op":"settings","id":"vell.site-data"})");
  ASSERT_TRUE(waitFor([&] { return !(pluginPage_ = pageShowing(control(), kPluginPage)).empty(); })) << opened;
  status = call("siteData.status");
  EXPECT_NE(status.find(R"("state":"idle","origin":"")"), std::string::npos) << status;

  DWORD code = 99;
  ASSERT_TRUE(browser.close(code));
  EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace vell
