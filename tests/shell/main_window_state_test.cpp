// The main window's state operations and paint path inside the test
// process (under Wine): the chrome surface's visibility, full screen, the
// theme switch and its file, the DPI reflow check, and the fallback
// painter's colours read back from a bitmap.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shell/bookmark_menus.h"
#include "shell/browser_main.h"
#include "shell/chrome_paint.h"
#include "shell/core_shell.h"
#include "shell/main_window.h"
#include "shell/main_window_state.h"
#include "shell/shell_state.h"
#include "shell_test_support.h"
#include "test_wiring.h"

namespace vell {
namespace {

using testing::TemporaryFolder;


// Five rounds with a pause after each, so messages that arrive shortly after the queue ran empty
// are still dispatched. It takes at least about 100 ms. There is no TranslateMessage, so key
// messages produce no characters.
void pumpMessages() {
  MSG message;
  for (int round = 0; round < 5; ++round) {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(20);
  }
}

// The bookmarks side of the bar: the root folder holds a sub-folder and 29 bookmarks.
class BarFolder final : public BookmarkFolderSource {
 public:
  bool shown = false;
  bool isBookmarkBarShown() override { return shown; }
  // Items are numbered through the whole folder: number 0 is the sub-folder, with a path and id 0,
  // and 1 to 29 are bookmarks whose id is their number. skip is the number to start from.
  std::size_t listBookmarkFolder(std::string_view path, std::uint64_t skip, BookmarkFolderItem* items,
                                 std::size_t capacity, bool& more) override {
    more = false;
    // Only the root has content; the sub-folder lists as empty.
    if (!path.empty()) return 0;
    constexpr std::uint64_t total = 30;
    std::size_t written = 0;
    for (std::uint64_t i = skip; i < total && written < capacity; ++i, ++written) {
      BookmarkFolderItem& item = items[written];
      // The array belongs to the caller and may hold old items. Clearing leaves the folder with id
      // 0 and the bookmarks with an empty path, which tells the two apart.
      item = {};
      if (i == 0) {
        std::snprintf(item.title, sizeof item.title, "工作");
        std::snprintf(item.path, sizeof item.path, "工作");
      } else {
        std::snprintf(item.title, sizeof item.title, "Site %llu", static_cast<unsigned long long>(i));
        item.bookmarkId = static_cast<std::uint32_t>(i);
      }
    }
    // With skip 0 and room for 24, 24 < 30 says there is more; with skip 24 the last 6 are written
    // and 30 < 30 ends the list.
    more = skip + written < total;
    return written;
  }
  void openBookmarkInBackground(std::uint32_t, bool) override {}
  void openBookmarksPage() override {}
};

// Builds the real main window for each test around a wiring that records calls. The shell's state
// is shared by the whole process, so SetUp sets what a test depends on and TearDown puts back what
// a test may have changed.
class MainWindowStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ShellState& state = shellState();
    state.privateWindow = 0;
    state.palette = &kLightPalette;
    state.focusMode = 0;
    state.blankTabMode = 0;
    state.gdiChrome = 0;
    // The theme file is written into this folder, so each test sees only its own.
    ASSERT_TRUE(state.profileDir.assign(testing::narrow(folder_.path())));
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // The classes have to exist before any window of them can be created.
    ASSERT_TRUE(registerShellWindowClasses(instance));
    ASSERT_TRUE(createMainWindowAndChildren(wiring_, instance));
    createShellFonts();
    layoutMainWindow(wiring_);
    // Only the position changes: SWP_NOSIZE makes the zero width and height ignored. Neither this
    // call nor the next one activates the window.
    SetWindowPos(state.mainWindow, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(state.mainWindow, SW_SHOWNOACTIVATE);
    pumpMessages();
  }
  void TearDown() override {
    ShellState& state = shellState();
    // TearDown also runs after a SetUp that failed, when there may be no window yet. The windows
    // go first, because a class cannot be unregistered while a window of it exists.
    if (state.mainWindow != nullptr) DestroyWindow(state.mainWindow);
    for (const wchar_t* name : {kMainWindowClassName, kChromeWindowClassName, kContentWindowClassName, kPaletteWindowClassName}) {
      UnregisterClassW(name, GetModuleHandleW(nullptr));
    }
    state.palette = &kLightPalette;
    state.fullScreen = 0;
    state.blankTabMode = 0;
    state.focusMode = 0;
    state.profileDir.clear();
  }

