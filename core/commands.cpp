/*
 * Turns command ids into calls on the tabs, window, engine and plug-in host. runBrowserCommand
 * drops unknown ids and anything that arrives during shutdown, handles the shutdown command, and
 * needs an open tab for the rest. Tab tools, closing a selection, appearance and memory
 * diagnostics are started as plug-in commands, which receive a copy of a tab's title and address
 * as context. A palette or quick-action row resolves either to a built-in id, which goes back
 * through runBrowserCommand, or to a plug-in command.
 */
#include "core/commands.h"

#include <cstring>

#include "common/permission.h"
#include "common/plugin_run.h"
#include "common/text.h"
#include "core/browser_core.h"
#include "core/command_entries.h"
#include "core/content_status.h"
#include "core/shutdown.h"
#include "core/tab_life_cycle.h"
#include "core/tab_loading.h"
#include "core/tab_sleep.h"
#include "core/tick.h"
#include "core/update_requests.h"
#include "pluginhost/plugin_host.h"

namespace vell {
namespace {

constexpr std::string_view kTabToolsPluginId = "vell.tab-tools";

struct TabToolCommand {
  BrowserCommand command;
  std::string_view commandId;
  Permission permission;  // its provider must be usable
};

// runTabToolCommand does nothing for a command without a row here, so a new tab tool needs both a
// row and a case in runBrowserCommand's switch.
constexpr TabToolCommand kTabToolCommands[] = {
    {BrowserCommand::TogglePinned, "pin", Permission::TabsOrganize},
    {BrowserCommand::ToggleMuted, "mute", Permission::TabsOrganize},
    {BrowserCommand::DuplicateTab, "duplicate", Permission::TabsManage},
    {BrowserCommand::CopyTabAddress, "copyAddress", Permission::TabsManage},
    {BrowserCommand::CloseOtherTabs, "closeOthers", Permission::TabsManage},
    {BrowserCommand::CloseTabsBelow, "closeBelow", Permission::TabsManage},
    {BrowserCommand::CreateTabGroup, "groupCreate", Permission::TabsGroups},
    {BrowserCommand::ManageTabGroups, "groups", Permission::TabsGroups},
    {BrowserCommand::RemoveFromTabGroup, "groupRemove", Permission::TabsGroups},
};

// An internal page is loaded again from its address, and a dormant or crashed tab is restored.
// Otherwise the engine reloads the view, if there is one.
void reloadActiveTab(BrowserCore& core, TabSlot& tab) {
  if (tab.internalPage) {
    char address[kUrlCapacity];
    std::string_view stored = requireBoundedUrl(tab);
    // loadInTab receives the same slot the address came from, so it gets a copy that stays intact
    // if the slot's address is rewritten during the load. The text must be shorter than
    // kUrlCapacity to leave room for the terminator.
    std::memcpy(address, stored.data(), stored.size());
    address[stored.size()] = '\0';
    loadInTab(core, tab, std::string_view(address, stored.size()));
  } else if (tab.state == TabState::Dormant || tab.state == TabState::Crashed) {
    restoreTab(core, tab);
  } else if (tab.view != nullptr) {
    core.services.engine->reloadPage(tab.view);
  }
  refreshContentStatus(core, false);
}

void navigateActiveTab(BrowserCore& core, TabSlot& tab, const char* text) {
  // Cleared before the text is checked, so rejected input clears it too.
  tab.skipHistoryOnce = 0;
  char address[kTypedAddressCapacity];
  // The result may point into the local buffer, which therefore has to outlive the loadInTab call
  // below.
  auto typed = addressFromTypedText(core, cStringView(text), address);
  if (!typed) {
    core.services.window->showInfoDialog(kAddressDialogTitle, kAddressDialogText);
    return;
  }
  loadInTab(core, tab, *typed);
}

void startTabTool(BrowserCore& core, const TabToolCommand& tool, std::uint64_t tabId) {
  const PluginTable& plugins = core.host->table;
  if (!hasActivePermission(plugins, tool.permission)) return;
  // The tab is looked up by id at the time of the call, so a tab that has since closed makes the
  // command do nothing.
  auto index = findTabIndex(core.tabs, tabId);
  if (!index) return;
  CommandTabContext context = buildTabContext(tabAt(core.tabs, *index));
  startPluginCommandById(core, kTabToolsPluginId, tool.commandId, context);
}

void closeSelectedTabs(BrowserCore& core, std::uint64_t generation) {
  // The caller passes the generation of the selection it saw. If that was 5 and the selection is
  // now at 6, or is empty, nothing is closed; 0 stands for no selection and never matches.
  std::uint64_t current = core.selection.selectedCount > 0 ? core.selection.generation : 0;
  if (generation == 0 || generation != current) return;
  startPluginCommandById(core, kTabToolsPluginId, "closeSelected", buildActiveTabContext(core));
}

void showAppearance(BrowserCore& core) {
  if (isAppearancePluginActive(core)) {
    // With the plug-in active it decides what happens; without it, the command acts only when the
    // window is in focus mode.
    startPluginCommandById(core, "vell.appearance", "focus", buildActiveTabContext(core));
  } else if (core.services.window->isFocusMode()) {
    // The theme stays as it is, so nothing is written; only the layout changes.
    core.services.window->setChromeTheme(core.services.window->isDarkTheme(), false);
  }
}

void runUserPluginCommand(BrowserCore& core, std::uint64_t argument) {
  // The argument packs two numbers, the plug-in slot in the upper 32 bits and the command index in
  // the lower 32. 0x0000000200000003 means slot 2, command 3.
  core.services.runs->startUserPluginCommand(static_cast<std::size_t>(argument >> 32),
                                                     static_cast<std::size_t>(argument & 0xffffffffu),
                                                     buildActiveTabContext(core));
}

void runTabToolCommand(BrowserCore& core, BrowserCommand command, std::uint64_t tabId) {
  for (const TabToolCommand& tool : kTabToolCommands) {
    if (tool.command == command) startTabTool(core, tool, tabId);
  }
}

void closeTabById(BrowserCore& core, std::uint64_t tabId) {
  auto index = findTabIndex(core.tabs, tabId);
  if (index) closeTab(core, *index);
}

// The range test relies on NewTab and CloseSelectedTabs being the lowest and highest ids. A
// command numbered above the latter is ignored until this bound moves.
bool isBrowserCommand(std::uint32_t id) {
  return id >= static_cast<std::uint32_t>(BrowserCommand::NewTab) &&
         id <= static_cast<std::uint32_t>(BrowserCommand::CloseSelectedTabs);
}

}  // namespace

CommandTabContext buildTabContext(const TabSlot& tab) {
  CommandTabContext context = {};
  context.tabId = tab.tabId;
  context.navigationCounter = tab.navigationCounter;
  copyToField(context.title, sizeof context.title, slotTitle(tab));
  copyToField(context.address, sizeof context.address, requireBoundedUrl(tab));
  // The whole conjunction is the condition: the context is ready only for a web page that has
  // content and isn't loading.
  context.ready = tab.hasContent && !tab.internalPage && !tab.loading ? 1 : 0;
  context.valid = 1;
  return context;
}

bool isAppearancePluginActive(const BrowserCore& core) {
  return !core.tabs.shuttingDown && hasActivePermission(core.host->table, Permission::WindowAppearance);
}

bool openBuiltinPage(BrowserCore& core, std::string_view address) {
  for (std::uint64_t i = 0; i < core.tabs.count; ++i) {
    TabSlot& tab = tabAt(core.tabs, i);
    // The search comes before the tab limit below, so a page that is already open can still be
    // focused when the window is full.
    if (!tab.internalPage || slotUrl(tab) != address) continue;
    activateTab(core, i, true, true);
    // A crashed or failed page is loaded again as well as activated.
    if (tab.state == TabState::Crashed || tab.state == TabState::Failed) loadInTab(core, tab, address);
    return true;
  }
  if (core.tabs.count >= kMaxTabs) return false;
  openTab(core, address, true);
  return true;
}

void runBrowserCommand(BrowserCore& core, std::uint32_t id, std::uint64_t argument, const char* text) {
  if (core.tabs.shuttingDown || !isBrowserCommand(id)) return;
  const auto command = static_cast<BrowserCommand>(id);
  // Handled ahead of the tab count check, so shutdown also works with no tabs open.
  if (command == BrowserCommand::ShutDown) {
    shutDownBrowserCore(core, argument != 0);
    return;
  }
  // The active slot read below and the modulo by count in NextTab and PreviousTab both need at
  // least one tab.
  if (core.tabs.count == 0) return;
  TabSlot& active = tabAt(core.tabs, core.tabs.activeIndex);
  std::uint64_t count = core.tabs.count;
  bool privateWindow = isPrivateWindow(core);
  switch (command) {
    case BrowserCommand::NewTab: openTab(core, "", true); break;
    // The argument is a tab position here and in ActivateTab, but a tab id in CloseTabById and the
    // tab tools.
    case BrowserCommand::CloseTab: closeTab(core, argument); break;
    case BrowserCommand::ActivateTab: if (argument < count) activateTab(core, argument, true, true); break;
    case BrowserCommand::Back: if (active.view != nullptr) core.services.engine->goBack(active.view); break;
    case BrowserCommand::Forward:
      if (active.view != nullptr) core.services.engine->goForward(active.view);
      break;
    case BrowserCommand::Reload: reloadActiveTab(core, active); break;
    case BrowserCommand::NavigateToTypedText: navigateActiveTab(core, active, text); break;
    case BrowserCommand::Tick: runTick(core); break;
    case BrowserCommand::InputSeen: if (active.view != nullptr) active.inputSeen = 1; break;
    case BrowserCommand::MemoryDiagnostics:
      // When the task manager command can't be started, a toast tells the user which plug-in to
      // enable.
      if (!startPluginCommandById(core, "vell.task-manager", "open", buildActiveTabContext(core))) {
        core.services.window->showToast(kMemoryDiagnosticsTitle, kMemoryDiagnosticsText);
      }
      break;
    case BrowserCommand::RunPluginCommand: runUserPluginCommand(core, argument); break;
    case BrowserCommand::ShutDown: break;  // above, with or without tabs
    case BrowserCommand::NextTab: activateTab(core, (core.tabs.activeIndex + 1) % count, true, true); break;
    case BrowserCommand::PreviousTab:
      // Adding count first keeps the unsigned subtraction from wrapping: with 5 tabs and index 0
      // active, (0 + 5 - 1) % 5 gives 4.
      activateTab(core, (core.tabs.activeIndex + count - 1) % count, true, true);
      break;
    case BrowserCommand::FocusAddressBox: core.services.window->focusAddressBox(); break;
    case BrowserCommand::Appearance: showAppearance(core); break;
    // Private windows are checked here as well as in the row filter, because a command can arrive
    // by id without going through a row.
    case BrowserCommand::ManagePlugins: if (!privateWindow) openBuiltinPage(core, kPluginsPageAddress); break;
    case BrowserCommand::CheckForUpdates: if (!privateWindow) requestUpdateCheck(core, coreNowMs(core)); break;
    case BrowserCommand::PluginMarket: if (!privateWindow) openBuiltinPage(core, kMarketPageAddress); break;
    case BrowserCommand::CloseTabById: closeTabById(core, argument); break;
    case BrowserCommand::CloseSelectedTabs: closeSelectedTabs(core, argument); break;
    case BrowserCommand::TogglePinned:
    case BrowserCommand::ToggleMuted:
    case BrowserCommand::DuplicateTab:
    case BrowserCommand::CopyTabAddress:
    case BrowserCommand::CloseOtherTabs:
    case BrowserCommand::CloseTabsBelow:
    case BrowserCommand::CreateTabGroup:
    case BrowserCommand::ManageTabGroups:
    case BrowserCommand::RemoveFromTabGroup: runTabToolCommand(core, command, argument); break;
  }
}

void runCommandEntry(BrowserCore& core, std::uint64_t row, std::uint8_t list) {
  CommandEntry entry = resolveCommandEntry(core.host->table, isPrivateWindow(core), row, list);
  if (!entry.found) return;
  if (entry.kind == CommandEntryKind::Builtin) {
    // Built-in rows carry no argument or text, so the table suits only commands that need neither.
    runBrowserCommand(core, entry.command, 0, nullptr);
    return;
  }
  core.services.runs->startUserPluginCommand(entry.pluginSlot, entry.commandIndex,
                                                     buildActiveTabContext(core));
}

}  // namespace vell
