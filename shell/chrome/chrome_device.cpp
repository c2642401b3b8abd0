/*
 * Paints the window chrome with Direct2D through one painter that keeps its device from frame to
 * frame. A paint first makes sure that the device exists, belongs to the right window and has a
 * back buffer bound at the current size and DPI. It then records the chrome into a display list,
 * replays that list into the back buffer and presents it. Recording and replay share the device's
 * text cache, so the device must be ready before recording starts. Nothing here takes a lock, so
 * calls must not overlap.
 */
#include "shell/chrome/chrome_device.h"

#include <dcomp.h>
#include <dwmapi.h>

#include <cstring>

#include "common/utf.h"
#include "core/chrome/chrome_record.h"
#include "core/chrome/chrome_theme.h"
#include "core/chrome/display_list.h"
#include "core/chrome/replay_geometry.h"
#include "core/chrome/text_cache.h"
#include "shell/chrome/chrome_replay.h"
#include "shell/chrome/dwrite_layouts.h"

namespace vell {
namespace {

// Clears the pointer as well as releasing it, so a second call on the same field does nothing.
template <typename T>
void releaseCom(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// Holds owning raw pointers and declares no destructor, so destroyChromeDevice must run before a
// value is dropped or overwritten. The allocator is only borrowed.
struct ChromeDevice {
  ID2D1SolidColorBrush* brush = nullptr;
  ID3D11Device* d3dDevice = nullptr;
  ID3D11DeviceContext* d3dContext = nullptr;
  IDXGIDevice* dxgiDevice = nullptr;
  ChromeSurface* surface = nullptr;  // swap chain and composition
  ID2D1Factory1* d2dFactory = nullptr;
  ID2D1Device* d2dDevice = nullptr;
  ID2D1DeviceContext* d2dContext = nullptr;
  ID2D1Bitmap1* targetBitmap = nullptr;
  ChromeAllocator* allocator = nullptr;
  ID2D1StrokeStyle* roundStroke = nullptr;
  IDWriteFactory* dwriteFactory = nullptr;
  DWriteLayoutMaker* layoutMaker = nullptr;
  ChromeTextCache text;  // formats, layouts and the frame number
  ChromeHashMap<BitmapSlot> bitmaps;
  UINT widthPx = 0;
  UINT heightPx = 0;
  float dpi = 96;
  char16_t fontFamily[64] = {};
  char16_t localeName[24] = {};
};

// ready is true only between a successful creation and the next reset. creations, bindings and
// lastError outlive a reset, while the device, list and dwm state do not.
struct ChromePainter {
  ChromeDevice device;
  bool ready = false;
  HWND window = nullptr;
  ChromeDisplayList list;
  DwmAttributeState dwm;
  std::uint64_t creations = 0;
  std::uint64_t bindings = 0;
  std::optional<ChromeDeviceError> lastError;
};

ChromePainter& painter() {
  static ChromePainter instance;
  return instance;
}

// wchar_t is 16 bits wide on Windows, so the cast keeps the units as they are. The result points
// into the caller's storage and lives no longer than it.
const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

void copyDeviceText(char16_t* field, std::size_t capacity, std::string_view text) {
  auto converted = utf8ToUtf16(text, field, capacity);
  check(converted.ok(), "device text does not fit its field");
}

// Works on a half-built device too, since the COM pointers and the surface are tested for null.
// Users go before what they use: the text cache before its layout maker, that before the
// DirectWrite factory, and the surface before the DXGI and Direct3D devices it was created with.
void destroyChromeDevice(ChromeDevice& device) {
  ChromeAllocator& allocator = device.allocator != nullptr ? *device.allocator : heapChromeAllocator();
  releaseTextCache(device.text);
  releaseBitmapMap(device.bitmaps, allocator);
  // The context holds its own reference to the target, so it has to let go before the bitmap can
  // really be freed.
  if (device.d2dContext != nullptr) device.d2dContext->SetTarget(nullptr);
  releaseCom(device.targetBitmap);
  releaseCom(device.roundStroke);
  releaseCom(device.brush);
  releaseCom(device.d2dContext);
  releaseCom(device.d2dDevice);
  releaseCom(device.d2dFactory);
  delete device.layoutMaker;
  device.layoutMaker = nullptr;
  releaseCom(device.dwriteFactory);
  if (device.surface != nullptr) {
    device.surface->release();
    delete device.surface;
    device.surface = nullptr;
  }
  releaseCom(device.dxgiDevice);
  releaseCom(device.d3dContext);
  releaseCom(device.d3dDevice);
  // Also puts size, DPI, font names and the frame number back to their defaults, leaving nothing
  // stale for the next creation.
  device = ChromeDevice{};
}

// Forgets the device, the window, the list's storage and the frame attributes.
void resetPainter(ChromePainter& p) {
  destroyChromeDevice(p.device);
  p.ready = false;
  p.window = nullptr;
  freeDisplayList(p.list);
  p.dwm = DwmAttributeState{};
}

// Wraps the surface's current back buffer in a bitmap and makes it the context's target. The old
// target is dropped first, so after a failure targetBitmap is null, which ensureTargetBound takes
// as the sign to try again. bindings counts attempts, failed ones included.
std::optional<ChromeDeviceError> bindChromeBackBuffer(ChromeDevice& device, ChromeFrameFaults& faults) {
  ChromePainter& p = painter();
  ++p.bindings;
  device.d2dContext->SetTarget(nullptr);
  releaseCom(device.targetBitmap);
  if (faults.failNextBind) {
    faults.failNextBind = false;
    return ChromeDeviceError::BackBufferFailed;
  }
  IDXGISurface* surface = nullptr;
  if (FAILED(device.surface->backBuffer(&surface))) return ChromeDeviceError::BackBufferFailed;
  // CANNOT_DRAW marks the bitmap as a target only, never a source to draw from. The DPI given here
  // and to SetDpi lets drawing use DIPs: at 144 DPI, 100 DIP cover 150 pixels.
  const D2D1_BITMAP_PROPERTIES1 properties =
      D2D1::BitmapProperties1(D2D1_BITMAP_OPTIONS_TARGET | D2D1_BITMAP_OPTIONS_CANNOT_DRAW,
                              D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), device.dpi,
                              device.dpi);
  const HRESULT made = device.d2dContext->CreateBitmapFromDxgiSurface(surface, &properties, &device.targetBitmap);
  // The bitmap keeps its own reference to the surface, so the local one is released whether or not
  // the bitmap was made.
  releaseCom(surface);
  if (FAILED(made)) {
    device.targetBitmap = nullptr;
    return ChromeDeviceError::BackBufferFailed;
  }
  device.d2dContext->SetTarget(device.targetBitmap);
  device.d2dContext->SetDpi(device.dpi, device.dpi);
  device.d2dContext->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
  // ClearType needs an opaque background, and this target has premultiplied alpha, so text is
  // smoothed in grayscale.
  device.d2dContext->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
  return std::nullopt;
}

std::optional<ChromeDeviceError> createDirect3D(ChromeDevice& device) {
  // The hardware driver is tried first, then WARP, the software rasteriser, so a machine without a
  // usable GPU still gets a device. BGRA support is required for Direct2D to share the device.
  for (D3D_DRIVER_TYPE driver : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
    if (SUCCEEDED(D3D11CreateDevice(nullptr, driver, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0,
                                    D3D11_SDK_VERSION, &device.d3dDevice, nullptr, &device.d3dContext))) {
      return std::nullopt;
    }
  }
  return ChromeDeviceError::D3D11InitFailed;
}

// Each call in the chain needs the object made by the one before, and || stops at the first
// failure. What was made until then stays in the device for the caller to release.
std::optional<ChromeDeviceError> createDirect2D(ChromeDevice& device) {
  D2D1_FACTORY_OPTIONS options{};
  if (FAILED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory1), &options,
                               reinterpret_cast<void**>(&device.d2dFactory))) ||
      FAILED(device.d2dFactory->CreateDevice(device.dxgiDevice, &device.d2dDevice)) ||
      FAILED(device.d2dDevice->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, &device.d2dContext)) ||
      FAILED(device.d2dContext->CreateSolidColorBrush(D2D1::ColorF(1, 1, 1, 1), &device.brush))) {
    return ChromeDeviceError::D2DInitFailed;
  }
  const D2D1_STROKE_STYLE_PROPERTIES round = D2D1::StrokeStyleProperties(
      D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_ROUND, D2D1_LINE_JOIN_ROUND, 10.0f,
      D2D1_DASH_STYLE_SOLID, 0.0f);
  ID2D1StrokeStyle* stroke = nullptr;
  // The round stroke is optional: if it cannot be made, roundStroke stays null and creation still
  // succeeds.
  if (SUCCEEDED(device.d2dFactory->CreateStrokeStyle(round, nullptr, 0, &stroke))) device.roundStroke = stroke;
  return std::nullopt;
}

