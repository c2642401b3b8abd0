// The snapshot of the shell's state that one paint of the window chrome
// reads. Every pointer in it borrows shell state for the duration of the
// paint call only; window handles are opaque here so that the painters'
// display lists stay free of Windows headers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "profile/bookmark_bar_item.h"

namespace vell {

inline constexpr std::size_t kMaxTabStripRows = 152;  // 128 tabs and 24 group headers
inline constexpr std::size_t kMaxBookmarkBarItems = 24;
inline constexpr std::size_t kBookmarkTitleUnits = 512;          // UTF-16 copy kept beside the records

// One row of the vertical tab list: a tab, or the header of a group's run.
struct TabStripRow {
  std::uint64_t tabIndex;    // a header: index of the group's first tab
  std::int32_t groupId;      // 0 without a group
  std::uint32_t colour;      // the group's colour index, 0 without a group
  std::uint32_t memberCount; // headers only
  std::uint8_t header;
  std::uint8_t collapsed;
  std::uint8_t active;       // a header: the active tab is hidden in this collapsed group
};

struct ChromePaintInput {
  void* mainWindow;
  void* chromeWindow;  // the painter draws into the main window when this is absent
  std::int32_t clientWidth;  // pixels
  std::int32_t clientHeight;
  std::uint32_t dpi;  // 96 = 100 %
  std::int32_t clientWidthDip;
  std::int32_t clientHeightDip;
  std::int32_t mouseX;  // DIP; both -1 after the mouse left the window
  std::int32_t mouseY;
  std::uint8_t darkPalette;
  std::uint8_t focusMode;
  std::uint8_t fullScreen;
  std::uint8_t privateWindow;
  std::uint8_t blankTabMode;
  std::uint8_t maximised;
  std::uint8_t addressFocused;
  std::uint8_t blankTabAddressFocused;
  std::uint8_t bookmarkBarShown;
  std::uint8_t bookmarkBarOverflow;  // the bar has more items than it lists
  std::uint64_t tabScrollOffset;     // first visible row
  std::uint64_t tabRowCount;
  const TabStripRow* tabRows;
  std::uint64_t bookmarkItemCount;  // 0 to 24
  const BookmarkBarItem* bookmarkItems;
  std::uint8_t tabDragActive;
  std::uint8_t dropIntoGroup;  // the drop target is a group header the dragged tab would join
  std::uint64_t draggedTabId;
  std::uint64_t dropTargetTabId;  // 0: no valid drop target
  std::int32_t insertionMarkerY;  // DIP
};

}  // namespace vell
