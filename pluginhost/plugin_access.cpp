/*
 * Switches plug-ins and their single permissions on and off. A change is made in the plug-in's
 * slot, after a dialog if it adds rights, then saved, and put back from a snapshot if the save
 * fails. Only after a successful save are the global hot key released, pending work dropped and
 * the feature owners told to adjust. A flag on the host marks the time from dialog to save, and
 * other code that changes pins refuses while it is set.
 */
#include "pluginhost/plugin_access.h"

#include "common/display_text.h"
#include "pluginhost/chords.h"
#include "pluginhost/menu_pins.h"
#include "pluginhost/permission_names.h"
#include "pluginhost/plugin_state.h"

namespace vell {
namespace {

constexpr std::string_view kPopupsPluginId = "vell.popups";

// What a change may have to undo when its save fails.
struct AccessSnapshot {
  std::uint8_t enabled;
  PermissionMask granted;
  CommandChord hotkey;
  std::uint8_t hasHotkey;
  MenuPinState pins[kMaxPluginCommands];
};

AccessSnapshot takeSnapshot(const PluginSlot& slot) {
  AccessSnapshot snapshot{slot.enabled, slot.grantedMask, slot.hotkey, slot.hasHotkey, {}};
  for (std::size_t c = 0; c < slot.commandCount; ++c) snapshot.pins[c] = slot.commands[c].pinState;
  return snapshot;
}

void restoreSnapshot(PluginSlot& slot, const AccessSnapshot& snapshot) {
  slot.enabled = snapshot.enabled;
  slot.grantedMask = snapshot.granted;
  slot.hotkey = snapshot.hotkey;
  slot.hasHotkey = snapshot.hasHotkey;
  // Relies on commandCount being the same as when the snapshot was taken.
  for (std::size_t c = 0; c < slot.commandCount; ++c) slot.commands[c].pinState = snapshot.pins[c];
}

// Clears the flag on every way out.
class ConfirmationFlag {
 public:
  explicit ConfirmationFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~ConfirmationFlag() { flag_ = false; }
  ConfirmationFlag(const ConfirmationFlag&) = delete;
  ConfirmationFlag& operator=(const ConfirmationFlag&) = delete;

