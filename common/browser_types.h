// Enumerations shared between the native shell, the browser core and the plug-in host.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vell {

// The tab events that the native shell reports to the browser core.
enum class TabEventKind : std::uint8_t {
  NavigationStarted = 1,
  NavigationCommitted = 2,
  NavigationFinished = 3,
  NavigationFailed = 4,          // with the error text
  TitleChanged = 5,
  WebProcessTerminated = 6,      // with the reason
  NonGetNavigation = 7,
  DownloadStarted = 8,
  DownloadEnded = 9,             // with the notice text
  OpenInNewTab = 10,
  FirstPaint = 11,
  SameDocumentNavigation = 12,
};

// The per-tab actions of the tab menu that plug-ins run through the plug-in API.
enum class TabAction : std::uint32_t { TogglePinned = 0, ToggleMuted = 1, Duplicate = 2, CopyAddress = 3 };

// The result of focusing a tab or putting it to sleep from the task manager:
// "done", "notFound", "protected", "unavailable".
enum class TaskActionResult : std::uint8_t { Done = 0, NotFound = 1, Protected = 2, Unavailable = 3 };

// Commands executed by the browser core: an id, a 64-bit argument and an optional text.
enum class BrowserCommand : std::uint8_t {
  NewTab = 1,
  CloseTab = 2,
  ActivateTab = 3,
  Back = 4,
  Forward = 5,
  Reload = 6,
  NavigateToTypedText = 7,
  Tick = 8,
  InputSeen = 9,
  MemoryDiagnostics = 10,
  RunPluginCommand = 11,
  ShutDown = 12,
  NextTab = 13,
  PreviousTab = 14,
  FocusAddressBox = 15,
  Appearance = 16,
  ManagePlugins = 17,
  CheckForUpdates = 18,
  PluginMarket = 19,
  // The tab menu's: 20 to 29 carry a tab id, 30 the selection generation.
  TogglePinned = 20,
  ToggleMuted = 21,
  CloseTabById = 22,
  DuplicateTab = 23,
  CopyTabAddress = 24,
  CloseOtherTabs = 25,
  CloseTabsBelow = 26,
  CreateTabGroup = 27,
  ManageTabGroups = 28,
  RemoveFromTabGroup = 29,
  CloseSelectedTabs = 30,
};

// Also the value of the downloads table's state column.
enum class DownloadState : std::uint8_t {
  Choosing = 0,
  Transferring = 1,
  Complete = 2,
  Failed = 3,
  Cancelled = 4,
  Interrupted = 5,
};

enum class TabState : std::uint8_t {
  Blank = 0,
  Live = 1,
  Dormant = 2,
  Crashed = 3,
  Restoring = 4,
  Failed = 5,
};

// The most tabs one window holds.
inline constexpr std::size_t kMaxTabs = 128;

// Milliseconds between two ticks of the browser's periodic driver.
inline constexpr std::uint32_t kTickIntervalMs = 100;

}  // namespace vell
