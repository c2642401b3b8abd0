// The texts of the registry's two confirmation dialogs. A script's name is
// shown with its control characters and bidirectional formatting characters
// replaced by spaces, so that it cannot reorder the text around it.
#pragma once

#include "common/text.h"
#include "profile/userscripts/userscript_registry.h"

namespace vell {

inline constexpr const char* kEnableUserScriptTitle = "启用 Lua 用户脚本";
inline constexpr const char* kRemoveUserScriptTitle = "移除 Lua 用户脚本？";

// Built in buffers of 1,800 and 384 bytes with their NUL. False when the
// text does not fit.
using EnableDialogText = FixedText<1799>;
using RemoveDialogText = FixedText<383>;
bool buildEnableDialogText(const UserScriptSlot& slot, EnableDialogText& text);
bool buildRemoveDialogText(const UserScriptSlot& slot, RemoveDialogText& text);


}  // namespace vell
