// The plug-in host as the engine binding meets it in the program: page
// context-menu commands and the script messages of the manager page
// ("vellPlugins") and of plug-in pages ("vellHost", "vellSettings").
#pragma once

#include "core/browser_core.h"
#include "pluginapi/services.h"
#include "pluginhost/plugin_host.h"
#include "pluginhost/plugin_manager.h"
#include "pluginhost/runs.h"
#include "shell/engine/page_services.h"

namespace vell {

class HostPageServices : public PageServices {
 public:
  HostPageServices(PluginHost& host, PluginRuns& runs, PluginApiServices& api)
      : host_(host), runs_(runs), api_(api) {}

  std::uint32_t pluginCount() override;
  std::uint32_t pluginCommandCount(std::uint32_t slot) override;
  std::uint8_t contextCommandKind(std::uint32_t slot, std::uint32_t command) override;
  const char* commandLabel(std::uint32_t slot, std::uint32_t command) override;
  const char* findInspectMenuCommand(std::uint64_t tabId) override;
  const char* findLinkMenuCommand(std::uint64_t tabId) override;
  bool captureLinkMenuContext(LinkMenuContext& context, std::uint64_t tabId) override;
  void runContextMenuCommand(const LinkMenuContext& context, std::uint32_t slot, std::uint32_t command) override;
  bool handlePluginSettingsValue(const char* pluginId, std::string_view body, char* reply,
                                 std::size_t capacity) override;
  bool bridgePluginPageCall(std::uint64_t tabId, const char* pluginId, std::string_view body, char* reply,
                            std::size_t capacity) override;
  bool handlePluginManagerRequest(std::uint64_t tabId, std::string_view body, char* reply,
                                  std::size_t capacity) override;

 private:
  PluginHost& host_;
  PluginRuns& runs_;
  PluginApiServices& api_;
};

// The engine binding's answers to the page tools: page sources, documents
// to save, captured requests, article snapshots and find counts; and the
// developer tools' gates.
class PageToolPageServices : public HostPageServices {
 public:
  PageToolPageServices(PluginHost& host, PluginRuns& runs, PluginApiServices& api, BrowserCore& core)
      : HostPageServices(host, runs, api), api_(api), core_(core) {}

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
