// The program's chrome painter in-process under Wine: the program wiring's
// paintChrome over its browser core (the release probe's start-up: one blank tab, no web
// engine, no tick) paints offscreen, and failing paints, whether the
// creation fails (composition is missing under Wine) or the binding after a
// resize, do not grow the process's memory.
#include <windows.h>

#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/startup_trace.h"
#include "shell/browser_main.h"
#include "shell/chrome/chrome_device.h"
#include "shell/chrome_paint.h"
#include "shell/main_window.h"
#include "shell/program_wiring.h"
#include "shell/shell_state.h"
#include "tests/shell/chrome/offscreen_surface.h"
#include "tests/shell/shell_test_support.h"

namespace vell {
namespace {

std::size_t privateBytes() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
  return counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
}

bool channelsNear(std::uint32_t actual, std::uint32_t expected) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(static_cast<int>((actual >> shift) & 0xFF) - static_cast<int>((expected >> shift) & 0xFF)) > 3) {
      return false;
    }
  }
  return true;
}

class ChromeProgramPaintTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    folder_ = new testing::TemporaryFolder;
    // Kept until the process ends, as the program keeps its own.
    wiring_ = new ProgramWiring(noTrace_, seams_);
    SetEnvironmentVariableW(L"VELL_BROWSER_PROFILE_DIR", folder_->path().c_str());
    startShellLibraries(wiring_->startupTrace());
    HINSTANCE instance = GetModuleHandleW(nullptr);
    started_ = settleProgramFolder() && settleProfileFolder() && registerShellWindowClasses(instance) &&
               createMainWindowAndChildren(*wiring_, instance);
    if (!started_) return;
    createShellFonts();
    layoutMainWindow(*wiring_);
    static std::wstring program = L"chrome_program_paint_wine_tests";
    static std::wstring report = folder_->join(L"probe.txt");
    static std::wstring portable = L"portable";
    static std::wstring version = L"203";
    static std::wstring probe = L"--dristo-probe";
    wchar_t* argv[] = {program.data(), probe.data(), report.data(), portable.data(), version.data(), nullptr};
    started_ = wiring_->startBrowserCore(5, argv) && wiring_->core() != nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(started_) << "no main window or browser core";
    seams_ = ChromeDeviceSeams{};
    seams_.surfaceMaker = testing::newOffscreenSurface;
    releaseChromeDevice();
  }
  void TearDown() override {
    seams_.surfaceMaker = newCompositionSurface;
    releaseChromeDevice();
  }

  static ChromePaintInput input() {
    ChromePaintInput snapshot;
    buildChromePaintInput(snapshot);
    return snapshot;
  }

  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }

  static inline testing::TemporaryFolder* folder_ = nullptr;
  static inline NoStartupTrace noTrace_;
  static inline ProgramWiring* wiring_ = nullptr;
  // The wiring's surface and faults, which the tests set.
  static inline ChromeDeviceSeams seams_;
  static inline bool started_ = false;
};

TEST_F(ChromeProgramPaintTest, TheWiredCorePaintsOffscreen) {
  const ChromePaintInput snapshot = input();
  ASSERT_GT(snapshot.clientWidth, 240);
  ASSERT_GT(snapshot.clientHeight, 60);
  ASSERT_TRUE(wiring_->paintChrome(snapshot));
  testing::Pixels pixels;
  ASSERT_NE(testing::lastOffscreenSurface(), nullptr);
  ASSERT_TRUE(testing::lastOffscreenSurface()->read(pixels));
  const int scale = static_cast<int>(shellState().dpi == 0 ? 96 : shellState().dpi);
  const auto at = [&](int x, int y) { return pixels.rgb(MulDiv(x, scale, 96), MulDiv(y, scale, 96)); };
  EXPECT_TRUE(channelsNear(at(230, 30), 0xEEF0F3)) << std::hex << at(230, 30);
  EXPECT_TRUE(channelsNear(at(22, 30), 0x5B4DF0)) << std::hex << at(22, 30);
}

TEST_F(ChromeProgramPaintTest, TwoHundredFailingPaintsKeepMemoryFlat) {
  // Failed bindings of a ready device, each after a resize; then, with the
  // device released, failed creations (slow under Wine: ten of them).
  ChromePaintInput snapshot = input();
  ASSERT_TRUE(wiring_->paintChrome(snapshot));
  ChromeFrameFaults faults;
  faults.failNextBind = true;
  const int width = snapshot.clientWidth;
  std::size_t first = 0;
  std::size_t most = 0;
  for (int i = 0; i < 190; ++i) {
    snapshot.clientWidth = width - 1 + (i % 2);  // every paint binds anew
    seams_.faults = faults;
    ASSERT_FALSE(wiring_->paintChrome(snapshot));
    if (i == 0) first = privateBytes();
    most = std::max(most, privateBytes());
  }
  releaseChromeDevice();
  seams_.surfaceMaker = newCompositionSurface;
  for (int i = 0; i < 10; ++i) {
    ASSERT_FALSE(wiring_->paintChrome(snapshot));
    most = std::max(most, privateBytes());
  }
  EXPECT_LT(most, first + 16u * 1024 * 1024);
}

}  // namespace
}  // namespace vell