// The nine steps; on failure everything built so far is released.
std::optional<ChromeDeviceError> createChromeDevice(ChromePainter& p, ChromeDeviceSeams& seams, HWND window, UINT width,
                                                   UINT height, float dpi) {
  ChromeDevice& device = p.device;
  copyDeviceText(device.fontFamily, 64, "Segoe UI");
  copyDeviceText(device.localeName, 24, "zh-cn");
  device.widthPx = width;
  device.heightPx = height;
  device.dpi = dpi;
  device.allocator = &heapChromeAllocator();
  device.text.allocator = device.allocator;

  IDXGIAdapter* adapter = nullptr;
  IDXGIFactory2* factory = nullptr;
  // The adapter and factory are locals that destroyChromeDevice does not know about, so each
  // failure after this point has to leave through here.
  auto fail = [&](ChromeDeviceError error) {
    releaseCom(adapter);
    releaseCom(factory);
    destroyChromeDevice(device);
    return std::optional<ChromeDeviceError>(error);
  };
  if (auto error = createDirect3D(device)) return fail(*error);
  if (FAILED(device.d3dDevice->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&device.dxgiDevice))) ||
      FAILED(device.dxgiDevice->GetAdapter(&adapter)) ||
      FAILED(adapter->GetParent(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(&factory)))) {
    return fail(ChromeDeviceError::DXGIInitFailed);
  }
  // Stored in the device before create runs, so that a failing create still ends in release() and
  // delete. The maker must therefore return an object allocated with new, and release() must cope
  // with a partly created surface.
  device.surface = seams.surfaceMaker();
  if (device.surface == nullptr) return fail(ChromeDeviceError::SwapChainFailed);
  if (auto error = device.surface->create(device.d3dDevice, device.dxgiDevice, factory, window, width, height)) {
    return fail(*error);
  }
  if (auto error = createDirect2D(device)) return fail(*error);
  device.dwriteFactory = createTextFactory();
  if (device.dwriteFactory == nullptr) return fail(ChromeDeviceError::DWriteInitFailed);
  device.layoutMaker = new DWriteLayoutMaker(device.dwriteFactory, wide(device.fontFamily), wide(device.localeName));
  device.text.maker = device.layoutMaker;
  if (auto error = bindChromeBackBuffer(device, seams.faults)) return fail(*error);

  releaseCom(adapter);
  releaseCom(factory);
  // Set only after the last step, so a failed creation leaves ready false and the next paint
  // starts over.
  p.ready = true;
  p.window = window;
  ++p.creations;
  return std::nullopt;
}

