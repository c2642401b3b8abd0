// The command palette's list for one typed character with 128 tabs and 900
// command entries, against filling the same list box with as many fixed
// strings; then the palette shown and closed by Esc as the user sees it (from
// the call until the window is on the screen or gone from it), which Wine's
// X11 driver in managed mode stretches to seconds on a display without a
// window manager. Runs under Wine (scripts/testenv.sh's prefix and display);
// prints the medians and their ratio.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_table.h"
#include "shell/main_window.h"
#include "shell/palette.h"
#include "shell/shell_state.h"
#include "tests/shell/test_wiring.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace vell;

class FullCore final : public PaletteCore {
 public:
  std::vector<std::string> titles;
  std::vector<std::string> urls;
  std::vector<std::string> labels;
  FullCore() {
    for (int i = 0; i < 128; ++i) {
      titles.push_back("Tab " + std::to_string(i) + " · 页面标题 about something");
      urls.push_back("https://site" + std::to_string(i) + ".test/path/" + std::to_string(i));
    }
    for (int i = 0; i < 900; ++i) labels.push_back("Plug-in command " + std::to_string(i) + " 命令");
  }
  std::uint64_t tabCount() override { return titles.size(); }
  std::string_view tabTitle(std::uint64_t index) override { return titles[index]; }
  std::string_view tabUrl(std::uint64_t index) override { return urls[index]; }
  std::uint64_t tabId(std::uint64_t index) override { return index + 1; }
  std::uint64_t commandEntryCount() override { return labels.size(); }
  std::string_view commandEntryLabel(std::uint64_t row) override { return labels[row]; }
  std::uint64_t tabIndexOfId(std::uint64_t tabId) override { return tabId - 1; }
  std::uint64_t activeTabIndex() override { return 0; }
  void runCommandEntry(std::uint64_t) override {}
};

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

// Handles what is queued until `done` holds; false after five seconds.
template <typename Done>
bool pumpUntil(Done done) {
  const auto limit = Clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (Clock::now() > limit) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(1);
  }
  return true;
}

// Opens the palette and closes it with Esc, `rounds` times; the medians of
// both in milliseconds, or false when a round did not finish.
bool openAndClose(vell::testing::TestWiring& wiring, int rounds, double& openMs, double& closeMs) {
  std::vector<double> opens;
  std::vector<double> closes;
  for (int round = 0; round < rounds; ++round) {
    const auto opened = Clock::now();
    if (!showCommandPalette(wiring, true)) return false;
    HWND palette = FindWindowW(kPaletteWindowClassName, nullptr);
    if (!pumpUntil([&] { return IsWindowVisible(palette) != FALSE; })) return false;
    opens.push_back(std::chrono::duration<double, std::milli>(Clock::now() - opened).count());
    MSG escape = {};
    escape.hwnd = GetDlgItem(palette, kPaletteEditId);
    escape.message = WM_KEYDOWN;
    escape.wParam = VK_ESCAPE;
    const auto closing = Clock::now();
    if (!handlePaletteKey(escape)) return false;
    if (!pumpUntil([&] { return IsWindow(palette) == FALSE; })) return false;
    closes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - closing).count());
  }
  openMs = bench::median(opens);
  closeMs = bench::median(closes);
  return true;
}

}  // namespace

int main() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = paletteWindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kPaletteWindowClassName;
  RegisterClassExW(&windowClass);
  ShellState& state = shellState();
  state.mainWindow = CreateWindowExW(0, L"STATIC", L"Vell Browser", WS_POPUP | WS_VISIBLE, 0, 0, 1120, 760, nullptr,
                                     nullptr, instance, nullptr);
  FullCore core;
  vell::testing::TestWiring wiring;
  wiring.palette = &core;
  if (state.mainWindow == nullptr || !showCommandPalette(wiring, false)) return 1;
  HWND palette = FindWindowW(kPaletteWindowClassName, nullptr);
  HWND edit = GetDlgItem(palette, kPaletteEditId);
  HWND list = GetDlgItem(palette, kPaletteListId);
  SetWindowTextW(edit, L"a");
  const int rows = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
  constexpr int kRounds = 41;
  const double paletteMicros = medianMicros(kRounds, [] { fillPaletteList(); });
  const double fixedMicros = medianMicros(kRounds, [&] {
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (int i = 0; i < rows; ++i) {
      const LRESULT index = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Plug-in command 0 命令"));
      SendMessageW(list, LB_SETITEMDATA, index, i);
    }
    SendMessageW(list, LB_SETCURSEL, 0, 0);
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
  });
  std::printf("palette rows for one character: %d\n", rows);
  bench::printRow("fillPaletteList, 128 tabs and 900 entries", paletteMicros, "us", fixedMicros);
  std::printf("ratio to fixed strings: %.2f\n", paletteMicros / fixedMicros);
  closePalette();
  double openMs = 0;
  double closeMs = 0;
  if (!openAndClose(wiring, 7, openMs, closeMs)) return 1;
  bench::printRow("palette shown, from the call until visible", openMs, "ms");
  bench::printRow("palette closed by Esc, until its window is gone", closeMs, "ms");
  DestroyWindow(state.mainWindow);
  return 0;
}
