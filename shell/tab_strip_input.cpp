/*
 * Turns mouse input on the chrome into browser commands, menus and tab moves. A press on a tab row
 * captures the mouse and is recorded in the shared ShellState, where a pressedTabId other than 0
 * means a press is under way. Moving past the system's drag distance makes it a drag, which
 * follows the drop target and scrolls on a timer. The release drops the tab, activates it or, with
 * no press recorded, goes to dispatchChromeClick. Hit tests use units of 1/96 inch, so pixels are
 * converted first; only the drag distance is measured in pixels.
 */
#include "shell/tab_strip_input.h"

#include <windowsx.h>

#include <array>
#include <string_view>

#include "core/browser_core.h"
#include "core/chrome/chrome_layout.h"
#include "core/commands.h"
#include "core/page_tools.h"
#include "core/reopen_tabs.h"
#include "core/tab_group_ops.h"
#include "core/tab_moves.h"
#include "core/tab_selection.h"
#include "core/tab_table.h"
#include "shell/bookmark_menus.h"
#include "shell/chrome_menus_windows.h"
#include "shell/chrome_paint.h"
#include "shell/shell_wiring.h"
#include "shell/core_shell.h"
#include "shell/main_window_state.h"
#include "shell/palette.h"
#include "shell/shell_state.h"

