// The site rules of web pages end to end under Wine: the program with the
// stand-in engine, the fixture server reached under ".test" host names (one
// origin per rule), and a fresh profile whose rule files are written before
// the start. Pages ask for pop-ups and notifications through the engine's
// control port, as a page's script would; the site settings page of
// vell.popups is driven through its vellHost bridge; what happened is read
// from the server's log, the engine's log, the core's trace and the profile.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/arena.h"
#include "common/json.h"
#include "end_to_end_fixture.h"
#include "end_to_end_support.h"
#include "program_runner.h"
#include "shell_test_support.h"
#include "tests/standin/engine_harness.h"

namespace vell {
namespace {

using standin::test::ControlClient;
using standin::test::jsonMember;
using testing::editText;
using testing::fixtureRequestsOf;
using testing::ProgramRun;
using testing::addressBox;
using testing::fileText;
using testing::occurrences;
using testing::widen;
using testing::waitFor;

// The fixture server under a host name of its own: each name is an origin.
std::string siteOrigin(const std::string& name) {
  return "http://" + name + ".test:" + std::to_string(standin::test::fixturePort());
}

// A visible dialog, toast or prompt of the process with that title.
HWND dialogTitled(DWORD pid, const std::wstring& title) {
  struct Search {
    DWORD pid;
    const std::wstring* title;
    HWND found;
  } search{pid, &title, nullptr};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != s->pid || !IsWindowVisible(window) || testing::classNameOf(window) != L"#32770" ||
            testing::windowText(window) != *s->title) {
          return TRUE;
        }
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// One page of the engine as the control port lists it.
struct EnginePage {
  std::string id;
  std::string committedUrl;
  bool loading = false;
};

std::vector<EnginePage> openPages(ControlClient& control) {
  std::vector<EnginePage> pages;
  Arena arena;
  auto reply = json::parse(control.command("pages"), arena);
  const json::Value* list = reply ? (*reply)->find("pages") : nullptr;
  if (list == nullptr || !list->isArray()) return pages;
  for (const json::Value& page : list->elements()) {
    const json::Value* closed = page.find("closed");
    if (closed == nullptr || closed->boolean()) continue;
    EnginePage seen;
    seen.id = std::string(page.find("page")->numberText());
    seen.committedUrl = std::string(page.find("committedUrl")->string());
    seen.loading = page.find("loading")->boolean();
    pages.push_back(seen);
  }
  return pages;
}

class SitePromptsEndToEnd : public testing::EngineProgramFixture {
 protected:
  void SetUp() override {
    EngineProgramFixture::SetUp();
    CreateDirectoryW(profile().c_str(), nullptr);
  }

  static void type(HWND main, const std::string& address) {
    const std::wstring units = widen(address);
    SendMessageW(addressBox(main), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(units.c_str()));
    PostMessageW(addressBox(main), WM_KEYDOWN, VK_RETURN, 1);
  }
  // Keys typed into the main window in front.
  static void keys(HWND main, std::vector<WORD> chord) {
    testing::bringToFront(main);
    Sleep(100);
    testing::typeKeys(chord);
    Sleep(150);
  }

  // The open page that has committed exactly `address` and finished loading; empty when none shows up.
  static std::string pageAt(ControlClient& control, const std::string& address) {
    std::string found;
    waitFor([&] {
      for (const EnginePage& page : openPages(control)) {
        if (page.committedUrl == address && !page.loading) found = page.id;
      }
      return !found.empty();
    });
    return found;
  }
  // The newest open page whose committed address starts with `prefix`.
  static std::string pageStarting(ControlClient& control, const std::string& prefix, DWORD limitMs = 30000) {
    std::string found;
    waitFor([&] {
      for (const EnginePage& page : openPages(control)) {
        if (page.committedUrl.rfind(prefix, 0) == 0) found = page.id;
      }
      return !found.empty();
    }, limitMs);
    return found;
  }

