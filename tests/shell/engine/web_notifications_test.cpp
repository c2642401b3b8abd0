// Web notifications in the test process, against the stand-in engine: the
// provider toasts an allowed origin's notification in the front page at most
// every 4,500 ms and reports every other one closed at once. A recording fake
// stands in for the toast and the stored decisions; a manual clock for tickMs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/engine/engine_loader.h"
#include "shell/engine/page_clients.h"
#include "shell/engine/page_services.h"
#include "shell/engine/web_notifications.h"
#include "shell/engine/web_view.h"
#include "shell/platform.h"
#include "tests/shell/engine/engine_service_stubs.h"
#include "tests/shell/engine/engine_test_base.h"
#include "tests/standin/engine_harness.h"

namespace vell {
namespace {

using standin::test::jsonMember;
using standin::test::LogLine;
using standin::test::readLog;

// The one origin that the fake below allows; a notification from elsewhere has to be refused.
constexpr const char* kOrigin = "http://127.0.0.1";

// Tests steer the provider through showWorks and storedDecisions, and read back what it did from
// shown, closes and decisionsAsked.
struct Toasts final : test::NoPageServices {
  std::vector<std::string> shown;  // origin | text
  int closes = 0;
  bool showWorks = true;
  bool showSiteNotification(const char* origin, const char* text) override {
    // Recorded before the answer, so an attempt counts in shown even when showWorks makes it fail.
    shown.push_back(std::string(origin) + "|" + text);
    return showWorks;
  }
  void closeSiteNotification() override { closes += 1; }
  // Only the origin decides; the page's number is disregarded, so a hidden page's notification is
  // not refused for lack of permission.
  bool notificationAllowedForPage(std::uint64_t, const char* origin) override { return std::string(origin) == kOrigin; }
  // Stored decisions: http://site<n>.test, every third one denied.
  std::uint32_t storedDecisions = 0;
  // Counts the calls, including one past the last decision that is answered with false.
  std::uint32_t decisionsAsked = 0;
  // The provider asks for index 0, 1, 2 and so on until the answer is false. Indexes 0, 3, 6 and
  // so on are denied, the others allowed.
  bool collectNotificationPermission(std::uint32_t index, char (&origin)[320], bool& allowed) override {
    decisionsAsked += 1;
    if (index >= storedDecisions) return false;
    std::snprintf(origin, sizeof origin, "http://site%u.test", index);
    allowed = index % 3 != 0;
    return true;
  }
};

// Ties the engine to the fakes through neighbours_ and keeps track of the views that a test makes,
// so that TearDown can destroy them while the engine still runs.
class WebNotificationsTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Shows the window without activating it, so a test run does not take the focus.
    ShowWindow(content_, SW_SHOWNA);
    loadPackagedEngine(neighbours_);
    // Without the manager no notification would reach the provider, and each test would fail
    // further on with a less clear message.
    ASSERT_TRUE(hasNotificationManager());
  }

  void TearDown() override {
    // Views go first, then the engine, then the base fixture. A test that destroys a view itself
    // must also take it out of views_, or it would be destroyed twice here.
    for (EngineView* view : views_) destroyWebView(view);
    shutdownWebEngine();
    EngineTest::TearDown();
  }

  // Answers the engine's page number, which differs in kind from the tab number passed in, or 0
  // when no view was made. The number is the newest page's, so it must be read before another view
  // is created.
  unsigned long long view(std::uint64_t tabId, bool show) {
    EngineView* made = createWebPageView(neighbours_, tabId);
    if (made == nullptr) return 0;
    views_.push_back(made);
    showWebView(made, show);
    return newestPageId();
  }
  std::string notify(unsigned long long page, const std::string& texts, bool persistent = false,
                     const char* origin = kOrigin) {
    // Sends the page number, 0 or 1 for persistent, the origin and the JSON texts, in that order.
    // The reply's id stays text, so it can be compared directly with the members in the engine's
    // log.
    const std::string reply = control().command("notify " + std::to_string(page) + (persistent ? " 1 " : " 0 ") +
                                                origin + " " + texts);
    EXPECT_EQ(jsonMember(reply, "ok"), "true") << reply;
    return jsonMember(reply, "id");
  }
  // Collects one member of each logged call of that name, in the order of the log, so a comparison
  // checks both the order and the number of calls.
  std::vector<std::string> engineCalls(const std::string& name, const std::string& member) {
    std::vector<std::string> found;
    for (const LogLine& line : calls(name)) found.push_back(line.member(member));
    return found;
  }

