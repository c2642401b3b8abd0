// Media control of tabs: listing, direct actions, page actions and their answers.
#include <gtest/gtest.h>

#include "core/media_tabs.h"
#include "core/pending_work.h"
#include "tests/core/tab_ops_fixture.h"

namespace vell::test {
namespace {

// These are the answers a page gives to a media action; applyMediaResult turns each status word
// into a P value and, for pause and resume, into the paused flag.
constexpr std::string_view kPaused = R"({"status":"paused"})";
constexpr std::string_view kResumed = R"({"status":"resumed"})";
constexpr std::string_view kPartial = R"({"status":"partial"})";
constexpr std::string_view kUnavailable = R"({"status":"unavailable"})";
constexpr std::string_view kSeeked = R"({"status":"seeked"})";

using C = MediaControlResult;
using P = MediaPlaybackResult;
// The other action numbers appear as plain digits in the last test, where 1 mutes the tab, 2
// unmutes it and 0 switches to it.
constexpr std::uint32_t kPause = 3, kResume = 4, kSeekForward = 6;

// Two tabs take part: playing_, the target with media bits set, and page_, the internal page the
// actions come from. page_ is opened last and stays the active tab, which control() depends on,
// because a caller that is not the media page in the active tab is refused.
class MediaTabsTest : public TabOpsTest {
 protected:
  MediaTabsTest() {
    addPlugin("vell.media", {Permission::MediaControl});
    playing_ = liveTab("https://media.test/watch", "Song");
    tab(playing_).view->mediaBits = 1;
    page_ = liveTab("https://media-page.test/");
    tab(page_).internalPage = 1;
  }
  // Sends an action from page_ to playing_ with the target's current navigation counter. A
  // counterOffset of 1 names the page before the current one, which makes the request stale.
  MediaControlResult control(std::uint32_t action, std::uint64_t counterOffset = 0) {
    const TabSlot& target = tab(playing_);
    return controlTabMedia(*core, tab(page_).tabId, "vell.media", target.tabId,
                           target.navigationCounter - counterOffset, action);
  }
  MediaControlRequest& media() { return tab(playing_).mediaControl; }
  // Answers with the request id the tab holds now, so the answer fits the latest action. Tests of
  // late or foreign answers call applyMediaResult themselves.
  void answer(std::string_view text) { applyMediaResult(*core, tab(playing_).tabId, media().requestId, text); }
  // Offers room for 13 rows, then shrinks the vector to the number that was filled in, so its size
  // is the number of tabs listed.
  std::vector<MediaTabRow> list() {
    std::vector<MediaTabRow> rows(13);
    rows.resize(listMediaTabs(*core, 0, rows.data(), rows.size()));
    return rows;
  }

