// What the browser core asks of the native shell, the web engine binding,
// the platform and the profile data. Each is a small interface: the Windows
// build implements it over the real subsystem, native tests with the one
// recording fake per interface in tests/core/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/clock.h"
#include "common/arena.h"
#include "common/file_access.h"
#include "common/json.h"
#include "common/result.h"

namespace vell {

// The engine binding's view record and the engine's session-state object:
// the core only keeps and passes back pointers to them.
struct EngineView;
struct EngineSessionState;
struct SearchConfig;

// A title and an active address taken from a view.
struct ViewTitleAndUrl {
  char title[513];
  // One byte short of a stored address: an active address that does not fit
  // (4,096 bytes or more, which no load accepts) arrives empty and leaves the
  // stored one as it was.
  char url[4096];
};

// The web views and the view operations of the engine binding.
class TabViews {
 public:
  virtual ~TabViews() = default;
  virtual EngineView* createWebPageView(std::uint64_t tabId) = 0;
  virtual EngineView* createBuiltinPageView(std::uint64_t tabId, const char* pluginId, const char* address) = 0;
  virtual void destroyWebView(EngineView* view) = 0;
  virtual void showWebView(EngineView* view, bool show) = 0;
  virtual bool loadBuiltinPage(EngineView* view, const char* document) = 0;
  // False when the engine refuses the address.
  virtual bool loadUrl(EngineView* view, const char* address) = 0;
  // A retained copy of the back-forward state, or none (serialized form not 1 byte to 2 MiB).
  virtual EngineSessionState* copySessionState(EngineView* view) = 0;
  virtual bool restoreSessionState(EngineView* view, EngineSessionState* state) = 0;
  // Releases one reference of an engine object.
  virtual void releaseSessionState(EngineSessionState* state) = 0;
  // Title (at most 512 bytes, cut at a character) and active address (at most 4,096 bytes).
  virtual void copyTitleAndUrl(EngineView* view, ViewTitleAndUrl& out) = 0;
  // The committed address, NUL-terminated in a 4,097-byte buffer; false when none.
  virtual bool copyCommittedUrl(EngineView* view, char (&out)[4097]) = 0;
  // Bit 0: can go back; bit 1: can go forward.
  virtual std::uint32_t navigationAbility(EngineView* view) = 0;
  // The tab's own mute, the user's (restored with the tab, changed by the
  // tab and media actions). The muted-sites rule keeps a flag of its own.
  virtual void setSiteMuted(EngineView* view, bool muted) = 0;
  // Whether the muted-sites rule mutes the view (not the tab's own mute).
  virtual bool isTabMuted(EngineView* view) = 0;
  virtual bool isMediaActive(EngineView* view) = 0;
  // The view's web content process id; 0 when it has none.
  virtual std::uint32_t webProcessId(EngineView* view) = 0;
  virtual void hideFindResults(EngineView* view) = 0;
  virtual void setZoomPercent(EngineView* view, std::uint32_t percent) = 0;
  virtual bool setViewResourceClient(EngineView* view, bool on) = 0;
  // The inspector is open or opening for the view, or its responsive viewport is on.
  virtual bool hasDeveloperToolsOpen(EngineView* view) = 0;
  // Runs the script in the page without a user gesture; false when it could not be sent.
  virtual bool runScriptInView(EngineView* view, const char* script) = 0;
};

// The main window, dialogs and toasts.
class TabShell {
 public:
  virtual ~TabShell() = default;
  virtual bool isPrivateWindow() const = 0;
  virtual void showInfoDialog(std::string_view title, std::string_view text) = 0;
  virtual void showToast(std::string_view title, std::string_view text) = 0;
  virtual void refreshTabStrip() = 0;
  virtual void updateTabStrip(bool scrollToActive) = 0;
  virtual void focusAddressBox() = 0;
  virtual void setAddressText(std::string_view address, bool force) = 0;
  virtual void setContentStatusText(std::string_view text) = 0;
  virtual void setBlankTabMode(bool on) = 0;
  // Hides the find bar; true when the keyboard focus was inside it.
  virtual bool hideFindBar() = 0;
  // Opens the command palette on the tab list; its result for the plug-in API.
  virtual std::uint64_t showTabSearchPalette() = 0;
  // Appends a line to a file (the self-test report).
  virtual void appendToFile(const char* path, std::string_view line) = 0;
};

// Web content processes.
inline constexpr std::size_t kProcessSampleCapacity = 1024;
struct ProcessMemorySampleEntry {
  std::uint32_t pid;
  std::uint64_t privateBytes;
};

class ProcessWatcher {
 public:
  virtual ~ProcessWatcher() = default;
  // A handle opened for waiting only, 0 when the process cannot be opened.
  virtual std::uint64_t openProcessForWait(std::uint32_t pid) = 0;
  virtual bool hasProcessExited(std::uint64_t handle) = 0;
  virtual void closeProcessHandle(std::uint64_t handle) = 0;
  // The browser's process first, then its descendants.
  virtual std::size_t walkProcessTree(ProcessMemorySampleEntry* samples, std::size_t capacity) = 0;
};

// Unix milliseconds, for the time of a history visit; and the monotonic
// microseconds of the self-test's warm-switch samples.
class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual std::int64_t unixTimeMs() const = 0;
  virtual std::uint64_t monotonicMicros() const = 0;
};

