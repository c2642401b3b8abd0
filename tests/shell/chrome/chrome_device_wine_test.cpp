// The Direct2D chrome device under Wine, painting offscreen: pixel probes of
// whole frames, the lost-device and re-binding paths, and PNGs of the frames
// written into the build tree.
#include <windows.h>

#include <d2d1_1.h>
#include <psapi.h>
#include <wincodec.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/chrome/chrome_icons.h"
#include "core/tab_table.h"
#include "shell/chrome/chrome_device.h"
#include "shell/chrome/chrome_replay.h"
#include "tests/core/chrome/chrome_fakes.h"
#include "tests/shell/chrome/offscreen_surface.h"

namespace vell {
namespace {

using testing::FakeChromeQueries;
using testing::PaintScene;
using testing::Pixels;

// A hidden popup, 100 × 100. Its size does not limit the frames: they take their size from the
// scene's client width and height, as the 1400 pixel wide frame below shows.
HWND makeWindow() {
  return CreateWindowExW(0, L"STATIC", L"chrome test", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// The largest difference in one of the three low bytes; the top byte is ignored. For #EEF0F3 and
// #EBEAFD the gaps are 10, 6 and 3, so the result is 10. The bytes become int before the
// subtraction because an unsigned difference would wrap instead of going negative.
int channelGap(std::uint32_t a, std::uint32_t b) {
  int gap = 0;
  for (int shift : {0, 8, 16}) gap = std::max(gap, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  return gap;
}

::testing::AssertionResult pixelNear(const Pixels& pixels, UINT x, UINT y, std::uint32_t expected) {
  // This has to come before the pixel is read, so that a frame of the wrong size fails the probe
  // instead of being read out of range.
  if (x >= pixels.width || y >= pixels.height) return ::testing::AssertionFailure() << "probe outside the frame";
  const std::uint32_t actual = pixels.rgb(x, y);
  // The bound is inclusive: for #5B4DF0, a red of 5E passes and 5F fails.
  if (channelGap(actual, expected) <= 3) return ::testing::AssertionSuccess();
  char text[96];
  std::snprintf(text, sizeof text, "(%u, %u) is #%06X, not #%06X", x, y, actual, expected);
  return ::testing::AssertionFailure() << text;
}

// Pixels in the box that differ from `background` by more than 3 a channel.
int changedPixels(const Pixels& pixels, UINT left, UINT top, UINT right, UINT bottom, std::uint32_t background) {
  // Right and bottom are exclusive, so boxes ending and starting at x = 195 share no column. The
  // box is not clipped here; callers keep it inside the frame.
  int changed = 0;
  for (UINT y = top; y < bottom; ++y) {
    for (UINT x = left; x < right; ++x) changed += channelGap(pixels.rgb(x, y), background) > 3 ? 1 : 0;
  }
  return changed;
}

std::wstring screenshotPath(const wchar_t* name) { return std::wstring(VELL_CHROME_SCREENSHOT_DIR_W) + L"/" + name; }

// The device outlives a single paint and is not held by the fixture, so each test releases it
// before and after its body. Otherwise one test's device, caches and binding would carry over into
// the next.
class ChromeDeviceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // drawIconAlone creates its WIC factory through COM, which needs COM initialised on the thread
    // that runs the tests.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    mainWindow_ = makeWindow();
    otherWindow_ = makeWindow();
  }

  void SetUp() override {
    seams_ = ChromeDeviceSeams{};
    // Set before each test, so a test that swaps in the composition surface or injects faults does
    // not affect the next one.
    seams_.surfaceMaker = testing::newOffscreenSurface;
    releaseChromeDevice();
  }
  void TearDown() override { releaseChromeDevice(); }

  // One blank active tab, three quick tiles, pointer out.
  PaintScene scene(int width = 1120, int height = 760) {
    PaintScene s(width, height);
    s.input.mainWindow = mainWindow_;
    return s;
  }

  bool paint(PaintScene& s) {
    // Tests change the scene's input and rows between paints, so it is synced before every frame.
    s.sync();
    return paintChromeFrame(&s.input, queries_, seams_);
  }

  Pixels frame() {
    Pixels pixels;
    testing::OffscreenSurface* surface = testing::lastOffscreenSurface();
    // An EXPECT, because the ASSERT macros return without a value and this function returns one.
    // If there is no surface, the caller gets the picture as it was constructed.
    EXPECT_NE(surface, nullptr);
    if (surface != nullptr) {
      EXPECT_TRUE(surface->read(pixels));
    }
    return pixels;
  }

  // The coordinates hold for the light palette at 1120 × 760 and 96 DPI with the pointer out.
  // Tests repeat these probes after a rebuild or re-binding to show that the whole picture came
  // back, so a layout change has to be carried into them.
  void expectLightProbes(const Pixels& p) {
    EXPECT_TRUE(pixelNear(p, 230, 30, 0xEEF0F3));
    EXPECT_TRUE(pixelNear(p, 22, 30, 0x5B4DF0));
    EXPECT_TRUE(pixelNear(p, 200, 70, 0xF1F3F6));
    // This probe and the next pin an edge to the pixel: row 125 has the line's colour and row 124
    // above it still has the background. A shift of one row up or down fails one of them.
    EXPECT_TRUE(pixelNear(p, 140, 125, 0xE3E6EB));
    EXPECT_TRUE(pixelNear(p, 140, 124, 0xEEF0F3));
    EXPECT_TRUE(pixelNear(p, 245, 150, 0xFFFFFF));
    EXPECT_TRUE(pixelNear(p, 14, 150, 0x5B4DF0));
    EXPECT_TRUE(pixelNear(p, 26, 150, 0xEBEAFD));
    EXPECT_TRUE(pixelNear(p, 32, 151, 0x5B4DF0));
    EXPECT_TRUE(pixelNear(p, 280, 400, 0xE3E6EB));
    EXPECT_TRUE(pixelNear(p, 350, 170, 0x5B4DF0));
    EXPECT_TRUE(pixelNear(p, 1050, 237, 0xF1F3F6));
    EXPECT_TRUE(pixelNear(p, 340, 340, 0xF1F3F6));
    EXPECT_TRUE(pixelNear(p, 516, 340, 0xFFFFFF));
    EXPECT_TRUE(pixelNear(p, 352, 340, 0xDFDFF5));
  }

  // Static because gtest builds a new fixture object for each test, while the windows are made
  // once for the suite.
  static inline HWND mainWindow_ = nullptr;
  static inline HWND otherWindow_ = nullptr;
  FakeChromeQueries queries_;
  // An offscreen surface and no faults unless a test says otherwise.
  ChromeDeviceSeams seams_;
};

TEST_F(ChromeDeviceTest, LightFrameProbes) {
  PaintScene s = scene();
  ASSERT_TRUE(paint(s)) << (chromeDeviceCounters().lastError ? chromeDeviceErrorName(*chromeDeviceCounters().lastError) : "");
  const Pixels p = frame();
  expectLightProbes(p);
  EXPECT_TRUE(testing::savePng(p, screenshotPath(L"chrome-d2d-light.png")));
}

TEST_F(ChromeDeviceTest, HoverProbes) {
  PaintScene s = scene();
  s.input.mouseX = 250;
  s.input.mouseY = 105;
  ASSERT_TRUE(paint(s));
  // The probe is 12 pixels left of the pointer and in the same row, so the hover colour must
  // spread beyond the pointer's own position.
  EXPECT_TRUE(pixelNear(frame(), 238, 105, 0xE8EBF0));
  s.input.mouseX = 1095;
  s.input.mouseY = 24;
  ASSERT_TRUE(paint(s));
  EXPECT_TRUE(pixelNear(frame(), 1072, 24, 0xDC2626));
}

TEST_F(ChromeDeviceTest, DarkAndPrivateProbes) {
  PaintScene s = scene();
  s.input.darkPalette = 1;
  ASSERT_TRUE(paint(s));
  Pixels dark = frame();
  EXPECT_TRUE(pixelNear(dark, 230, 30, 0x0E0F13));
  EXPECT_TRUE(testing::savePng(dark, screenshotPath(L"chrome-d2d-dark.png")));
  // darkPalette is still 1 from the first paint, so this frame is both dark and private.
  s.input.privateWindow = 1;
  ASSERT_TRUE(paint(s));
  Pixels privateDark = frame();
  EXPECT_TRUE(pixelNear(privateDark, 861, 13, 0x323255));
  EXPECT_TRUE(pixelNear(privateDark, 340, 340, 0x181A20));
  EXPECT_TRUE(testing::savePng(privateDark, screenshotPath(L"chrome-d2d-private.png")));
}

TEST_F(ChromeDeviceTest, TextIsDrawnInsideItsBoxes) {
  // A title of 300 wide letters cannot fit its box. The text must leave at least 40 changed pixels
  // in columns 45 to 194 and none in columns 195 to 209, which shows that it is cut off at the
  // edge.
  queries_.tabs.push_back({2, 0, std::string(300, 'W')});
  PaintScene s = scene();
  s.rows.push_back(TabStripRow{1, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(paint(s));
  const Pixels p = frame();
  EXPECT_GE(changedPixels(p, 45, 0, 195, 48, 0xEEF0F3), 40);
  EXPECT_EQ(changedPixels(p, 195, 0, 210, 48, 0xEEF0F3), 0);
  EXPECT_GT(changedPixels(p, 215, 175, 235, 201, 0xEEF0F3), 0);
  EXPECT_EQ(changedPixels(p, 236, 175, 267, 201, 0xEEF0F3), 0);
  const std::size_t layouts = chromeDeviceCounters().cachedLayouts;
  EXPECT_GT(layouts, 0u);
  ASSERT_TRUE(paint(s));  // a warm frame finds every layout it needs
  EXPECT_EQ(chromeDeviceCounters().cachedLayouts, layouts);
}

TEST_F(ChromeDeviceTest, HigherDpiScalesAndLowDpiIsNinetySix) {
  PaintScene s = scene(1120, 760);
  // 120 DPI is a scale of 1.25, and 1120 × 1.25 = 1400 and 760 × 1.25 = 950, so the layout keeps
  // its size in units. The probe at (18, 188) maps back to about (14, 150), the accent pixel of
  // the light probes.
  s.input.clientWidth = 1400;
  s.input.clientHeight = 950;
  s.input.dpi = 120;
  ASSERT_TRUE(paint(s));
  const Pixels p = frame();
  ASSERT_EQ(p.width, 1400u);
  EXPECT_TRUE(pixelNear(p, 18, 188, 0x5B4DF0));
  EXPECT_TRUE(testing::savePng(p, screenshotPath(L"chrome-d2d-120dpi.png")));

  PaintScene low = scene();
  // Below 96 DPI the frame is not shrunk. Scaled by 90/96, the probe at x = 230 would land near
  // 216; instead all the light probes must match unchanged.
  low.input.dpi = 90;
  ASSERT_TRUE(paint(low));
  expectLightProbes(frame());
}

// The icons alone on a white 48 × 48 target, size 48 centred at (24, 24).
Pixels drawIconAlone(ChromeIcon icon, ChromeColour colour) {
  Pixels out;
  IWICImagingFactory* wic = nullptr;
  ID2D1Factory* factory = nullptr;
  IWICBitmap* bitmap = nullptr;
  ID2D1RenderTarget* target = nullptr;
  ID2D1SolidColorBrush* brush = nullptr;
  ID2D1StrokeStyle* round = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(&wic))) ||
      FAILED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, &factory)) ||
      FAILED(wic->CreateBitmap(48, 48, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnDemand, &bitmap))) {
    ADD_FAILURE() << "no WIC bitmap";
    return out;
  }
  // The format matches the premultiplied BGRA of the WIC bitmap. At 96 DPI one unit is one pixel,
  // so the icon's coordinates are also the pixels probed.
  const D2D1_RENDER_TARGET_PROPERTIES properties = D2D1::RenderTargetProperties(
      D2D1_RENDER_TARGET_TYPE_DEFAULT, D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96, 96);
  if (SUCCEEDED(factory->CreateWicBitmapRenderTarget(bitmap, properties, &target)) &&
      SUCCEEDED(target->CreateSolidColorBrush(D2D1::ColorF(1, 1, 1, 1), &brush))) {
    factory->CreateStrokeStyle(D2D1::StrokeStyleProperties(D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_ROUND,
                                                           D2D1_CAP_STYLE_ROUND, D2D1_LINE_JOIN_ROUND, 10),
                               nullptr, 0, &round);
    ChromeDisplayList list;
    drawIcon(list, icon, 24, 24, 48, colour);
    ChromeReplayTarget replay;
    replay.target = target;
    replay.factory = factory;
    replay.brush = brush;
    replay.roundStroke = round;
    target->BeginDraw();
    target->Clear(D2D1::ColorF(1, 1, 1, 1));
    replayDisplayList(replay, list);
    // EndDraw flushes the batched drawing and reports errors from the calls before it, so it must
    // come before the bitmap is locked and read.
    EXPECT_TRUE(SUCCEEDED(target->EndDraw()));
    freeDisplayList(list);
    WICRect all{0, 0, 48, 48};
    IWICBitmapLock* lock = nullptr;
    if (SUCCEEDED(bitmap->Lock(&all, WICBitmapLockRead, &lock))) {
      UINT size = 0;
      BYTE* data = nullptr;
      UINT stride = 0;
      lock->GetStride(&stride);
      lock->GetDataPointer(&size, &data);
      out.width = out.height = 48;
      out.bgra.resize(48 * 48);
      // Copied row by row because the stride may exceed the 48 × 4 = 192 bytes of pixels in a row.
      for (UINT y = 0; y < 48; ++y) std::memcpy(&out.bgra[y * 48], data + y * stride, 48 * 4);
      lock->Release();
    }
  }
  // These three may still be null if a later step failed; the bitmap and both factories exist once
  // the first check has passed.
  if (round) round->Release();
  if (brush) brush->Release();
  if (target) target->Release();
  bitmap->Release();
  factory->Release();
  wic->Release();
  return out;
}