  // neighbours_ holds the addresses of the members above it. They are declared first, so they
  // exist before it and are destroyed after it.
  Toasts toasts_;
  ManualClock clock_{100000};
  test::NoDownloadRecords records_;
  test::NoViewEvents events_;
  EngineNeighbours neighbours_{&toasts_, &records_, &events_, &clock_, nullptr, &host_};
  std::vector<EngineView*> views_;
};

TEST_F(WebNotificationsTest, OneToastAtATimeAndEveryOtherNotificationClosedAtOnce) {
  const unsigned long long page = view(2, true);
  // In the raw string the tab and the newline are JSON escapes, so the command stays on one line.
  // The provider turns each of them into a space for the toast, which gives "a b c".
  const std::string first = notify(page, R"({"title":"a\tb\nc"})");
  EXPECT_EQ(toasts_.shown, (std::vector<std::string>{std::string(kOrigin) + "|a b c"}));
  EXPECT_EQ(engineCalls("WKNotificationManagerProviderDidShowNotification", "notification"),
            (std::vector<std::string>{first}));
  EXPECT_EQ(shownNotificationId(), std::stoull(first));

  // Only 1,000 of the 4,500 ms have passed, so the second notification is closed although its
  // origin is allowed.
  clock_.advance(1000);
  const std::string second = notify(page, R"({"title":"second"})");
  // Now 6,000 ms after the first toast, so the interval no longer explains a refusal: the next one
  // is persistent, and the one after it comes from an origin that is not allowed.
  clock_.advance(5000);
  const std::string persistent = notify(page, R"({"title":"kept"})", true);
  const std::string otherOrigin = notify(page, R"({"title":"t"})", false, "http://other.test");
  EXPECT_EQ(engineCalls("WKNotificationManagerProviderDidCloseNotifications", "notifications"),
            (std::vector<std::string>{second, persistent, otherOrigin}));
  EXPECT_EQ(toasts_.shown.size(), 1u);

  // The page closes the shown one: its toast goes.
  ASSERT_EQ(jsonMember(control().command("notify-cancel " + std::to_string(page) + " " + first), "ok"), "true");
  // The page cancelled the notification itself. The toast closes and the shown id returns to 0,
  // but no close is reported to the engine, as the count at the end shows.
  EXPECT_EQ(toasts_.closes, 1);
  EXPECT_EQ(shownNotificationId(), 0u);

  // Without a title the body becomes the toast's text. The clock still stands 6,000 ms after the
  // first toast, so the interval allows this one.
  const std::string bodyOnly = notify(page, R"({"body":"x"})");
  EXPECT_EQ(toasts_.shown.back(), std::string(kOrigin) + "|x");
  // The toast's close callback runs at every destruction: only one report.
  onSiteNotificationToastClosed();
  onSiteNotificationToastClosed();
  EXPECT_EQ(engineCalls("WKNotificationManagerProviderDidCloseNotifications", "notifications").back(), bodyOnly);
  // The second, the persistent, the other origin's and this one make four. The repeated callback
  // finds nothing shown and adds no fifth.
  EXPECT_EQ(engineCalls("WKNotificationManagerProviderDidCloseNotifications", "notifications").size(), 4u);
}

TEST_F(WebNotificationsTest, HiddenViewsAndRevokedOriginsGetNoToast) {
  const unsigned long long front = view(2, true);
  const unsigned long long hidden = view(3, false);
  // The origin is allowed and no toast has been shown yet, so the hidden view is the only reason
  // for closing this one.
  const std::string background = notify(hidden, R"({"title":"bg"})");
  EXPECT_TRUE(toasts_.shown.empty());
  EXPECT_EQ(engineCalls("WKNotificationManagerProviderDidCloseNotifications", "notifications"),
            (std::vector<std::string>{background}));

  // The clock has not moved since the hidden view's attempt, so a refused notification does not
  // start the 4,500 ms interval.
  notify(front, R"({"title":"t"})");
  ASSERT_EQ(toasts_.shown.size(), 1u);
  setNotificationPermission(neighbours_, kOrigin, 1);  // granting keeps the toast
  EXPECT_EQ(toasts_.closes, 0);
  // 2 denies the origin, and its toast must not outlive the permission.
  setNotificationPermission(neighbours_, kOrigin, 2);
  EXPECT_EQ(toasts_.closes, 1);
  // 0 forgets the decision. The engine hears of it through a different call, so the list of
  // updates holds only the grant and the denial.
  setNotificationPermission(neighbours_, kOrigin, 0);
  EXPECT_EQ(engineCalls("WKNotificationManagerProviderDidUpdateNotificationPolicy", "allowed"),
            (std::vector<std::string>{"true", "false"}));
  EXPECT_EQ(engineCalls("WKNotificationManagerProviderDidRemoveNotificationPolicies", "name").size(), 1u);

  // Past the interval again, so the failing toast is the only cause left. Its notification must be
  // reported closed, or the page would believe it to be on screen.
  clock_.advance(5000);
  toasts_.showWorks = false;
  const std::string unshown = notify(front, R"({"title":"t"})");
  EXPECT_EQ(engineCalls("WKNotificationManagerProviderDidCloseNotifications", "notifications").back(), unshown);
}

