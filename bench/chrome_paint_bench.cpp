// One fallback paint of the whole chrome (15 tab rows, 24 bookmark-bar
// items) through each back end, into a bitmap of the main window's client
// size, against one client-wide FillRect on the same bitmap. Runs under
// Wine; prints median microseconds and the ratios.
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/bench_table.h"
#include "shell/browser_main.h"
#include "shell/chrome_paint.h"
#include "shell/main_window.h"
#include "shell/shell_state.h"
#include "tests/shell/test_wiring.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace vell;

// Times each round on its own and hands all samples to the median, so a single stalled round
// hardly moves the figure. The vector's growth falls outside the timed span, after the clock has
// been read.
template <typename Body>
double medianMicros(int rounds, Body body) {
  std::vector<double> samples;
  for (int round = 0; round < rounds; ++round) {
    const auto start = Clock::now();
    body();
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return bench::median(samples);
}

// Writes the rows and bookmarks straight into the shared shell state that the paint reads, so it
// has to run before the first paint.
void fillShellState() {
  ShellState& state = shellState();
  state.tabRowCount = 15;
  for (std::uint64_t row = 0; row < 15; ++row) {
    // Rows 0, 5 and 10 get 1 in the second member, and row 3 alone gets 1 in the last, so the rows
    // are not all alike.
    state.tabRows[row] = TabStripRow{row, row % 5 == 0 ? 1 : 0, 1, 0, 0, 0, row == 3 ? std::uint8_t{1} : std::uint8_t{0}};
  }
  state.bookmarkBarShown = 1;
  state.bookmarkBarMore = 1;
  state.bookmarkCount = 24;
  for (std::size_t item = 0; item < 24; ++item) {
    state.bookmarkItems[item].bookmarkId = static_cast<std::uint32_t>(item + 1);
    // The run of x grows from 1 to 7 and starts again: item 0 has 1, item 6 has 7, item 7 has 1.
    // The longest title is 10 UTF-16 units.
    const std::u16string title = u"书签 " + std::u16string(item % 7 + 1, u'x');
    // copy writes no terminator, so the next line has to add it.
    title.copy(state.bookmarkTitles[item], title.size());
    state.bookmarkTitles[item][title.size()] = u'\0';
  }
  // A point outside the client area, so that no item lies under the mouse.
  state.mousePoint = {-1, -1};
}

}  // namespace

int main() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  vell::testing::TestWiring wiring;
  startShellLibraries(wiring.startupTrace());
  if (!registerShellWindowClasses(instance) || !createMainWindowAndChildren(wiring, instance)) return 1;
  createShellFonts();
  layoutMainWindow(wiring);
  fillShellState();
  ShellState& state = shellState();
  RECT client;
  GetClientRect(state.mainWindow, &client);
  HDC window = GetDC(state.mainWindow);
  HDC memory = CreateCompatibleDC(window);
  // Made from the window's DC: a new memory DC holds a monochrome bitmap, and one compatible with
  // it would be monochrome too.
  HBITMAP bitmap = CreateCompatibleBitmap(window, client.right, client.bottom);
  SelectObject(memory, bitmap);
  const int rounds = 101;

  HBRUSH fill = CreateSolidBrush(RGB(0xEE, 0xF0, 0xF3));
  const double baseline = medianMicros(rounds, [&] {
    FillRect(memory, &client, fill);
    // GDI may batch calls; the flush makes the drawing finish inside the timed span.
    GdiFlush();
  });
  DeleteObject(fill);

  const struct {
    const char* name;
    ChromeBackEnd backEnd;
  } backEnds[] = {{"chrome paint, Direct2D (DC render target)", ChromeBackEnd::Direct2D},
                  {"chrome paint, GDI+ fills and GDI text", ChromeBackEnd::GdiPlus},
                  {"chrome paint, GDI", ChromeBackEnd::Gdi}};
  for (const auto& backEnd : backEnds) {
    // This untimed paint finds out whether the back end works and keeps its first-use cost out of
    // the samples.
    if (!paintChromeOnDc(wiring, memory, client.right, client.bottom, backEnd.backEnd)) {
      std::printf("%s: back end unavailable\n", backEnd.name);
      continue;
    }
    const double figure = medianMicros(rounds, [&] {
      paintChromeOnDc(wiring, memory, client.right, client.bottom, backEnd.backEnd);
      GdiFlush();
    });
    bench::printRow(backEnd.name, figure, "us", baseline);
  }
  // The DC goes first, because a bitmap still selected into a DC cannot be deleted.
  DeleteDC(memory);
  DeleteObject(bitmap);
  ReleaseDC(state.mainWindow, window);
  DestroyWindow(state.mainWindow);
  stopShellLibraries();
  return 0;
}
