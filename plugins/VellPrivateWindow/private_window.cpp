// Opens a private window.
#include "plugins/runtime/one_request_plugin.h"
#include "plugins/runtime/plugin_process.h"

namespace vell::plugin {
namespace {

// oneRequestMain does the work: with requireOpenCommand true, an id other than "open" fails before
// the request is sent, and a result other than true shows failureText.
Status privateWindowMain(PluginChannel& channel) {
  return oneRequestMain(channel, {.method = RpcMethod::PrivacyOpenPrivateWindow,
                                  .failureText = "无法打开隐私窗口，请检查插件权限。",
                                  .requireOpenCommand = true});
}

}  // namespace
}  // namespace vell::plugin

int main() { return vell::plugin::runPluginProcess(vell::plugin::privateWindowMain); }
