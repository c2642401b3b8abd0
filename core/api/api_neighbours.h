// The plug-in API's first group of services over the browser core: the
// shell's window, theme, find bar and pickers and the page tools' view
// operations through the core's window, engine and platform; the core's
// tab facts, task manager and developer tools; the profile's settings,
// userscripts, privacy clear, search, zoom and saved-page downloads; and
// the plug-in host's pages, settings contributions, pins and shortcuts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/page_tool_events.h"
#include "pluginapi/services.h"
#include "core/core_shell_answers.h"

namespace vell {

// A forward declaration is enough here because the class only keeps a reference to the core. Code
// that reaches into its members needs the full definition.
struct BrowserCore;
// Sets the length of the facts_ array below, and so the size of each ApiNeighbours object. Raising
// it costs one TabFacts per added slot whether or not that many tabs are open.
inline constexpr std::size_t kTabFactCapacity = 128;

// One object answers for four service interfaces, so callers holding any one of them reach the
// same core and the same facts_ array. CoreShellAnswers is a fifth base and the only one
// constructed with the core.
class ApiNeighbours final : public ShellServices, public CoreShellAnswers, public CoreServices, public ProfileServices, public HostServices {
 public:
  // The same core goes to the base and to core_, so inherited answers and the ones declared here
  // cannot disagree about which browser they serve. The core is borrowed and must outlive this
  // object.
  explicit ApiNeighbours(BrowserCore& core) : CoreShellAnswers(core), core_(core) {}

  // ShellServices.
  std::string_view luaVersionString() override;
  DefaultAppsResult openDefaultBrowserSettings() override;
  bool restartAsPrivateWindow() override;
  // The caller provides the storage and states its size in capacity, since a bare pointer carries
  // no length.
  std::string_view copyCommittedUrl(ViewHandle view, char* buffer, std::size_t capacity) override;
  bool requestPageSource(ViewHandle view, std::uint64_t requestId) override;
  bool hasResourceLoadClient() override;
  bool setViewResourceClient(ViewHandle view, bool on) override;
  void reloadFromOrigin(ViewHandle view) override;
  bool copyTextToClipboard(std::string_view text) override;
  bool isMainResourceHtml(ViewHandle view) override;
  // The array reference makes the size part of the type, so a buffer that is not exactly 4097
  // chars does not compile and no capacity argument is needed.
  SavePathChoice pickSavePagePath(std::string_view title, char (&path)[4097]) override;
  bool requestMainResource(ViewHandle view, std::uint64_t saveId) override;
  bool saveFileAtomic(std::string_view path, std::string_view bytes, bool replace) override;
  bool readArticle(ViewHandle view, std::uint64_t requestNumber, std::string_view script) override;
  int toggleFullScreen() override;
  void leaveFullScreen() override;
  void showWebView(ViewHandle view, bool show) override;
  bool isDarkTheme() override;
  bool isFocusMode() override;
  bool setChromeTheme(bool dark, bool focusMode) override;
  bool showFindBar() override;
  void setFindMatchCount(std::string_view text, std::uint32_t count) override;
  void findInPage(ViewHandle view, std::string_view text, bool backwards) override;
  void hideFindResults(ViewHandle view) override;
  std::uint16_t getZoomPercent(ViewHandle view) override;
  void setZoomPercent(ViewHandle view, std::uint16_t percent) override;
  bool canDeleteSiteCookies() override;

  // CoreServices.
  std::string_view browserVersionText() override;
  bool isPluginPageTabActive(std::uint64_t tabId) override;
  bool isShuttingDown() override;
  // A span does not own its elements, so the caller reads them in place and copies whatever it
  // needs to keep. facts_ is the TabFacts storage this object owns.
  std::span<const TabFacts> tabs() override;
  bool openBuiltinPage(std::string_view address) override;
  bool activateTab(std::uint64_t tabId) override;
  bool hasActivePermission(Permission permission) override;
  // Hands out a reference to the session, not a copy, so a change made through it is visible to
  // every other holder.
  FindSession& findBar() override;
  bool bookmarkBarSetting() override;
  void setBookmarkBarSetting(bool shown) override;
  ScriptReloadResult reloadActiveForScript(std::string_view scriptId) override;
  BrowserCounters readBrowserCounters() override;
  // Two numbers come back, the return value and written. They are separate results, so neither
  // should be used in place of the other.
  std::size_t listTaskTabs(std::string_view query, std::uint32_t offset, std::span<TaskTabRow> rows,
                           std::size_t& written) override;
  std::size_t listTaskProcesses(TaskOrder order, std::uint32_t offset, std::span<TaskProcessRow> rows,
                                std::size_t& written) override;
  TaskActionResult focusOrDiscardTab(std::uint64_t commandTabId, std::uint64_t tabId, bool discard) override;
  bool openInspector(DevToolsPanel panel, DevToolsPlacement placement, std::uint64_t tabId,
                     std::uint64_t navigation) override;
  // There are three outcomes: no value, false and true. Testing the optional itself only asks
  // whether a value is present, so a present false still passes such a test; read the contained
  // bool as well.
  std::optional<bool> ensureInspectorOpen(std::uint64_t tabId, std::uint64_t navigation) override;
  HardReloadState hardReloadActivePage(std::uint64_t tabId, std::uint64_t navigation) override;
  ViewportResult setResponsiveViewport(std::string_view pluginId, std::uint64_t tabId, std::uint64_t navigation,
                                       std::uint32_t width, std::uint32_t height, int fit) override;

