// ShellState: the native shell's process-wide state. Static storage, zeroed
// at process start, written and read only on the user-interface thread
// (worker threads read only `profileDir`, fixed before any of them starts),
// never freed.
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/plugin_run.h"
#include "common/text.h"
#include "core/chrome/chrome_paint_input.h"
#include "shell/activation_rules.h"
#include "shell/chrome_palette.h"
#include "shell/engine/engine_neighbours.h"
#include "shell/shell_answers.h"

struct ID2D1Factory;
struct ID2D1DCRenderTarget;
struct ID2D1SolidColorBrush;
struct IDWriteFactory;
struct IDWriteTextFormat;

namespace vell {

// UTF-8 folder texts: 4,096 bytes with the terminator.
using FolderText = FixedText<4095>;

struct ShellState {
  // Theme and geometry.
  const ChromePalette* palette = &kLightPalette;
  std::uint32_t dpi = 96;
  POINT mousePoint = {-1, -1};  // DIP; (-1, -1) after the mouse left

  // Folders and mode.
  FolderText profileDir;  // empty in a private window
  FolderText exeDir;
  std::uint8_t privateWindow = 0;

  // Windows.
  HWND mainWindow = nullptr;
  HWND contentWindow = nullptr;
  HWND addressBox = nullptr;           // EDIT 1001
  HWND blankTabAddressBox = nullptr;   // EDIT 1002
  HWND chromeWindow = nullptr;
  HWND exitFullScreenButton = nullptr; // BUTTON 1005
  HWND openModalDialog = nullptr;      // the modal message dialog that is open

  // Flags.
  std::uint8_t focusMode = 0;
  std::uint8_t quitting = 0;  // 0 → 1 once; afterwards no layout, refresh or hand-off is served
  std::uint8_t gdiChrome = 0;
  std::uint8_t fullScreen = 0;
  LONG_PTR savedStyle = 0;
  WINDOWPLACEMENT savedPlacement = {};
  std::uint8_t blankTabMode = 0;
  std::uint8_t settingAddressText = 0;
  std::uint8_t downloadFolderPickerOpen = 0;
  std::uint8_t bookmarkBarShown = 0;
  std::uint8_t mouseTracking = 0;  // a mouse-leave notification is requested

  // Bookmark bar: the root folder's first items and their UTF-16 titles.
  std::uint8_t bookmarkBarMore = 0;
  std::uint64_t bookmarkCount = 0;
  BookmarkBarItem bookmarkItems[kMaxBookmarkBarItems] = {};
  char16_t bookmarkTitles[kMaxBookmarkBarItems][kBookmarkTitleUnits] = {};

  // Tab strip.
  TabStripRow tabRows[kMaxTabStripRows] = {};
  std::uint64_t tabRowCount = 0;
  std::uint64_t tabScrollOffset = 0;  // first visible row

  // Tab press and drag.
  std::uint64_t pressedTabId = 0;  // 0: no press
  POINT pressPoint = {};           // pixels
  POINT dragPoint = {};            // DIP
  TabMove dropTarget = {};         // targetTabId 0: no target
  std::int32_t insertionY = 0;     // DIP
  std::uint8_t dragActive = 0;
  std::uint8_t suppressNextClick = 0;

  // Virtual key of the last chord the shortcut recorder took.
  std::uint32_t lastForwardedChordKey = 0;

  // The status line painted in the content area.
  wchar_t statusText[512] = {};

  // Drawing resources.
  HBRUSH backgroundBrush = nullptr;
  HFONT uiFont = nullptr;
  HFONT largeFont = nullptr;
  IDWriteTextFormat* textFormats[3] = {};
  ID2D1Factory* d2dFactory = nullptr;
  IDWriteFactory* dwriteFactory = nullptr;
  ULONG_PTR gdiplusToken = 0;
  ID2D1DCRenderTarget* fallbackTarget = nullptr;  // the fallback painter's, with its one brush
  ID2D1SolidColorBrush* fallbackBrush = nullptr;
  // The chrome painter's last answer while GDI painting is off: 0 none yet, 1 false, 2 true.
  std::uint8_t chromePainterAnswer = 0;

  // The system's low-memory resource notification.
  HANDLE lowMemoryNotification = nullptr;

  // Single-instance hand-off.
  wchar_t activationName[kActivationNameUnits + 1] = {};
  HANDLE activationMutex = nullptr;

  // tickMs at the very start of the process (the self-test reports the time
  // from it to the ready window).
  std::uint64_t processStartTick = 0;
};

ShellState& shellState();

// What the engine binding reads of the program and its main window: this
// state's.
class ShellHostFacts final : public HostFacts, public WindowsShellAnswers {
 public:
  const char* programFolder() const override;
  const char* profileFolder() const override;
  HWND mainWindow() const override;
  HWND contentWindow() const override;
  bool isDarkTheme() const override;
  bool isFocusMode() const override;
};

// Window ids of the main window's children.
inline constexpr int kAddressBoxId = 1001;
inline constexpr int kBlankTabAddressBoxId = 1002;
inline constexpr int kExitFullScreenButtonId = 1005;

// Timers of the main window.
inline constexpr UINT_PTR kTickTimerId = 1;
inline constexpr UINT_PTR kFullRepaintTimerId = 2;
inline constexpr UINT_PTR kExitButtonTimerId = 3;
inline constexpr UINT_PTR kTabDragScrollTimerId = 4;
inline constexpr UINT_PTR kSuggestionTimerId = 5;

// A palette colour in Windows' byte order.
COLORREF paletteColour(PaletteColour role);

}  // namespace vell
