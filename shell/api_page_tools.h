// The first plug-in API group's neighbours in the browser program: the page
// tools' view operations over the engine binding, the shell's file, clipboard
// and private-window operations, the core's tab facts, task manager and
// developer tools, the privacy clear and the zoom store. ApiNeighbours
// (core_wiring.cpp) adds the rest of each interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pluginapi/page_sessions.h"
#include "pluginapi/services.h"
#include "shell/plugin_pages_wiring.h"

namespace vell {

struct BrowserCore;
inline constexpr std::size_t kTabFactCapacity = 128;

class PageToolNeighbours : public ShellServices, public CoreServices, public ProfileServices {
 public:
  // Set once the core exists; until then no tab is found and nothing is done.
  BrowserCore* core = nullptr;

  bool restartAsPrivateWindow() override;
  std::string_view copyCommittedUrl(ViewHandle view, char* buffer, std::size_t capacity) override;
  bool requestPageSource(ViewHandle view, std::uint64_t requestId) override;
  bool hasResourceLoadClient() override;
  bool setViewResourceClient(ViewHandle view, bool on) override;
  void reloadFromOrigin(ViewHandle view) override;
  bool copyTextToClipboard(std::string_view text) override;
  bool isMainResourceHtml(ViewHandle view) override;
  bool requestMainResource(ViewHandle view, std::uint64_t saveId) override;
  bool saveFileAtomic(std::string_view path, std::string_view bytes, bool replace) override;
  bool readArticle(ViewHandle view, std::uint64_t requestNumber, std::string_view script) override;
  void showWebView(ViewHandle view, bool show) override;
  void findInPage(ViewHandle view, std::string_view text, bool backwards) override;
  void hideFindResults(ViewHandle view) override;
  std::uint16_t getZoomPercent(ViewHandle view) override;
  void setZoomPercent(ViewHandle view, std::uint16_t percent) override;

  std::span<const TabFacts> tabs() override;
  bool openBuiltinPage(std::string_view address) override;
  bool activateTab(std::uint64_t tabId) override;
  ScriptReloadResult reloadActiveForScript(std::string_view scriptId) override;
  BrowserCounters readBrowserCounters() override;
  std::size_t listTaskTabs(std::string_view query, std::uint32_t offset, std::span<TaskTabRow> rows,
                           std::size_t& written) override;
  std::size_t listTaskProcesses(TaskOrder order, std::uint32_t offset, std::span<TaskProcessRow> rows,
                                std::size_t& written) override;
  TabActionResult focusOrDiscardTab(std::uint64_t commandTabId, std::uint64_t tabId, bool discard) override;
  bool openInspector(DevToolsPanel panel, DevToolsPlacement placement, std::uint64_t tabId,
                     std::uint64_t navigation) override;
  std::optional<bool> ensureInspectorOpen(std::uint64_t tabId, std::uint64_t navigation) override;
  HardReloadState hardReloadActivePage(std::uint64_t tabId, std::uint64_t navigation) override;
  ViewportResult setResponsiveViewport(std::string_view pluginId, std::uint64_t tabId, std::uint64_t navigation,
                                       std::uint32_t width, std::uint32_t height, int fit) override;

  PrivacyClearResult clearBrowsingData(PrivacyParts parts, std::uint64_t commandTabId, std::string_view pluginId,
                                       Liveness liveness) override;
  PrivacyStatus getPrivacyStatus(std::string_view pluginId) override;
  bool setZoomForOrigin(std::string_view siteKey, std::uint16_t percent) override;

 private:
  TabFacts facts_[kTabFactCapacity];
};

// The core's tab events reaching the page-tool sessions.
class PageToolCoreEvents final : public PageToolEvents {
 public:
  explicit PageToolCoreEvents(PluginApiServices& api) : api_(api) {}
  void endPageSource(std::uint64_t tabId) override;
  void endArticle(std::uint64_t tabId) override;
  void endCapture(std::uint64_t tabId) override;
  void releaseBuffers(std::uint64_t tabId) override;
  void expireRequests() override;
  void endAll() override;

 private:
  PluginApiServices& api_;
};

// The engine binding's answers to the page tools: page sources, documents
// to save, captured requests, article snapshots and find counts; and the
// developer tools' gates.
class PageToolPageServices : public HostPageServices {
 public:
  PageToolPageServices(PluginHost& host, PluginRuns& runs, PluginManager& manager, PluginApiServices& api,
                       BrowserCore& core)
      : HostPageServices(host, runs, manager, api), api_(api), core_(core) {}

  void onPageSource(std::uint64_t requestNumber, const char* text, std::size_t length) override;
  void onMainDocumentForSave(std::uint64_t requestNumber, const char* text, std::size_t length,
                             bool tooLarge) override;
  void relayFindResult(std::uint64_t tabId, const char* text, std::uint32_t matches) override;
  void onCapturedRequest(EngineView* view, std::uint64_t tabId, const char* address, std::uint32_t status,
                         std::uint32_t kind) override;
  void onArticleSnapshot(std::uint64_t tabId, std::uint64_t requestNumber, std::string_view payload) override;
  // The privacy clear's engine removals finished (1 site data, 2 cache).
  void resetSiteSessionOnSignal(std::uint32_t tag) override;
  bool readDevtoolsPlacement() override;
  bool canPluginInspect(const char* pluginId) override;

 protected:
  BrowserCore& core() { return core_; }

 private:
  PluginApiServices& api_;
  BrowserCore& core_;
};

}  // namespace vell
