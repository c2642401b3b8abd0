// The chrome's paint path. Three back ends for the fallback painter: a
// Direct2D window render target with the shell's one solid brush, GDI+ fills
// with GDI text, and plain GDI.
#include "shell/chrome_paint.h"

#include <d2d1.h>
#include <dwrite.h>
#include <gdiplus.h>

#include <array>
#include <string_view>

#include "core/browser_core.h"
#include "core/chrome/chrome_layout.h"
#include "core/commands.h"
#include "core/tab_groups.h"
#include "core/page_tools.h"
#include "core/reopen_tabs.h"
#include "core/startup_trace.h"
#include "core/tab_group_ops.h"
#include "core/tab_moves.h"
#include "core/tab_selection.h"
#include "core/tab_table.h"
#include "shell/chrome/chrome_device.h"
#include "shell/chrome/chrome_painter.h"
#include "shell/shell_wiring.h"
#include "shell/main_layout.h"
#include "shell/shell_state.h"

namespace vell {
namespace {

// Reads the DPI on each call, so the GDI and GDI+ canvases follow a DPI change at their next draw
// without being told.
int px(int dip) { return scaleDip(dip, shellState().dpi); }

// Base of both GDI back ends. It borrows the device context and puts back each object it selects,
// so the context leaves every draw with its old brush, pen and font. The radius passed to fillRect
// is unnamed and unused, so corners are square here and rounded only in Direct2D.
class GdiCanvas : public ChromeCanvas {
 public:
  explicit GdiCanvas(HDC dc) : dc_(dc) {}
  void fillRect(int x, int y, int w, int h, std::uint32_t rgb, int) override {
    RECT box;
    scaleDipRect(box, x, y, w, h);
    HBRUSH brush = CreateSolidBrush(gdiColour(rgb));
    FillRect(dc_, &box, brush);
    DeleteObject(brush);
  }
  void fillEllipse(int x, int y, int w, int h, std::uint32_t rgb) override {
    RECT box;
    scaleDipRect(box, x, y, w, h);
    HBRUSH brush = CreateSolidBrush(gdiColour(rgb));
    HGDIOBJ oldBrush = SelectObject(dc_, brush);
    // The null pen leaves no outline, but GDI then draws the shape one pixel short at the right
    // and bottom; the + 1 on both edges below makes up for it.
    HGDIOBJ oldPen = SelectObject(dc_, GetStockObject(NULL_PEN));
    Ellipse(dc_, box.left, box.top, box.right + 1, box.bottom + 1);
    // The brush must be out of the device context before DeleteObject, which cannot free a
    // selected object.
    SelectObject(dc_, oldPen);
    SelectObject(dc_, oldBrush);
    DeleteObject(brush);
  }
  void drawText(std::u16string_view text, int x, int y, int w, int h, std::uint32_t rgb, bool centred,
                ChromeFont font) override {
    ShellState& state = shellState();
    RECT box;
    scaleDipRect(box, x, y, w, h);
    HFONT chosen = font == ChromeFont::Heading ? state.largeFont : state.uiFont;
    HGDIOBJ oldFont = chosen != nullptr ? SelectObject(dc_, chosen) : nullptr;
    SetBkMode(dc_, TRANSPARENT);
    SetTextColor(dc_, gdiColour(rgb));
    // DT_VCENTER works only together with DT_SINGLELINE. DT_NOPREFIX keeps an ampersand in a title
    // as a plain character instead of an underline mark.
    UINT format = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX | (centred ? DT_CENTER : DT_LEFT);
    // The length is passed because the view need not end in NUL.
    DrawTextW(dc_, reinterpret_cast<const wchar_t*>(text.data()), static_cast<int>(text.size()), &box, format);
    if (oldFont != nullptr) SelectObject(dc_, oldFont);
  }