TEST_F(ChromeDeviceTest, IconsAloneColourTheirShapes) {
  const ChromeColour accent = colourFromRgb(0x5B4DF0);
  const Pixels play = drawIconAlone(ChromeIcon::Play, accent);
  // The width becomes 48 only after the bitmap was locked, so this stops the test before it probes
  // a picture that was never filled.
  ASSERT_EQ(play.width, 48u);
  EXPECT_EQ(play.rgb(22, 24), 0x5B4DF0u);
  EXPECT_EQ(play.rgb(40, 24), 0xFFFFFFu);
  const Pixels more = drawIconAlone(ChromeIcon::More, accent);
  ASSERT_EQ(more.width, 48u);
  EXPECT_TRUE(pixelNear(more, 24, 24, 0x5B4DF0));
  EXPECT_TRUE(pixelNear(more, 18, 24, 0xFFFFFF));
}

TEST_F(ChromeDeviceTest, LostDeviceAtEndDrawOrPresentIsRebuilt) {
  PaintScene s = scene();
  ASSERT_TRUE(paint(s));
  struct Case {
    HRESULT endDraw;
    HRESULT present;
  };
  for (const Case c : {Case{static_cast<HRESULT>(D2DERR_RECREATE_TARGET), S_OK},
                       Case{S_OK, static_cast<HRESULT>(DXGI_ERROR_DEVICE_REMOVED)},
                       Case{S_OK, static_cast<HRESULT>(DXGI_ERROR_DEVICE_RESET)}}) {
    // Read again for each case, so that the later check counts only the creation caused by this
    // loss.
    const std::uint64_t creations = chromeDeviceCounters().creations;
    ChromeFrameFaults faults;
    faults.endDraw = c.endDraw;
    faults.present = c.present;
    // One paint uses up the faults: the next paint must succeed although seams_ is not reset.
    seams_.faults = faults;
    EXPECT_FALSE(paint(s));
    const ChromeDeviceCounters lost = chromeDeviceCounters();
    EXPECT_FALSE(lost.ready);
    // Layouts, formats and the list's storage must go with the device, so the rebuilt one starts
    // with nothing cached.
    EXPECT_EQ(lost.cachedLayouts, 0u);
    EXPECT_EQ(lost.cachedFormats, 0u);
    EXPECT_EQ(lost.listCapacity, 0u);
    ASSERT_TRUE(paint(s));
    EXPECT_EQ(chromeDeviceCounters().creations, creations + 1);
    expectLightProbes(frame());
  }
  // Another failure is reported but keeps the device.
  ChromeFrameFaults other;
  other.present = E_FAIL;
  seams_.faults = other;
  EXPECT_FALSE(paint(s));
  EXPECT_TRUE(chromeDeviceCounters().ready);
  EXPECT_TRUE(paint(s));
}