// A resize or DPI change re-binds in place; a binding that failed before
// is tried again. False while no target is bound.
bool ensureTargetBound(ChromePainter& p, ChromeFrameFaults& faults, UINT width, UINT height, float dpi) {
  ChromeDevice& device = p.device;
  // The new values are stored before binding. If binding then fails, the next paint at the same
  // size finds no change but a null targetBitmap, and binds again through the second branch.
  if (device.widthPx != width || device.heightPx != height || device.dpi != dpi) {
    device.widthPx = width;
    device.heightPx = height;
    device.dpi = dpi;
    // A swap chain cannot resize its buffers while references to them remain, so the target is
    // unset and released before resize.
    device.d2dContext->SetTarget(nullptr);
    releaseCom(device.targetBitmap);
    device.surface->resize(width, height);
    p.lastError = bindChromeBackBuffer(device, faults);
  } else if (device.targetBitmap == nullptr) {
    p.lastError = bindChromeBackBuffer(device, faults);
  }
  return device.targetBitmap != nullptr;
}

// decideDwmAttributes compares the wanted state with p.dwm and fills in at most two calls. A reset
// clears p.dwm, so the attributes are decided afresh for the next window or device.
void applyWindowFrameAttributes(ChromePainter& p, const ChromePaintInput& input) {
  DwmAttributeCall calls[2];
  const std::size_t count = decideDwmAttributes(p.dwm, input.darkPalette != 0, input.maximised != 0,
                                                input.fullScreen != 0, calls);
  for (std::size_t i = 0; i < count; ++i) {
    const DWORD value = calls[i].value;
    DwmSetWindowAttribute(static_cast<HWND>(input.mainWindow), calls[i].attribute, &value, sizeof value);
  }
}

// These results mean that the device's resources are gone and must be rebuilt. Other failures keep
// the device for the next paint.
bool isDeviceLoss(HRESULT result) {
  return result == static_cast<HRESULT>(D2DERR_RECREATE_TARGET) ||
         result == static_cast<HRESULT>(DXGI_ERROR_DEVICE_REMOVED) ||
         result == static_cast<HRESULT>(DXGI_ERROR_DEVICE_RESET);
}

