// The message dialogs and toasts under Wine: modal dialogs are driven from a
// second thread (reading their controls, posting commands and keys) and
// from thread timers that fire inside their modal loops.
#include "shell/message_dialog.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "dialog_driver.h"
#include "shell/shell_state.h"
#include "shell_test_support.h"

namespace vell {
namespace {

using testing::ScriptThread;

// Opens the shell's dialogs and toasts for real and checks their texts, geometry, colours and
// return codes. A modal dialog blocks the test's thread, so a script on a second thread waits for
// it, copies what it reads into locals of the test and only then sends the key or click that
// closes it. Info windows and toasts do not block: the test's own thread pumps messages so that
// they can paint and time out. The expected colours depend on the light palette, which is set
// before each test.
constexpr COLORREF rgb(unsigned value) { return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF); }

// The focus window of the test's own (user-interface) thread, seen from another thread.
HWND focusOf(DWORD thread) {
  GUITHREADINFO info = {};
  // GetGUIThreadInfo fails unless the structure states its own size.
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
}

int width(const RECT& rect) { return rect.right - rect.left; }
int height(const RECT& rect) { return rect.bottom - rect.top; }

std::wstring clipboardText() {
  std::wstring text;
  // Fails while another window holds the clipboard open; the caller then sees an empty string.
  if (!OpenClipboard(nullptr)) return text;
  // The handle stays the clipboard's property, so the text is copied while locked and the handle
  // is not freed.
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* units = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = units;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

class MessageDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { shellState().palette = &kLightPalette; }
  testing::HostMainWindow host_;
  // Taken on the test's thread, so that a script can ask for this thread's focus instead of its
  // own.
  const DWORD uiThread_ = GetCurrentThreadId();
};

TEST_F(MessageDialogTest, ConfirmationCancelsOnEnterAndContinuesOnlyByItsButton) {
  std::wstring text;
  RECT window = {};
  RECT cancel = {};
  RECT proceed = {};
  std::wstring cancelText;
  std::wstring continueText;
  COLORREF cancelPixel = 0;
  COLORREF continuePixel = 0;
  bool enterWentToCancel = false;
  // This and the next two start at values the test does not expect, so results that were never
  // filled in cannot pass.
  bool nestedConfirm = true;
  int nestedCode = 0;
  bool answer = true;
  {
    ScriptThread script([&] {
      HWND dialog = testing::waitForOwnWindow(L"#32770", L"确认");
      if (dialog == nullptr) return;
      // Requests made while the confirmation is open.
      host_.runOnWindowThread([&] {
        nestedConfirm = showConfirmDialog("又一个", "b");
        nestedCode = runModalDialog(DialogMode::Message, "x", "y");
      });
      Sleep(500);  // painted
      text = testing::textOf(GetDlgItem(dialog, kDialogTextBoxId));
      window = testing::screenRectOf(dialog);
      cancel = testing::clientRectInParent(GetDlgItem(dialog, kDialogCancelButtonId));
      proceed = testing::clientRectInParent(GetDlgItem(dialog, kDialogContinueButtonId));
      cancelText = testing::textOf(GetDlgItem(dialog, kDialogCancelButtonId));
      continueText = testing::textOf(GetDlgItem(dialog, kDialogContinueButtonId));
      // Half of the button's height of 34 is 17, and 8 pixels from the left edge keeps the sample
      // clear of the centred caption. Adding client positions to the window's corner presumes that
      // the client area starts there.
      cancelPixel = testing::screenPixel(window.left + cancel.left + 8, window.top + cancel.top + 17);
      continuePixel = testing::screenPixel(window.left + proceed.left + 8, window.top + proceed.top + 17);
      testing::writeScreenshot(dialog, L"confirm-dialog.bmp");
      HWND focus = focusOf(uiThread_);
      enterWentToCancel = focus == GetDlgItem(dialog, kDialogCancelButtonId);
      // Comes last, since it ends the dialog and with it the controls read above.
      testing::postKey(focus, VK_RETURN);
    });
    answer = showConfirmDialog("确认", "a\nb");
  }
  EXPECT_FALSE(answer);
  EXPECT_FALSE(nestedConfirm);
  EXPECT_EQ(nestedCode, 2);
  EXPECT_TRUE(enterWentToCancel);
  // The line feed has become a carriage return and line feed, which an edit control needs to break
  // the line.
  EXPECT_EQ(text, L"a\r\nb");
  EXPECT_EQ(width(window), 426);
  EXPECT_EQ(cancel.left, 228);
  // The buttons fit together as 228 + 84 = 312, a gap of 8, then 320 + 84 = 404, which leaves 22
  // to the right edge at 426.
  EXPECT_EQ(proceed.left, 320);
  EXPECT_EQ(width(proceed), 84);
  EXPECT_EQ(height(proceed), 34);
  EXPECT_EQ(width(cancel), 84);
  EXPECT_EQ(cancelText, L"取消");
  EXPECT_EQ(continueText, L"继续");
  EXPECT_EQ(cancelPixel, rgb(0xF1F3F6));
  // The helper swaps the byte order: 0x5B4DF0 becomes the COLORREF 0x00F04D5B, with red in the
  // lowest byte.
  EXPECT_EQ(continuePixel, rgb(0x5B4DF0));
  EXPECT_EQ(shellState().openModalDialog, nullptr);

  {
    ScriptThread script([&] {
      HWND dialog = testing::waitForOwnWindow(L"#32770", L"确认");
      if (dialog != nullptr) testing::clickButton(dialog, kDialogContinueButtonId);
    });
    answer = showConfirmDialog("确认", "a\nb");
  }
  EXPECT_TRUE(answer);
  {
    ScriptThread script([&] {
      HWND dialog = testing::waitForOwnWindow(L"#32770", L"确认");
      if (dialog != nullptr) testing::postKey(focusOf(uiThread_), VK_ESCAPE);
    });
    // Escape returns 2, the same code that the refused nested dialog gave.
    EXPECT_EQ(runModalDialog(DialogMode::Confirm, "确认", "c"), 2);
  }
}

TEST_F(MessageDialogTest, MessageDialogHasOneCloseButtonAndShowsPageTextSafely) {
  std::wstring title;
  std::wstring closeText;
  std::wstring text;
  bool noCancel = false;
  {
    ScriptThread script([&] {
      HWND dialog = testing::waitForOwnWindow(L"#32770", L"Vell Browser");
      if (dialog == nullptr) return;
      title = testing::textOf(dialog);
      closeText = testing::textOf(GetDlgItem(dialog, kDialogCloseButtonId));
      text = testing::textOf(GetDlgItem(dialog, kDialogTextBoxId));
      noCancel = GetDlgItem(dialog, kDialogCancelButtonId) == nullptr;
      testing::clickButton(dialog, kDialogCloseButtonId);
    });
    // The literal is split because b and c are hex digits and would join the escapes before them.
    // The control character and the right-to-left override U+202E must each arrive as a space,
    // while the line break stays.
    showMessageDialog(
        "a\r\n\x01"
        "b\xE2\x80\xAE"
        "c");
  }
  EXPECT_EQ(title, L"Vell Browser");
  EXPECT_EQ(closeText, L"关闭");
  EXPECT_EQ(text, L"a\r\n b c");
  EXPECT_TRUE(noCancel);
  // Texts that are not UTF-8 show nothing.
  EXPECT_EQ(runModalDialog(DialogMode::Message, "t", "\xFF"), 2);
  // The lead byte \xC3 lacks its second byte, so the title is refused too. No script is running
  // here, so a dialog that did open would block the test.
  EXPECT_EQ(runModalDialog(DialogMode::Message, "t\n\xC3", "x"), 2);
}

TEST_F(MessageDialogTest, InfoDialogWidensForLongTextsAndCopies) {
  showInfoDialog("信息\nline", std::string(301, 'x'));
  testing::pumpMessages(100);
  HWND info = testing::findOwnWindow(L"#32770", L"信息 line");
  ASSERT_NE(info, nullptr);
  // The limit lies between 300 and 301 characters: 301 give the wide window with the copy button,
  // 300 further down give 426 and no button.
  EXPECT_EQ(width(testing::screenRectOf(info)), 550);
  HWND copy = GetDlgItem(info, kDialogCopyButtonId);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(IsWindowVisible(copy));
  EXPECT_EQ(testing::clientRectInParent(copy).left, 22);
  EXPECT_EQ(testing::textOf(copy), L"复制");
  // Sent rather than posted, so the handler has finished when the caption and the clipboard are
  // read.
  SendMessageW(info, WM_COMMAND, MAKEWPARAM(kDialogCopyButtonId, BN_CLICKED), reinterpret_cast<LPARAM>(copy));
  EXPECT_EQ(testing::textOf(copy), L"已复制");
  EXPECT_EQ(clipboardText(), std::wstring(301, L'x'));
  testing::writeScreenshot(info, L"info-dialog.bmp");

  // The same window takes the next text; the caption resets.
  showInfoDialog("信息", std::string(300, 'x'));
  testing::pumpMessages(50);
  // The same handle proves that the window was reused, not closed and opened again.
  EXPECT_EQ(testing::findOwnWindow(L"#32770", L"信息"), info);
  EXPECT_EQ(width(testing::screenRectOf(info)), 426);
  EXPECT_FALSE(IsWindowVisible(copy));
  EXPECT_EQ(testing::textOf(copy), L"复制");

  // A modal dialog with the same title closes it first.
  {
    ScriptThread script([&] {
      HWND dialog = testing::waitForOwnWindow(L"#32770", L"信息");
      if (dialog != nullptr && dialog != info) testing::clickButton(dialog, kDialogCloseButtonId);
      // The info window has the same title and may be found first, so the search repeats every 50
      // ms, up to 100 times or about 5 seconds, while it still returns that window.
      for (int i = 0; i < 100 && dialog == info; ++i) {
        Sleep(50);
        dialog = testing::findOwnWindow(L"#32770", L"信息");
        if (dialog != nullptr && dialog != info) testing::clickButton(dialog, kDialogCloseButtonId);
      }
    });
    EXPECT_EQ(runModalDialog(DialogMode::Message, "信息", "modal"), 2);
  }
  EXPECT_FALSE(IsWindow(info));
}

// At namespace level because the callback is a plain function without arguments and cannot reach
// the fixture.
int gNotificationClosed = 0;
void notificationClosed() { ++gNotificationClosed; }

TEST_F(MessageDialogTest, ToastsNeverTakeTheFocusAndSiteNotificationsCloseOnce) {
  SetForegroundWindow(host_.window());
  SetFocus(host_.window());
  testing::pumpMessages(50);
  HWND focusBefore = GetFocus();
  HWND activeBefore = GetActiveWindow();
  ASSERT_TRUE(showToast("标题", "one\ntwo"));
  testing::pumpMessages(100);
  HWND toast = testing::findOwnWindow(L"#32770", L"标题");
  ASSERT_NE(toast, nullptr);
  RECT rect = testing::screenRectOf(toast);
  // Toast and site notification share their bottom right corner: 770 + 330 and 730 + 370 both give
  // 1100, 662 + 78 and 614 + 126 both give 740.
  EXPECT_EQ(rect.left, 770);
  EXPECT_EQ(rect.top, 662);
  EXPECT_EQ(width(rect), 330);
  EXPECT_EQ(height(rect), 78);
  EXPECT_EQ(GetFocus(), focusBefore);
  EXPECT_EQ(GetActiveWindow(), activeBefore);
  EXPECT_NE(GetForegroundWindow(), toast);
  // With this style a click on the toast does not activate it either.
  EXPECT_NE(GetWindowLongPtrW(toast, GWL_EXSTYLE) & WS_EX_NOACTIVATE, 0);
  testing::writeScreenshot(toast, L"toast.bmp");

  ASSERT_TRUE(showToast("第二", "text"));
  testing::pumpMessages(50);
  EXPECT_EQ(testing::findOwnWindow(L"#32770", L"第二"), toast);

  ASSERT_TRUE(showSiteNotification("https://a.test", "通知正文", notificationClosed));
  testing::pumpMessages(100);
  HWND site = testing::findOwnWindow(L"#32770", L"网站通知");
  ASSERT_NE(site, nullptr);
  rect = testing::screenRectOf(site);
  EXPECT_EQ(rect.left, 730);
  EXPECT_EQ(rect.top, 614);
  EXPECT_EQ(width(rect), 370);
  EXPECT_EQ(height(rect), 126);
  testing::writeScreenshot(site, L"site-notification.bmp");
  EXPECT_EQ(gNotificationClosed, 0);
  ASSERT_TRUE(showToast("之后", "x"));
  testing::pumpMessages(50);
  // The toast displaced the notification, which ran its callback once; the explicit close below
  // finds nothing open and must not run it again.
  EXPECT_EQ(gNotificationClosed, 1);
  EXPECT_FALSE(IsWindow(site));
  closeSiteNotification();
  EXPECT_EQ(gNotificationClosed, 1);
  // The toast closes itself after 2.5 s.
  HWND last = testing::findOwnWindow(L"#32770", L"之后");
  ASSERT_NE(last, nullptr);
  // Timer messages arrive only while the thread pumps, so a plain sleep would leave the toast
  // open. The 2800 ms leave a margin of 300 over its lifetime.
  testing::pumpMessages(2800);
  EXPECT_FALSE(IsWindow(last));
  EXPECT_FALSE(showToast("bad", "\xC3"));
}

}  // namespace
}  // namespace vell
