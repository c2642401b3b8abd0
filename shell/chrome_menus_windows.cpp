/*
 * Builds the main, site, tab and selection menus, shows them as native popups and carries out the
 * chosen item. Each show function gathers facts, has a model built from them, converts that with
 * createMenuOf and waits in trackMenu, which returns the item id. The id ranges decide the action,
 * so they must agree with those that the model builders assign. The popup runs its own message
 * loop, so tabs and selection can change while it is open; ids, contexts and generations are
 * therefore captured beforehand.
 */
#include "shell/chrome_menus_windows.h"

#include "core/browser_core.h"
#include "core/page_tools.h"
#include "core/reopen_tabs.h"
#include "core/tab_group_ops.h"
#include "core/tab_moves.h"
#include "core/tab_selection.h"
#include "core/tab_table.h"
#include "pluginhost/menu_context.h"
#include "pluginhost/menu_pins.h"
#include "pluginhost/plugin_host.h"
#include "shell/chrome_paint.h"
#include "shell/shell_wiring.h"
#include "shell/main_window_state.h"
#include "shell/palette.h"
#include "shell/shell_state.h"
#include "shell/tab_strip_input.h"

namespace vell {
namespace {

const PluginTable* tableOf(const PluginHost* host) { return host != nullptr ? &host->table : nullptr; }

// Takes ownership of `menu` and destroys it, submenus included, before returning. TPM_RETURNCMD
// makes the call return the chosen id instead of posting a command; 0 means that the menu was
// dismissed or failed.
std::uint32_t trackMenu(HWND window, HMENU menu, UINT flags, int x, int y, const RECT* exclude) {
  TPMPARAMS params = {};
  params.cbSize = sizeof params;
  if (exclude != nullptr) params.rcExclude = *exclude;
  const BOOL chosen = TrackPopupMenuEx(menu, flags | TPM_RETURNCMD | TPM_NONOTIFY, x, y, window,
                                       exclude != nullptr ? &params : nullptr);
  DestroyMenu(menu);
  return static_cast<std::uint32_t>(chosen);
}

void runPluginCommandItem(ShellWiring& wiring, std::uint32_t id) {
  // An item id packs a plug-in slot and a command number. The base plus 2 * kCommandsPerPluginItem
  // + 5 is slot 2, command 5, and is sent on as (2 << 32) | 5.
  const std::uint64_t slot = (id - kPluginCommandItemBase) / kCommandsPerPluginItem;
  const std::uint64_t command = (id - kPluginCommandItemBase) % kCommandsPerPluginItem;
  wiring.runBrowserCommand(BrowserCommand::RunPluginCommand, (slot << 32) | command, nullptr);
  refreshTabStrip(wiring);
}

std::uint32_t tabFeatureBits(const PluginHost* host) {
  const PluginTable* table = tableOf(host);
  return table != nullptr ? tabPluginFeatureBits(*table) : 0;
}

}  // namespace

// Without a host these methods report zero, empty or false, so the menu builders see no plug-in
// commands and need no null test.
std::size_t HostMenuCommands::pluginCount() { return host_ != nullptr ? host_->table.count : 0; }
std::uint64_t HostMenuCommands::commandCount(std::size_t slot) {
  return host_ != nullptr ? pluginCommandCount(host_->table, slot) : 0;
}
std::string_view HostMenuCommands::label(std::size_t slot, std::size_t command) {
  return host_ != nullptr ? commandLabel(host_->table, slot, command) : std::string_view{};
}
std::string_view HostMenuCommands::shortcut(std::size_t slot, std::size_t command) {
  return host_ != nullptr ? commandShortcutText(host_->table, slot, command) : std::string_view{};
}
std::uint32_t HostMenuCommands::placement(std::size_t slot, std::size_t command) {
  return host_ != nullptr ? queryCommandMenuPin(host_->table, slot, command) : 0;
}
bool HostMenuCommands::isSiteCommand(std::size_t slot, std::size_t command) {
  return host_ != nullptr && isSiteMenuCommand(host_->table, slot, command);
}

HMENU createMenuOf(const std::vector<MenuItem>& items) {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return nullptr;
  for (const MenuItem& item : items) {
    // Both types are 16-bit on Windows, so the text needs no conversion.
    const wchar_t* text = reinterpret_cast<const wchar_t*>(item.text.c_str());
    switch (item.kind) {
      case MenuItem::Kind::Separator:
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        break;
      case MenuItem::Kind::Item:
        AppendMenuW(menu, MF_STRING | (item.disabled ? MF_GRAYED : 0), item.id, text);
        break;
      case MenuItem::Kind::Submenu: {
        HMENU sub = createMenuOf(item.children);
        if (sub == nullptr) break;
        // A submenu belongs to its parent once appended and is destroyed with it. If appending
        // fails nobody else owns it, so it is destroyed here. A submenu that could not be created
        // is left out and the rest of the menu is still built.
        if (!AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub), text)) DestroyMenu(sub);
        break;
      }
    }
  }
  return menu;
}