TEST_F(ChromeDeviceTest, ResizeRebindsOnceAndAFailedBindingIsRetried) {
  PaintScene s = scene(800, 600);
  ASSERT_TRUE(paint(s));
  std::uint64_t bindings = chromeDeviceCounters().bindings;
  ASSERT_TRUE(paint(s));
  EXPECT_EQ(chromeDeviceCounters().bindings, bindings);
  PaintScene bigger = scene(1120, 760);
  ASSERT_TRUE(paint(bigger));
  EXPECT_EQ(chromeDeviceCounters().bindings, bindings + 1);
  expectLightProbes(frame());

  ChromeFrameFaults faults;
  faults.failNextBind = true;
  seams_.faults = faults;
  // The scene goes back to 800 × 600 while the device is bound at 1120 × 760. That change of size
  // forces a binding, without which the injected failure would not be reached.
  EXPECT_FALSE(paint(s));
  EXPECT_TRUE(paint(s));
  EXPECT_TRUE(chromeDeviceCounters().ready);

  bindings = chromeDeviceCounters().bindings;
  s.input.dpi = 120;  // the same pixels at another DPI
  ASSERT_TRUE(paint(s));
  EXPECT_EQ(chromeDeviceCounters().bindings, bindings + 1);
}

TEST_F(ChromeDeviceTest, AnotherWindowRebuildsAndBadInputsFail) {
  PaintScene s = scene();
  ASSERT_TRUE(paint(s));
  const std::uint64_t creations = chromeDeviceCounters().creations;
  // The device belongs to one chrome window, so another window costs a full creation, not just a
  // binding.
  s.input.chromeWindow = otherWindow_;
  ASSERT_TRUE(paint(s));
  EXPECT_EQ(chromeDeviceCounters().creations, creations + 1);

  // Called directly because paint() always passes a scene's input and could not pass null.
  EXPECT_FALSE(paintChromeFrame(nullptr, queries_, seams_));
  PaintScene empty = scene(0, 760);
  EXPECT_FALSE(paint(empty));
  PaintScene noWindow = scene();
  noWindow.input.mainWindow = nullptr;
  EXPECT_FALSE(paint(noWindow));
}

