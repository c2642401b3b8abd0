// The plug-in host's state and the neighbours it reaches through small
// interfaces: the native shell (dialogs, hot keys, the private-window flag),
// the browser core (the active tab, shutting down) and the plug-in runs.
// The browser keeps one PluginHost for the whole process; tests make their
// own with fakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/file_access.h"
#include "common/plugin_run.h"
#include "common/shell_answers.h"
#include "common/text.h"
#include "pluginhost/plugin_table.h"

namespace vell {

// What the plug-in host needs of the native shell.
class HostShell : public virtual ShellAnswers {
 public:
  virtual ~HostShell() = default;
  // Restores the main window when minimised and brings it to the front.
  virtual void bringMainWindowToFront() = 0;
};

// System-wide hot keys on the main window.
class HotkeyRegistrar {
 public:
  virtual ~HotkeyRegistrar() = default;
  // Registers the chord (never repeating while the keys are held); false
  // when there is no main window or the chord is taken.
  virtual bool registerGlobalHotkey(std::uint32_t id, std::uint32_t modifiers, std::uint32_t key) = 0;
  virtual void unregisterGlobalHotkey(std::uint32_t id) = 0;
};

inline constexpr std::size_t kMenuOriginField = 320;

// The active tab as the page menus see it.
struct ActiveTabFacts {
  std::uint64_t tabId;  // 0: no tab is open
  std::uint64_t navigationCounter;
  // Committed, live, not an internal page, with a view and an http or https address.
  std::uint8_t committedWebPage;
  std::uint8_t internalPage;
  std::uint8_t muted;  // the tab's own muted flag
};

// What the plug-in host reads of the browser core; the program answers all
// of it (tests that need a browser without tabs have one of their own).
class CoreAccess {
 public:
  virtual ~CoreAccess() = default;
  virtual bool isShuttingDown() const = 0;
  // Fills `out` from the active tab; all zero (not valid) when no tab is open.
  virtual void buildActiveTabContext(CommandTabContext& out) const = 0;

  // For the manager page. The active tab's id; 0 when no tab is open.
  virtual std::uint64_t activeTabId() const = 0;
  // Whether the open tab of that id shows an internal page at exactly `address`.
  virtual bool tabShowsInternalPage(std::uint64_t tabId, std::string_view address) const = 0;
  // Focuses the tab that shows the address, or opens it in a new tab.
  virtual bool openBuiltinPage(std::string_view address) = 0;
  virtual void refreshTabStrip() = 0;
  // The tick's millisecond clock.
  virtual std::uint64_t tickMs() const = 0;
  virtual bool activeTabHasView() const = 0;
  // Runs the script in the active tab's view without a user gesture.
  virtual void runScriptInActiveView(std::string_view script) = 0;

  // For the page menus and the settings pages. The active tab's facts; all
  // zero when no tab is open.
  virtual ActiveTabFacts activeTabFacts() const = 0;
  // The origin of the active view's committed address; false when it gives
  // no valid origin.
  virtual bool activeCommittedOrigin(char (&origin)[kMenuOriginField]) const = 0;
  // Whether the muted-sites rule mutes the active view (not the tab's own mute).
  virtual bool isActiveSiteMuted() const = 0;
  // An address a link command may act on (http or https, a host, no control characters).
  virtual bool isAcceptableAddress(std::string_view address) const = 0;
  // The core's own rows of the command palette (or its short list).
  virtual std::uint64_t builtinCommandRows(bool shortList) const = 0;
  virtual std::string_view builtinCommandLabel(std::uint64_t row, bool shortList) const = 0;
};

// Starting a run (with the default run options).
class RunStarter {
 public:
  virtual ~RunStarter() = default;
  // True when the run started; the slot's current run is then set.
  virtual bool startPluginRun(std::size_t slot, std::size_t command, RunKind kind,
                              const CommandTabContext& tab) = 0;
};

// The owners of features that a change of access withdraws (plugin_access.h).
class AccessWithdrawal;

struct PluginHostServices {
  FileAccess* files = nullptr;
  HostShell* shell = nullptr;
  HotkeyRegistrar* hotkeys = nullptr;
  CoreAccess* core = nullptr;
  RunStarter* runs = nullptr;
  AccessWithdrawal* withdrawal = nullptr;
};

inline constexpr std::size_t kProfilePathLimit = 4095;

// The manager page's recording of a chord (plugin_manager.h); all zero when
// not recording. The core ends it on a tab switch and the tab's teardown.
struct ShortcutCapture {
  std::uint64_t tabId = 0;
  std::uint64_t deadline = 0;  // tickMs
  std::uint8_t active = 0;
};

struct PluginHost {
  PluginTable table;
  PluginHostServices services;
  // Empty without a profile (a private window): nothing is then saved.
  FixedText<kProfilePathLimit> statePath;
  FixedText<kProfilePathLimit> shortcutsPath;
  StateFileGuard stateGuard;
  StateFileGuard shortcutsGuard;
  // Keep access, chord and menu-pin changes from running while a modal
  // confirmation of that kind is open.
  bool accessConfirmationOpen = false;
  bool shortcutConfirmationOpen = false;
  ShortcutCapture shortcutCapture;
};

// True when the plug-in may import or export bookmarks as HTML now: the tab
// is the active one, the window is not private, and the enabled plug-in
// holds bookmarks.manage and bookmarks.transfer.
bool mayTransferBookmarks(const PluginHost& host, std::uint64_t tabId, std::string_view pluginId);
// True when the plug-in may clear browsing data now (the tab is the active
// one and the enabled plug-in holds privacy.clear).
bool mayClearPrivacy(const PluginHost& host, std::uint64_t tabId, std::string_view pluginId);

}  // namespace vell
