// Userscripts at page finish: every enabled script whose patterns match the
// finished page runs in the Lua sandbox, and the DOM operations it records
// go to the page as the message "VellApplyLuaDOM".
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "common/dom_operation.h"
#include "common/result.h"
#include "profile/userscripts/userscript_registry.h"

namespace vell {

struct EngineView;  // the native shell's record of one web view

// What the runner needs of the native shell.
class LuaPageBridge {
 public:
  virtual ~LuaPageBridge() = default;
  // The view's committed address as NUL-terminated UTF-8; the empty text
  // when there is none or it does not fit.
  virtual void copyCommittedUrl(EngineView* view, char* out, std::size_t capacity) = 0;
  // Posts "VellApplyLuaDOM" with the body "0\n<address>\n<operations>" to
  // the view's page; true when posted.
  virtual bool applyLuaDom(EngineView* view, const char* operationsText) = 0;
};

// An address split for matching: the prefix runs from the scheme to the
// first "/" after it, the path from there to the first "#" or "?".
struct SplitAddress {
  std::string_view prefix;
  std::string_view path;
  bool valid;
};
SplitAddress splitMatchUrl(std::string_view address);

// True when an @match pattern matches the page and no @exclude pattern does.
// Prefixes compare without ASCII case, paths with case.
bool matchUserScriptPatterns(const UserScriptSlot& slot, std::string_view prefix, std::string_view path);

// The message body's operations: a compact JSON array of
// {"kind":..,"selector":..,"value":..} in the order recorded.
Result<std::size_t> writeDomOperations(std::span<const DomOperation> operations, char* buffer, std::size_t capacity);

// Called by the browser core on a tab's navigation-finished event.
void runUserScriptsAtFinish(UserScriptRegistry& registry, LuaPageBridge& bridge, EngineView* view);

}  // namespace vell