TEST_F(ChromeDeviceTest, WineHasNoCompositionSoTheProgramFallsBack) {
  // The test relies on this surface failing to be created: the paint must return false, record an
  // error and leave no ready device.
  seams_.surfaceMaker = newCompositionSurface;
  PaintScene s = scene();
  EXPECT_FALSE(paint(s));
  ASSERT_TRUE(chromeDeviceCounters().lastError.has_value());
  EXPECT_FALSE(chromeDeviceCounters().ready);
}

std::size_t privateBytes() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  // The size passed tells the call that the extended structure is behind the base pointer, which
  // is what fills PrivateUsage.
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
  return counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
}

TEST_F(ChromeDeviceTest, FailingPaintsDoNotGrowMemory) {
  // Failed creations (composition is missing under Wine) are slow to make:
  // ten of them, then failed bindings of a ready device.
  seams_.surfaceMaker = newCompositionSurface;
  PaintScene s = scene();
  EXPECT_FALSE(paint(s));
  // The baseline follows the first failure, so one-time allocations do not count as growth. Ten
  // more failures may add 16 MiB in total, about 1.6 MiB each.
  const std::size_t firstCreation = privateBytes();
  for (int i = 0; i < 10; ++i) ASSERT_FALSE(paint(s));
  EXPECT_LT(privateBytes(), firstCreation + 16u * 1024 * 1024);

  seams_.surfaceMaker = testing::newOffscreenSurface;
  ASSERT_TRUE(paint(s));
  ChromeFrameFaults faults;
  faults.failNextBind = true;
  std::size_t firstBinding = 0;
  for (int i = 0; i < 190; ++i) {
    // The width goes 1119, 1120, 1119 and so on, starting away from the 1120 just bound. The fault
    // is set again each time because a paint consumes it. Over the 189 paints after the baseline,
    // a steady leak of about 87 KiB each would reach the limit.
    s.input.clientWidth = 1119 + (i % 2);  // every paint binds anew
    seams_.faults = faults;
    ASSERT_FALSE(paint(s));
    if (i == 0) firstBinding = privateBytes();
  }
  EXPECT_LT(privateBytes(), firstBinding + 16u * 1024 * 1024);
}

}  // namespace
}  // namespace vell