  // The fallback painter's picture of the whole client area.
  COLORREF paintedPixel(int x, int y) {
    // Paints into a bitmap through the GDI back end, so the colour read does not depend on what
    // covers the window on the screen or on the chrome surface.
    RECT client;
    GetClientRect(shellState().mainWindow, &client);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    // Made from the screen's DC: a new memory DC holds a monochrome bitmap, and one compatible
    // with it would lose the colours.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    HGDIOBJ old = SelectObject(memory, bitmap);
    paintChromeOnDc(wiring_, memory, client.right, client.bottom, ChromeBackEnd::Gdi);
    COLORREF colour = GetPixel(memory, x, y);
    // A bitmap cannot be deleted properly while it is selected into a DC, so the old one goes back
    // first. The other tests that paint into a bitmap keep the same order.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return colour;
  }

  TemporaryFolder folder_;
  // Has to stay above wiring_, which takes it in its constructor; members are built in the order
  // of declaration.
  BarFolder bar_;  // the bar's folders, shown once a test says so
  testing::TestWiring wiring_{bar_};
};

// GetPixel returns a COLORREF, which has red in its lowest byte, so expected colours pass through
// the shell's own conversion before they are compared.
COLORREF rgb(std::uint32_t value) { return gdiColour(value); }

TEST_F(MainWindowStateTest, ChromeSurfaceShowsOnlyWhileItsPainterPaints) {
  ShellState& state = shellState();
  wiring_.painterPaints = false;
  // UpdateWindow sends WM_PAINT only when something is invalid, so each repaint needs this call
  // first.
  InvalidateRect(state.mainWindow, nullptr, FALSE);
  UpdateWindow(state.mainWindow);
  pumpMessages();
  // Shows that painting was attempted, so the hidden surface is the result of the painter's
  // refusal and not of a paint that never came.
  EXPECT_GT(wiring_.paintCalls, 0);
  EXPECT_FALSE(IsWindowVisible(state.chromeWindow));
  wiring_.painterPaints = true;
  InvalidateRect(state.mainWindow, nullptr, FALSE);
  UpdateWindow(state.mainWindow);
  pumpMessages();
  EXPECT_TRUE(IsWindowVisible(state.chromeWindow));
  // The surface must appear without taking the foreground from the window the user is in.
  EXPECT_NE(GetForegroundWindow(), state.chromeWindow);
}

TEST_F(MainWindowStateTest, FullScreenCoversTheMonitorAndRestores) {
  ShellState& state = shellState();
  RECT before;
  GetWindowRect(state.mainWindow, &before);
  // The result is the new state: 1 for entered, 0 for left, and -1 when the switch is refused, as
  // in blank-tab mode below.
  ASSERT_EQ(toggleFullScreen(wiring_), 1);
  RECT frame;
  GetWindowRect(state.mainWindow, &frame);
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(state.mainWindow, MONITOR_DEFAULTTONEAREST), &monitor);
  EXPECT_TRUE(EqualRect(&frame, &monitor.rcMonitor));
  RECT button;
  GetWindowRect(state.exitFullScreenButton, &button);
  // A RECT is converted as two points, from screen to client coordinates, because the layout's
  // numbers count from the client area.
  MapWindowPoints(nullptr, state.mainWindow, reinterpret_cast<POINT*>(&button), 2);
  const int width = monitor.rcMonitor.right - monitor.rcMonitor.left;
  EXPECT_EQ(button.left, (width - 206) / 2);
  EXPECT_EQ(button.top, 8);
  EXPECT_EQ(button.right - button.left, 206);
  EXPECT_EQ(button.bottom - button.top, 38);
  EXPECT_TRUE(IsWindowVisible(state.exitFullScreenButton));
  // The fixed 541 and 537 belong to a monitor 1280 pixels wide, where the button starts at (1280 -
  // 206) / 2 = 537. Another width needs other numbers here and in the button check below.
  EXPECT_EQ(paintedPixel(541, 27), rgb(0xFFFFFF));  // the painter fills the raised surface
  // The exit button itself, drawn by its owner, covers it in the control fill.
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 206, 38);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // The button draws itself from its own corner, so the same point is now 541 - 537 = 4 across and
  // 27 - 8 = 19 down.
  SendMessageW(state.exitFullScreenButton, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
  EXPECT_EQ(GetPixel(memory, 541 - 537, 27 - 8), rgb(0xF1F3F6));
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  ASSERT_EQ(toggleFullScreen(wiring_), 0);
  GetWindowRect(state.mainWindow, &frame);
  EXPECT_TRUE(EqualRect(&frame, &before));
  EXPECT_FALSE(IsWindowVisible(state.exitFullScreenButton));

  state.blankTabMode = 1;
  EXPECT_EQ(toggleFullScreen(wiring_), -1);
  GetWindowRect(state.mainWindow, &frame);
  EXPECT_TRUE(EqualRect(&frame, &before));
}

