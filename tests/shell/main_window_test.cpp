// Start-up steps inside the test process (under Wine): the profile folder,
// the palette at start, and the main window with its children.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>

#include "shell/browser_main.h"
#include "shell/main_window.h"
#include "shell/shell_state.h"
#include "shell_test_support.h"
#include "test_wiring.h"

namespace vell {
namespace {

using testing::TemporaryFolder;

// Runs the start-up steps one by one inside the test process and reads their results back from the
// shared shell state and from the real windows. The folder and palette steps take their input from
// an environment variable and files in a temporary folder; the window tests register the classes
// first, then create the main window through the wiring and inspect it. The shell state outlives
// each test, so the fixture resets part of it and removes window, classes and variable afterwards.
// Fields it does not cover, such as gdiChrome and quitting, are put back by the test that sets
// them.
class StartupStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ShellState& state = shellState();
    state.privateWindow = 0;
    state.palette = &kLightPalette;
    // A failed assertion here makes the framework skip the test body, while TearDown still runs.
    ASSERT_TRUE(settleProgramFolder());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"VELL_BROWSER_PROFILE_DIR", nullptr);
    // The window has to go before the loop below, because Windows refuses to unregister a class
    // that still has windows. The pointer is null when a test already closed its window.
    if (shellState().mainWindow != nullptr) DestroyWindow(shellState().mainWindow);
    // Frees the names for the next test, since a class name can be registered only once per
    // module. Tests that registered nothing let these calls fail unnoticed.
    for (const wchar_t* name : {kMainWindowClassName, kChromeWindowClassName, kContentWindowClassName, kPaletteWindowClassName}) {
      UnregisterClassW(name, GetModuleHandleW(nullptr));
    }
  }
  TemporaryFolder folder_;
  // Passed into the window creation, and destroyed only after TearDown has destroyed the window.
  testing::TestWiring wiring_;
};

TEST_F(StartupStepTest, ProgramFolderIsTheExecutablesFolder) {
  wchar_t program[MAX_PATH];
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  std::wstring folder(program);
  // Cuts the last backslash and the file name: in Z:\out\tests.exe that backslash is at index 6,
  // which leaves Z:\out.
  folder.resize(folder.rfind(L'\\'));
  EXPECT_EQ(shellState().exeDir.view(), testing::narrow(folder));
}

TEST_F(StartupStepTest, ProfileVariableIsCreatedWithItsParents) {
  // Three levels to create, the last with non-ASCII letters, so the text comparison below also
  // covers the conversion of the path.
  std::wstring profile = folder_.join(L"a\\b\\配置");
  SetEnvironmentVariableW(L"VELL_BROWSER_PROFILE_DIR", profile.c_str());
  ASSERT_TRUE(settleProfileFolder());
  EXPECT_TRUE(testing::isFolder(profile));
  EXPECT_EQ(shellState().profileDir.view(), testing::narrow(profile));
  ASSERT_TRUE(settleProfileFolder());  // an existing folder is fine
}

TEST_F(StartupStepTest, ProfileErrors) {
  std::wstring tooLong(2048, L'a');
  SetEnvironmentVariableW(L"VELL_BROWSER_PROFILE_DIR", tooLong.c_str());
  EXPECT_FALSE(settleProfileFolder());
  // The fixture does not clear this field itself, so a refused value must not leave the folder of
  // an earlier test in place.
  EXPECT_TRUE(shellState().profileDir.empty());
  // A file where the profile folder should be.
  ASSERT_TRUE(testing::writeFile(folder_.join(L"file"), "x"));
  SetEnvironmentVariableW(L"VELL_BROWSER_PROFILE_DIR", folder_.join(L"file").c_str());
  EXPECT_FALSE(settleProfileFolder());
  // Here the profile path itself does not exist, but its parent is a file, so creating it must
  // fail as well.
  SetEnvironmentVariableW(L"VELL_BROWSER_PROFILE_DIR", folder_.join(L"file\\profile").c_str());
  EXPECT_FALSE(settleProfileFolder());
}

