// The responsive-viewport toolbar under Wine on a test host window with a
// stand-in engine window; the view operations it asks for are recorded.
#include "shell/viewport_toolbar.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_driver.h"
#include "shell/engine/web_view.h"
#include "shell/shell_state.h"
#include "shell_test_support.h"

namespace vell {
namespace {

// The recorders are plain functions without a fixture to write to, so the list is global and SetUp
// empties it for each test.
std::vector<std::string> gActions;

// Besides recording, this writes the size back into the toolbar's fields, so a later check of the
// preset sees the new size.
void recordSize(EngineView* view, std::uint32_t width, std::uint32_t height) {
  gActions.push_back("size " + std::to_string(width) + "x" + std::to_string(height));
  setViewportFields(view, width, height);
}
// The flag is kept on the view because the next setViewportStatus call chooses its texts by it.
void recordFit(EngineView* view, bool fit) {
  gActions.push_back(fit ? "fit on" : "fit off");
  view->viewportFit = fit ? 1 : 0;
}
void recordClose(EngineView*, bool refocus) { gActions.push_back(refocus ? "close refocus" : "close"); }

const ViewportActions kRecorded = {recordSize, recordFit, recordClose};

// Builds the nesting the toolbar works in: the engine window inside a host window inside the
// test's main window, with the view pointing at both. The recorders are attached before the
// toolbar is shown.
class ViewportToolbarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gActions.clear();
    shellState().palette = &kLightPalette;
    view_.neighbours = &neighbours_;
    hostWindow_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 900, 700,
                                  host_.window(), nullptr, GetModuleHandleW(nullptr), nullptr);
    engineWindow_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, hostWindow_, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
    view_.hostWindow = hostWindow_;
    view_.engineWindow = engineWindow_;
    ASSERT_TRUE(showResponsiveViewportDialog(&view_, hostWindow_, engineWindow_));
    toolbar_ = view_.responsiveViewport.dialog;
    ASSERT_NE(toolbar_, nullptr);
  }
  void TearDown() override {
    // This also runs after the test that has already destroyed the toolbar, so a second call has
    // to do no harm.
    destroyResponsiveViewportDialog(&view_);
  }
  HWND item(int id) const { return GetDlgItem(toolbar_, id); }
  // SendMessageW returns after the toolbar has handled the click, so gActions can be checked at
  // once.
  void click(int id) const {
    SendMessageW(toolbar_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(item(id)));
  }
  void fields(const wchar_t* width, const wchar_t* height) const {
    SetWindowTextW(item(kViewportWidthId), width);
    SetWindowTextW(item(kViewportHeightId), height);
  }
  std::wstring presetShown() const {
    HWND presets = item(kViewportPresetsId);
    const LRESULT index = SendMessageW(presets, CB_GETCURSEL, 0, 0);
    // CB_GETLBTEXT is given no buffer size, so a preset's text must fit in 63 characters and the
    // NUL. Without a selection the text stays empty.
    wchar_t text[64] = {};
    SendMessageW(presets, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text));
    return text;
  }

  testing::HostMainWindow host_;
  HWND hostWindow_ = nullptr;
  HWND engineWindow_ = nullptr;
  HWND toolbar_ = nullptr;
  EngineNeighbours neighbours_{.viewportActions = &kRecorded};  // the toolbar asks for nothing else
  EngineView view_ = {};
};

TEST_F(ViewportToolbarTest, AppliesOnlySizesInRangeAndMatchesPresets) {
  EXPECT_EQ(testing::textOf(toolbar_), L"响应式预览");
  EXPECT_EQ(testing::textOf(item(kViewportWidthId)), L"390");
  EXPECT_EQ(testing::textOf(item(kViewportHeightId)), L"640");
  // 390 by 640 matches no preset, so the list shows its entry for custom sizes.
  EXPECT_EQ(presetShown(), L"自定义");

  // 119 is one below the lowest width. The size is not applied, and a small window with the
  // toolbar's title appears instead.
  fields(L"119", L"800");
  click(kViewportApplyId);
  EXPECT_TRUE(gActions.empty());
  testing::pumpMessages(50);
  HWND toast = testing::findOwnWindow(L"#32770", L"响应式预览");
  ASSERT_NE(toast, nullptr);
  EXPECT_EQ(testing::textOf(toast), L"响应式预览");
  DestroyWindow(toast);

  // 120 is accepted where 119 was not, so the lower limit itself is in range.
  fields(L"120", L"2400");
  click(kViewportApplyId);
  EXPECT_EQ(gActions, std::vector<std::string>{"size 120x2400"});

  gActions.clear();
  // Rotating swaps 360 by 800 into 800 by 360, and recordSize puts that into the fields. The
  // preset still matches, so it is found in either orientation.
  setViewportFields(&view_, 360, 800);
  click(kViewportRotateId);
  EXPECT_EQ(gActions, std::vector<std::string>{"size 800x360"});
  EXPECT_EQ(presetShown(), L"紧凑手机 · 360 × 800");
  setViewportFields(&view_, 390, 640);
  EXPECT_EQ(presetShown(), L"自定义");

  // With fit on, the status carries the zoom and the button a tick. The click asks for the
  // opposite and recordFit clears the flag, so the same 75 percent is then left out of the text.
  view_.viewportFit = 1;
  setViewportStatus(&view_, 390, 640, 75);
  EXPECT_EQ(testing::textOf(item(kViewportStatusId)), L"视口 390 × 640 · 缩放 75%");
  EXPECT_EQ(testing::textOf(item(kViewportFitId)), L"✓ 适应窗口");
  click(kViewportFitId);
  EXPECT_EQ(gActions.back(), "fit off");
  setViewportStatus(&view_, 390, 640, 75);
  EXPECT_EQ(testing::textOf(item(kViewportStatusId)), L"视口 390 × 640");
  EXPECT_EQ(testing::textOf(item(kViewportFitId)), L"适应窗口");
  click(kViewportCloseId);
  EXPECT_EQ(gActions.back(), "close refocus");
}

