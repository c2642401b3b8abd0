/*
 * Answers the JSON requests of the manager page and hands recorded key chords back to it. A
 * request passes gates on shutdown, private window and page address, is parsed into views backed
 * by an arena that lives for that one call, and is then dispatched by operation. Operations on a
 * plug-in first resolve its slot, and all of those but details also need the asking tab to be
 * active. Recording is one shared state in the host: a capture request arms it, and an accepted
 * keystroke, a stop request or a failed check when a key arrives clears it.
 */
#include "pluginhost/plugin_manager.h"

#include <algorithm>
#include <cstring>

#include "common/arena.h"
#include "common/json.h"
#include "pluginhost/menu_pins.h"
#include "pluginhost/permission_names.h"
#include "pluginhost/plugin_pages.h"

namespace vell {
namespace {

// The order must match ManagerOp, because a word is turned into an operation by its position:
// "shortcut" stands at index 6, the value of ManagerOp::Shortcut.
constexpr std::string_view kOpWords[] = {"list",     "details", "enable",  "grant",  "settings",
                                         "market",   "shortcut", "menuPin", "capture"};
// Esc reaches the page as a null detail, whereas a chord arrives as a string such as
// 'Ctrl+Shift+K'.
constexpr std::string_view kEscapeScript = "dispatchEvent(new CustomEvent('vell-shortcut',{detail:null}))";
constexpr std::uint32_t kEscapeKey = 27;

bool writeWordReply(char* reply, std::size_t capacity, std::string_view key, std::string_view word) {
  return json::writeTerminated(reply, capacity, [&](json::Writer& w) {
    w.beginObject();
    w.member(key, word);
    w.endObject();
  });
}

bool writeFlagReply(char* reply, std::size_t capacity, std::string_view key, bool flag) {
  return json::writeTerminated(reply, capacity, [&](json::Writer& w) {
    w.beginObject();
    w.member(key, flag);
    w.endObject();
  });
}

void writeCommand(json::Writer& w, const PluginTable& table, std::size_t slotIndex, std::size_t c) {
  const PluginSlot& slot = table.slots[slotIndex];
  const PluginCommand& command = slot.commands[c];
  // The slot holds a single hot key, so it counts for this command only when it names it. It must
  // also be registered: a global hot key whose registration failed is written with globalShortcut
  // null.
  const bool global = slot.hasHotkey == 1 && slot.hotkey.command == c && slot.hotkey.global == 1 &&
                      slot.hotkey.registered == 1;
  const bool custom = command.hasCustomChord == 1;
  w.beginObject();
  w.member("id", boundedFieldText(command.id));
  w.member("label", boundedFieldText(command.label));
  // With a live global hot key and no custom chord, this text stays empty and the chord appears
  // only under globalShortcut. With a custom chord both members are filled.
  w.member("shortcut", global && !custom ? std::string_view() : commandShortcutText(table, slotIndex, c));
  w.member("custom", custom);
  w.key("globalShortcut");
  if (global) w.string(boundedFieldText(slot.hotkey.text)); else w.null();
  w.member("menuPinned",
           commandMenuPlacement(table, slotIndex, c) == static_cast<std::uint32_t>(MenuPlacement::TopLevel));
  w.member("linkMenu", command.hasLinkMenu == 1);
  w.member("tabDrop", command.tabDrop == 1);
  w.endObject();
}

bool isActiveTab(const PluginHost& host, std::uint64_t tabId) {
  // The core answers 0 when no tab is open, so without the first test a request for tab 0 would
  // then count as active.
  return tabId != 0 && host.services.core->activeTabId() == tabId;
}

bool handleCapture(PluginHost& host, std::uint64_t tabId, const ManagerRequest& request, char* reply,
                   std::size_t capacity) {
  if (!request.enabled) return false;
  // Starting needs the active tab, because the chord is later sent to the active view. Stopping
  // does not: a stop from a tab that is not recording leaves another tab's recording alone and
  // still answers recording false.
  if (*request.enabled) {
    if (!isActiveTab(host, tabId)) return false;
    // A new start replaces a running one and renews its deadline. Started at tick 50000, the
    // recording accepts a key at 59999 but no longer at 60000.
    host.shortcutCapture = {tabId, host.services.core->tickMs() + kCaptureTimeoutMs, 1};
  } else {
    endShortcutCaptureOfTab(host, tabId);
  }
  return writeRecordingReply(reply, capacity, *request.enabled);
}

bool handleGrant(PluginHost& host, std::size_t slot, const ManagerRequest& request, char* reply,
                 std::size_t capacity) {
  if (!request.enabled || !request.permission) return false;
  const std::uint32_t bits =
      permissionStateBits(host.table, slot, static_cast<std::size_t>(*request.permission));
  // Bit 0 must be set for the request to go on, and bit 1 is read as granted now. With bits 3, a
  // request to grant answers Saved at once; with bits 1 it goes on to the confirmation.
  if (!isPluginEnabled(host.table.slots[slot]) || (bits & 1u) == 0) return false;
  const bool granted = (bits & 2u) != 0;
  if (*request.enabled == granted) return writeManagerResult(reply, capacity, ManagerResult::Saved);
  // The call names the access to change but not the wanted value, so the comparison above must
  // first filter out requests that already match the current state.
  return writeManagerResult(reply, capacity, setPluginAccessWithConfirmation(host, slot, *request.permission));
}

bool handleSettings(PluginHost& host, std::size_t slot, char* reply, std::size_t capacity) {
  char address[kPluginPageUrlCapacity];
  auto url = pluginPageUrl(host.table, slot, address);
  // A disabled plug-in or one without a settings page has no address, and the request is refused.
  // A page that has an address but could not be opened is still answered, with opened false.
  if (!url) return false;
  return writeOpenedReply(reply, capacity, host.services.core->openBuiltinPage(*url));
}

bool handlePluginOperation(PluginHost& host, std::uint64_t tabId, const ManagerRequest& request, char* reply,
                           std::size_t capacity) {
  if (!request.id) return false;
  auto slot = findPluginIndex(host.table, *request.id);
  if (!slot) return false;
  // Details are answered before the active-tab test, so a manager page in a background tab can
  // still read them.
  if (request.op == ManagerOp::Details) return writePluginDetails(host.table, reply, capacity, *slot);
  if (!isActiveTab(host, tabId)) return false;
  switch (request.op) {
    case ManagerOp::Enable: {
      if (!request.enabled) return false;
      const bool enabled = isPluginEnabled(host.table.slots[*slot]);
      // The empty permission selects the plug-in itself rather than one of its grants. Asking for
      // the state it already has answers Saved without opening a confirmation.
      ManagerResult result = *request.enabled == enabled ? ManagerResult::Saved
                                                         : setPluginAccessWithConfirmation(host, *slot, std::nullopt);
      return writeManagerResult(reply, capacity, result);
    }
    case ManagerOp::Grant:
      return handleGrant(host, *slot, request, reply, capacity);
    case ManagerOp::Settings:
      return handleSettings(host, *slot, reply, capacity);
    case ManagerOp::Shortcut: {
      if (!request.command) return false;
      // A missing command is refused above, but a missing shortcut is passed on as an empty
      // optional for the setter to interpret.
      CommandSettingResult result = setCustomShortcut(host, *slot, *request.command, request.shortcut);
      if (result == CommandSettingResult::Saved) host.services.core->refreshTabStrip();
      return writeShortcutResult(reply, capacity, result);
    }
    case ManagerOp::MenuPin: {
      if (!request.enabled || !request.command) return false;
      CommandSettingResult result = setMenuPinFromManager(host, *slot, *request.command, *request.enabled);
      if (result == CommandSettingResult::Saved) host.services.core->refreshTabStrip();
      return writeShortcutResult(reply, capacity, result);
    }
    // List, Market and Capture are dispatched by the caller and Details returns above, so no known
    // operation ends here.
    default:
      return false;
  }
}

}  // namespace

Result<ManagerRequest> parseManagerRequest(std::string_view text, Arena& arena) {
  // Both tests run before the parser: 8190 bytes still pass, 8191 do not.
  if (text.size() > kManagerRequestLimit || holdsNul(text)) return fail(Error::InvalidParams);
  auto tree = json::parse(text, arena);
  if (!tree) return fail(tree.error());
  ManagerRequest request;
  std::string_view id, command, shortcut;
  // The reader fills plain variables, and the flags decide which of them move into the optionals.
  // This keeps an absent "enabled" distinct from false, which handlers need in order to refuse
  // incomplete requests.
  bool hasId = false, hasCommand = false, hasShortcut = false, hasEnabled = false;
  bool enabled = false;
  auto readPermission = [&request](const json::Value& value) -> Status {
    // A null permission leaves the member empty, just as if it were absent; handleGrant then
    // refuses the request.
    if (value.isNull()) return {};
    auto permission = parsePermissionValue(value);
    if (!permission) return fail(permission.error());
    request.permission = *permission;
    return {};
  };
  VELL_TRY(json::readObject(**tree, {
      json::enumeration("op", request.op, kOpWords).indices().digitStrings(),
      json::text("id", id).optional().nullable().presence(hasId),
      json::integer("offset", request.offset).optional(),
      json::boolean("enabled", enabled).optional().nullable().presence(hasEnabled),
      json::custom("permission", readPermission).optional().nullable(),
      json::text("command", command).optional().nullable().presence(hasCommand),
      json::text("shortcut", shortcut).optional().nullable().presence(hasShortcut),
  }));
  if (hasId) request.id = id;
  if (hasEnabled) request.enabled = enabled;
  if (hasCommand) request.command = command;
  if (hasShortcut) request.shortcut = shortcut;
  return request;
}

bool handlePluginManagerRequest(PluginHost& host, std::uint64_t tabId, std::string_view requestText, char* reply,
                                std::size_t capacity) {
  CoreAccess& core = *host.services.core;
  if (core.isShuttingDown() || host.services.shell->isPrivateWindow()) return false;
  // The address is checked before the text is parsed, so a request from a tab showing another page
  // is refused unread.
  if (!core.tabShowsInternalPage(tabId, kPluginManagerAddress)) return false;
  // The parsed request holds views backed by this arena, so it must stay alive until the handlers
  // below have returned.
  Arena arena(64u << 10);
  auto request = parseManagerRequest(requestText, arena);
  if (!request) return false;
  switch (request->op) {
    case ManagerOp::List:
      return writePluginListPage(host.table, reply, capacity, request->offset);
    case ManagerOp::Market:
      if (!isActiveTab(host, tabId)) return false;
      return writeOpenedReply(reply, capacity, core.openBuiltinPage(kMarketAddress));
    case ManagerOp::Capture:
      return handleCapture(host, tabId, *request, reply, capacity);
    default:
      return handlePluginOperation(host, tabId, *request, reply, capacity);
  }
}

bool writePluginListPage(const PluginTable& table, char* reply, std::size_t capacity, std::uint64_t offset) {
  // An offset equal to the count is valid and gives an empty page with next null. Refusing larger
  // ones also keeps the sum below from overflowing.
  if (offset > table.count) return false;
  const std::size_t end = std::min<std::size_t>(table.count, offset + kManagerListPage);
  return json::writeTerminated(reply, capacity, [&](json::Writer& w) {
    w.beginObject();
    w.key("items");
    w.beginArray();
    for (std::size_t s = offset; s < end; ++s) {
      const PluginSlot& slot = table.slots[s];
      w.beginObject();
      w.member("id", boundedFieldText(slot.id));
      w.member("name", boundedFieldText(slot.name));
      w.member("enabled", isPluginEnabled(slot));
      w.member("bundled", slot.fromProgramFolder == 1);
      w.endObject();
    }
    w.endArray();
    w.key("next");
    // With 11 plug-ins, offset 0 lists slots 0 to 7 and gives next 8; offset 8 lists slots 8 to 10
    // and gives null, which ends the paging.
    if (end < table.count) w.unsignedInteger(end); else w.null();
    w.member("limit", kMaxPlugins);
    w.endObject();
  });
}

bool writePluginDetails(const PluginTable& table, char* reply, std::size_t capacity, std::size_t slotIndex) {
  if (slotIndex >= table.count) return false;
  const PluginSlot& slot = table.slots[slotIndex];
  return json::writeTerminated(reply, capacity, [&](json::Writer& w) {
    w.beginObject();
    w.member("enabled", isPluginEnabled(slot));
    // This tells only that the slot names a page. It is true for a disabled plug-in as well,
    // although handleSettings refuses to open the page until the plug-in is enabled.
    w.member("settings", slot.settingsPage[0] != '\0');
    w.key("permissions");
    w.beginArray();
    for (std::size_t p = 0; p < kPermissionCount; ++p) {
      const Permission permission = static_cast<Permission>(p);
      // Only requested permissions are listed, in enum order, so a granted value of false means
      // asked for but not held.
      if (!maskHolds(slot.requestedMask, permission)) continue;
      w.beginObject();
      w.key("id");
      permissionName(w, permission);
      w.member("label", permissionLabel(p));
      w.member("granted", slotGrants(slot, permission));
      w.endObject();
    }
    w.endArray();
    w.key("commands");
    w.beginArray();
    for (std::size_t c = 0; c < slot.commandCount; ++c) writeCommand(w, table, slotIndex, c);
    w.endArray();
    w.endObject();
  });
}

bool writeManagerResult(char* reply, std::size_t capacity, ManagerResult result) {
  return writeWordReply(reply, capacity, "result", managerResultWord(result));
}

bool writeShortcutResult(char* reply, std::size_t capacity, CommandSettingResult result) {
  return json::writeTerminated(reply, capacity, [&](json::Writer& w) {
    w.beginObject();
    w.key("result");
    writeCommandSettingWord(w, result);
    w.endObject();
  });
}

bool writeOpenedReply(char* reply, std::size_t capacity, bool opened) {
  return writeFlagReply(reply, capacity, "opened", opened);
}

bool writeRecordingReply(char* reply, std::size_t capacity, bool recording) {
  return writeFlagReply(reply, capacity, "recording", recording);
}

std::optional<std::string_view> buildCaptureEventScript(std::string_view prefix, char key,
                                                        char (&buffer)[kCaptureScriptSize]) {
  std::size_t length = 0;
  auto append = [&](std::string_view piece) {
    // A piece that would fill the rest exactly is refused, which keeps one byte for the NUL: with
    // 120 of 128 bytes used, 7 more fit and 8 do not.
    if (piece.size() >= sizeof buffer - length) return false;
    std::memcpy(buffer + length, piece.data(), piece.size());
    length += piece.size();
    buffer[length] = '\0';
    return true;
  };
  // Prefix and key go between single quotes without escaping, so a caller must pass text without
  // quotes, backslashes or line breaks. forwardCapturedChord passes a fixed prefix and one letter
  // or digit.
  if (!append("dispatchEvent(new CustomEvent('vell-shortcut',{detail:'") || !append(prefix) ||
      !append(std::string_view(&key, 1)) || !append("'}))")) {
    return std::nullopt;
  }
  return std::string_view(buffer, length);
}

void endShortcutCapture(PluginHost& host) { host.shortcutCapture = {}; }

void endShortcutCaptureOfTab(PluginHost& host, std::uint64_t tabId) {
  // The tab must match, so that a request or teardown of one tab cannot end a recording that
  // belongs to another.
  if (host.shortcutCapture.active == 1 && host.shortcutCapture.tabId == tabId) endShortcutCapture(host);
}

bool forwardCapturedChord(PluginHost& host, std::uint32_t modifiers, std::uint32_t key) {
  ShortcutCapture& capture = host.shortcutCapture;
  if (capture.active != 1) return false;
  CoreAccess& core = *host.services.core;
  const std::uint64_t activeTab = core.activeTabId();
  // No timer runs here: an expired recording, or one whose tab is no longer active, is dropped
  // when the next key arrives, and that key is left to the shell.
  if (core.isShuttingDown() || activeTab == 0 || activeTab != capture.tabId || core.tickMs() >= capture.deadline) {
    capture = {};
    return false;
  }
  // Without a view the recording stays armed, as it does after a key that makes no allowed chord
  // below, so the user can try again until the deadline.
  if (!core.activeTabHasView()) return false;
  char buffer[kCaptureScriptSize];
  std::string_view script = kEscapeScript;
  // Esc is accepted with whatever modifiers are held. Other keys must be A to Z or 0 to 9 with
  // exactly one of the two modifier pairs: Ctrl+Shift with key 75 gives "Ctrl+Shift+K", while K
  // alone is refused.
  if (key != kEscapeKey) {
    const bool chordKey = (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9');
    if (!chordKey || (modifiers != kChordCtrlShift && modifiers != kChordAltShift)) return false;
    auto built = buildCaptureEventScript(modifiers == kChordCtrlShift ? "Ctrl+Shift+" : "Alt+Shift+",
                                         static_cast<char>(key), buffer);
    if (!built) return false;
    script = *built;
  }
  // Cleared before the script runs, so a recording yields at most one chord, and a new recording
  // that the page might start in response is not wiped afterwards.
  capture = {};
  core.runScriptInActiveView(script);
  return true;
}

}  // namespace vell
