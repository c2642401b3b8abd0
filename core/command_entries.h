// The numbered rows of the command palette (list 0) and of the blank-tab
// page's quick actions (list 1): the built-in rows, then every command of
// each enabled plug-in that needs neither a link under the pointer nor
// dropped tabs. Rows are computed anew on every call.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/browser_types.h"
#include "pluginhost/plugin_table.h"

namespace vell {

enum class CommandList : std::uint8_t { Palette = 0, QuickActions = 1 };

struct BuiltinCommand {
  std::string_view label;
  BrowserCommand command;
  std::uint8_t quickAction;
  std::uint8_t hiddenInPrivateWindow;
};

inline constexpr std::size_t kBuiltinCommandCount = 6;
extern const BuiltinCommand kBuiltinCommands[kBuiltinCommandCount];

enum class CommandEntryKind : std::uint8_t { Builtin = 0, PluginCommand = 1 };

// A row past the end resolves to all zero (`found` 0).
struct CommandEntry {
  std::string_view label;      // built-in rows
  std::uint64_t pluginSlot;    // plug-in rows
  std::uint64_t commandIndex;  // plug-in rows
  std::uint32_t command;       // built-in rows: the BrowserCommand id
  CommandEntryKind kind;
  std::uint8_t found;
};

CommandEntry resolveCommandEntry(const PluginTable& plugins, bool privateWindow, std::uint64_t row,
                                 std::uint8_t list);

// The number of rows of a list.
std::uint64_t countCommandEntries(const PluginTable& plugins, bool privateWindow, std::uint8_t list);

// Whether a plug-in command takes a row: page context-menu (link) commands
// need a link and tab-drop commands need dropped tabs.
bool isListedPluginCommand(const PluginCommand& command);

}  // namespace vell
