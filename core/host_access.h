// The browser core as the plug-in host reads it.
#pragma once

#include "core/browser_core.h"
#include "core/tab_life_cycle.h"
#include "pluginhost/plugin_host.h"

namespace vell {

class CoreHostAccess final : public CoreAccess {
 public:
  explicit CoreHostAccess(const BrowserCore& core) : core_(core) {}
  bool isShuttingDown() const override { return core_.tabs.shuttingDown != 0; }
  void buildActiveTabContext(CommandTabContext& out) const override { out = vell::buildActiveTabContext(core_); }

 private:
  const BrowserCore& core_;
};

}  // namespace vell
