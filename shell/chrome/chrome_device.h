// The Direct2D chrome device: created on the first paint, re-bound on a
// resize, rebuilt for another window or after a lost device, released on
// request. The swap chain and its composition sit behind ChromeSurface so
// that tests can paint offscreen.
#pragma once

#include <windows.h>

#include <d2d1_1.h>
#include <d3d11.h>
#include <dxgi1_2.h>

#include <cstdint>
#include <optional>

#include "core/chrome/chrome_paint_input.h"
#include "core/chrome/chrome_queries.h"

namespace vell {

enum class ChromeDeviceError : std::uint8_t {
  D3D11InitFailed,
  DXGIInitFailed,
  SwapChainFailed,
  DCompInitFailed,
  D2DInitFailed,
  DWriteInitFailed,
  BackBufferFailed,
};
const char* chromeDeviceErrorName(ChromeDeviceError error);

struct ChromeDeviceSeams;

// Paints one frame; true when it was presented. False for an absent input,
// no main window, an empty client area, a failed creation or binding, and
// a frame whose EndDraw or Present failed (a lost device is then released
// and the next paint builds anew). The shell's fallback painter paints on
// false. A creation makes its surface with `seams`, and the frame answers
// the faults it holds (clearing each one it answers).
bool paintChromeFrame(const ChromePaintInput* input, ChromeQueries& queries, ChromeDeviceSeams& seams);
// The program's painter: a frame over the browser core.
struct BrowserCore;
bool paintChromeOverCore(BrowserCore& core, const ChromePaintInput& input, ChromeDeviceSeams& seams);
// Releases every device object and cache, the display list's storage, the
// window and the applied frame attributes.
void releaseChromeDevice();

// What the swap chain is shown on: composition in the program, an
// offscreen texture in tests.
class ChromeSurface {
 public:
  virtual ~ChromeSurface() = default;
  // Creation steps 3 and 4 for `window` at a pixel size.
  virtual std::optional<ChromeDeviceError> create(ID3D11Device* device, IDXGIDevice* dxgiDevice,
                                                  IDXGIFactory2* factory, HWND window, UINT width, UINT height) = 0;
  virtual HRESULT backBuffer(IDXGISurface** surface) = 0;
  virtual HRESULT resize(UINT width, UINT height) = 0;
  // Present with sync interval 0 and the composition commit.
  virtual HRESULT present() = 0;
  // Releases the visual, target, composition device and swap chain.
  virtual void release() = 0;
};

// The composition surface of the program.
ChromeSurface* newCompositionSurface();

// Test seams, owned by whoever paints: the surface a creation uses (the
// program's makes a composition surface), and frame-end results to answer
// instead of the real ones (S_OK: no override).
using ChromeSurfaceMaker = ChromeSurface* (*)();
struct ChromeFrameFaults {
  HRESULT endDraw = S_OK;      // answered once, then cleared
  HRESULT present = S_OK;      // answered once, then cleared
  bool failNextBind = false;   // cleared after one binding
};
struct ChromeDeviceSeams {
  ChromeSurfaceMaker surfaceMaker = newCompositionSurface;
  ChromeFrameFaults faults;
};

// What tests read of the device.
struct ChromeDeviceCounters {
  bool ready;
  std::uint64_t creations;
  std::uint64_t bindings;
  std::uint64_t frameNumber;
  std::size_t cachedLayouts;
  std::size_t cachedFormats;
  std::size_t listCapacity;  // commands, points and text together
  std::optional<ChromeDeviceError> lastError;
  ChromeSurface* surface;
};
ChromeDeviceCounters chromeDeviceCounters();

}  // namespace vell
