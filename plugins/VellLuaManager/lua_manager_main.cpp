// The Lua script manager's process: the channel over counted standard input,
// the run, and the manager's own error line.
#include "plugins/VellLuaManager/editor_window.h"
#include "plugins/VellLuaManager/lua_manager.h"
#include "plugins/runtime/plugin_process.h"

#include <memory>

namespace vell::plugin {
namespace {

int runLuaManager(ChannelInput& input, ChannelOutput& output, ErrorOutput& errors) {
  CountingInput counted(input);
  PluginChannel channel(counted, output);
  std::unique_ptr<ScriptEditor> editor = makeScriptEditor();
  LuaManager manager(channel, counted, *editor);
  const Status status = manager.luaManagerMain();
  if (status) return 0;
  FixedText<64> line;
  line.assign("error: ");
  line.append(luaManagerErrorName(status.error()));
  errors.writeErrorLine(line.view());
  return 1;
}

}  // namespace
}  // namespace vell::plugin

int main() {
  return vell::plugin::runPluginProcessOn([](vell::plugin::ChannelInput& input, vell::plugin::ChannelOutput& output,
                                            vell::plugin::ErrorOutput& errors) {
    return vell::plugin::runLuaManager(input, output, errors);
  });
}
