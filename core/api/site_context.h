// The site prompts' and site tools' view of the browser core: its tab table,
// the main window's dialogs and toasts, the engine's per-view switches, the
// core's request-filter binding and the plug-in runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "profile/site_tools.h"
#include "core/core_shell_answers.h"

namespace vell {

struct BrowserCore;

class CoreSiteTabs final : public SiteTabs {
 public:
  explicit CoreSiteTabs(BrowserCore& core) : core_(core) {}
  bool isShuttingDown() const override;
  std::size_t tabCount() const override;
  std::size_t activeIndex() const override;
  SiteTab tabAt(std::size_t index) const override;
  CommandTabContext commandContext(std::size_t index) const override;
  std::string_view parkedNewTabAddress() const override;
  void parkNewTabAddress(std::string_view address) override;
  bool openBuiltinPage(std::string_view address) override;
  void activateTab(std::size_t index) override;
  void refreshTabStrip() override;

 private:
  BrowserCore& core_;
};

class CoreSiteShell final : public SiteShell, public CoreShellAnswers {
 public:
  explicit CoreSiteShell(BrowserCore& core) : CoreShellAnswers(core), core_(core) {}
  bool hasNotificationManager() const override;
  void copyCommittedUrl(EngineView* view, char* out, std::size_t capacity) override;
  void setTabMuted(EngineView* view, bool muted) override;
  void setNotificationPermission(std::string_view origin, std::uint32_t decision) override;

 private:
  BrowserCore& core_;
};

class CoreSiteRuns final : public SiteToolRuns {
 public:
  explicit CoreSiteRuns(BrowserCore& core) : core_(core) {}
  bool runPluginCommandForTab(std::string_view pluginId, std::string_view commandId,
                              const CommandTabContext& tab) override;

 private:
  BrowserCore& core_;
};

// The one site context of a core.
class CoreSiteContext {
 public:
  explicit CoreSiteContext(BrowserCore& core);
  CoreSiteContext(const CoreSiteContext&) = delete;
  CoreSiteContext& operator=(const CoreSiteContext&) = delete;

  const SiteContext& context() const { return context_; }
  // The filter context is taken afresh on each call, since the binding
  // changes when the filter plug-in is bound.
  SiteToolServices toolServices();

 private:
  BrowserCore& core_;
  CoreSiteTabs tabs_;
  CoreSiteShell shell_;
  CoreSiteRuns runs_;
  SiteContext context_;
};

}  // namespace vell