TEST_F(ViewportToolbarTest, LaysOutByWidthPinsTheEngineWindowAndTakesKeys) {
  // The call returns the toolbar's height, which grows as the width shrinks: 37 at 900, 57 at 600
  // and 94 at 500.
  EXPECT_EQ(layoutResponsiveViewportDialog(&view_, 900), 37);
  EXPECT_EQ(layoutResponsiveViewportDialog(&view_, 600), 57);
  EXPECT_EQ(layoutResponsiveViewportDialog(&view_, 500), 94);
  EXPECT_EQ(testing::clientRectInParent(item(kViewportFitId)).left, 164);
  layoutResponsiveViewportDialog(&view_, 900);
  testing::pumpMessages(100);
  testing::writeScreenshot(toolbar_, L"viewport-toolbar.bmp");

  // The rectangle is 390 by 640, centred in 900 as (900 - 390) / 2 = 255, and starts below the 37
  // high toolbar. While it is set, a move of the engine window elsewhere ends up here.
  view_.responsiveViewport.viewportRect = {255, 37, 645, 677};
  MoveWindow(engineWindow_, 0, 0, 50, 50, TRUE);
  const RECT pinned = testing::clientRectInParent(engineWindow_);
  EXPECT_EQ(pinned.left, 255);
  EXPECT_EQ(pinned.top, 37);
  EXPECT_EQ(pinned.right, 645);
  EXPECT_EQ(pinned.bottom, 677);

  // The messages are handed over directly instead of through the queue; the target window and the
  // key decide whether the toolbar takes them.
  MSG enter = {item(kViewportWidthId), WM_KEYDOWN, VK_RETURN, 1, 0, {}};
  fields(L"400", L"700");
  EXPECT_TRUE(handleViewportKey(enter));
  EXPECT_EQ(gActions.back(), "size 400x700");
  // Enter in the preset list is not taken, unlike Enter in the width field.
  MSG presetEnter = {item(kViewportPresetsId), WM_KEYDOWN, VK_RETURN, 1, 0, {}};
  EXPECT_FALSE(handleViewportKey(presetEnter));
  MSG tab = {item(kViewportWidthId), WM_KEYDOWN, VK_TAB, 1, 0, {}};
  EXPECT_TRUE(handleViewportKey(tab));
  MSG escape = {item(kViewportHeightId), WM_KEYDOWN, VK_ESCAPE, 1, 0, {}};
  EXPECT_TRUE(handleViewportKey(escape));
  EXPECT_EQ(gActions.back(), "close refocus");
  // Escape aimed at a window outside the toolbar is left alone, so the rest of the program still
  // gets it.
  MSG elsewhere = {host_.window(), WM_KEYDOWN, VK_ESCAPE, 1, 0, {}};
  EXPECT_FALSE(handleViewportKey(elsewhere));

  destroyResponsiveViewportDialog(&view_);
  EXPECT_EQ(view_.responsiveViewport.dialog, nullptr);
  // toolbar_ still holds the old handle, which lets the test see that the window itself is gone
  // and not just the view's pointer to it.
  EXPECT_FALSE(IsWindow(toolbar_));
  MoveWindow(engineWindow_, 0, 0, 50, 50, TRUE);  // no longer pinned
  EXPECT_EQ(testing::clientRectInParent(engineWindow_).right, 50);
}

}  // namespace
}  // namespace vell