// Returns a pending fault once in place of the real result. The real call has already run as the
// argument, so EndDraw still closes its BeginDraw when its result is replaced.
HRESULT answered(HRESULT& fault, HRESULT actual) {
  if (fault == S_OK) return actual;
  const HRESULT result = fault;
  fault = S_OK;
  return result;
}

// Draws and presents the recorded list; a failed end of frame is reported,
// and a lost device released so that the next paint builds anew.
bool drawFrame(ChromePainter& p, ChromeFrameFaults& faults, const ChromePaintInput& input) {
  ChromeDevice& device = p.device;
  // Advanced before the replay, so the text cache sees this frame's number while layouts are being
  // used.
  ++device.text.frameNumber;
  device.d2dContext->BeginDraw();
  device.d2dContext->SetTransform(D2D1::Matrix3x2F::Identity());
  const ChromeColour clear = windowBackground(chromeThemeFor(input.darkPalette != 0));
  device.d2dContext->Clear(D2D1::ColorF(clear.r, clear.g, clear.b, clear.a));
  ChromeReplayTarget replay;
  replay.target = device.d2dContext;
  replay.factory = device.d2dFactory;
  replay.brush = device.brush;
  replay.roundStroke = device.roundStroke;
  replay.text = &device.text;
  replay.bitmaps = &device.bitmaps;
  replayDisplayList(replay, p.list);
  HRESULT result = answered(faults.endDraw, device.d2dContext->EndDraw());
  // Skipped when EndDraw failed, so a pending present fault then waits for a later frame.
  if (SUCCEEDED(result)) result = answered(faults.present, device.surface->present());
  if (FAILED(result)) {
    // This empties p.device, which device refers to, and frees the list, so nothing may be drawn
    // after it.
    if (isDeviceLoss(result)) resetPainter(p);
    return false;
  }
  trimTextLayoutCache(device.text);
  return true;
}

}  // namespace

// The switch has no default, so compilers can warn when a new error lacks a name. A value outside
// the enum gives "?".
const char* chromeDeviceErrorName(ChromeDeviceError error) {
  switch (error) {
    case ChromeDeviceError::D3D11InitFailed: return "D3D11InitFailed";
    case ChromeDeviceError::DXGIInitFailed: return "DXGIInitFailed";
    case ChromeDeviceError::SwapChainFailed: return "SwapChainFailed";
    case ChromeDeviceError::DCompInitFailed: return "DCompInitFailed";
    case ChromeDeviceError::D2DInitFailed: return "D2DInitFailed";
    case ChromeDeviceError::DWriteInitFailed: return "DWriteInitFailed";
    case ChromeDeviceError::BackBufferFailed: return "BackBufferFailed";
  }
  return "?";
}

bool paintChromeFrame(const ChromePaintInput* input, ChromeQueries& queries, ChromeDeviceSeams& seams) {
  if (input == nullptr || input->mainWindow == nullptr || input->clientWidth <= 0 || input->clientHeight <= 0) {
    return false;
  }
  ChromePainter& p = painter();
  // Values up to 96, zero and negative ones included, become 96; 144 stays 144.
  const float dpi = input->dpi < 97 ? 96.0f : static_cast<float>(input->dpi);
  const auto width = static_cast<UINT>(input->clientWidth);
  const auto height = static_cast<UINT>(input->clientHeight);
  HWND window = static_cast<HWND>(input->chromeWindow != nullptr ? input->chromeWindow : input->mainWindow);
  // The surface is tied to one window. The reset clears ready, so the next test builds a new
  // device within this same call.
  if (p.ready && p.window != window) resetPainter(p);
  if (!p.ready) {
    p.lastError = createChromeDevice(p, seams, window, width, height, dpi);
    if (p.lastError) return false;
  } else if (!ensureTargetBound(p, seams.faults, width, height, dpi)) {
    return false;
  }
  // Goes to the main window even when the chrome is painted on a separate chrome window.
  applyWindowFrameAttributes(p, *input);
  clearDisplayList(p.list);
  recordChrome(p.list, &p.device.text, *input, queries);
  return drawFrame(p, seams.faults, *input);
}

void releaseChromeDevice() { resetPainter(painter()); }

// frameNumber and the cache counts live in the device and start again after a reset, unlike
// creations and bindings. The surface pointer is borrowed and dies with the device.
ChromeDeviceCounters chromeDeviceCounters() {
  const ChromePainter& p = painter();
  return {p.ready,
          p.creations,
          p.bindings,
          p.device.text.frameNumber,
          p.device.text.layouts.count,
          p.device.text.formats.count,
          p.list.commandCapacity + p.list.pointCapacity + p.list.textCapacity,
          p.lastError,
          p.device.surface};
}

}  // namespace vell
