// The find bar under Wine, over a stand-in content window placed as the main
// window's layout places it; its searches and close requests are recorded
// by the test's wiring.
#include "shell/find_bar.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_driver.h"
#include "shell/chrome_palette.h"
#include "shell/main_layout.h"
#include "shell/shell_state.h"
#include "shell_test_support.h"
#include "test_wiring.h"

namespace vell {
namespace {

// Drives the bar with window messages and key messages, then reads back its child windows, the
// recorded calls and the pixels on screen. The fixture creates a host window with one content
// child and publishes that child and a palette in shellState(), from which the bar gets its place
// and colours. Typing leads to a delayed search, so a test has to pump messages until the delay
// has run out before calls_ can show it. TearDown destroys the bar and clears the shared content
// handle while the host and the wiring still exist.
class FindBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shellState().palette = &kLightPalette;
    MainLayoutInput input;
    input.clientWidth = 1120;
    input.clientHeight = 760;
    const PixelRect content = computeMainLayout(input).content;
    // The bar is a sibling of this child and lies over it; WS_CLIPSIBLINGS keeps the child from
    // painting across the bar.
    content_ =
        CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, content.left, content.top,
                        content.width, content.height, host_.window(), nullptr, GetModuleHandleW(nullptr), nullptr);
    shellState().contentWindow = content_;
  }
  void TearDown() override {
    HWND bar = FindWindowExW(host_.window(), nullptr, kFindBarClassName, nullptr);
    if (bar != nullptr) DestroyWindow(bar);
    shellState().contentWindow = nullptr;
  }
  // Looked up afresh on each call, by class among the host's children. Hidden windows are found
  // too, so this still returns the bar after hideFindBar().
  HWND bar() const { return FindWindowExW(host_.window(), nullptr, kFindBarClassName, nullptr); }
  HWND item(int id) const { return GetDlgItem(bar(), id); }
  // Hands the message straight to handleFindBarKey(), with no message loop between, and expects it
  // to be consumed. Keys the bar must leave alone are tested without this helper.
  static void keyDown(HWND target, WPARAM key) {
    MSG message = {target, WM_KEYDOWN, key, 1, 0, {}};
    EXPECT_TRUE(handleFindBarKey(message));
  }

  // The bar's searches and close requests, recorded.
  testing::TestWiring wiring_;
  // Bound to a member of wiring_, so it has to be declared after it.
  std::vector<std::string>& calls_ = wiring_.calls;
  testing::HostMainWindow host_;
  HWND content_ = nullptr;
};

TEST_F(FindBarTest, PlacesItselfAndSearchesOnceAfterTyping) {
  ASSERT_TRUE(showFindBar(wiring_));
  testing::pumpMessages(50);
  ASSERT_NE(bar(), nullptr);
  EXPECT_EQ(testing::textOf(bar()), L"页内查找");
  EXPECT_TRUE(IsWindowVisible(bar()));
  const RECT barRect = testing::clientRectInParent(bar());
  RECT content = testing::clientRectInParent(content_);
  EXPECT_EQ(barRect.right, content.right - 10);
  EXPECT_EQ(barRect.top, content.top + 8);
  EXPECT_EQ(barRect.right - barRect.left, 386);
  EXPECT_EQ(barRect.bottom - barRect.top, 48);
  const RECT edit = testing::clientRectInParent(item(kFindEditId));
  EXPECT_EQ(edit.left, 10);
  EXPECT_EQ(edit.top, 14);
  EXPECT_EQ(edit.right - edit.left, 177);
  EXPECT_EQ(edit.bottom - edit.top, 20);
  EXPECT_EQ(testing::clientRectInParent(item(kFindPreviousId)).left, 265);
  EXPECT_EQ(testing::clientRectInParent(item(kFindNextId)).left, 306);
  EXPECT_EQ(testing::clientRectInParent(item(kFindCloseId)).left, 347);
  EXPECT_FALSE(IsWindowEnabled(item(kFindPreviousId)));
  EXPECT_FALSE(IsWindowEnabled(item(kFindNextId)));
  EXPECT_EQ(GetFocus(), item(kFindEditId));

  // Three changes with no messages pumped between them: the buttons react at once, but only the
  // last text is searched for, and only once, when the delay ends.
  for (const wchar_t* text : {L"a", L"ab", L"abc"}) SetWindowTextW(item(kFindEditId), text);
  EXPECT_TRUE(IsWindowEnabled(item(kFindNextId)));
  testing::pumpMessages(400);
  EXPECT_EQ(calls_, std::vector<std::string>{"relayFindText abc forward"});

  // A late count for an earlier text changes nothing; the current one shows.
  setFindMatchCount("ab", 5);
  EXPECT_EQ(testing::textOf(item(kFindCountId)), L"");
  // Large counts are capped in the label, so 1500 reads as 999+, and zero has a wording of its
  // own.
  setFindMatchCount("abc", 1500);
  EXPECT_EQ(testing::textOf(item(kFindCountId)), L"999+ 项");
  setFindMatchCount("abc", 0);
  EXPECT_EQ(testing::textOf(item(kFindCountId)), L"无匹配");
  testing::pumpMessages(100);
  testing::writeScreenshot(bar(), L"find-bar.bmp");

  calls_.clear();
  // Return and the Previous button search at once; no messages are pumped before the calls are
  // compared.
  keyDown(item(kFindEditId), VK_RETURN);
  SendMessageW(bar(), WM_COMMAND, MAKEWPARAM(kFindPreviousId, BN_CLICKED), 0);
  EXPECT_EQ(calls_, (std::vector<std::string>{"relayFindText abc forward", "relayFindText abc back"}));

  calls_.clear();
  // Emptying the field disables the buttons and clears the count immediately. The delayed search
  // still goes out, with an empty text, hence the two spaces in the expected call.
  SetWindowTextW(item(kFindEditId), L"");
  EXPECT_FALSE(IsWindowEnabled(item(kFindPreviousId)));
  EXPECT_EQ(testing::textOf(item(kFindCountId)), L"");
  testing::pumpMessages(300);
  EXPECT_EQ(calls_, std::vector<std::string>{"relayFindText  forward"});
}

