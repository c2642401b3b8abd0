// The browser core as the plug-in host reads it: the active tab, the tabs
// that show internal pages, the built-in pages and the palette's own rows.
#pragma once

#include "core/browser_core.h"
#include "core/tab_life_cycle.h"
#include "pluginhost/plugin_host.h"

namespace vell {

class CoreHostAccess final : public CoreAccess {
 public:
  explicit CoreHostAccess(BrowserCore& core) : core_(core) {}
  bool isShuttingDown() const override { return core_.tabs.shuttingDown != 0; }
  void buildActiveTabContext(CommandTabContext& out) const override { out = vell::buildActiveTabContext(core_); }

  std::uint64_t activeTabId() const override;
  bool tabShowsInternalPage(std::uint64_t tabId, std::string_view address) const override;
  bool openBuiltinPage(std::string_view address) override;
  void refreshTabStrip() override;
  std::uint64_t tickMs() const override;
  bool activeTabHasView() const override;
  void runScriptInActiveView(std::string_view script) override;

  ActiveTabFacts activeTabFacts() const override;
  bool activeCommittedOrigin(char (&origin)[kMenuOriginField]) const override;
  bool isActiveSiteMuted() const override;
  bool isAcceptableAddress(std::string_view address) const override;
  std::uint64_t builtinCommandRows(bool shortList) const override;
  std::string_view builtinCommandLabel(std::uint64_t row, bool shortList) const override;

 private:
  const TabSlot* activeTab() const;

  BrowserCore& core_;
};

}  // namespace vell