// The profile data the tab Parts use.
inline constexpr std::size_t kSearchAddressCapacity = 4096;
class TabProfile {
 public:
  virtual ~TabProfile() = default;
  virtual std::optional<std::uint32_t> recordVisit(std::string_view address, std::string_view title,
                                                   std::int64_t visitedAtMs) = 0;
  virtual void renameVisit(std::uint32_t id, std::string_view address, std::string_view title) = 0;
  // The search address for typed text by the configuration, NUL-terminated in `out`.
  virtual std::optional<std::size_t> buildSearchUrl(const SearchConfig& config, std::string_view text,
                                                    char (&out)[kSearchAddressCapacity], bool useConfiguration) = 0;
  virtual std::uint32_t zoomPercentForOrigin(std::string_view origin) = 0;
  // Sets the view's muted-sites flag from the rule (off while the rule is not
  // in force); never the tab's own mute. Nothing for an internal page.
  virtual void applySiteMuteToView(EngineView* view, bool internalPage) = 0;
  // Tells the engine every stored notification decision again: the rule's
  // own, or deny for every one when `storedDecisions` is false.
  virtual void reportNotificationRules(bool storedDecisions) = 0;
  virtual void runUserScriptsAtFinish(EngineView* view) = 0;
};

// The per-plug-in settings objects of the profile.
class PluginSettingsAccess {
 public:
  virtual ~PluginSettingsAccess() = default;
  virtual Result<const json::Value*> readPluginSettings(Arena& arena, std::string_view pluginId) = 0;
  virtual Status writePluginSettings(Arena& arena, std::string_view pluginId, const json::Value& value) = 0;
};

// The view operations, engine references and platform calls of the tab
// operations (actions, media control, the active-page tools).
class TabToolViews {
 public:
  virtual ~TabToolViews() = default;
  // One more reference to an engine object; returns it.
  virtual EngineSessionState* retainSessionState(EngineSessionState* state) = 0;
  virtual bool copyTextToClipboard(std::string_view text) = 0;
  // Bit 0 playing audio, bit 1 playing video, or-ed with the bundle's activity bits.
  virtual std::uint32_t mediaStateBits(EngineView* view) = 0;
  virtual bool hasRequestFilterBundle() = 0;
  // Posts the page action ("pause", "resume", "seekBackward", "seekForward"); false when it cannot.
  virtual bool controlMedia(EngineView* view, std::uint64_t requestId, std::string_view action) = 0;
  virtual bool stopElementPicker(EngineView* view) = 0;
  // True when it closed a visible or opening inspector.
  virtual bool closeInspector(EngineView* view) = 0;
  virtual bool showInspector(EngineView* view, std::uint32_t panel, std::uint32_t placement) = 0;
  virtual void reloadPage(EngineView* view) = 0;
  virtual void reloadFromOrigin(EngineView* view) = 0;
  virtual bool isResponsiveViewportOn(EngineView* view) = 0;
  // 0 applied, 1 turned off, 2 refused.
  virtual std::uint32_t applyResponsiveViewport(EngineView* view, const char* ownerId, std::uint32_t width,
                                                std::uint32_t height, std::int32_t fit) = 0;
};

class RunStarter;
struct CommandTabContext;

// Starting a command the user asked for (the plug-in runs).
class UserCommandStarter {
 public:
  virtual ~UserCommandStarter() = default;
  virtual bool startUserPluginCommand(std::size_t slot, std::size_t command, const CommandTabContext& tab) = 0;
};

struct BrowserCoreServices {
  const Clock* clock = nullptr;
  const WallClock* wallClock = nullptr;
  FileAccess* files = nullptr;
  TabViews* views = nullptr;
  TabShell* shell = nullptr;
  ProcessWatcher* processes = nullptr;
  TabProfile* profile = nullptr;
  PluginSettingsAccess* settings = nullptr;
  RunStarter* runs = nullptr;
  UserCommandStarter* userCommands = nullptr;
  TabToolViews* tools = nullptr;
};

}  // namespace vell
