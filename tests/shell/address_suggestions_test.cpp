// The address suggestions pop-up under Wine, under a stand-in address box
// of the test's main window; the rows come from a recorded source.
#include "shell/address_suggestions.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dialog_driver.h"
#include "shell/shell_state.h"
#include "shell_test_support.h"
#include "test_wiring.h"

namespace vell {
namespace {

// Records each query it is asked, so a test can prove that no query was made, and answers with the
// same three rows whatever the text. The second row has no title, which brings out the
// address-only form in the list.
class FakeSuggestions final : public SuggestionSource {
 public:
  std::vector<std::string> queries;
  std::size_t collectAddressSuggestions(const char* text, SuggestionRow* rows, std::size_t capacity) override {
    queries.emplace_back(text);
    const char* const entries[3][2] = {{"Vell fixture initial", "http://127.0.0.1:8000/page/initial"},
                                       {"", "http://127.0.0.1:8000/page/second"},
                                       {"Third", "http://127.0.0.1:8000/third"}};
    std::size_t written = 0;
    // Stops at the caller's capacity as well as at three, since rows has room for no more than
    // that.
    for (; written < 3 && written < capacity; ++written) {
      std::snprintf(rows[written].title, sizeof rows[written].title, "%s", entries[written][0]);
      std::snprintf(rows[written].address, sizeof rows[written].address, "%s", entries[written][1]);
      rows[written].fromBookmarks = written == 0 ? 1 : 0;
    }
    return written;
  }
};

class SuggestionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shellState().palette = &kLightPalette;
    shellState().privateWindow = 0;
    SetEnvironmentVariableW(L"VELL_TEST_CORE_LOG", log_.c_str());
    wiring_.suggestions = &source_;
    // The pop-up's expected place follows from these numbers: the box starts at 415 and ends at 9
    // + 28 = 37, and the pop-up is expected at left 415 and top 41, four pixels below it.
    box_ = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 415, 9, 478, 28, host_.window(),
                           nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(box_, EM_SETLIMITTEXT, 4095, 0);
    SetForegroundWindow(host_.window());
    SetFocus(box_);
  }
  void TearDown() override {
    // Done here because the members, among them the host window and the source, are destroyed only
    // after TearDown.
    hideAddressSuggestions();
    // The shell state is shared by the whole process, so a private window left set would silence
    // the queries of later tests.
    shellState().privateWindow = 0;
    SetEnvironmentVariableW(L"VELL_TEST_CORE_LOG", nullptr);
  }
  void typeAndQuery(const std::wstring& text) {
    SetWindowTextW(box_, text.c_str());
    // Queues the query as typing would, then runs it directly instead of waiting for the timer.
    queueSuggestionQuery(box_);
    refreshAddressSuggestions(wiring_);
  }
  HWND popup() const { return testing::findOwnWindow(kSuggestionsClassName); }
  std::string commands() const {
    std::string text;
    testing::readFile(log_, text);
    return text;
  }

  // The order of these members matters: host_ takes the address of wiring_, and log_ is a path
  // inside folder_.
  testing::TestWiring wiring_;
  testing::HostMainWindow host_{&wiring_};
  testing::TemporaryFolder folder_;
  std::wstring log_ = folder_.join(L"core.log");
  FakeSuggestions source_;
  HWND box_ = nullptr;
};

TEST_F(SuggestionsTest, RowsUnderTheBoxAndKeysThatChooseOne) {
  typeAndQuery(L"vell");
  EXPECT_EQ(source_.queries, std::vector<std::string>{"vell"});
  HWND shown = popup();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(testing::textOf(shown), L"地址栏建议");
  const RECT rect = testing::screenRectOf(shown);
  EXPECT_EQ(rect.left, 415);
  EXPECT_EQ(rect.top, 41);
  EXPECT_EQ(rect.right - rect.left, 480);
  EXPECT_EQ(rect.bottom - rect.top, 140);
  HWND list = FindWindowExW(shown, nullptr, L"ListBox", nullptr);
  ASSERT_NE(list, nullptr);
  wchar_t first[512] = {};
  SendMessageW(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(first));
  EXPECT_STREQ(first, L"Vell fixture initial — http://127.0.0.1:8000/page/initial");
  wchar_t second[512] = {};
  SendMessageW(list, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(second));
  EXPECT_STREQ(second, L"http://127.0.0.1:8000/page/second");
  // The pop-up must take neither the focus nor the foreground, or typing in the box would stop
  // when it appears.
  EXPECT_EQ(GetFocus(), box_);
  EXPECT_NE(GetForegroundWindow(), shown);
  testing::pumpMessages(100);
  testing::writeScreenshot(shown, L"address-suggestions.bmp");

  EXPECT_FALSE(handleSuggestionKey(box_, VK_RETURN));  // no selection: the box navigates itself
  // Down selects the first row, which gives Return something to run; the log then holds that row's
  // address.
  EXPECT_TRUE(handleSuggestionKey(box_, VK_DOWN));
  EXPECT_TRUE(handleSuggestionKey(box_, VK_RETURN));
  EXPECT_FALSE(IsWindowVisible(shown));
  EXPECT_NE(commands().find("runBrowserCommand\t7\t0\thttp://127.0.0.1:8000/page/initial\n"), std::string::npos)
      << commands();

  // The same text again: a pop-up closed by a choice must come back for an unchanged query.
  typeAndQuery(L"vell");
  EXPECT_TRUE(IsWindowVisible(popup()));
  EXPECT_TRUE(handleSuggestionKey(box_, VK_ESCAPE));
  EXPECT_FALSE(IsWindowVisible(shown));
  // With the pop-up hidden the key is left to the box.
  EXPECT_FALSE(handleSuggestionKey(box_, VK_DOWN));
}

TEST_F(SuggestionsTest, NoQueryForLongTextsOrAPrivateWindow) {
  // 256 characters is the longest text that is looked up; with 257 the source is not asked at all.
  typeAndQuery(std::wstring(257, L'a'));
  EXPECT_TRUE(source_.queries.empty());
  typeAndQuery(std::wstring(256, L'a'));
  EXPECT_EQ(source_.queries.size(), 1u);
  hideAddressSuggestions();
  shellState().privateWindow = 1;
  typeAndQuery(L"vell");
  // Still the one query from the 256-character text: the private window added none.
  EXPECT_EQ(source_.queries.size(), 1u);
  shellState().privateWindow = 0;
  // The query waits for a pause of 140 ms in typing: the main window's timer 5.
  SetWindowTextW(box_, L"ve");
  queueSuggestionQuery(box_);
  MSG message = {};
  bool timerSeen = false;
  // Up to 100 waits of 10 ms give the 140 ms timer about a second. The message is taken off the
  // queue and not dispatched, so the query itself does not run; other timers' messages are passed
  // over.
  for (int i = 0; i < 100 && !timerSeen; ++i) {
    Sleep(10);
    timerSeen = PeekMessageW(&message, host_.window(), WM_TIMER, WM_TIMER, PM_REMOVE) &&
                message.wParam == kSuggestionQueryTimerId;
  }
  EXPECT_TRUE(timerSeen);
}

}  // namespace
}  // namespace vell
