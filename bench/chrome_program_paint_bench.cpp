// The program's chrome paint under Wine, where composition is missing: one
// paintChrome of the program wiring over its browser core (a device creation
// that fails) against the fallback paint that follows it (the Direct2D device-context
// render target into a bitmap of the client size). The core is the release
// probe's start-up: a blank tab, no web engine, and no tick runs, so no
// request is made. Prints median microseconds and the ratio.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_table.h"
#include "core/startup_trace.h"
#include "shell/browser_main.h"
#include "shell/chrome/chrome_device.h"
#include "shell/chrome_paint.h"
#include "shell/program_wiring.h"
#include "shell/main_window.h"
#include "shell/shell_state.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace vell;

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

// A fresh folder under the temporary folder for the profile and the probe's report.
std::wstring makeScratchFolder() {
  wchar_t base[MAX_PATH];
  if (GetTempPathW(MAX_PATH, base) == 0) return {};
  std::wstring folder = std::wstring(base) + L"vell-chrome-program-bench";
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

bool startProbeCore(ProgramWiring& wiring, const std::wstring& folder) {
  SetEnvironmentVariableW(L"VELL_BROWSER_PROFILE_DIR", folder.c_str());
  if (!settleProgramFolder() || !settleProfileFolder()) return false;
  static std::wstring program = L"chrome_program_paint_bench";
  static std::wstring report = folder + L"\\probe.txt";
  static std::wstring portable = L"portable";
  static std::wstring version = L"203";
  wchar_t* argv[] = {program.data(), const_cast<wchar_t*>(L"--dristo-probe"), report.data(), portable.data(),
                     version.data(), nullptr};
  return wiring.startBrowserCore(5, argv) && wiring.core() != nullptr;
}

}  // namespace

int main() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  const std::wstring folder = makeScratchFolder();
  NoStartupTrace trace;
  startShellLibraries(trace);
  ProgramWiring wiring(trace);
  if (folder.empty() || !registerShellWindowClasses(instance) || !createMainWindowAndChildren(wiring, instance)) {
    std::fprintf(stderr, "chrome_program_paint_bench: no main window\n");
    return 1;
  }
  createShellFonts();
  layoutMainWindow(wiring);
  if (!startProbeCore(wiring, folder)) {
    std::fprintf(stderr, "chrome_program_paint_bench: the browser core did not start\n");
    return 1;
  }
  ShellState& state = shellState();
  RECT client;
  GetClientRect(state.mainWindow, &client);
  HDC window = GetDC(state.mainWindow);
  HDC memory = CreateCompatibleDC(window);
  HBITMAP bitmap = CreateCompatibleBitmap(window, client.right, client.bottom);
  SelectObject(memory, bitmap);

  ChromePaintInput input;
  buildChromePaintInput(input);
  if (wiring.paintChrome(input)) {
    std::printf("chrome_program_paint_bench: paintChrome succeeded (composition exists): nothing to measure\n");
  } else {
    // Each failed creation is slow; fewer rounds than the fallback's.
    const double failing = medianMicros(21, [&] { wiring.paintChrome(input); });
    paintChromeOnDc(wiring, memory, client.right, client.bottom, ChromeBackEnd::Direct2D);
    const double fallback = medianMicros(101, [&] {
      paintChromeOnDc(wiring, memory, client.right, client.bottom, ChromeBackEnd::Direct2D);
      GdiFlush();
    });
    bench::printRow("failing paintChrome (no composition)", failing, "us", fallback);
  }
  releaseChromeDevice();
  DeleteDC(memory);
  DeleteObject(bitmap);
  ReleaseDC(state.mainWindow, window);
  DestroyWindow(state.mainWindow);
  stopShellLibraries();
  return 0;
}