TEST_F(StartupStepTest, ThemeFileSelectsThePalette) {
  SetEnvironmentVariableW(L"VELL_BROWSER_PROFILE_DIR", folder_.path().c_str());
  ASSERT_TRUE(settleProfileFolder());
  struct Case {
    const char* name;
    const char* content;  // null: no file
    bool dark;
  };
  // Only the exact four bytes "dark" choose the dark palette; one more byte, before or after,
  // means light. The literal with the byte-order mark is split because d and a are hex digits and
  // would otherwise extend the \xBF escape.
  const Case cases[] = {
      {"no file", nullptr, false},
      {"dark", "dark", true},
      {"dark and a line break", "dark\n", false},
      {"light", "light", false},
      {"dark with a byte-order mark", "\xEF\xBB\xBF" "dark", false},
      {"longer than the buffer", "dark dark dark", false},
  };
  for (const Case& c : cases) {
    // Removes the previous case's file, as a null content must find none. A failure because
    // nothing is there does not matter.
    DeleteFileW(folder_.join(L"chrome-theme").c_str());
    if (c.content != nullptr) {
      ASSERT_TRUE(testing::writeFile(folder_.join(L"chrome-theme"), c.content));
    }
    EXPECT_EQ(chooseStartupPalette() == &kDarkPalette, c.dark) << c.name;
  }
  // The same missing file gave the light palette above; in a private window it gives the dark one.
  shellState().privateWindow = 1;
  DeleteFileW(folder_.join(L"chrome-theme").c_str());
  EXPECT_EQ(chooseStartupPalette(), &kDarkPalette);
}

HWND childById(HWND parent, int id) { return GetDlgItem(parent, id); }

std::wstring classOf(HWND window) {
  // Zeroed, so a failed call yields an empty string instead of stray characters.
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

HWND childOfClass(HWND parent, const wchar_t* className) { return FindWindowExW(parent, nullptr, className, nullptr); }

TEST_F(StartupStepTest, MainWindowAndItsChildren) {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  ASSERT_TRUE(registerShellWindowClasses(instance));
  ASSERT_TRUE(createMainWindowAndChildren(wiring_, instance));
  ShellState& state = shellState();
  HWND main = state.mainWindow;
  createShellFonts();
  layoutMainWindow(wiring_);
  // Shown without activation: the foreground belongs to the tests that type.
  ShowWindow(main, SW_SHOWNOACTIVATE);

  EXPECT_EQ(classOf(main), L"VellBrowserWindow");
  wchar_t title[64];
  GetWindowTextW(main, title, 64);
  EXPECT_STREQ(title, L"Vell Browser");
  // WS_CAPTION consists of two style bits, so a zero result means that neither the caption nor the
  // thin border is set.
  EXPECT_EQ(GetWindowLongPtrW(main, GWL_STYLE) & WS_CAPTION, 0);
  EXPECT_NE(GetWindowLongPtrW(main, GWL_STYLE) & WS_CLIPCHILDREN, 0);
  RECT frame;
  GetWindowRect(main, &frame);
  EXPECT_EQ(frame.right - frame.left, 1120);
  EXPECT_EQ(frame.bottom - frame.top, 760);

  HWND content = childOfClass(main, L"VellContent");
  HWND chrome = childOfClass(main, L"VellChrome");
  HWND address = childById(main, 1001);
  HWND blank = childById(main, 1002);
  HWND exitButton = childById(main, 1005);
  EXPECT_EQ(content, state.contentWindow);
  EXPECT_EQ(chrome, state.chromeWindow);
  ASSERT_NE(address, nullptr);
  ASSERT_NE(blank, nullptr);
  ASSERT_NE(exitButton, nullptr);
  EXPECT_EQ(classOf(address), L"Edit");
  EXPECT_EQ(classOf(exitButton), L"Button");
  // IsWindowVisible also requires visible parents, so these checks work only after the main window
  // has been shown.
  EXPECT_TRUE(IsWindowVisible(content));
  EXPECT_TRUE(IsWindowVisible(chrome));
  EXPECT_TRUE(IsWindowVisible(address));
  EXPECT_FALSE(IsWindowVisible(blank));
  EXPECT_FALSE(IsWindowVisible(exitButton));
  // The button type is a number in the low bits, not a flag, so it must be masked out before it is
  // compared.
  EXPECT_EQ(GetWindowLongPtrW(exitButton, GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
  GetWindowTextW(exitButton, title, 64);
  EXPECT_STREQ(title, L"退出全屏");

  for (HWND box : {address, blank}) {
    EXPECT_EQ(SendMessageW(box, EM_GETLIMITTEXT, 0, 0), 4095);
    wchar_t cue[32] = {};
    ASSERT_TRUE(SendMessageW(box, EM_GETCUEBANNER, reinterpret_cast<WPARAM>(cue), 32));
    EXPECT_STREQ(cue, L"搜索或输入网址");
    EXPECT_NE(GetWindowLongPtrW(box, GWL_STYLE) & ES_AUTOHSCROLL, 0);
    EXPECT_NE(GetWindowLongPtrW(box, GWL_STYLE) & WS_TABSTOP, 0);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(box, WM_GETFONT, 0, 0)), state.uiFont);
  }

  // Laid out: the content area right of the sidebar, the address box in the top bar.
  RECT client;
  GetClientRect(main, &client);
  EXPECT_EQ(client.right, 1120);  // the whole window is client area
  RECT placed;
  GetWindowRect(content, &placed);
  // Treats the rectangle as two points and converts both from screen to client coordinates of the
  // main window.
  MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&placed), 2);
  // At 120 dpi, 281 becomes 351 and the 49 below becomes 61, since MulDiv rounds 351.25 and 61.25
  // to the nearest integer.
  EXPECT_EQ(placed.left, MulDiv(281, state.dpi, 96));
  EXPECT_EQ(placed.top, MulDiv(49, state.dpi, 96));
  GetWindowRect(address, &placed);
  EXPECT_GT(placed.right - placed.left, 10);
  GetClientRect(chrome, &placed);
  EXPECT_EQ(placed.right, client.right);
  EXPECT_EQ(placed.bottom, client.bottom);

  // The hand-off is answered only outside of quitting.
  state.quitting = 1;
  COPYDATASTRUCT record = {0x56454C4C, 0, nullptr};
  EXPECT_EQ(SendMessageW(main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record)), 0);
  state.quitting = 0;

  DestroyWindow(main);
  // TearDown relies on this null to avoid destroying the window a second time.
  EXPECT_EQ(state.mainWindow, nullptr);
}

