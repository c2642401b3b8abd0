// Opens the site data inspector for the current page, whatever command id
// the browser runs.
#include "plugins/runtime/one_request_plugin.h"
#include "plugins/runtime/plugin_process.h"

namespace vell::plugin {
namespace {

Status siteDataMain(PluginChannel& channel) {
  return oneRequestMain(channel, {.method = RpcMethod::SiteDataOpen,
                                  .failureText = "请在已加载的网页上执行此命令，并检查插件权限。",
                                  .requireOpenCommand = false});
}

}  // namespace
}  // namespace vell::plugin

int main() { return vell::plugin::runPluginProcess(vell::plugin::siteDataMain); }