// A page's new content process asks the stored decisions: of 70, the
// first 64 reach the engine, as booleans.
TEST_F(WebNotificationsTest, APageLoadAsksTheFirst64StoredDecisions) {
  // Six more than the limit, so the cut can be told apart from a list that simply ends.
  toasts_.storedDecisions = 70;
  EngineView* made = createWebPageView(neighbours_, 2);
  ASSERT_NE(made, nullptr);
  views_.push_back(made);
  ASSERT_TRUE(loadUrl(made, standin::test::fixtureUrl("/page/initial").c_str()));
  const LogLine* received = nullptr;
  // received points into this vector, so it lives outside the lambda. Each poll reads the log
  // afresh and sets both together, which keeps the pointer from referring to an older reading.
  std::vector<LogLine> lines;
  ASSERT_TRUE(standin::test::pumpUntil([&] {
    lines = readLog(files_.logPath);
    received = standin::test::findLine(lines, "event", "notificationPermissionsReceived");
    return received != nullptr;
  }));
  EXPECT_EQ(received->member("count"), "64");
  EXPECT_EQ(received->member("allowed"), "42");  // 0..63 less the 22 multiples of 3
  // Exactly 64 calls: the provider stops at its limit and does not ask for a 65th decision that it
  // could not pass on.
  EXPECT_EQ(toasts_.decisionsAsked, 64u);
  // A space at both ends lets the first and the last origin be searched for in the same way as
  // those in between, as whole entries.
  const std::string origins = " " + received->member("origins") + " ";
  EXPECT_NE(origins.find(" http://site0.test=0 "), std::string::npos) << origins;
  EXPECT_NE(origins.find(" http://site1.test=1 "), std::string::npos) << origins;
  // 63 is a multiple of 3, so the last one passed on is a denied one.
  EXPECT_NE(origins.find(" http://site63.test=0 "), std::string::npos) << origins;
  EXPECT_EQ(origins.find("site64"), std::string::npos) << origins;

  // No stored decision: an empty dictionary.
  toasts_.storedDecisions = 0;
  EngineView* second = createWebPageView(neighbours_, 3);
  ASSERT_NE(second, nullptr);
  views_.push_back(second);
  ASSERT_TRUE(loadUrl(second, standin::test::fixtureUrl("/page/second").c_str()));
  // The log still holds the first page's line, so the wait is for a second one, and only that one
  // must have a count of 0.
  ASSERT_TRUE(standin::test::pumpUntil([&] {
    std::size_t count = 0;
    for (const LogLine& line : readLog(files_.logPath)) {
      if (line.kind == "event" && line.name == "notificationPermissionsReceived") {
        count += 1;
        if (count == 2) {
          EXPECT_EQ(line.member("count"), "0");
        }
      }
    }
    return count == 2;
  }));
}

// The page goes: the engine destroys its notifications, and the shown one's toast closes.
TEST_F(WebNotificationsTest, APageThatGoesTakesItsShownNotificationAlong) {
  const unsigned long long page = view(2, true);
  const std::string shown = notify(page, R"({"title":"t"})");
  ASSERT_EQ(shownNotificationId(), std::stoull(shown));
  destroyWebView(views_.back());
  // The view is already destroyed, and TearDown would destroy it again if it stayed in the list.
  views_.pop_back();
  // The provider must let go of the id together with the toast: an id left behind would stand for
  // a notification that no longer exists.
  EXPECT_EQ(shownNotificationId(), 0u);
  EXPECT_EQ(toasts_.closes, 1);
  bool destroyed = false;
  for (const LogLine& line : readLog(files_.logPath)) {
    // Looks for this notification's own id, since the destruction of some other one would prove
    // nothing here.
    destroyed = destroyed || (line.name == "notificationDidDestroy" && line.member("id") == shown);
  }
  EXPECT_TRUE(destroyed);
}

}  // namespace
}  // namespace vell
