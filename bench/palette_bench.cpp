// The command palette's list for one typed character with 128 tabs and 900
// command entries, against filling the same list box with as many fixed
// strings. Runs under Wine; prints the medians and their ratio.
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
  DestroyWindow(state.mainWindow);
  return 0;
}
