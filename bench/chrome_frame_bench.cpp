// The Direct2D chrome under Wine, offscreen at 1,120 × 760: a warm frame of
// a 15-row, 24-bookmark snapshot (record, replay, EndDraw) and the first
// frame after releaseChromeDevice (creation and layouts anew), against a
// full-screen frame (a clear and one fill) on the same device. Prints
// median milliseconds and the ratios.
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/bench_table.h"
#include "shell/chrome/chrome_device.h"
#include "tests/core/chrome/chrome_fakes.h"
#include "tests/shell/chrome/offscreen_surface.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace vell;

double millisecondsOf(const ChromePaintInput& input, ChromeQueries& queries, ChromeDeviceSeams& seams) {
  const auto start = Clock::now();
  if (!paintChromeFrame(&input, queries, seams)) std::fprintf(stderr, "chrome_frame_bench: a frame failed\n");
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ChromeDeviceSeams seams;
  seams.surfaceMaker = testing::newOffscreenSurface;
  HWND window = CreateWindowExW(0, L"STATIC", L"bench", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);

  testing::FakeChromeQueries queries;
  testing::PaintScene scene;
  scene.input.mainWindow = window;
  scene.input.blankTabMode = 0;
  scene.input.bookmarkBarShown = 1;
  queries.tabs.clear();
  scene.rows.clear();
  for (std::uint64_t i = 0; i < 15; ++i) {
    queries.tabs.push_back({i + 1, i == 3 ? 0x4u : 0u, "Page number " + std::to_string(i) + " — 标题"});
    scene.rows.push_back(TabStripRow{i, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(i == 0)});
  }
  for (int i = 0; i < 24; ++i) scene.addBookmark(static_cast<std::uint32_t>(i % 5), "Bookmark " + std::to_string(i));
  scene.sync();
  testing::PaintScene blank = scene;
  blank.input.fullScreen = 1;
  blank.sync();

  std::vector<double> warm, first, clearOnly;
  millisecondsOf(scene.input, queries, seams);
  for (int i = 0; i < 60; ++i) warm.push_back(millisecondsOf(scene.input, queries, seams));
  for (int i = 0; i < 60; ++i) clearOnly.push_back(millisecondsOf(blank.input, queries, seams));
  for (int i = 0; i < 10; ++i) {
    releaseChromeDevice();
    first.push_back(millisecondsOf(scene.input, queries, seams));
  }
  const double baseline = bench::median(clearOnly);
  bench::printRow("chrome warm frame (15 rows, 24 bookmarks)", bench::median(warm), "ms", baseline);
  bench::printRow("chrome first frame after release", bench::median(first), "ms", baseline);
  releaseChromeDevice();
  DestroyWindow(window);
  return 0;
}
