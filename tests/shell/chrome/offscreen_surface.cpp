/*
 * Gives the chrome's device a plain Direct3D texture to draw into, so that tests can read the
 * pixels without a window on screen. newOffscreenSurface makes a surface and remembers it; create
 * then takes the device and makes the texture, backBuffer hands that texture out for drawing, and
 * read copies it into Pixels, which savePng can write to a file. A test reaches the surface
 * through lastOffscreenSurface, because the object itself is made on the device's behalf.
 */
#include "tests/shell/chrome/offscreen_surface.h"

#include <wincodec.h>

#include <cstring>

namespace vell::testing {
namespace {

// Accepts null and clears the pointer, so release can run again from the destructor and cleanup
// can cover objects that were not created.
template <typename T>
void releaseCom(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// Points at the newest surface without owning it. The destructor clears it only for that surface,
// so destroying an older one leaves it alone.
OffscreenSurface* lastSurface = nullptr;

}  // namespace

OffscreenSurface::~OffscreenSurface() {
  release();
  if (lastSurface == this) lastSurface = nullptr;
}

std::optional<ChromeDeviceError> OffscreenSurface::create(ID3D11Device* device, IDXGIDevice*, IDXGIFactory2*, HWND,
                                                          UINT width, UINT height) {
  device_ = device;
  // The surface keeps its own reference to the device; GetImmediateContext already returns one for
  // the context. release gives both back.
  device_->AddRef();
  device_->GetImmediateContext(&context_);
  if (FAILED(makeTexture(width, height))) return ChromeDeviceError::SwapChainFailed;
  return std::nullopt;
}

HRESULT OffscreenSurface::makeTexture(UINT width, UINT height) {
  // The old texture goes first, so a failed creation leaves no texture, and backBuffer and read
  // then fail instead of using one of the wrong size.
  releaseCom(texture_);
  D3D11_TEXTURE2D_DESC description{};
  description.Width = width;
  description.Height = height;
  description.MipLevels = 1;
  description.ArraySize = 1;
  description.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  description.SampleDesc = {1, 0};
  description.Usage = D3D11_USAGE_DEFAULT;
  description.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
  width_ = width;
  height_ = height;
  return device_->CreateTexture2D(&description, nullptr, &texture_);
}

HRESULT OffscreenSurface::backBuffer(IDXGISurface** surface) {
  if (texture_ == nullptr) return E_FAIL;
  // QueryInterface adds a reference, which the caller has to release.
  return texture_->QueryInterface(__uuidof(IDXGISurface), reinterpret_cast<void**>(surface));
}

HRESULT OffscreenSurface::resize(UINT width, UINT height) { return makeTexture(width, height); }

HRESULT OffscreenSurface::present() {
  // There is nothing to show, so the call is only counted.
  ++presents;
  return S_OK;
}

void OffscreenSurface::release() {
  releaseCom(texture_);
  releaseCom(context_);
  releaseCom(device_);
}

// Returns false and leaves out untouched if there is no texture or a Direct3D step fails.
bool OffscreenSurface::read(Pixels& out) {
  if (texture_ == nullptr) return false;
  D3D11_TEXTURE2D_DESC description{};
  texture_->GetDesc(&description);
  // The CPU cannot map a default texture, so the pixels go through a staging copy. The copy keeps
  // the size and format, which CopyResource requires, and a staging texture may have no bind
  // flags.
  description.Usage = D3D11_USAGE_STAGING;
  description.BindFlags = 0;
  description.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  ID3D11Texture2D* staging = nullptr;
  if (FAILED(device_->CreateTexture2D(&description, nullptr, &staging))) return false;
  context_->CopyResource(staging, texture_);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // Map without flags waits until the copy has finished.
  if (FAILED(context_->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
    releaseCom(staging);
    return false;
  }
  out.width = width_;
  out.height = height_;
  out.bgra.resize(static_cast<std::size_t>(width_) * height_);
  // Rows are copied one at a time because RowPitch may exceed width × 4: a 100 pixel row holds 400
  // bytes but may be stored in more.
  for (UINT y = 0; y < height_; ++y) {
    std::memcpy(&out.bgra[static_cast<std::size_t>(y) * width_], static_cast<const char*>(mapped.pData) + y * mapped.RowPitch,
                width_ * 4);
  }
  context_->Unmap(staging, 0);
  releaseCom(staging);
  return true;
}

ChromeSurface* newOffscreenSurface() {
  lastSurface = new OffscreenSurface();
  return lastSurface;
}

OffscreenSurface* lastOffscreenSurface() { return lastSurface; }

// Needs COM initialised on the calling thread. The chain of calls stops at the first failure, and
// the pointers not yet filled stay null for the cleanup.
bool savePng(const Pixels& pixels, const std::wstring& path) {
  IWICImagingFactory* factory = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(&factory)))) {
    return false;
  }
  IWICStream* stream = nullptr;
  IWICBitmapEncoder* encoder = nullptr;
  IWICBitmapFrameEncode* frame = nullptr;
  bool saved = false;
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  if (SUCCEEDED(factory->CreateStream(&stream)) && SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
      SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
      SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
      SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
      SUCCEEDED(frame->SetSize(pixels.width, pixels.height)) && SUCCEEDED(frame->SetPixelFormat(&format))) {
    // Opaque copies: the chrome is drawn opaque, the alpha channel carries nothing.
    std::vector<std::uint32_t> opaque(pixels.bgra);
    // Sets the top byte, which is alpha: 0x00EEF0F3 becomes 0xFFEEF0F3. The caller's pixels stay
    // as they are.
    for (auto& p : opaque) p |= 0xFF000000u;
    saved = SUCCEEDED(frame->WritePixels(pixels.height, pixels.width * 4, static_cast<UINT>(opaque.size() * 4),
                                         reinterpret_cast<BYTE*>(opaque.data()))) &&
            SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
  }
  releaseCom(frame);
  releaseCom(encoder);
  releaseCom(stream);
  releaseCom(factory);
  return saved;
}

}  // namespace vell::testing