// Focusing the address box and turning blank-tab mode on leave full screen
// first, so that what the user types lands in a box that is shown.
TEST_F(MainWindowStateTest, AddressBoxFocusAndBlankTabModeLeaveFullScreen) {
  ShellState& state = shellState();
  struct Case {
    const char* name;
    void (*act)(testing::TestWiring&);
    bool blankTab;
  };
  const Case cases[] = {
      {"focusAddressBox", [](testing::TestWiring& wiring) { focusAddressBoxInShell(wiring); }, false},
      {"setBlankTabMode on", [](testing::TestWiring& wiring) { setBlankTabModeInShell(wiring, true); }, true},
  };
  // This text has 21 characters, the number the selection check below expects.
  SetWindowTextW(state.addressBox, L"http://127.0.0.1/page");
  for (const Case& c : cases) {
    RECT before;
    GetWindowRect(state.mainWindow, &before);
    // Full screen has to give back the window style as well as the frame, so both are kept for
    // comparison.
    const LONG_PTR style = GetWindowLongPtrW(state.mainWindow, GWL_STYLE);
    ASSERT_EQ(toggleFullScreen(wiring_), 1) << c.name;
    ASSERT_FALSE(IsWindowVisible(state.addressBox)) << c.name;
    // Drops what entering full screen recorded, so the list compared below holds only the calls
    // made by the action.
    wiring_.calls.clear();
    c.act(wiring_);
    EXPECT_EQ(state.fullScreen, 0) << c.name;
    EXPECT_EQ(GetWindowLongPtrW(state.mainWindow, GWL_STYLE), style) << c.name;
    RECT after;
    GetWindowRect(state.mainWindow, &after);
    EXPECT_TRUE(EqualRect(&before, &after)) << c.name;
    EXPECT_FALSE(IsWindowVisible(state.exitFullScreenButton)) << c.name;
    EXPECT_TRUE(IsWindowVisible(state.addressBox)) << c.name;
    EXPECT_EQ(wiring_.calls, std::vector<std::string>{"fullScreenLeft"}) << c.name;
    EXPECT_EQ(state.blankTabMode, c.blankTab ? 1 : 0) << c.name;
    EXPECT_EQ(IsWindowVisible(state.blankTabAddressBox) != FALSE, c.blankTab) << c.name;
    if (!c.blankTab) {
      EXPECT_EQ(GetFocus(), state.addressBox) << c.name;
      // Start values that differ from the expected 0 and 21, so a message that fills in nothing
      // fails the test.
      DWORD start = 1, end = 0;
      SendMessageW(state.addressBox, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
      EXPECT_EQ(start, 0u) << c.name;
      EXPECT_EQ(end, 21u) << c.name;
    }
    // The second case turns blank-tab mode on, and full screen is refused in that mode; leaving it
    // on would fail the entry of any case added after it.
    setBlankTabModeInShell(wiring_, false);
  }
}

TEST_F(MainWindowStateTest, ThemeSwitchWritesItsFileOutsideFocusModeChanges) {
  const std::wstring file = folder_.join(L"chrome-theme");
  EXPECT_EQ(paintedPixel(230, 30), rgb(0xEEF0F3));
  ASSERT_TRUE(setChromeTheme(wiring_, true, false));
  std::string text;
  ASSERT_TRUE(testing::readFile(file, text));
  EXPECT_EQ(text, "dark");
  EXPECT_EQ(paintedPixel(230, 30), rgb(0x0E0F13));
  // With the old file gone, its absence after the next call proves that switching to focus mode
  // wrote nothing.
  DeleteFileW(file.c_str());
  ASSERT_TRUE(setChromeTheme(wiring_, true, true));
  EXPECT_FALSE(testing::readFile(file, text));
  EXPECT_EQ(shellState().focusMode, 1);
  // In focus mode the content area starts at 9, 49, so this point lies inside it and has another
  // colour than the bar above.
  EXPECT_EQ(paintedPixel(200, 70), rgb(0x181A20));
  // Called with focus mode off, the switch writes the file again, even though it starts from focus
  // mode.
  ASSERT_TRUE(setChromeTheme(wiring_, false, false));
  ASSERT_TRUE(testing::readFile(file, text));
  EXPECT_EQ(text, "light");
}

TEST_F(MainWindowStateTest, ThemeIsUnchangedWhenItsFileCannotBeWritten) {
  // A folder where the file should be.
  ASSERT_TRUE(CreateDirectoryW(folder_.join(L"chrome-theme").c_str(), nullptr));
  // The call reports failure and the palette stays light, so the window never shows a theme that
  // was not saved.
  EXPECT_FALSE(setChromeTheme(wiring_, true, false));
  EXPECT_EQ(shellState().palette, &kLightPalette);
}

TEST_F(MainWindowStateTest, BookmarkBarShowsTheRootFoldersItems) {
  ShellState& state = shellState();
  bar_.shown = true;
  RECT before;
  GetWindowRect(state.contentWindow, &before);
  refreshBookmarkBar(wiring_);
  EXPECT_EQ(state.bookmarkBarShown, 1);
  // The bar takes 24 of the folder's 30 items, numbers 0 to 23, so the last one shown is Site 23
  // and the flag for more is set.
  EXPECT_EQ(state.bookmarkCount, 24u);
  EXPECT_EQ(state.bookmarkBarMore, 1);
  EXPECT_EQ(std::u16string(state.bookmarkTitles[0]), u"工作");
  EXPECT_EQ(std::string(state.bookmarkItems[0].folderPath), "工作");
  // Id 0 with a folder path marks the sub-folder; the bookmarks carry their own ids.
  EXPECT_EQ(state.bookmarkItems[0].bookmarkId, 0u);
  EXPECT_EQ(std::u16string(state.bookmarkTitles[23]), u"Site 23");
  EXPECT_EQ(state.bookmarkItems[23].bookmarkId, 23u);
  RECT after;
  GetWindowRect(state.contentWindow, &after);
  EXPECT_EQ(after.top - before.top, 32);  // the bar's row

  // The painted bar: the first slot (284, 49, 27 high) carries its glyph and title.
  RECT client;
  GetClientRect(state.mainWindow, &client);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
  HGDIOBJ old = SelectObject(memory, bitmap);
  paintChromeOnDc(wiring_, memory, client.right, client.bottom, ChromeBackEnd::Gdi);
  // Counts the pixels in the 27 rows of the bar that differ from its background. Any glyph or text
  // gives more than zero, so the check does not depend on the font.
  const auto inkIn = [&](int left, int right) {
    int ink = 0;
    for (int y = 49; y < 76; ++y)
      for (int x = left; x < right; ++x) ink += GetPixel(memory, x, y) != rgb(0xEEF0F3);
    return ink;
  };
  EXPECT_GT(inkIn(284, 348), 0);
  // The picture must be taken while the bitmap is still selected into the DC.
  testing::writeDcPicture(memory, 0, 0, client.right, 120, L"bookmark-bar.bmp");
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);

  bar_.shown = false;
  // Hiding the bar empties its list and gives the row back, so the content area returns to exactly
  // its first rectangle.
  refreshBookmarkBar(wiring_);
  EXPECT_EQ(state.bookmarkBarShown, 0);
  EXPECT_EQ(state.bookmarkCount, 0u);
  GetWindowRect(state.contentWindow, &after);
  EXPECT_TRUE(EqualRect(&before, &after));
}

TEST_F(MainWindowStateTest, DpiReflowCheckPassesAndRestoresTheLayout) {
  ShellState& state = shellState();
  RECT before;
  GetWindowRect(state.contentWindow, &before);
  // The check's result is 144, yet the stored DPI and the content area must afterwards read as
  // they did before it ran.
  EXPECT_EQ(runDpiReflowCheck(), 144u);
  EXPECT_EQ(state.dpi, 96u);
  RECT after;
  GetWindowRect(state.contentWindow, &after);
  EXPECT_TRUE(EqualRect(&before, &after));
}

}  // namespace
}  // namespace vell