void showMainMenu(ShellWiring& wiring, HWND window, const RECT& anchor, bool openAbove, bool rightAlign) {
  HostMenuCommands source(wiring.host());
  const MenuModel model = buildMainMenu(source, shellState().privateWindow != 0);
  HMENU menu = createMenuOf(model.items);
  if (menu == nullptr) return;
  RECT screen = anchor;
  // Converts the rectangle's two corners from client to screen coordinates in one call, treating
  // it as two points.
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&screen), 2);
  std::uint32_t id = 0;
  // The anchor is passed as the excluded area so that the menu doesn't cover it. When opening
  // above, the menu's bottom left corner sits at the anchor's top left and `rightAlign` has no
  // effect.
  if (openAbove) {
    id = trackMenu(window, menu, TPM_LEFTALIGN | TPM_BOTTOMALIGN | TPM_VERTICAL, screen.left, screen.top, &screen);
  } else {
    id = trackMenu(window, menu, (rightAlign ? TPM_RIGHTALIGN : TPM_LEFTALIGN) | TPM_TOPALIGN | TPM_VERTICAL,
                   rightAlign ? screen.right : screen.left, screen.bottom, &screen);
  }
  switch (id) {
    case 0:
      break;
    case 11:
      wiring.runBrowserCommand(BrowserCommand::NewTab, 0, nullptr);
      break;
    case 12:
      showCommandPalette(wiring, false);
      break;
    case 13:
      wiring.runBrowserCommand(BrowserCommand::CheckForUpdates, 0, nullptr);
      break;
    case 14:
      wiring.runBrowserCommand(BrowserCommand::ManagePlugins, 0, nullptr);
      break;
    default:
      // Ids below the plug-in base that have no case above are ignored.
      if (id >= kPluginCommandItemBase) runPluginCommandItem(wiring, id);
      break;
  }
}

// True means that the menu was shown, even if it was dismissed without a choice. False means that
// there was no context, no items or no menu.
bool showSiteMenu(ShellWiring& wiring, HWND window) {
  SiteMenuContext context;
  // The context is taken before the menu opens and handed on with the chosen command, so the
  // command refers to the site that the menu was built for.
  if (!wiring.captureSiteMenu(context)) return false;
  SiteMenuFacts facts;
  facts.origin = fieldText(context.origin);
  // The security line reads only the scheme, which the origin shares with the page's address.
  facts.address = facts.origin;
  facts.siteMuted = context.siteMuted != 0;
  facts.tabMuted = context.tabMuted != 0;
  HostMenuCommands source(wiring.host());
  const MenuModel model = buildSiteMenu(facts, source);
  if (model.items.empty()) return false;
  HMENU menu = createMenuOf(model.items);
  if (menu == nullptr) return false;
  ShellState& state = shellState();
  // The offset is 8 + 106 = 114 in focus mode and 280 + 106 = 386 otherwise, so the box starts at
  // x 117 or 389 before scaling.
  const int A = (state.focusMode ? 8 : 280) + 106;
  RECT box;
  scaleDipRect(box, A + 3, 8, 24, 32);
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&box), 2);
  const std::uint32_t id = trackMenu(window, menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_VERTICAL, box.left, box.bottom,
                                     &box);
  if (id >= kPluginCommandItemBase) {
    wiring.runSiteMenuCommand(context, (id - kPluginCommandItemBase) / kCommandsPerPluginItem,
                              (id - kPluginCommandItemBase) % kCommandsPerPluginItem);
  }
  return true;
}

