// The browser core's entry points that the native shell calls. Texts cross as
// NUL-terminated UTF-8, borrowed for the call. shell/core_wiring.cpp makes
// the core and passes them on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/browser_types.h"

namespace vell {

// The core's start-up, after the main window and its children exist and
// before the tick timer and the message loop start. argv[0] is the program;
// for a start address the vector is the program and the address. False ends
// the process with exit code 1.
bool startBrowserCore(int argc, wchar_t** argv);

// One browser command: the id, a 64-bit argument, and a text (only for navigation).
void runBrowserCommand(BrowserCommand command, std::uint64_t argument, const char* text);

// Opens an address that another instance handed over; false refuses it.
bool openHandedOverUrl(const char* text);

// The address test of the command line; normalises the address in place
// (its buffer holds 4,096 bytes). Start-up uses the address only when true.
bool normalizeStartupUrl(char* text);

// The manager page's chord recording sees key-downs of the browser window
// first (modifiers: 1 Alt, 2 Ctrl, 4 Shift); true when the keystroke was consumed.
bool forwardCapturedChord(std::uint32_t modifiers, std::uint32_t key);

// The tab table's active index (0 before start-up).
std::uint64_t coreActiveTabIndex();

// The wired core and plug-in host for the shell's queries; null before start-up.
struct BrowserCore;
struct PluginHost;
struct SiteMenuContext;
class PluginRuns;
BrowserCore* wiredBrowserCore();
PluginHost* wiredPluginHost();
PluginRuns* wiredPluginRuns();

// Rows of the command palette (list 0) or of the blank-tab page's quick
// actions (list 1), and a row's label in UTF-16 (cut to capacity - 1 units
// at a character boundary; empty for a missing or unconvertible label).
std::uint64_t countMenuCommandEntries(std::uint8_t list);
// Opens a plug-in's page by plug-in id; false when it cannot.
bool openPluginPageFromShell(const char* pluginId);
// Opens a bookmark: with `background` (Ctrl held) as a dormant tab, else in the active tab.
void openBookmarkInBackground(std::uint32_t bookmarkId, bool background);
// The site menu of the active page and its plug-in commands.
bool captureSiteMenuFromShell(SiteMenuContext& context);
void runSiteMenuCommandFromShell(const SiteMenuContext& context, std::size_t slot, std::size_t command);
std::size_t commandEntryLabel(std::uint64_t row, std::uint8_t list, char16_t* out, std::size_t capacity);

}  // namespace vell
