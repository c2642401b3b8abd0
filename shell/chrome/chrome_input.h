// Where a click, press or drag on the window chrome lands: the hit regions
// of the click dispatcher, the tab rows under a point, the drop target of a
// tab drag, its automatic scrolling and the tab strip's scroll offset. All
// coordinates are DIP of the main window's client area.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/function_ref.h"
#include "common/plugin_run.h"
#include "core/chrome/chrome_paint_input.h"

namespace vell {

struct ChromeGeometry {
  int width = 0;
  int height = 0;
  bool focusMode = false;
  bool fullScreen = false;
  bool bookmarkBarShown = false;  // shown and not in full screen
  bool bookmarkBarMore = false;
  bool blankTabMode = false;
  bool privateWindow = false;
  std::span<const std::u16string_view> bookmarkTitles;
  std::uint64_t quickActionCount = 0;  // rows of list 1
};

enum class ClickRegion : std::uint8_t {
  None,
  WindowClose,
  Maximise,
  Minimise,
  TopMenu,
  Appearance,
  Back,
  Forward,
  Reload,
  SiteButton,
  AddressBox,
  SearchBox,
  NewTab,
  TabList,
  SidebarMenuGrid,
  SidebarHistory,
  SidebarMenuMore,
  BookmarkSlot,
  BlankTabBox,
  QuickAction,
};

struct ClickTarget {
  ClickRegion region = ClickRegion::None;
  std::uint32_t index = 0;  // bookmark slot item, or quick-action card
  int x = 0, y = 0, w = 0, h = 0;  // anchor box for menus
};

// The first region that contains the point; `pastSiteButton` skips the site
// button (its menu was not shown, so the click falls through).
ClickTarget chromeClickRegion(const ChromeGeometry& geometry, int x, int y, bool pastSiteButton = false);

struct TabRowsView {
  const TabStripRow* rows = nullptr;
  std::uint64_t count = 0;
  std::uint64_t offset = 0;  // first visible row
  int heightDip = 0;
};

// The index of the row drawn at that height: none above the first row, in
// the gap between rows, below the last visible row or past the row count.
std::optional<std::uint64_t> tabRowAtY(const TabRowsView& view, int y);
// The tab id of a tab row under the point (12 <= x <= 267), else 0.
std::uint64_t tabIdAtPoint(const TabRowsView& view, int x, int y, FunctionRef<std::uint64_t(std::uint64_t)> tabIdOf);

struct DropTarget {
  TabMove move{};  // targetTabId 0: no target
  std::int32_t insertionY = 0;
};
DropTarget computeDropTarget(const TabRowsView& view, std::uint64_t draggedTabId, int x, int y,
                             FunctionRef<std::uint64_t(std::uint64_t)> tabIdOf,
                             FunctionRef<bool(const TabMove&)> checkTabMove);

// -1 scroll up a row, +1 down, 0 stay.
int autoScrollDirection(const TabRowsView& view, int x, int y);

// The first visible row after a recount: lowered to fit, and, when
// revealing, moved so that the active row is visible.
std::uint64_t tabStripOffset(std::uint64_t count, std::uint64_t visible, std::uint64_t offset, bool reveal,
                             std::uint64_t activeRow);

}  // namespace vell
