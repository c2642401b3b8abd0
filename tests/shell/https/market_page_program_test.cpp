// The market page of the real program with the stand-in engine, read where
// the user reads it: typing vell://market/ into the blank tab of a fresh
// start shows, on that first opening, the tab's view with the page of the
// catalog's state painted on the screen. With the documentation server (the
// release fixture over TLS) the page shows the catalog's entries once the
// download ends and a reload fetches again; with nothing on the server's
// port (a build of this file that runs before the fixture starts) it shows
// the unreachable text.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/shell/end_to_end_fixture.h"
#include "tests/shell/end_to_end_support.h"
#include "tests/shell/https/release_port.h"
#include "tests/shell/shell_test_support.h"
#include "tests/standin/engine_harness.h"

namespace vell {
namespace {

using testing::ProgramRun;
using testing::waitFor;
using testing::widen;

const std::wstring kFixtureState = widen(VELL_RELEASE_FIXTURE_STATE);
constexpr char kMarketAddress[] = "vell://market/";
constexpr char kUnreachableText[] = "暂时无法连接 Vell 插件市场。";

// The stand-in's view window (a descendant of the main window) that paints
// the page `page`; the engine keeps the page id in the window's user data.
HWND viewWindowOfPage(HWND main, const std::string& page) {
  struct Search {
    std::uint64_t page;
    HWND found;
  } search = {std::stoull(page), nullptr};
  EnumChildWindows(
      main,
      [](HWND window, LPARAM data) -> BOOL {
        auto* search = reinterpret_cast<Search*>(data);
        if (testing::classNameOf(window) != L"VellStandinView") return TRUE;
        if (static_cast<std::uint64_t>(GetWindowLongPtrW(window, GWLP_USERDATA)) != search->page) return TRUE;
        search->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// What the screen shows inside a window's rectangle.
class ScreenArea {
 public:
  explicit ScreenArea(HWND window) {
    RECT rect = {};
    GetWindowRect(window, &rect);
    width_ = rect.right - rect.left;
    height_ = rect.bottom - rect.top;
    if (width_ <= 0 || height_ <= 0) return;
    pixels_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
    BITMAPINFO info = testing::topDownPictureInfo(width_, height_);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width_, height_);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width_, height_, screen, rect.left, rect.top, SRCCOPY);
    SelectObject(memory, old);
    GetDIBits(memory, bitmap, 0, static_cast<UINT>(height_), pixels_.data(), &info, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
  }

  int height() const { return height_; }
  COLORREF at(int x, int y) const {
    const std::uint32_t pixel = pixels_[static_cast<std::size_t>(y) * width_ + x];
    return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
  }
  bool rowHolds(int y, bool (*matches)(COLORREF)) const {
    for (int x = 0; x < width_; ++x) {
      if (matches(at(x, y))) return true;
    }
    return false;
  }
  // The runs of rows from `top` down that hold a pixel `matches` accepts,
  // a gap of a few rows staying inside a run: each line of text is one run
  // (the stand-in leaves four empty rows between lines).
  int runsOf(int top, bool (*matches)(COLORREF)) const {
    constexpr int kGapInsideALine = 3;
    int runs = 0;
    int lastRow = -kGapInsideALine - 2;
    for (int y = top; y < height_; ++y) {
      if (!rowHolds(y, matches)) continue;
      if (y - lastRow > kGapInsideALine + 1) ++runs;
      lastRow = y;
    }
    return runs;
  }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint32_t> pixels_;
};

// The stand-in paints a dark red band across the top of its window, the
// page's title, address and text below it in dark colours and each link on a
// line of its own in blue.
constexpr COLORREF kStandinBand = RGB(128, 0, 32);
constexpr int kStandinBandHeight = 24;
bool isLinkBlue(COLORREF colour) {
  return GetBValue(colour) >= 150 && GetRValue(colour) <= 100 && GetGValue(colour) <= 100;
}
bool isDarkText(COLORREF colour) { return GetRValue(colour) < 110 && GetGValue(colour) < 110 && GetBValue(colour) < 110; }

class MarketPageProgramTest : public testing::EngineProgramFixture {
 protected:
  void TearDown() override {
    DeleteFileW((kFixtureState + L"\\catalog.json").c_str());
    EngineProgramFixture::TearDown();
  }

  // A fresh start on a blank tab, in front of every other window.
  HWND startOnBlankTab(ProgramRun& browser) {
    HWND main = startBrowser(browser);
    if (main == nullptr) return nullptr;
    SetWindowPos(main, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    testing::bringToFront(main);
    HWND blankBox = GetDlgItem(main, 1002);
    return waitFor([&] { return IsWindowVisible(blankBox) != FALSE; }) ? main : nullptr;
  }

  // The id of the open market page once its document holds `piece` and its
  // load has ended; empty when that never comes.
  std::string marketPageWith(standin::test::ControlClient& control, const std::string& piece) {
    std::string page;
    const bool found = waitFor([&] {
      const std::string pages = control.command("pages");
      page = testing::firstOpenPageStartingWith(pages, kMarketAddress);
      if (page.empty()) return false;
      if (control.command("document " + page).find(piece) == std::string::npos) return false;
      return control.command("pages").find("\"loading\":true") == std::string::npos;
    });
    return found ? page : std::string();
  }

  // The navigation callbacks the engine raised for the page, in order, for failure messages.
  std::string navigationCallbacksOf(const std::string& page) const {
    std::string names;
    for (const auto& line : standin::test::readLog(files_.logPath)) {
      if (line.kind == "callback" && std::to_string(line.page) == page && line.name.find("Navigation") != std::string::npos) {
        names += line.name + " ";
      }
    }
    return names;
  }

  // The market page `page` is what the user sees: its view window is shown
  // and the screen inside it holds the stand-in's painting of the page, with
  // `links` links. A screenshot of the main window goes to the build tree.
  void expectPageOnScreen(HWND main, const std::string& page, int links, const wchar_t* screenshot) {
    HWND view = viewWindowOfPage(main, page);
    ASSERT_NE(view, nullptr) << "no view window paints page " << page;
    EXPECT_TRUE(IsWindowVisible(view)) << navigationCallbacksOf(page);
    RECT rect = {};
    GetWindowRect(view, &rect);
    EXPECT_EQ(testing::pixelAfterPaint(rect.right - 4, rect.top + kStandinBandHeight / 2, kStandinBand), kStandinBand);
    waitFor([&] { return ScreenArea(view).runsOf(kStandinBandHeight, isLinkBlue) == links; });
    EXPECT_TRUE(testing::writeScreenshot(main, screenshot));
    const ScreenArea area(view);
    EXPECT_EQ(area.runsOf(kStandinBandHeight, isLinkBlue), links);
    EXPECT_GE(area.runsOf(kStandinBandHeight, isDarkText), 2);  // the title and the page's text
  }
};

#ifdef VELL_MARKET_WITHOUT_SERVER

// Nothing answers on the documentation server's port: the download fails at
// once, usually while the first page is still loading, and the page loaded
// again for the failed state is the one the tab shows.
TEST_F(MarketPageProgramTest, WithoutTheServerTheFirstOpeningShowsTheUnreachablePage) {
  ASSERT_FALSE(testing::releasePortAnswers()) << "127.0.0.1:443 is in use: run under flock /tmp/vell-port443.lock";
  ProgramRun browser;
  HWND main = startOnBlankTab(browser);
  ASSERT_NE(main, nullptr);
  testing::typeAddress(GetDlgItem(main, 1002), widen(kMarketAddress));
  standin::test::ControlClient control(files_.logPath);
  ASSERT_TRUE(control.connected());
  const std::string page = marketPageWith(control, kUnreachableText);
  ASSERT_FALSE(page.empty()) << control.command("pages");
  expectPageOnScreen(main, page, 1, L"market-page-unreachable.bmp");  // the link to the plug-in manager
  DWORD code = 99;
  EXPECT_TRUE(browser.close(code));
}

#else

int catalogRequests() {
  std::string log;
  testing::readFile(kFixtureState + L"\\requests.log", log);
  return testing::occurrences(log, "/plugin-market/catalog.json");
}

// A screen lane's prefix is a copy of the main prefix that may predate the
// test CA there, so the run puts the CA into its own prefix first.
bool trustTheTestCa() {
  ProgramRun install;
  DWORD code = 99;
  return install.start({widen(VELL_TEST_CA_FILE)}, {}, widen(VELL_INSTALL_TEST_CA_PROGRAM)) &&
         install.waitForExit(code) && code == 0;
}

TEST_F(MarketPageProgramTest, TheFirstOpeningShowsTheFetchedCatalogAndAReloadFetchesAgain) {
  ASSERT_TRUE(trustTheTestCa());
  ASSERT_TRUE(testing::writeFile(
      kFixtureState + L"\\catalog.json",
      R"({"version":1,"entries":[{"id":"acme.notes","name":"Acme Notes","permission":"tabs.read",)"
      R"("description":"Notes beside the page","url":"https://127.0.0.1/notes"}]})"));
  const int before = catalogRequests();
  ProgramRun browser;
  HWND main = startOnBlankTab(browser);
  ASSERT_NE(main, nullptr);

  testing::typeAddress(GetDlgItem(main, 1002), widen(kMarketAddress));
  standin::test::ControlClient control(files_.logPath);
  ASSERT_TRUE(control.connected());
  const std::string shown = marketPageWith(control, "Acme Notes");
  ASSERT_FALSE(shown.empty()) << control.command("pages");
  const std::string document = control.command("document " + shown);
  EXPECT_NE(document.find("Notes beside the page"), std::string::npos);
  EXPECT_NE(document.find("https://127.0.0.1/notes"), std::string::npos);
  EXPECT_EQ(catalogRequests(), before + 1);
  // The link to the plug-in manager and the entry's documentation link.
  expectPageOnScreen(main, shown, 2, L"market-page-catalog.bmp");

  // Without a catalog on the server a reload ends on the unreachable text.
  DeleteFileW((kFixtureState + L"\\catalog.json").c_str());
  PostMessageW(main, WM_KEYDOWN, VK_F5, 1);
  const std::string reloaded = marketPageWith(control, kUnreachableText);
  EXPECT_FALSE(reloaded.empty()) << control.command("pages");
  EXPECT_EQ(catalogRequests(), before + 2);
  if (!reloaded.empty()) expectPageOnScreen(main, reloaded, 1, L"market-page-reloaded.bmp");
  DWORD code = 99;
  EXPECT_TRUE(browser.close(code));
}

#endif

}  // namespace
}  // namespace vell
