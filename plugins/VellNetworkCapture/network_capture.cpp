// Opens the network capture view of the current tab.
#include "plugins/runtime/one_request_plugin.h"
#include "plugins/runtime/plugin_process.h"

namespace vell::plugin {
namespace {

Status networkCaptureMain(PluginChannel& channel) {
  return oneRequestMain(channel, {.method = RpcMethod::NetworkCaptureOpen,
                                  .failureText = "请在支持网络记录的普通网页标签中打开，并检查插件权限。",
                                  .requireOpenCommand = true});
}

}  // namespace
}  // namespace vell::plugin

int main() { return vell::plugin::runPluginProcess(vell::plugin::networkCaptureMain); }