namespace vell {
namespace {

// A dpi of 0 counts as 96, because MulDiv answers -1 for a divisor of 0.
int dpiOf() { return static_cast<int>(shellState().dpi == 0 ? 96 : shellState().dpi); }

void repaintChrome() { invalidateChrome(false); }

void command(ShellWiring& wiring, BrowserCommand id, std::uint64_t argument = 0) {
  wiring.runBrowserCommand(id, argument, nullptr);
}

// The views refer to the titles in the shell state without copying them, so they hold only until
// those titles change. The count is capped at the array's size.
std::size_t bookmarkTitleViews(std::u16string_view (&titles)[kMaxBookmarkBarItems]) {
  ShellState& state = shellState();
  const std::size_t count = state.bookmarkCount < kMaxBookmarkBarItems ? state.bookmarkCount : kMaxBookmarkBarItems;
  for (std::size_t i = 0; i < count; ++i) titles[i] = std::u16string_view(state.bookmarkTitles[i]);
  return count;
}

void clickTabRow(ShellWiring& wiring, int x, int y, WPARAM keyFlags) {
  BrowserCore* core = wiring.core();
  const TabRowsView view = currentTabRows();
  const auto row = tabRowAtY(view, y);
  if (!row || core == nullptr) return;
  const TabStripRow& r = view.rows[*row];
  // Headers are settled first, as everything below acts on the row's tab index.
  if (r.header) {
    toggleGroupCollapsed(*core, r.groupId);
    return;
  }
  const bool shift = (keyFlags & MK_SHIFT) != 0;
  // Shift wins when both keys are held, since only its state is passed on. If selectTabRange
  // declines, the click goes on as a plain one.
  if ((shift || (keyFlags & MK_CONTROL) != 0) && selectTabRange(*core, r.tabIndex, shift)) return;
  // The row is split at 238: a click at x = 237 activates the tab, one at 238 closes it.
  if (x < 238) {
    command(wiring, BrowserCommand::ActivateTab, r.tabIndex);
    return;
  }
  // A pinned tab is activated in the closing part of its row as well, so a click there cannot
  // close it.
  const bool pinned = (tabStatusBits(*core, r.tabIndex) & kTabPinned) != 0;
  command(wiring, pinned ? BrowserCommand::ActivateTab : BrowserCommand::CloseTab, r.tabIndex);
}

// The bar's items that have a slot of their own; the overflow menu lists the rest.
std::uint64_t bookmarkItemsOnBar(const ChromeGeometry& geometry) {
  std::array<BookmarkBarSlot, kMaxBookmarkBarSlots> slots;
  BookmarkBarLayoutInput layout;
  layout.clientWidthDip = geometry.width;
  layout.focusMode = geometry.focusMode;
  layout.hasMoreItems = geometry.bookmarkBarMore;
  layout.titles = geometry.bookmarkTitles;
  // The layout has to use the same geometry as the hit test; otherwise the overflow menu would
  // skip the wrong number of items.
  const std::size_t count = layoutBookmarkBar(layout, slots);
  std::uint64_t items = 0;
  // Item numbers below kBookmarkOverflowSlot are bookmarks or folders. Slots for items 0 to 4 plus
  // the overflow slot give 5.
  for (std::size_t i = 0; i < count; ++i) items += slots[i].item < kBookmarkOverflowSlot ? 1 : 0;
  return items;
}

void showFolderMenuUnder(ShellWiring& wiring, HWND window, const ClickTarget& slot, std::string_view path,
                         std::uint64_t skip) {
  RECT anchor;
  scaleDipRect(anchor, slot.x, slot.y, slot.w, slot.h);
  wiring.bookmarkMenus().show(window, path, skip, anchor);
}

void clickBookmarkSlot(ShellWiring& wiring, HWND window, const ClickTarget& slot, const ChromeGeometry& geometry,
                       WPARAM keyFlags) {
  ShellState& state = shellState();
  // The two special slot numbers are not positions in bookmarkItems, so they are tested before the
  // index is used. An index at or past the present count is ignored, for example after the list
  // has shrunk.
  if (slot.index == kBookmarkOverflowSlot) {
    showFolderMenuUnder(wiring, window, slot, "", bookmarkItemsOnBar(geometry));
  } else if (slot.index == kManageBookmarksSlot) {
    wiring.openPluginPage("vell.bookmarks");
  } else if (slot.index < state.bookmarkCount) {
    const BookmarkBarItem& item = state.bookmarkItems[slot.index];
    // An id of 0 marks a folder, which opens as a menu listing its items from the first (skip 0).
    if (item.bookmarkId != 0) {
      wiring.openBookmarkInBackground(item.bookmarkId, (keyFlags & MK_CONTROL) != 0);
    } else {
      showFolderMenuUnder(wiring, window, slot, item.folderPath, 0);
    }
  }
}

// Tab ids of table indexes, as the row lookups take them.
auto byIndexOf(const BrowserCore* core) {
  // The lambda keeps only the pointer, which may be null: tabIdOfIndex then gives 0, and 0 stands
  // for no tab throughout this code.
  return [core](std::uint64_t tabIndex) { return tabIdOfIndex(core, tabIndex); };
}

void toggleMaximised(HWND window) { ShowWindow(window, IsZoomed(window) ? SW_RESTORE : SW_MAXIMIZE); }

}  // namespace

// MulDiv rounds to the nearest unit: at 144 dpi, pixel 100 becomes 67 (66.67).
POINT pixelsToDip(POINT pixels) { return {MulDiv(pixels.x, 96, dpiOf()), MulDiv(pixels.y, 96, dpiOf())}; }

std::uint64_t tabIdOfIndex(const BrowserCore* core, std::uint64_t tabIndex) {
  return core != nullptr ? coreTabIdAt(*core, tabIndex) : 0;
}

TabRowsView currentTabRows() {
  ShellState& state = shellState();
  RECT client = {};
  // A client rectangle starts at 0, so its right and bottom are the width and height. Without a
  // window both stay 0.
  if (state.mainWindow != nullptr) GetClientRect(state.mainWindow, &client);
  return {state.tabRows, state.tabRowCount, state.tabScrollOffset, MulDiv(client.bottom, 96, dpiOf())};
}

ChromeGeometry currentChromeGeometry(ShellWiring& wiring) {
  ShellState& state = shellState();
  RECT client = {};
  if (state.mainWindow != nullptr) GetClientRect(state.mainWindow, &client);
  ChromeGeometry g;
  g.width = MulDiv(client.right, 96, dpiOf());
  g.height = MulDiv(client.bottom, 96, dpiOf());
  g.focusMode = state.focusMode != 0;
  g.fullScreen = state.fullScreen != 0;
  // Full screen hides the bookmark bar whatever its own setting says.
  g.bookmarkBarShown = state.bookmarkBarShown && !state.fullScreen;
  g.bookmarkBarMore = state.bookmarkBarMore != 0;
  g.blankTabMode = state.blankTabMode != 0;
  g.privateWindow = state.privateWindow != 0;
  // Counted only in blank-tab mode. The list number 1 is also what dispatchChromeClick hands to
  // runCommandEntry along with the index that was hit, so the two have to change together.
  g.quickActionCount = state.blankTabMode ? wiring.countMenuCommandEntries(1) : 0;
  return g;
}

void dispatchChromeClick(ShellWiring& wiring, HWND window, int x, int y, WPARAM keyFlags) {
  ShellState& state = shellState();
  std::u16string_view titles[kMaxBookmarkBarItems];
  ChromeGeometry geometry = currentChromeGeometry(wiring);
  // currentChromeGeometry leaves the titles out. The span refers to the local array, which
  // therefore has to live as long as geometry, including its use in clickBookmarkSlot.
  geometry.bookmarkTitles = std::span(titles, bookmarkTitleViews(titles));
  ClickTarget hit = chromeClickRegion(geometry, x, y);
  // When there is no site menu to show, the same point is tested again with the last argument set,
  // and the region found then gets the click.
  if (hit.region == ClickRegion::SiteButton && !showSiteMenu(wiring, window)) {
    hit = chromeClickRegion(geometry, x, y, true);
  }
  switch (hit.region) {
    case ClickRegion::WindowClose:
      // Posted and not sent, so this click is finished before the window starts to close. It takes
      // the same way as Close in the system menu.
      PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
    case ClickRegion::Maximise:
      toggleMaximised(window);
      break;
    case ClickRegion::Minimise:
      ShowWindow(window, SW_MINIMIZE);
      break;
    case ClickRegion::TopMenu: {
      RECT anchor;
      scaleDipRect(anchor, hit.x, hit.y, hit.w, hit.h);
      showMainMenu(wiring, window, anchor, false, true);
      break;
    }
    case ClickRegion::SidebarMenuGrid:
    case ClickRegion::SidebarMenuMore: {
      RECT anchor;
      scaleDipRect(anchor, hit.x, hit.y, hit.w, hit.h);
      showMainMenu(wiring, window, anchor, true, false);
      break;
    }
    case ClickRegion::Appearance:
      command(wiring, BrowserCommand::Appearance);
      break;
    case ClickRegion::Back:
      command(wiring, BrowserCommand::Back);
      break;
    case ClickRegion::Forward:
      command(wiring, BrowserCommand::Forward);
      break;
    case ClickRegion::Reload:
      command(wiring, BrowserCommand::Reload);
      break;
    case ClickRegion::AddressBox:
      focusAddressBoxInShell(wiring);
      break;
    case ClickRegion::SearchBox:
      showCommandPalette(wiring, false);
      break;
    case ClickRegion::NewTab:
      command(wiring, BrowserCommand::NewTab);
      break;
    case ClickRegion::TabList:
      clickTabRow(wiring, x, y, keyFlags);
      break;
    case ClickRegion::SidebarHistory:
      command(wiring, BrowserCommand::MemoryDiagnostics);
      break;
    case ClickRegion::BookmarkSlot:
      clickBookmarkSlot(wiring, window, hit, geometry, keyFlags);
      break;
    case ClickRegion::BlankTabBox:
      if (state.blankTabAddressBox != nullptr) SetFocus(state.blankTabAddressBox);
      break;
    case ClickRegion::QuickAction:
      if (BrowserCore* core = wiring.core()) runCommandEntry(*core, hit.index, 1);
      break;
    // A site button that arrives here has already shown its menu above.
    case ClickRegion::SiteButton:
    case ClickRegion::None:
      break;
  }
}

void beginTabPress(ShellWiring& wiring, POINT pixels) {
  ShellState& state = shellState();
  // A new press starts afresh: a suppression left over from an earlier gesture must not swallow
  // its release.
  state.suppressNextClick = 0;
  BrowserCore* core = wiring.core();
  // Whenever this function returns without recording a press, the release is treated as an
  // ordinary click by dispatchChromeClick.
  if (state.fullScreen || state.focusMode || core == nullptr || !hasTabDropCommand(*core)) return;
  const POINT dip = pixelsToDip(pixels);
  const std::uint64_t tabId = tabIdAtPoint(currentTabRows(), dip.x, dip.y, byIndexOf(core));
  if (tabId == 0) return;
  const auto index = findTabIndex(core->tabs, tabId);
  const bool pinned = index && (tabStatusBits(*core, *index) & kTabPinned) != 0;
  // The closing part of an unpinned row starts no press, so the release reaches clickTabRow and
  // closes the tab. A pinned row can be pressed and dragged over its whole width.
  if (dip.x >= 238 && !pinned) return;
  SetCapture(state.mainWindow);
  // The press is recorded only if the capture was really obtained. Without it a release outside
  // the window would not arrive here, and the press would stay open.
  if (GetCapture() != state.mainWindow) return;
  clearTabSelection(*core);
  state.pressedTabId = tabId;
  // Two units on purpose: pressPoint stays in pixels for the drag distance, dragPoint is converted
  // for the row lookups.
  state.pressPoint = pixels;
  state.dragPoint = dip;
}

void updateDropTarget(ShellWiring& wiring) {
  ShellState& state = shellState();
  BrowserCore* core = wiring.core();
  // Starts as no target, so a missing core clears the previous one. The core is asked through
  // checkTabMove whether a move is allowed; a targetTabId of 0 means nothing can be dropped here,
  // and the cursor shows it.
  DropTarget drop;
  if (core != nullptr) {
    drop = computeDropTarget(currentTabRows(), state.pressedTabId, state.dragPoint.x, state.dragPoint.y, byIndexOf(core),
                             [core](const TabMove& move) { return checkTabMove(*core, move); });
  }
  state.dropTarget = drop.move;
  state.insertionY = drop.insertionY;
  SetCursor(LoadCursorW(nullptr, drop.move.targetTabId != 0 ? IDC_SIZENS : IDC_NO));
}

void trackTabDrag(ShellWiring& wiring, POINT pixels, POINT dip) {
  ShellState& state = shellState();
  if (state.pressedTabId == 0) return;
  state.dragPoint = dip;
  if (state.dragActive) {
    updateDropTarget(wiring);
    return;
  }
  const UINT dpi = static_cast<UINT>(dpiOf());
  const int dx = GetSystemMetricsForDpi(SM_CXDRAG, dpi);
  const int dy = GetSystemMetricsForDpi(SM_CYDRAG, dpi);
  // Either direction is enough. With a distance of 4 both ways, moving 3 across and 3 down is
  // still a click, while 4 across starts the drag.
  if (std::abs(pixels.x - state.pressPoint.x) >= dx || std::abs(pixels.y - state.pressPoint.y) >= dy) {
    state.dragActive = 1;
    // The timer drives autoScrollTabDrag, so the list keeps scrolling while the mouse rests at an
    // edge and sends no moves.
    SetTimer(state.mainWindow, kTabDragScrollTimerId, 110, nullptr);
    updateDropTarget(wiring);
  }
}

void autoScrollTabDrag(ShellWiring& wiring) {
  ShellState& state = shellState();
  BrowserCore* core = wiring.core();
  if (!state.dragActive || core == nullptr) return;
  const TabRowsView view = currentTabRows();
  const int direction = autoScrollDirection(view, state.dragPoint.x, state.dragPoint.y);
  const std::uint64_t before = state.tabScrollOffset;
  std::uint64_t offset = before;
  // The offset is unsigned, so going below 0 would wrap to a huge value. The step down the list
  // has no limit here; the offset used is the one tabStripOffset returns.
  if (direction < 0 && offset > 0) --offset;
  if (direction > 0) ++offset;
  std::uint64_t activeRow = 0;
  // The rows are rebuilt before the offset is worked out, since tabs may have come or gone during
  // the drag.
  state.tabRowCount = buildTabListRows(*core, state.tabRows, kMaxTabStripRows, activeRow);
  const std::uint64_t visible = static_cast<std::uint64_t>(visibleTabRowCountOfWindow());
  state.tabScrollOffset = tabStripOffset(state.tabRowCount, visible, offset, false, 0);
  if (state.tabScrollOffset != before) {
    // After scrolling, a different row lies under a mouse that has not moved, so the target has to
    // be found again.
    updateDropTarget(wiring);
    repaintChrome();
  }
}

void releaseLeftButton(ShellWiring& wiring, HWND window, POINT pixels, WPARAM keyFlags) {
  ShellState& state = shellState();
  const POINT dip = pixelsToDip(pixels);
  if (state.pressedTabId != 0) {
    // The release point counts as a last move. The drop target is then the one under the release,
    // and a jump past the drag distance with no move in between still becomes a drag.
    trackTabDrag(wiring, pixels, dip);
    // Copied now, because cancelTabDrag ends the gesture before the drop is carried out.
    const TabMove drop = state.dropTarget;
    const std::uint64_t pressed = state.pressedTabId;
    if (state.dragActive) {
      cancelTabDrag();
      state.suppressNextClick = 0;
      if (drop.targetTabId != 0 && wiring.core() != nullptr) runTabDropCommand(*wiring.core(), drop);
      return;
    }
    // Worked out before the press is cancelled. An empty result, depending on where the button
    // came up, activates nothing.
    const auto activate = tabToActivateOnRelease(currentTabRows(), pressed, dip.x, dip.y, byIndexOf(wiring.core()));
    cancelTabDrag();
    if (activate) command(wiring, BrowserCommand::ActivateTab, *activate);
    state.suppressNextClick = 0;
    return;
  }
  const bool suppressed = state.suppressNextClick != 0;
  // Read and cleared together, so one suppression swallows one release at most.
  state.suppressNextClick = 0;
  if (state.fullScreen || suppressed) return;
  dispatchChromeClick(wiring, window, dip.x, dip.y, keyFlags);
}

}  // namespace vell