  // ProfileServices.
  Result<const json::Value*> readPluginSettings(Arena& arena, std::string_view pluginId) override;
  Status writePluginSettings(Arena& arena, std::string_view pluginId, const json::Value& value) override;
  UserScriptRegistry& userScripts() override;
  PrivacyClearResult clearBrowsingData(PrivacyParts parts, std::uint64_t commandTabId, std::string_view pluginId,
                                       Liveness liveness) override;
  PrivacyStatus getPrivacyStatus(std::string_view pluginId) override;
  // The span has a fixed extent, so the caller must supply room for exactly kCustomEngineLimit
  // engines even when fewer are in use.
  SearchConfigRequest getSearchConfig(std::span<SearchEngineText, kCustomEngineLimit> engines) override;
  SearchConfigResult setSearchConfig(Arena& arena, const SearchConfigRequest& request,
                                     const json::Value& params) override;
  bool setZoomForOrigin(std::string_view siteKey, std::uint16_t percent) override;
  std::uint64_t insertDownloadRecord(std::string_view source) override;
  void markDownloadSaved(std::uint64_t rowId, std::string_view path) override;
  void addDownloadSlotProgress(std::uint64_t rowId, std::uint64_t bytes, std::uint64_t total) override;
  void setDownloadSlotState(std::uint64_t rowId, DownloadState state) override;

  // HostServices.
  bool openPluginPage(std::string_view pluginId) override;
  std::size_t listSettingsContributions(std::uint64_t tabId, std::uint32_t firstSlot, SettingsContribution* entries,
                                        std::size_t capacity, std::uint32_t& next) override;
  bool openSettingsContribution(std::uint64_t tabId, std::string_view pluginId) override;
  CommandSettingResult setCommandMenuPin(std::string_view pluginId, std::string_view commandId, bool pin) override;
  // An absent shortcut and an empty one are different arguments: std::nullopt carries no text at
  // all, while an empty view is still a value. Keep the two apart when passing it on.
  CommandSettingResult setCommandShortcut(std::string_view pluginId, std::string_view commandId,
                                          std::optional<std::string_view> shortcut, ShortcutScope scope,
                                          Liveness liveness) override;
  std::optional<std::string_view> pluginPageUrlById(std::string_view pluginId, char (&buffer)[256]) override;
  // No value differs from a mask with no bits set: a present mask of 0 still makes has_value()
  // true.
  std::optional<PermissionMask> enabledPluginMask(std::string_view pluginId) override;

 private:
  // Borrowed, never deleted here. A reference member also means the object cannot be assigned to
  // another core later.
  BrowserCore& core_;
  // Stored inside the object, so it needs no heap allocation and lasts as long as the object does.
  // Overwriting it changes what any span over it shows.
  TabFacts facts_[kTabFactCapacity];
};

// The core's tab events reaching the page-tool sessions.
class PageToolCoreEvents final : public PageToolEvents {
 public:
  explicit PageToolCoreEvents(PluginApiServices& api) : api_(api) {}
  void endPageSessions(std::uint64_t tabId) override;
  void endCapture(std::uint64_t tabId) override;
  void releaseBuffers(std::uint64_t tabId) override;
  void expireRequests() override;
  void endAll() override;

 private:
  // Borrowed like the core above: the services must still exist whenever an event arrives,
  // including an endAll sent late in shutdown.
  PluginApiServices& api_;
};

}  // namespace vell