TEST_F(StartupStepTest, GdiChromeHidesTheChromeSurfaceAndPrivateTitle) {
  ShellState& state = shellState();
  // Set before the creation, because the test checks visibility and title without a separate
  // layout call.
  state.gdiChrome = 1;
  state.privateWindow = 1;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  ASSERT_TRUE(registerShellWindowClasses(instance));
  ASSERT_TRUE(createMainWindowAndChildren(wiring_, instance));
  ShowWindow(state.mainWindow, SW_SHOWNOACTIVATE);
  EXPECT_FALSE(IsWindowVisible(state.chromeWindow));
  wchar_t title[64];
  GetWindowTextW(state.mainWindow, title, 64);
  EXPECT_STREQ(title, L"Vell Browser · 隐私浏览");
  DestroyWindow(state.mainWindow);
  state.gdiChrome = 0;
  state.privateWindow = 0;
}

TEST_F(StartupStepTest, QuitBrowserRunsTheShutDownCommandOnce) {
  std::wstring log = folder_.join(L"core.log");
  SetEnvironmentVariableW(L"VELL_TEST_CORE_LOG", log.c_str());
  HINSTANCE instance = GetModuleHandleW(nullptr);
  ASSERT_TRUE(registerShellWindowClasses(instance));
  ASSERT_TRUE(createMainWindowAndChildren(wiring_, instance));
  quitBrowser(wiring_, 1);
  // The repeated call must change nothing: the log below still holds a single line.
  quitBrowser(wiring_, 1);
  SendMessageW(shellState().mainWindow, WM_CLOSE, 0, 0);  // already gone, and quitting
  EXPECT_EQ(shellState().mainWindow, nullptr);
  MSG message;
  bool sawQuit = false;
  // PeekMessageW returns at once on an empty queue, so a missing WM_QUIT fails the test instead of
  // hanging it. Draining the queue also keeps the quit message away from message loops of later
  // tests.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      sawQuit = true;
      EXPECT_EQ(message.wParam, 1u);
    }
  }
  EXPECT_TRUE(sawQuit);
  std::string text;
  testing::readFile(log, text);
  EXPECT_EQ(text, "runBrowserCommand\t12\t1\t\n");
  SetEnvironmentVariableW(L"VELL_TEST_CORE_LOG", nullptr);
  shellState().quitting = 0;
}

}  // namespace
}  // namespace vell