  std::uint64_t playing_;
  std::uint64_t page_;
};

TEST_F(MediaTabsTest, PausingAndResumingFollowTheAnswers) {
  // Media bits alone do not allow a resume: the tab must first have been paused through a control
  // action.
  ASSERT_EQ(control(kResume), C::Unavailable);  // not paused by a control action
  ASSERT_EQ(control(kPause), C::Pending);
  EXPECT_EQ(engine.mediaMessages.back(), std::to_string(tab(playing_).tabId) + " 1 pause");
  // One request per tab can be open at a time. Until the pause is answered or dropped, a further
  // page action gets Busy and does not replace it.
  EXPECT_EQ(control(kSeekForward), C::Busy);
  answer(kPaused);
  EXPECT_EQ(media().lastResult, static_cast<std::uint32_t>(P::Paused));
  EXPECT_TRUE(media().paused);
  // A paused page no longer reports playing media. The row below still shows 1, the bits
  // remembered from before the pause, because otherwise the tab would vanish from the list and
  // could not be resumed there.
  tab(playing_).view->mediaBits = 0;
  std::vector<MediaTabRow> rows = list();
  ASSERT_EQ(rows.size(), 1u);  // listed while paused, with the bits it had
  EXPECT_EQ(rows[0].paused, 1);
  EXPECT_EQ(rows[0].mediaBits, 1u);
  EXPECT_EQ(std::string(rows[0].origin), "https://media.test");
  EXPECT_EQ(std::string(rows[0].title), "Song");

  ASSERT_EQ(control(kResume), C::Pending);
  answer(kUnavailable);
  EXPECT_FALSE(media().paused);  // a resume answered "unavailable" clears it
  EXPECT_EQ(media().lastResult, static_cast<std::uint32_t>(P::Unavailable));
}

// The answer ends the request and is recorded as the last result, but the paused flag needs a full
// "paused".
TEST_F(MediaTabsTest, APartialPauseDoesNotCountAsPaused) {
  ASSERT_EQ(control(kPause), C::Pending);
  answer(kPartial);
  EXPECT_FALSE(media().paused);
  EXPECT_EQ(media().lastResult, static_cast<std::uint32_t>(P::Partial));
}

TEST_F(MediaTabsTest, TheResumeGraceLetsAPauseThroughForTwoAndAHalfSeconds) {
  ASSERT_EQ(control(kPause), C::Pending);
  answer(kPaused);
  // With the bits at 0 nothing is reported as playing from here on, so a later pause can get
  // through only because of the recent resume.
  tab(playing_).view->mediaBits = 0;
  ASSERT_EQ(control(kResume), C::Pending);
  answer(kResumed);
  // After 2000 ms the grace of 2500 ms still holds. The second resume starts a new one, and at
  // exactly 2500 ms after it the pause is refused, so the end point is already outside.
  clock.advance(2000);
  ASSERT_EQ(control(kPause), C::Pending);
  answer(kPaused);
  ASSERT_EQ(control(kResume), C::Pending);
  answer(kResumed);
  clock.advance(2500);
  EXPECT_EQ(control(kPause), C::Unavailable);
}

TEST_F(MediaTabsTest, StaleRequestsAndLateAnswersAreDropped) {
  EXPECT_EQ(control(kPause, 1), C::Unavailable);  // an older navigation counter
  ASSERT_EQ(control(kPause), C::Pending);
  const std::uint64_t requestId = media().requestId;
  // An answer with a foreign request id leaves the open request waiting.
  applyMediaResult(*core, tab(playing_).tabId, requestId + 1, kPaused);
  EXPECT_TRUE(media().pending);
  // A new navigation drops the open request. The answer that follows carries the right id but
  // belongs to the page that was left, so neither the paused flag nor the last result may change.
  event(TabEventKind::NavigationStarted, tab(playing_).tabId);
  EXPECT_FALSE(media().pending);
  applyMediaResult(*core, tab(playing_).tabId, requestId, kPaused);
  EXPECT_FALSE(media().paused);
  EXPECT_EQ(media().lastResult, static_cast<std::uint32_t>(P::Idle));
}

TEST_F(MediaTabsTest, UnansweredActionsExpire) {
  struct Case {
    std::uint32_t action;
    P expected;
  };
  // A request lives 4500 ms: at 4499 it is still pending, one millisecond later it has expired.
  // The action decides the recorded result, Failed for a pause and SeekFailed for a seek.
  for (const Case& c : {Case{kPause, P::Failed}, Case{kSeekForward, P::SeekFailed}}) {
    ASSERT_EQ(control(c.action), C::Pending);
    clock.advance(4499);
    expireMediaRequests(*core, clock.tickMs());
    EXPECT_TRUE(media().pending);
    clock.advance(1);
    expireMediaRequests(*core, clock.tickMs());
    EXPECT_FALSE(media().pending);
    EXPECT_EQ(media().lastResult, static_cast<std::uint32_t>(c.expected));
  }
  // Expiry frees the tab for a new request, which would otherwise be answered with Busy.
  ASSERT_EQ(control(kSeekForward), C::Pending);
  answer(kSeeked);
  EXPECT_EQ(media().lastResult, static_cast<std::uint32_t>(P::Seeked));
}

TEST_F(MediaTabsTest, APrivateWindowListsNothingAndRefusesEveryAction) {
  // The tab is listed before the window turns private, which shows that the empty list below comes
  // from the private window and not from the fixture.
  ASSERT_EQ(list().size(), 1u);
  window.privateWindow = true;
  EXPECT_TRUE(list().empty());
  for (std::uint32_t action = 0; action < kMediaActionCount; ++action) {
    EXPECT_EQ(control(action), C::Unavailable) << action;
  }
}

TEST_F(MediaTabsTest, DirectActionsAndCallers) {
  // Direct actions are applied at once and wait for no answer. The mute has to reach both the slot
  // and the engine's view.
  EXPECT_EQ(control(1), C::Applied);
  EXPECT_TRUE(tab(playing_).muted);
  EXPECT_TRUE(tab(playing_).view->muted);
  EXPECT_EQ(control(2), C::Applied);
  EXPECT_FALSE(tab(playing_).view->muted);
  EXPECT_EQ(control(7), C::Unavailable);
  EXPECT_EQ(controlTabMedia(*core, tab(playing_).tabId, "vell.media", tab(playing_).tabId,
                            tab(playing_).navigationCounter, 1),
            C::Unavailable);  // not from the media page in the active tab
  // When the engine does not take the message, no request may stay open, or the tab would answer
  // Busy until the expiry.
  engine.refuseMediaMessages = true;
  EXPECT_EQ(control(kPause), C::Unavailable);
  EXPECT_FALSE(media().pending);
  // Switching to the playing tab comes last, because page_ is then no longer active and could not
  // send further actions.
  EXPECT_EQ(control(0), C::Applied);
  EXPECT_EQ(core->tabs.activeIndex, playing_);
}

}  // namespace
}  // namespace vell::test