 protected:
  HDC dc_;
};

// GDI+ fills; the text stays GDI on the same device context.
class GdiPlusCanvas final : public GdiCanvas {
 public:
  GdiPlusCanvas(HDC dc, Gdiplus::Graphics& graphics) : GdiCanvas(dc), graphics_(graphics) {}
  // GDI+ takes a position and a size where GDI takes edges, so the width and height come from the
  // scaled edges and cover the same pixels. The colour stays in 0xRRGGBB order with a full alpha
  // byte added, so gdiColour is not used.
  void fillRect(int x, int y, int w, int h, std::uint32_t rgb, int) override {
    RECT box;
    scaleDipRect(box, x, y, w, h);
    Gdiplus::SolidBrush brush(Gdiplus::Color(0xFF000000 | rgb));
    graphics_.FillRectangle(&brush, static_cast<INT>(box.left), static_cast<INT>(box.top),
                            static_cast<INT>(box.right - box.left), static_cast<INT>(box.bottom - box.top));
  }
  void fillEllipse(int x, int y, int w, int h, std::uint32_t rgb) override {
    RECT box;
    scaleDipRect(box, x, y, w, h);
    Gdiplus::SolidBrush brush(Gdiplus::Color(0xFF000000 | rgb));
    graphics_.FillEllipse(&brush, static_cast<INT>(box.left), static_cast<INT>(box.top),
                          static_cast<INT>(box.right - box.left), static_cast<INT>(box.bottom - box.top));
  }
  void drawText(std::u16string_view text, int x, int y, int w, int h, std::uint32_t rgb, bool centred,
                ChromeFont font) override {
    // GDI+ may still hold back fills when GDI draws straight to the context. Without this flush a
    // background could land on top of its own text.
    graphics_.Flush(Gdiplus::FlushIntentionSync);
    GdiCanvas::drawText(text, x, y, w, h, rgb, centred, font);
  }

 private:
  Gdiplus::Graphics& graphics_;
};

// Direct2D works in DIP: the render target carries the window's DPI.
class Direct2DCanvas final : public ChromeCanvas {
 public:
  // Both pointers are borrowed: the canvas neither adds a reference nor releases one, so it must
  // not outlive the target and brush kept in the shell state.
  Direct2DCanvas(ID2D1RenderTarget* target, ID2D1SolidColorBrush* brush) : target_(target), brush_(brush) {}
  void fillRect(int x, int y, int w, int h, std::uint32_t rgb, int radius) override {
    setColour(rgb);
    D2D1_RECT_F box = D2D1::RectF(float(x), float(y), float(x + w), float(y + h));
    if (radius > 0) {
      target_->FillRoundedRectangle(D2D1::RoundedRect(box, float(radius), float(radius)), brush_);
    } else {
      target_->FillRectangle(box, brush_);
    }
  }
  void fillEllipse(int x, int y, int w, int h, std::uint32_t rgb) override {
    setColour(rgb);
    // Direct2D wants a centre and radii. A box at x 10 with width 5 gives centre 12.5 and radius
    // 2.5, which is why the halves are floats.
    target_->FillEllipse(D2D1::Ellipse(D2D1::Point2F(x + w / 2.0f, y + h / 2.0f), w / 2.0f, h / 2.0f), brush_);
  }
  void drawText(std::u16string_view text, int x, int y, int w, int h, std::uint32_t rgb, bool centred,
                ChromeFont font) override {
    ShellState& state = shellState();
    // Alignment is left to the text format, so centred picks between formats 1 and 0 and has no
    // effect on a heading. The caller checks formats 0 and 1 before painting but not 2, so a
    // missing heading format just skips that text.
    IDWriteTextFormat* format = font == ChromeFont::Heading ? state.textFormats[2]
                                : centred                   ? state.textFormats[1]
                                                            : state.textFormats[0];
    if (format == nullptr) return;
    setColour(rgb);
    target_->DrawText(reinterpret_cast<const wchar_t*>(text.data()), static_cast<UINT32>(text.size()), format,
                      D2D1::RectF(float(x), float(y), float(x + w), float(y + h)), brush_,
                      D2D1_DRAW_TEXT_OPTIONS_CLIP);
  }

