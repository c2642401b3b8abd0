// The native shell's way to the browser core and the plug-in host: the one
// wiring value that runBrowserMain builds. The main window keeps it in its
// user data and its procedures hand it to what they drive; the core's
// window services hold it from the start. Texts cross as NUL-terminated
// UTF-8, borrowed for the call. Tests give one of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/browser_types.h"
#include "core/chrome/chrome_paint_input.h"

namespace vell {

struct BrowserCore;
struct PluginHost;
class StartupTrace;
struct SiteMenuContext;
class PaletteCore;
class SuggestionSource;
class BookmarkMenus;

class ShellWiring {
 public:
  virtual ~ShellWiring() = default;

  // The core and the plug-in host; null before start-up made them.
  virtual BrowserCore* core() = 0;
  virtual PluginHost* host() = 0;

  // One browser command: the id, a 64-bit argument, and a text (only for navigation).
  virtual void runBrowserCommand(BrowserCommand command, std::uint64_t argument, const char* text) = 0;
  // Opens an address that another instance handed over; false refuses it.
  virtual bool openHandedOverUrl(const char* text) = 0;
  // The manager page's chord recording, offered key-downs in a view and hot
  // keys while the focus is in the content window (modifiers: 1 Alt, 2 Ctrl,
  // 4 Shift); true when the keystroke was consumed.
  virtual bool forwardCapturedChord(std::uint32_t modifiers, std::uint32_t key) = 0;

  // Rows of the command palette (list 0) or of the blank-tab page's quick
  // actions (list 1), and a row's label in UTF-16 (cut to capacity - 1 units
  // at a character boundary; empty for a missing or unconvertible label).
  virtual std::uint64_t countMenuCommandEntries(std::uint8_t list) = 0;
  virtual std::size_t commandEntryLabel(std::uint64_t row, std::uint8_t list, char16_t* out,
                                        std::size_t capacity) = 0;
  // Opens a plug-in's page by plug-in id; false when it cannot.
  virtual bool openPluginPage(const char* pluginId) = 0;
  // Opens a bookmark: with `background` (Ctrl held) as a dormant tab, else in the active tab.
  virtual void openBookmarkInBackground(std::uint32_t bookmarkId, bool background) = 0;
  // The site menu of the active page and its plug-in commands.
  virtual bool captureSiteMenu(SiteMenuContext& context) = 0;
  virtual void runSiteMenuCommand(const SiteMenuContext& context, std::size_t slot, std::size_t command) = 0;

  // The find bar's searches go to the plug-in API's page find, its close
  // request to the core.
  virtual void relayFindText(std::string_view text, bool backwards) = 0;
  virtual void closeFindBar(bool refocus) = 0;
  // Full screen was left by Esc, the exit button or the address box.
  virtual void onFullScreenLeft() = 0;
  // The chrome surface's painter for one frame; false when it could not paint.
  virtual bool paintChrome(const ChromePaintInput& input) = 0;

  // Where the shell's start-up steps and first frames are reported.
  virtual StartupTrace& startupTrace() = 0;

  // The pop-ups' sources.
  virtual PaletteCore& paletteCore() = 0;
  virtual SuggestionSource& suggestionSource() = 0;
  virtual BookmarkMenus& bookmarkMenus() = 0;
};

// The address test of the command line; normalises the address in place
// (its buffer holds 4,096 bytes). Start-up uses the address only when true.
bool normalizeStartupUrl(char* text);

}  // namespace vell
