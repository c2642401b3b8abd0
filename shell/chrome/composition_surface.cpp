// The program's chrome surface: a flip-model swap chain made for
// composition, shown as the content of a DirectComposition visual.
#include "shell/chrome/chrome_device.h"

#include <dcomp.h>

namespace vell {
namespace {

template <typename T>
void releaseCom(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// Owns the swap chain and the three composition objects. create must succeed before backBuffer,
// resize or present, which use the pointers untested. A create that fails midway leaves what it
// made in the members for release or the destructor.
class CompositionSurface final : public ChromeSurface {
 public:
  ~CompositionSurface() override { release(); }

  std::optional<ChromeDeviceError> create(ID3D11Device*, IDXGIDevice* dxgiDevice, IDXGIFactory2* factory, HWND window,
                                          UINT width, UINT height) override {
    DXGI_SWAP_CHAIN_DESC1 description{};
    description.Width = width;
    description.Height = height;
    description.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    description.Stereo = FALSE;
    description.SampleDesc = {1, 0};
    description.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    // Flip-model swap chains need at least two buffers and no multisampling.
    description.BufferCount = 2;
    description.Scaling = DXGI_SCALING_STRETCH;
    description.SwapEffect = DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
    // The alpha is blended with what lies behind, so colours in the buffer must already be
    // multiplied by it.
    description.AlphaMode = DXGI_ALPHA_MODE_PREMULTIPLIED;
    description.Flags = 0;
    if (FAILED(factory->CreateSwapChainForComposition(dxgiDevice, &description, nullptr, &swapChain_))) {
      return ChromeDeviceError::SwapChainFailed;
    }
    // The chain stops at the first failure, and each step needs the objects made before it. TRUE
    // places the visuals above the window's children. Nothing shows until Commit.
    if (FAILED(DCompositionCreateDevice(dxgiDevice, __uuidof(IDCompositionDevice),
                                        reinterpret_cast<void**>(&compositionDevice_))) ||
        FAILED(compositionDevice_->CreateTargetForHwnd(window, TRUE, &compositionTarget_)) ||
        FAILED(compositionDevice_->CreateVisual(&visual_)) || FAILED(visual_->SetContent(swapChain_)) ||
        FAILED(compositionTarget_->SetRoot(visual_)) || FAILED(compositionDevice_->Commit())) {
      return ChromeDeviceError::DCompInitFailed;
    }
    return std::nullopt;
  }

  HRESULT backBuffer(IDXGISurface** surface) override {
    // The caller owns the returned reference and must release it before resize.
    return swapChain_->GetBuffer(0, __uuidof(IDXGISurface), reinterpret_cast<void**>(surface));
  }

  HRESULT resize(UINT width, UINT height) override {
    // Zero and UNKNOWN keep the buffer count and format. The call fails while any back buffer
    // reference is still held.
    return swapChain_->ResizeBuffers(0, width, height, DXGI_FORMAT_UNKNOWN, 0);
  }

  HRESULT present() override {
    // Sync interval 0 presents without waiting for a vertical blank.
    const HRESULT presented = swapChain_->Present(0, 0);
    if (FAILED(presented)) return presented;
    return compositionDevice_->Commit();
  }

  void release() override {
    releaseCom(visual_);
    releaseCom(compositionTarget_);
    releaseCom(compositionDevice_);
    releaseCom(swapChain_);
  }

 private:
  IDXGISwapChain1* swapChain_ = nullptr;
  IDCompositionDevice* compositionDevice_ = nullptr;
  IDCompositionTarget* compositionTarget_ = nullptr;
  IDCompositionVisual* visual_ = nullptr;
};

}  // namespace

ChromeSurface* newCompositionSurface() { return new CompositionSurface(); }

}  // namespace vell