 private:
  bool& flag_;
};

// A disabled plug-in, or one left without ui.commands, loses its hot key and
// the pins it may no longer keep.
void dropCommandRights(PluginSlot& slot) {
  const bool enabled = isPluginEnabled(slot);
  if (enabled && slotGrants(slot, Permission::UiCommands)) return;
  slot.hotkey = CommandChord{};
  slot.hasHotkey = 0;
  for (std::size_t c = 0; c < slot.commandCount; ++c) {
    MenuPinState& pin = slot.commands[c].pinState;
    // Disabling resets every pin. Losing just ui.commands resets Hidden and leaves Pinned and
    // Unpinned as they are.
    if (!enabled || pin == MenuPinState::Hidden) pin = MenuPinState::Default;
  }
}

// Follows any saved change, a grant included, so a command queued under the old rights is dropped.
void endPendingWork(PluginSlot& slot) {
  advancePluginGeneration(slot);
  slot.tabsChangedPending = 0;
  slot.queuedCommand = QueuedCommand{};
  slot.pendingTabMove = PendingTabMove{};
}

// False makes the owner report deny for all stored rules, which is also the answer during shutdown
// and in a private window.
bool popupsMayNotify(const PluginHost& host) {
  if (host.services.core->isShuttingDown() || host.services.shell->isPrivateWindow()) return false;
  auto popups = findEnabledPlugin(host.table, kPopupsPluginId);
  return popups && slotGrants(host.table.slots[*popups], Permission::SiteSettingsNotifications);
}

// Must run once the table holds the new rights, since the checks below read it. Without a
// permission the whole plug-in was switched, and every owner is concerned.
void withdrawFeatures(const PluginHost& host, std::optional<Permission> changed) {
  AccessWithdrawal* owners = host.services.withdrawal;
  if (owners == nullptr) return;
  const PluginTable& table = host.table;
  auto concerns = [&changed](std::initializer_list<Permission> permissions) {
    if (!changed) return true;
    for (Permission p : permissions) {
      if (p == *changed) return true;
    }
    return false;
  };
  using P = Permission;
  if (concerns({P::NetworkFilter})) owners->rebindRequestFilter();
  if (concerns({P::SiteDataRead, P::SiteDataCookieDetails, P::SiteDataRecords})) owners->reviewSiteDataSession();
  if (concerns({P::PageSource})) owners->reviewPageSourceCapture();
  if (concerns({P::NetworkCapture})) owners->reviewNetworkCapture();
  if (concerns({P::PageReader})) owners->reviewReaderArticle();
  // Both permissions count because developerExtrasWanted needs page.inspect and the right to place
  // commands. Responsive viewports are reset unless ui.commands alone changed.
  if (concerns({P::UiCommands, P::PageInspect})) {
    owners->setDeveloperExtras(developerExtrasWanted(table), !changed || *changed == P::PageInspect);
  }
  if (concerns({P::PageReading})) owners->reviewFindBar();
  owners->reviewFullScreen();
  // Closed tabs, tab mutes and the tab selection are shared by all plug-ins, so they are cleared
  // only when no active plug-in holds the permission any more. Revoking it from one of two holders
  // keeps them.
  if (concerns({P::TabsClosedManage}) && !hasActivePermission(table, P::TabsClosedManage)) owners->clearClosedTabs();
  if (concerns({P::TabsOrganize}) && !hasActivePermission(table, P::TabsOrganize)) owners->unmuteAllTabs();
  if (concerns({P::TabsManage}) && !hasActivePermission(table, P::TabsManage)) owners->clearTabSelection();
  if (concerns({P::BookmarksManage})) owners->refreshBookmarkBar();
  if (concerns({P::SiteSettingsSound})) owners->reapplySiteMutes();
  if (concerns({P::SiteSettingsNotifications})) owners->reportNotificationRules(popupsMayNotify(host));
  owners->refreshTabStrip();
}

// Asks the user; none when the text does not fit.
std::optional<bool> confirmChange(PluginHost& host, const PluginSlot& slot, std::optional<Permission> permission) {
  if (permission) {
    char buffer[kGrantPromptSize];
    auto text = composeGrantPrompt(slot, *permission, buffer);
    if (!text) return std::nullopt;
    return host.services.shell->showConfirmDialog(kGrantTitle, *text);
  }
  char buffer[kEnablePromptSize];
  auto text = composeEnablePrompt(slot, buffer);
  if (!text) return std::nullopt;
  return host.services.shell->showConfirmDialog(kEnableTitle, *text);
}

}  // namespace

std::string_view managerResultWord(ManagerResult result) {
  switch (result) {
    case ManagerResult::Saved: return "saved";
    case ManagerResult::Cancelled: return "cancelled";
    case ManagerResult::Unavailable: return "unavailable";
  }
  return "unavailable";
}

std::optional<std::string_view> composeGrantPrompt(const PluginSlot& slot, Permission permission,
                                                   char (&buffer)[kGrantPromptSize]) {
  std::size_t length = 0;
  buffer[0] = '\0';
  // The chain stops at the first piece that does not fit, and the prompt is then given up, so the
  // user is never asked to agree to a cut text.
  const bool fits = appendDisplayText(buffer, sizeof buffer, length, boundedFieldText(slot.name)) &&
                    appendPlainText(buffer, sizeof buffer, length, "（") &&
                    appendDisplayText(buffer, sizeof buffer, length, boundedFieldText(slot.id)) &&
                    appendPlainText(buffer, sizeof buffer, length, "）\n") &&
                    appendPlainText(buffer, sizeof buffer, length,
                                    permissionDescription(static_cast<std::size_t>(permission)));
  if (!fits) return std::nullopt;
  return std::string_view(buffer, length);
}

std::optional<std::string_view> composeEnablePrompt(const PluginSlot& slot, char (&buffer)[kEnablePromptSize]) {
  std::size_t length = 0;
  buffer[0] = '\0';
  const std::string_view name = boundedFieldText(slot.name);
  bool fits = false;
  // Looks at the default mask because enabling grants exactly that mask, so a filter listed there
  // starts work at once.
  if (maskHolds(slot.defaultMask, Permission::NetworkFilter)) {
    fits = appendPlainText(buffer, sizeof buffer, length, "「") &&
           appendDisplayText(buffer, sizeof buffer, length, name) &&
           appendPlainText(buffer, sizeof buffer, length,
                           "」将立即拦截匹配规则的网页请求。你可以在它的设置中为单个站点暂停过滤。");
  } else if (slot.fromProgramFolder != 1) {
    fits = appendPlainText(buffer, sizeof buffer, length, "「") &&
           appendDisplayText(buffer, sizeof buffer, length, name) &&
           appendPlainText(buffer, sizeof buffer, length, "」将按当前 Windows 用户权限运行。\n") &&
           appendDisplayText(buffer, sizeof buffer, length, boundedFieldText(slot.entryPath));
  } else {
    fits = appendPlainText(buffer, sizeof buffer, length, "启用「") &&
           appendDisplayText(buffer, sizeof buffer, length, name) &&
           appendPlainText(buffer, sizeof buffer, length, "」及其默认权限。");
  }
  if (!fits) return std::nullopt;
  return std::string_view(buffer, length);
}

bool developerExtrasWanted(const PluginTable& table) {
  for (std::size_t s = 0; s < table.count; ++s) {
    const PluginSlot& slot = table.slots[s];
    if (!isPluginEnabled(slot) || !slotGrants(slot, Permission::PageInspect) || !mayPlaceCommands(slot)) continue;
    for (std::size_t c = 0; c < slot.commandCount; ++c) {
      const PluginCommand& command = slot.commands[c];
      if (command.hasContextEntry == 1 && command.contextEntryKind == ContextEntryKind::InspectElement) return true;
    }
  }
  return false;
}

ManagerResult setPluginAccessWithConfirmation(PluginHost& host, std::size_t slotIndex,
                                              std::optional<Permission> permission) {
  // Refuses while either kind of confirmation is open, so a second dialog cannot start over the
  // first.
  if (slotIndex >= host.table.count || host.accessConfirmationOpen || host.shortcutConfirmationOpen) {
    return ManagerResult::Unavailable;
  }
  PluginSlot& slot = host.table.slots[slotIndex];
  // Taken before anything changes, as the later steps compare with it or restore it.
  const AccessSnapshot before = takeSnapshot(slot);
  {
    ConfirmationFlag open(host.accessConfirmationOpen);
    if (permission) {
      if (!maskHolds(slot.requestedMask, *permission) || !isPluginEnabled(slot)) return ManagerResult::Unavailable;
      if (slotGrants(slot, *permission)) {
        // Taking a right away needs no dialog; only granting asks.
        slot.grantedMask &= ~permissionBit(*permission);
      } else {
        auto accepted = confirmChange(host, slot, permission);
        if (!accepted) return ManagerResult::Unavailable;
        if (!*accepted) return ManagerResult::Cancelled;
        slot.grantedMask |= permissionBit(*permission);
      }
    } else if (!isPluginEnabled(slot)) {
      auto accepted = confirmChange(host, slot, std::nullopt);
      if (!accepted) return ManagerResult::Unavailable;
      if (!*accepted) return ManagerResult::Cancelled;
      slot.enabled = 1;
      // Replaces the mask, so permissions granted before an earlier disabling do not come back by
      // themselves.
      slot.grantedMask = slot.defaultMask;
    } else {
      slot.enabled = 0;
      slot.grantedMask = 0;
    }
    dropCommandRights(slot);
    if (!savePluginState(host)) {
      restoreSnapshot(slot, before);
      return ManagerResult::Unavailable;
    }
    // Released only after the save, because restoring the snapshot would put back the fields but
    // not the registration. The id comes from the snapshot, since the slot's hot key is already
    // cleared.
    if (before.hasHotkey == 1 && before.hotkey.registered == 1 && slot.hasHotkey == 0) {
      host.services.hotkeys->unregisterGlobalHotkey(hotkeyId(slotIndex, before.hotkey.toggle));
    }
    endPendingWork(slot);
  }
  // Outside the block, so the confirmation flag is already clear when the owners are called.
  withdrawFeatures(host, permission);
  return ManagerResult::Saved;
}

}  // namespace vell
