// The browser core's CoreEngine over the engine binding: the loader, the
// web views and their view operations. The engine and every view it makes
// reach their neighbours through the one record held here.
#pragma once

#include "core/core_engine.h"
#include "core/startup_trace.h"
#include "shell/engine/engine_neighbours.h"

namespace vell {

// Hands out EngineView pointers that go back through destroyWebView, and session states that go
// back through releaseSessionState. It holds two references and owns neither target, so both must
// outlive it.
class EngineTabViews final : public CoreEngine {
 public:
  // The first view created is a step of start-up. `neighbours` outlives
  // the engine; it may be filled until the engine is loaded.
  EngineTabViews(StartupTrace& trace, const EngineNeighbours& neighbours) : trace_(trace), neighbours_(neighbours) {}

  // Comes before any view is created. The loader reads the program and profile folders through the
  // neighbours record, so its host facts must be wired by this call.
  const char* loadWebEngine() override;
  // Every view has to go through destroyWebView first, because this releases the shared engine
  // objects that views depend on.
  void shutdownWebEngine() override;
  void setDeveloperExtras(bool on) override;
  bool setRequestPolicy(const char* requestRules, const char* script) override;
  void clearMemoryCaches() override;
  void tickInspectors() override;
  void pollLinkDownload(std::uint64_t nowMs) override;
  bool hasRequestFilterBundle() override;
  bool hasResourceLoadClient() override;
  bool canDeleteSiteCookies() override;
  std::uint32_t clearWebsiteData(std::uint32_t flags) override;
  bool hasNotificationManager() override;
  void setNotificationPermission(const char* origin, std::uint32_t decision) override;

  EngineView* createWebPageView(std::uint64_t tabId) override;
  EngineView* createBuiltinPageView(std::uint64_t tabId, const char* pluginId, const char* address) override;
  void destroyWebView(EngineView* view) override;
  void showWebView(EngineView* view, bool show) override;
  bool loadBuiltinPage(EngineView* view, const char* document) override;
  bool runScriptInView(EngineView* view, const char* script) override;
  std::uint32_t webProcessId(EngineView* view) override;
  bool loadUrl(EngineView* view, const char* address) override;
  void goBack(EngineView* view) override;
  void goForward(EngineView* view) override;
  void reloadPage(EngineView* view) override;
  void reloadFromOrigin(EngineView* view) override;
  std::uint32_t navigationAbility(EngineView* view) override;
  void copyTitleAndUrl(EngineView* view, ViewTitleAndUrl& out) override;
  // The array reference fixes the buffer at 4,097 bytes at compile time: 4,096 for the address and
  // one for the terminator.
  bool copyCommittedUrl(EngineView* view, char (&out)[4097]) override;
  EngineSessionState* copySessionState(EngineView* view) override;
  bool restoreSessionState(EngineView* view, EngineSessionState* state) override;
  // Adds one reference to the same state and returns it; each reference needs its own
  // releaseSessionState.
  EngineSessionState* retainSessionState(EngineSessionState* state) override;
  void releaseSessionState(EngineSessionState* state) override;
  void setSiteMuted(EngineView* view, bool muted) override;
  void setTabMuted(EngineView* view, bool muted) override;
  bool isTabMuted(EngineView* view) override;
  bool isMediaActive(EngineView* view) override;
  // Media page actions go through the page services' bundle messages.
  std::uint32_t mediaStateBits(EngineView* view) override;
  bool controlMedia(EngineView* view, std::uint64_t requestId, std::string_view action) override;
  bool requestPageSource(EngineView* view, std::uint64_t requestNumber) override;
  bool isMainResourceHtml(EngineView* view) override;
  bool requestMainResource(EngineView* view, std::uint64_t requestNumber) override;
  bool readArticle(EngineView* view, std::uint64_t requestNumber, const char* script) override;
  void findInPage(EngineView* view, const char* text, bool backwards) override;
  void hideFindResults(EngineView* view) override;
  std::uint32_t getZoomPercent(EngineView* view) override;
  void setZoomPercent(EngineView* view, std::uint32_t percent) override;
  // False for a null view, for a built-in page and for an engine without the optional entry point.
  // Asking for the setting that is already in force returns true and does nothing.
  bool setViewResourceClient(EngineView* view, bool on) override;
  // Counts the responsive viewport as well as the inspector, so true does not mean that
  // closeInspector has something to close.
  bool hasDeveloperToolsOpen(EngineView* view) override;
  bool stopElementPicker(EngineView* view) override;
  bool closeInspector(EngineView* view) override;
  bool showInspector(EngineView* view, std::uint32_t panel, std::uint32_t placement) override;
  bool isResponsiveViewportOn(EngineView* view) override;
  std::uint32_t applyResponsiveViewport(EngineView* view, const char* ownerId, std::uint32_t width,
                                        std::uint32_t height, std::int32_t fit) override;
  void resetResponsiveViewports() override;

 private:
  // Returns its argument, so that a create method can wrap its result in the call.
  EngineView* traced(EngineView* view);

  StartupTrace& trace_;
  // A reference and not a copy: neighbours wired after this object was constructed are seen by
  // later calls.
  const EngineNeighbours& neighbours_;
};

}  // namespace vell
