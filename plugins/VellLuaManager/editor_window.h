// The editor of the platform the program is built for.
#pragma once

#include <memory>

#include "plugins/VellLuaManager/lua_manager.h"

namespace vell::plugin {

std::unique_ptr<ScriptEditor> makeScriptEditor();

}  // namespace vell::plugin