TEST_F(FindBarTest, KeysCloseAndMoveAndHidingEmptiesTheBar) {
  ASSERT_TRUE(showFindBar(wiring_));
  SetWindowTextW(item(kFindEditId), L"x");
  keyDown(item(kFindEditId), VK_TAB);
  EXPECT_EQ(GetFocus(), item(kFindPreviousId));
  keyDown(item(kFindPreviousId), VK_ESCAPE);
  EXPECT_EQ(calls_.back(), "closeFindBar refocus");
  MSG other = {item(kFindEditId), WM_KEYDOWN, 'A', 1, 0, {}};
  EXPECT_FALSE(handleFindBarKey(other));

  calls_.clear();
  // The result tells whether the focus was in the bar, not whether the bar was hidden. Escape
  // above only asked the wiring to close, so the bar was still showing here.
  EXPECT_TRUE(hideFindBar());  // the focus was inside
  EXPECT_FALSE(IsWindowVisible(bar()));
  EXPECT_EQ(testing::textOf(item(kFindEditId)), L"");
  EXPECT_FALSE(IsWindowEnabled(item(kFindNextId)));
  EXPECT_FALSE(hideFindBar());
  // The search for "x" was still waiting when the bar was hidden. Pumping past the delay shows
  // that hiding drops it and that emptying the field starts no new one.
  testing::pumpMessages(300);
  EXPECT_TRUE(calls_.empty());
  MSG escape = {item(kFindEditId), WM_KEYDOWN, VK_ESCAPE, 1, 0, {}};
  EXPECT_FALSE(handleFindBarKey(escape));  // hidden: not the bar's key
  // The count's text equals the emptied field, so it is not a late one, yet an empty text shows no
  // count.
  setFindMatchCount("", 3);
  EXPECT_EQ(testing::textOf(item(kFindCountId)), L"");

  // Shown again, the same window.
  HWND first = bar();
  ASSERT_TRUE(showFindBar(wiring_));
  EXPECT_EQ(bar(), first);
}

// The screen's pixel at a client point of the window, once it shows
// `expected` (messages pumped between reads, bounded); the last one seen otherwise.
COLORREF shownAt(HWND window, POINT point, COLORREF expected) {
  ClientToScreen(window, &point);
  COLORREF seen = CLR_INVALID;
  // The first read comes after a pump of 0 ms and the other 99 after 50 ms each, so a colour that
  // never appears costs about five seconds.
  for (int i = 0; i < 100 && seen != expected; ++i) {
    testing::pumpMessages(i == 0 ? 0 : 50);
    seen = testing::screenPixel(point.x, point.y);
  }
  return seen;
}

TEST_F(FindBarTest, ANarrowContentAreaLeavesTheBarInPlaceInTheThemesColours) {
  ASSERT_TRUE(showFindBar(wiring_));
  const RECT placed = testing::clientRectInParent(bar());
  // 229 pixels leave no room for the narrowest bar.
  const RECT content = testing::clientRectInParent(content_);
  // The right edge stays where it was and the left one moves in. The bar starts 396 pixels (386 +
  // 10) left of that edge, so it now reaches 167 pixels beyond the narrowed area.
  MoveWindow(content_, content.right - 229, content.top, 229, content.bottom - content.top, TRUE);
  const POINT surface = {4, 4};
  const RECT edit = testing::clientRectInParent(item(kFindEditId));
  const POINT box = {edit.right - edit.left - 4, (edit.bottom - edit.top) / 2};
  // SetUp chose the light palette, so each turn changes the colours and a pixel left from the turn
  // before cannot pass. Ending on dark gives the screenshot its theme.
  for (const ChromePalette* palette : {&kDarkPalette, &kLightPalette, &kDarkPalette}) {
    shellState().palette = palette;
    layoutFindBar();
    const RECT now = testing::clientRectInParent(bar());
    EXPECT_TRUE(EqualRect(&now, &placed));
    const COLORREF surfaceColour = gdiColour((*palette)[PaletteColour::RaisedSurface]);
    const COLORREF boxColour = gdiColour((*palette)[PaletteColour::ControlFill]);
    EXPECT_EQ(shownAt(bar(), surface, surfaceColour), surfaceColour);
    EXPECT_EQ(shownAt(item(kFindEditId), box, boxColour), boxColour);
  }
  testing::writeScreenshot(bar(), L"find-bar-narrow-dark.bmp");
}

}  // namespace
}  // namespace vell