  // One request of a plug-in page's vellHost bridge; the reply's text.
  static std::string call(ControlClient& control, const std::string& page, const std::string& method,
                          const std::string& params = "{}") {
    const std::string request = R"({"jsonrpc":"2.0","id":"1","method":")" + method + R"(","params":)" + params + "}";
    return jsonMember(control.command("script-message " + page + " vellHost " + request, 60000), "reply");
  }
  // Runs `ask` on a second connection, whose command shows the modal dialog
  // titled `title`; this thread accepts it (Continue) once it shows, with a
  // screenshot of it. The command's reply.
  std::string accepting(ProgramRun& browser, const std::wstring& title, const wchar_t* screenshot,
                        const std::function<std::string(ControlClient&)>& ask) {
    std::string reply;
    std::thread asker([&] {
      ControlClient second(files_.logPath);
      reply = ask(second);
    });
    HWND dialog = nullptr;
    EXPECT_TRUE(waitFor([&] { return (dialog = dialogTitled(browser.pid(), title)) != nullptr; })) << commands();
    if (dialog != nullptr) {
      testing::writeScreenshot(dialog, screenshot);
      PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(6, BN_CLICKED), 0);
    }
    asker.join();
    return reply;
  }

  // The mute states the engine was given for a page, in order ("1" muted, "0" not).
  std::vector<std::string> mutedStates(const std::string& page) const {
    std::vector<std::string> states;
    for (const auto& line : standin::test::readLog(files_.logPath)) {
      if (line.kind == "call" && line.name == "WKPageSetMuted" && std::to_string(line.page) == page) {
        states.push_back(line.member("mutedState"));
      }
    }
    return states;
  }
  bool lastMutedStateIs(const std::string& page, const std::string& state) const {
    const std::vector<std::string> states = mutedStates(page);
    return !states.empty() && states.back() == state;
  }
};

// Pop-ups by their rule, notification requests and their prompt, the sound
// autoplay rule and the muted sites, in one start; then disabling vell.popups
// in the manager withdraws the site mute and the notification decisions.
TEST_F(SitePromptsEndToEnd, PopUpsNotificationsAutoplayAndMutesFollowTheSiteRules) {
  const std::string allow = siteOrigin("allow");
  const std::string automatic = siteOrigin("auto");
  const std::string deny = siteOrigin("deny");
  const std::string muted = siteOrigin("muted");
  const std::string user = siteOrigin("user");
  ASSERT_TRUE(testing::writeFile(profileFile(L"popup-rules.json"), R"([{"origin":")" + allow + R"(","mode":"allow"}])"));
  ASSERT_TRUE(
      testing::writeFile(profileFile(L"autoplay-rules.json"), R"([{"origin":")" + deny + R"(","mode":"block"}])"));
  ASSERT_TRUE(testing::writeFile(profileFile(L"muted-sites.json"), R"([")" + muted + R"("])"));
  ProgramRun browser;
  HWND main = startBrowser(browser);
  ASSERT_NE(main, nullptr);
  ControlClient control(files_.logPath);
  ASSERT_TRUE(control.connected());

  // "allow": a committed page's pop-up without a gesture opens in a new tab.
  type(main, allow + "/page/initial");
  const std::string allowPage = pageAt(control, allow + "/page/initial");
  ASSERT_FALSE(allowPage.empty()) << commands();
  control.command("popup " + allowPage + " " + allow + "/page/second?popup=allowed");
  EXPECT_TRUE(waitFor([] { return fixtureRequestsOf("/page/second?popup=allowed") == 1; })) << commands();
  const std::string popupPage = pageAt(control, allow + "/page/second?popup=allowed");
  ASSERT_FALSE(popupPage.empty());
  EXPECT_NE(popupPage, allowPage) << "a tab of its own";
  EXPECT_TRUE(waitFor([&] { return editText(addressBox(main)) == widen(allow + "/page/second?popup=allowed"); }));

  // No rule: a pop-up without a gesture is not fetched, and only the first is announced.
  type(main, automatic + "/page/initial");
  const std::string automaticPage = pageAt(control, automatic + "/page/initial");
  ASSERT_FALSE(automaticPage.empty());
  control.command("popup " + automaticPage + " " + automatic + "/page/second?popup=blocked1");
  HWND toast = nullptr;
  EXPECT_TRUE(waitFor([&] { return (toast = dialogTitled(browser.pid(), L"已拦截弹窗")) != nullptr; }, 5000))
      << commands();
  if (toast != nullptr) testing::writeScreenshot(toast, L"popup-blocked-toast.bmp");
  control.command("popup " + automaticPage + " " + automatic + "/page/second?popup=blocked2");
  Sleep(1000);  // ticks that would open a parked address
  EXPECT_EQ(fixtureRequestsOf("/page/second?popup=blocked1"), 0);
  EXPECT_EQ(fixtureRequestsOf("/page/second?popup=blocked2"), 0);
  EXPECT_EQ(occurrences(coreLog(), "showToast\t已拦截弹窗\t"), 1) << commands();

  // The site settings page opened for that tab lists the blocked pop-up and opens it once.
  std::string popups;
  for (int attempt = 0; attempt < 3 && popups.empty(); ++attempt) {
    runFromPalette(main, browser, L"网站设置");
    popups = pageStarting(control, "extension://vell.popups/", 10000);
  }
  ASSERT_FALSE(popups.empty()) << commands();
  const std::string status = call(control, popups, "popups.status");
  EXPECT_EQ(jsonMember(status, "result.blocked.count"), "2") << status;
  EXPECT_EQ(jsonMember(status, "result.blocked.targetOrigin"), automatic) << status;
  const std::string blockedId = jsonMember(status, "result.blocked.id");
  const std::string opened = accepting(browser, L"打开一次弹窗？", L"open-blocked-popup-prompt.bmp", [&](ControlClient& second) {
    return call(second, popups, "popups.openBlocked", R"({"id":)" + blockedId + "}");
  });
  EXPECT_EQ(jsonMember(opened, "result"), "true") << opened;
  EXPECT_TRUE(waitFor([] { return fixtureRequestsOf("/page/second?popup=blocked2") == 1; })) << commands();
  const std::string reopened = pageAt(control, automatic + "/page/second?popup=blocked2");
  ASSERT_FALSE(reopened.empty());

  // A pop-up with a gesture and no rule opens; one of a background tab is dropped, gesture or not.
  control.command("popup " + reopened + " " + automatic + "/page/initial?popup=gesture gesture");
  EXPECT_TRUE(waitFor([] { return fixtureRequestsOf("/page/initial?popup=gesture") == 1; })) << commands();
  const std::string front = pageAt(control, automatic + "/page/initial?popup=gesture");
  ASSERT_FALSE(front.empty());
  control.command("popup " + automaticPage + " " + automatic + "/page/initial?popup=background gesture");
  Sleep(1000);
  EXPECT_EQ(fixtureRequestsOf("/page/initial?popup=background"), 0);

  // The active page's notification request asks with the main window in
  // front; accepted, the rule is stored and the page's notification shows.
  ASSERT_TRUE(testing::bringToFront(main));
  const std::string asked = accepting(browser, L"允许网站通知？", L"site-notification-prompt.bmp",
                                      [&](ControlClient& second) { return second.command("permission " + front + " " + automatic); });
  EXPECT_EQ(jsonMember(asked, "allowed"), "true") << asked;
  const std::string rules = fileText(profileFile(L"notification-rules.json"));
  EXPECT_NE(rules.find(R"({"origin":")" + automatic + R"(","mode":"allow"})"), std::string::npos) << rules;
  const std::string shown = control.command("notify " + front + " 0 " + automatic + R"( {"title":"Fixture","body":"Hello"})");
  const std::string notification = jsonMember(shown, "id");
  ASSERT_FALSE(notification.empty()) << shown;
  EXPECT_TRUE(waitFor([&] {
    return engineCalls("WKNotificationManagerProviderDidShowNotification", "notification", notification) == 1;
  })) << shown;
  HWND site = nullptr;
  EXPECT_TRUE(waitFor([&] { return (site = dialogTitled(browser.pid(), L"网站通知")) != nullptr; }, 5000));
  if (site != nullptr) testing::writeScreenshot(site, L"site-notification-end-to-end.bmp");
  // A background tab's request is denied without a prompt.
  const std::string background = control.command("permission " + allowPage + " " + allow);
  EXPECT_EQ(jsonMember(background, "decided"), "true") << background;
  EXPECT_EQ(jsonMember(background, "allowed"), "false") << background;

  // An autoplay rule of "block" reaches the navigation's website policies as deny.
  const std::string beforeDeny = jsonMember(control.command("seq"), "seq");
  type(main, deny + "/page/initial");
  const std::string policy = control.command("wait WKFramePolicyListenerUseWithPolicies after=" + beforeDeny);
  EXPECT_EQ(jsonMember(policy, "line.autoplayPolicy"), "3") << policy;
  EXPECT_FALSE(pageAt(control, deny + "/page/initial").empty());

  // A muted site's page is muted as it loads; leaving the site unmutes it.
  type(main, muted + "/page/audio");
  EXPECT_FALSE(pageAt(control, muted + "/page/audio").empty());
  EXPECT_TRUE(waitFor([&] { return lastMutedStateIs(front, "1"); })) << commands();
  type(main, user + "/page/initial");
  EXPECT_FALSE(pageAt(control, user + "/page/initial").empty());
  EXPECT_TRUE(waitFor([&] { return lastMutedStateIs(front, "0"); }));
  type(main, muted + "/page/audio");
  EXPECT_TRUE(waitFor([&] { return lastMutedStateIs(front, "1"); }));

  // The user's own mute of another tab survives changes of the muted-sites list.
  keys(main, {VK_CONTROL, 'T'});
  waitFor([&] { return IsWindowVisible(GetDlgItem(main, 1002)) != FALSE; });
  type(main, user + "/page/audio");
  const std::string userPage = pageAt(control, user + "/page/audio");
  ASSERT_FALSE(userPage.empty());
  ASSERT_NE(userPage, front);
  runFromPalette(main, browser, L"静音或取消静音标签");
  EXPECT_TRUE(waitFor([&] { return lastMutedStateIs(userPage, "1"); })) << commands();
  runFromPalette(main, browser, L"静音或取消静音此网站");
  EXPECT_TRUE(waitFor([&] { return fileText(profileFile(L"muted-sites.json")).find(user) != std::string::npos; }))
      << commands();
  runFromPalette(main, browser, L"静音或取消静音此网站");
  EXPECT_TRUE(waitFor([&] { return fileText(profileFile(L"muted-sites.json")).find(user) == std::string::npos; }))
      << commands();
  Sleep(500);
  const std::vector<std::string> userStates = mutedStates(userPage);
  EXPECT_EQ(std::count(userStates.begin(), userStates.end(), "0"), 0) << "the user's mute was lifted";
  EXPECT_TRUE(lastMutedStateIs(userPage, "1"));

  // Disabling vell.popups in the manager switches the site mute off, leaves
  // the user's mute on and tells the engine to deny the stored notification rule.
  keys(main, {VK_CONTROL, 'T'});
  waitFor([&] { return IsWindowVisible(GetDlgItem(main, 1002)) != FALSE; });
  type(main, "vell://plugins/");
  const std::string manager = pageStarting(control, "vell://plugins/");
  ASSERT_FALSE(manager.empty()) << commands();
  const std::string beforeDisable = jsonMember(control.command("seq"), "seq");
  const std::string disabled = control.command("script-message " + manager +
                                               R"( vellPlugins {"op":"enable","id":"vell.popups","enabled":false})");
  EXPECT_NE(jsonMember(disabled, "reply").find("saved"), std::string::npos) << disabled;
  EXPECT_TRUE(waitFor([&] { return lastMutedStateIs(front, "0"); })) << commands();
  EXPECT_TRUE(lastMutedStateIs(userPage, "1"));
  const std::string denied = control.command("wait WKNotificationManagerProviderDidUpdateNotificationPolicy after=" +
                                             beforeDisable);
  EXPECT_EQ(jsonMember(denied, "line.origin"), automatic) << denied;
  EXPECT_EQ(jsonMember(denied, "line.allowed"), "false") << denied;

  DWORD code = 99;
  ASSERT_TRUE(browser.close(code));
  EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace vell