 private:
  // All draws share one brush, so each must set its colour first or it would take the one before.
  // For example 0x5B4DF0 becomes 91/255, 77/255 and 240/255, fully opaque.
  void setColour(std::uint32_t rgb) {
    brush_->SetColor(D2D1::ColorF(((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f,
                                  1.0f));
  }
  ID2D1RenderTarget* target_;
  ID2D1SolidColorBrush* brush_;
};

// Tab facts for the rows, from the core (none before start-up made it).
class CoreTabFacts final : public ChromeTabFacts {
 public:
  explicit CoreTabFacts(BrowserCore* core) : core_(core) {}
  std::uint32_t statusBits(std::uint64_t index) override {
    return core_ != nullptr ? tabStatusBits(*core_, index) : 0;
  }
  std::uint64_t tabId(std::uint64_t index) override { return core_ != nullptr ? coreTabIdAt(*core_, index) : 0; }
  std::string_view displayTitle(std::uint64_t index) override {
    return core_ != nullptr && index < coreTabCount(*core_) ? tabDisplayTitle(core_->tabs, index) : std::string_view{};
  }
  std::string_view groupName(std::int32_t groupId) override {
    // Zero and negative ids mean no group. The test must come before the cast, which would turn -1
    // into 4294967295.
    if (core_ == nullptr || groupId <= 0) return {};
    const TabGroup* group = findTabGroup(core_->groups, static_cast<std::uint32_t>(groupId));
    return group != nullptr ? fieldText(group->name) : std::string_view{};
  }

 private:
  BrowserCore* core_;
};

// The quick-action labels as the blank-tab page shows them (255 units each).
struct QuickActionLabels {
  // The views point into these buffers, so a copied object would still refer to the original's
  // text.
  char16_t units[kQuickActionCards][256] = {};
  std::u16string_view views[kQuickActionCards];
};

// Builds one scene from the shell and core state and paints it through whichever canvas it is
// given; Direct2D comes through here too. The scene holds pointers and views into this function's
// locals (input, titles, facts, labels), so they must live until paintChromeScene returns.
void paintChromeGdi(ShellWiring& wiring, ChromeCanvas& canvas, int widthDip, int heightDip) {
  ShellState& state = shellState();
  ChromePaintInput input;
  buildChromePaintInput(input);
  // The caller's size replaces the one measured from the window, so the layout follows the surface
  // being painted, such as a bitmap.
  input.clientWidthDip = widthDip;
  input.clientHeightDip = heightDip;
  BrowserCore* core = wiring.core();
  CoreTabFacts facts(core);
  std::array<std::u16string_view, kMaxBookmarkBarItems> titles;
  for (std::size_t i = 0; i < state.bookmarkCount && i < kMaxBookmarkBarItems; ++i) {
    titles[i] = std::u16string_view(state.bookmarkTitles[i]);
  }
  ChromeScene scene;
  scene.input = &input;
  scene.palette = state.palette;
  scene.bookmarkTitles = std::span(titles.data(), static_cast<std::size_t>(state.bookmarkCount));
  scene.tabs = &facts;
  // Without a core, or while it shuts down, the scene keeps its default tab values and the chrome
  // is still painted.
  if (core != nullptr && !coreShuttingDown(*core)) {
    scene.tabCount = coreTabCount(*core);
    // The active index has a tab behind it only when the table is not empty.
    if (scene.tabCount > 0) scene.activeStatus = tabStatusBits(*core, coreActiveIndex(*core));
    scene.historyFlags = activeTabHistoryFlags(*core);
    scene.selectedTabTotal = selectedTabTotal(*core);
    scene.appearancePluginActive = isAppearancePluginActive(*core);
  }
  QuickActionLabels labels;
  if (state.blankTabMode && !state.privateWindow) {
    // The scene gets the full number of quick actions, while labels are fetched for at most
    // kQuickActionCards of them.
    scene.quickActionCount = static_cast<std::size_t>(wiring.countMenuCommandEntries(1));
    for (std::size_t i = 0; i < kQuickActionCards && i < scene.quickActionCount; ++i) {
      std::size_t length = wiring.commandEntryLabel(i, 1, labels.units[i], 256);
      labels.views[i] = std::u16string_view(labels.units[i], length);
      scene.quickActionLabels[i] = labels.views[i];
    }
  }
  paintChromeScene(canvas, scene);
}

void releaseD2d(IUnknown*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// Releases the brush before the target that made it. The locals are needed because releaseD2d
// takes an IUnknown pointer by reference, to which the typed fields cannot bind; it therefore
// clears only the locals, and the fields are cleared separately. Calling it again with nothing
// held does nothing.
void dropFallbackObjects() {
  ShellState& state = shellState();
  IUnknown* brush = state.fallbackBrush;
  IUnknown* target = state.fallbackTarget;
  releaseD2d(brush);
  releaseD2d(target);
  state.fallbackBrush = nullptr;
  state.fallbackTarget = nullptr;
}

// A device-context render target bound to the paint's device context: its
// drawing stays inside the window's clip (under Wine a window render target
// draws over the child windows).
bool ensureFallbackTarget(HWND window, HDC dc) {
  // Target and brush are made on first use and kept between paints, while the device context is
  // bound anew each time. After any failure past the size check no half-made pair stays behind, so
  // the next paint starts over.
  ShellState& state = shellState();
  RECT client;
  if (!GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0) return false;
  if (state.fallbackTarget == nullptr) {
    // The DPI is set when the target is made; a kept target is not given a new one here.
    const float dpi = static_cast<float>(state.dpi);
    D2D1_RENDER_TARGET_PROPERTIES properties = D2D1::RenderTargetProperties(
        D2D1_RENDER_TARGET_TYPE_DEFAULT, D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE), dpi,
        dpi);
    if (FAILED(state.d2dFactory->CreateDCRenderTarget(&properties, &state.fallbackTarget))) {
      state.fallbackTarget = nullptr;
      return false;
    }
  }
  if (state.fallbackBrush == nullptr &&
      FAILED(state.fallbackTarget->CreateSolidColorBrush(D2D1::ColorF(1.0f, 1.0f, 1.0f, 1.0f), &state.fallbackBrush))) {
    state.fallbackBrush = nullptr;
    releaseChromeDevice();
    dropFallbackObjects();
    return false;
  }
  // Each paint can bring another device context and client size, so the binding cannot be kept. It
  // must come before BeginDraw.
  if (FAILED(state.fallbackTarget->BindDC(dc, &client))) {
    dropFallbackObjects();
    return false;
  }
  return true;
}

// The Direct2D back end; false when it could not be used (the GDI back ends paint then).
bool paintWithDirect2D(ShellWiring& wiring, HWND window, HDC dc, int widthDip, int heightDip) {
  ShellState& state = shellState();
  if (state.gdiChrome || state.d2dFactory == nullptr || state.textFormats[0] == nullptr ||
      state.textFormats[1] == nullptr) {
    return false;
  }
  if (!ensureFallbackTarget(window, dc)) return false;
  Direct2DCanvas canvas(state.fallbackTarget, state.fallbackBrush);
  state.fallbackTarget->BeginDraw();
  paintChromeGdi(wiring, canvas, widthDip, heightDip);
  // Direct2D reports errors of the earlier draw calls here, a lost device among them. Everything
  // tied to the device is dropped and the window invalidated, so the next paint builds new
  // objects. The result is still true, so GDI does not paint over this attempt.
  if (FAILED(state.fallbackTarget->EndDraw())) {
    releaseChromeDevice();
    dropFallbackObjects();
    InvalidateRect(window, nullptr, FALSE);
  }
  return true;
}

void paintWithGdi(ShellWiring& wiring, HDC dc, int widthDip, int heightDip, bool useGdiPlus = true) {
  // A zero token means GDI+ is not running, and plain GDI paints instead.
  if (useGdiPlus && shellState().gdiplusToken != 0) {
    Gdiplus::Graphics graphics(dc);
    GdiPlusCanvas canvas(dc, graphics);
    paintChromeGdi(wiring, canvas, widthDip, heightDip);
    // Pushes out fills issued after the last text before the caller goes on using the device
    // context.
    graphics.Flush(Gdiplus::FlushIntentionSync);
    return;
  }
  GdiCanvas canvas(dc);
  paintChromeGdi(wiring, canvas, widthDip, heightDip);
}

// Falls back to 96 DPI while none is known, which also avoids a division by zero. MulDiv rounds to
// the nearest: 150 pixels at 144 DPI give 100 DIP.
int toDip(int pixels) {
  const std::uint32_t dpi = shellState().dpi == 0 ? 96 : shellState().dpi;
  return MulDiv(pixels, 96, static_cast<int>(dpi));
}

// The chrome surface covers the main window's own paint (the main window
// clips its children): it is shown only while the painter draws into it.
void syncChromeSurface() {
  ShellState& state = shellState();
  // The answer is 0 when nothing is pending, 1 when the painter could not paint and 2 when it did;
  // requestChromePaint sets it.
  if (state.chromePainterAnswer == 0 || state.gdiChrome || state.chromeWindow == nullptr) return;
  const bool painted = state.chromePainterAnswer == 2;
  // Taken before ShowWindow, which sends messages synchronously, so a nested call finds nothing
  // left to do.
  state.chromePainterAnswer = 0;
  const bool shown = IsWindowVisible(state.chromeWindow) != FALSE;
  if (!painted && shown) {
    ShowWindow(state.chromeWindow, SW_HIDE);
    // The main window could not draw beneath the surface while it was shown, so the uncovered area
    // needs a fallback paint.
    if (state.mainWindow != nullptr) InvalidateRect(state.mainWindow, nullptr, FALSE);
  } else if (painted && !shown) {
    ShowWindow(state.chromeWindow, SW_SHOWNOACTIVATE);
  }
}

}  // namespace

// Edges are scaled rather than sizes so that neighbours meet exactly: a box at 0 with width 10 and
// one at 10 both use px(10), leaving no gap or overlap.
void scaleDipRect(RECT& out, int x, int y, int w, int h) {
  out.left = px(x);
  out.top = px(y);
  out.right = px(x + w);
  out.bottom = px(y + h);
}

void buildChromePaintInput(ChromePaintInput& input) {
  ShellState& state = shellState();
  input = ChromePaintInput{};
  input.mainWindow = state.mainWindow;
  input.chromeWindow = state.chromeWindow;
  // Stays zero without a main window, and requestChromePaint then refuses the empty size.
  RECT client = {};
  if (state.mainWindow != nullptr) GetClientRect(state.mainWindow, &client);
  input.clientWidth = client.right;
  input.clientHeight = client.bottom;
  input.dpi = state.dpi;
  input.clientWidthDip = toDip(client.right);
  input.clientHeightDip = toDip(client.bottom);
  input.mouseX = state.mousePoint.x;
  input.mouseY = state.mousePoint.y;
  const HWND focus = GetFocus();
  // Compares addresses, not colours: a copy of the dark palette would count as light.
  input.darkPalette = state.palette == &kDarkPalette;
  input.focusMode = state.focusMode;
  input.fullScreen = state.fullScreen;
  input.privateWindow = state.privateWindow;
  input.blankTabMode = state.blankTabMode;
  input.maximised = state.mainWindow != nullptr && IsZoomed(state.mainWindow);
  // The null test matters because GetFocus can return null and so can the box handle; two nulls
  // would otherwise count as focused.
  input.addressFocused = focus != nullptr && focus == state.addressBox;
  input.blankTabAddressFocused = focus != nullptr && focus == state.blankTabAddressBox;
  input.bookmarkBarShown = state.bookmarkBarShown && !state.fullScreen;
  input.bookmarkBarOverflow = state.bookmarkBarMore;
  input.tabScrollOffset = state.tabScrollOffset;
  input.tabRowCount = state.tabRowCount;
  input.tabRows = state.tabRows;
  input.bookmarkItemCount = state.bookmarkCount;
  input.bookmarkItems = state.bookmarkItems;
  input.tabDragActive = state.dragActive;
  input.dropIntoGroup = state.dropTarget.intoGroup;
  input.draggedTabId = state.pressedTabId;
  input.dropTargetTabId = state.dropTarget.targetTabId;
  input.insertionMarkerY = state.insertionY;
}

bool requestChromePaint(ShellWiring& wiring) {
  ShellState& state = shellState();
  if (state.mainWindow == nullptr || state.chromeWindow == nullptr || state.gdiChrome) return false;
  ChromePaintInput input;
  buildChromePaintInput(input);
  if (input.clientWidth <= 0 || input.clientHeight <= 0) return false;
  const bool painted = wiring.paintChrome(input);
  // Only recorded here. The window is shown or hidden later by syncChromeSurface, which the paint
  // handlers call after EndPaint. The early returns above leave the recorded answer as it was.
  state.chromePainterAnswer = painted ? 2 : 1;
  return painted;
}

// Tries the chrome painter first and falls back to Direct2D, then GDI+ or GDI. BeginPaint and
// EndPaint must pair on both paths, since BeginPaint is what clears the update region; without it
// WM_PAINT would keep coming.
void paintMainWindow(ShellWiring& wiring, HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (requestChromePaint(wiring)) {
    EndPaint(window, &paint);
    syncChromeSurface();
    wiring.startupTrace().stepEnded(StartupStep::FirstChromeFrame);
    return;
  }
  RECT client = {};
  GetClientRect(window, &client);
  const int widthDip = toDip(client.right);
  const int heightDip = toDip(client.bottom);
  // While the chrome surface is shown it covers the chrome, and this paint
  // (clipped to the main window's uncovered parts) shows none of it.
  const HWND surface = shellState().chromeWindow;
  // Read before painting, because syncChromeSurface may hide the surface afterwards. A fallback
  // frame drawn behind it was not visible, so it does not count as the first chrome frame.
  const bool chromeCovered = surface != nullptr && IsWindowVisible(surface);
  if (!paintWithDirect2D(wiring, window, dc, widthDip, heightDip)) paintWithGdi(wiring, dc, widthDip, heightDip);
  EndPaint(window, &paint);
  syncChromeSurface();
  if (!chromeCovered) wiring.startupTrace().stepEnded(StartupStep::FirstChromeFrame);
}

// Has no fallback of its own. When the painter fails, syncChromeSurface hides this window and
// invalidates the main one, whose paint then draws the chrome.
void paintChromeWindow(ShellWiring& wiring, HWND window) {
  PAINTSTRUCT paint;
  BeginPaint(window, &paint);
  const bool painted = requestChromePaint(wiring);
  EndPaint(window, &paint);
  syncChromeSurface();
  if (painted) wiring.startupTrace().stepEnded(StartupStep::FirstChromeFrame);
}

// Unlike a window paint, this does not slip to another back end: the result tells whether the
// requested one was available.
bool paintChromeOnDc(ShellWiring& wiring, HDC dc, int widthDip, int heightDip, ChromeBackEnd backEnd) {
  ShellState& state = shellState();
  switch (backEnd) {
    case ChromeBackEnd::Direct2D:
      // The main window is required because the Direct2D target is bound to its client rectangle,
      // whatever size is passed in.
      return state.mainWindow != nullptr && paintWithDirect2D(wiring, state.mainWindow, dc, widthDip, heightDip);
    case ChromeBackEnd::GdiPlus:
      if (state.gdiplusToken == 0) return false;
      paintWithGdi(wiring, dc, widthDip, heightDip, true);
      return true;
    case ChromeBackEnd::Gdi:
      paintWithGdi(wiring, dc, widthDip, heightDip, false);
      return true;
  }
  return false;
}

// The device-context render target takes the size of each paint when it is
// bound, so a relayout needs nothing of it.
void resizeFallbackRenderTarget(int, int) {}

// Nothing needs rebuilding by hand afterwards: the next Direct2D fallback paint makes its target
// and brush again.
void releaseChromeSurfaces() {
  releaseChromeDevice();
  dropFallbackObjects();
}

}  // namespace vell
