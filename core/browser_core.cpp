/*
 * Makes the heap-allocated core: value-initialised first, then given the ids that start at 1, with
 * the self-test hooks created last because they take the core by reference.
 */
#include "core/browser_core.h"

#include "core/self_test.h"

namespace vell {

BrowserCore* createBrowserCore(PluginHost* host, const BrowserCoreServices& services) {
  auto* core = new BrowserCore{};
  core->tabs.nextTabId = 1;
  core->groups.nextGroupId = 1;
  core->closedTabs.nextClosedId = 1;
  core->selection.generation = 1;
  core->startup.mode = StartupMode::NewTab;
  core->host = host;
  core->services = services;
  core->selfTestHooks = createSelfTestHooks(*core);
  return core;
}

void destroyBrowserCore(BrowserCore* core) { delete core; }

}  // namespace vell
