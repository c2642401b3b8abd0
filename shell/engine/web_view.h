// Web views: one EngineView per tab that shows a page, created and destroyed
// at the browser core's request, with its page configuration, preferences,
// user agent, script message handlers and page clients; built-in page
// documents, their theme, scripts in a page, showing and hiding.
//
// Everything here runs on the user-interface thread.
#pragma once

#include <windows.h>

#include <cstdint>

#include "engineapi/engine_entry_points.h"

namespace vell {

// The responsive-viewport state of a view, as far as the engine binding uses
// it (the viewport dialog adds its own fields).
struct ResponsiveViewportState {
  HWND dialog = nullptr;  // null while the responsive viewport is off
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  RECT viewportRect = {};
};

inline constexpr std::size_t kPluginIdBytes = 96;  // 95 bytes and the terminator

struct EngineView {
  WKViewRef view;
  WKPageRef page;
  WKPreferencesRef preferences;
  HWND hostWindow;
  HWND engineWindow;
  ResponsiveViewportState responsiveViewport;
  std::uint32_t viewportZoomPercent;
  std::uint8_t viewportFit;
  char viewportOwner[kPluginIdBytes];
  WKInspectorRef inspector;
  std::int32_t inspectorPlacement;
  std::uint64_t inspectorOpenDeadline;
  std::uint32_t pickerState;
  std::uint64_t pickerDeadline;
  std::uint32_t pickerProperty;
  std::uint8_t clickSwallowed;
  std::uint8_t inspectorAttached;
  std::uint8_t inspectorWasVisible;
  std::uint8_t siteMuted;
  std::uint8_t tabMuted;
  std::uint8_t resourceClientOn;
  std::uint32_t mediaActivity;
  std::uint64_t navigationCounter;
  std::uint64_t tabId;
  std::int64_t handlerId;
  WKUserContentControllerRef ownContentController;
  char pluginPageId[kPluginIdBytes];
  char* builtinUrl;  // owned; null for a web page
  EngineView* next;
};

EngineView* createWebView(std::uint64_t tabId, const char* pluginPageId, const char* builtinUrl);
EngineView* createWebPageView(std::uint64_t tabId);
EngineView* createBuiltinPageView(std::uint64_t tabId, const char* pluginPageId, const char* builtinUrl);
void destroyWebView(EngineView* view);
bool loadBuiltinPage(EngineView* view, const char* body);
void applyPageTheme();
bool runScriptInView(EngineView* view, const char* script);
void showWebView(EngineView* view, bool show);

// The fixed text between a built-in page's head and its body (256 bytes).
extern const char kBuiltinPageMeta[];

// The last handler id given (0 before the first).
std::uint64_t lastHandlerId();

}  // namespace vell
