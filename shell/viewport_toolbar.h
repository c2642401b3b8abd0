// The responsive-viewport toolbar (class VellResponsiveViewport) across the
// top of a view's host window while the page is previewed at an emulated
// size: width and height boxes, "应用", "旋转", "关闭", the preset list, the
// fit toggle and a status line; and the two subclasses that keep the page's
// engine window at the emulated rectangle.
#pragma once

#include <windows.h>

#include <cstdint>

namespace vell {

struct EngineView;

inline constexpr wchar_t kViewportToolbarClassName[] = L"VellResponsiveViewport";
inline constexpr int kViewportWidthId = 1310;
inline constexpr int kViewportTimesId = 1311;
inline constexpr int kViewportHeightId = 1312;
inline constexpr int kViewportApplyId = 1313;
inline constexpr int kViewportRotateId = 1314;
inline constexpr int kViewportCloseId = 1315;
inline constexpr int kViewportStatusId = 1316;
inline constexpr int kViewportPresetsId = 1317;
inline constexpr int kViewportFitId = 1318;

// The view operations the toolbar's controls ask for: those of the view's
// neighbours (engine_neighbours.h), the engine binding's when they name none.
struct ViewportActions {
  void (*setSize)(EngineView* view, std::uint32_t width, std::uint32_t height);
  void (*setFit)(EngineView* view, bool fit);
  void (*close)(EngineView* view, bool refocus);
};
const ViewportActions& engineViewportActions();

bool showResponsiveViewportDialog(EngineView* view, HWND host, HWND engine);
void destroyResponsiveViewportDialog(EngineView* view);
// Sizes the toolbar across the host's width (pixels); its height in pixels.
int layoutResponsiveViewportDialog(EngineView* view, int width);
void setViewportFields(EngineView* view, std::uint32_t width, std::uint32_t height);
void setViewportStatus(EngineView* view, std::uint32_t width, std::uint32_t height, std::uint32_t scalePercent);
void applyViewportFields(EngineView* view);
// Tab, Enter and Esc inside a toolbar; the message loop offers key-downs after the find bar.
bool handleViewportKey(MSG& message);

}  // namespace vell
