// The chrome of the real program under Wine: hover fills read back from the
// screen, clicks posted as button messages and keys typed through the
// system's input, with the commands that reached the core read from the
// file named by VELL_TEST_CORE_LOG. The window sits at the screen's corner
// above every other window; the tests hold the screen-probe lock. The
// program runs without plug-ins: with the shipped appearance plug-in the
// appearance button would turn focus mode on (once its run ends, at no fixed
// time), hiding the tab strip under the clicks that follow.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "end_to_end_fixture.h"
#include "end_to_end_support.h"
#include "program_runner.h"
#include "shell_test_support.h"

namespace vell {
namespace {

using testing::ProgramRun;
using testing::pixelAfterPaint;
using testing::typeKeys;

class ProgramChromeTest : public testing::ProgramFixture {
 protected:
  virtual std::vector<std::wstring> arguments() const { return {}; }
  // The program, its request filter and every file of its engine folder,
  // copied without the plug-ins folder.
  std::wstring program() const {
    const std::wstring built = testing::builtProgramPath();
    const std::wstring from = built.substr(0, built.rfind(L'\\'));
    const std::wstring to = folder_.join(L"app");
    if (!CreateDirectoryW(to.c_str(), nullptr) || !CreateDirectoryW((to + L"\\engine").c_str(), nullptr)) return {};
    std::vector<std::wstring> files = {L"VellBrowser.exe", L"VellRequestFilter.dll"};
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((from + L"\\engine\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return {};
    do {
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) files.push_back(L"engine\\" + std::wstring(found.cFileName));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    for (const std::wstring& file : files) {
      if (!CopyFileW((from + L"\\" + file).c_str(), (to + L"\\" + file).c_str(), TRUE)) return {};
    }
    return to + L"\\VellBrowser.exe";
  }
  void SetUp() override {
    SetCursorPos(1200, 900);
    const std::wstring path = program();
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(browser_.start(arguments(), environment(), path));
    main_ = browser_.waitForWindow(L"VellBrowserWindow");
    ASSERT_NE(main_, nullptr);
    SetWindowPos(main_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    // The core opened its first tab once the tick runs.
    ASSERT_TRUE(testing::waitForText(log(), "runBrowserCommand\t8\t0\t\n"));
  }
  void TearDown() override {
    if (main_ != nullptr && IsWindow(main_)) {
      DWORD code = 99;
      browser_.close(code);
    }
  }

  // The commands the core received after `from` bytes of the log, as "id argument text".
  std::vector<std::string> commandsSince(std::size_t from) const {
    std::vector<std::string> commands;
    const std::string text = coreLog();
    std::size_t at = from;
    const std::string prefix = "runBrowserCommand\t";
    while ((at = text.find(prefix, at)) != std::string::npos) {
      const std::size_t end = text.find('\n', at);
      std::string line = text.substr(at + prefix.size(), end - at - prefix.size());
      for (char& c : line)
        if (c == '\t') c = ' ';
      if (line.rfind("8 ", 0) != 0 && line.rfind("9 ", 0) != 0) commands.push_back(line);  // not the tick or input
      at = end;
    }
    return commands;
  }
  // Posts a click and waits until the window handled it.
  void click(int x, int y) {
    const LPARAM point = MAKELPARAM(x, y);
    PostMessageW(main_, WM_LBUTTONDOWN, MK_LBUTTON, point);
    PostMessageW(main_, WM_LBUTTONUP, 0, point);
    settle();
  }
  // Returns once the window has handled what was posted or typed to it.
  void settle() { testing::waitUntilHandled(main_); }
  std::vector<std::string> commandsOfClick(int x, int y) {
    const std::size_t from = coreLog().size();
    click(x, y);
    return commandsSince(from);
  }
  void pressKeys(std::initializer_list<WORD> keys) {
    typeKeys(keys);
    settle();
  }

  ProgramRun browser_;
  HWND main_ = nullptr;
};

using Commands = std::vector<std::string>;

void expectHoverFills();

TEST_F(ProgramChromeTest, HoverFillsFollowThePointer) { expectHoverFills(); }

// The same chrome painted on the main window itself.
class ProgramChromeGdiTest : public ProgramChromeTest {
 protected:
  std::vector<std::wstring> arguments() const override { return {L"--gdi"}; }
};

TEST_F(ProgramChromeGdiTest, HoverFillsFollowThePointer) { expectHoverFills(); }

void expectHoverFills() {
  const COLORREF background = RGB(0xEE, 0xF0, 0xF3);
  SetCursorPos(250, 105);
  EXPECT_EQ(pixelAfterPaint(238, 105, RGB(0xE8, 0xEB, 0xF0)), RGB(0xE8, 0xEB, 0xF0));
  SetCursorPos(1095, 24);
  EXPECT_EQ(pixelAfterPaint(1072, 24, RGB(0xDC, 0x26, 0x26)), RGB(0xDC, 0x26, 0x26));
  EXPECT_EQ(pixelAfterPaint(238, 105, background), background);
  SetCursorPos(1200, 900);
  EXPECT_EQ(pixelAfterPaint(1072, 24, background), background);
  EXPECT_EQ(pixelAfterPaint(238, 105, background), background);
}

TEST_F(ProgramChromeTest, ClicksReachTheirCommands) {
  struct Case {
    int x, y;
    Commands commands;
  };
  const Case cases[] = {
      {250, 105, {"1 0 "}}, {275, 100, {"1 0 "}}, {290, 20, {"4 0 "}},  {320, 20, {"5 0 "}},
      {355, 20, {"6 0 "}},  {930, 20, {"16 0 "}}, {60, 730, {"10 0 "}},
      {100, 150, {"3 0 "}}, {250, 150, {"2 0 "}},
  };
  for (const Case& c : cases) EXPECT_EQ(commandsOfClick(c.x, c.y), c.commands) << c.x << ", " << c.y;

  click(1000, 20);
  EXPECT_TRUE(IsIconic(main_));
  ShowWindow(main_, SW_RESTORE);
  settle();
  click(1050, 20);
  EXPECT_TRUE(IsZoomed(main_));
  RECT client;
  GetClientRect(main_, &client);
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(main_, MONITOR_DEFAULTTONEAREST), &monitor);
  EXPECT_EQ(client.right, monitor.rcWork.right - monitor.rcWork.left);
  EXPECT_EQ(client.bottom, monitor.rcWork.bottom - monitor.rcWork.top);
  click(client.right - 70, 20);
  EXPECT_FALSE(IsZoomed(main_));
  SetWindowPos(main_, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  settle();

  click(600, 40);
  GUITHREADINFO gui = {};
  gui.cbSize = sizeof gui;
  ASSERT_TRUE(GetGUIThreadInfo(GetWindowThreadProcessId(main_, nullptr), &gui));
  EXPECT_EQ(gui.hwndFocus, GetDlgItem(main_, 1001));

  const std::size_t beforeMenu = coreLog().size();
  const LPARAM menuPoint = MAKELPARAM(960, 20);
  PostMessageW(main_, WM_LBUTTONDOWN, MK_LBUTTON, menuPoint);
  PostMessageW(main_, WM_LBUTTONUP, 0, menuPoint);
  HWND menu = nullptr;
  for (int i = 0; i < 200 && menu == nullptr; ++i) {
    menu = testing::findWindowOfProcess(browser_.pid(), L"#32768", true);
    if (menu == nullptr) Sleep(50);
  }
  ASSERT_NE(menu, nullptr);
  PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
  for (int i = 0; i < 100 && IsWindowVisible(menu); ++i) Sleep(50);
  EXPECT_FALSE(IsWindowVisible(menu));
  settle();
  EXPECT_EQ(commandsSince(beforeMenu), Commands{});

  const std::size_t beforeClose = coreLog().size();
  PostMessageW(main_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1100, 20));
  PostMessageW(main_, WM_LBUTTONUP, 0, MAKELPARAM(1100, 20));
  DWORD code = 99;
  ASSERT_TRUE(browser_.waitForExit(code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(commandsSince(beforeClose), Commands{"12 0 "});
  main_ = nullptr;
}

// The rows a list box of another process shows.
std::vector<std::wstring> listRows(HWND list) {
  std::vector<std::wstring> rows;
  DWORD_PTR count = 0;
  SendMessageTimeoutW(list, LB_GETCOUNT, 0, 0, SMTO_NORMAL, 5000, &count);
  for (DWORD_PTR i = 0; i < count; ++i) {
    wchar_t text[512] = {};
    DWORD_PTR length = 0;
    SendMessageTimeoutW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000, &length);
    rows.emplace_back(text);
  }
  return rows;
}

// A private window.
class ProgramChromePrivateTest : public ProgramChromeTest {
 protected:
  std::vector<std::wstring> arguments() const override { return {L"--private"}; }
};

TEST_F(ProgramChromePrivateTest, PaletteListsTheBuiltinEntriesAndTheTab) {
  click(200, 70);
  HWND palette = nullptr;
  for (int i = 0; i < 200 && palette == nullptr; ++i) {
    palette = testing::findWindowOfProcess(browser_.pid(), L"VellPalette", true);
    if (palette == nullptr) Sleep(50);
  }
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(testing::windowText(palette), L"命令面板");
  RECT rect;
  GetWindowRect(palette, &rect);
  EXPECT_EQ(rect.left, 290);
  EXPECT_EQ(rect.top, 62);
  EXPECT_EQ(rect.right - rect.left, 540);
  EXPECT_EQ(rect.bottom - rect.top, 312);
  HWND list = GetDlgItem(palette, 1004);
  EXPECT_EQ(listRows(list), (std::vector<std::wstring>{L"新建标签页", L"聚焦地址栏", L"内存诊断", L"新标签页"}));
  testing::writeScreenshot(palette, L"command-palette-private.bmp");
  PostMessageW(GetDlgItem(palette, 1003), WM_KEYDOWN, VK_ESCAPE, 1);
  for (int i = 0; i < 100 && IsWindow(palette); ++i) Sleep(50);
  EXPECT_FALSE(IsWindow(palette));
}

// The screen's work area: the whole screen on a display without a taskbar.
RECT workArea(HWND window) {
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  return monitor.rcWork;
}

// The close button's red fill under the pointer, read from the screen at
// the right edge of a window whose right edge is `right`.
COLORREF closeButtonUnderPointer(int right) {
  SetCursorPos(right - 25, 24);
  return pixelAfterPaint(right - 48, 24, RGB(0xDC, 0x26, 0x26));
}

TEST_F(ProgramChromeTest, MaximiseFillsTheScreenAndRestoreBringsTheWindowBack) {
  RECT before;
  GetWindowRect(main_, &before);
  const RECT screen = workArea(main_);
  ASSERT_LT(before.right, screen.right);
  click(1050, 20);
  ASSERT_TRUE(IsZoomed(main_));
  // The window on the screen is as large as the screen: its close button
  // lights up under the pointer at the screen's right edge.
  RECT client;
  GetClientRect(main_, &client);
  POINT origin = {0, 0};
  ClientToScreen(main_, &origin);
  EXPECT_EQ(origin.x, screen.left);
  EXPECT_EQ(origin.y, screen.top);
  EXPECT_EQ(client.right, screen.right - screen.left);
  EXPECT_EQ(client.bottom, screen.bottom - screen.top);
  EXPECT_EQ(closeButtonUnderPointer(screen.right), RGB(0xDC, 0x26, 0x26));
  testing::writeScreenshot(main_, L"maximised-window.bmp");

  SetCursorPos(1200, 900);
  click(client.right - 70, 20);
  EXPECT_FALSE(IsZoomed(main_));
  RECT after;
  GetWindowRect(main_, &after);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(after.right, before.right);
  EXPECT_EQ(after.bottom, before.bottom);
  EXPECT_EQ(closeButtonUnderPointer(before.right), RGB(0xDC, 0x26, 0x26));
  SetCursorPos(1200, 900);
}

TEST_F(ProgramChromeTest, TheMainMenuOpenedWithTheMouseShowsItsItems) {
  ASSERT_TRUE(testing::bringToFront(main_));
  SetCursorPos(960, 20);
  INPUT clicks[2] = {};
  clicks[0].type = clicks[1].type = INPUT_MOUSE;
  clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, clicks, sizeof(INPUT));
  HWND menu = nullptr;
  ASSERT_TRUE(testing::waitFor([&] { return (menu = testing::findWindowOfProcess(browser_.pid(), L"#32768", true)) != nullptr; }));
  // Its four items (two, a separator, two) below the button; the menu font
  // renders their Chinese (tests/shell/chrome/chrome_glyphs_wine_test.cpp).
  RECT rect;
  GetWindowRect(menu, &rect);
  EXPECT_LE(rect.left, 960);
  EXPECT_GE(rect.top, 20);
  EXPECT_GE(rect.bottom - rect.top, 4 * GetSystemMetrics(SM_CYMENU));
  testing::writeScreenshot(menu, L"main-menu.bmp");
  PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_TRUE(testing::waitFor([&] { return !IsWindowVisible(menu); }));
  SetCursorPos(1200, 900);
}

TEST_F(ProgramChromeTest, KeysReachTheirCommands) {
  SetForegroundWindow(main_);
  settle();
  struct Case {
    std::initializer_list<WORD> keys;
    Commands commands;
  };
  const Case cases[] = {
      {{VK_CONTROL, 'T'}, {"1 0 "}},        {{VK_CONTROL, VK_TAB}, {"13 0 "}},
      {{VK_CONTROL, VK_SHIFT, VK_TAB}, {"14 0 "}}, {{VK_F5}, {"6 0 "}},
      {{VK_CONTROL, VK_F5}, {"6 0 "}},      {{VK_MENU, VK_LEFT}, {"4 0 "}},
      {{VK_CONTROL, '1'}, {}},
  };
  for (const Case& c : cases) {
    const std::size_t from = coreLog().size();
    pressKeys(c.keys);
    EXPECT_EQ(commandsSince(from), c.commands) << *c.keys.begin() << " " << *(c.keys.end() - 1);
  }
  // Typed into the address box, Enter navigates.
  HWND address = GetDlgItem(main_, 1001);
  click(600, 20);
  SendMessageW(address, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"a.test"));
  const std::size_t from = coreLog().size();
  pressKeys({VK_RETURN});
  EXPECT_EQ(commandsSince(from), Commands{"7 0 a.test"});
}

}  // namespace
}  // namespace vell
