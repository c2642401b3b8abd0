// The palette the program starts with, read back from the screen. The
// program's window is made topmost and the tests hold a resource lock, so
// that no other window covers the probed points.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_runner.h"
#include "shell/chrome_palette.h"
#include "shell_test_support.h"

namespace vell {
namespace {

using testing::EnvironmentChanges;
using testing::ProgramRun;
using testing::TemporaryFolder;

// A point of the main window (in window pixels at 96 DPI): the sidebar shows
// the window background.
constexpr POINT kSidebarPoint = {100, 400};

// A point near the right end of the blank-tab address box (the window opens
// on a blank tab), in window pixels: the box shows the control fill.
POINT blankBoxPoint(HWND main) {
  RECT frame;
  RECT box;
  GetWindowRect(main, &frame);
  GetWindowRect(GetDlgItem(main, 1002), &box);
  return {box.right - 6 - frame.left, (box.top + box.bottom) / 2 - frame.top};
}

COLORREF screenPixel(HWND window, POINT point) {
  RECT frame;
  GetWindowRect(window, &frame);
  HDC screen = GetDC(nullptr);
  COLORREF colour = GetPixel(screen, frame.left + point.x, frame.top + point.y);
  ReleaseDC(nullptr, screen);
  return colour;
}

// Waits (bounded) until the point shows the colour; returns the last colour seen.
COLORREF waitForPixel(HWND window, POINT point, COLORREF expected) {
  COLORREF seen = CLR_INVALID;
  ULONGLONG deadline = GetTickCount64() + 15000;
  do {
    seen = screenPixel(window, point);
    if (seen == expected) break;
    Sleep(50);
  } while (GetTickCount64() < deadline);
  return seen;
}

struct ThemeCase {
  const char* name;
  const char* themeFile;  // null: no file
  std::vector<std::wstring> arguments;
  bool dark;
};

TEST(ProgramPixels, StartupPaletteFollowsTheThemeFileAndPrivateMode) {
  const ThemeCase cases[] = {
      {"no theme file", nullptr, {}, false},
      {"dark", "dark", {}, true},
      {"dark and a line break", "dark\n", {}, false},
      {"private window", "light", {L"--private"}, true},
  };
  for (const ThemeCase& c : cases) {
    TemporaryFolder folder;
    std::wstring profile = folder.join(L"profile");
    CreateDirectoryW(profile.c_str(), nullptr);
    if (c.themeFile != nullptr) {
      ASSERT_TRUE(testing::writeFile(profile + L"\\chrome-theme", c.themeFile)) << c.name;
    }
    ProgramRun browser;
    ASSERT_TRUE(browser.start(c.arguments, {{L"VELL_BROWSER_PROFILE_DIR", profile}})) << c.name;
    HWND main = browser.waitForWindow(L"VellBrowserWindow");
    ASSERT_NE(main, nullptr) << c.name;
    SetWindowPos(main, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    const ChromePalette& palette = c.dark ? kDarkPalette : kLightPalette;
    COLORREF box = gdiColour(palette[PaletteColour::ControlFill]);
    COLORREF sidebar = gdiColour(palette[PaletteColour::WindowBackground]);
    HWND blankBox = GetDlgItem(main, 1002);
    for (int i = 0; i < 300 && !IsWindowVisible(blankBox); ++i) Sleep(50);
    EXPECT_EQ(waitForPixel(main, blankBoxPoint(main), box), box) << c.name;
    EXPECT_EQ(waitForPixel(main, kSidebarPoint, sidebar), sidebar) << c.name;
    DWORD code = 99;
    ASSERT_TRUE(browser.close(code)) << c.name;
    EXPECT_EQ(code, 0u) << c.name;
  }
}

}  // namespace
}  // namespace vell
