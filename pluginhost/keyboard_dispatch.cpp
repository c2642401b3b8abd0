/*
 * Decides which plug-in command a keystroke or a system-wide hot key runs. dispatchCommandChord
 * searches the custom chords, then the browser-scope hot keys, then the manifest shortcuts, and
 * the first match takes the keystroke; onGlobalHotkey goes straight to the slot encoded in the hot
 * key id. Both first need an active tab, whose context travels with the command. A match on a busy
 * plug-in is parked in the slot's queuedCommand or dropped, depending on the path. True means that
 * the keystroke is taken, even when no run started.
 */
#include "pluginhost/keyboard_dispatch.h"

#include "pluginhost/chords.h"

namespace vell {
namespace {

using BS = BrowserShortcut;
constexpr std::uint32_t kCtrl = kModCtrl;
constexpr std::uint32_t kCtrlShift = kModCtrl | kModShift;
constexpr std::uint32_t kShift = kModShift;

struct LetterShortcut {
  char letter;
  BrowserShortcut value;
};

constexpr LetterShortcut kCtrlShiftLetters[] = {
    {'A', BS::CtrlShiftA}, {'B', BS::CtrlShiftB}, {'C', BS::CtrlShiftC}, {'E', BS::CtrlShiftE},
    {'J', BS::CtrlShiftJ}, {'L', BS::CtrlShiftL}, {'M', BS::CtrlShiftM}, {'N', BS::CtrlShiftN},
    {'O', BS::CtrlShiftO}, {'R', BS::CtrlShiftR}, {'T', BS::CtrlShiftT}, {'I', BS::F12},
};

constexpr LetterShortcut kCtrlLetters[] = {
    {'B', BS::CtrlB}, {'D', BS::CtrlD}, {'F', BS::CtrlF}, {'H', BS::CtrlH},
    {'J', BS::CtrlJ}, {'S', BS::CtrlS}, {'U', BS::CtrlU},
};

// The comparison works because the Windows virtual-key codes of A to Z equal the upper-case ASCII
// codes: 'T' is 0x54 in both.
template <std::size_t N>
std::optional<BrowserShortcut> findLetter(const LetterShortcut (&table)[N], std::uint32_t key) {
  for (const LetterShortcut& entry : table) {
    if (static_cast<std::uint32_t>(entry.letter) == key) return entry.value;
  }
  return std::nullopt;
}

bool neverRunsOnRepeat(BrowserShortcut value) {
  switch (value) {
    case BS::F12: case BS::F11: case BS::CtrlShiftC: case BS::CtrlShiftE: case BS::CtrlS:
    case BS::CtrlShiftR: case BS::CtrlB: case BS::CtrlShiftL: case BS::CtrlShiftA: case BS::F9:
      return true;
    default:
      return false;
  }
}

// The extra permissions a manifest shortcut needs besides an enabled plug-in.
bool passesShortcutGate(const PluginSlot& slot, BrowserShortcut value) {
  // A program-folder plug-in passes this part without UiCommands but still needs the specific
  // permission: F11 also asks for WindowFullscreen.
  bool trusted = slotGrants(slot, Permission::UiCommands) || slot.fromProgramFolder == 1;
  switch (value) {
    case BS::F11: return trusted && slotGrants(slot, Permission::WindowFullscreen);
    case BS::CtrlShiftE:
    case BS::CtrlShiftR: return trusted && slotGrants(slot, Permission::PageInspect);
    case BS::CtrlB:
    case BS::CtrlShiftL: return trusted && slotGrants(slot, Permission::WindowAppearance);
    case BS::CtrlShiftA: return slotGrants(slot, Permission::TabsManage);
    default: return true;
  }
}

bool matchesKeys(const CommandChord& chord, std::uint32_t modifiers, std::uint32_t key) {
  return chord.modifiers == modifiers && chord.key == key;
}

// The slot has room for one waiting command, so a second one replaces the first.
void queueCommand(PluginSlot& slot, std::size_t command, const CommandTabContext& tab) {
  slot.queuedCommand.command = command;
  slot.queuedCommand.tabId = tab.tabId;
  slot.queuedCommand.navigationCounter = tab.navigationCounter;
  slot.queuedCommand.queued = 1;
}

void startCommand(PluginHost& host, std::size_t slot, std::size_t command, const CommandTabContext& tab) {
  // A run that cannot start is dropped silently; the keystroke stays taken.
  (void)host.services.runs->startPluginRun(slot, command, RunKind::Command, tab);
}

void startOrQueue(PluginHost& host, std::size_t slot, std::size_t command, const CommandTabContext& tab) {
  if (slotIsBusy(host.table.slots[slot])) {
    queueCommand(host.table.slots[slot], command, tab);
  } else {
    startCommand(host, slot, command, tab);
  }
}

// No plug-in command runs while the browser shuts down or has no tab.
bool takeActiveTab(const PluginHost& host, CommandTabContext& tab) {
  if (host.services.core->isShuttingDown()) return false;
  host.services.core->buildActiveTabContext(tab);
  return tab.valid == 1;
}

bool dispatchCustomChord(PluginHost& host, std::uint32_t modifiers, std::uint32_t key, bool autoRepeat,
                         const CommandTabContext& tab) {
  for (std::size_t s = 0; s < host.table.count; ++s) {
    const PluginSlot& slot = host.table.slots[s];
    if (!isPluginEnabled(slot)) continue;
    for (std::size_t c = 0; c < slot.commandCount; ++c) {
      const PluginCommand& command = slot.commands[c];
      if (command.hasCustomChord != 1 || !matchesKeys(command.customChord, modifiers, key)) continue;
      // A repeat starts nothing yet is still taken; otherwise holding the chord would fall through
      // to a browser hot key or manifest shortcut on the same keys.
      if (!autoRepeat) startOrQueue(host, s, c, tab);
      return true;
    }
  }
  return false;
}

bool dispatchBrowserHotkey(PluginHost& host, std::uint32_t modifiers, std::uint32_t key, bool autoRepeat,
                           const CommandTabContext& tab) {
  for (std::size_t s = 0; s < host.table.count; ++s) {
    const PluginSlot& slot = host.table.slots[s];
    // Global hot keys are left out here because they arrive through onGlobalHotkey. The bounds
    // test on the command index must stay ahead of the access to slot.commands, and a custom chord
    // on the command replaces its hot key.
    if (slot.hasHotkey != 1 || !isPluginEnabled(slot) || !slotGrants(slot, Permission::UiCommands) ||
        slot.hotkey.global != 0 || !matchesKeys(slot.hotkey, modifiers, key) ||
        slot.hotkey.command >= slot.commandCount || slot.commands[slot.hotkey.command].hasCustomChord == 1) {
      continue;
    }
    if (!autoRepeat) runOrQueueCommand(host, s, slot.hotkey.command, tab, false);
    return true;
  }
  return false;
}

// Whether the command is the one that the plug-in's hot key is bound to in
// a way that takes precedence over its manifest shortcut.
bool isHotkeyCommand(const PluginSlot& slot, std::size_t command) {
  if (slot.hasHotkey != 1 || slot.hotkey.command != command) return false;
  // A global hot key that is not registered cannot fire, so the manifest shortcut stays usable for
  // that command.
  return !(slot.hotkey.global == 1 && slot.hotkey.registered == 0);
}

bool dispatchManifestShortcut(PluginHost& host, BrowserShortcut value, bool autoRepeat, const CommandTabContext& tab) {
  for (std::size_t s = 0; s < host.table.count; ++s) {
    const PluginSlot& slot = host.table.slots[s];
    if (!isPluginEnabled(slot)) continue;
    for (std::size_t c = 0; c < slot.commandCount; ++c) {
      const PluginCommand& command = slot.commands[c];
      // A command with a custom chord, or with a hot key that isHotkeyCommand accepts, no longer
      // answers its manifest shortcut. The search goes on, so a later command or plug-in with the
      // same shortcut can take it.
      if (command.hasShortcut != 1 || command.shortcut != value || command.hasCustomChord == 1 ||
          isHotkeyCommand(slot, c) || !passesShortcutGate(slot, value)) {
        continue;
      }
      if (!autoRepeat) {
        startOrQueue(host, s, c, tab);
      } else if (!neverRunsOnRepeat(value) && !slotIsBusy(slot)) {
        startCommand(host, s, c, tab);
      }
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<BrowserShortcut> browserShortcutForKey(std::uint32_t modifiers, std::uint32_t key) {
  // Plus is accepted with Shift as well, since layouts such as US type it as Shift and the equals
  // key.
  if ((modifiers == kCtrl || modifiers == kCtrlShift) && (key == vk::kOemPlus || key == vk::kAdd)) {
    return BS::CtrlPlus;
  }
  if (modifiers == kShift && key == vk::kF5) return BS::CtrlShiftR;
  if (modifiers == kCtrlShift) {
    if (key == vk::kDelete) return BS::CtrlShiftDelete;
    return findLetter(kCtrlShiftLetters, key);
  }
  if (modifiers == kCtrl) {
    if (key == '0' || key == vk::kNumpad0) return BS::CtrlZero;
    if (key == vk::kOemMinus || key == vk::kSubtract) return BS::CtrlMinus;
    if (key == vk::kOemComma) return BS::CtrlComma;
    return findLetter(kCtrlLetters, key);
  }
  if (modifiers == 0) {
    if (key == vk::kF9) return BS::F9;
    if (key == vk::kF11) return BS::F11;
    if (key == vk::kF12) return BS::F12;
  }
  return std::nullopt;
}

bool onGlobalHotkey(PluginHost& host, std::uint32_t id, std::uint32_t modifiers, std::uint32_t key) {
  CommandTabContext tab;
  if (!takeActiveTab(host, tab)) return false;
  // This test keeps the unsigned subtraction below from wrapping. With the base 0x4100, id 0x4105
  // gives 5 / 2 = slot 2, and its low bit 1 is the toggle.
  if (id < kHotkeyIdBase) return false;
  std::size_t slotIndex = (id - kHotkeyIdBase) / 2;
  if (slotIndex >= host.table.count) return false;
  const PluginSlot& slot = host.table.slots[slotIndex];
  // The message may have been waiting while the hot key changed, so the toggle bit, modifiers and
  // key must all still match the slot's current hot key.
  if (slot.hasHotkey != 1 || slot.hotkey.registered != 1 || !isPluginEnabled(slot) ||
      !slotGrants(slot, Permission::UiCommands) || (id & 1u) != slot.hotkey.toggle ||
      !matchesKeys(slot.hotkey, modifiers, key) || slot.hotkey.command >= slot.commandCount) {
    return false;
  }
  host.services.shell->bringMainWindowToFront();
  // A busy plug-in does not queue a hot key: it is taken and dropped.
  if (!slotIsBusy(slot)) startCommand(host, slotIndex, slot.hotkey.command, tab);
  return true;
}

bool dispatchCommandChord(PluginHost& host, std::uint32_t modifiers, std::uint32_t key, bool autoRepeat) {
  CommandTabContext tab;
  if (!takeActiveTab(host, tab)) return false;
  if (dispatchCustomChord(host, modifiers, key, autoRepeat, tab)) return true;
  if (dispatchBrowserHotkey(host, modifiers, key, autoRepeat, tab)) return true;
  auto value = browserShortcutForKey(modifiers, key);
  if (!value) return false;
  return dispatchManifestShortcut(host, *value, autoRepeat, tab);
}

void runOrQueueCommand(PluginHost& host, std::size_t slot, std::size_t command, const CommandTabContext& tab,
                       bool dropWhenBusy) {
  // An idle plug-in starts even with an invalid tab context; only queueing needs a valid one, as
  // the tab id and navigation counter are stored for later.
  PluginSlot& record = pluginSlot(host.table, slot);
  if (!slotIsBusy(record)) {
    startCommand(host, slot, command, tab);
  } else if (!dropWhenBusy && tab.valid == 1) {
    queueCommand(record, command, tab);
  }
}

}  // namespace vell