void showTabContextMenu(ShellWiring& wiring, HWND window, POINT screen) {
  ShellState& state = shellState();
  BrowserCore* core = wiring.core();
  if (state.focusMode || core == nullptr) return;
  POINT client = screen;
  ScreenToClient(window, &client);
  const POINT dip = pixelsToDip(client);
  const TabRowsView view = currentTabRows();
  // Only x from 8 to 279 and y from 134 up to, but not including, 48 above the bottom can hit a
  // row. These are unscaled units, hence the conversion from pixels first.
  if (dip.x < 8 || dip.x >= 280 || dip.y < 134 || dip.y >= view.heightDip - 48) return;
  const auto row = tabRowAtY(view, dip.y);
  if (!row) return;
  const TabStripRow& r = view.rows[*row];
  const std::uint32_t features = tabFeatureBits(wiring.host());
  TabMenuFacts facts;
  facts.header = r.header != 0;
  facts.features = features;
  facts.tabCount = coreTabCount(*core);
  // For a header row or an index past the last tab, the tab facts keep their defaults.
  if (!facts.header && r.tabIndex < coreTabCount(*core)) {
    facts.statusBits = tabStatusBits(*core, r.tabIndex);
    facts.inGroup = r.groupId != 0;
    facts.lastTab = r.tabIndex + 1 == coreTabCount(*core);
    // A right-click on a selected tab opens the menu for the whole selection, provided that
    // several tabs are selected and feature bit 2 is set. A click on an unselected tab still gets
    // the single-tab menu.
    if ((facts.statusBits & kTabSelected) != 0 && coreHasMultiSelection(*core) && (features & 2) != 0) {
      showSelectionMenu(wiring, window, screen, selectionGeneration(*core), features);
      return;
    }
  }
  const MenuModel model = buildTabMenu(facts);
  if (model.items.empty()) return;
  HMENU menu = createMenuOf(model.items);
  if (menu == nullptr) return;
  // The tab's id is read before the menu opens, because its index may belong to another tab by the
  // time an item is chosen.
  const std::uint64_t tabId = coreTabIdAt(*core, r.tabIndex);
  const std::uint32_t id = trackMenu(window, menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, screen.x, screen.y,
                                     nullptr);
  // Ids 20 to 29 are BrowserCommand values themselves, so they are cast without a table. A tab id
  // of 0 runs nothing.
  if (id >= 20 && id <= 29 && tabId != 0) wiring.runBrowserCommand(static_cast<BrowserCommand>(id), tabId, nullptr);
}

void showSelectionMenu(ShellWiring& wiring, HWND window, POINT screen, std::uint64_t generation,
                       std::uint32_t features) {
  BrowserCore* core = wiring.core();
  if (core == nullptr) return;
  SelectionMenuFacts facts;
  facts.selectedCount = selectedTabTotal(*core);
  facts.features = features;
  // The audio state is queried only with feature bit 1; otherwise the fixed value 2 stands in.
  facts.audioState = (features & 1) != 0 ? selectionAudioState(*core) : 2;
  GroupMenuRow groups[24];
  std::size_t groupCount = 0;
  // At most 24 groups are listed. The array must stay unchanged until the choice is handled,
  // because item ids point into it.
  if ((features & 4) != 0) groupCount = listTabGroupsForMenu(*core, groups, 24, facts.canMoveIn, facts.canMoveOut);
  for (std::size_t i = 0; i < groupCount; ++i) {
    facts.groups.push_back({groups[i].groupId, groups[i].memberCount, fieldText(groups[i].name)});
  }
  const MenuModel model = buildSelectionMenu(facts);
  HMENU menu = createMenuOf(model.items);
  if (menu == nullptr) return;
  const std::uint32_t id = trackMenu(window, menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, screen.x, screen.y,
                                     nullptr);
  if (id == 30) {
    // The generation captured for this menu goes along with the request, as it does for the mute
    // and group requests below, to tie it to the selection that was shown.
    wiring.runBrowserCommand(static_cast<BrowserCommand>(30), generation, nullptr);
  } else if (id == 2 || id == 3) {
    sendMuteSelection(*core, generation, id == 2);
  } else if (id == 100) {
    requestGroupCreate(*core, generation, 0, 0);
  } else if (id == 101) {
    requestGroupCreate(*core, generation, 2, 0);
  } else if (id >= 102 && id < 102 + groupCount) {
    // Ids from 102 on index the listed groups: 104 is groups[2]. The upper bound keeps the index
    // within the rows that were filled.
    requestGroupCreate(*core, generation, 1, groups[id - 102].groupId);
  } else if (id == 1 && selectionGeneration(*core) == generation) {
    // clearTabSelection takes no generation, so it is compared before the call; a selection that
    // changed while the menu was open is left alone.
    clearTabSelection(*core);
  }
}

}  // namespace vell
