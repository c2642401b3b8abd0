// The chrome device's surface in tests: a Direct3D 11 texture read back
// through a staging copy, and helpers to probe and save its pixels.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "shell/chrome/chrome_device.h"

namespace vell::testing {

struct Pixels {
  UINT width = 0;
  UINT height = 0;
  std::vector<std::uint32_t> bgra;  // row-major, 0xAARRGGBB

  std::uint32_t rgb(UINT x, UINT y) const { return bgra.at(static_cast<std::size_t>(y) * width + x) & 0xFFFFFF; }
};

class OffscreenSurface final : public ChromeSurface {
 public:
  ~OffscreenSurface() override;
  std::optional<ChromeDeviceError> create(ID3D11Device* device, IDXGIDevice*, IDXGIFactory2*, HWND, UINT width,
                                          UINT height) override;
  HRESULT backBuffer(IDXGISurface** surface) override;
  HRESULT resize(UINT width, UINT height) override;
  HRESULT present() override;
  void release() override;

  bool read(Pixels& out);
  int presents = 0;

 private:
  HRESULT makeTexture(UINT width, UINT height);
  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* context_ = nullptr;
  ID3D11Texture2D* texture_ = nullptr;
  UINT width_ = 0;
  UINT height_ = 0;
};

// The surface maker tests install; the last surface it made.
ChromeSurface* newOffscreenSurface();
OffscreenSurface* lastOffscreenSurface();

// Writes the pixels as a PNG through WIC.
bool savePng(const Pixels& pixels, const std::wstring& path);

}  // namespace vell::testing
